// SPDX-License-Identifier: MIT
#include "io/file_writing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace granoscope {

std::string createTemporaryBeside(const std::string& path, TemporaryFile& temp)
{
    const auto slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path that ends in a slash, such as "out/", names a folder and leaves no file name to
    // write.
    if (name.empty())
        return std::strerror(EISDIR);

    for (int attempt = 0;; ++attempt) {
        // The temporary file shares the target's folder so that the later rename stays within one
        // file system, which rename requires.
        temp.path = folder + "." + name + "." + std::to_string(::getpid()) + "-" +
                    std::to_string(attempt) + ".part";
        temp.fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (temp.fd >= 0)
            return {};
        // Only a name already taken is worth another try, with the next number; any other error
        // would come again.
        if (errno != EEXIST || attempt >= 100) {
            const int error = errno;
            temp.path.clear();
            return std::strerror(error);
        }
    }
}

std::string moveIntoPlace(const std::string& temp, const std::string& path)
{
    if (std::rename(temp.c_str(), path.c_str()) == 0)
        return {};
    // Kept before the unlink, which may set errno itself.
    const int error = errno;
    ::unlink(temp.c_str());
    return std::strerror(error);
}

std::string writeFileWhole(const std::string& path, std::string_view bytes)
{
    TemporaryFile temp;
    if (std::string reason = createTemporaryBeside(path, temp); !reason.empty())
        return reason;

    int error = 0;
    // write may take fewer bytes than offered, so the loop goes on from `done`. An interrupted
    // call matches no branch and is simply repeated; a return of 0 becomes an error, or the loop
    // might never end.
    for (std::size_t done = 0; done < bytes.size() && error == 0;) {
        const ssize_t n = ::write(temp.fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            error = errno;
        else if (n == 0)
            error = EIO;
    }
    // Some file systems report a failed write only at close. An earlier error is kept, being the
    // first cause.
    if (::close(temp.fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0) {
        ::unlink(temp.path.c_str());
        return std::strerror(error);
    }
    return moveIntoPlace(temp.path, path);
}

} // namespace granoscope
