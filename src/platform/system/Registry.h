// The registry: one UTF-8 file named "registry" for each hive. Keys and value names are found without case.
//
//     ; A comment
//     [SOFTWARE\Norvik\QVFNX]
//     @="the default value"
//     "IsTraceOn"="1"
//     "Number"=dword:0000002a
//
// Inside quotes, a backslash stands before a quote or a backslash, and \r and \n are line breaks. A damaged file fails
// every call with REGDB_E_READREGDB and is never overwritten.
#pragma once

#include "platform/automation/Text.h"

#include <functional>
#include <map>
#include <optional>

namespace platform {

enum class Hive
{
    User,
    Machine
};

struct RegistryValue
{
    std::u16string text;
    bool isString = true; // Otherwise `text` is the value as the file spells it.

    bool operator==(const RegistryValue&) const = default;
};

// The content of one hive. The empty name is a key's default value.
class RegistryContent
{
public:
    static RegistryContent Parse(std::string_view file);
    std::string Serialize() const;

    std::optional<RegistryValue> Find(TextView key, TextView name) const;
    void Set(TextView key, TextView name, TextView text);
    void RemoveValue(TextView key, TextView name);
    // Removes the key and all keys below it.
    void RemoveTree(TextView key);

    bool operator==(const RegistryContent&) const = default;

private:
    using Values = std::map<std::u16string, RegistryValue, LessNoCase>;
    std::map<std::u16string, Values, LessNoCase> m_keys;
};

// Sees the changes of other processes at once. Asking again costs no system call while the hive's folder is quiet.
std::optional<RegistryValue> ReadRegistryValue(Hive hive, TextView key, TextView name);

// Applies `change` to what is on disk, under a lock, and saves all of it or nothing.
void ChangeRegistry(Hive hive, const std::function<void(RegistryContent&)>& change);

} // namespace platform
