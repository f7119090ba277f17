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

private:
    BString m_bankHash;
};
