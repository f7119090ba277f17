// Finds out which security component serves a chip card, by the banking applications that the card can select.
#pragma once

#include "qvcom/qvCOM.h"

// Null when the card has none of them. The terminal must be open, with the card in it.
BString GetSecurityProgIDForCard(IFNXCardTerminal* terminal);
