// What the built-in challenge definitions know of a dialog's bank.
#pragma once

#include "qvcom/Upcalls.h"
#include "qvcom/qvCOM.h"

class FNXChallenge
{
public:
    void FindChallengeBank(TextView bankCode)
    {
        if (std::optional<ChallengeBank> bank = ::FindChallengeBank(bankCode))
            m_bankHash = std::move(bank->hash);
    }

    bool HasBank() const { return !m_bankHash.IsEmpty(); }
    const BString& GetBankHash() const { return m_bankHash; }

    // Writes the order's challenge class and parameters into the HKTAN. `method` may be null.
    void GenerateChallenge(const TanMethodParameters* method, const IPtr<IFNXSegment>& hktan,
                           const IPtr<IFNXSegment>& order, bool isAmountRequired) const;

private:
    BString m_bankHash;
};
