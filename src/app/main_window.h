// SPDX-License-Identifier: MIT
#pragma once
// Form1, the main window: builds the controls at their places, hands every
// click, change and timer tick to the viewer, and after each one copies the
// viewer's Controls back into the widgets (updateFromViewer).

#include "app/log_history.h"
#include "app/qt_host.h"
#include "app/settings.h"
#include "viewer/viewer.h"

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QButtonGroup;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTimer;

namespace granoscope {

// What a file dropped onto the window is taken for, by its name.
enum class DroppedKind { Input, Output, Import, Unknown };
DroppedKind droppedKind(const std::string& path);

class MenuMnemonics;
class PictureBox;
class StatisticsWindow;
class MeasuresWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // programDir: the folder of the program file, where the open dialog starts.
    explicit MainWindow(const std::string& programDir, QWidget* parent = nullptr);
    ~MainWindow() override;

    Viewer& viewer() { return viewer_; }
    QtHost& host() { return host_; }

    // Copies every field of the viewer's Controls into the widgets.
    void updateFromViewer();

    // The printer and the clipboard (the Host's printImage and copyImage).
    PrintResult printPicture(const QImage& image);
    void copyPicture(const QImage& image);

    // The run's statistics (the Host's runRestarted and contactsRead) and their window,
    // which exists from the first "Animation > Statistics..." on.
    // Why a file could not be used, shown over the "Filename" frame (the Host's failed).
    void showFailure(const Failure& failure);
    // The message box's undo and redo of what the user typed.
    void undoLog();
    void redoLog();

    void statisticsRestarted();
    void statisticsJumped() { statistics_.jumped(); }
    void statisticsRead(const StepStatistics& row, const ContactState& contacts);
    void showStatistics();
    const StatisticsSeries& statistics() const { return statistics_; }
    StatisticsWindow* statisticsWindow() const { return statisticsWindow_.get(); }

    // What the window remembers between sessions (none: nothing is remembered,
    // as in the tests). Fills File > "Recent runs".
    void useSettings(std::unique_ptr<Settings> settings);
    Settings* settings() const { return settings_.get(); }
    // Opens dropped files by their kind (droppedKind), as the menus would.
    void openDropped(const std::vector<std::string>& files);
    void openRecentRun(const Settings::RecentRun& run);
    static QString aboutText();
    // "Animation > Measures..." (the Host's wantsMeasures and measuresRead),
    // which exists from its first opening on.
    bool measuresWanted() const;
    void measuresRead(std::int32_t istep, const StepMeasures& measures);
    void showMeasures();
    MeasuresWindow* measuresWindow() const { return measuresWindow_.get(); }

    // The grain highlighted by a click on the picture (0: none).
    int highlightedGrain() const { return highlightedGrain_; }
    // What the picture's tooltip says at a place of it (empty: nothing there).
    QString toolTipAt(double fx, double fy) const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using Handler = void (Viewer::*)();
    struct EnabledBinding {
        QWidget* widget;
        bool Controls::*flag;
    };
    struct MenuBinding {
        QAction* action;
        bool Controls::*flag;
    };

    void buildControls();
    // The mouse on the picture, the picture at the window's size (main_window_mouse.cpp).
    void wirePicture();
    void layoutForSize(QSize client);
    void showHighlight();
    // Recent runs, drops, shortcuts and Help (main_window_desktop.cpp).
    void buildDesktopMenus(QMenu* file);
    void giveMnemonics();
    void showRecentRuns();
    void noteRecentRun();
    QString documentationFolder() const;
    void buildMenus();
    QPushButton* addButton(QWidget* container, const char* name, const char* caption, QRect place,
                           bool Controls::*enabled, Handler handler);
    QAction* addItem(QMenu* menu, const char* name, const char* caption, Handler handler);
    QMenu* addMenu(QMenu* parentMenu, const char* name, const char* title);
    void run(Handler handler);
    void showLog(const std::string& text);
    void logEdited();
    void speedMoved(int barValue);

    QtHost host_;
    Viewer viewer_;

    PictureBox* picture_ = nullptr;
    QPlainTextEdit* text1_ = nullptr;
    QScrollBar* hscroll1_ = nullptr;
    QTimer* timer1_ = nullptr;
    QPushButton* command22_ = nullptr;
    QButtonGroup* options_ = nullptr;
    QLabel *label2_ = nullptr, *label3_ = nullptr, *label4_ = nullptr, *label7_ = nullptr;
    QMenu *m2_ = nullptr, *m3_ = nullptr, *m4_ = nullptr;
    QAction* m13_ = nullptr;
    QAction* savePicture_ = nullptr;   // File > "Save picture as..."
    std::vector<QAction*> navigation_; // "Go to step...", "Step back", "First step", "Last step"
    QAction* stepKey_ = nullptr;       // the Right key: "step by step"
    std::vector<EnabledBinding> enabled_;
    std::vector<MenuBinding> checks_;

    std::string shownLog_;     // Text1 as the widget shows it, with CR LF line ends
    bool updatingLog_ = false; // the widget's text is being set, not typed
    long long shownDraw_ = -1; // the viewer's draw count when Picture1 was last refreshed
    std::string shownLabel2_;
    QWidget* frame3_ = nullptr;
    bool failureFresh_ = false; // a failure came during the handler now running
    LogHistory logHistory_;
    struct Place {
        QWidget* widget;
        QRect rect;
    };
    std::vector<Place> startPlaces_; // the client's widgets at the start-up size
    QSize label2Start_;              // Label2, in "Filename", at the start-up size
    int highlightedGrain_ = 0;
    bool highlightShown_ = false; // the picture's overlay is not empty
    std::string programDir_;
    std::unique_ptr<Settings> settings_;
    Settings::RecentRun recorded_; // the run put at the top of the recent runs last
    QMenu* recentMenu_ = nullptr;
    QAction* startStopKey_ = nullptr;
    MenuMnemonics* mnemonics_ = nullptr; // the menus' underlined letters

    StatisticsSeries statistics_;
    // A window of its own, not a child: it stays usable while the export disables this one.
    std::unique_ptr<StatisticsWindow> statisticsWindow_;
    std::unique_ptr<MeasuresWindow> measuresWindow_;
    std::vector<QAction*> colourings_; // View > "Colour grains by", in the order of its choices
};

} // namespace granoscope
