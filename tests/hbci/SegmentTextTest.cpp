/*
 * Tests how segment text and values are turned into each other by a syntax parsed from a short
 * description. Write puts named values into a store and returns the body that WriteSegment forms,
 * while Read puts a fixed head before a body and parses it into a store. Most tests are tables
 * that go through these two and compare text, variant types, error codes or whole error
 * descriptions. The last ones test the lookup by name and position, two of them on stores and
 * groups that they fill themselves.
 */
#include "hbci/SegmentText.h"
#include "hbci/Error.h"
#include "support/Support.h"

#include <numeric>
#include <ranges>

using namespace qvHBCI;
using namespace test;
using namespace std::literals;

namespace {

// The body of every segment here follows this head.
const std::string kHead = "HXTST:3:1";
// Has to say the same as kHead, since Write cuts off as many characters as kHead has, without
// comparing them.
const SegmentHead kHeadFields = {u"HXTST", 3, 1, {}};

Syntax SyntaxOf(TextView description)
{
    return Syntax(ParseDescription(description));
}

// The value is then named "E1" and stands at position 2, because the head counts as position 1.
// The empty second field could hold a preset value, as "280" does for Land in kNested.
Syntax SingleElement(TextView format)
{
    return SyntaxOf(Format(u"E||{}|M'", format));
}

struct NamedValue
{
    // The name with its occurrence, such as "List3" for the third value of List.
    const char16_t* group;
    const char16_t* member; // Null for a plain element.
    Variant value;

