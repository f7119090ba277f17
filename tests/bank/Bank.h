// A bank that speaks HBCI 2.2 and 3.0 with PIN/TAN and RDH. It checks what it receives, notes every mistake of the
// client and keeps a transcript. Any number of threads, dialogs and users may use it at once.
#pragma once

#include "bank/Config.h"
#include "bank/Wire.h"

#include <functional>
#include <memory>
#include <mutex>

namespace testbank {

// One group of an HIRMG or HIRMS.
struct Return
{
    int code = 0;
    std::string text{};
    std::vector<std::string> parameters{};
};

struct Signer
{
    std::string user;
    std::string tan;
    Segment header;
};

// One message and its answer. The segments are those inside envelope and signatures.
struct Exchange
{
    std::string dialogId;
    int hbciVersion = 0;
    int messageNumber = 0;
    std::vector<Signer> signers; // in the order in which they signed
    std::vector<Segment> orders;
    std::vector<Segment> answers;
    std::string requestBytes;
    std::string answerBytes;
};

// A SEPA order that the bank has checked and carried out.
struct Payment
{
    std::string type;
    std::string iban;
    std::string descriptor;
    std::string document;
    int count = 0;
    std::int64_t cents = 0;
    std::vector<std::string> signers;
};

// Changes one answer after the bank has worked on the message as usual.
struct Override
{
    std::string on{};                     // waits for a message with this order type; empty takes the next message
    std::vector<Return> messageReturns{}; // replace the HIRMG; 9800 ends the dialog
    std::vector<Return> orderReturns{};   // join the HIRMS of that order, or of the first
    std::string segments{};               // wire text to append; the bank numbers it and keeps the references
    std::function<void(std::vector<Segment>&)> editSegments{}; // before they are numbered and signed
    bool forgeSignature = false;
    std::optional<std::string> bytes{}; // replace the whole answer
    std::function<void(std::string&)> editBytes{};
};

struct BankState;

class Bank
{
public:
    explicit Bank(BankConfig config = {});
    ~Bank();

    std::string Answer(std::string_view request);

    // PIN and key changes show in the users of the configuration.
    BankConfig Config() const;
    void Configure(const std::function<void(BankConfig&)>& change);

    // The modulus of the key "S" or "V", and the hash of the signature key as an INI letter shows it.
    std::string Modulus(char keyType);
    std::string KeyHash();

    // Overrides wait in the order given, and each is used once. Their functions must not call the bank.
    void OverrideAnswer(Override change);

    // The next order of this type, known to the bank or not, is answered like this in place of being carried out,
    // after its TAN if it needs one. The segments are wire text; the bank sets their numbers and references.
    void AnswerOrder(std::string type, std::vector<Return> returns, std::string_view segments = {});

    // One line for each message: "anna: HKCCS HKTAN/4 -> challenge", "anna(TAN): HKTAN/2 -> ok", "-: HKEND -> 9120".
    std::vector<std::string> Conversation() const;
    std::vector<Exchange> Transcript() const;
    void ClearTranscript();

    std::vector<Payment> Payments() const;
    std::size_t OpenDialogs() const;

    // Hands out the mistakes noted so far, each beginning with the return code it caused, and forgets them.
    std::vector<std::string> TakeMistakes();

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<BankState> m_state;
};

} // namespace testbank
