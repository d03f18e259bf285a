// SPDX-License-Identifier: MIT
#include "viewer/viewer_text.h"

#include <QString>

namespace granoscope::viewer_text {

std::optional<std::string> caseSuffix(const std::string& filepart)
{
    const QString part = QString::fromStdString(filepart);
    // Bytes that are not valid UTF-8 do not survive this round trip, so such a name falls through
    // to the byte cut.
    if (part.toStdString() == filepart) { // UTF-8: characters
        if (part.size() < 8)
            return std::nullopt;
        // For "out-ab.dat", size 10, mid(4, 2) gives "ab".
        return part.mid(4, part.size() - 8).toStdString();
    }
    if (filepart.size() < 8)
        return std::nullopt;
    return filepart.substr(4, filepart.size() - 8);
}

std::optional<ContactFileNames> contactFileNamesFor(const std::string& filepart)
{
    const auto suffix = caseSuffix(filepart);
    // A name of exactly eight has an empty suffix, not nullopt, and goes on.
    if (!suffix)
        return std::nullopt;
    return contactFileNames(filepart, *suffix);
}

} // namespace granoscope::viewer_text
