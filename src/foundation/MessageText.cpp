/*
 * Copies the key to end it with a zero, and owns the returned text.
 */
#include "foundation/MessageText.h"

#include "qvcom/Upcalls.h"

BString LoadMessageText(std::string_view key)
{
    return BString::Attach(QVFNXLoadString(std::string(key).c_str(), nullptr));
}
