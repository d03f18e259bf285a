#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every text the program logs or shows is spelled out in one place: the
# message headers below. This fails when a literal of theirs (a whole text or a
# fixed part of one, eight characters or more) appears in any other file under
# src/ or tests/; code and tests name the constant or call the function instead.
set -euo pipefail
cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."

readonly HEADERS=(
    src/viewer/messages.h
    src/model/model_readers.h
    src/contacts/contact_reader.h
)
readonly MIN_LENGTH=8
# Files not yet converted: the batch renderer's help and tests, and the step
# navigation's tests, still spell out some texts. This list only shrinks.
readonly NOT_YET=(src/cli/render_options.cpp tests/cli_test.cpp
    tests/viewer_navigation_test.cpp tests/widgets/main_window_events_test.cpp)
# The table test that spells every text of messages.h letter for letter.
readonly EXEMPT=("${NOT_YET[@]}" tests/messages_table_test.cpp)

status=0
for header in "${HEADERS[@]}"; do
    # The string literals of the lines that define texts (not comments, not includes).
    while IFS= read -r text; do
        ((${#text} >= MIN_LENGTH)) || continue
        hits=$(git ls-files -z src tests | grep -zv "^${header}\$" | grep -zvFx "${EXEMPT[@]/#/-e}" |
            xargs -0 grep -nF -e "\"${text}" -e "${text}\"" 2>/dev/null || true)
        if [[ -n "$hits" ]]; then
            echo "messages: \"${text}\" of ${header} is spelled out again:" >&2
            echo "$hits" >&2
            status=1
        fi
    # Lines marked "// unchecked" hold a phrase too common to police.
    done < <(sed -e '/\/\/ unchecked$/d' -e 's|^\s*//.*||' -e 's|  *// .*||' -e '/^#include/d' "$header" |
        grep -oP '"(?:[^"\\]|\\.)*"' | sed -e 's/^"//' -e 's/"$//' | sort -u)
done
((status == 0)) && echo "messages: every text is spelled out once"
exit "$status"
