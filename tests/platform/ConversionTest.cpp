#include "platform/automation/Guid.h"
#include "platform/system/Base64.h"
#include "platform/system/CodePage.h"
#include "support/Support.h"

using namespace test;

namespace {

TEST(Conversion, FollowsTheGermanFormAndRoundsHalfToEven)
{
    const std::tuple<Variant, VARTYPE, const char*> cases[] = {
        {u" -12,50 ", VT_DECIMAL, "-12,5"},
        {u"922337203685477,5807", VT_CY, "922337203685477,5807"},
        {u"0,00005", VT_CY, "0"},
        {u"0,00015", VT_CY, "0,0002"},
        {u"2,5", VT_I4, "2"},
        {u"1,5e1", VT_I2, "15"},
        {0.1 + 0.2, VT_DECIMAL, "0,3"},
        {19.99, VT_CY, "19,99"},
        {u"1,25", VT_R8, "1,25"},
        {Variant(), VT_I4, "0"},
        {u"wahr", VT_BOOL, "-1"},
        {u"24.12.2024", VT_DATE, "24.12.2024"},
        {u"2024-12-24 8:05", VT_DATE, "24.12.2024 08:05:00"},
        {-1.25, VT_DATE, "29.12.1899 06:00:00"},
    };
    for (const auto& [value, type, expected] : cases)
        EXPECT_EQ(Utf8(Variant::Converted(value, type).ToBString()), expected);
}

TEST(Conversion, NeverGuessesAnAmount)
{
    const std::tuple<Variant, VARTYPE, HRESULT> cases[] = {
        {u"12.50", VT_CY, DISP_E_TYPEMISMATCH},
        {u"1.234,50", VT_DECIMAL, DISP_E_TYPEMISMATCH},
        {u"1 000", VT_R8, DISP_E_TYPEMISMATCH},
        {u"", VT_I4, DISP_E_TYPEMISMATCH},
        {u"30.02.2024", VT_DATE, DISP_E_TYPEMISMATCH},
        {u"2147483648", VT_I4, DISP_E_OVERFLOW},
        {u"1e9999", VT_DECIMAL, DISP_E_OVERFLOW},
        {std::numeric_limits<double>::quiet_NaN(), VT_CY, DISP_E_OVERFLOW},
        {1e9, VT_DATE, DISP_E_OVERFLOW},
        {1, VT_DISPATCH, DISP_E_TYPEMISMATCH},
    };
    for (const auto& [value, type, expected] : cases) {
        Variant target = value;
        EXPECT_EQ(VariantChangeType(&target, &target, 0, type), expected) << type;
        EXPECT_EQ(target.vt, value.vt);
    }
}

TEST(Conversion, CodePagesAndGuids)
{
    EXPECT_EQ(Utf8(platform::FromAnsi("\x80\x9F\xE4")), "€Ÿä");
    EXPECT_EQ(platform::ToAnsi(u"€äī\u0080"), "\x80\xE4??");
    EXPECT_EQ(platform::FromUtf8("ä€😀"), u"ä€😀");
    EXPECT_EQ(platform::ToUtf8(u"ä€😀\xD800"), "ä€😀\uFFFD");
    EXPECT_EQ(platform::FromUtf8("\xC0\xAF\xE2\x82"), u"\uFFFD\uFFFD");

    EXPECT_EQ(Utf8(platform::FormatGuid(IID_IErrorInfo)), "{1CF2B120-547D-101B-8E65-08002B2BD119}");
    EXPECT_EQ(platform::ParseGuid(u"{1cf2b120-547d-101b-8e65-08002b2bd119}"), IID_IErrorInfo);
    EXPECT_FALSE(platform::ParseGuid(u"{1CF2B120-547D-101B-8E65-08002B2BD11G}"));
}

TEST(Conversion, Base64HasNoLineBreaksAndRefusesForeignCharacters)
{
    EXPECT_EQ(platform::ToBase64(std::string(300, '\xFF') + "fo"), std::string(400, '/') + "Zm8=");
    EXPECT_EQ(platform::FromBase64("Zm9v\r\n YmE="), "fooba");
    EXPECT_EQ(FailureOf([] { platform::FromBase64("Zm9v*mE="); }).hr, E_INVALIDARG);
}

} // namespace
