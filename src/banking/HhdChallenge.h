// Takes apart the challenge that a TAN generator reads from the screen, so that a user interface can show its parts.
#pragma once

#include "platform/xml/Dom.h"

// Both give `request` a child OptTan, in place of any former one, with the Version, the StartCode and the data elements
// BDE1 and so on. The challenge is as the bank sent it: a part that does not fit is left out, and nothing fails.
void ParseChallengeHHDUC13(std::string_view challenge, const xml::Node& request);
void ParseChallengeHHDUC14(std::string_view challenge, const xml::Node& request);
