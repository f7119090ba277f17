// The message texts. They are the host's or the dialog library's, fetched on first use and served by QVFNXLoadString.
#pragma once

#include "qvcom/Upcalls.h"

// Makes the next lookup fetch the texts again.
void DropStringTableCache() noexcept;
