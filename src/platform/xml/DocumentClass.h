// The DOM as a COM class, so that a document can be activated and can be the value of a binary element.
//
// Its class ids and ProgIDs belong to the platform and need no registration. An entry in the registry comes first.
#pragma once

#include "platform/automation/ComObject.h"
#include "platform/xml/Dom.h"

inline constexpr CLSID CLSID_DOMDocument60 = {
    0x88D96A05, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};
inline constexpr CLSID CLSID_DOMDocument40 = {
    0x88D969C0, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};

// Only the part that we use, under an id of our own. A document also has IPersistStream, in UTF-8.
struct IXMLDOMDocument : IDispatch
{
    using BaseInterface = IDispatch;
    static constexpr IID kIid = {0x6F0B52D4, 0x91C7, 0x4A3E, {0xB5, 0x68, 0x2D, 0xE1, 0x7C, 0x40, 0x9A, 0x13}};

    virtual HRESULT get_xml(BSTR* xml) = 0;
    virtual HRESULT loadXML(BSTR xml, VARIANT_BOOL* loaded) = 0;

    // The document itself, for C++.
    virtual xml::Document Content() = 0;
};

namespace xml {

bool IsDocumentClass(REFCLSID clsid);
std::optional<CLSID> FindDocumentClass(TextView progID);
platform::Reference<IClassFactory> NewDocumentFactory(REFCLSID clsid);

} // namespace xml
