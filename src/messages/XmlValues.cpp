/*
 * Turns one typed value into the content of an XML element and back, steered by the format of its
 * data element. ValueToXmlNode and XmlNodeToValue choose between three paths: objects, byte
 * vectors and plain text. The text path runs through ValueToText and TextToValue, whose cases have
 * to stay counterparts, since one reads what the other wrote. A format that HasValue rejects gets
 * no text when written and gives an empty Variant when read.
 */
#include "messages/XmlValues.h"

#include "foundation/qvXMLClass.h"
#include "frame/PersistentObject.h"
#include "hbci/Format.h"
#include "platform/system/Base64.h"
#include "platform/system/CodePage.h"
#include "platform/xml/DocumentClass.h"

namespace {

constexpr TextView kDataTypesNamespace = u"urn:schemas-microsoft-com:datatypes";

// The range test relies on the order of the enumeration, so a new format placed outside these
// bounds would be treated as having no value.
bool HasValue(FNXFormatType format)
{
    return format > fnxFormatUnknown && format <= fnxFormatRawText && format != fnxFormatDEG && format != fnxFormatGDG;
}

// Empty where the text has ended.
std::u16string_view Part(TextView text, size_t start, size_t length)
{
    // substr throws when the start lies beyond the end, so the start is clamped. In a text of 4
    // characters a start of 5 becomes 4 and gives an empty part.
    return text.substr(std::min(start, text.size()), length);
}

// The digits of a date or time as HBCI writes them. A host may have stored a DATE instead.
BString DigitsOf(const Variant& value, TextView pattern)
{
    return value.vt == VT_DATE ? value.ToDate().Format(pattern) : value.ToBString();
}

BString NumberToText(const Variant& value)
{
    // The detour over a decimal makes a value that is no number fail here. A decimal comma then
    // becomes a point, so 12,5 is written as 12.5.
    std::u16string text(Variant(value.ToDecimal()).ToBString().View());
    std::ranges::replace(text, u',', u'.');
    return text;
}

// A comma could only be digit grouping here, and "1,250" must not be taken for either of its meanings.
Variant TextToNumber(std::u16string text)
{
    if (text.find(u',') != std::u16string::npos)
        throw qvCOM::Exception(DISP_E_TYPEMISMATCH);
    // The conversion is given a decimal comma, the reverse of NumberToText: 12.5 is passed on as
    // 12,5.
    std::ranges::replace(text, u'.', u',');
    return Variant::Converted(Variant(text), VT_DECIMAL);
}

// A currency has four decimal places. Rates and prices may need more, and must not be rounded.
Variant AsCurrencyIfExact(const Variant& number)
{
    // The texts before and after the conversion are compared. 1,23456 would become 1,2346 as a
    // currency, so the decimal is kept, while 1,25 comes through unchanged. A number too large for
    // VT_CY fails to convert and stays a decimal too.
    Variant amount;
    const bool fits = SUCCEEDED(VariantChangeType(&amount, &number, 0, VT_CY));
    return fits && amount.ToBString() == number.ToBString() ? amount : number;
}

qvCOM::Date ParseWhole(TextView text, std::string_view pattern)
{
    // Parsing starts only when the text is at least as long as the pattern: 2024-1-5 has 8
    // characters against the 10 of YYYY-MM-DD and is refused.
    if (text.size() < pattern.size())
        throw qvCOM::Exception(E_INVALIDARG);
    return qvCOM::Date::Parse(text, pattern);
}

BString ValueToText(const Variant& value, FNXFormatType format)
{
    switch (format) {
    case fnxFormatFloat:
    case fnxFormatValue:
        return NumberToText(value);
    case fnxFormatYesNo:
        return value.ToBool() ? u"true" : u"false";
    case fnxFormatDate:
        return value.ToDate().Format(u"YYYY-MM-DD");
    case fnxFormatVirtualDate: {
        const BString digits = DigitsOf(value, u"YYYYMMDD");
        // The digits are cut apart but not checked against the calendar, so 20240230 becomes
        // 2024-02-30. Converting it to a date, as fnxFormatDate does, would not keep such a value.
        return Format(u"{}-{}-{}", Part(digits, 0, 4), Part(digits, 4, 2), Part(digits, 6, 2));
    }
    case fnxFormatTime: {
        const BString digits = DigitsOf(value, u"HHMMSS");
        return Format(u"{}:{}:{}", Part(digits, 0, 2), Part(digits, 2, 2), Part(digits, 4, 2));
    }
    default:
        return value.ToBString();
    }
}

Variant TextToValue(const std::u16string& text, FNXFormatType format)
{
    switch (format) {
    case fnxFormatFloat:
        return TextToNumber(text);
    case fnxFormatValue:
        return AsCurrencyIfExact(TextToNumber(text));
    case fnxFormatYesNo:
        // Whatever is not 0, false or falsch counts as true. Case does not matter for the two
        // words.
        return text != u"0" && !platform::EqualsNoCase(text, u"false") && !platform::EqualsNoCase(text, u"falsch");
    case fnxFormatDate:
        return ParseWhole(text, "YYYY-MM-DD").Get();
    case fnxFormatVirtualDate:
        // The parts are taken by their places, and the separators at 4 and 7 are skipped unread:
        // 2024-02-30 gives 20240230 again.
        return Format(u"{}{}{}", Part(text, 0, 4), Part(text, 5, 2), Part(text, 8, 2));
    case fnxFormatTime:
        // The time is stored as digits, not as a date, so 12:05:30 becomes 120530.
        return ParseWhole(text, "HH:MM:SS").Format(u"HHMMSS");
    default:
        return text;
    }
}

void BytesToXml(std::string_view bytes, const xml::Node& element)
{
    // The attribute tells other readers of the XML how the text is encoded. XmlToBytes does not
    // look at it and decodes the text in any case.
    element.SetAttribute(u"dt:dt", u"bin.base64", kDataTypesNamespace);
    element.SetText(platform::WidenBytes(platform::ToBase64(bytes)));
}

std::string XmlToBytes(const xml::Node& element)
{
    return platform::FromBase64(platform::ToUtf8(element.Text()));
}

void AppendCopy(const xml::Node& parent, const xml::Node& node)
{
    // An empty document has no root, and then nothing is appended. The clone leaves the source
    // document with its own node.
    if (node)
        parent.AppendChild(node.Clone());
}

// An object that writes its own XML comes first, then a DOM document, and the saved bytes are the
// last resort. XmlToObject must test the same interfaces in the same order, or it would misread
// what was written here.
void ObjectToXml(const IPtr<IUnknown>& object, const xml::Node& element)
{
    if (const auto convertible = TryQuery<IFNXTransmogrify>(object))
        AppendCopy(element, qvXMLClass(Call(convertible, &IFNXTransmogrify::GetXML)).Root());
    else if (const auto document = TryQuery<IXMLDOMDocument>(object))
        AppendCopy(element, document->Content().Root());
    else
        BytesToXml(frame::SaveObjectToBytes(object.Get()), element);
}

Variant XmlToObject(const xml::Node& element, TextView objectClass)
{
    const auto object = CreateInstance<IUnknown>(objectClass);
    if (const auto convertible = TryQuery<IFNXTransmogrify>(object)) {
        // Without a child element the object still gets its PutXML call, with an empty text.
        const xml::Node content = element.FirstElement();
        Call(convertible, &IFNXTransmogrify::PutXML, content ? content.Xml() : u"");
    } else if (const auto document = TryQuery<IXMLDOMDocument>(object)) {
        AppendCopy(document->Content(), element.FirstElement());
        return document;
    } else {
        frame::LoadObjectFromBytes(object.Get(), XmlToBytes(element));
    }
    return object;
}

} // namespace

void ValueToXmlNode(const Variant& value, FNXFormatType format, const xml::Node& element)
{
    // An empty string stands for a missing value. The element then carries only its Format
    // attribute, and the conversions to a number or a date are not asked to handle an empty text.
    const bool isEmptyText = value.vt == VT_BSTR && SysStringLen(value.bstrVal) == 0;
    if (format == fnxFormatObject)
        ObjectToXml(value.ToUnknown(), element);
    else if (format == fnxFormatByteVector)
        BytesToXml(value.ToByteArray().Bytes(), element);
    else if (HasValue(format) && !isEmptyText)
        element.SetText(ValueToText(value, format));
    element.SetAttribute(u"Format", qvHBCI::FormatDisplayName(format));
}

Variant XmlNodeToValue(const xml::Node& element, FNXFormatType format, TextView objectClass)
{
    if (format == fnxFormatObject)
        return XmlToObject(element, objectClass);
    if (format == fnxFormatByteVector)
        return qvCOM::Array(XmlToBytes(element));
    return HasValue(format) ? TextToValue(element.Text(), format) : Variant();
}
