// Files and documents: the two user stores, pain messages, and challenges with their definitions.

#include "banking/HhdChallenge.h"
#include "dialog/ChallengeDefinitions.h"
#include "dialog/TestDefinitions.h"
#include "foundation/Crypto.h"
#include "foundation/Folders.h"
#include "foundation/Settings.h"
#include "foundation/XmlTools.h"
#include "frame/PersistentObject.h"
#include "fuzz/Targets.h"
#include "platform/system/CodePage.h"
#include "platform/system/File.h"
#include "store/qvFNXStorageIni.h"
#include "store/qvFNXStorageXml.h"

#include <functional>
#include <map>
#include <random>

namespace fs = std::filesystem;

namespace fuzz {
namespace {

using Operation = BString (*)(const xml::Node& request);

// The operations that AddCustomer needs, so that one check serves both kinds of store.
struct Store
{
    Operation list;
    Operation read;
    Operation save;
};

// UseXmlStoreFile decrypts with it to judge a file, so it has to agree with the setting
// UserStoreKey that XmlStore fills.
constexpr std::string_view kStoreKey = "a key for tests.";
constexpr TextView kNewUser = u"newcomer";

xml::Node NewElement(TextView name)
{
    return CreateXMLDocument().AppendElement(name);
}

// Whatever the files hold, the answer is well-formed and has a status.
xml::Node Ask(Operation operation, const xml::Node& request)
{
    // An answer that is not well-formed makes LoadXML fail. Nothing here catches that, so it ends
    // the run as a finding.
    return LoadXML(operation(request)).Root();
}

LONG StatusOf(const xml::Node& answer)
{
    // When the answer has several codes, the last one in the document counts.
    return std::stoi(platform::ToUtf8(answer.SelectNodes(u"//StatusCode").back().Text()));
}

xml::Node Read(const Store& store, TextView id)
{
    const xml::Node request = NewElement(u"ReadCustomerRq");
    request.SetAttribute(u"ID", id);
    return Ask(store.read, request);
}

// The answer for each listed ID.
std::map<std::u16string, std::string> ReadAll(const Store& store)
{
    // An ID that is listed twice gets one entry, with its first answer.
    std::map<std::u16string, std::string> answers;
    for (const xml::Node& id : Ask(store.list, NewElement(u"ListCustomersRq")).SelectNodes(u"*/CustomerHeader/ID"))
        answers.emplace(id.Text(), Read(store, id.Text()).XmlUtf8());
    return answers;
}

// Gives whether the store took the customer.
bool AddCustomer(const Store& store, const fs::path& file, TextView contact)
{
    // The first reading takes stored PINs out of the file.
    ReadAll(store);
    // Read again, now that the file has settled. The bytes are kept after that as well, or a
    // change made by the reading would look like one made by the failed save.
    const auto others = ReadAll(store);
    const std::string before = platform::ReadFile(file);

    // Carries no ID, which leaves it to the store to form one.
    const xml::Node request = NewElement(u"CreateCustomerRq");
    const xml::Node record = request.AppendElement(u"Customer");
    SetElementText(record, u"UserID", kNewUser);
    SetElementText(record, u"Contact", contact);
    const xml::Node answer = Ask(store.save, request);
    if (StatusOf(answer) != kStatusOK) {
        RequireSame(before, platform::ReadFile(file), "a failure leaves the file alone");
        return false;
    }

    // The INI store's ID is the bank and the user.
    const xml::Node givenID = answer.SelectSingleNode(u"Customer/ID");
    // With no bank given, the INI store's ID is "::newcomer".
    const std::u16string newID = givenID ? givenID.Text() : u"::" + std::u16string(kNewUser);
    RequireSame(platform::ToUtf8(contact), platform::ToUtf8(GetNodeText(Read(store, newID), u"Customer/Contact")),
                "a customer is read as it was saved");
    // The input may already hold this customer, perhaps in other case, and saving then rightly
    // replaces it. The others must read exactly as before.
    for (const auto& [id, old] : others) {
        if (!platform::EqualsNoCase(id, newID))
            RequireSame(old, Read(store, id).XmlUtf8(), "saving one customer changes no other");
    }
    return true;
}

// Takes the bytes of the file as they are, encrypted or not, and puts them through a deletion and
// an addition.
void UseXmlStoreFile(std::string_view content)
{
    const fs::path file = GetDataDir() / "vozuvir.xml.crypted";
    platform::ReplaceFile(file, content);
    // Files that follow each other this fast may have the same stamp. A change looks at the content.
    Ask(DeleteCustomerXml,
        LoadXML(u"<DeleteCustomerRq><Customer><ID>nobody</ID></Customer></DeleteCustomerRq>").Root());

    // LoadBytes gives an error, so the negation means that the decrypted text is XML.
    const bool isWhole = !CreateXMLDocument().LoadBytes(QV2K3DESDecrypt(kStoreKey, content).plaintext);
    const bool isAdded = AddCustomer({ListCustomersXml, ReadCustomerXml, SaveCustomerXml}, file, u"Giro");
    // Works in one direction only: a whole store may still refuse the customer, but one that is
    // not XML must not accept it.
    Require(isWhole || !isAdded, "a damaged store is never replaced");
}

// Any of them may fail for a document that lacks or garbles the value.
void ReadProperties(const IPtr<IFNXSepaMessage>& message)
{
    BString reason;
    // Each call has its own Succeeds, so that one unreadable value does not keep the others from
    // being read.
    Succeeds([&] { Call(message, &IFNXSepaMessage::Verify, reason.Address()); });
    Succeeds([&] { Call(message, &IFNXSepaMessage::get_ExecutionDate); });
    Succeeds([&] { Call(message, &IFNXSepaMessage::get_FromAccount); });
    Succeeds([&] { Call(message, &IFNXSepaMessage::get_Recipient); });
    // Not wrapped like the getters: the orders and their count must be there for any message that
    // has loaded.
    const auto orders = Call(message, &IFNXSepaMessage::get_Orders);
    for (LONG i = 0; i < Call(orders, &IFNXSepaOrders::get_Count); ++i) {
        const auto order = Query<IFNXSepaOrder1>(Call(orders, &IFNXSepaOrders::get_Item, i));
        Succeeds([&] { Call(order, &IFNXSepaOrder::get_Amount); });
        Succeeds([&] { Call(order, &IFNXSepaOrder::get_ToAccount); });
        Succeeds([&] { Call(order, &IFNXSepaOrder::get_Purpose); });
        Succeeds([&] { Call(order, &IFNXSepaOrder1::get_MandateDate); });
        Succeeds([&] { Call(order, &IFNXSepaOrder1::get_CreditorId); });
    }
}

// Lets a failure through. Sepa expects one for its input, but for a document that was just saved
// it is a finding.
IPtr<IFNXSepaMessage> LoadSepa(std::string_view bytes)
{
    IPtr<IFNXSepaMessage> message = CreateInstance<IFNXSepaMessage>(CLSID_FNXSepaMessage);
    frame::LoadObjectFromBytes(message.Get(), bytes);
    return message;
}

LONG OrderCount(const IPtr<IFNXSepaMessage>& message)
{
    return Call(Call(message, &IFNXSepaMessage::get_Orders), &IFNXSepaOrders::get_Count);
}

// Compares two savings instead of a saving and the input, which may write the same content in
// another way.
void RequireSameAfterSaving(const IPtr<IFNXSepaMessage>& message)
{
    // The totals cannot be formed when an amount is unreadable.
    std::string saved;
    if (!Succeeds([&] { saved = frame::SaveObjectToBytes(message.Get()); }))
        return;
    const IPtr<IFNXSepaMessage> copy = LoadSepa(saved);
    Require(OrderCount(copy) == OrderCount(message), "saving keeps the orders");
    RequireSame(saved, frame::SaveObjectToBytes(copy.Get()), "a saved document loads as it was");
}

void RequirePartsOf(std::string_view challenge, const xml::Node& request)
{
    const std::u16string text = platform::FromAnsi(challenge);
    // The search goes on behind the part found last. In "AB12" the part "B" is found at 1 and
    // moves the position to 2, and "2" is then found at 3. In the order "2", "B" the second search
    // would start at 4 and fail.
    size_t position = 0;
    // Reading the request back from its text also shows that the parser has put nothing into it
    // that breaks the XML. Version is left out because it need not stand in the challenge.
    for (const xml::Node& part : LoadXML(request.Xml()).Root().SelectNodes(u"OptTan/*[not(self::Version)]")) {
        position = text.find(part.Text(), position);
        Require(position != std::u16string::npos, "the parts stand in the challenge, in their order");
        position += part.Text().size();
    }
}

// Tells whether the packed definitions are accepted under the test's modulus; any failure to
// decode counts as a refusal.
bool AreDefinitions(std::string_view packed)
{
    return Succeeds([&] { DecodeChallengeDefinitions(packed, test::DefinitionsModulus()); });
}

} // namespace

// The input is the store, the side files of one customer, and the name of a contact to add.
void IniStore(std::string_view input)
{
    const auto [content, sideFile, name] = Split<3>(input);
    const fs::path file = GetDataDir() / "VOZUVIR.dat";
    platform::ReplaceFile(file, content);
    // Both files are written each time, even from an empty part, so that nothing of the previous
    // input stays.
    for (const char* extension : {"bpd", "spa"})
        platform::ReplaceFile((GetDataDir() / "280_100_anna_300").replace_extension(extension), sideFile);

    const std::u16string contact = platform::FromUtf8(name);
    // Text that XML cannot carry could not be put into the request, so an empty contact takes its
    // place.
    AddCustomer({ListCustomersIni, ReadCustomerIni, SaveCustomerIni}, file, xml::IsValidText(contact) ? contact : u"");
    Succeeds([] { ExportCustomersIni(NewElement(u"Customers")); });
    // Comes last, so that it covers the export as well as the addition.
    if (content.find('\0') != std::string_view::npos)
        RequireSame(content, platform::ReadFile(file), "a damaged store is never replaced");
}

// The input is both the text of the store and its file.
void XmlStore(std::string_view input)
{
    if (GetSetting(u"UserStoreKey").IsEmpty())
        SetSetting(u"UserStoreKey", platform::WidenBytes(kStoreKey));
    // Encrypted, the input gets through to the XML behind the encryption. Bare, it tests what
    // happens to a file that was not encrypted with the key.
    UseXmlStoreFile(QV2K3DESEncrypt(kStoreKey, input));
    UseXmlStoreFile(input);
}

void Sepa(std::string_view input)
{
    IPtr<IFNXSepaMessage> message;
    if (!Succeeds([&] { message = LoadSepa(input); }))
        return;
    ReadProperties(message);
    RequireSameAfterSaving(message);

    // Adding comes first, so that there is an order to remove even when the document had none. The
    // document is then saved and loaded once more in its changed state.
    const auto orders = Call(message, &IFNXSepaMessage::get_Orders);
    Succeeds([&] { Call(Call(orders, &IFNXSepaOrders::Add), &IFNXSepaOrder::put_Purpose, u"Rent"); });
    Succeeds([&] { Call(orders, &IFNXSepaOrders::Remove, 0); });
    RequireSameAfterSaving(message);
}

void Challenge(std::string_view input)
{
    // Not wrapped in Succeeds: both parsers must get through any bytes without an exception, each
    // with a request of its own.
    for (const auto parse : {ParseChallengeHHDUC13, ParseChallengeHHDUC14}) {
        const xml::Node request = NewElement(u"Request");
        parse(input, request);
        RequirePartsOf(input, request);
    }

    // Tried bare and deflated, so that the refusal does not merely come from the packing.
    Require(!AreDefinitions(input) && !AreDefinitions(test::Deflate(input)), "definitions need a signature");
    const std::string definitions = test::SignDefinitions(input);
    const bool isWellFormed = Succeeds([&] { LoadXML(platform::FromUtf8(input)).Root(); });
    // Must hold both ways: signed XML is accepted whatever its elements are, and a signature does
    // not make up for text that is not XML.
    Require(AreDefinitions(test::Deflate(definitions)) == isWellFormed, "signed definitions need only be XML");
    // A single blank behind the signed text is enough to make the signature wrong.
    Require(!AreDefinitions(test::Deflate(definitions + ' ')), "changed definitions are refused");
}

// Most changes of a byte leave no XML at all, and never get past the parser.
std::string RearrangeXml(std::string_view input, unsigned seed)
{
    // The path selects what lies below the root element but not the root itself, so each element
    // has a parent element and removing one never empties the document.
    const xml::Document document = CreateXMLDocument();
    const std::vector<xml::Node> elements =
        document.LoadBytes(input) ? std::vector<xml::Node>() : document.SelectNodes(u"/*//*");
    // The input comes back unchanged when it is no XML or has nothing below its root.
    if (elements.empty())
        return std::string(input);
    // Seeded by the caller, so the same input and seed give the same change again.
    std::minstd_rand random(seed);
    const xml::Node& one = elements[random() % elements.size()];
    const xml::Node& other = elements[random() % elements.size()];
    // Both may be the same element, or one may lie within the other. Inserting clones keeps an
    // element from being moved into itself.
    const std::function<void()> changes[] = {
        [&] { one.Remove(); },
        [&] { one.SetText(other.Text()); },
        [&] { one.AppendChild(other.Clone()); },
        [&] { one.Parent().InsertBefore(one.Clone(), one); },
        [&] { one.Parent().InsertBefore(other.Clone(), one); },
    };
    changes[random() % std::size(changes)]();
    return document.XmlUtf8();
}

} // namespace fuzz
