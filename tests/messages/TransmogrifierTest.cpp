// The XML form of segments, and the lookups that read single values.

#include "frame/PersistentObject.h"
#include "messages/SegmentLookup.h"
#include "support/Support.h"

using test::FailureOf;
using test::Utf8;
using testing::HasSubstr;

namespace {

// The tests share the type XKTST in version 1, so each call has to replace the description that an
// earlier one left.
void Describe(TextView schema)
{
    Call(CreateInstance<IFNXSyntax2>(CLSID_FNXSyntax), &IFNXSyntax2::AddSchema, u"XKTST", 1, schema, u"");
}

IPtr<IFNXSegment2> Loaded(std::string_view bytes)
{
    auto segment = CreateInstance<IFNXSegment2>(CLSID_FNXSegment);
    frame::LoadObjectFromBytes(segment.Get(), bytes);
    return segment;
}

std::string XmlOf(std::string_view bytes)
{
    return Utf8(Call(Loaded(bytes), &IFNXSegment2::GetXML));
}

// Saving as wire text makes visible how the XML was understood. A refusal by PutXML reaches the
// caller as an exception, which the tests for failures catch.
std::string BytesOf(TextView xml)
{
    const auto segment = CreateInstance<IFNXSegment2>(CLSID_FNXSegment);
    Call(segment, &IFNXSegment2::PutXML, xml);
    return frame::SaveObjectToBytes(segment.Get());
}

// Goes from wire text to XML and back through two separate segments, so the XML alone must carry
// the whole content.
std::string AfterRoundTrip(std::string_view bytes)
{
    return BytesOf(Call(Loaded(bytes), &IFNXSegment2::GetXML));
}

// The version is written as 1st on purpose for the reader: it has to be taken as 1, or no
// description would be found.
BString TestSegment(std::u16string_view body)
{
    return Format(u"<SEGMENT TYPE='XKTST' VERSION='1st' SEQNO='3'>{}</SEGMENT>", body);
}

TEST(Transmogrifier, WritesTheHeadAsAttributesAndGroupsAsElements)
{
    // Unnamed values get element names from the writer, which the pattern leaves open. Fixed are
    // the formats, the escaped < and the order of the groups.
    EXPECT_THAT(
        XmlOf("HIRMS:4:2:3+0020::a<b:x:y+3050::Mehr'"),
        testing::MatchesRegex(R"(<\?xml version="1.0" encoding="UTF-16"\?>\s*)"
                              R"(<SEGMENT TYPE="HIRMS" VERSION="2" SEQNO="4" REFSEQNO="3"><Rueckmeldung>)"
                              R"(<\w+ Format="digits">0020</\w+><\w+ Format="alphanumeric">a&lt;b</\w+>.*>x<.*>y<.*)"
                              R"(</Rueckmeldung><Rueckmeldung>.*>Mehr</\w+></Rueckmeldung></SEGMENT>\s*)"));
}

TEST(Transmogrifier, EachFormatHasItsFormAndReadsBack)
{
    constexpr const char* kBase64 = R"(dt:dt="bin.base64" Format=")";
    // Holds the description, the wire value and a piece of the XML. The decimal comma becomes a
    // point, and 12, loses its comma in XML but regains it on the way back. The format vdat lets
    // 30 February through. Binary data appears as hex, base64 or nested XML, depending on the
    // format and the class named in the description.
    const std::tuple<TextView, std::string, std::string> cases[] = {
        {u"V||txt(..9)|M'", "a\r\n?+\xFC", "\"text\">a&#13;\n+ü</V>"},
        {u"V||num(..3)|M'", "42", "\"numeric\">42</V>"},
        {u"V||float(..9)|M'", "1234,5", "\"float\">1234.5</V>"},
        {u"V||wrt|M'", "12,", "\"value\">12</V>"},
        {u"V||wrt|M'", "1,234567", "\"value\">1.234567</V>"},
        {u"V||jn|M'", "N", "\"yes/no\">false</V>"},
        {u"V||dat|M'", "20240229", "\"date\">2024-02-29</V>"},
        {u"V||vdat|M'", "20240230", "\"virtual date\">2024-02-30</V>"},
        {u"V||tim|M'", "090507", "\"time\">09:05:07</V>"},
        {u"V||hex(..9)|M'", "@2@\x01\xFF", "\"hex string\">01FF</V>"},
        {u"V||vec(..9)|M'", "@3@foo", std::string(kBase64) + "byte vector\">Zm9v</V>"},
        {u"V|Norvik.FNXDataObject|bin(..)|M'", "@3@foo", std::string(kBase64) + "object\">Zm9v</V>"},
        {u"V|Microsoft.XMLDOM|bin(..)|M'", "@8@<a>1</a>", "\"object\"><a>1</a></V>"},
        {u"V|Norvik.FNXSegment|bin(..)|M'", "@12@HNHBS:5:1+1'", "\"object\"><SEGMENT TYPE=\"HNHBS\""},
    };
    for (const auto& [schema, value, xml] : cases) {
        Describe(schema);
        const std::string bytes = "XKTST:3:1+" + value + "'";
        EXPECT_THAT(XmlOf(bytes), HasSubstr(xml));
        // Byte counts, escapes and commas are not in the XML and must be rebuilt exactly.
        EXPECT_EQ(AfterRoundTrip(bytes), bytes);
    }
}

