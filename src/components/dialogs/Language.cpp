#include "components/dialogs/Language.h"

#include <cstdlib>

namespace dialogs {
namespace {

// The "de" of "de_DE.UTF-8". The host's setlocale is not asked, since most hosts never call it.
std::string_view UserLanguage()
{
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = secure_getenv(variable); value && *value) {
            const std::string_view locale = value;
            return locale.substr(0, locale.find_first_of("_.@:"));
        }
    }
    return "C";
}

} // namespace

platform::TextView Phrase::Text() const
{
    const std::string_view language = UserLanguage();
    return language == "de" || language == "C" || language == "POSIX" ? german : english;
}

} // namespace dialogs
