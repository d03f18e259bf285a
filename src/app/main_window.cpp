// SPDX-License-Identifier: MIT
#include "app/main_window.h"

#include "app/command_button.h"
#include "app/export_frames_dialog.h"
#include "app/import_dialog.h"
#include "app/picture_box.h"
#include "app/measures_window.h"
#include "app/statistics_window.h"
#include "app/twips.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProxyStyle>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionSlider>
#include <QTextCursor>
#include <QTimer>

#include <string_view>

namespace granoscope {

namespace {

constexpr int ClientWidth = 774;  // 11610 twips, the window's outer width
constexpr int ClientHeight = 604; // down to the bottom of "Filename" (9015 twips) and a little more

// The message box holds CR LF line ends; the text widget holds LF.
QString toDisplay(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .replace("\r\n", "\n");
}

std::string toCrLf(QString text)
{
    return text.replace("\n", "\r\n").toStdString();
}

// Lets a long path wrap at its folder separators.
QString wrappablePath(const std::string& path)
{
    QString s = QString::fromStdString(path);
    s.replace('/', QString("/") + QChar(0x200B));
    s.replace('\\', QString("\\") + QChar(0x200B));
    return s;
}

// The speed bar's Min (1000) lies at its left end and exceeds its Max (1) at
// the right end. Qt's bar always grows to the right, so it runs over the same
// numbers mirrored; the mirror is its own inverse.
int mirrorSpeed(const Controls& c, int value)
{
    return c.HScroll1Min > c.HScroll1Max ? c.HScroll1Min + c.HScroll1Max - value : value;
}

// The speed bar's thumb, drawn as a solid mid-grey block with a dark edge.
// The platform style draws it lighter than the trough, so at start-up, with
// the thumb at the fast end, the trough on the slow side read as the thumb.
class SpeedBarStyle final : public QProxyStyle {
  public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override
    {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || bar == nullptr) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        QStyleOptionSlider rest = *bar;
        rest.subControls &= ~SC_ScrollBarSlider;
        QProxyStyle::drawComplexControl(control, &rest, painter, widget);
        if (!(bar->subControls & SC_ScrollBarSlider))
            return;
        const QRect thumb = subControlRect(control, bar, SC_ScrollBarSlider, widget);
        const bool enabled = bar->state & State_Enabled;
        painter->save();
        painter->setPen(
            QColor(enabled ? 0x50 : 0x80, enabled ? 0x50 : 0x80, enabled ? 0x50 : 0x80));
        painter->setBrush(
            QColor(enabled ? 0xa0 : 0xb8, enabled ? 0xa0 : 0xb8, enabled ? 0xa0 : 0xb8));
        painter->drawRect(thumb.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

QGroupBox* addFrame(QWidget* container, const char* name, const char* caption, QRect place)
{
    auto* frame = new QGroupBox(caption, container);
    frame->setObjectName(name);
    frame->setFont(gothicFont(9));
    frame->setGeometry(place);
    return frame;
}

QLabel* addLabel(QWidget* container, const char* name, const QString& text, QRect place,
                 const QFont& font, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop)
{
    auto* label = new QLabel(text, container);
    label->setObjectName(name);
    label->setFont(font);
    label->setGeometry(place);
    label->setAlignment(alignment);
    label->setWordWrap(true);
    return label;
}

void setMenuEnabled(QMenu* menu, bool enabled)
{
    menu->setEnabled(enabled);
    menu->menuAction()->setEnabled(enabled);
}

} // namespace

MainWindow::MainWindow(const std::string& programDir, QWidget* parent)
    : QMainWindow(parent), host_(*this), viewer_(host_, programDir), programDir_(programDir)
{
    setObjectName("Form1");
    setWindowTitle("Granoscope (Lumo Version 5.0e)");
    // The window starts at its own size and can grow (resized or maximised):
    // the picture then grows with it (layoutForSize).

    buildControls();
    buildMenus();
    buildDesktopMenus(findChild<QMenu*>("m1"));
    giveMnemonics();
    wirePicture();
    setAcceptDrops(true);

    // The window's load handler runs before the window is first shown.
    viewer_.load();
    updateFromViewer(); // arms the timer when there is something to play

    adjustSize();
    setMinimumSize(size());
}

MainWindow::~MainWindow() = default;

// ---- building ---------------------------------------------------------------------------

QPushButton* MainWindow::addButton(QWidget* container, const char* name, const char* caption,
                                   QRect place, bool Controls::*enabled, Handler handler)
{
    auto* button = new CommandButton(caption, container);
    button->setObjectName(name);
    button->setFont(gothicFont(9));
    button->setGeometry(place);
    button->setAutoDefault(false);
    enabled_.push_back({button, enabled});
    connect(button, &QPushButton::clicked, this, [this, handler] { run(handler); });
    return button;
}

void MainWindow::buildControls()
{
    auto* client = new QWidget(this);
    client->setObjectName("client");
    client->setMinimumSize(ClientWidth, ClientHeight);
    // The window's own font, for the controls that carry none of their own.
    client->setFont(centuryFont(12));
    // Frames carry their caption on the top border line, so that the controls
    // placed just below it keep clear of the border.
    client->setStyleSheet(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 7px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 6px; padding: 0px 2px; }");
    setCentralWidget(client);

    picture_ = new PictureBox(client);
    picture_->setObjectName("Picture1");
    picture_->setGeometry(twips(120), twips(0), Viewer::PictureSize, Viewer::PictureSize);

    // "Image": the zoom and pan buttons lie over the frame but belong to the window.
    QGroupBox* frame1 = addFrame(client, "Frame1", "Image", twipRect(8280, 0, 1572, 2532));
    const std::vector<QPushButton*> overFrame1 = {
        addButton(client, "Command3", "Zoom In", twipRect(8400, 240, 612, 492), &Controls::Command3,
                  &Viewer::zoomIn),
        addButton(client, "Command4", "Zoom Out", twipRect(9120, 240, 612, 492),
                  &Controls::Command4, &Viewer::zoomOut),
        addButton(client, "Command5", "Original size", twipRect(8400, 960, 1332, 372),
                  &Controls::Command5, &Viewer::originalSize),
        addButton(client, "Command6", "up", twipRect(8760, 1440, 612, 252), &Controls::Command6,
                  &Viewer::panUp),
        addButton(client, "Command8", "left", twipRect(8400, 1800, 492, 252), &Controls::Command8,
                  &Viewer::panLeft),
        addButton(client, "Command7", "down", twipRect(8760, 2160, 612, 252), &Controls::Command7,
                  &Viewer::panDown),
    };
    addButton(frame1, "Command9", "right", twipRect(960, 1800, 492, 252), &Controls::Command9,
              &Viewer::panRight);

    // "Animation", with the nested frame "nskip".
    QGroupBox* frame2 = addFrame(client, "Frame2", "Animation", twipRect(9960, 0, 1572, 3492));
    const std::vector<QPushButton*> overFrame2 = {
        addButton(client, "Command11", "step by step", twipRect(10080, 240, 1332, 372),
                  &Controls::Command11, &Viewer::stepByStep),
        addButton(client, "Command13", "Reset", twipRect(10080, 720, 1332, 372),
                  &Controls::Command13, &Viewer::reset),
        addButton(client, "Command12", "start", twipRect(10080, 1200, 612, 372),
                  &Controls::Command12, &Viewer::start),
    };
    addButton(frame2, "Command14", "stop", twipRect(840, 1200, 612, 372), &Controls::Command14,
              &Viewer::stop);
    addLabel(frame2, "Label8", "speed", twipRect(480, 1680, 612, 252), gothicFont(9),
             Qt::AlignHCenter | Qt::AlignTop);
    addLabel(frame2, "Label1", "low <--> high", twipRect(240, 1920, 1092, 252), gothicFont(9),
             Qt::AlignHCenter | Qt::AlignTop);

    hscroll1_ = new QScrollBar(Qt::Horizontal, frame2);
    hscroll1_->setObjectName("HScroll1");
    hscroll1_->setGeometry(twipRect(120, 2160, 1332, 252));
    hscroll1_->setSingleStep(1);
    auto* speedStyle = new SpeedBarStyle;
    speedStyle->setParent(hscroll1_);
    hscroll1_->setStyle(speedStyle);
    // The change comes when the value has changed (arrow, trough, or thumb
    // released), never during a thumb drag.
    hscroll1_->setTracking(false);
    enabled_.push_back({hscroll1_, &Controls::HScroll1});
    connect(hscroll1_, &QScrollBar::valueChanged, this, &MainWindow::speedMoved);

    QGroupBox* frame5 = addFrame(frame2, "Frame5", "nskip", twipRect(120, 2520, 1332, 852));
    label4_ = addLabel(frame5, "Label4", "", twipRect(120, 240, 612, 252), gothicFont(9));
    QPushButton* command17 = addButton(frame2, "Command17", "up", twipRect(240, 3000, 492, 252),
                                       &Controls::Command17, &Viewer::nskipUp);
    command17->setFont(gothicFont(10.5));
    QPushButton* command18 = addButton(frame5, "Command18", "down", twipRect(720, 480, 492, 252),
                                       &Controls::Command18, &Viewer::nskipDown);
    command18->setFont(gothicFont(7.5));

    command22_ = addButton(client, "Command22", "", twipRect(10200, 3600, 1212, 372),
                           &Controls::Command22, &Viewer::colourButton);

    // "Contact forces".
    QGroupBox* frame6 =
        addFrame(client, "Frame6", "Contact forces", twipRect(8280, 2640, 1572, 2172));
    label7_ = addLabel(frame6, "Label7", "", twipRect(120, 240, 612, 252), centuryFont(9));
    addButton(frame6, "Command23", "ratio", twipRect(840, 240, 612, 372), &Controls::Command23,
              &Viewer::ratioButton);
    options_ = new QButtonGroup(this);
    options_->setExclusive(true);
    const struct {
        const char* name;
        const char* caption;
        QRect place;
        bool Controls::*enabled;
        Handler handler;
    } options[] = {
        {"Option1", "no", twipRect(120, 720, 1092, 276), &Controls::Option1, &Viewer::option1Click},
        {"Option2", "draw lines", twipRect(120, 960, 1212, 276), &Controls::Option2,
         &Viewer::option2Click},
        {"Option3", "grain select", twipRect(120, 1200, 1332, 276), &Controls::Option3,
         &Viewer::option3Click},
    };
    int id = 1;
    for (const auto& o : options) {
        auto* option = new QRadioButton(o.caption, frame6);
        option->setObjectName(o.name);
        option->setFont(gothicFont(9));
        option->setGeometry(o.place);
        options_->addButton(option, id++);
        enabled_.push_back({option, o.enabled});
        const Handler handler = o.handler;
        connect(option, &QRadioButton::clicked, this, [this, handler] { run(handler); });
    }

    QGroupBox* frame4 = addFrame(client, "Frame4", "step number", twipRect(8280, 5640, 1932, 612));
    label3_ = addLabel(frame4, "Label3", "", twipRect(240, 240, 1452, 252), gothicFont(9));

    text1_ = new QPlainTextEdit(client);
    text1_->setObjectName("Text1");
    text1_->setFont(gothicFont(9));
    text1_->setGeometry(twipRect(8280, 6360, 3252, 1332));
    text1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text1_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Every message rewrites the box; an undo history of that would only grow.
    text1_->setUndoRedoEnabled(false);
    connect(text1_, &QPlainTextEdit::textChanged, this, &MainWindow::logEdited);
    // What the user typed has an undo of its own (LogHistory), in the keys and the menu.
    text1_->installEventFilter(this);
    text1_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(text1_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = text1_->createStandardContextMenu(at);
        for (QAction* a : menu->actions()) {
            const QString name = a->objectName();
            if (name != "edit-undo" && name != "edit-redo")
                continue;
            const bool undo = name == "edit-undo";
            a->disconnect();
            a->setEnabled(undo ? logHistory_.canUndo() : logHistory_.canRedo());
            connect(a, &QAction::triggered, this, [this, undo] { undo ? undoLog() : redoLog(); });
        }
        menu->exec(text1_->mapToGlobal(at));
        delete menu;
    });

