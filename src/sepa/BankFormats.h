// What a bank's parameter data say about SEPA: the pain version to build, and the descriptor that names it. The bank is
// that of the account's customer; without an account, a customer or parameter data, the defaults apply.
#pragma once

#include "sepa/PainDocument.h"

#include <optional>

// The newest version that the bank lists for this order and that we have. Throws when it lists only others.
const PainVersion& ChoosePainVersion(const IPtr<IFNXSegment>& order, const IPtr<IFNXAccount>& account);

struct SepaDescriptor
{
    BString text;
    std::optional<bool> nationalAccountAllowed; // Nothing when the bank does not say.
};

// The document's namespace, unless the bank lists another name for its version.
SepaDescriptor DetermineDescriptor(const PainDocument& document, const IPtr<IFNXAccount>& account);

// Whether the bank takes account number and bank code beside the IBAN; nothing when it does not say.
std::optional<bool> NationalAccountAllowed(const IPtr<IFNXAccount>& account);
