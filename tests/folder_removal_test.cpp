// SPDX-License-Identifier: MIT
// Folders of frames removed at once, or after a deadline by a process of
// their own that outlives the caller.

#include "io/folder_removal.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace granoscope::testing {
namespace {

namespace fs = std::filesystem;

// Waits (at most `limit`) for `path` to go; true when it went.
bool goneWithin(const std::string& path, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (fs::exists(path) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !fs::exists(path);
}

TEST(FolderRemoval, RemovesBeforeTheDeadlineAndHandsTheRestOver)
{
    struct Case {
        const char* name;
        bool deadlinePassed;
        int goneAtOnce;
    };
    const Case cases[] = {
        {"time enough: both gone on return", false, 2},
        {"deadline passed: removed after the call, elsewhere", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> folders;
        for (const char* f : {".job-a", ".job-b"}) {
            for (int k = 0; k < 300; ++k)
                dir.write(std::string(f) + "/temp" + std::to_string(1001 + k) + ".bmp", "frame");
            folders.push_back(dir.file(f));
        }
        dir.write("kept.txt", "not in a folder removed");
        const auto deadline = c.deadlinePassed ? std::chrono::steady_clock::now()
                                               : std::chrono::steady_clock::time_point::max();
        EXPECT_EQ(removeFoldersBy(folders, deadline), c.goneAtOnce);
        if (!c.deadlinePassed) {
            for (const std::string& f : folders)
                EXPECT_FALSE(fs::exists(f)) << f;
        }
        for (const std::string& f : folders)
            EXPECT_TRUE(goneWithin(f, std::chrono::seconds(30))) << f;
        EXPECT_TRUE(fs::exists(dir.file("kept.txt")));
    }
}

} // namespace
} // namespace granoscope::testing
