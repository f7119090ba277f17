// Texts in the two languages that we speak.
#pragma once

#include "platform/automation/Text.h"

namespace dialogs {

struct Phrase
{
    const char16_t* german;
    const char16_t* english;

    // German, unless the user's locale names another language.
    platform::TextView Text() const;
};

} // namespace dialogs
