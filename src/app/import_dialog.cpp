// SPDX-License-Identifier: MIT
#include "app/import_dialog.h"

#include "app/main_window.h"
#include "viewer/messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>

#include <filesystem>

namespace granoscope {

namespace {

const QString LammpsFilter = "LAMMPS / LIGGGHTS dumps (*.dump *.lammpstrj *dump*)";
const QString MercuryFilter = "MercuryDPM 2D (*.data *.fstat)";
const QString VtkFilter = "VTK XML: YADE, LIGGGHTS, MercuryDPM (*.pvd *.vtu *.vtp *.gz)";
const QString AllFilter = "all files (*)";

struct Cancelled {};

// A folder can take the run when it exists and a file can be made in it, or
// when it can be made in a writable parent.
bool canWriteRunIn(const std::string& dir)
{
    const QFileInfo info(QString::fromStdString(dir));
    if (info.exists())
        return info.isDir() && info.isWritable();
    return QFileInfo(info.absolutePath()).isWritable();
}

} // namespace

std::string defaultImportFolder(const std::string& firstFile)
{
    const QFileInfo info(QString::fromStdString(firstFile));
    return (info.absolutePath() + "/" + info.completeBaseName() + "-granoscope").toStdString();
}

ImportFormat importFormatFor(const std::string& filter, const std::string& firstFile)
{
    // The files' own extensions come first: the filter only says which files
    // the dialog listed, and a file chosen under another filter keeps its kind.
    const QFileInfo file(QString::fromStdString(firstFile));
    const QString suffix = file.suffix().toLower();
    if (suffix == "data" || suffix == "fstat")
        return ImportFormat::Mercury;
    const QString plain =
        suffix == "gz" ? QFileInfo(file.completeBaseName()).suffix().toLower() : suffix;
    if (plain == "vtu" || plain == "vtp" || plain == "pvd")
        return ImportFormat::Vtk;
    if (suffix == "dump" || suffix == "lammpstrj" || file.fileName().contains("dump"))
        return ImportFormat::Lammps;
    const QString f = QString::fromStdString(filter);
    return f == MercuryFilter ? ImportFormat::Mercury
           : f == VtkFilter   ? ImportFormat::Vtk
                              : ImportFormat::Lammps;
}

bool importAndOpen(MainWindow& window, const ImportOptions& options)
{
    Viewer& viewer = window.viewer();
    QProgressDialog progress(
        QString("Importing into %1").arg(QString::fromStdString(options.outDir)), "Cancel", 0, 1000,
        &window);
    progress.setObjectName("importProgress");
    progress.setWindowTitle("Import run");
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    const ImportProgress onProgress = [&](std::int64_t done, std::int64_t total) {
        progress.setValue(total > 0 ? static_cast<int>(1000 * std::min(done, total) / total) : 0);
        QCoreApplication::processEvents();
        if (progress.wasCanceled())
            throw Cancelled{};
    };
    ImportReport report;
    try {
        // The run is opened with a capacity that fits it, whatever its size.
        ImportOptions most = options;
        most.capacity = Capacity::most();
        report = importRun(most, onProgress);
    } catch (const Cancelled&) {
        viewer.logMessage("Import cancelled.");
        window.updateFromViewer();
        return false;
    } catch (const std::exception& e) {
        viewer.logMessage(std::string("Import failed: ") + e.what());
        window.host().beep();
        window.updateFromViewer();
        return false;
    }
    progress.close();
    for (const std::string& note : report.notes)
        viewer.logMessage("Import note: " + note);
    viewer.logMessage("Imported " + std::to_string(report.steps) + " steps of " +
                      std::to_string(report.grains) + " grains into " + options.outDir);
    window.host().presetOpenFile((std::filesystem::path(options.outDir) / "output.dat").string());
    const Capacity chosen = viewer.capacity();
    viewer.setCapacity(chosen.atLeast(fittingCapacity(report)));
    viewer.openOutputFile();
    viewer.setCapacity(chosen);
    window.updateFromViewer();
    return true;
}

void importRunCommand(MainWindow& window)
{
    QString selected = LammpsFilter;
    // The dialog starts where the other open dialogs do: in the folder of the file chosen last.
    const QString start = QString::fromStdString(window.viewer().workingDirectory());
    const QStringList files = window.host().chooseImportFiles(
        start, LammpsFilter + ";;" + MercuryFilter + ";;" + VtkFilter + ";;" + AllFilter,
        &selected);
    if (files.isEmpty()) {
        window.viewer().logMessage(std::string(msg::NothingOpened));
        window.updateFromViewer();
        return;
    }
    ImportOptions options;
    for (const QString& f : files)
        options.files.push_back(f.toStdString());
    options.format = importFormatFor(selected.toStdString(), options.files[0]);
    options.outDir = defaultImportFolder(options.files[0]);
    if (!canWriteRunIn(options.outDir)) {
        const QString dir = QFileDialog::getExistingDirectory(
            &window, "The files' folder cannot be written: folder for the imported run",
            QDir::homePath(), QFileDialog::DontUseNativeDialog);
        if (dir.isEmpty())
            return;
        options.outDir = dir.toStdString();
    }
    // A failure or a cancel is already in the message box.
    (void)importAndOpen(window, options);
}

} // namespace granoscope
