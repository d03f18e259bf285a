// SPDX-License-Identifier: MIT
#include "app/progress_dialog.h"

#include "app/command_button.h"
#include "app/twips.h"

#include <QCloseEvent>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace granoscope {

ProgressDialog::ProgressDialog(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("Form2");
    setWindowTitle("Form2");
    setFont(gothicFont(9));
    // 3750 x 2505 twips; the progress line below "cancel" needs the whole
    // height as client area.
    setFixedSize(twips(3750), twips(2505));

    auto* label1 = new QLabel(QString::fromUtf8("bitmapを作成中です。"), this);
    label1->setObjectName("Label1");
    label1->setGeometry(twipRect(840, 600, 2052, 492));
    label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label1->setWordWrap(true);

    auto* command1 = new CommandButton("cancel", this);
    command1->setObjectName("Command1");
    command1->setGeometry(twipRect(960, 1320, 1812, 492));
    // The button goes through close(), so each way of closing ends in closeEvent() and the signal
    // is sent from that one place.
    connect(command1, &QPushButton::clicked, this, &QWidget::close);

    progress_ = new QLabel(this);
    progress_->setObjectName("Progress");
    progress_->setGeometry(twipRect(120, 1890, 3510, 300));
    progress_->setAlignment(Qt::AlignCenter);
    // Gives the label its first text, "0 frames, 0 %", and needs progress_ to exist already.
    setProgress(0, 0.0);
}

void ProgressDialog::setProgress(long long framesWritten, double shareRead)
{
    // The share is clamped first, so a value slightly out of range still shows 0 to 100. A share
    // of 0.426 becomes 43.
    const long long percent = std::llround(std::clamp(shareRead, 0.0, 1.0) * 100.0);
    progress_->setText(QString("%1 frames, %2 %").arg(framesWritten).arg(percent));
}

void ProgressDialog::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Sent at every accepted close, including one made by the export itself, so a receiver must
    // cope with it after the work is done.
    emit unloaded();
}

} // namespace granoscope
