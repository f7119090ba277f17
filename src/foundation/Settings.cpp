/*
 * Reads settings from the user's registry hive first and the machine's second, but writes only to
 * the user's. Registry errors stay inside: a failed read counts as a missing value, and a failed
 * write is at most traced.
 */
#include "foundation/Settings.h"

#include "foundation/Trace.h"
#include "platform/system/Registry.h"

using platform::Hive;

namespace {

constexpr size_t kMaxSettingLength = 1023;
constexpr TextView kTraceSwitch = u"IsTraceOn";
constexpr TextView kSecretSetting = u"UserStoreKey";
// Where a sandboxed browser keeps its copies. A stale one would hide the new value from it.
constexpr TextView kLowRightsKey = u"Software\\AppDataLow\\SOFTWARE\\Norvik\\QVFNX";

std::optional<std::u16string> ReadFrom(Hive hive, TextView name)
{
    try {
        auto value = platform::ReadRegistryValue(hive, kSettingsKey, name);
        // A value that is too long counts as missing, so the search goes on to the next hive or
        // the default.
        if (value && value->text.size() <= kMaxSettingLength)
            return std::move(value->text);
        return std::nullopt;
    } catch (const platform::ComError&) {
        return std::nullopt;
    }
}

// Without a value the user's entry is removed, which lets the machine's value show through again.
void Write(TextView name, std::optional<TextView> value)
{
    platform::ChangeRegistry(Hive::User, [&](platform::RegistryContent& content) {
        content.RemoveValue(kLowRightsKey, name);
        if (value)
            content.Set(kSettingsKey, name, *value);
        else
            content.RemoveValue(kSettingsKey, name);
    });
}

void TraceFailedWrite(TextView name, TextView value, HRESULT hr)
{
    constexpr ULONG kWin32CodeMask = 0xFFFF;
    const BString shown = platform::EqualsNoCase(name, kSecretSetting) ? TextView(u"***") : value;
    // The low 16 bits hold the Win32 code: 0x80070005 is shown as 5.
    TraceFormat(u"Could not set Registry Value {}={}. Reason: {}", BString(name), shown,
                static_cast<ULONG>(hr) & kWin32CodeMask);
}

// A missing value means on; a value other than exactly "1", even an empty one, means off.
bool IsOnByDefault(TextView name)
{
    return GetSetting(name, u"1").View() == u"1";
}

} // namespace

BString GetSetting(TextView name, TextView defaultValue)
{
    for (const Hive hive : {Hive::User, Hive::Machine}) {
        // An empty value also counts as found and hides both the machine's value and the default.
        if (const auto value = ReadFrom(hive, name))
            return *value;
    }
    return defaultValue;
}

void SetSetting(TextView name, std::optional<TextView> value)
{
    try {
        Write(name, value);
    } catch (const platform::ComError& error) {
        if (value)
            TraceFailedWrite(name, *value, error.Code());
    }
    if (name == kTraceSwitch) {
        // Comes before the trace call, so that the new value decides about that line.
        DropTraceSwitch();
        if (value && value->starts_with(u'1'))
            TraceFormat(u"HBCILog activated\r\n");
    }
}

bool IsPersistBPD()
{
    // Read once per process, so a later SetSetting does not change the answer.
    static const bool isOn = IsOnByDefault(u"PersistBPD");
    return isOn;
}

bool IsPersistUPD()
{
    static const bool isOn = IsOnByDefault(u"PersistUPD");
    return isOn;
}
