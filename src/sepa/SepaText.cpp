#include "sepa/SepaText.h"

#include "platform/automation/Guid.h"
#include "platform/automation/Number.h"

namespace {

constexpr TextView kSepaSigns = u" $%&'()*+,-./:?ÄÖÜßäöü";
constexpr size_t kMessageIdLength = 34;
constexpr size_t kMinDecimals = 2;
constexpr size_t kMaxDecimals = 4;

constexpr size_t kMinIbanLength = 15;
constexpr size_t kMaxIbanLength = 34;
constexpr size_t kIbanHeadLength = 4; // The country and the check digits.
constexpr int kIbanModulus = 97;
constexpr int kValueOfA = 10;

bool IsLetter(char16_t c)
{
    return platform::ToUpper(c) >= u'A' && platform::ToUpper(c) <= u'Z';
}

bool IsLetterOrDigit(char16_t c)
{
    return IsLetter(c) || platform::IsDigit(c);
}

// XML Schema allows neither a decimal comma nor an exponent, and a rounded amount is not the one that the bank reads.
bool IsExactAmount(TextView text)
{
    const TextView decimals = text.substr(std::min(text.find(u'.'), text.size()));
    return text.find_first_of(u",eE") == TextView::npos &&
           decimals.find_first_of(u"123456789", 1 + kMaxDecimals) == TextView::npos;
}

} // namespace

std::u16string FilterSepaCharacters(TextView text)
{
    std::u16string filtered(text);
    std::ranges::replace_if(
        filtered, [](char16_t c) { return !IsLetterOrDigit(c) && kSepaSigns.find(c) == TextView::npos; }, u' ');
    return filtered;
}

std::u16string NewMessageId()
{
    return platform::FormatGuid(platform::NewGuid()).substr(1, kMessageIdLength);
}

bool IsIBANValid(TextView iban)
{
    if (iban.size() < kMinIbanLength || iban.size() > kMaxIbanLength || !std::ranges::all_of(iban, IsLetterOrDigit))
        return false;
    int remainder = 0;
    for (const TextView part : {iban.substr(kIbanHeadLength), iban.substr(0, kIbanHeadLength)}) {
        for (const char16_t c : part) {
            remainder =
                IsLetter(c) ? remainder * 100 + (platform::ToUpper(c) - u'A' + kValueOfA) : remainder * 10 + (c - u'0');
            remainder %= kIbanModulus;
        }
    }
    return remainder == 1;
}

std::u16string FormatSepaAmount(qvCOM::Currency amount)
{
    std::u16string text = platform::Number::From(amount.Get()).ToText();
    const size_t point = std::min(text.find(u','), text.size());
    text.resize(std::max(text.size(), point + 1 + kMinDecimals), u'0');
    text[point] = u'.';
    return text;
}

qvCOM::Currency ParseSepaAmount(TextView text)
{
    if (text.empty())
        return {};
    if (!IsExactAmount(text))
        throw qvCOM::Exception(DISP_E_TYPEMISMATCH);
    std::u16string withComma(text);
    std::ranges::replace(withComma, u'.', u',');
    return platform::Number::Parse(withComma).ToCurrency();
}

BString FormatSepaDate(DATE date)
{
    return qvCOM::Date(date).Format(u"YYYY-MM-DD");
}

qvCOM::Date ParseSepaDate(TextView text)
{
    return qvCOM::Date::Parse(text, "YYYY-MM-DD");
}
