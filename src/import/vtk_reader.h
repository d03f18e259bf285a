// SPDX-License-Identifier: MIT
#pragma once
// One VTK XML file (.vtu or .vtp, or either gzip-compressed) read through
// VTK's own readers, which decode ASCII, base64, appended raw and
// zlib-compressed data; the points, the two-point cells and the arrays asked
// for come back as plain numbers. This is the only place that includes VTK.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace granoscope {

struct VtkArray {
    std::string name;
    int components = 0;
    std::vector<double> values; // tuple after tuple
    std::int64_t tuples() const
    {
        return components > 0 ? static_cast<std::int64_t>(values.size()) / components : 0;
    }
};

struct VtkData {
    std::int64_t points = 0;
    std::vector<double> coords; // x, y, z of each point
    // The cells of two points (VTK lines), with the index of each among all
    // the file's cells, which is where its cell data stand.
    std::vector<std::array<std::int64_t, 2>> lines;
    std::vector<std::int64_t> lineCells;
    std::int64_t cells = 0;
    // The names of every point and cell array of the file, read or not.
    std::vector<std::string> pointArrayNames, cellArrayNames;
    // The arrays asked for that the file holds (point data first, then cell data).
    std::vector<VtkArray> pointArrays, cellArrays;

    const VtkArray* pointArray(const std::string& name) const;
    const VtkArray* cellArray(const std::string& name) const;
    bool hasPointArray(const std::string& name) const;
    bool hasCellArray(const std::string& name) const;
};

// Reads `path` (.vtu, .vtp, .vtu.gz, .vtp.gz); only the arrays named in
// `wanted` are decoded. `withLines`: the two-point cells are collected too.
// Throws ImportError naming the file (and the array, for a damaged one).
VtkData readVtkFile(const std::string& path, const std::vector<std::string>& wanted,
                    bool withLines);

} // namespace granoscope
