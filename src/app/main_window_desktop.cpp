// SPDX-License-Identifier: MIT
// The main window's desktop habits: File > "Recent runs" and the settings
// that remember it and the dialogs' folders, files dropped onto the window,
// the standard shortcuts, the menus' mnemonics, and the Help menu.

#include "app/import_dialog.h"
#include "app/main_window.h"
#include "app/menu_mnemonics.h"
#include "app/settings.h"
#include "viewer/messages.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include <filesystem>

namespace granoscope {

namespace {

// Turns menu choices, shortcuts and dropped files into viewer actions, and keeps the recent runs
// menu in step with the settings. Files are opened by one route: the path is preset on the host,
// then the viewer's open handler is run; only imports go through the import functions instead. In
// the other direction, noteRecentRun compares the open run with recorded_, stores a changed one
// and has showRecentRuns rebuild the submenu. That rebuild does nothing until buildDesktopMenus
// has made the submenu, and giveMnemonics finds items by object name, so it must come after the
// menus are built.
const char* const ContactNames[] = {"", "no", "draw lines", "grain select"};

} // namespace

// The tests go by name alone, ignoring case, and their order matters. "IN_box.DAT" is Input and
// "result.dat" is Output; "dump.dat" is Output too, because "dat" is tested first. "dump.100" has
// the suffix "100" and is an Import only through the "dump" in its name.
DroppedKind droppedKind(const std::string& path)
{
    const QFileInfo f(QString::fromStdString(path));
    const QString name = f.fileName().toLower();
    const QString suffix = f.suffix().toLower();
    if (suffix == "dat")
        return name.startsWith("in") ? DroppedKind::Input : DroppedKind::Output;
    if (suffix == "data" || suffix == "fstat" || suffix == "dump" || suffix == "lammpstrj" ||
        name.contains("dump"))
        return DroppedKind::Import;
    return DroppedKind::Unknown;
}

// Takes ownership of the settings and hands the host a plain pointer to them, so the host must be
// told again whenever settings_ is replaced. Null is allowed and leaves the menu with no runs.
void MainWindow::useSettings(std::unique_ptr<Settings> settings)
{
    settings_ = std::move(settings);
    host_.setSettings(settings_.get());
    // A run that is open already is only marked as recorded, not added to the list, so
    // noteRecentRun adds it only once its path or contact option differs.
    if (settings_ && viewer_.outputOpen())
        recorded_ = {QString::fromStdString(viewer_.outputFileName()),
                     viewer_.controls().contactOption};
    showRecentRuns();
}

void MainWindow::buildDesktopMenus(QMenu* file)
{
    // After the File menu's added items, before "Exit": the recent runs.
    QAction* exit = findChild<QAction*>("m15");
    recentMenu_ = new QMenu("Recent runs", file);
    recentMenu_->setObjectName("mRecentRuns");
    recentMenu_->menuAction()->setObjectName("mRecentRuns");
    // With no "m15" to stand before, Qt puts the submenu at the end of the File menu.
    file->insertMenu(exit, recentMenu_);
    showRecentRuns();

    // The standard shortcuts, shown beside the items they choose.
    const struct {
        const char* name;
        QKeySequence key;
    } keys[] = {
        {"m12", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"m11", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {"mSavePicture", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"m21", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"m15", QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    // A name that finds no action is skipped.
    for (const auto& k : keys)
        if (QAction* a = findChild<QAction*>(k.name))
            a->setShortcut(k.key);
    // Space: "start", or "stop" while playing, whichever button is usable.
    startStopKey_ = new QAction(this);
    startStopKey_->setObjectName("startStopKey");
    startStopKey_->setShortcut(QKeySequence(Qt::Key_Space));
    // This action is in no menu, so its shortcut works only because it is added to the window
    // itself.
    addAction(startStopKey_);
    connect(startStopKey_, &QAction::triggered, this, [this] {
        const Controls& c = viewer_.controls();
        if (!c.Form1Enabled)
            return;
        // The playing state picks the branch and the matching button's flag must also be set; if
        // it is not, the key does nothing.
        if (viewer_.playback().ianim != 0 && c.Command14)
            run(&Viewer::stop);
        else if (viewer_.playback().ianim == 0 && c.Command12)
            run(&Viewer::start);
    });

    // Help, after the window's own menus.
    QMenu* help = menuBar()->addMenu("Help");
    help->setObjectName("mHelp");
    QAction* docs = help->addAction("Granoscope documentation");
    docs->setObjectName("mDocumentation");
    docs->setShortcut(QKeySequence(Qt::Key_F1));
    connect(docs, &QAction::triggered, this, [this] {
        const QString dir = documentationFolder();
        if (dir.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(dir))) {
            // This handler does not go through run, so the message reaches the widgets by the
            // explicit update that follows.
            viewer_.logMessage(std::string(msg::NoDocumentation));
            updateFromViewer();
        }
    });
    QAction* about = help->addAction("About Granoscope");
    about->setObjectName("mAbout");
    connect(about, &QAction::triggered, this,
            [this] { QMessageBox::about(this, "About Granoscope", aboutText()); });
}

void MainWindow::giveMnemonics()
{
    mnemonics_ = new MenuMnemonics(this);
    // The letter underlined in each caption; the captions' text stays as it is.
    const struct {
        const char* name;
        char letter;
    } letters[] = {
        {"m1", 'F'},
        {"m11", 'I'},
        {"m12", 'O'},
        {"m13", 'P'},
        {"mImportRun", 'm'},
        {"mSavePicture", 'S'},
        {"mSaveLog", 'l'},
        {"mCapacity", 'C'},
        {"mRecentRuns", 'R'},
        {"m15", 'x'},
        {"m2", 'E'},
        {"m21", 'c'},
        {"m3", 'A'},
        {"m31", 'S'},
        {"mGoToStep", 'G'},
        {"mStepBack", 'b'},
        {"mFirstStep", 'F'},
        {"mLastStep", 'L'},
        {"statistics", 't'},
        {"mSaveMovie", 'v'},
        {"measures", 'M'},
        {"mMeasureParameters", 'p'},
        {"mExportFrames", 'E'},
        {"m4", 'V'},
        {"m41", 'C'},
        {"m411", 'n'},
        {"m412", 'c'},
        {"m413", 'e'},
        {"m42", 'p'},
        {"m421", 'N'},
        {"m422", 'F'},
        {"m43", 'G'},
        {"m431", 'e'},
        {"m433", 'g'},
        {"m432", 'F'},
        {"m44", 'a'},
        {"m441", 'N'},
        {"m442", 'F'},
        {"mForceKey", 'k'},
        {"mForceChains", 'F'},
        {"mColourBy", 'o'},
        {"mColourByNone", 'n'},
        {"mColourByContacts", 'c'},
        {"mColourByStress", 's'},
        {"mColourByChain", 'h'},
        {"mColourByRotation", 'r'},
        {"mColourByDisplacement", 'd'},
        {"mHelp", 'H'},
        {"mDocumentation", 'd'},
        {"mAbout", 'A'},
    };
    // Menus are looked up before actions because a submenu and its menuAction can share a name, as
    // "mRecentRuns" does. Names that find neither are passed over.
    for (const auto& l : letters) {
        if (auto* menu = findChild<QMenu*>(l.name))
            mnemonics_->add(menu->menuAction(), QChar(l.letter));
        else if (auto* action = findChild<QAction*>(l.name))
            mnemonics_->add(action, QChar(l.letter));
    }
    showRecentRuns(); // "Forget settings" with its letter
}

QString MainWindow::aboutText()
{
    return QString("Granoscope %1\n\nA viewer for two-dimensional discrete-element simulations "
                   "of granular material: packings, steps, contact forces and their "
                   "statistics.\n\nMIT licence. Documentation: Help > Granoscope documentation.")
        .arg(GRANOSCOPE_VERSION);
}

// The first folder that exists wins, and an empty string means none does. With programDir_
// "/opt/g/bin" the first try is "/opt/g/share/doc/granoscope"; canonicalFilePath removes the ".."
// and resolves links.
QString MainWindow::documentationFolder() const
{
    const QDir program(QString::fromStdString(programDir_));
    for (const QString& dir :
         {program.filePath("../share/doc/granoscope"), QString("/usr/share/doc/granoscope"),
          program.filePath("../docs"), program.filePath("docs")})
        if (QFileInfo(dir).isDir())
            return QFileInfo(dir).canonicalFilePath();
    return {};
}

// Rebuilds the whole submenu from the settings, so it has to be called after each change to the
// list or to mnemonics_.
void MainWindow::showRecentRuns()
{
    if (!recentMenu_)
        return;
    recentMenu_->clear();
    const std::vector<Settings::RecentRun> runs =
        settings_ ? settings_->recentRuns() : std::vector<Settings::RecentRun>{};
    int n = 0;
    for (const Settings::RecentRun& r : runs) {
        ++n;
        // A single "&" in a menu text marks a mnemonic, so it is doubled to show as itself:
        // "a&b.dat" with contact option 2 is passed as "a&&b.dat  [draw lines]".
        QAction* a = recentMenu_->addAction(
            QString("%1  [%2]")
                .arg(QString(r.path).replace("&", "&&"), ContactNames[r.contactOption]));
        a->setObjectName(QString("mRecentRun%1").arg(n));
        a->setEnabled(viewer_.controls().Form1Enabled);
        // The run is captured by value, since the local list is gone by the time the item is
        // chosen.
        connect(a, &QAction::triggered, this, [this, r] { openRecentRun(r); });
    }
    if (runs.empty())
        recentMenu_->addAction("(none)")->setEnabled(false);
    recentMenu_->addSeparator();
    QAction* forget = recentMenu_->addAction("Forget settings");
    forget->setObjectName("mForgetSettings");
    if (mnemonics_)
        mnemonics_->add(forget, 'F');
    forget->setEnabled(settings_ != nullptr);
    connect(forget, &QAction::triggered, this, [this] {
        if (settings_)
            settings_->forget();
        showRecentRuns();
    });
}

// The parameter hides the method run, hence this->run for the handlers.
void MainWindow::openRecentRun(const Settings::RecentRun& run)
{
    host_.presetOpenFile(run.path.toStdString());
    this->run(&Viewer::openOutputFile);
    // A failed opening can leave another run open, so the path is compared too; otherwise the
    // contact option would be applied to the wrong run.
    if (!viewer_.outputOpen() || viewer_.outputFileName() != run.path.toStdString())
        return;
    // Only options 2 and 3 need a click; with any other value the option stays as the opening left
    // it.
    if (run.contactOption == 2)
        this->run(&Viewer::option2Click);
    else if (run.contactOption == 3)
        this->run(&Viewer::option3Click);
}

// Called after every event: a run that opened (or changed its contact
// option) goes to the top of the recent runs.
void MainWindow::noteRecentRun()
{
    if (!settings_ || !viewer_.outputOpen() || viewer_.controls().Label3.empty())
        return;
    const Settings::RecentRun now{QString::fromStdString(viewer_.outputFileName()),
                                  viewer_.controls().contactOption};
    // This test keeps the frequent calls cheap: the settings and the menu are touched only when
    // the run differs from the last one recorded.
    if (now == recorded_)
        return;
    recorded_ = now;
    settings_->addRecentRun(now);
    showRecentRuns();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (!data->hasUrls() || !viewer_.controls().Form1Enabled || viewer_.inModalWait())
        return;
    // One address that is not a local file refuses the whole drag.
    for (const QUrl& url : data->urls())
        if (!url.isLocalFile())
            return;
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    std::vector<std::string> files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdString());
    // openDropped reads the first entry unconditionally, so it must not be given an empty list.
    if (files.empty())
        return;
    event->acceptProposedAction();
    openDropped(files);
}

// The first file alone decides the kind. For Input and Output the remaining files are ignored,
// while an import receives them all.
void MainWindow::openDropped(const std::vector<std::string>& files)
{
    const std::string& first = files.front();
    switch (droppedKind(first)) {
    case DroppedKind::Input:
        host_.presetOpenFile(first);
        run(&Viewer::openInputFile);
        return;
    case DroppedKind::Output:
        host_.presetOpenFile(first);
        run(&Viewer::openOutputFile);
        return;
    case DroppedKind::Import: {
        ImportOptions options;
        options.files = files;
        // A MercuryDPM .data file takes its .fstat beside it, as the dialog would.
        const QFileInfo f(QString::fromStdString(first));
        // Only a lone file gets its partner added; with several, the dropped selection is taken as
        // it is. completeBaseName drops just the last suffix, so "box.1.data" looks for
        // "box.1.fstat".
        if (files.size() == 1 && f.suffix().toLower() == "data") {
            const QString fstat = f.path() + "/" + f.completeBaseName() + ".fstat";
            if (QFileInfo::exists(fstat))
                options.files.push_back(fstat.toStdString());
        }
        options.format = importFormatFor("", first);
        options.outDir = defaultImportFolder(first);
        (void)importAndOpen(*this, options); // a failure is in the message box already
        return;
    }
    case DroppedKind::Unknown:
        viewer_.logMessage(msg::droppedFileNotOpened(first));
        updateFromViewer();
        return;
    }
}

} // namespace granoscope
