// HKTAN, with which a dialog takes each step of a two-step TAN method, and HITAN, the bank's answer to it.
#pragma once

#include "banking/TanMethodParameters.h"
#include "hbci/qvFNXSegmentWrapper.h"

#include <vector>

#include <string>

// The values of the element TANProzess.
enum class TanStep : LONG
{
    HashOfOrder = 1,      // Process 1: comes before the order.
    Tan = 2,              // Process 2: answers the challenge.
    FurtherSignatory = 3, // Process 2: asks for the next signatory's challenge.
    WithOrder = 4         // Process 2: travels with the order.
};

// What the first HKTAN of a signatory tells the bank.
struct OrderAnnouncement
{
    IPtr<IFNXSegment> order;
    BString mediumName;
    std::string hash{};  // Only in process 1.
    BString reference{}; // Only for a further signatory.
};

// Of the order as it will stand in a message with the remaining signatures, for which this numbers it. Empty when the
// bank wants no hash. Throws for an order that could not be sent, before a TAN is spent on it.
std::string HashOrder(const qvFNXSegmentWrapper& order, const TanMethodParameters& method);

// Without the challenge class and its parameters.
qvFNXSegmentWrapper NewAnnouncingHKTAN(const TanMethodParameters& method, const OrderAnnouncement& announcement);
// A later step for the order that the challenge is about.
qvFNXSegmentWrapper NewFollowingHKTAN(TanStep step, const qvFNXSegmentWrapper& hitan);

// Leaves the element out when the text is empty.
void SetUnlessEmpty(const qvFNXSegmentWrapper& hktan, TextView element, TextView text);

bool IsHKTAN(const IPtr<IFNXTransaction>& transaction);
// The HITAN segments among the responses to a transaction.
std::vector<qvFNXSegmentWrapper> ChallengesOf(const IPtr<IFNXTransaction>& transaction);
