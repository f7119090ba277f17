// Takes the values of a challenge's parameters from the order, or from the DTA, DTAZV or SEPA record that it holds.
#pragma once

#include "dialog/ChallengeDefinitions.h"

struct ChallengeParameterSet
{
    // Appends the value, which is empty if the order does not have it. It may replace Class, or set NextSet instead.
    void GetChallengeParameterValue(TextView challengeSet, const ChallengeParameter& parameter,
                                    const IPtr<IFNXSegment>& order);

    std::u16string Name;
    std::u16string Class;
    std::vector<BString> Values;
    // The parameter set that suits the order better than this one; empty when there is none.
    std::u16string NextSet;
};
