#include "store/UserStoreKey.h"

#include "foundation/Crypto.h"
#include "foundation/Hex.h"
#include "foundation/Settings.h"
#include "platform/system/CodePage.h"
#include "platform/system/Registry.h"

namespace {

constexpr TextView kKeySetting = u"UserStoreKey";

bool IsHexKey(TextView text)
{
    return text.size() == 2 * kSessionKeySize && text.find_first_not_of(u"0123456789ABCDEFabcdef") == TextView::npos;
}

} // namespace

std::string GetUserStoreKey()
{
    const BString setting = GetSetting(kKeySetting);
    if (setting.IsEmpty())
        throw platform::ComError(E_FAIL, u"The user store cannot be opened: the setting UserStoreKey is missing.");
    if (IsHexKey(setting))
        return QVHexToBin(setting);
    const std::string key = platform::ToAnsi(setting);
    if (key.size() != kSessionKeySize && key.size() != kSessionKeySize - 1)
        throw platform::ComError(E_FAIL,
                                 u"The setting UserStoreKey needs 32 hexadecimal digits, or 15 or 16 characters.");
    return key + std::string(kSessionKeySize - key.size(), '\0');
}

void EnsureUserStoreKey()
{
    if (!GetSetting(kKeySetting).IsEmpty())
        return;
    // Looking again under the registry's lock lets the first of two processes win.
    platform::ChangeRegistry(platform::Hive::User, [](platform::RegistryContent& registry) {
        if (const auto kept = registry.Find(kSettingsKey, kKeySetting); !kept || kept->text.empty())
            registry.Set(kSettingsKey, kKeySetting, QVBinToHex(QV2K3DESGenerateKey()));
    });
}
