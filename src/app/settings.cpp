// SPDX-License-Identifier: MIT
#include "app/settings.h"

#include <QFile>
#include <QStandardPaths>

namespace granoscope {

QString Settings::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/granoscope/granoscope.ini";
}

Settings::Settings(const QString& path) : settings_(path, QSettings::IniFormat)
{}

QString Settings::folder(const QString& dialog) const
{
    return settings_.value("folders/" + dialog).toString();
}

// Written to disk at once and not left to the destructor, so the folder survives a process that
// ends abruptly.
void Settings::setFolder(const QString& dialog, const QString& folder)
{
    settings_.setValue("folders/" + dialog, folder);
    settings_.sync();
}

std::vector<Settings::RecentRun> Settings::recentRuns() const
{
    std::vector<RecentRun> runs;
    // A missing count reads as 0. A larger count in the file is cut to MaxRecentRuns, and a
    // negative one makes the loop run zero times.
    const int n = std::min(settings_.value("recent/count").toInt(), MaxRecentRuns);
    for (int i = 0; i < n; ++i) {
        const QString key = QString("recent/%1/").arg(i + 1);
        RecentRun r{settings_.value(key + "path").toString(),
                    settings_.value(key + "contacts", 1).toInt()};
        // Entries without a path or with an option outside 1 to 3 are skipped one by one; the
        // others keep their order.
        if (r.path.isEmpty() || r.contactOption < 1 || r.contactOption > 3)
            continue;
        runs.push_back(r);
    }
    return runs;
}

void Settings::addRecentRun(const RecentRun& run)
{
    // The new run goes first and an older entry of the same path is dropped, so reopening a run
    // moves it to the top with its new option. With eight runs stored, a ninth path pushes out the
    // last one.
    std::vector<RecentRun> runs{run};
    for (const RecentRun& r : recentRuns())
        if (r.path != run.path && static_cast<int>(runs.size()) < MaxRecentRuns)
            runs.push_back(r);
    // Clears the whole group first, or numbered entries of a longer old list would remain in the
    // file.
    settings_.remove("recent");
    settings_.setValue("recent/count", static_cast<int>(runs.size()));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const QString key = QString("recent/%1/").arg(i + 1);
        settings_.setValue(key + "path", runs[i].path);
        settings_.setValue(key + "contacts", runs[i].contactOption);
    }
    settings_.sync();
}

void Settings::forget()
{
    // The emptied settings are synced before the file is removed, so that no pending change is
    // left to write it again.
    settings_.clear();
    settings_.sync();
    QFile::remove(settings_.fileName());
}

} // namespace granoscope