    Key MemberKey() const { return member ? Key{member} : kOnlyValue; }
};

std::string Write(const Syntax& syntax, const std::vector<NamedValue>& values)
{
    ValueStore store;
    for (const NamedValue& named : values)
        store.Put(named.value, {named.group}, named.MemberKey());
    return WriteSegment(kHeadFields, store, syntax).substr(kHead.size());
}

// The store refers to names in the syntax, which therefore has to outlive it. A temporary syntax
// is passed only where the store is dropped in the same statement.
ValueStore Read(const Syntax& syntax, const std::string& body)
{
    return ReadSegmentBody(kHead + body, syntax);
}

// Byte arrays are taken as they are and all else as its text, so the number 40 compares as "40"
// and false as "0".
std::string TextOf(const Variant& value)
{
    return value.vt == qvCOM::kByteArrayType ? std::string(value.ToByteArray().Bytes()) : Utf8(value.ToBString());
}

TEST(SegmentText, WritesAndReadsEachFormat)
{
    // Each row is written from given to text, and text is read back as read. The two differ where
    // writing loses something: an(..9) drops outer padding, and dta turns small letters into
    // capitals and brackets into dots.
    const struct
    {
        const char16_t* format;
        Variant given;
        // As on the wire, where "?" stands before a separator that belongs to the value. The limit
        // counts characters without these marks: the nine of "A+B?C:'@ä" fit into an(..9). A block
        // between @ signs counts bytes, so "a€" takes four, the low byte of each character first.
        std::string text;
        VARTYPE typeRead;
        std::string read;
    } cases[] = {
        {u"an(..9)", u"  A+B?C:'@ä \0"sv, "A?+B??C?:?'?@\xE4", VT_BSTR, "A+B?C:'@ä"},
        {u"txt(..9)", u"\u00FF\u00A0", "\xFF\xA0", VT_BSTR, "\u00FF\u00A0"},
        {u"rawtxt(..9)", u" a ", " a ", VT_BSTR, " a "},
        {u"dta(..27)", u"Müller+Söß [x]!", "M]LLER?+S\\~ .X..", VT_BSTR, "MÜLLER+SÖß .X.."},
        {u"dig(4)", u"0020", "0020", VT_BSTR, "0020"},
        {u"num(..10)", u"2147483647", "2147483647", VT_I4, "2147483647"},
        {u"ctr", 40, "040", VT_I4, "40"},
        {u"wrt", 12, "12,", VT_DECIMAL, "12"},
        {u"float(..20)", u"12345678901234567,89", "12345678901234567,89", VT_DECIMAL, "12345678901234567,89"},
        {u"dat", u"20240229", "20240229", VT_DATE, "29.02.2024"},
        {u"dat", u"01.03.2024", "20240301", VT_DATE, "01.03.2024"},
        {u"jn", false, "N", VT_BOOL, "0"},
        {u"hex(..2)", u"00a7", "@2@\0\xA7"s, VT_BSTR, "00A7"},
        {u"vec(..)", qvCOM::Array("'?+"sv), "@3@'?+", qvCOM::kByteArrayType, "'?+"},
        {u"uc(..4)", u"a€", "@4@a\0\xAC\x20"s, VT_BSTR, "a€"},
    };
    for (const auto& [format, given, text, typeRead, read] : cases) {
        SCOPED_TRACE(Utf8(format));
        const Syntax syntax = SingleElement(format);
        EXPECT_EQ(Write(syntax, {{u"E1", nullptr, given}}), "+" + text + "'");
        // Reads the expected text and not what Write returned, so each direction is tested on its
        // own.
        const Variant value = Read(syntax, "+" + text + "'").Get({{}, 2}, kOnlyValue);
        EXPECT_EQ(value.vt, typeRead);
        EXPECT_EQ(TextOf(value), read);
    }
}

// A segment with a binary block makes its values as it reads them, any other when they are asked for.
TEST(SegmentText, ReadsTheSameNumbersBesideABinaryBlock)
{
    const Syntax syntax = SyntaxOf(u"N||num(..10)|M+C||ctr|M+B||vec(..)|K'");
    // The empty field leaves the numbers to be made on request, the block has them made at once.
    // Both ways must give the number 42 for "0042".
    for (const std::string binary : {"", "@2@ab"}) {
        const ValueStore read = Read(syntax, "+0042+280+" + binary + "'");
        for (const auto& [group, number] : {std::pair{u"N1", 42}, {u"C1", 280}}) {
            const Variant value = read.Get({group}, kOnlyValue);
            EXPECT_EQ(value.vt, VT_I4) << binary;
            EXPECT_EQ(value.lVal, number) << binary;
        }
    }
}

// A number in a text format is written straight from its digits, which must give what its text would give.
TEST(SegmentText, WritesANumberInATextFormatAsItsText)
{
    const std::pair<const char16_t*, LONG> cases[] = {
        {u"an(..9)", -12}, {u"dta(..9)", 7},   {u"rawtxt(..3)", 0}, {u"id", 2147483647}, {u"dig(4)", 20},
        {u"dig(4)", 1234}, {u"cur", 978},      {u"tim", 120000},    {u"an(..2)", -10},   {u"hex(..2)", 1234},
        {u"ctr", 40},      {u"num(..3)", 100}, {u"num(..3)", -1},
    };
    for (const auto& [format, number] : cases) {
        SCOPED_TRACE(Utf8(Format(u"{} {}", format, number)));
        const Syntax syntax = SingleElement(format);
        // A failure is turned into a text with its code, so the number and its text must also fail
        // in the same way.
        const auto written = [&](Variant value) {
            try {
                return Write(syntax, {{u"E1", nullptr, std::move(value)}});
            } catch (const Error& failure) {
                return fmt::format("fails with {}", failure.HbciCode());
            }
        };
        // For dig(4) and 20, for instance, the number 20 is compared with the text "20", not with
        // a fixed result.
        EXPECT_EQ(written(number), written(Format(u"{}", number)));
    }
}

// A text of a few digits in a number format is taken without a conversion, which must give what the conversion gives.
TEST(SegmentText, WritesATextInANumberFormatAsItsConversion)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"num(..10)", u"0"},
        {u"num(..10)", u"007"},
        {u"num(..10)", u"123456789"},
        {u"num(..10)", u" 12 "},
        {u"num(..10)", u"1234567890"},
        {u"num(..10)", u"2147483648"},
        {u"num(..3)", u"1234"},
        {u"num(..3)", u"-1"},
        {u"ctr", u"280"},
        {u"ctr", u"40"},
        {u"ctr", u"1,0"},
        {u"num(..3)", u"x"},
        {u"num(..3)", u"1000"},
        {u"ctr", u"0040"},
        {u"num(..9)", u"999999999"},
        {u"num(..10)", u"000000001"},
        {u"num(..10)", u"2147483647"},
    };
    for (const auto& [format, text] : cases) {
        SCOPED_TRACE(Utf8(Format(u"{} {}", format, text)));
        const Syntax syntax = SingleElement(format);
        // The text of the segment, or the failure.
        const auto written = [&](const std::function<Variant()>& value) {
            std::string segment;
            const Failure failure = FailureOf([&] { segment = Write(syntax, {{u"E1", nullptr, value()}}); });
            return failure.hr == S_OK ? segment : fmt::format("fails with {:#x}", static_cast<ULONG>(failure.hr));
        };
        EXPECT_EQ(written([&] { return Variant(text); }),
                  written([&] { return Variant::Converted(Variant(text), VT_I4); }));
    }
}

