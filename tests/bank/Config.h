// What the test bank offers and whom it knows. The defaults make a working bank; texts are UTF-8.
// Every member has an initialiser, so that a test can name just the ones it cares about.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testbank {

inline constexpr int kHbci22 = 220;
inline constexpr int kHbci30 = 300;
inline constexpr int kOneStepFunction = 999;

struct PublicKey
{
    int number = 1;
    int version = 1;
    std::string modulus{};

    bool operator==(const PublicKey&) const = default;
};

struct User
{
    std::string id = "anna";
    std::string pin = "12345";
    std::string tan = "654321"; // answers every challenge
    std::string systemId = "SYSTEM-ANNA";
    std::vector<int> securityFunctions{}; // sent with 3920; empty allows every TAN method, or one step if there is none
    std::vector<std::string> tanMedia{"Handy Anna"};
    std::optional<PublicKey> signatureKey{};
    std::optional<PublicKey> cipherKey{};
    bool keysLocked = false;
    std::string customerId{}; // empty if it is the user id

    const std::string& CustomerId() const { return customerId.empty() ? id : customerId; }
};

struct Entry
{
    std::string date{}; // YYYYMMDD
    std::int64_t cents = 0;
    std::string name{};
    std::string purpose{};
};

// Every user may use every account.
struct Account
{
    std::string number = "1234567890";
    std::string iban = "DE87123456781234567890"; // empty for an account without SEPA
    std::string owner = "Anna Muster";
    std::string product = "Girokonto";
    std::int64_t balanceCents = 123456; // after all entries
    int signatures = 1;                 // that a payment needs
    std::vector<Entry> entries{{"20240301", 250000, "Beispiel GmbH", "Gehalt Februar"},
                               {"20240304", -78000, "Hausverwaltung Süd", "Miete März"},
                               {"20240305", -1290, "Bäckerei Korn", "Einkauf"}};
};

struct TanMethod
{
    int function = 942;
    int version = 5; // of HITANS, HKTAN and HITAN
    int process = 2;
    std::string id = "mTAN";
    std::string name = "SMS-TAN";
    std::string zkaName{};
    std::string zkaVersion{};
    bool multipleTans = true;
    bool mediumRequired = false;  // from version 3
    bool classRequired = false;   // from version 2
    bool amountRequired = false;  // versions 2 to 4
    bool accountRequired = false; // version 5
    std::string tanList{};        // named in the challenge, and expected back with the TAN
    std::string challenge = "Bitte geben Sie die TAN ein.";
    std::string challengeData{}; // an element of its own from version 4, before that part of the text
};

// Start code 87123456, then 1234567890 and 12,50.
TanMethod Hhd13Method(int version = 4);

// Start code 1041234567, then 1234567890, 12345678 and 12,50.
TanMethod Hhd14Method();

TanMethod PhotoMethod(const std::string& mimeType, const std::string& image);

enum class OrderHash
{
    None,
    Ripemd160,
    Sha1
};

struct Notice
{
    std::string subject{};
    std::string text{};
};

struct BankConfig
{
    std::string code = "12345678";
    std::string bic = "TESTDEFFXXX";
    std::string name = "Testbank";
    std::vector<int> hbciVersions{kHbci22, kHbci30};
    std::vector<User> users{{}, {"bernd", "54321", "112233", "SYSTEM-BERND", {}, {"Handy Bernd"}}};
    std::vector<Account> accounts{{}, {"4711", "DE14123456780000004711", "Anna Muster", "Sparkonto", 500000, 1, {}}};
    std::vector<Notice> notices{};
    bool signsAnswers = true;

    int bpdVersion = 7;
    int updVersion = 3;
    bool updInSynchronisation = true;       // as banks do; otherwise they come with the first standard dialog
    std::vector<std::string> extraOrders{}; // further order types that are allowed and answered with 0020
    std::string extraParameters{};          // wire text of further BPD segments

    std::vector<TanMethod> tanMethods{TanMethod{}};
    std::vector<std::string> tanRequired{"HKCCS", "HKCCM", "HKDSE", "HKDME", "HKPAE", "DKPAE"};
    OrderHash orderHash = OrderHash::Ripemd160;
    int tanMediaVersion = 4; // of HKTAB, 1 to 4; 0 offers none

    // Empty offers no SEPA at all.
    std::vector<std::string> sepaFormats{"sepade.pain.001.001.02.xsd",
                                         "urn:swift:xsd:$pain.001.002.02",
                                         "urn:iso:std:iso:20022:tech:xsd:pain.001.002.03",
                                         "urn:iso:std:iso:20022:tech:xsd:pain.001.003.03",
                                         "sepade.pain.008.001.01.xsd",
                                         "urn:swift:xsd:$pain.008.002.01",
                                         "urn:iso:std:iso:20022:tech:xsd:pain.008.002.02",
                                         "urn:iso:std:iso:20022:tech:xsd:pain.008.003.02"};
    bool nationalAccountsAllowed = true;

    std::vector<int> rdhVersions{1, 2, 3, 5, 6, 7, 8, 9, 10};
    unsigned keyBits = 1024;
    int cipherKeyVersion = 1;      // raising it gives the bank a new ciphering key
    bool asksForIniLetter = false; // answers the first keys of a user with 3310 instead of 3320
    bool usesNewKeysAtOnce =
        true; // false ends the dialog of a key change with the old keys, as a change of medium needs
};

} // namespace testbank
