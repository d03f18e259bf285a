// SPDX-License-Identifier: MIT
#include "cli/input_guard.h"

#include "cli/render_support.h"
#include "contacts/contact_reader.h"
#include "export/frame_writer.h"

#include <QString>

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
    // The case suffix as the viewer finds it: the name less "out-" and ".dat", in characters.
    const QString name = QString::fromStdString(part);
    if (name.size() < 8)
        return {};
    const ContactFileNames names =
        contactFileNames(part, name.mid(4, name.size() - 8).toStdString());
    return {(path.parent_path() / names.contfile).string(),
            (path.parent_path() / names.cont2file).string()};
}

// The reason to refuse a command whose log or frames would replace one of
// the files it reads (compared as files, whatever their names); empty if none.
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

    const bool logToFile = o.logFile && *o.logFile != "-";
    if (logToFile) {
        if (const auto id = fileId(*o.logFile)) {
            for (const auto& [what, input] : ids)
                if (*id == input)
                    return "the log " + *o.logFile + " is " + what + "; it would be overwritten";
            ids.emplace_back("the log " + *o.logFile, *id);
        }
    }

    if (o.video) {
        if (const auto id = fileId(*o.video)) {
            for (const auto& [what, input] : ids)
                if (*id == input)
                    return "the movie " + *o.video + " is " + what + "; it would be overwritten";
        }
    }

    std::string frameFolder = ".";
    if (o.outDir)
        frameFolder = absolutePath(*o.outDir);
    else if (o.importFormat && !o.importFiles.empty())
        frameFolder = folderOf(o.importFiles.front());
    else if (o.output)
        frameFolder = folderOf(*o.output);
    else if (o.input)
        frameFolder = folderOf(*o.input);
    if (logToFile && folderOf(*o.logFile) == frameFolder &&
        isFrameName(std::filesystem::path(*o.logFile).filename().string(), o.format))
        return "the log " + *o.logFile + " has the name of a frame; a frame would replace it";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(frameFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isFrameName(name, o.format))
            continue;
        if (const auto id = fileId(it->path().string()))
            for (const auto& [what, input] : ids)
                if (*id == input)
                    return "the frame " + it->path().string() + " is " + what +
                           "; it would be replaced";
    }
    return {};
}

} // namespace granoscope::cli
