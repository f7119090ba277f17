#include "platform/xml/Dom.h"
#include "platform/system/CodePage.h"
#include "platform/system/File.h"
#include "qvcom/qvCOMStream.h"
#include "support/LateBound.h"

#include <functional>
#include <sstream>

using namespace test;
using testing::HasSubstr;

namespace {

xml::Document Parse(TextView text)
{
    const auto document = xml::Document::New();
    if (const auto error = document.LoadXml(text))
        ADD_FAILURE() << Utf8(error->reason);
    return document;
}

TEST(Dom, NodesOutliveTheirDocumentTheirParentAndTheirRemoval)
{
    xml::Node moved =
        Parse(u"<a xmlns:p='urn:p'><p:b p:x='1' xml:lang='de'><p:c>text</p:c></p:b></a>").Root().FirstElement();
    const xml::Node inner = moved.FirstElement();
    const xml::Node attribute = moved.SelectSingleNode(u"@*");
    {
        const auto target = Parse(u"<t/>");
        target.Root().AppendChild(moved);
        EXPECT_EQ(inner.OwnerDocument(), target);
        EXPECT_EQ(target.XmlUtf8(), R"(<t><p:b xmlns:p="urn:p" p:x="1" xml:lang="de"><p:c>text</p:c></p:b></t>)");
        EXPECT_FALSE(target.LoadXml(u"<other/>"));
    }
    moved.SetText(u"replaced");
    moved = {};
    EXPECT_FALSE(inner.Parent());
    EXPECT_EQ(inner.XmlUtf8(), R"(<p:c xmlns:p="urn:p">text</p:c>)");
    EXPECT_EQ(Utf8(attribute.Parent().Text()), "replaced");
}

TEST(Dom, ElementsTakeTheirNamesToAnotherDocument)
{
    auto source = xml::Document::New();
    const xml::Node moved = source.AppendElement(u"a");
    moved.AppendElement(u"b").SetAttribute(u"c", u"1");
    const auto target = Parse(u"<t/>");
    target.Root().AppendChild(moved);
    source = {};
    moved.AppendElement(u"b");
    EXPECT_EQ(target.XmlUtf8(), R"(<t><a><b c="1"/><b/></a></t>)");

    const auto last = xml::Document::New();
    last.AppendChild(moved);
    EXPECT_EQ(target.XmlUtf8(), "<t/>");
    EXPECT_EQ(last.XmlUtf8(), R"(<a><b c="1"/><b/></a>)");
}

// Plain names go to the dictionary by a shorter road than the others.
TEST(Dom, MakesElementsOfEveryFormOfName)
{
    const auto document = Parse(u"<r xmlns:p='urn:p'/>");
    for (const std::u16string& name : std::vector<std::u16string>{u"a", u"a-1.b_c", std::u16string(63, u'n'),
                                                                  std::u16string(64, u'n'), u"p:a", u"ä"}) {
        const xml::Node element = document.Root().AppendElement(name);
        EXPECT_EQ(element.Name(), name);
        const auto again = Parse(platform::FromUtf8(document.XmlUtf8()));
        EXPECT_EQ(again.Root().LastElement().Name(), name);
    }
    for (const auto* bad : {u"", u"1a", u"a b", u"a:"})
        EXPECT_EQ(FailureOf([&] { document.Root().AppendElement(bad); }).hr, E_INVALIDARG) << Utf8(bad);
}

// A handle stops looking for the top of its tree at the first node that another handle holds.
TEST(Dom, FreesARemovedTreeWithTheLastHandleIntoIt)
{
    const auto document = Parse(u"<a><b><c><d>text</d></c></b></a>");
    xml::Node b = document.Root().FirstElement();
    xml::Node d = b.FirstElement().FirstElement();
    b.Remove();
    EXPECT_EQ(d.Parent().LocalName(), u"c");
    b = {};
    EXPECT_EQ(d.Parent().Parent().XmlUtf8(), "<b><c><d>text</d></c></b>");
    EXPECT_EQ(document.XmlUtf8(), "<a/>");
    d = {};
}

TEST(Dom, FindsAChildByItsLocalNameAndNamespace)
{
    const auto document = Parse(u"<r xmlns='urn:ä'><p:a xmlns:p='urn:p'>0</p:a><a>1</a><ä>2</ä></r>");
    const xml::Node root = document.Root();
    EXPECT_EQ(Utf8(root.Child(u"a", u"urn:ä").Text()), "1");
    EXPECT_EQ(Utf8(root.Child(u"ä", u"urn:ä").Text()), "2");
    EXPECT_EQ(Utf8(root.Child(u"a", u"urn:p").Text()), "0");
    // The UTF-8 bytes of ä, each taken for a character.
    for (const char16_t* name : {u"\u00C3\u00A4", u"b", u"", u"A"})
        EXPECT_FALSE(root.Child(name, u"urn:ä")) << Utf8(name);
    EXPECT_FALSE(root.Child(u"a", u"urn:\u00C3\u00A4"));
    EXPECT_FALSE(root.Child(u"a", {}));
    EXPECT_TRUE(root.FirstElement().IsElement(u"a", u"urn:p"));
    EXPECT_FALSE(root.FirstElement().IsElement(u"a", u"urn:ä"));
    EXPECT_EQ(root.LastElement().LocalNameUtf8(), "ä");
}

TEST(Dom, WritesEachNamespaceWhereItIsNeededAndEscapesText)
{
    const auto document = Parse(u"<?xml version='1.0' encoding='ISO-8859-1'?><a xmlns='urn:a'>ä</a>");
    const xml::Node same = document.Root().AppendElement(u"b", u"urn:a");
    same.SetText(u"<&\r");
    same.SetAttribute(u"n", u"\"ü\n");
    document.Root().InsertElement(u"none", {}, same);
    document.Root().AppendChild(same.Clone());
    const std::string b = R"( n="&quot;ü&#10;">&lt;&amp;&#13;</b>)";
    EXPECT_EQ(document.XmlUtf8(),
              "<?xml version=\"1.0\"?>\r\n<a xmlns=\"urn:a\">ä<none xmlns=\"\"/><b" + b + "<b" + b + "</a>");
    EXPECT_EQ(same.XmlUtf8(), "<b xmlns=\"urn:a\"" + b);

    EXPECT_EQ(FailureOf([&] { same.AppendElement(u"x><y"); }).hr, E_INVALIDARG);
    EXPECT_EQ(FailureOf([&] { same.AppendElement(u"undeclared:x"); }).hr, E_INVALIDARG);
    EXPECT_EQ(FailureOf([&] { same.SetText(u"\x01"); }).hr, E_INVALIDARG);
    EXPECT_EQ(FailureOf([&] { same.AppendChild(document.Root()); }).hr, E_FAIL);
    EXPECT_EQ(FailureOf([&] { document.AppendElement(u"second"); }).hr, E_FAIL);
    EXPECT_EQ(FailureOf([] { xml::Node().Text(); }).hr, E_POINTER);
}

TEST(Dom, WritesNamespacesThatLoadBackAsTheyWere)
{
    const auto document =
        Parse(u"<a xmlns='urn:a &amp; &lt;b&gt; &quot;c&quot;&#10;'><p:b xmlns:p=\"urn:'p'&#9;\"/></a>");
    const xml::Node made = document.Root().AppendElement(u"q:c", u"urn:q&\r");
    for (const xml::Node& node : {document.Root(), document.Root().FirstElement(), made}) {
        const auto again = Parse(platform::FromUtf8(node.XmlUtf8()));
        EXPECT_EQ(again.Root().NamespaceUri(), node.NamespaceUri()) << node.XmlUtf8();
        EXPECT_EQ(again.XmlUtf8(), node.XmlUtf8());
    }
    EXPECT_EQ(Utf8(document.Root().NamespaceUri()), "urn:a & <b> \"c\"\n");
}

// A document is searched for such a namespace only once one may have come in, by any of these roads.
TEST(Dom, WritesANamespaceEscapedWhateverRoadItCameIn)
{
    constexpr TextView kUri = u"urn:a&<\"\n";
    const auto made = [&] {
        const auto document = xml::Document::New();
        document.AppendElement(u"p:a", kUri);
        return document;
    };
    const std::pair<const char*, std::function<xml::Document()>> roads[] = {
        {"parsed", [] { return Parse(u"<t><p:a xmlns:p='urn:a&amp;&lt;&quot;&#10;'/></t>"); }},
        {"made", made},
        {"declared",
         [&] {
             const auto document = Parse(u"<t/>");
             document.Root().SetAttribute(u"xmlns:p", kUri);
             document.Root().AppendElement(u"p:a");
             return document;
         }},
        {"moved from a made document",
         [&] {
             const auto document = Parse(u"<t/>");
             document.Root().AppendChild(made().Root());
             return document;
         }},
        {"moved from a parsed document",
         [] {
             const auto document = Parse(u"<t/>");
             document.Root().AppendChild(Parse(u"<p:a xmlns:p='urn:a&amp;&lt;&quot;&#10;'/>").Root());
             return document;
         }},
    };
    for (const auto& [road, document] : roads) {
        const auto written = document();
        const auto again = Parse(platform::FromUtf8(written.XmlUtf8()));
        EXPECT_EQ(again.SelectSingleNode(u"//*[local-name()='a']").NamespaceUri(), kUri) << road;
        EXPECT_EQ(again.XmlUtf8(), written.XmlUtf8()) << road;
    }
}

TEST(Dom, WritesToAStreamTheMarkupThatItGivesAsText)
{
    const auto document =
        Parse(u"<?xml version='1.0'?><a xmlns='urn:a &amp; b'><p:b xmlns:p='urn:p'><p:c x='&lt;'>ä</p:c></p:b></a>");
    const xml::Node inner = document.Root().FirstElement().FirstElement();
    for (const xml::Node& node : {xml::Node(document), document.Root(), inner}) {
        std::ostringstream written;
        node.WriteXmlUtf8(written);
        EXPECT_EQ(written.str(), node.XmlUtf8());
    }
}

TEST(Dom, WritesALargeDocumentToAStreamInPiecesAndStopsWhereTheStreamFails)
{
    const auto document = Parse(u"<a xmlns='urn:a'/>");
    std::string expected = R"(<a xmlns="urn:a">)";
    for (int i = 0; i < 3000; ++i) {
        const std::u16string text = u"<" + platform::FromUtf8(std::to_string(i)) + u"ä&";
        document.Root().AppendElement(u"b", u"urn:a").SetText(text);
        expected += "<b>&lt;" + std::to_string(i) + "ä&amp;</b>";
    }
    expected += "</a>";
    std::ostringstream written;
    document.Root().WriteXmlUtf8(written);
    EXPECT_EQ(written.str(), expected);
    EXPECT_EQ(document.Root().XmlUtf8(), expected);

    std::ostringstream tooSmall;
    const auto limited = qvCOM::IStreamAdapter::Create(nullptr, &tooSmall, 20000);
    qvCOM::IOStream stream(limited.Get());
    EXPECT_EQ(FailureOf([&] { document.WriteXmlUtf8(stream); }).hr, E_FAIL);
    EXPECT_EQ(tooSmall.str(), expected.substr(0, tooSmall.str().size()));
}

// Short texts stay in their node, longer ones beside it; the boundary may fall inside a character.
TEST(Dom, KeepsTextsOfEveryLengthThroughCopiesMovesAndReplacements)
{
    for (const std::u16string& text :
         std::vector<std::u16string>{u"a", u"NOTPROVIDED1234", u"NOTPROVIDED12345", u"ääääääää", u"äääääääa",
                                     u"DE89370400440532013000", std::u16string(63, u'x'), std::u16string(64, u'x')}) {
        const std::string utf8 = platform::ToUtf8(text);
        auto source = Parse(u"<a><b/></a>");
        const xml::Node element = source.Root().FirstElement();
        element.SetText(text);
        const xml::Node held = element.FirstChild();
        const xml::Node copy = element.Clone();
        const auto target = Parse(u"<t/>");
        target.Root().AppendChild(element);
        source = {};
        EXPECT_EQ(target.XmlUtf8(), "<t><b>" + utf8 + "</b></t>");
        element.SetText(u"x");
        EXPECT_EQ(held.Text(), text);
        EXPECT_FALSE(held.Parent());
        EXPECT_EQ(copy.XmlUtf8(), "<b>" + utf8 + "</b>");
        copy.SetAttribute(u"c", text);
        EXPECT_EQ(copy.Attribute(u"c"), text);
        EXPECT_EQ(target.XmlUtf8(), "<t><b>x</b></t>");
    }
}

TEST(Dom, PlainPathsSelectWhatXPathWould)
{
    const auto document = Parse(u"<r><a/><a><b>1</b><b xmlns='urn:n'>2</b></a><a><b>3</b></a></r>");
    document.SetSelectionNamespace(u"n", u"urn:n");
    for (const std::u16string path : {u"a/b", u"a/n:b", u"/r/a", u"b"})
        EXPECT_EQ(document.Root().SelectNodes(path), document.Root().SelectNodes(u"(" + path + u")")) << Utf8(path);
    EXPECT_EQ(Utf8(document.SelectSingleNode(u"r/a/b").Text()), "1");
    for (const auto* malformed : {u"a[", u"unbound:a", u"", u"count(a)", u"f()"})
        EXPECT_EQ(FailureOf([&] { document.SelectSingleNode(malformed); }).hr, E_FAIL) << Utf8(malformed);
}

TEST(Dom, AFailedLoadSaysWhereAndChangesNothing)
{
    const auto document = Parse(u"<old/>");
    const auto error = document.LoadXml(u"<a>\n<b></a>");
    ASSERT_TRUE(error);
    EXPECT_TRUE(FAILED(error->code));
    EXPECT_EQ(error->line, 2);
    EXPECT_EQ(Utf8(error->sourceLine), "<b></a>");
    for (const auto* malformed : {u"", u"<p:a/>", u"<a/><b/>"})
        EXPECT_TRUE(document.LoadXml(malformed)) << Utf8(malformed);
    EXPECT_EQ(document.XmlUtf8(), "<old/>");
}

TEST(Dom, ParsingNeitherOpensFilesNorExpandsWithoutBound)
{
    const auto file = Home() / "secret";
    platform::ReplaceFile(file, "<!ENTITY e 'secret'>");
    std::string references;
    for (int i = 0; i < 200; ++i)
        references += "&e;";
    const std::string hostile[] = {
        fmt::format("<!DOCTYPE a [<!ENTITY e SYSTEM '{}'>]><a>&e;</a>", file.native()),
        fmt::format("<!DOCTYPE a [<!ENTITY % p SYSTEM '{}'>%p;]><a>&e;</a>", file.native()),
        fmt::format("<!DOCTYPE a SYSTEM '{}'><a>&e;</a>", file.native()),
        "<!DOCTYPE a [<!ENTITY d 'x'><!ENTITY e '&d;&d;'>]><a>&e;</a>",
        fmt::format("<!DOCTYPE a [<!ENTITY e '{}'>]><a>{}</a>", std::string(10000, 'x'), references),
        "<!DOCTYPE a [<!ENTITY e '<b/>'>]><a xmlns='urn:a'>&e;<c xml:lang='de'/></a>",
        "<!DOCTYPE a [<!ATTLIST b xmlns:p CDATA 'urn:copied-into-every-b'>]><a><b/><b/></a>",
        "<!DOCTYPE a [<!ELEMENT a EMPTY>]><a>invalid</a>",
    };
    const auto document = xml::Document::New();
    document.SetOptions({.validateOnParse = true});
    for (const std::string& text : hostile)
        EXPECT_TRUE(document.LoadBytes(text)) << text.substr(0, 60);

    EXPECT_FALSE(document.LoadXml(
        u"<!DOCTYPE a [<!ELEMENT a ANY><!ATTLIST a i ID #IMPLIED><!ENTITY e 'fine'>]><a i='x'>&e;</a>"));
    EXPECT_EQ(document.XmlUtf8(), "<a i=\"x\">fine</a>");
}

TEST(Dom, SaysNothingOnTheHostsTerminal)
{
    const std::string halfACharacter("\xFF\xFE<\0a\0>\0\0\xD8x\0y\0", 14);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(xml::Document::New().LoadBytes(halfACharacter));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Dom, ValidatesAgainstASchemaAndIsAComClass)
{
    const xml::Schema schema(
        "<s:schema xmlns:s='http://www.w3.org/2001/XMLSchema'><s:element name='n' type='s:int'/></s:schema>");
    EXPECT_FALSE(schema.Validate(Parse(u"<n>1</n>")));
    EXPECT_THAT(Utf8(schema.Validate(Parse(u"<n>x</n>")).value()), HasSubstr("Element 'n'"));

    const LateBound document(u"Microsoft.XMLDOM");
    EXPECT_TRUE(document(u"loadXML", u"<ü/>").ToBool());
    const LateBound bytes(u"Norvik.FNXDataObject"), copy(u"MSXML2.DOMDocument.3.0");
    bytes(u"ReadFromObject", document.Object());
    bytes(u"WriteToObject", copy.Object());
    EXPECT_EQ(copy.Text(u"xml"), "<ü/>");
}

} // namespace
