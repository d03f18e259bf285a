// SPDX-License-Identifier: MIT
#include "io/folder_removal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace granoscope {

namespace {

// What the kernel hands back for one entry of a folder (getdents64).
struct DirEntry {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Unlinks the entries of the folder at `path`, then the folder, until `due`
// says stop. System calls only, no allocation and no lock: it also runs in
// the child of a process with other threads. True when the folder is gone.
template <typename Due> bool removeFolder(const char* path, Due due)
{
    const long dir = ::syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    alignas(8) char buffer[32 * 1024];
    bool emptied = false, stopped = false;
    while (!emptied && !stopped) {
        if (::syscall(SYS_lseek, dir, 0, SEEK_SET) < 0)
            break;
        bool removedAny = false, leftAny = false;
        for (long got;
             !stopped && (got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer)) > 0;) {
            for (long at = 0; at < got && !stopped;) {
                const auto* e = reinterpret_cast<const DirEntry*>(buffer + at);
                at += e->length;
                if (isDotOrDotDot(e->name))
                    continue;
                if (due()) {
                    stopped = true;
                } else if (::syscall(SYS_unlinkat, dir, e->name, 0) == 0) {
                    removedAny = true;
                } else if (errno != ENOENT) {
                    leftAny = true;
                }
            }
        }
        // Entries removed while reading may hide others: read again until a
        // pass removes nothing.
        if (!removedAny) {
            emptied = !leftAny && !stopped;
            break;
        }
    }
    ::syscall(SYS_close, dir);
    return emptied && ::syscall(SYS_unlinkat, AT_FDCWD, path, AT_REMOVEDIR) == 0;
}

// The rest of the removal, in a grandchild that outlives us: the child only
// forks it and ends, so that nobody has to reap the remover.
void handOver(const std::vector<const char*>& paths)
{
    const pid_t child = ::fork();
    if (child < 0)
        return;
    if (child == 0) {
        if (::fork() != 0)
            ::_exit(0);
        ::setsid();
        // Ended by a plain SIGTERM or SIGINT, not by the program's handlers.
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        ::sigaction(SIGTERM, &plain, nullptr);
        ::sigaction(SIGINT, &plain, nullptr);
        // No stream of ours is held open (a reader of our output sees its end).
        if (::syscall(SYS_close_range, 0U, UINT_MAX, 0U) != 0)
            for (int fd = 0; fd < 1024; ++fd)
                ::syscall(SYS_close, fd);
        for (const char* path : paths)
            removeFolder(path, [] { return false; });
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

int removeFoldersBy(const std::vector<std::string>& folders,
                    std::chrono::steady_clock::time_point deadline)
{
    int gone = 0;
    std::vector<const char*> left;
    const auto due = [deadline] { return std::chrono::steady_clock::now() >= deadline; };
    for (const std::string& folder : folders) {
        if (!due() && removeFolder(folder.c_str(), due))
            ++gone;
        else if (::access(folder.c_str(), F_OK) == 0)
            left.push_back(folder.c_str());
    }
    if (!left.empty())
        handOver(left);
    return gone;
}

} // namespace granoscope
