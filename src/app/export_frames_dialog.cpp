// SPDX-License-Identifier: MIT
#include "app/export_frames_dialog.h"

#include "app/main_window.h"
#include "export/picture_writer.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>

namespace granoscope {

namespace {

// A row's position is also its index in the format box: the constructor adds the rows in this
// order and choice() looks the format up by index. Rows can be added or moved here without
// touching either, as long as the box is filled from this table alone.
const struct {
    const char* name;
    FrameFormat format;
} Formats[] = {{"BMP", FrameFormat::Bmp},
               {"PNG", FrameFormat::Png},
               {"SVG", FrameFormat::Svg},
               {"PDF", FrameFormat::Pdf}};

} // namespace

// Fills every field from `start`, so accepting the dialog untouched gives back those settings
// within the fields' ranges and decimals. The widgets are children of the dialog and are deleted
// with it.
ExportFramesDialog::ExportFramesDialog(const Viewer::FrameExport& start, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("exportFramesDialog");
    setWindowTitle("Export frames");
    auto* form = new QFormLayout(this);

    folder_ = new QLineEdit(QString::fromStdString(start.folder), this);
    folder_->setObjectName("exportFolder");
    // Room for a whole folder path of a usual length, read from its start.
    folder_->setMinimumWidth(folder_->fontMetrics().horizontalAdvance(QString(48, 'x')));
    auto* browse = new QPushButton("Browse...", this);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(
            this, "Folder for the frames", folder_->text(), QFileDialog::DontUseNativeDialog);
        // An empty string means the folder dialog was cancelled; the folder typed so far then
        // stays.
        if (!dir.isEmpty())
            folder_->setText(dir);
    });
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse);
    form->addRow("Folder", folderRow);

    prefix_ = new QLineEdit(QString::fromStdString(start.prefix), this);
    prefix_->setObjectName("exportPrefix");
    // A prefix names files in the folder, never another folder.
    prefix_->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[^/\\\\]{1,64}"), prefix_));
    form->addRow("File name prefix", prefix_);

    format_ = new QComboBox(this);
    format_->setObjectName("exportFormat");
    for (const auto& f : Formats) {
        format_->addItem(f.name);
        // The item just added is the last, so its index is count() - 1: with PNG as the start
        // format that is 1.
        if (f.format == start.format)
            format_->setCurrentIndex(format_->count() - 1);
    }
    form->addRow("Format", format_);

    size_ = new QSpinBox(this);
    size_->setObjectName("exportSize");
    // The range must be set before the value. A new spin box only goes up to 99, so a start size
    // of 800 would otherwise be cut to 99.
    size_->setRange(MinPictureSize, MaxPictureSize);
    size_->setValue(start.size);
    size_->setSuffix(" pixels");
    form->addRow("Size", size_);

    lineScale_ = new QDoubleSpinBox(this);
    lineScale_->setObjectName("exportLineScale");
    // The minimum has to be 0, because the box shows its special text only at its minimum. Here 0
    // stands for "no line scale given", which choice() turns back into an empty optional.
    lineScale_->setRange(0, Viewer::MaxLineScale);
    lineScale_->setDecimals(2);
    lineScale_->setSingleStep(0.25);
    lineScale_->setSpecialValueText("size / 533");
    lineScale_->setValue(start.lineScale.value_or(0));
    form->addRow("Line scale", lineScale_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

Viewer::FrameExport ExportFramesDialog::choice() const
{
    Viewer::FrameExport e;
    e.folder = folder_->text().toStdString();
    e.prefix = prefix_->text().toStdString();
    // currentIndex() is -1 when nothing is selected; the lookup then falls back to the first row,
    // BMP.
    e.format = Formats[std::max(0, format_->currentIndex())].format;
    e.size = size_->value();
    // At 0 `lineScale` stays empty, which is what the "size / 533" text stands for. With two
    // decimals, a start value such as 0.004 rounds to 0 and also ends up empty.
    if (lineScale_->value() > 0)
        e.lineScale = lineScale_->value();
    return e;
}

// Works in two passes: the wildcard narrows the folder's listing to names with the right start and
// end, then the pattern keeps those with only digits in between. With the prefix "run", "run12"
// plus the extension counts, while "run-old" plus the extension does not. A folder that does not
// exist gives an empty list.
QStringList framesThatExist(const Viewer::FrameExport& e, int most)
{
    const QString prefix = QString::fromStdString(e.prefix);
    const QString ext = QString::fromStdString(std::string(pictureExtension(e.format)));
    const QRegularExpression name("^" + QRegularExpression::escape(prefix) + "[0-9]+" +
                                  QRegularExpression::escape(ext) + "$");
    QStringList found;
    const QDir dir(QString::fromStdString(e.folder));
    for (const QString& f : dir.entryList({prefix + "*" + ext}, QDir::Files, QDir::Name)) {
        if (!name.match(f).hasMatch())
            continue;
        found << f;
        // Stops early, since the list is meant for a warning and a folder may hold thousands of
        // frames. A full list therefore means "at least this many".
        if (found.size() >= most)
            break;
    }
    return found;
}

// Gets the settings from a preset or the dialog, asks before overwriting, then exports. A refusal
// at either question returns before the folder is remembered or anything is written.
void exportFramesCommand(MainWindow& window)
{
    Viewer& viewer = window.viewer();
    Viewer::FrameExport start;
    start.folder = window.host().startFolder("export", viewer.workingDirectory()).toStdString();
    start.size = viewer.pictureSize();
    // A preset answer takes the place of the dialog only; the overwrite question below is asked
    // for it just the same.
    std::optional<Viewer::FrameExport> chosen = window.host().takePresetExport();
    if (!chosen) {
        ExportFramesDialog dialog(start, &window);
        if (dialog.exec() != QDialog::Accepted)
            return;
        chosen = dialog.choice();
    }
    if (const QStringList existing = framesThatExist(*chosen); !existing.isEmpty()) {
        // All three texts go into one arg() call, which fills the places in a single pass. With
        // chained calls, a "%2" inside the folder's name would be taken for a place to fill.
        const auto answer = window.host().confirmOverwrite(
            QString("Frames in %1 would be overwritten: %2%3. Overwrite them?")
                .arg(QString::fromStdString(chosen->folder), existing.join(", "),
                     existing.size() >= 5 ? ", ..." : ""));
        if (!answer)
            return;
    }
    window.host().rememberFolder("export", chosen->folder + "/");
    viewer.exportFramesAs(*chosen);
    window.updateFromViewer();
}

} // namespace granoscope
