#include "hbci/qvFNXSyntaxElements.h"

#include "frame/ClassCreators.h"
#include "frame/Collection.h"

using qvHBCI::ElementDescription;

namespace {

constexpr LONG kLastElement = -1;

LONG NotNegative(LONG number)
{
    if (number < 0)
        throw qvCOM::Exception(E_INVALIDARG);
    return number;
}

class FNXSyntaxElement final : public frame::Object<CLSID_FNXSyntaxElement, IFNXSyntaxElement, ISupportErrorInfo>
{
public:
    explicit FNXSyntaxElement(ElementDescription element) : m_element(std::move(element)) {}

    HRESULT get_Name(BSTR* psName) override
    {
        return Returning(psName, [&] { return m_element.name; });
    }
    HRESULT put_Name(BSTR sName) override
    {
        return Guarded([&] { m_element.name = TextView(sName); });
    }

    HRESULT get_Format(FNXFormatType* pnFormat) override
    {
        return Returning(pnFormat, [&] { return m_element.format.type; });
    }
    HRESULT put_Format(FNXFormatType nFormat) override
    {
        return Guarded([&] { m_element.format.type = nFormat; });
    }

    HRESULT get_MaxLength(LONG* plMaxLength) override
    {
        return Returning(plMaxLength, [&] { return m_element.format.length.max; });
    }
    HRESULT put_MaxLength(LONG lMaxLength) override
    {
        return Guarded([&] { m_element.format.length.max = NotNegative(lMaxLength); });
    }

    HRESULT get_MinLength(LONG* plMinLength) override
    {
        return Returning(plMinLength, [&] { return m_element.format.length.min; });
    }
    HRESULT put_MinLength(LONG lMinLength) override
    {
        return Guarded([&] { m_element.format.length.min = NotNegative(lMinLength); });
    }

    HRESULT get_MaxCount(LONG* plMaxCount) override
    {
        return Returning(plMaxCount, [&] { return m_element.count.max; });
    }
    HRESULT put_MaxCount(LONG lMaxCount) override
    {
        return Guarded([&] { m_element.count.max = NotNegative(lMaxCount); });
    }

    HRESULT get_MinCount(LONG* plMinCount) override
    {
        return Returning(plMinCount, [&] { return m_element.count.min; });
    }
    HRESULT put_MinCount(LONG lMinCount) override
    {
        return Guarded([&] { m_element.count.min = NotNegative(lMinCount); });
    }

    HRESULT get_ObjectClass(BSTR* psObjectClass) override
    {
        return Returning(psObjectClass, [&] { return m_element.objectClass; });
    }
    HRESULT put_ObjectClass(BSTR sObjectClass) override
    {
        return Guarded([&] { m_element.objectClass = TextView(sObjectClass); });
    }

    HRESULT get_Delimiter(BSTR* psDelimiter) override
    {
        return Returning(psDelimiter, [&] { return m_element.delimiter; });
    }
    HRESULT put_Delimiter(BSTR sDelimiter) override
    {
        return Guarded([&] { m_element.delimiter = TextView(sDelimiter); });
    }

