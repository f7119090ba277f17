/*
 * Checks the loading of documents, the status in answers, the setting of texts and the masking of
 * secrets, and which class makes the documents when some cannot be created. Answer builds a status
 * and parses it again from its text, as a receiver would. Break spoils a class through the user's
 * registry, and the tests use it to force one fallback after another.
 */
#include "foundation/XmlTools.h"

#include "foundation/Settings.h"
#include "foundation/qvXMLClass.h"
#include "platform/automation/Activation.h"
#include "platform/automation/Guid.h"
#include "platform/system/CodePage.h"
#include "platform/system/File.h"
#include "platform/system/Registry.h"
#include "platform/xml/DocumentClass.h"
#include "support/Support.h"

using test::FailureOf;
using test::Utf8;
using testing::MatchesRegex;

namespace {

// The way through the text makes escaping and replaced characters part of what is tested.
xml::Node Answer(LONG code, TextView description)
{
    const xml::Node root = LoadXML(u"<Rs/>").Root();
    SetStatus(root, code, description);
    return LoadXML(root.Xml()).Root();
}

// An entry in the registry comes before the platform's own class, and this one names no module.
void Break(REFCLSID clsid)
{
    platform::ChangeRegistry(platform::Hive::User, [&](auto& content) {
        content.Set(platform::ClassKey(clsid) + u"\\InprocServer32", u"", u"/missing.so");
    });
    // Remembered activations would keep a class working that was created before, in spite of the
    // new entry.
    platform::ForgetActivations();
}

TEST(XmlTools, LoadingSaysWhereATextIsMalformed)
{
    // An empty text gives an empty document and no exception; a malformed one throws.
    EXPECT_FALSE(LoadXML(u""));
    EXPECT_THAT(FailureOf([] { LoadXML(u"<a>\n<b></a>"); }).description,
                MatchesRegex("Error loading XML: [^\r\n]+ at Line: 2 Column: [0-9]+\\."));
    // The message quotes the source, so the PIN in the faulty line has to be masked there as well.
    EXPECT_THAT(FailureOf([] { qvXMLClass(u"<a>\n<PIN>123</PIN><b></a>"); }).description,
                MatchesRegex(".+Source: <PIN>\\*\\*\\*</PIN><b></a>\r\nLine: 2\r\nPos: [0-9]+"));
}

TEST(XmlTools, TheFirstDocumentChoosesTheClassForAll)
{
    const auto log = test::Home() / "trace.log";
    // A file that already has content gets no module list, which keeps the trace short.
    platform::ReplaceFile(log, "-");
    SetSetting(u"HbciLogFile", platform::FromPath(log));
    SetSetting(u"IsTraceOn", u"1");

    // With this class broken, the first call falls back to version 4.0 and the second takes over
    // that choice.
    Break(CLSID_DOMDocument60);
    EXPECT_TRUE(CreateXMLDocument());
    EXPECT_TRUE(CreateXMLDocument());
    Break(CLSID_DOMDocument40);
    // The choice is final: when its class breaks, no other is tried and the creation fails.
    EXPECT_EQ(FailureOf(CreateXMLDocument).description, "Failed to create MSXML Document");

    // One line for the walk, none for the class that it chose failing later.
    const std::string trace = platform::ReadFile(log);
    const std::string fallback = "]\r\nUsing XML Document fallback to MSXML2::DOMDocument40\r\n";
    EXPECT_THAT(trace, testing::HasSubstr(fallback));
    // First and last find meet at one place, so the line was written once.
    EXPECT_EQ(trace.find("Using XML"), trace.rfind("Using XML"));
    EXPECT_THAT(trace, testing::Not(testing::HasSubstr("NO XML Parser")));
}

TEST(XmlTools, SegmentDocumentsFallBackByProgID)
{
    // The ProgID is led to a class id that nothing else uses, and that id is broken. The real
    // classes remain intact under their own ids.
    const auto breakProgID = [](TextView progID) {
        constexpr CLSID kNowhere = {0x5A0C3E71, 0x2B4D, 0x4F6A, {0x9E, 0x11, 0x7C, 0x3D, 0x58, 0xA2, 0x0B, 0x94}};
        platform::ChangeRegistry(platform::Hive::User, [&](auto& content) {
            content.Set(platform::ProgIDKey(progID) + u"\\CLSID", u"", platform::FormatGuid(kNowhere));
        });
        Break(kNowhere);
    };
    breakProgID(u"MSXML2.DOMDocument.3.0");
    breakProgID(u"MSXML2.DOMDocument");
    // Two of the three names are broken, and the last one still serves.
    EXPECT_EQ(Utf8(qvXMLClass(u"<a>1</a>").Root().Text()), "1");

    breakProgID(u"MSXML.DOMDocument");
    const test::Failure failure = FailureOf([] { qvXMLClass(u"<a/>"); });
    EXPECT_EQ(failure.hr, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(failure.description, "Could not create XML Parser");
}

TEST(XmlTools, OnlyCodeZeroWithOKConfirms)
{
    // Each row holds the answer, the code that CheckStatusCode returns and the result of
    // GetRequestResult. Code 0 with a lower-case ok, or no status at all, still gives the result
    // 1.
    const std::tuple<xml::Node, LONG, LONG> cases[] = {
        {Answer(0, u"OK"), 0, 0},
        {Answer(0, u"ok"), 0, 1},
        {Answer(1, u"OK"), 1, 1},
        {LoadXML(u"<Rs/>").Root(), 0, 1},
    };
    for (const auto& [answer, code, result] : cases) {
        EXPECT_EQ(CheckStatusCode(answer), code) << answer.XmlUtf8();
        EXPECT_EQ(GetRequestResult(answer), result) << answer.XmlUtf8();
    }
}

TEST(XmlTools, OtherCodesAreThrownWithTheirDescription)
{
    const test::Failure failure = FailureOf([] { CheckStatusCode(Answer(5, u"a < b\x01")); });
    // A small code gets the failure bit: 5 becomes 80000005. E_INVALIDARG below is a failure
    // already and stays as it is.
    EXPECT_EQ(failure.hr, static_cast<HRESULT>(0x80000005));
    // XML 1.0 cannot hold the character 01, so a question mark takes its place.
    EXPECT_EQ(failure.description, "a < b?");
    EXPECT_EQ(FailureOf([] { GetRequestResult(Answer(E_INVALIDARG, u"")); }).hr, E_INVALIDARG);
    EXPECT_EQ(FailureOf([] { CheckStatusCode(RootOf(LoadXML(u""))); }).description,
              "CheckStatusCode called with zero document pointer.");
}

TEST(XmlTools, ABareStatusIsAlwaysWellFormed)
{
    EXPECT_EQ(Utf8(FormatStatusXml(1, u"a<b")),
              "<Status><StatusCode>1</StatusCode><StatusDesc>a&lt;b</StatusDesc></Status>");
    // Escaped as &amp;, 600 characters would take 3000. The text has to be cut between two of
    // these, or the document could not be loaded below.
    const BString cut = FormatStatusXml(1, std::u16string(600, u'&'));
    EXPECT_LE(cut.Length(), 499);
    EXPECT_EQ(CheckStatusCode(LoadXML(cut)), 1);
}

TEST(XmlTools, SettingATextTwiceKeepsOneElement)
{
    // The document binds another prefix to the same namespace. Setting fintstype:Old has to find
    // t:Old by its namespace and not add a second element.
    const xml::Node root =
        LoadXML(Format(u"<r xmlns:t='{}'><t:Old/></r>", std::u16string_view(kFinTSTypesNamespace))).Root();
    for (const TextView name : {u"Plain", u"fintstype:New", u"fintstype:Old"}) {
        SetElementText(root, name, u"first");
        SetElementInt(root, name, -2);
        EXPECT_EQ(Utf8(GetNodeText(root, name)), "-2");
    }
    // This is a path and not a name. It could find an element but not create one, so it is
    // refused.
    EXPECT_EQ(FailureOf([&] { SetElementText(root, u"*[1]", u"x"); }).hr, E_INVALIDARG);
    EXPECT_EQ(root.Elements().size(), 3);
}

TEST(XmlTools, MasksSecretsEvenInMalformedText)
{
    // The mask works on plain text and needs no valid document. It runs to the element's own end
    // tag, so 1</2& gives five stars; without one it stops at the next tag or at the end. Prefixes
    // and attributes do not matter, but longer names such as TANList are left alone.
    const std::pair<TextView, const char*> cases[] = {
        {u"<a><PIN>12</PIN><NewPIN x='1'>345</NewPIN><PIN>6</PIN></a>",
         "<a><PIN>**</PIN><NewPIN x='1'>***</NewPIN><PIN>*</PIN></a>"},
        {u"<f:tan\n>12</f:tan>", "<f:tan\n>**</f:tan>"},
        {u"<PIN/><TANList>1</TANList><MinPIN>5</MinPIN>", "<PIN/><TANList>1</TANList><MinPIN>5</MinPIN>"},
        {u"<PIN>1</2&</PIN>x", "<PIN>*****</PIN>x"},
        {u"<a><PIN>12</a><TAN>34", "<a><PIN>**</a><TAN>**"},
        {u"<PIN", "<PIN"},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(Utf8(MaskXmlSecrets(text)), masked);
}

} // namespace
