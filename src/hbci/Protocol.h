// Numbers of HBCI and FinTS on which messages, customers and dialogs all depend.
#pragma once

#include "qvcom/qvCOM.h"

// Protocol versions. From the last one on, messages are XML.
inline constexpr LONG kHbci210 = 210;
inline constexpr LONG kHbci300 = 300;
inline constexpr LONG kFinTS4Version = 400;

// Of a German bank.
inline constexpr size_t kBankCodeLength = 8;

// The number and the version in a segment head have three digits.
inline constexpr LONG kMaxHeadNumber = 999;
