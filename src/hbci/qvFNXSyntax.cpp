#include "frame/ClassCreators.h"
#include "frame/Object.h"
#include "hbci/Catalogue.h"
#include "hbci/qvFNXSyntaxSegment.h"

namespace {

constexpr size_t kMaxSchemaNameLength = 9;
constexpr size_t kMaxTitleLength = 255;
constexpr LONG kNoVersion = -1;

// The syntax catalogue as hosts see it.
class FNXSyntax final : public frame::Object<CLSID_FNXSyntax, IFNXSyntax2, ISupportErrorInfo>
{
public:
    HRESULT FindSegment(BSTR sName, LONG lVersion, IFNXSyntaxSegment** ppiSegment) override
    {
        return Returning(ppiSegment, [&] {
            const auto segment = qvHBCI::FindSyntaxSegment(sName, lVersion);
            return frame::Outcome{segment, segment ? S_OK : S_FALSE};
        });
    }

    HRESULT FindSegmentVersion(BSTR sName, LONG lHBCIVersion, LONG* plVersion) override
    {
        return Returning(plVersion, [&] {
            const auto version = qvHBCI::FindSegmentVersion(sName, lHBCIVersion);
            return frame::Outcome{version.value_or(kNoVersion), version ? S_OK : S_FALSE};
        });
    }

    HRESULT Add(IFNXSyntaxSegment* piSegment) override
    {
        return Guarded([&] { qvHBCI::AddSyntaxSegment(piSegment); });
    }

    HRESULT Remove(BSTR strName, LONG lVersion) override
    {
        return Guarded([&] { return qvHBCI::RemoveSyntaxSegment(strName, lVersion) ? S_OK : S_FALSE; });
    }

    HRESULT Clear() override { return Guarded(qvHBCI::ClearSyntaxSegments); }

    HRESULT get_FileName(BSTR* psFileName) override
    {
        return Returning(psFileName, [] { return frame::Outcome{BString(), E_NOTIMPL}; });
    }

    HRESULT put_FileName(BSTR /*sFileName*/) override { return NotImplemented(); }
    HRESULT get_MajorFileVersion(LONG* /*plMajorFileVersion*/) override { return NotImplemented(); }
    HRESULT get_MinorFileVersion(LONG* /*plMinorFileVersion*/) override { return NotImplemented(); }

    HRESULT ConvertFormat(FNXFormatType nFormatType, BSTR* psName) override
    {
        return Returning(psName, [&] { return BString(qvHBCI::FormatDisplayName(nFormatType)); });
    }

    HRESULT AddSchema(BSTR sName, LONG lVersion, BSTR sSchema, BSTR sSegmentDescription) override
    {
        return Guarded([&] {
            const TextView name = TextView(sName).substr(0, kMaxSchemaNameLength);
            const TextView title = TextView(sSegmentDescription).substr(0, kMaxTitleLength);
            qvHBCI::AddSyntaxSegment(NewSyntaxSegment(name, lVersion, sSchema, title));
        });
    }

private:
    HRESULT NotImplemented() const
    {
        return Guarded([] { return E_NOTIMPL; });
    }
};

} // namespace

frame::NewObject NewFNXSyntax()
{
    return frame::New<FNXSyntax>();
}
