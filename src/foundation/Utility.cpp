#include "foundation/Utility.h"

#include "platform/system/CodePage.h"
#include "platform/system/File.h"
#include "platform/system/Lasting.h"
#include "platform/system/Module.h"
#include "qvcom/Upcalls.h"

#include <istream>
#include <limits>

namespace {

// For each byte of Windows-1252, in rows of 32.
constexpr std::string_view kAsciiOfAnsi = "                                "
                                          " !\"#$%&'()*+,-./0123456789:;<=>?"
                                          "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
                                          "-abcdefghijklmnopqrstuvwxyz{-}- "
                                          "E                               "
                                          " !cP-Y-P-ca<--R---23-uP.,1->---?"
                                          "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPs"
                                          "aaaaaaaceeeeiiiionooooo/ouuuuypy";
static_assert(kAsciiOfAnsi.size() == 256);

struct KeyPair
{
    FNXKeyIDs current;
    FNXKeyIDs temporary;
};

KeyPair KeysOfType(TextView keyType)
{
    if (platform::EqualsNoCase(keyType, u"S"))
        return {fnxUserSignatureKeyID, fnxTempSignatureKeyID};
    if (platform::EqualsNoCase(keyType, u"D"))
        return {fnxUserDigSigKeyID, fnxInvalidKeyID};
    return {fnxUserCipheringKeyID, fnxTempCipheringKeyID};
}

} // namespace

BString ExeBaseName()
{
    static const platform::Lasting<std::u16string> name(MapToAscii(platform::FromPath(platform::ProgramPath().stem())));
    return *name;
}

std::u16string MapToAscii(TextView text)
{
    std::string bytes = platform::ToAnsi(text);
    for (char& byte : bytes)
        byte = kAsciiOfAnsi[static_cast<BYTE>(byte)];
    return platform::WidenBytes(bytes);
}

BString GetCustomerOrSecurityParameter(const IPtr<IFNXCustomer>& customer, const IPtr<IFNXSecurity>& security,
                                       TextView name)
{
    BString value;
    if (auto field = GetOwnCustomerField(customer.Get(), name))
        value = std::move(*field);
    else if (customer)
        value = Call(customer, &IFNXCustomer::get_Fields, name);
    if (value.IsEmpty() && security)
        return Call(security, &IFNXSecurity::get_Parameter, name);
    return value;
}

FNXKeyIDs SelectUserKeyID(const IPtr<IFNXSecurity>& security, TextView keyType, LONG keyVersion)
{
    const auto number = [&](FNXKeyIDs key, FNXKeyAttributes attribute) {
        return static_cast<LONG>(Call(security, &IFNXSecurity::get_KeyAttribute, key, attribute).ParseLeadingNumber());
    };
    const auto [current, temporary] = KeysOfType(keyType);
    if (number(current, fnxKeyVersion) == keyVersion)
        return current;
    if (temporary != fnxInvalidKeyID && number(temporary, fnxKeyStatus) != fnxKeyStatusNull &&
        number(temporary, fnxKeyVersion) == keyVersion)
        return temporary;
    return fnxInvalidKeyID;
}

bool SkipWhitespace(std::istream& input)
{
    int next = input.peek();
    for (; next == ' ' || next == '\t' || next == '\r' || next == '\n'; next = input.peek())
        input.get();
    return next == std::istream::traits_type::eof();
}

LONG ReplaceAll(std::u16string& text, TextView search, TextView replacement)
{
    if (search.empty() || search == replacement)
        return -1;
    std::u16string result;
    std::u16string_view rest = text;
    LONG count = 0;
    for (size_t found = rest.find(search); found != TextView::npos; found = rest.find(search), ++count) {
        result.append(rest.substr(0, found)).append(replacement);
        rest.remove_prefix(found + search.size());
    }
    text = std::move(result.append(rest));
    return count;
}

LONG ParseLong(TextView text)
{
    using Limits = std::numeric_limits<LONG>;
    std::u16string_view rest = platform::Trimmed<char16_t>(text);
    const int64_t sign = rest.starts_with(u'-') ? -1 : 1;
    if (rest.starts_with(u'-') || rest.starts_with(u'+'))
        rest.remove_prefix(1);
    int64_t value = 0;
    for (; !rest.empty() && platform::IsDigit(rest.front()); rest.remove_prefix(1))
        value = std::clamp<int64_t>(value * 10 + sign * (rest.front() - u'0'), Limits::min(), Limits::max());
    return static_cast<LONG>(value);
}
