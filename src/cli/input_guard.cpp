// SPDX-License-Identifier: MIT
#include "cli/input_guard.h"

#include "cli/render_support.h"
#include "contacts/contact_reader.h"
#include "export/frame_writer.h"
#include "viewer/viewer_text.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <utility>

namespace granoscope::cli {

namespace {

// A file's identity on its file system: two names for one file compare equal.
struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> fileId(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// "tempNNNN.bmp" (or .png, .svg, .pdf) as the frame series names its files.
bool isFrameName(const std::string& name, FrameFormat format)
{
    const std::string ext = pictureExtension(format);
    return name.size() > 4 + ext.size() && name.rfind("temp", 0) == 0 &&
           name.compare(name.size() - ext.size(), ext.size(), ext) == 0 &&
           name.find_first_not_of("0123456789", 4) == name.size() - ext.size();
}

} // namespace

// The contact files that the output file's name selects, beside it.
std::vector<std::string> contactFilesOf(const std::string& output)
{
    const std::filesystem::path path(absolutePath(output));
    const std::string part = path.filename().string();
    const auto names = viewer_text::contactFileNamesFor(part);
    if (!names)
        return {};
    return {(path.parent_path() / names->contfile).string(),
            (path.parent_path() / names->cont2file).string()};
}

std::vector<WrittenFile> writtenFiles(const RenderOptions& o)
{
    std::vector<WrittenFile> files;
    const auto add = [&files](const char* role, const std::optional<std::string>& path) {
        if (path && *path != "-")
            files.push_back({role, *path});
    };
    add("the log", o.logFile);
    add("the statistics file", o.statsFile);
    add("the measures file", o.measuresFile);
    add("the chains file", o.chainsFile);
    add("the grains file", o.grainsFile);
    add("the movie", o.video);
    return files;
}

namespace {

// A path with its links and its "." and ".." resolved, as far as it exists;
// two names of one file that does not exist yet resolve alike.
std::string resolvedPath(const std::string& path)
{
    std::error_code ec;
    const auto resolved = std::filesystem::weakly_canonical(absolutePath(path), ec);
    return ec ? absolutePath(path) : resolved.string();
}

// The folder the frames go into, as the run will choose it.
std::string frameFolderOf(const RenderOptions& o)
{
    if (o.outDir)
        return absolutePath(*o.outDir);
    if (o.importFormat && !o.importFiles.empty())
        return folderOf(o.importFiles.front());
    if (o.output)
        return folderOf(*o.output);
    if (o.input)
        return folderOf(*o.input);
    return absolutePath(".");
}

} // namespace

std::string findOverwrittenInput(const RenderOptions& o)
{
    std::vector<std::pair<std::string, std::string>> inputs; // (role, path)
    if (o.input)
        inputs.emplace_back("the input file", *o.input);
    for (const std::string& file : o.importFiles)
        inputs.emplace_back("the imported file", file);
    if (o.output) {
        inputs.emplace_back("the output file", *o.output);
        for (const std::string& contact : contactFilesOf(*o.output))
            inputs.emplace_back("the contact file", contact);
    }
    std::vector<std::pair<std::string, FileId>> ids;
    for (const auto& [role, path] : inputs)
        if (const auto id = fileId(path))
            ids.emplace_back(role + " " + path, *id);

    // Each written file against every file read...
    const std::vector<WrittenFile> written = writtenFiles(o);
    for (const WrittenFile& w : written)
        if (const auto id = fileId(w.path))
            for (const auto& [what, input] : ids)
                if (*id == input)
                    return w.role + " " + w.path + " is " + what + "; it would be overwritten";

    // ... against every other one (as files when they exist, by their
    // resolved paths when they do not yet) ...
    for (std::size_t i = 0; i < written.size(); ++i)
        for (std::size_t j = i + 1; j < written.size(); ++j) {
            const WrittenFile &a = written[i], &b = written[j];
            const auto ia = fileId(a.path), ib = fileId(b.path);
            if ((ia && ib && *ia == *ib) || resolvedPath(a.path) == resolvedPath(b.path))
                return a.role + " " + a.path + " and " + b.role + " " + b.path +
                       " are one file; one would overwrite the other";
        }

    // ... and against the frames, which a movie replaces.
    if (o.video)
        return {};
    const std::string frameFolder = frameFolderOf(o);
    const std::string resolvedFolder = resolvedPath(frameFolder);
    std::vector<std::pair<std::string, FileId>> writtenIds;
    for (const WrittenFile& w : written) {
        const std::filesystem::path path(resolvedPath(w.path));
        if (path.parent_path().string() == resolvedFolder &&
            isFrameName(path.filename().string(), o.format))
            return w.role + " " + w.path + " has the name of a frame; a frame would replace it";
        if (const auto id = fileId(w.path))
            writtenIds.emplace_back(w.role + " " + w.path, *id);
    }
    std::error_code ec;
    for (std::filesystem::directory_iterator it(frameFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isFrameName(name, o.format))
            continue;
        if (const auto id = fileId(it->path().string())) {
            for (const auto& [what, input] : ids)
                if (*id == input)
                    return "the frame " + it->path().string() + " is " + what +
                           "; it would be replaced";
            for (const auto& [what, file] : writtenIds)
                if (*id == file)
                    return "the frame " + it->path().string() + " is " + what +
                           "; a frame would replace it";
        }
    }
    return {};
}

} // namespace granoscope::cli
