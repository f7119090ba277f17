#include "banking/UserRequests.h"

#include "banking/AccountSegments.h"
#include "banking/HhdChallenge.h"
#include "foundation/Hex.h"
#include "foundation/XmlTools.h"
#include "foundation/qvFNXCustomerWrapper.h"
#include "messages/SegmentLookup.h"
#include "platform/system/CodePage.h"
#include "store/Storage.h"

#include <limits>
#include <span>

namespace {

constexpr TextView kPinRuleFields[] = {u"MinPinLength", u"MaxPinLength", u"PinOnlyNumeric", u"PinRequirements"};

// A child of the request that shows a text of a segment, from certain versions of that segment.
struct ShownElement
{
    TextView name;
    TextView group;
    TextView element = {}; // None for a plain data element.
    LONG firstVersion = 1;
    LONG lastVersion = std::numeric_limits<LONG>::max();
};

constexpr ShownElement kChallengeDetails[] = {
    {u"ChallengeGueltigkeitDatum", u"ChallengeTimestamp1", u"Datum1"},
    {u"ChallengeGueltigkeitZeit", u"ChallengeTimestamp1", u"Uhrzeit1"},
    {u"TANListNr", u"TANListennummer1"},
    {.name = u"ZusatzInfo", .group = u"Zusatzinformationen1", .lastVersion = 1},
    {.name = u"BEN", .group = u"BEN1", .firstVersion = 2},
    {.name = u"TANMediumBezeichnung", .group = u"TANMediumBezeichnung1", .firstVersion = 3},
};

constexpr ShownElement kAccountDetails[] = {
    {u"Kontowaehrung", u"Kontowaehrung1"},
    {u"NameEins", u"NameEins1"},
    {u"NameZwei", u"NameZwei1"},
    {u"Kontoproduktbezeichnung", u"Kontoproduktbezeichnung1"},
    {u"Kontonummer", u"Kontoverbindung1", u"Kontonummer1"},
};

// Before HITAN had an element for it, banks put the optical challenge into the text. A length follows each marker.
constexpr TextView kOpticalMarker = u"CHLGUC  ";
constexpr TextView kTextMarker = u"CHLGTEXT";
constexpr size_t kMarkerLengthDigits = 4;
constexpr size_t kOpticalEndLimit = 256;
constexpr LONG kFirstHitanWithHhd = 4;

constexpr size_t kMimeTypeLimit = 80;
constexpr size_t kImageLimit = 100000;

// A control character from the bank must not keep the user from being asked, but XML cannot hold it.
void SetBankText(const xml::Node& parent, TextView name, TextView text)
{
    std::u16string shown(text);
    if (!xml::IsValidText(shown))
        std::ranges::replace_if(shown, [](char16_t c) { return !xml::IsValidText(std::u16string_view(&c, 1)); }, u' ');
    SetElementText(parent, name, shown);
}

void SetUnlessEmpty(const xml::Node& parent, TextView name, TextView text)
{
    if (!text.empty())
        SetBankText(parent, name, text);
}

void ShowElements(const xml::Node& parent, const IPtr<IFNXSegment>& segment, std::span<const ShownElement> elements)
{
    const LONG version = Call(segment, &IFNXSegment::get_Version);
    for (const ShownElement& shown : elements) {
        if (version < shown.firstVersion || version > shown.lastVersion)
            continue;
        const Variant element = shown.element.empty() ? Variant(1) : Variant(shown.element);
        SetUnlessEmpty(parent, shown.name, GetSegmentString(segment, shown.group, element));
    }
}

BString GetFieldOrEmpty(IFNXCustomer* customer, TextView name)
{
    try {
        return Call(customer, &IFNXCustomer::get_Fields, name);
    } catch (const platform::ComError&) {
        return {};
    }
}

void AddBankParameters(const xml::Node& request, const TanMethodParameters& method)
{
    const xml::Node bank = request.AppendElement(u"Bankparameter");
    SetElementInt(bank, u"EinSchrittErlaubt", method.EinSchrittErlaubt);
    SetElementInt(bank, u"MehrereTANPflichtigeGVErlaubt", method.MehrereTANPflichtigeGVErlaubt);
    SetElementInt(bank, u"HashwertVerfahren", method.HashwertVerfahren);
    SetElementInt(bank, u"BankenSignatur", method.BankenSignatur);
    SetBankText(bank, u"Sicherheitsfunktion", method.Sicherheitsfunktion);
}

void AddMethodParameters(const xml::Node& request, const TanMethodParameters& method)
{
    const xml::Node shown = request.AppendElement(u"Verfahrensparameter");
    SetElementInt(shown, u"TANCounter", method.TanDialogCount);
    SetElementInt(shown, u"TANProzess", method.TanProcess);
    SetBankText(shown, u"TANVerfahrenID", method.TANVerfahrenID);
    SetBankText(shown, u"TANVerfahrenName", method.TANVerfahrenName);
    SetElementInt(shown, u"TANLen", method.TANLen);
    SetElementInt(shown, u"TANFormat", method.TANFormat);
    SetElementInt(shown, u"MaxLen", method.MaxLen);
    SetBankText(shown, u"RueckgabewertText", method.RueckgabewertText);
    SetElementInt(shown, u"AnzahlTANListen", method.AnzahlTANListen);
    SetElementInt(shown, u"MehrfachTANErlaubt", method.MehrfachTANErlaubt);
    SetElementInt(shown, u"ZeitversetzteTANSErlaubt", method.ZeitversetzteTANSErlaubt);
    SetElementInt(shown, u"AuftragsstornoErlaubt", method.AuftragsstornoErlaubt);
    SetElementInt(shown, u"InitialisationMode", method.Initialisierungsmodus);
    SetElementInt(shown, u"TANMediaDescriptionRequired", method.TANMediumBezeichnungErforderlich);
    SetElementInt(shown, u"NumberOfTANMediums", method.AnzahlTANMedien);
    SetBankText(shown, u"ZkaTanVerfahren", method.ZkaTanVerfahren);
    SetBankText(shown, u"ZkaTanVerfahrenVersion", method.ZkaTanVerfahrenVersion);
    SetElementInt(shown, u"SMSAccountRequired", method.SMSAbbuchungskontoErforderlich);
    SetElementInt(shown, u"ChallengeStructured", method.ChallengeStrukturiert);
}

std::string GetBinaryElement(const IPtr<IFNXSegment>& segment, TextView name)
{
    const Variant value = Call(segment, &IFNXSegment::get_Item, name, 1);
    const auto data = value.IsObject() ? TryQuery<IFNXDataObject>(value.ToUnknown()) : nullptr;
    qvCOM::Array bytes;
    if (data)
        Call(data, &IFNXDataObject::GetData, bytes.Receive());
    return std::string(bytes.Bytes());
}

void AddOpticalChallenge(const xml::Node& request, std::string_view challenge, const TanMethodParameters* method)
{
    if (method && method->ZkaTanVerfahrenVersion.View().starts_with(u"1.4"))
        ParseChallengeHHDUC14(challenge, request);
    else
        ParseChallengeHHDUC13(challenge, request);
}

// Takes a block off `bytes` that begins with its big-endian length. Empty when that length is not plausible.
std::string_view TakeBlock(std::string_view& bytes, size_t limit)
{
    constexpr size_t kLengthBytes = 2;
    if (bytes.size() < kLengthBytes)
        return {};
    const size_t length = size_t{static_cast<BYTE>(bytes[0])} << 8 | static_cast<BYTE>(bytes[1]);
    bytes.remove_prefix(kLengthBytes);
    if (length >= limit || length > bytes.size())
        return {};
    const std::string_view block = bytes.substr(0, length);
    bytes.remove_prefix(length);
    return block;
}

void AddPhotoChallenge(const xml::Node& request, std::string_view challenge)
{
    const xml::Node photo = request.AppendElement(u"PhotoTan");
    const std::string_view mimeType = TakeBlock(challenge, kMimeTypeLimit);
    if (mimeType.empty())
        return;
    SetBankText(photo, u"MimeType", platform::FromAnsi(mimeType));
    SetUnlessEmpty(photo, u"Data", QVBinToHex(TakeBlock(challenge, kImageLimit)));
}

// Shows what the challenge text holds for the user, and what it holds for a TAN generator.
void AddChallengeText(const xml::Node& itan, TextView text, const TanMethodParameters* method)
{
    if (text.empty())
        return;
    if (const size_t marker = text.find(kTextMarker); marker != TextView::npos) {
        const size_t start = kOpticalMarker.size() + kMarkerLengthDigits;
        if (text.starts_with(kOpticalMarker) && marker >= start && marker < kOpticalEndLimit)
            AddOpticalChallenge(itan.Parent(), platform::ToAnsi(text.substr(start, marker - start)), method);
        text.remove_prefix(marker + kTextMarker.size());
        if (text.size() >= kMarkerLengthDigits)
            text.remove_prefix(kMarkerLengthDigits);
    }
    SetBankText(itan, u"Challenge", text);
}

void AddBinaryChallenge(const xml::Node& request, std::string_view challenge, const TanMethodParameters* method)
{
    if (challenge.empty())
        return;
    if (method && method->TANVerfahrenID.View().starts_with(u"MS"))
        AddPhotoChallenge(request, challenge);
    else
        AddOpticalChallenge(request, challenge, method);
}

void AddChallenge(const xml::Node& request, const IPtr<IFNXSegment>& hitan, const TanMethodParameters* method)
{
    const xml::Node itan = request.AppendElement(u"ITAN");
    SetElementInt(itan, u"TANProcess", GetSegmentLong(hitan, u"TANProzess1", 1));
    SetUnlessEmpty(itan, u"Hashwert", QVBinToHex(GetBinaryElement(hitan, u"Hashwert1")));
    SetUnlessEmpty(itan, u"AuftragsReferenz", GetSegmentString(hitan, u"AuftragsReferenz1", 1));
    AddChallengeText(itan, GetSegmentString(hitan, u"Challenge1", 1), method);
    ShowElements(itan, hitan, kChallengeDetails);
    if (method) {
        SetElementInt(itan, u"ErforderlicheSignaturen", method->RequiredSignatures);
        SetElementInt(itan, u"VerbleibendeSignaturen", method->RemainingSignatures);
    }
    if (Call(hitan, &IFNXSegment::get_Version) >= kFirstHitanWithHhd)
        AddBinaryChallenge(request, GetBinaryElement(hitan, u"ChallengeHHDUC1"), method);
}

void AddAccountInformation(const xml::Node& request, IFNXCustomer* customer, TextView customerID)
{
    xml::Node information;
    for (const auto& account : AccountSegments(Call(customer, &IFNXCustomer::get_AccountData))) {
        if (GetSegmentString(account, u"Kundenid1", 1).View() != customerID)
            continue;
        if (!information)
            information = request.AppendElement(u"Kontoinformation");
        SetBankText(information, u"Kundenid", customerID);
        ShowElements(information, account, kAccountDetails);
    }
}

} // namespace

