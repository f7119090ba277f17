// A FinTS 4.0 converter with a toy format, in which a request shows the calls that made it. An answer holds a stored
// message in its element Segments, and may hold an InitResp. Its trace is the file converter.log in the home folder.
#include "../Misbehaviour.h"
#include "frame/PersistentObject.h"
#include "frame/Server.h"
#include "platform/system/CodePage.h"
#include "platform/system/File.h"
#include "platform/system/Folders.h"
#include "platform/xml/Dom.h"

namespace {

// A true result from LoadXml counts as a failure, so callers get a root only from a document that
// has loaded.
xml::Node RootOf(TextView text)
{
    const xml::Document document = xml::Document::New();
    if (document.LoadXml(text))
        throw qvCOM::Exception(E_INVALIDARG);
    return document.Root();
}

// Empty when the medium does not have it.
BString SecretElement(IFNXSecurity* security, const BString& name)
{
    const BString secret = security ? Call(security, &IFNXSecurity::get_Parameter, name) : BString();
    // The element bears the secret's own name, so PIN and TAN can be told apart in a request. The
    // text #NoTanRequired# counts as no secret and gets no element.
    return secret.IsEmpty() || secret == u"#NoTanRequired#" ? BString() : Format(u"<{0}>{1}</{0}>", name, secret);
}

class Converter final : public frame::Object<CLSID_FNXFinTS4Converter, IFNXFinTS4Converter, ISupportErrorInfo>
{
public:
    HRESULT ConvertOrder(IFNXSegment* piOrder, BSTR /*sCustomData*/, BSTR* psXML) override
    {
        return Giving("ConvertOrder", psXML, [&] {
            const BString type = Call(piOrder, &IFNXSegment::get_Type);
            // These four types give an empty text; the dialog's elements come from BuildDialogInit
            // and AppendDialogControl instead. Another type, such as HKSAL, becomes an empty
            // element of that name.
            const bool runsTheDialog = type == u"HKIDN" || type == u"HKVVB" || type == u"HKSYN" || type == u"HKEND";
            return runsTheDialog ? BString() : Format(u"<{}/>", type);
        });
    }

    HRESULT SignOrder(BSTR sXML, IFNXSecurity* piSecurity, BSTR /*sCustomData*/, BSTR* psXML) override
    {
        return Giving("SignOrder", psXML, [&] {
            return Format(u"<Signed>{}{}{}</Signed>", BString(sXML), SecretElement(piSecurity, u"PIN"),
                          SecretElement(piSecurity, u"TAN"));
        });
    }

    HRESULT BuildDialogInit(BSTR sXML, IFNXCustomer* /*piCustomer*/, BSTR sProductName, BSTR sProductVersion,
                            BSTR* psXML) override
    {
        return Giving("BuildDialogInit", psXML, [&] {
            return Format(u"<Init by='{} {}'>{}</Init>", BString(sProductName), BString(sProductVersion),
                          BString(sXML));
        });
    }

    // The End element follows a given order as its sibling, so the two have no common root until
    // BuildMessage encloses them in Body.
    HRESULT AppendDialogControl(BSTR sXML, BSTR* psXML) override
    {
        return Giving("AppendDialogControl", psXML, [&] { return Format(u"{}<End/>", BString(sXML)); });
    }

    HRESULT BuildMessage(BSTR sXML, IFNXSecurity* piSecurity, BSTR sCustomData, BSTR* psMessage) override
    {
        return Giving("BuildMessage", psMessage, [&] {
            // The custom data goes in unchanged ahead of the body, so it must be well-formed XML
            // if the request is to load in ParseResponse. Only the PIN is added here; a TAN gets
            // in through SignOrder.
            return Format(u"<Request>{}<Body>{}</Body>{}</Request>", BString(sCustomData), BString(sXML),
                          SecretElement(piSecurity, u"PIN"));
        });
    }

    HRESULT Compress(BSTR sMessage, BSTR* psCompressed) override
    {
        return Giving("Compress", psCompressed,
                      [&] { return Format(u"<Compressed>{}</Compressed>", BString(sMessage)); });
    }

    HRESULT ParseResponse(IFNXMessage* piMessage, BSTR sRequest, BSTR sResponse) override
    {
        return Guarded([&] {
            // A real converter needs the request too.
            RootOf(sRequest);
            // The request doubles as the description of a failure. With "gives nothing", nothing
            // is loaded and piMessage stays as it was.
            if (standin::Works("ParseResponse", sRequest))
                frame::LoadObjectFromBytes(piMessage, platform::ToAnsi(RootOf(sResponse).Child(u"Segments").Text()));
        });
    }

    HRESULT Trace(BSTR sTitle, BSTR sText) override
    {
        return Guarded([&] {
            platform::AppendFile(platform::HomeFolder() / "converter.log")
                .Write(platform::ToUtf8(Format(u"[{}] {}\n", BString(sTitle), BString(sText))));
        });
    }

    HRESULT Reserved10() override { return E_NOTIMPL; }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT Reserved16() override { return E_NOTIMPL; }
    HRESULT Reserved18() override { return E_NOTIMPL; }

private:
    // A failure is careless enough to quote the text, secrets and all.
    template <class Make>
    HRESULT Giving(const char* method, BSTR* result, Make make)
    {
        // The text is made first because Works needs it as the description. An error while making
        // it therefore comes before any set misbehaviour, and "gives nothing" yields an empty text
        // rather than an error.
        return Returning(result, [&] {
            const BString text = make();
            return standin::Works(method, text) ? text : BString();
        });
    }
};

// Parse picks the element out of a whole answer, while Load takes a text whose root is that
// element. Both leave it in m_element, which get_Compress and get_XML read.
class InitResponse final : public frame::Object<CLSID_FNXFinTS4InitResponse, IFNXFinTS4InitResponse, ISupportErrorInfo>
{
public:
    HRESULT Parse(BSTR sResponse) override
    {
        return Guarded([&] {
            // Looks only at the root's direct children and ignores namespaces. When none matches,
            // m_element becomes empty, so an earlier result does not linger, and S_FALSE tells the
            // caller.
            m_element = RootOf(sResponse).SelectSingleNode(u"*[local-name() = 'InitResp']");
            return m_element ? S_OK : S_FALSE;
        });
    }

    HRESULT Load(BSTR sXML) override
    {
        return Guarded([&] { m_element = TextView(sXML).empty() ? xml::Node() : RootOf(sXML); });
    }

    HRESULT get_Compress(VARIANT_BOOL* pfCompress) override
    {
        // Only the presence of the Compress child counts, not its content. Without an element the
        // answer is no.
        return Returning(pfCompress, [&] { return m_element && m_element.Child(u"Compress"); });
    }

    HRESULT get_XML(BSTR* psXML) override
    {
        return Returning(psXML, [&] { return BString(m_element.Xml()); });
    }

    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }

private:
    xml::Node m_element;
};

constexpr frame::ClassEntry kClasses[] = {
    {CLSID_FNXFinTS4Converter, u"Norvik.FNXFinTS4Converter", u"Pretended converter", frame::New<Converter>},
    {CLSID_FNXFinTS4InitResponse, u"Norvik.FNXFinTS4InitResponse", u"Pretended initialisation response",
     frame::New<InitResponse>},
};

} // namespace

std::span<const frame::ClassEntry> frame::ClassTable()
{
    return kClasses;
}