// A plain head is read by a road of its own; the others, and every fault, by the general one.
TEST(SegmentText, ReadsEveryFormOfTheHead)
{
    const struct
    {
        const char* text;
        const char16_t* type;
        // A field that is empty or left out stays without a value and does not become 0, as the
        // number in "X::1".
        std::optional<LONG> seqNo, version, refSeqNo;
        // The index just behind the "+" that ends the head: "HKSAL:3:5+" has 10 characters.
        // Without a body it is the index of the closing "'", which is 9 in "HNHBS:5:1'".
        size_t bodyStart;
    } cases[] = {
        {"HKSAL:3:5+1'", u"HKSAL", 3, 5, {}, 10},
        {"HIUPD:012:6:3+1'", u"HIUPD", 12, 6, 3, 14},
        {"HNHBS:5:1'", u"HNHBS", 5, 1, {}, 9},
        {"X::1+1'", u"X", {}, 1, {}, 5},
        {"X+1'", u"X", {}, {}, {}, 2},
        {"X:1:1:+1'", u"X", 1, 1, {}, 7},
        {"hk1:1:1+1'", u"hk1", 1, 1, {}, 8},
        {"HK-AL:1:1+1'", u"HK-AL", 1, 1, {}, 10},
        {"?+X:1:1+1'", u"+X", 1, 1, {}, 8},
        {":1:1+1'", nullptr, 1, 1, {}, 5},
    };
    for (const auto& [text, type, seqNo, version, refSeqNo, bodyStart] : cases) {
        size_t start = 0;
        const SegmentHead head = ReadSegmentHead(text, start);
        // A head without a type is compared as an empty text, which is what the null in the table
        // stands for.
        EXPECT_EQ(head.type ? Utf8(*head.type) : "", type ? Utf8(type) : "") << text;
        EXPECT_EQ(head.seqNo, seqNo) << text;
        EXPECT_EQ(head.version, version) << text;
        EXPECT_EQ(head.refSeqNo, refSeqNo) << text;
        EXPECT_EQ(start, bodyStart) << text;
    }
    // In turn: a fifth field, a number of four digits, a type of seven letters, a letter in a
    // number, and no end.
    for (const char* text : {"X:1:1:1:1'", "X:1234:1'", "TOOLONG:1:1'", "X:1a:1'", "X:1:1"})
        EXPECT_THROW(ReadSegmentHead(text), Error) << text;
}

