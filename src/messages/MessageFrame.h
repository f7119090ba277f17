// Where the message header HNHBK and the message trailer HNHBS keep their values.
#pragma once

#include <tellerwork/Automation.h>

namespace hnhbk {
inline constexpr LONG kSegmentNumber = 1;

inline constexpr LONG kSizeGroup = 2;
inline constexpr LONG kHbciVersionGroup = 3;
inline constexpr LONG kDialogIdGroup = 4;
inline constexpr LONG kMessageNumberGroup = 5;
} // namespace hnhbk

namespace hnhbs {
inline constexpr LONG kMessageNumberGroup = 2;
} // namespace hnhbs
