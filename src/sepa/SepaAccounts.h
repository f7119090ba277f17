// Carries accounts into and out of a pain document, and the originator's into the order segment. What an account cannot
// tell counts as empty.
#pragma once

#include "sepa/PainDocument.h"

// The properties of one side of a payment, below the payment block or a transaction.
struct PartyProperties
{
    PainProperty country;
    PainProperty addressLine;
    PainProperty ultimateName;
    PainProperty ultimateId;
};

const PartyProperties& PropertiesOf(PaymentSide side);

// An account without a BIC has "NOTPROVIDED" in its place where the schema allows that. Where it does not, the document
// cannot be sent, and this says why.
std::optional<std::u16string> ReasonWhyBicIsMissing(const PainDocument& document);

// A new account with the name, the IBAN and the BIC of that side.
IPtr<IFNXAccount> ReadAccountFromNode(const PainDocument& document, const PainElement& parent, PaymentSide side);
void WriteAccountToNode(const PainDocument& document, const PainElement& parent, const IPtr<IFNXAccount>& account,
                        PaymentSide side);

// Only values that are not empty are written. So before another account takes a place, the earlier one is removed from
// it, or a payment would go by the new name and the old IBAN or BIC.
bool IsOtherAccount(const IPtr<IFNXAccount>& earlier, const IPtr<IFNXAccount>& account);
void RemoveAccountFromNode(const PainDocument& document, const PainElement& parent, PaymentSide side);
void RemoveOriginatorAccount(IFNXSegment& segment);

// As the owner of the payment block, and as the initiating party.
void WriteOriginatorAccount(const PainDocument& document, const IPtr<IFNXAccount>& account);
// What the segment refuses is left out.
void WriteOriginatorAccount(IFNXSegment& segment, const IPtr<IFNXAccount>& account, bool nationalAccountAllowed);
