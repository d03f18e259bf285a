// SPDX-License-Identifier: MIT
#include "app/save_buttons.h"

#include "app/statistics_window.h"

#include <QFileDialog>
#include <QPushButton>

namespace granoscope {

void addSaveButtons(QWidget* owner, QBoxLayout* row, const std::vector<SaveButton>& buttons)
{
    for (const SaveButton& s : buttons) {
        auto* button = new QPushButton(s.caption, owner);
        button->setObjectName(s.name);
        // Copied out of the SaveButton because the click handler runs long after this function has
        // returned, when the caller's list may be gone. The lambda takes these copies by value.
        const QString caption = s.dialogCaption, filter = s.filter;
        const auto save = s.save;
        QObject::connect(button, &QPushButton::clicked, owner, [owner, caption, filter, save] {
            const QString chosen = QFileDialog::getSaveFileName(owner, caption, QString(), filter);
            // An empty name means the dialog was cancelled. The text that save returns is not used
            // here, so showing an error is up to the window's own save method.
            if (!chosen.isEmpty())
                save(StatisticsWindow::pathWithSuffix(chosen, filter));
        });
        row->addWidget(button);
    }
}

} // namespace granoscope
