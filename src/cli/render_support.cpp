// SPDX-License-Identifier: MIT
#include "cli/render_support.h"

#include <csignal>
#include <filesystem>

#include <cstdlib>

namespace granoscope::cli {

// Stateless helpers that resolve paths and put failures and signals into words. folderOf builds on
// absolutePath, so a bare file name gets the working directory as its folder.
std::string absolutePath(const std::string& path)
{
    std::error_code ec;
    const auto abs = std::filesystem::absolute(path, ec);
    // Normalising is purely textual, so the file need not exist and symbolic links stay
    // unresolved. If no absolute path can be made, the path comes back unchanged.
    return ec ? path : abs.lexically_normal().string();
}

std::string folderOf(const std::string& path)
{
    return std::filesystem::path(absolutePath(path)).parent_path().string();
}

std::string failureText(const Failure& f)
{
    switch (f.kind) {
    case Failure::Kind::Open:
        return "cannot open " + f.file + ": " + f.reason;
    case Failure::Kind::Read:
        return "cannot read " + f.file + ": " + f.reason;
    case Failure::Kind::Write:
        return "cannot write " + f.file + ": " + f.reason;
    }
    return f.file + ": " + f.reason;
}

std::string temporaryFolder()
{
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return dir && *dir ? std::string(dir) : std::string("/tmp");
}

std::string signalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "signal " + std::to_string(signal);
    }
}

} // namespace granoscope::cli
