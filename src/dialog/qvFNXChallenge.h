// What the built-in challenge definitions know of a dialog's bank, and what they make of its orders.
#pragma once

#include "qvcom/Upcalls.h"
#include "qvcom/qvCOM.h"

class FNXChallenge
{
public:
    // Loads the definitions if need be. A bank that they do not list leaves the hash as it was.
    void FindChallengeBank(TextView bankCode);

    bool HasBank() const { return !m_bankHash.IsEmpty(); }
    const BString& GetBankHash() const { return m_bankHash; }

    // Writes the order's challenge class and parameters into the HKTAN. `method` may be null.
    void GenerateChallenge(const TanMethodParameters* method, const IPtr<IFNXSegment>& hktan,
                           const IPtr<IFNXSegment>& order, bool isAmountRequired) const;

private:
    BString m_bankHash;
};
