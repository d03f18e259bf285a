// SPDX-License-Identifier: MIT
#pragma once
// The undo history of what the user typed into the message box. Messages
// are put on top of the box while the user's text stands below them, so an
// edit is undone by swapping the text it left at the box's bottom for the
// text it replaced; the messages that came since stay on top.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace granoscope {

class LogHistory {
  public:
    static constexpr std::size_t MaxEdits = 20;

    // The user changed the box from `before` to `after`. Typing with no
    // message in between is one edit.
    void edited(const std::string& before, const std::string& after)
    {
        redo_.clear();
        if (typing_ && !undo_.empty()) {
            undo_.back().after = after;
            return;
        }
        if (undo_.size() == MaxEdits)
            undo_.erase(undo_.begin());
        undo_.push_back({before, after});
        typing_ = true;
    }
    // A message was put on top: the next keystroke starts a new edit.
    void messageShown() { typing_ = false; }

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }

    // The box's text with the last edit undone (or redone); nothing when
    // there is none, or when the box's bottom no longer holds what it left
    // (older lines have dropped off).
    [[nodiscard]] std::optional<std::string> undo(const std::string& current)
    {
        return swap(undo_, redo_, current, true);
    }
    [[nodiscard]] std::optional<std::string> redo(const std::string& current)
    {
        return swap(redo_, undo_, current, false);
    }

  private:
    struct Edit {
        std::string before, after;
    };
    static bool endsWith(const std::string& s, const std::string& tail)
    {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }
    std::optional<std::string> swap(std::vector<Edit>& from, std::vector<Edit>& to,
                                    const std::string& current, bool undoing)
    {
        typing_ = false;
        if (from.empty())
            return std::nullopt;
        Edit e = std::move(from.back());
        from.pop_back();
        const std::string& left = undoing ? e.after : e.before;
        const std::string& back = undoing ? e.before : e.after;
        if (!endsWith(current, left)) {
            from.clear();
            to.clear();
            return std::nullopt;
        }
        std::string text = current.substr(0, current.size() - left.size()) + back;
        to.push_back(std::move(e));
        return text;
    }

    std::vector<Edit> undo_, redo_;
    bool typing_ = false;
};

} // namespace granoscope
