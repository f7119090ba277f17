// The bank that tests use: a client mistake that the test has not taken with TakeMistakes fails it.
#pragma once

#include "bank/Bank.h"

#include <gtest/gtest.h>

namespace testbank {

class CheckedBank : public Bank
{
public:
    using Bank::Bank;

    ~CheckedBank()
    {
        for (const std::string& mistake : TakeMistakes())
            ADD_FAILURE() << "The bank saw a mistake: " << mistake << '\n' << testing::PrintToString(Conversation());
    }
};

} // namespace testbank
