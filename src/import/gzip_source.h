// SPDX-License-Identifier: MIT
#pragma once
// Input files that may be gzip-compressed: a name ending in ".gz" is read
// through zlib, any other as it is. Every importer opens its files here, so
// each format reads its .gz files alike.

#include "model/number_stream.h"

#include <memory>
#include <string>

namespace granoscope {

// True when `path` names a gzip file (it ends in ".gz").
bool isGzipName(const std::string& path);

// The file's bytes, decompressed on the way when it is a gzip file; nullptr
// when it cannot be opened, with the reason in `why`. A damaged or cut gzip
// stream makes read() throw std::runtime_error.
std::unique_ptr<ByteSource> openInputFile(const std::string& path, std::string* why = nullptr);

// `path` without a final ".gz".
std::string withoutGzipSuffix(const std::string& path);

} // namespace granoscope
