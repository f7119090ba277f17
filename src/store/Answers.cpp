#include "store/Answers.h"

namespace {

constexpr TextView kSecretFields[] = {u"PIN", u"TAN", u"NewPIN"};

// A description may quote a damaged file.
BString AsXmlText(TextView description)
{
    std::u16string text(description);
    std::ranges::replace_if(text, [](char16_t c) { return !xml::IsValidText(std::u16string_view(&c, 1)); }, u'?');
    return text;
}

Status StatusOf(const std::function<Status()>& operation)
{
    try {
        return operation();
    } catch (const platform::ComError& error) {
        if (const std::optional<BString> description = CaughtDescription())
            return {error.Code(), AsXmlText(*description)};
    } catch (const std::exception&) { // NOLINT(bugprone-empty-catch): it has nothing to add to the general error.
    }
    return {E_FAIL, u"General Error"};
}

} // namespace

BString BuildAnswer(TextView rootName, const std::function<Status(const xml::Node& answer)>& fill)
{
    const xml::Node answer = CreateXMLDocument().AppendElement(rootName);
    const Status status = StatusOf([&] { return fill(answer); });
    if (status.isBare)
        return FormatStatusXml(status.code, status.text);
    SetStatus(answer, status.code, status.text);
    return answer.Xml();
}

std::optional<BString> CaughtDescription()
{
    try {
        throw;
    } catch (const qvCOM::Error& error) {
        return error.Description();
    } catch (const platform::ComError& error) {
        return error.Reason().empty() ? std::nullopt : std::optional<BString>(error.Reason());
    } catch (...) {
        return std::nullopt;
    }
}

std::u16string AnswerNameOf(const xml::Node& request)
{
    std::u16string name = request.Name();
    name.back() = u's';
    return name;
}

std::u16string RequestedID(const xml::Node& request)
{
    std::optional<std::u16string> id = request.Attribute(u"ID");
    if (!id)
        throw qvCOM::Error(DISP_E_TYPEMISMATCH, u"Missing Attribute ID");
    return std::move(*id);
}

xml::Node RecordOf(const xml::Node& request)
{
    return request.SelectSingleNode(u"//Customer");
}

Status MissingRecord()
{
    return {kStatusNotFound, u"Missing Customer Node"};
}

bool IsSecretField(TextView name)
{
    return std::ranges::any_of(kSecretFields, [&](TextView secret) { return platform::EqualsNoCase(name, secret); });
}

void DropSecrets(const xml::Node& record)
{
    for (const xml::Node& field : record.Elements()) {
        if (IsSecretField(field.LocalName()))
            field.Remove();
    }
}