TEST(Transmogrifier, InnerGroupsKeepWhatFollowsAnAbsentMember)
{
    Describe(u"Outer||DEG(2)|1..+Head||an(..3)|M:Inner||GDG(3)|1..:A||an(..3)|M:B||an(..3)|K:C||an(..3)|K'");
    // In h:a::c the member B is empty. The XML leaves it out and names C, so reading back must
    // restore the empty place; otherwise c would slip into B.
    const std::string bytes = "XKTST:3:1+h:a::c:d:e:f+i:g::j'";

    EXPECT_THAT(XmlOf(bytes),
                HasSubstr(R"(<Inner><A Format="alphanumeric">a</A><C Format="alphanumeric">c</C></Inner>)"));
    EXPECT_EQ(AfterRoundTrip(bytes), bytes);
}

TEST(Transmogrifier, ReadsByTheDescriptionNotByTheDocument)
{
    Describe(u"Flag||jn|0..4+Last||an(..3)|K'");
    // Elements are matched by name, so Last may come first, its Format is ignored and Other is
    // skipped. Falsch and 0 give N, while the letter N and an empty element give J. The
    // description allows four flags, so the fifth is dropped.
    EXPECT_EQ(BytesOf(TestSegment(u"<Last Format='date'>x</Last> <Flag>Falsch</Flag><Other/><Flag>N</Flag>"
                                  u"<Flag>0</Flag><Flag/><Flag>one too many</Flag>")),
              "XKTST:3:1+N+J+N+J+x'");
}

TEST(Transmogrifier, RefusesWhatItCannotConvert)
{
    // The cast is needed because the literal is unsigned and HRESULT is signed.
    constexpr auto kNoDescription = static_cast<HRESULT>(0x8002802B);
    Describe(u"Date||dat|K+Time||tim|K+Amount||wrt|K+Data|No.Such.Class|bin(..)|K'");
    // A missing version is a bad argument, but a version that nobody described is a failed lookup.
    // Days need two digits and times need seconds. Amounts take a point in XML, so the comma of
    // the wire form is refused. An unknown class fails even for an empty element.
    const std::pair<BString, HRESULT> cases[] = {
        {u"<SEGMENT TYPE='XKTST'/>", E_INVALIDARG},
        {u"<SEGMENT TYPE='XKTST' VERSION='2'/>", kNoDescription},
        {TestSegment(u"<Date>2024-01-1</Date>"), E_INVALIDARG},
        {TestSegment(u"<Time>12:30</Time>"), E_INVALIDARG},
        {TestSegment(u"<Amount>12,50</Amount>"), DISP_E_TYPEMISMATCH},
        {TestSegment(u"<Data/>"), CO_E_CLASSSTRING},
    };
    for (const auto& [xml, hr] : cases)
        EXPECT_EQ(FailureOf([&text = xml] { BytesOf(text); }).hr, hr) << Utf8(xml);
    // Writing XML needs the description as much as reading it does.
    EXPECT_EQ(FailureOf([] { XmlOf("XKTST:3:2+1'"); }).hr, kNoDescription);
}

TEST(SegmentLookup, ConvertsOneValue)
{
    Describe(u"Number||num(..3)|M+Digits||an(..4)|M+Word||an(..4)|M+Absent||num(1)|K'");
    const auto segment = Loaded("XKTST:3:1+7+0042+x'");

    // By name, the 1 at the end counts the repetitions of the element. By position the head comes
    // first, so 3 is Digits, and 0042 is read as 42.
    EXPECT_EQ(Utf8(GetSegmentString(segment, u"Number1", 1)), "7");
    EXPECT_EQ(GetSegmentLong(segment, 3, 1), 42);
    // An absent value is not an error: it reads as empty text or 0, whereas the x in Word cannot
    // become a number and fails.
    EXPECT_EQ(Utf8(GetSegmentString(segment, u"Absent1", 1)), "");
    EXPECT_EQ(GetSegmentLong(segment, u"Absent1", 1), 0);
    EXPECT_EQ(FailureOf([&] { GetSegmentLong(segment, u"Word1", 1); }).hr, DISP_E_TYPEMISMATCH);
}

TEST(SegmentLookup, FindsTheFirstOfTheHighestVersionUpToALimit)
{
    const auto bankData = CreateInstance<IFNXBankData>(CLSID_FNXBankData);
    for (const char* bytes : {"HITANS:1:3+1'", "HITANS:2:5+1'", "HITANS:3:1+1'", "HITANS:4:5+1'", "HIPINS:5:9+1'"})
        Call(Call(bankData, &IFNXBankData::get_Segments), &IFNXSegments::Add, Loaded(bytes), -1);
    // Gives the segment number, or 0 if nothing was found, which no segment here has.
    const auto numberOf = [&](TextView type, LONG limit) {
        const auto found = FindBankSegment(bankData, type, limit);
        return found ? Call(found, &IFNXSegment::get_SeqNo) : 0;
    };

    // Limits of 0 and -1 mean no limit: version 5 wins, and number 2 comes before number 4. Limit
    // 4 leaves version 3, which is number 1, and limit 1 leaves number 3.
    for (const auto& [limit, number] : {std::pair{0, 2}, {-1, 2}, {4, 1}, {1, 3}})
        EXPECT_EQ(numberOf(u"HITANS", limit), number) << limit;
    EXPECT_EQ(numberOf(u"hitans", 0), 0);
    // The one HIPINS has version 9, above the limit of 8, so nothing is found.
    EXPECT_EQ(numberOf(u"HIPINS", 8), 0);
}

} // namespace
