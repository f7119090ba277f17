/*
 * Offers the XML document as a COM class, for callers through the interface and for late-bound
 * ones through the member table. A ProgID leads to a class id, the id to a DocumentFactory, and
 * the factory to a DocumentObject, which wraps one xml::Document. The same object serves every
 * class id; it keeps the id only to report it in GetClassID.
 */
#include "platform/xml/DocumentClass.h"

#include "platform/automation/ComError.h"
#include "platform/automation/Dispatch.h"

#include <array>

using namespace platform;

namespace {

constexpr ParameterEntry kXmlParameters[] = {{u"xml", VT_BSTR, Direction::Result, nullptr, std::nullopt}};
// The entries follow the parameters of loadXML in their order. A late-bound caller gets `loaded`
// as the return value.
constexpr ParameterEntry kLoadParameters[] = {{u"xml", VT_BSTR, Direction::In, nullptr, std::nullopt},
                                              {u"loaded", VT_BOOL, Direction::Result, nullptr, std::nullopt}};
constexpr MemberEntry kMembers[] = {
    {u"xml", 1, DISPATCH_PROPERTYGET, kXmlParameters, CallSlot<&IXMLDOMDocument::get_xml>},
    {u"loadXML", 2, DISPATCH_METHOD, kLoadParameters, CallSlot<&IXMLDOMDocument::loadXML>},
};
constexpr InterfaceTable kTable{u"IXMLDOMDocument", &IXMLDOMDocument::kIid, nullptr, kMembers};

} // namespace

// Stands ahead of DocumentObject, since a specialization must be declared before a use would
// instantiate the template.
template <>
const InterfaceTable& platform::TableOf<IXMLDOMDocument>()
{
    return kTable;
}

namespace xml {
namespace {

constexpr CLSID kVersion3 = {0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
constexpr CLSID kAnyVersion = {0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};
constexpr CLSID kOldest = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

struct NamedClass
{
    std::u16string_view progID;
    CLSID clsid;
};

// Two names share kOldest, so a class id does not always lead back to a single name.
constexpr NamedClass kClasses[] = {
    {u"MSXML2.DOMDocument.6.0", CLSID_DOMDocument60},
    {u"MSXML2.DOMDocument.4.0", CLSID_DOMDocument40},
    {u"MSXML2.DOMDocument.3.0", kVersion3},
    {u"MSXML2.DOMDocument", kAnyVersion},
    {u"MSXML.DOMDocument", kOldest},
    {u"Microsoft.XMLDOM", kOldest},
};

class DocumentObject final : public ComObject<Dispatching<IXMLDOMDocument>, IPersistStream>
{
public:
    explicit DocumentObject(REFCLSID clsid) : m_clsid(clsid) {}

    HRESULT get_xml(BSTR* xml) override
    {
        if (!xml)
            return E_POINTER;
        // An exception must not leave a COM method, so whatever may throw runs inside AsResult.
        return AsResult([&] {
            *xml = AllocateString(m_document.Xml());
            return S_OK;
        });
    }

    HRESULT loadXML(BSTR xml, VARIANT_BOOL* loaded) override
    {
        return AsResult([&] {
            const bool failed = m_document.LoadXml(xml).has_value();
            SetOptional(loaded, failed ? VARIANT_FALSE : VARIANT_TRUE);
            // Malformed text gives S_FALSE, which passes as success, so a caller has to look at
            // `loaded` or compare with S_OK.
            return failed ? S_FALSE : S_OK;
        });
    }

    // The copy is a handle to the same document, so changes made through it show up in get_xml.
    Document Content() override { return m_document; }

    HRESULT GetClassID(CLSID* clsid) override
    {
        SetOptional(clsid, m_clsid);
        return clsid ? S_OK : E_POINTER;
    }

    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT GetSizeMax(ULARGE_INTEGER* /*size*/) override { return E_NOTIMPL; }

    HRESULT Load(IStream* stream) override
    {
        if (!stream)
            return E_POINTER;
        return AsResult([&] {
            std::string bytes;
            std::array<char, 4096> block{};
            // The count starts at 1 only to enter the loop, and each block is appended after its
            // read. A stream of 5000 bytes may give 4096, 904 and then 0, which ends it.
            // Everything up to the end of the stream is taken as the document.
            for (ULONG count = 1; count > 0; bytes.append(block.data(), count))
                ThrowIfFailed(stream->Read(block.data(), block.size(), &count));
            const auto error = m_document.LoadBytes(bytes);
            // Unlike loadXML, this returns the parse error itself as a failure code.
            return error ? error->code : S_OK;
        });
    }

    HRESULT Save(IStream* stream, BOOL /*clearDirty*/) override
    {
        if (!stream)
            return E_POINTER;
        return AsResult([&] {
            // The root alone, since the declaration may name another encoding than these bytes have.
            const std::string bytes = m_document.Root() ? m_document.Root().XmlUtf8() : "";
            ULONG written = 0;
            ThrowIfFailed(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
            // A stream may report success and still have taken fewer bytes.
            return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
        });
    }

private:
    CLSID m_clsid;
    Document m_document = Document::New();
};

class DocumentFactory final : public ComObject<IClassFactory>
{
public:
    explicit DocumentFactory(REFCLSID clsid) : m_clsid(clsid) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        // Cleared first, so that the caller finds null after a refusal.
        SetOptional(object, nullptr);
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The temporary reference holds the new object during the query. If the interface is not
        // supported, the object goes away with it; otherwise the caller's reference keeps it
        // alive.
        return AsResult(
            [&] { return Reference<IXMLDOMDocument>(new DocumentObject(m_clsid))->QueryInterface(iid, object); });
    }

    HRESULT LockServer(BOOL /*lock*/) override { return S_OK; }

private:
    CLSID m_clsid;
};

} // namespace

// NewDocumentFactory accepts any id unchecked, so this is the test to make before it.
bool IsDocumentClass(REFCLSID clsid)
{
    return std::ranges::find(kClasses, clsid, &NamedClass::clsid) != std::end(kClasses);
}

std::optional<CLSID> FindDocumentClass(TextView progID)
{
    for (const NamedClass& named : kClasses) {
        // Case does not matter, but the whole name must match: "msxml2.domdocument" finds
        // kAnyVersion, and a version that is not in the table finds nothing.
        if (EqualsNoCase(named.progID, progID))
            return named.clsid;
    }
    return std::nullopt;
}

Reference<IClassFactory> NewDocumentFactory(REFCLSID clsid)
{
    return Reference<IClassFactory>(new DocumentFactory(clsid));
}

} // namespace xml
