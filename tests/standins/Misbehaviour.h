// How a test makes a stand-in misbehave: it sets STANDIN_MISBEHAVES to a method's name and a fault, as in
// "SignOrder fails".
#pragma once

#include "qvcom/qvCOM.h"

#include <cstdlib>

namespace standin {

inline bool Misbehaves(const std::string& method, const std::string& fault)
{
    const char* wanted = std::getenv("STANDIN_MISBEHAVES");
    return wanted && method + ' ' + fault == wanted;
}

// Throws E_ACCESSDENIED with the description when the method "fails". False when it "gives nothing".
inline bool Works(const std::string& method, TextView description = u"The stand-in has failed.")
{
    if (Misbehaves(method, "fails"))
        throw qvCOM::Error(E_ACCESSDENIED, description);
    return !Misbehaves(method, "gives nothing");
}

} // namespace standin
