#include "banking/UserRequests.h"

#include "CustomerSupport.h"
#include "banking/HhdChallenge.h"
#include "frame/PersistentObject.h"

using namespace test;
using namespace std::string_literals;
using testing::ElementsAre;

namespace {

// The children of an element as "name=text ...".
std::string Listed(const xml::Node& element)
{
    std::string list;
    for (const xml::Node& child : element ? element.Elements() : std::vector<xml::Node>())
        list += (list.empty() ? "" : " ") + Utf8(child.Name()) + "=" + Utf8(child.Text());
    return list;
}

std::vector<std::string> ChildNames(const xml::Node& element)
{
    std::vector<std::string> names;
    for (const xml::Node& child : element.Elements())
        names.push_back(Utf8(child.Name()));
    return names;
}

xml::Node TanRequest(const std::string& hitan, const TanMethodParameters* method, TextView warning = {})
{
    const auto segment = CreateInstance<IFNXSegment>(CLSID_FNXSegment);
    frame::LoadObjectFromBytes(segment.Get(), hitan);
    const auto customer = NewCustomer({{"UPD", kTwoAccountsUpd}}, u"");
    return LoadXML(OpenTanDialog(customer.Get(), segment.Get(), method, u"anna", warning)).Root();
}

std::string HitanWithBinary(const std::string& challenge)
{
    return fmt::format("HITAN:5:5+4++ref+Text+@{}@{}'", challenge.size(), challenge);
}

TEST(HhdChallenge, IsCutWhereALengthDoesNotFit)
{
    const struct
    {
        decltype(&ParseChallengeHHDUC13) parse;
        std::string challenge;
        std::string parts;
    } cases[] = {
        {ParseChallengeHHDUC13, "2404123403abc0512,50", "Version=3 StartCode=1234 BDE1=abc BDE2=12,50"},
        {ParseChallengeHHDUC13, "0804123456", "Version=3 StartCode=1234"},
        {ParseChallengeHHDUC13, "0001A0001B", "Version=3 StartCode=A BDE2=B"},
        {ParseChallengeHHDUC13, "000912345678901A", "Version=3"},
        {ParseChallengeHHDUC13, "00-1A", "Version=3"},
        {ParseChallengeHHDUC13, "0002\0\x01"s, "Version=3"},
        {ParseChallengeHHDUC13, "0", "Version=3"},
        {ParseChallengeHHDUC14,
         "0008701123456701A01\x80"
         "01C01D",
         "Version=4 StartCode=1234567 BDE1=A BDE2=€ BDE3=C"},
        {ParseChallengeHHDUC14, "0000A0123456789131234567890123", "Version=4 StartCode=0123456789 BDE1=1234567890123"},
        {ParseChallengeHHDUC14, "000810", "Version=4"},
        {ParseChallengeHHDUC14, "", "Version=4"},
    };
    // One request for all, since nothing of an earlier challenge may stay.
    const xml::Node request = LoadXML(u"<Rq/>").Root();
    for (const auto& [parse, challenge, parts] : cases) {
        parse(challenge, request);
        EXPECT_EQ(Listed(request.Child(u"OptTan")), parts) << challenge;
    }
}

TEST(TanRequest, ShowsTheMethodTheChallengeAndTheAccountInTheirOrder)
{
    TanMethodParameters method;
    method.EinSchrittErlaubt = true;
    method.Sicherheitsfunktion = u"920";
    method.ZkaTanVerfahrenVersion = u"1.4";
    method.RequiredSignatures = 2;
    method.RemainingSignatures = 1;
    const xml::Node request =
        TanRequest("HITAN:5:5+4+@2@\0\xAB+ref+<b>Bitte</b>+@9@000041234++17+ben+Handy'"s, &method, u"Achtung\x07!");

    EXPECT_THAT(ChildNames(request), ElementsAre("Warning", "Bankparameter", "Verfahrensparameter", "ITAN", "OptTan",
                                                 "Customer", "Kontoinformation"));
    EXPECT_EQ(Utf8(request.Child(u"Warning").Text()), "Achtung !");
    EXPECT_EQ(Listed(request.Child(u"Bankparameter")), "EinSchrittErlaubt=1 MehrereTANPflichtigeGVErlaubt=0 "
                                                       "HashwertVerfahren=0 BankenSignatur=0 Sicherheitsfunktion=920");
    EXPECT_EQ(Listed(request.Child(u"ITAN")),
              "TANProcess=4 Hashwert=00AB AuftragsReferenz=ref Challenge=<b>Bitte</b> TANListNr=17 BEN=ben "
              "TANMediumBezeichnung=Handy ErforderlicheSignaturen=2 VerbleibendeSignaturen=1");
    EXPECT_EQ(Listed(request.Child(u"OptTan")), "Version=4 StartCode=1234");
    EXPECT_EQ(Listed(request.Child(u"Kontoinformation")),
              "Kundenid=anna Kontowaehrung=USD NameEins=Anna NameZwei=Muster Kontoproduktbezeichnung=Giro "
              "Kontonummer=222");
}

TEST(TanRequest, SplitsAnOpticalChallengeOffTheText)
{
    const xml::Node request =
        TanRequest("HITAN:5:1+4+++CHLGUC  000806041234CHLGTEXT0005Hallo+20261224:120000++Info'", {});
    EXPECT_EQ(Listed(request.Child(u"OptTan")), "Version=3 StartCode=1234");
    EXPECT_EQ(Listed(request.Child(u"ITAN")), "TANProcess=4 Challenge=Hallo ChallengeGueltigkeitDatum=24.12.2026 "
                                              "ChallengeGueltigkeitZeit=120000 ZusatzInfo=Info");

    const xml::Node tooShort = TanRequest("HITAN:5:2+4+++CHLGUC  CHLGTEXTab'", {});
    EXPECT_EQ(Listed(tooShort.Child(u"ITAN")), "TANProcess=4 Challenge=ab");
    EXPECT_FALSE(tooShort.Child(u"OptTan"));
}

TEST(TanRequest, ShowsOnlyThePartsOfAPhotoThatAreWhole)
{
    TanMethodParameters method;
    method.TANVerfahrenID = u"MS1.0.0";
    const FieldValues cases = {{"\0\3png\0\2\x89\0"s, "MimeType=png Data=8900"},
                               {"\0\3png\1\0\x89"s, "MimeType=png"},
                               {"\0\3png\0"s, "MimeType=png"},
                               {"\0\4png"s, ""},
                               {"\0\x50"s + std::string(90, 'x'), ""},
                               {"\0"s, ""}};
    for (const auto& [challenge, parts] : cases) {
        const xml::Node photo = TanRequest(HitanWithBinary(challenge), &method).Child(u"PhotoTan");
        ASSERT_TRUE(photo);
        EXPECT_EQ(Listed(photo), parts);
    }
}

TEST(TanRequest, ForASingleTanHoldsJustTheRecord)
{
    const auto childrenFor = [](const IPtr<IFNXCustomer>& customer) {
        return ChildNames(LoadXML(platform::FromUtf8(Field(customer, "PrepareSingleTANRq"))).Root());
    };
    EXPECT_THAT(childrenFor(NewCustomer({{"UPD", kTwoAccountsUpd}})), ElementsAre("Customer"));
    EXPECT_THAT(childrenFor(CreateCustomerObject(280, u"12345678", u"anna", true)), ElementsAre());
}

} // namespace