    // The serif font's line is taller than the label's place: the text sits on
    // the label's bottom, so what is cut off is the empty room above the
    // letters, not the descenders of "g" and "y".
    addLabel(client, "Label5", "Programmed by", twipRect(8280, 7800, 2052, 252), centuryFont(10.5),
             Qt::AlignLeft | Qt::AlignBottom);
    // Two lines of 12 pt in 612 twips need a tighter line spacing than the
    // substitute fonts bring.
    addLabel(
        client, "Label6",
        "<div style=\"line-height:75%\">Granoscope developers<br>granular-physics viewer</div>",
        twipRect(8280, 8040, 2892, 612), centuryFont(12));

    QGroupBox* frame3 = addFrame(client, "Frame3", "Filename", twipRect(120, 8040, 8055, 975));
    frame3_ = frame3;
    label2_ = addLabel(frame3, "Label2", "", twipRect(120, 240, 7815, 615), gothicFont(9));

    // The buttons that lie over a frame are drawn in front of it.
    for (QPushButton* b : overFrame1)
        b->raise();
    for (QPushButton* b : overFrame2)
        b->raise();
    command17->raise();

    for (QObject* child : client->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            startPlaces_.push_back({w, w->geometry()});
    label2Start_ = label2_->size();

    timer1_ = new QTimer(this);
    timer1_->setObjectName("Timer1");
    timer1_->setTimerType(Qt::PreciseTimer);
    connect(timer1_, &QTimer::timeout, this, [this] { run(&Viewer::tick); });
}

QMenu* MainWindow::addMenu(QMenu* parentMenu, const char* name, const char* title)
{
    QMenu* menu = parentMenu ? parentMenu->addMenu(title) : menuBar()->addMenu(title);
    menu->setObjectName(name);
    return menu;
}

QAction* MainWindow::addItem(QMenu* menu, const char* name, const char* caption, Handler handler)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    if (handler)
        connect(action, &QAction::triggered, this, [this, handler] { run(handler); });
    return action;
}

void MainWindow::buildMenus()
{
    QMenu* m1 = addMenu(nullptr, "m1", "File");
    addItem(m1, "m11", "Open Input.dat", &Viewer::openInputFile);
    addItem(m1, "m12", "Open Output.dat", &Viewer::openOutputFile);
    m13_ = addItem(m1, "m13", "Print", &Viewer::print);
    // Added commands come after the window's own, behind a divider.
    m1->addSeparator();
    connect(addItem(m1, "mImportRun", ImportRunCaption, nullptr), &QAction::triggered, this,
            [this] { importRunCommand(*this); });
    savePicture_ = addItem(m1, "mSavePicture", "Save picture as...", &Viewer::savePicture);
    addItem(m1, "mSaveLog", "Save log...", &Viewer::saveLog);
    addItem(m1, "mCapacity", "Capacity...", &Viewer::chooseCapacity);
    addItem(m1, "m15", "Exit", &Viewer::exitProgram);

    m2_ = addMenu(nullptr, "m2", "Edit");
    addItem(m2_, "m21", "copy ", &Viewer::copyImage);

    m3_ = addMenu(nullptr, "m3", "Animation");
    addItem(m3_, "m31", "Successive bmps", &Viewer::successiveBmps);
    // Moving through the run by its step index, behind a divider.
    m3_->addSeparator()->setObjectName("m3Divider");
    const struct {
        const char* name;
        const char* caption;
        Handler handler;
        QKeySequence key;
    } navigation[] = {
        {"mGoToStep", "Go to step...", &Viewer::goToStep, {}},
        {"mStepBack", "Step back", &Viewer::stepBack, QKeySequence(Qt::Key_Left)},
        {"mFirstStep", "First step", &Viewer::firstStep, QKeySequence(Qt::Key_Home)},
        {"mLastStep", "Last step", &Viewer::lastStep, QKeySequence(Qt::Key_End)},
    };
    for (const auto& item : navigation) {
        QAction* action = addItem(m3_, item.name, item.caption, item.handler);
        action->setShortcut(item.key);
        navigation_.push_back(action);
    }
    // Right is "step by step" (Command11), which has no menu item of its own.
    stepKey_ = new QAction(this);
    stepKey_->setObjectName("Command11Key");
    stepKey_->setShortcut(QKeySequence(Qt::Key_Right));
    addAction(stepKey_);
    connect(stepKey_, &QAction::triggered, this, [this] { run(&Viewer::stepByStep); });
    // The run's statistics window, after the navigation.
    m3_->addSeparator()->setObjectName("m3StatisticsDivider");
    QAction* statistics = m3_->addAction("Statistics...");
    statistics->setObjectName("statistics");
    connect(statistics, &QAction::triggered, this, &MainWindow::showStatistics);
    // The shown frames as one movie, after the statistics.
    m3_->addSeparator()->setObjectName("m3MovieDivider");
    addItem(m3_, "mSaveMovie", "Save movie...", &Viewer::saveMovie);
    // The measures of the force network and their parameters, behind their divider.
    m3_->addSeparator()->setObjectName("m3MeasuresDivider");
    QAction* measures = m3_->addAction("Measures...");
    measures->setObjectName("measures");
    connect(measures, &QAction::triggered, this, &MainWindow::showMeasures);
    addItem(m3_, "mMeasureParameters", "Measure parameters...", &Viewer::askMeasureParameters);
    // The frames where and as the user chooses, after the movie.
    m3_->addSeparator()->setObjectName("m3ExportDivider");
    connect(addItem(m3_, "mExportFrames", "Export frames...", nullptr), &QAction::triggered, this,
            [this] { exportFramesCommand(*this); });

    m4_ = addMenu(nullptr, "m4", "View");
    const struct {
        const char* name;
        const char* caption;
        Handler handler;
        bool Controls::*checked; // nullptr: never ticked
    } items[] = {
        {"m41", "Combined circle view", nullptr, nullptr},
        {"m411", "normal", &Viewer::viewNormal, &Controls::m411},
        {"m412", "combined", &Viewer::viewCombined, &Controls::m412},
        {"m414", "----------", nullptr, nullptr},
        {"m413", "exception", &Viewer::viewException, nullptr},
        {"m42", "periodic grains", nullptr, nullptr},
        {"m421", "ON", &Viewer::periodicOn, &Controls::m421},
        {"m422", "OFF", &Viewer::periodicOff, &Controls::m422},
        {"m43", "Grain number", nullptr, nullptr},
        {"m431", "ON(element number)", &Viewer::elementNumbersOn, &Controls::m431},
        {"m433", "ON(grain number)", &Viewer::grainNumbersOn, &Controls::m433},
        {"m432", "OFF", &Viewer::numbersOff, &Controls::m432},
        {"m44", "angle indication bar", nullptr, nullptr},
        {"m441", "ON", &Viewer::barOn, &Controls::m441},
        {"m442", "OFF", &Viewer::barOff, &Controls::m442},
    };
    QMenu* submenu = nullptr;
    for (const auto& item : items) {
        // A three-character name is a submenu; its items follow it.
        if (std::string_view(item.name).size() == 3) {
            submenu = addMenu(m4_, item.name, item.caption);
            continue;
        }
        QAction* action = addItem(submenu, item.name, item.caption, item.handler);
        if (item.checked) {
            // Qt flips the tick on a click; updateFromViewer puts back what the viewer says.
            action->setCheckable(true);
            checks_.push_back({action, item.checked});
        }
        if (!item.handler) // the divider
            action->setEnabled(false);
    }
    // The force key, after the view options behind a divider.
    m4_->addSeparator()->setObjectName("m4Divider");
    QAction* forceKey = addItem(m4_, "mForceKey", "Force key", &Viewer::toggleForceKey);
    forceKey->setCheckable(true);
    checks_.push_back({forceKey, &Controls::mForceKey});
    // The measures of the force network drawn over the picture, behind their divider.
    m4_->addSeparator()->setObjectName("m4MeasuresDivider");
    QAction* forceChains = addItem(m4_, "mForceChains", "Force chains", &Viewer::toggleForceChains);
    forceChains->setCheckable(true);
    checks_.push_back({forceChains, &Controls::mForceChains});
    QMenu* colourBy = addMenu(m4_, "mColourBy", "Colour grains by");
    const struct {
        const char* name;
        const char* caption;
        Handler handler;
    } colourings[] = {
        {"mColourByNone", "none", &Viewer::colourByNone},
        {"mColourByContacts", "contacts", &Viewer::colourByContacts},
        {"mColourByStress", "|s_g|", &Viewer::colourByStress},
        {"mColourByChain", "chain", &Viewer::colourByChain},
        {"mColourByRotation", "rotation since the first step", &Viewer::colourByRotation},
        {"mColourByDisplacement", "displacement since the first step",
         &Viewer::colourByDisplacement},
    };
    for (std::size_t i = 0; i < std::size(colourings); ++i) {
        QAction* a =
            addItem(colourBy, colourings[i].name, colourings[i].caption, colourings[i].handler);
        a->setCheckable(true);
        colourings_.push_back(a);
    }
}

// ---- events -----------------------------------------------------------------------------

void MainWindow::run(Handler handler)
{
    (viewer_.*handler)();
    updateFromViewer();
}

void MainWindow::speedMoved(int barValue)
{
    viewer_.speedChanged(mirrorSpeed(viewer_.controls(), barValue));
    updateFromViewer();
}

void MainWindow::logEdited()
{
    if (updatingLog_)
        return;
    std::string text = toCrLf(text1_->toPlainText());
    if (text == shownLog_)
        return;
    logHistory_.edited(shownLog_, text);
    shownLog_ = text;
    viewer_.setLogText(text);
}

void MainWindow::undoLog()
{
    if (const auto text = logHistory_.undo(viewer_.controls().Text1)) {
        viewer_.setLogText(*text);
        showLog(*text);
    }
}

void MainWindow::redoLog()
{
    if (const auto text = logHistory_.redo(viewer_.controls().Text1)) {
        viewer_.setLogText(*text);
        showLog(*text);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == text1_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool undo = key->matches(QKeySequence::Undo);
        const bool redo = key->matches(QKeySequence::Redo);
        if (undo || redo) {
            event->accept();
            if (event->type() == QEvent::KeyPress)
                undo ? undoLog() : redoLog();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::showFailure(const Failure& failure)
{
    const QString why = QString::fromStdString(failure.file + ": " + failure.reason);
    label2_->setToolTip(why);
    frame3_->setToolTip(why);
    failureFresh_ = true;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    viewer_.exitProgram();
}

// ---- the viewer's state into the widgets -----------------------------------------------

void MainWindow::updateFromViewer()
{
    const Controls& c = viewer_.controls();

    for (const EnabledBinding& b : enabled_)
        b.widget->setEnabled(c.*b.flag);
    setMenuEnabled(m2_, c.m2);
    setMenuEnabled(m3_, c.m3);
    for (QAction* action : navigation_)
        action->setEnabled(c.m3);
    stepKey_->setEnabled(c.Command11 && c.Form1Enabled);
    setMenuEnabled(m4_, c.m4);
    for (std::size_t i = 0; i < colourings_.size(); ++i)
        colourings_[i]->setChecked(c.grainColouring == static_cast<int>(i));
    m13_->setEnabled(c.m13);
    savePicture_->setEnabled(c.m13); // a picture to save exists as one to print
    for (const MenuBinding& b : checks_)
        b.action->setChecked(c.*b.flag);

    command22_->setText(QString::fromStdString(c.Command22Caption));
    if (QAbstractButton* option = options_->button(c.contactOption); option && !option->isChecked())
        option->setChecked(true);

    if (c.Label2 != shownLabel2_) {
        shownLabel2_ = c.Label2;
        label2_->setText(wrappablePath(c.Label2));
        // Another file opened well: the reason of the last failure is gone.
        if (!failureFresh_) {
            label2_->setToolTip({});
            frame3_->setToolTip({});
        }
    }
    failureFresh_ = false;
    label3_->setText(QString::fromStdString(c.Label3));
    label4_->setText(QString::fromStdString(c.Label4));
    // A long ratio does not fit its label; the whole number is in the tooltip.
    if (const QString ratio = QString::fromStdString(c.Label7); label7_->text() != ratio) {
        label7_->setText(ratio);
        label7_->setToolTip(ratio);
    }

    // The speed bar is set only where it differs, and never while its thumb is
    // held: setting it after every tick would put a dragged thumb back.
    if (!hscroll1_->isSliderDown()) {
        const QSignalBlocker quiet(hscroll1_);
        const int low = std::min(c.HScroll1Min, c.HScroll1Max);
        const int high = std::max(c.HScroll1Min, c.HScroll1Max);
        if (hscroll1_->minimum() != low || hscroll1_->maximum() != high)
            hscroll1_->setRange(low, high);
        const int value = mirrorSpeed(c, c.HScroll1Value);
        if (hscroll1_->value() != value)
            hscroll1_->setValue(value);
    }
    if (timer1_->interval() != c.Timer1Interval)
        timer1_->setInterval(c.Timer1Interval);
    // Timer1 runs from start-up with the bar's interval, and its tick does
    // nothing while playback is stopped. The platform's timer is armed only
    // while a tick has work, so a stopped window sleeps instead of waking up
    // a thousand times a second: the ticks it leaves out are ones that would
    // have done nothing.
    const bool ticking = viewer_.playback().ianim != 0;
    if (ticking && !timer1_->isActive())
        timer1_->start();
    else if (!ticking && timer1_->isActive())
        timer1_->stop();

    const bool logChanged = c.Text1 != shownLog_;
    if (logChanged)
        showLog(c.Text1);
    // Every change of the picture is a redraw or comes with a message.
    if (viewer_.drawCount() != shownDraw_ || logChanged) {
        shownDraw_ = viewer_.drawCount();
        picture_->setImage(viewer_.pictureImage());
        showHighlight();
    }

    noteRecentRun();
    if (isEnabled() != c.Form1Enabled) {
        setEnabled(c.Form1Enabled);
        if (c.Form1Enabled)
            activateWindow();
    }
}

void MainWindow::showLog(const std::string& text)
{
    updatingLog_ = true;
    // Usually new messages stand on top of what the box shows, and the oldest
    // lines may have dropped off its bottom: then only those ends change.
    std::size_t pos = std::string::npos;
    const std::size_t firstEnd = shownLog_.find("\r\n");
    if (firstEnd != std::string::npos) {
        pos = text.find(std::string_view(shownLog_).substr(0, firstEnd + 2));
        if (pos != std::string::npos) {
            const std::size_t kept = text.size() - pos;
            const bool keptIsOldTop =
                kept <= shownLog_.size() && shownLog_.compare(0, kept, text, pos, kept) == 0;
            const bool cutInsideLineEnd = kept > 0 && kept < shownLog_.size() &&
                                          shownLog_[kept - 1] == '\r' && shownLog_[kept] == '\n';
            if (!keptIsOldTop || cutInsideLineEnd)
                pos = std::string::npos;
        }
    }
    if (pos == std::string::npos) {
        text1_->setPlainText(toDisplay(text));
    } else {
        QTextDocument* doc = text1_->document();
        QTextCursor cursor(doc);
        cursor.beginEditBlock();
        const QString dropped = toDisplay(std::string_view(shownLog_).substr(text.size() - pos));
        if (!dropped.isEmpty()) {
            const int end = doc->characterCount() - 1;
            cursor.setPosition(end - static_cast<int>(dropped.size()));
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        cursor.setPosition(0);
        cursor.insertText(toDisplay(std::string_view(text).substr(0, pos)));
        cursor.endEditBlock();
    }
    shownLog_ = text;
    logHistory_.messageShown();
    // The box shows its first lines, which are the newest.
    text1_->moveCursor(QTextCursor::Start);
    text1_->verticalScrollBar()->setValue(0);
    updatingLog_ = false;
}

// ---- statistics -------------------------------------------------------------------------

void MainWindow::statisticsRestarted()
{
    statistics_.restart();
    if (statisticsWindow_)
        statisticsWindow_->runRestarted();
    if (measuresWindow_)
        measuresWindow_->runRestarted();
}

bool MainWindow::measuresWanted() const
{
    return measuresWindow_ && measuresWindow_->wantsMeasures();
}

void MainWindow::measuresRead(std::int32_t istep, const StepMeasures& measures)
{
    if (measuresWindow_)
        measuresWindow_->measuresRead(istep, measures, viewer_.contacts());
}

void MainWindow::showMeasures()
{
    if (!measuresWindow_)
        measuresWindow_ = std::make_unique<MeasuresWindow>();
    const bool wasHidden = !measuresWindow_->isVisible();
    measuresWindow_->show();
    // Hidden, it took nothing: the step in memory comes first.
    if (wasHidden && viewer_.controls().contactOption != 1 && viewer_.outputOpen())
        measuresWindow_->measuresRead(viewer_.model().istep, *viewer_.stepMeasures(),
                                      viewer_.contacts());
    if (wasHidden)
        measuresWindow_->refresh();
    viewer_.logMeasureParametersOnce();
    updateFromViewer();
    measuresWindow_->raise();
    measuresWindow_->activateWindow();
}

void MainWindow::statisticsRead(const StepStatistics& row, const ContactState& contacts)
{
    statistics_.add(row);
    if (statisticsWindow_)
        statisticsWindow_->contactsRead(row.istep, contacts);
}

void MainWindow::showStatistics()
{
    if (!statisticsWindow_)
        statisticsWindow_ = std::make_unique<StatisticsWindow>(statistics_);
    const bool wasHidden = !statisticsWindow_->isVisible();
    statisticsWindow_->show();
    // Hidden, it took no forces; the contacts in memory are those of the last row's step.
    const auto& rows = statistics_.rows();
    const ContactState& c = viewer_.contacts();
    if (wasHidden && !rows.empty() && rows.back().istep == viewer_.model().istep &&
        rows.back().ncon1 + rows.back().n2 == c.ncont)
        statisticsWindow_->contactsRead(rows.back().istep, c);
    statisticsWindow_->raise();
    statisticsWindow_->activateWindow();
}

// ---- printer and clipboard --------------------------------------------------------------

PrintResult MainWindow::printPicture(const QImage& image)
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return PrintResult::NoPrinter;
    // At screen resolution a pixel of the picture keeps its size on paper.
    QPrinter printer(info, QPrinter::ScreenResolution);
    QPainter painter;
    if (!painter.begin(&printer))
        return PrintResult::Failed;
    painter.drawImage(0, 0, image);
    return painter.end() ? PrintResult::Printed : PrintResult::Failed;
}

void MainWindow::copyPicture(const QImage& image)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setImage(image);
}

} // namespace granoscope