BString QueryPin(IFNXCustomer* customer)
{
    const xml::Node request = CreateXMLDocument().AppendElement(u"QueryPinRq");
    for (const TextView name : kPinRuleFields)
        SetUnlessEmpty(request, name, GetFieldOrEmpty(customer, name));

    const xml::Node answer = RootOf(LoadXML(ExecuteRequest(0, request.Xml(), customer).text));
    if (const BString newPin = GetNodeText(answer, u"NewPIN"); !newPin.IsEmpty())
        Call(customer, &IFNXCustomer::put_Fields, u"NewPIN", newPin);
    return GetNodeText(answer, u"PIN");
}

BString OpenTanDialog(IUnknown* customer, IFNXSegment* challenge, const TanMethodParameters* parameters,
                      TextView customerID, TextView warning)
{
    const qvFNXCustomerWrapper wrapper(customer);
    const xml::Node request = CreateXMLDocument().AppendElement(u"OpenTanDialogRq");
    SetUnlessEmpty(request, u"Warning", warning);
    if (parameters) {
        AddBankParameters(request, *parameters);
        AddMethodParameters(request, *parameters);
    }
    if (challenge)
        AddChallenge(request, challenge, parameters);
    // A temporary customer has no record.
    if (const xml::Node record = RootOf(LoadXML(wrapper.GetField(u"XML"))))
        request.AppendChild(record);
    AddAccountInformation(request, wrapper.Get(), customerID);
    return request.Xml();
}
