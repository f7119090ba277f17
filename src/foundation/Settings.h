// The library's settings: texts in the registry, in the user's hive and then in the machine's.
#pragma once

#include "qvcom/qvCOM.h"

#include <optional>

inline constexpr TextView kSettingsKey = u"SOFTWARE\\Norvik\\QVFNX";

// The first place that holds the name wins, even with an empty text. Never fails.
BString GetSetting(TextView name, TextView defaultValue = {});

// Writes the user's hive; no value deletes the setting. A failure is only traced.
void SetSetting(TextView name, std::optional<TextView> value);

// Whether parameter data are kept in the user store. Read once per process.
bool IsPersistBPD();
bool IsPersistUPD();