    HRESULT get_DefaultValue(BSTR* psDefaultValue) override
    {
        return Returning(psDefaultValue, [&] { return m_element.defaultValue; });
    }
    HRESULT put_DefaultValue(BSTR sDefaultValue) override
    {
        return Guarded([&] { m_element.defaultValue = TextView(sDefaultValue); });
    }

private:
    ElementDescription m_element;
};

ElementDescription ReadElement(const IPtr<IFNXSyntaxElement>& element)
{
    const auto text = [&](auto getter) { return std::u16string(Call(element, getter).View()); };
    const auto limits = [&](auto min, auto max) {
        return qvHBCI::Limits{NotNegative(Call(element, min)), NotNegative(Call(element, max))};
    };
    return {.name = text(&IFNXSyntaxElement::get_Name),
            .format = {Call(element, &IFNXSyntaxElement::get_Format),
                       limits(&IFNXSyntaxElement::get_MinLength, &IFNXSyntaxElement::get_MaxLength)},
            .count = limits(&IFNXSyntaxElement::get_MinCount, &IFNXSyntaxElement::get_MaxCount),
            .delimiter = text(&IFNXSyntaxElement::get_Delimiter),
            .objectClass = text(&IFNXSyntaxElement::get_ObjectClass),
            .defaultValue = text(&IFNXSyntaxElement::get_DefaultValue)};
}

bool IsTopLevel(const IPtr<IFNXSyntaxElement>& element)
{
    const BString delimiter = Call(element, &IFNXSyntaxElement::get_Delimiter);
    return delimiter == u"+" || delimiter == u"'";
}

LONG MemberCountOf(const IPtr<IFNXSyntaxElement>& element)
{
    const bool isGroup = Call(element, &IFNXSyntaxElement::get_Format) == fnxFormatDEG;
    return isGroup ? Call(element, &IFNXSyntaxElement::get_MaxLength) : 0;
}

class FNXSyntaxElements final
    : public frame::FNXCollectionBase<frame::Object<CLSID_FNXSyntaxElements, IFNXSyntaxElements, ISupportErrorInfo>,
                                      IFNXSyntaxElement, DISP_E_BADINDEX>
{
public:
    HRESULT get_Item(LONG lIndex, IFNXSyntaxElement** ppiItem) override
    {
        return Returning(ppiItem, [&] {
            return Items().At(lIndex == kLastElement ? static_cast<LONG>(Items().size()) - 1 : lIndex);
        });
    }

    HRESULT Clear() override
    {
        return Guarded([&] { Items().clear(); });
    }

    HRESULT AddNew(IFNXSyntaxElement** ppiElement) override
    {
        return Returning(ppiElement, [&] { return Append({}); });
    }

    HRESULT Add(BSTR sName, FNXFormatType nFormatType, LONG lMinLength, LONG lMaxLength, LONG lMinCount, LONG lMaxCount,
                BSTR sDelimiter, BSTR sObjectClass, IFNXSyntaxElement** ppiElement) override
    {
        return Returning(ppiElement, [&] {
            ElementDescription element;
            element.name = TextView(sName);
            element.format = {nFormatType, {NotNegative(lMinLength), NotNegative(lMaxLength)}};
            element.count = {NotNegative(lMinCount), NotNegative(lMaxCount)};
            element.delimiter = TextView(sDelimiter);
            element.objectClass = TextView(sObjectClass);
            return Append(std::move(element));
        });
    }

    HRESULT FindElementByPos(LONG lGroup, LONG lElement, IFNXSyntaxElement** ppiElement) override
    {
        return Returning(ppiElement, [&] { return Found(PositionOf(lGroup, lElement)); });
    }

    HRESULT FindElementByName(BSTR sName, IFNXSyntaxElement** ppiElement) override
    {
        return Returning(ppiElement, [&] {
            return Found(
                Items().Find([&](const auto& item) { return Call(item, &IFNXSyntaxElement::get_Name) == sName; }));
        });
    }

    IPtr<IFNXSyntaxElement> Append(ElementDescription element)
    {
        return Items().emplace_back(frame::Make<FNXSyntaxElement>(std::move(element)));
    }

private:
    frame::Outcome<IPtr<IFNXSyntaxElement>> Found(LONG position) const
    {
        if (position == frame::kNoPosition)
            return {nullptr, S_FALSE};
        return {Items().At(position), S_OK};
    }

    LONG PositionOf(LONG group, LONG element) const
    {
        if (group < 1 || element < 0)
            throw qvCOM::Exception(DISP_E_BADINDEX);
        LONG groupsSeen = 0;
        const LONG start = Items().Find([&](const auto& item) { return IsTopLevel(item) && ++groupsSeen == group; });
        const bool exists = start != frame::kNoPosition && element <= MemberCountOf(Items().At(start)) &&
                            element < std::ssize(Items()) - start;
        return exists ? start + element : frame::kNoPosition;
    }
};

} // namespace

IPtr<IFNXSyntaxElements> NewSyntaxElements(std::vector<ElementDescription> description)
{
    auto elements = frame::Make<FNXSyntaxElements>();
    for (ElementDescription& element : description)
        elements->Append(std::move(element));
    return elements;
}

std::vector<ElementDescription> DescriptionOf(const IPtr<IFNXSyntaxElements>& elements)
{
    std::vector<ElementDescription> description;
    const LONG count = Call(elements, &IFNXSyntaxElements::get_Count);
    for (LONG i = 0; i < count; ++i)
        description.push_back(ReadElement(Call(elements, &IFNXSyntaxElements::get_Item, i)));
    return description;
}

frame::NewObject NewFNXSyntaxElements()
{
    return frame::New<FNXSyntaxElements>();
}
