// SPDX-License-Identifier: MIT
// File > "Capacity...": how many elements and contacts the files opened next may hold.

#include "viewer/messages.h"
#include "viewer/viewer.h"

namespace granoscope {

void Viewer::chooseCapacity()
{
    const std::string answer =
        ask(msg::capacityPrompt(Capacity::DefaultElements, Capacity::DefaultContacts,
                                Capacity::MostElements, Capacity::MostContacts),
            capacityText(capacity_));
    if (answer.empty())
        return;
    std::string error;
    const auto c = parseCapacity(answer, error);
    if (!c) {
        logMessage(msg::capacityRefused(answer));
        return;
    }
    capacity_ = *c;
    logMessage(msg::capacityChosen(c->elements, c->contacts));
}

void Viewer::takeCapacity()
{
    model_.capacity = capacity_;
    contacts_.capacity = capacity_;
}

} // namespace granoscope
