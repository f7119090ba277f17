#include "hbci/qvFNXSyntaxSegment.h"

#include "frame/ClassCreators.h"
#include "frame/Object.h"
#include "hbci/BuiltInCatalogue.h"
#include "hbci/qvFNXSyntaxElements.h"

namespace {

class FNXSyntaxSegment final : public frame::Object<CLSID_FNXSyntaxSegment, IFNXSyntaxSegment, ISupportErrorInfo>
{
public:
    FNXSyntaxSegment() = default;
    FNXSyntaxSegment(TextView name, LONG version, TextView title, IPtr<IFNXSyntaxElements> elements)
        : m_name(name), m_version(version), m_title(title), m_elements(std::move(elements))
    {}
    FNXSyntaxSegment(TextView name, LONG version, std::shared_ptr<const qvHBCI::DescriptionElements> elements)
        : m_name(name), m_version(version), m_isTitleBuiltIn(true), m_sharedElements(std::move(elements))
    {}

    HRESULT get_Name(BSTR* psName) override
    {
        return Returning(psName, [&] { return m_name; });
    }
    HRESULT put_Name(BSTR sName) override
    {
        return Guarded([&] {
            // The title stays that of the type that the segment was made for.
            Title();
            m_name = sName;
        });
    }

    HRESULT get_Version(LONG* plVersion) override
    {
        return Returning(plVersion, [&] { return m_version; });
    }
    HRESULT put_Version(LONG lVersion) override
    {
        return Guarded([&] { m_version = lVersion; });
    }

    HRESULT get_Description(BSTR* psDescription) override
    {
        return Returning(psDescription, [&] { return Title(); });
    }
    HRESULT put_Description(BSTR sDescription) override
    {
        return Guarded([&] {
            m_title = sDescription;
            m_isTitleBuiltIn = false;
        });
    }

    HRESULT get_SyntaxElements(IFNXSyntaxElements** ppiSyntaxElements) override
    {
        return Returning(ppiSyntaxElements, [&] {
            if (m_sharedElements)
                m_elements = NewSyntaxElements(*std::exchange(m_sharedElements, nullptr));
            return m_elements;
        });
    }
    HRESULT put_SyntaxElements(IFNXSyntaxElements* piSyntaxElements) override
    {
        return Guarded([&] {
            m_elements = Query<IFNXSyntaxElements>(piSyntaxElements);
            m_sharedElements = nullptr;
        });
    }

private:
    const BString& Title()
    {
        if (std::exchange(m_isTitleBuiltIn, false))
            m_title = qvHBCI::BuiltInTitle(m_name);
        return m_title;
    }

    BString m_name;
    LONG m_version = 0;
    BString m_title;
    bool m_isTitleBuiltIn = false; // Until the title is looked up.
    IPtr<IFNXSyntaxElements> m_elements;
    // Until the objects are made of them, the elements of the catalogue.
    std::shared_ptr<const qvHBCI::DescriptionElements> m_sharedElements;
};

} // namespace

IPtr<IFNXSyntaxSegment> NewSyntaxSegment(TextView name, LONG version, TextView description, TextView title)
{
    return frame::Make<FNXSyntaxSegment>(name, version, title,
                                         NewSyntaxElements(qvHBCI::ParseDescription(description)));
}

IPtr<IFNXSyntaxSegment> NewSyntaxSegment(TextView name, LONG version,
                                         std::shared_ptr<const qvHBCI::DescriptionElements> elements)
{
    return frame::Make<FNXSyntaxSegment>(name, version, std::move(elements));
}

frame::NewObject NewFNXSyntaxSegment()
{
    return frame::New<FNXSyntaxSegment>();
}
