// SPDX-License-Identifier: MIT
// The temporary file and the rename that every writer of a whole file uses
// (frames, pictures, movies, imported runs).

#include "io/file_writing.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace granoscope {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A temporary file is hidden beside its target, never an existing name (a
// link planted under the first name is passed over, not followed), and has
// the permissions a new file gets.
TEST(FileWriting, TemporaryFileIsNewHiddenAndBesideItsTarget)
{
    TempDir dir;
    const std::string pid = std::to_string(::getpid());
    const std::string planted = dir.write("elsewhere.txt", "keep me");
    fs::create_symlink(planted, dir.file(".movie.mp4." + pid + "-0.part"));

    TemporaryFile temp;
    ASSERT_EQ(createTemporaryBeside(dir.file("movie.mp4"), temp), "");
    EXPECT_EQ(temp.path, dir.file(".movie.mp4." + pid + "-1.part"));
    ASSERT_GE(temp.fd, 0);
    ASSERT_EQ(::write(temp.fd, "new", 3), 3);
    ::close(temp.fd);
    EXPECT_EQ(readText(planted), "keep me");

    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(temp.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    TemporaryFile none;
    EXPECT_EQ(createTemporaryBeside(dir.file("no-such-folder/movie.mp4"), none),
              std::strerror(ENOENT));
    EXPECT_EQ(createTemporaryBeside(dir.path() + "/", none), std::strerror(EISDIR));
}

// The rename replaces a file or a link of the target's name (the link's own
// target stays as it was); when it fails, the temporary file goes.
TEST(FileWriting, MoveIntoPlaceReplacesTheNameOrRemovesTheTemporaryFile)
{
    struct Case {
        const char* name;
        void (*prepare)(const TempDir&);
        std::string reason;
    } cases[] = {
        {"no file of that name", [](const TempDir&) {}, ""},
        {"an old file", [](const TempDir& d) { d.write("run.dat", "old"); }, ""},
        {"a link",
         [](const TempDir& d) { fs::create_symlink(d.file("other.dat"), d.file("run.dat")); }, ""},
        {"a folder with a file in it", [](const TempDir& d) { d.write("run.dat/inside", "x"); },
         std::strerror(EISDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("other.dat", "other");
        c.prepare(dir);
        TemporaryFile temp;
        ASSERT_EQ(createTemporaryBeside(dir.file("run.dat"), temp), "");
        ASSERT_EQ(::write(temp.fd, "whole", 5), 5);
        ::close(temp.fd);
        EXPECT_EQ(moveIntoPlace(temp.path, dir.file("run.dat")), c.reason);
        EXPECT_FALSE(fs::exists(temp.path));
        EXPECT_EQ(readText(dir.file("other.dat")), "other");
        if (c.reason.empty()) {
            EXPECT_FALSE(fs::is_symlink(dir.file("run.dat")));
            EXPECT_EQ(readText(dir.file("run.dat")), "whole");
        }
    }
}

} // namespace
} // namespace granoscope
