// SPDX-License-Identifier: MIT
#include "import/gzip_source.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace granoscope {

namespace {

// Gives the importers the bytes of a plain or gzip-compressed file through the same ByteSource
// interface, chosen by the end of the name alone. openInputFile returns a FileSource for other
// names and, for a .gz name, a GzipSource that owns the zlib handle and closes it on destruction.
// Errors that zlib reports while reading become exceptions.
class GzipSource : public ByteSource {
  public:
    explicit GzipSource(gzFile f) : file_(f) {}
    ~GzipSource() override { gzclose(file_); }
    GzipSource(const GzipSource&) = delete;
    GzipSource& operator=(const GzipSource&) = delete;

    std::size_t read(char* buffer, std::size_t n) override
    {
        // gzread returns its count as an int, so a request is capped at INT_MAX / 2; for a larger
        // n the caller has to read again for the rest.
        const unsigned ask = static_cast<unsigned>(std::min<std::size_t>(n, INT_MAX / 2));
        const int got = gzread(file_, buffer, ask);
        int code = Z_OK;
        const char* text = gzerror(file_, &code);
        // The count alone is not enough: on a cut stream gzread can still return the bytes it has,
        // and only gzerror tells of the early end.
        if (got < 0 || (code != Z_OK && code != Z_STREAM_END))
            throw std::runtime_error(code == Z_BUF_ERROR
                                         ? "the gzip data ends too early (a cut file)"
                                         : std::string("damaged gzip data (") +
                                               (text && *text ? text : "zlib error") + ")");
        return static_cast<std::size_t>(got);
    }
    // The size after decompression is not known beforehand.
    std::int64_t size() const override { return -1; }

  private:
    gzFile file_;
};

} // namespace

bool isGzipName(const std::string& path)
{
    return path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
}

std::string withoutGzipSuffix(const std::string& path)
{
    return isGzipName(path) ? path.substr(0, path.size() - 3) : path;
}

std::unique_ptr<ByteSource> openInputFile(const std::string& path, std::string* why)
{
    if (!isGzipName(path))
        return FileSource::open(path, why);
    // Opened as a plain file first: the same reasons (a folder, no such file).
    if (!FileSource::open(path, why))
        return nullptr;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) {
        if (why)
            *why = errno != 0 ? std::strerror(errno) : "cannot open the gzip file";
        return nullptr;
    }
    // zlib takes a new buffer size only before the first read; 1 << 17 is 128 KiB.
    gzbuffer(f, 1 << 17);
    return std::make_unique<GzipSource>(f);
}

} // namespace granoscope
