// SPDX-License-Identifier: MIT
#include "io/folder_removal.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

namespace granoscope {

int removeFolders(const std::vector<std::string>& folders)
{
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec))
            files.push_back(it->path().string());
    }
    // The unlinks wait mostly on the disk, not on a processor: a few dozen
    // files are enough to make another thread worth its start.
    const std::size_t threads = std::clamp<std::size_t>(files.size() / 32, 1, 8);
    std::atomic<std::size_t> next{0};
    const auto work = [&files, &next] {
        for (std::size_t k; (k = next.fetch_add(1)) < files.size();)
            ::unlink(files[k].c_str());
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers)
        t.join();
    int gone = 0;
    for (const std::string& folder : folders)
        gone += ::rmdir(folder.c_str()) == 0 ? 1 : 0;
    return gone;
}

} // namespace granoscope
