// Answers the requests that no host has answered: from the user store, by itself, or through the dialog library.
#pragma once

#include "frame/ObjectRoot.h"
#include "platform/xml/Dom.h"

enum class StoreKind
{
    Ini,
    EncryptedXml
};

// The result is that of the dialog library, or E_FAIL for a null request. A request that is no XML throws.
frame::Outcome<BString> DefaultRequestHandler(StoreKind store, LONG window, const BString& request);