// Texts are made values only when they are asked for, from the store's own copy of the segment.
TEST(SegmentText, KeepsTheTextsThatItReadWhenTheSegmentTextIsGone)
{
    const Syntax syntax = SyntaxOf(u"G||DEG(2)|M'A||an(..9)|M:B||an(..9)|K:");
    std::string text = kHead + "+a?:b?'c:??d'";
    // The store is also moved before it is asked, so its copy of the segment has to move along
    // with it.
    ValueStore moved = ReadSegmentBody(text, syntax);
    // Overwrites the characters in place. A store that still pointed into this text would give
    // back a row of "x".
    text.assign(text.size(), 'x');
    const ValueStore read = std::move(moved);
    EXPECT_EQ(TextOf(read.Get({u"G1"}, {u"B1"})), "?d");
    EXPECT_EQ(TextOf(read.Get({u"G1"}, {u"A1"})), "a:b'c");
    // The same value as A1 by position: the group is 2, after the head, while its members count
    // from 1.
    EXPECT_EQ(TextOf(read.Get({{}, 2}, {{}, 1})), "a:b'c");
}

TEST(SegmentText, RefusesTextsThatDoNotFitTheirFormat)
{
    // The lengths count characters without their "?", so "a?+cd" has four and is too long for
    // three. The block length 18446744073709551617 is 2 to the 64th plus 1. Wrapped around to 1 it
    // would fit the single byte behind it, so the overflow itself must be noticed. In "a?" the
    // mark escapes the closing "'", and the segment has no end.
    const std::tuple<const char16_t*, const char*, LONG> cases[] = {
        {u"an(..3)", "a?+cd", kTooLong},
        {u"dig(4)", "123", kTooShort},
        {u"num(..3)", "-1", kInvalidSyntax},
        {u"num(..3)", "1a", kInvalidSyntax},
        {u"num(..3)", "1?:2", kInvalidSyntax},
        {u"num(..3)", "1234", kTooLong},
        {u"num(3)", "12", kTooShort},
        {u"ctr", "2800", kTooLong},
        {u"num(..10)", "2147483648", kInvalidSyntax},
        {u"dat", "20230229", kInvalidSyntax},
        {u"dat", "20231301", kInvalidSyntax},
        {u"dat", "2023-101", kInvalidSyntax},
        {u"jn", "j", kInvalidSyntax},
        {u"uc(..)", "@3@abc", kInvalidContent},
        {u"hex(..2)", "@3@abc", kTooLong},
        {u"vec(..)", "abc", kInvalidSyntax},
        {u"vec(..)", "@3x@abc", kInvalidSyntax},
        {u"vec(..)", "@-1@", kStatusUnknown},
        {u"vec(..)", "@4000000000@ab", kStatusUnknown},
        {u"vec(..)", "@18446744073709551617@a", kStatusUnknown},
        {u"an(..9)", "a?", kStatusUnknown},
    };
    for (const auto& [format, text, code] : cases) {
        EXPECT_EQ(FailureOf([&] { Read(SingleElement(format), "+"s + text + "'"); }).hr, qvCOM::ControlError(code))
            << text;
    }
    // The decimal sign is a comma. A point fails in the conversion of the number, hence an error
    // code of another kind.
    EXPECT_EQ(FailureOf([] { Read(SingleElement(u"wrt"), "+12.50'"); }).hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(FailureOf([] { Read(SingleElement(u"num(..3)"), "+12"); }).hr, qvCOM::ControlError(kStatusUnknown));
}

// Lists and an inner group, each with something after it.
constexpr TextView kNested = u"A||an(..5)|M+"
                             u"List||num(..1)|0..3+"
                             u"G||DEG(4)|0..2+"
                             u"Land|280|ctr|M:Line||id|0..2:Pair||GDG(2)|0..2:X||id|M:Y||id|K:Tail||id|K:"
                             u"Z||an(..5)|K+"
                             u"More||id|..'";

TEST(SegmentText, KeepsThePositionsThatTheReaderCounts)
{
    const std::pair<std::vector<NamedValue>, std::string> cases[] = {
        {{}, "+a'"},
        {{{u"Z1", nullptr, u"z"}}, "+a++++++z'"},
        {{{u"List1", nullptr, 1}, {u"List3", nullptr, 3}}, "+a+1++3'"},
        {{{u"G1", u"Line1", u"l"}, {u"Z1", nullptr, u"z"}}, "+a++++280:l++z'"},
        {{{u"G2", u"Tail1", u"t"}}, "+a+++++280:::::::t'"},
        {{{u"G1", u"X1", u"x"}, {u"G1", u"Tail1", u"t"}}, "+a++++280:::x::::t'"},
        {{{u"G1", u"Line2", u"l"}, {u"G1", u"X2", u"x"}, {u"G1", u"Y2", u"y"}}, "+a++++280::l:::x:y'"},
        {{{u"More2", nullptr, u"m"}}, "+a++++++++m'"},
    };
    const Syntax syntax = SyntaxOf(kNested);
    // The values are copied because the next line adds to them. The mandatory a1 is put last and
    // in a small letter, yet is written first: the syntax sets the order, and names match in
    // either case.
    for (auto [values, text] : cases) {
        values.push_back({u"a1", nullptr, u"a"});
        EXPECT_EQ(Write(syntax, values), text);

        const ValueStore read = Read(syntax, text);
        for (const NamedValue& named : values)
            EXPECT_EQ(TextOf(read.Get({named.group}, named.MemberKey())), TextOf(named.value)) << text;
        // What was read must also give the same text again, without the names that the test used.
        EXPECT_EQ(WriteSegment(kHeadFields, read, syntax), kHead + text);
    }
}

TEST(SegmentText, FillsGapsInAListAndLetsEmptyTextsStand)
{
    const Syntax syntax = SyntaxOf(u"Line||an(..5)|0..4+Id||id|K'");
    // Line has four places, at 2 to 5. The gap at Line2 is read as an empty text, whereas Line4,
    // behind the last text, has no value at all.
    const ValueStore read = Read(syntax, "+a++c'");
    EXPECT_EQ(read.Get({u"Line2"}, kOnlyValue).vt, VT_BSTR);
    EXPECT_EQ(TextOf(read.Get({{}, 4}, kOnlyValue)), "c");
    EXPECT_TRUE(read.Get({u"Line4"}, kOnlyValue).IsEmpty());
    // An empty text counts as present, so the mandatory Id is accepted. Its place 6 needs five
    // separators.
    EXPECT_EQ(Write(syntax, {{u"Id1", nullptr, u""}}), "+++++'");
}

TEST(SegmentText, NamesWhatItReadsByTheElementAndTheOccurrence)
{
    // A short and a long list, so that the lookup is tried at both sizes.
    for (const int count : {12, 40}) {
        const Syntax syntax = SyntaxOf(Format(u"G||DEG(1)|M'Line||an(..2)|0..{}:", count));
        std::string body = "+1";
        for (int i = 2; i <= count; ++i)
            body += ":" + std::to_string(i);
        const ValueStore read = Read(syntax, body + "'");

        EXPECT_EQ(TextOf(read.Get({u"g1"}, {u"LINE12"})), "12");
        EXPECT_EQ(TextOf(read.Get({u"G1"}, {u"Line1"})), "1");
        // Only the element's name with the exact number matches: not without a number, with a
        // leading zero or with a further digit.
        for (const TextView wrong : {u"Line", u"Line01", u"Line121", u"Lin1"})
            EXPECT_TRUE(read.Get({u"G1"}, {wrong}).IsEmpty()) << Utf8(wrong);

        const KeyList& members = read.Find({u"G1"})->Keys();
        ASSERT_EQ(members.Size(), static_cast<size_t>(count));
        EXPECT_EQ(members.At(0).name, u"Line1");
        EXPECT_EQ(members.At(11).name, u"Line12");
        // Members count from 1 inside their group, where no head takes up the first position.
        EXPECT_EQ(members.At(11).position, 12);
    }
}

TEST(SegmentText, SaysWhereReadingFailed)
{
    // A description has the code, the position in the segment and within the group, the message
    // and the names. In "9145:7,1" the second G stands at 7 and its Land at 1. The last case
    // extends the head by a field, so its fault is at 1,4.
    const std::pair<const char*, const char*> cases[] = {
        {"'", "9160:2,1:DE oder DEG (A1) mit Muß-Status fehlt!:A1'"},
        {"+abcdef'", "9140:2,1:DE (A1) Inhalt zu lang!:A1'"},
        {"+a+1+x'", "9130:4,1:DE (List2) Inhalt syntaktisch ungültig!:List2'"},
        {"+a:b'", "9130:2,1:Trennzeichen nach DE (A1) ist falsch!:A1'"},
        {"+a++++:l'", "9160:6,1:GD oder GDG (G1,Land1) mit Muß-Status fehlt!:G1:Land1'"},
        {"+a+++++28'", "9145:7,1:GD (G2,Land1) Inhalt zu kurz!:G2:Land1'"},
        {"+a++++280:::::::t:u'", "9130:6,8:Trennzeichen nach DE (G1) ist falsch!:G1'"},
        {"+a+1", "9000:3,1:Fehler beim lesen der Daten!'"},
        {":1234+a'", "9140:1,4:Inhalt zu lang'"},
    };
    for (const auto& [body, description] : cases)
        EXPECT_EQ(FailureOf([&] { Read(SyntaxOf(kNested), body); }).description, description);

    // When a separator comes where the syntax has ended, the element before it is named, here E1
    // at position 2.
    EXPECT_EQ(FailureOf([] { Read(SingleElement(u"id"), "+a+b'"); }).description,
              "9130:2,1:Trennzeichen nach DE (E1) ist falsch!:E1'");
    // The block takes one byte as its length says, so the "b" stands where a separator belongs.
    // The fault is that of V1, and W is not reached.
    EXPECT_EQ(FailureOf([] { Read(SyntaxOf(u"G||DEG(2)|M'V||vec(..)|M:W||id|K:"), "+@1@ab'"); }).description,
              "9130:2,1:Trennzeichen nach GD (G1,V1) ist falsch!:G1:V1'");
}

TEST(SegmentText, SaysWhereWritingFailed)
{
    const Syntax syntax = SyntaxOf(u"Id||id|M+Sum||wrt|K+G||DEG(2)|K'N||num(..2)|M:P||GDG(2)|0..2:X||id|M:Y||id|M:");
    const NamedValue id = {u"Id1", nullptr, u"i"};
    // Together with id, this meets the mandatory values, so that the later cases get as far as the
    // fault they are about.
    const NamedValue number = {u"G1", u"N1", 1};
    // A blank Id1 is present but too short once its padding is gone, while one that was not put is
    // missing. Half a pair makes its other half mandatory, though the pair itself is optional:
    // with X2 alone, Y2 is missing at 4,5.
    const std::pair<std::vector<NamedValue>, const char*> cases[] = {
        {{}, "9160:2,1:DE (Id1) mit Muß-Status fehlt!:Id1'"},
        {{{u"Id1", nullptr, u" "}}, "9146:2,1:DE (Id1) Inhalt zu kurz!:Id1'"},
        {{id, {u"Sum1", nullptr, -5}}, "9130:3,1:DE (Sum1) Inhalt syntaktisch ungültig!:Sum1'"},
        {{id, {u"G1", u"X1", u"x"}}, "9160:4,1:GD oder GDG (G1,N1) mit Muß-Status fehlt!:G1:N1'"},
        {{id, {u"G1", u"N1", 100}}, "9140:4,1:GD (G1,N1) Inhalt zu lang!:G1:N1'"},
        {{id, number, {u"G1", u"X2", u"x"}}, "9160:4,5:GD innerhalb GDG (G1,Y2) mit Muß-Status fehlt!:G1:Y2'"},
        {{id, number, {u"G1", u"Y1", u"y"}}, "9160:4,2:GD innerhalb GDG (G1,X1) mit Muß-Status fehlt!:G1:X1'"},
        // Cut to its low byte, a character would be another: U+20AC an "¬", U+012B a "+".
        {{{u"Id1", nullptr, u"5 €"}}, "9130:2,1:DE (Id1) Inhalt syntaktisch ungültig!:Id1'"},
        {{id, number, {u"G1", u"X1", u"\u012B"}}, "9130:4,2:GD (G1,X1) Inhalt syntaktisch ungültig!:G1:X1'"},
        // Such a character is the failure of a text that is too long as well.
        {{{u"Id1", nullptr, std::u16string(30, u'x') + u"€"}}, "9130:2,1:DE (Id1) Inhalt syntaktisch ungültig!:Id1'"},
    };
    for (const auto& [values, description] : cases)
        EXPECT_EQ(FailureOf([&] { Write(syntax, values); }).description, description);
}

TEST(SegmentText, RefusesInEveryTextFormatACharacterThatTheWireCannotCarry)
{
    // U+0101 does not fit into one byte. Each of the formats must refuse it instead of keeping its
    // low byte.
    for (const TextView format : {u"an(..9)", u"txt(..9)", u"dta(..9)", u"rawtxt(..9)", u"id", u"cur"}) {
        EXPECT_EQ(FailureOf([&] { Write(SingleElement(format), {{u"E1", nullptr, u"\u0101"}}); }).hr,
                  qvCOM::ControlError(kInvalidSyntax))
            << Utf8(format);
    }
}

TEST(SegmentText, LetsTheExemptListsBeShorterThanDescribed)
{
    const Syntax syntax = SyntaxOf(u"ErlaubteGeschaeftsvorfaelle||id|3..3+Erweiterung||id|K'");
    const std::string text = "HIUPD:1:6+a+++e'";
    // The list asks for three entries and gets one. This is allowed in HIUPD, and the two empty
    // places are kept, so that "e" stays at position 5.
    EXPECT_EQ(WriteSegment(ReadSegmentHead(text), ReadSegmentBody(text, syntax), syntax), text);
    // The same body behind the HXTST head is refused, so the exemption depends on the type of the
    // segment as well.
    EXPECT_EQ(FailureOf([&] { Read(syntax, "+a+++e'"); }).hr, qvCOM::ControlError(kMissing));
}

TEST(SegmentText, RefusesMalformedDescriptions)
{
    const std::u16string longName = std::u16string(80, u'n') + u"||id|M'";
    // Each of these breaks one rule, such as a count in DEG(2) that its members do not match or a
    // preset "x" for a number. All are refused while parsing, before any segment is there.
    for (const TextView description : std::initializer_list<TextView>{
             u"E||an|M'", u"E||dat(8)|M'", u"E||AN(3)|M'", u"E||an(3|M'", u"E||an(1.3)|M'", u"E||an(99999999999)|M'",
             u"E||id|M", u"E||id|M' ", u"E|id|M'", u"E F||id|M'", longName, u"E|x|num(1)|M'", u"G||DEG(2)|M'E||id|M:",
             u"G||GDG(1)|M'E||id|M:", u"G||DEG(1)|M'H||DEG(1)|M:E||id|M:"})
        EXPECT_EQ(FailureOf([&] { SyntaxOf(description); }).hr, E_FAIL) << Utf8(description);

    // Blanks and line breaks around the fields are allowed. The preset 7 is written although no
    // value was put.
    EXPECT_EQ(Write(SyntaxOf(u" E | 7 |\tnum(1..)| O\r\n'"), {}), "+7'");
}

TEST(ValueStore, GivesTheFirstMatchByNameOrPositionAtAnySize)
{
    for (const LONG size : {3, 100}) {
        ValueStore store;
        // Name and position are one apart on purpose, so that a key can fit one entry by its name
        // and another by its position.
        for (LONG i = 1; i <= size; ++i)
            store.Put(i, {Format(u"Name{}", i), i + 1}, kOnlyValue);
        EXPECT_EQ(store.Get({u"NAME3", 999}, kOnlyValue).lVal, 3);
        // Position 3 belongs to Name2, which comes before Name3. The first entry that fits by
        // either wins, so the result is 2.
        EXPECT_EQ(store.Get({u"Name3", 3}, kOnlyValue).lVal, 2);
        EXPECT_EQ(store.Get({u"Name1", 3}, kOnlyValue).lVal, 1);

        // Added after the first lookups, which must not keep later entries from being found.
        store.Put(7, {u"Late1"}, kOnlyValue);
        EXPECT_EQ(store.Get({u"late1"}, kOnlyValue).lVal, 7);
        // A key with neither name nor position matches nothing, not even the entry that was put
        // without a position.
        EXPECT_TRUE(store.Get({}, kOnlyValue).IsEmpty());
    }
}

// Values put by their positions are found at their places while the positions run from the first, and by a search
// where they leave gaps, come out of order or make a long list.
TEST(ValueStore, FindsWhatWasPutByItsPositionInAnyOrder)
{
    std::vector<LONG> longWithGap(50);
    std::iota(longWithGap.begin(), longWithGap.end(), 1);
    // Takes out the 7, so the positions run from 1 to 6 and go on at 8.
    longWithGap.erase(longWithGap.begin() + 6);
    const std::vector<LONG> orders[] = {{1, 2, 3}, {2, 3, 5}, {1, 2, 4, 5}, {5, 3, 4, 1}, {1, 2, 3, 2}, longWithGap};
    for (const std::vector<LONG>& order : orders) {
        // Each value tells where it was put; a second put of a position replaces the first.
        ValueGroup group;
        // The value joins position and place: in 1, 2, 3, 2 the second put of position 2 has place
        // 3 and stores 203.
        for (size_t place = 0; place < order.size(); ++place)
            group.FindOrAppend({{}, order[place]}) = static_cast<LONG>(order[place] * 100 + place);
        // Goes beyond both ends and through the gaps, so that positions which were never put are
        // asked for too.
        for (LONG position = -1; position <= 52; ++position) {
            SCOPED_TRACE(Utf8(Format(u"{} of {} values", position, order.size())));
            const auto last = std::ranges::find(std::ranges::reverse_view(order), position);
            const Variant* value = group.Find({{}, position});
            ASSERT_EQ(value != nullptr, last != order.rend());
            if (value) {
                // The distance from rend is the place of the last put plus 1. For position 2 in 1,
                // 2, 3, 2 it is 4, which gives 200 + 4 - 1 = 203.
                EXPECT_EQ(value->lVal, position * 100 + (order.rend() - last) - 1);
            }
        }
    }
}

// The names of what was read are not written until they are asked for, and are found the same before and after.
TEST(ValueStore, FindsWhatWasReadByTheNamesOfTheOccurrencesInALongList)
{
    std::string body;
    for (int i = 1; i <= 40; ++i)
        body += "+" + std::to_string(i);
    // The store keeps the names of the syntax's elements, which outlives it.
    const Syntax syntax = SyntaxOf(u"E||num(..3)|0..40+F||num(..3)|0..9'");
    // E fills all of its 40 places, so the two further numbers are F1 and F2.
    const ValueStore store = Read(syntax, body + "+101+102'");
    for (const bool namesWritten : {false, true}) {
        if (namesWritten) {
            // Asking for a key has its name written, and index 10 is the eleventh occurrence. The
            // second round of lookups then runs on a store with names in it.
            EXPECT_EQ(store.Keys().At(10).name, u"E11");
        }
        // 0 stands for none.
        const std::pair<TextView, LONG> cases[] = {{u"E1", 1},   {u"e11", 11}, {u"E40", 40},
                                                   {u"f2", 102}, {u"E41", 0},  {u"E01", 0}};
        // E41 lies behind the end of the list, and E01 is not how the number of an occurrence is
        // written, so neither may be found in either round.
        for (const auto& [name, number] : cases) {
            const Variant value = store.Get({name}, kOnlyValue);
            EXPECT_EQ(value.IsEmpty() ? 0 : value.lVal, number) << Utf8(name);
        }
    }
}

} // namespace
