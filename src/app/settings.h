// SPDX-License-Identifier: MIT
#pragma once
// What the window remembers between sessions, in the user's configuration
// folder ($XDG_CONFIG_HOME/granoscope/granoscope.ini, else
// ~/.config/granoscope/granoscope.ini): the last folder of each dialog and
// the recent runs with their contact option. Without the file (a first
// start, or after --reset-settings) nothing is remembered.

#include <QSettings>
#include <QString>

#include <vector>

namespace granoscope {

class Settings {
  public:
    static constexpr int MaxRecentRuns = 8;

    struct RecentRun {
        QString path;
        int contactOption = 1; // 1 "no", 2 "draw lines", 3 "grain select"
        bool operator==(const RecentRun&) const = default;
    };

    // The file in the user's configuration folder.
    static QString defaultPath();
    explicit Settings(const QString& path);

    // The folder the dialog of that kind ("open", "save", "import", "export")
    // chose from last; empty when none is remembered.
    QString folder(const QString& dialog) const;
    void setFolder(const QString& dialog, const QString& folder);

    // Newest first, at most MaxRecentRuns, each path once.
    std::vector<RecentRun> recentRuns() const;
    void addRecentRun(const RecentRun& run);

    // Forgets everything: the file is removed.
    void forget();
    QString path() const { return settings_.fileName(); }

  private:
    QSettings settings_;
};

} // namespace granoscope
