// SPDX-License-Identifier: MIT
// Folders of frames removed whole, on several threads, before the call returns.

#include "io/folder_removal.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace granoscope::testing {
namespace {

namespace fs = std::filesystem;

TEST(FolderRemoval, RemovesEveryFileAndTheFoldersBeforeItReturns)
{
    struct Case {
        const char* name;
        int filesEach;     // 0, a few (one thread), or enough for several threads
        bool subfolderInB; // a folder holding something else stays, with that
        int gone;
    };
    const Case cases[] = {
        {"empty folders", 0, false, 2},
        {"a few files: one thread", 5, false, 2},
        {"many files: several threads", 400, false, 2},
        {"a folder holding a folder stays", 400, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> folders;
        for (const char* f : {".job-a", ".job-b"}) {
            fs::create_directories(dir.file(f));
            for (int k = 0; k < c.filesEach; ++k)
                dir.write(std::string(f) + "/temp" + std::to_string(1001 + k) + ".bmp", "frame");
            folders.push_back(dir.file(f));
        }
        if (c.subfolderInB)
            fs::create_directories(dir.file(".job-b/inner"));
        dir.write("kept.txt", "not in a folder removed");
        EXPECT_EQ(removeFolders(folders), c.gone);
        EXPECT_FALSE(fs::exists(folders[0]));
        if (c.subfolderInB) {
            ASSERT_TRUE(fs::exists(folders[1]));
            EXPECT_EQ(std::distance(fs::directory_iterator(folders[1]), {}), 1);
        } else {
            EXPECT_FALSE(fs::exists(folders[1]));
        }
        EXPECT_TRUE(fs::exists(dir.file("kept.txt")));
    }
}

} // namespace
} // namespace granoscope::testing
