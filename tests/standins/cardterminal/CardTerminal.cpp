// A card-terminal manager whose terminals hold a pretended card. A terminal's CardTerminalParameter lists the
// identifiers of the card's applications, and its State counts the commands that it was given.
#include "frame/Object.h"
#include "frame/Server.h"

namespace {

constexpr LONG kSuccess = 0x9000;
constexpr LONG kWrongLength = 0x6700;
constexpr LONG kFileNotFound = 0x6A82;
constexpr LONG kUnknownInstruction = 0x6D00;

// Each terminal keeps its own application list, card flag and command count, so two terminals from
// one manager do not affect each other. The class table lists only the manager, whose
// NewCardTerminal makes these.
class CardTerminal final : public frame::Object<CLSID_FNXCardTerminalManager, IFNXCardTerminal, ISupportErrorInfo>
{
public:
    HRESULT OpenCT() override { return S_OK; }
    // Closing takes the card out too, and OpenCT does not bring it back: after a reopening,
    // RequestICC must come before the next command.
    HRESULT CloseCT() override { return EjectICC(); }
    HRESULT RequestICC() override
    {
        return Guarded([&] { m_hasCard = true; });
    }
    HRESULT EjectICC() override
    {
        return Guarded([&] { m_hasCard = false; });
    }
    HRESULT get_State(LONG* plState) override
    {
        return Returning(plState, [&] { return m_commands; });
    }
    HRESULT ExecuteCommand(BSTR sHexCommand, BSTR* /*psHexResponse*/, LONG* pnSW) override
    {
        // The outcome comes through pnSW alone; the response text is never written.
        return Returning(pnSW, [&] { return Execute(sHexCommand); });
    }
    HRESULT put_CardTerminalID(BSTR /*sCardTerminalID*/) override { return E_NOTIMPL; }
    HRESULT get_CardTerminalID(BSTR* /*psCardTerminalID*/) override { return E_NOTIMPL; }
    HRESULT put_CardTerminalParameter(BSTR sCardTerminalParameter) override
    {
        return Guarded([&] { m_applications = sCardTerminalParameter; });
    }
    HRESULT get_CardTerminalParameter(BSTR* psCardTerminalParameter) override
    {
        return Returning(psCardTerminalParameter, [&] { return m_applications; });
    }

private:
    LONG Execute(TextView command)
    {
        constexpr TextView kSelect = u"00A4040C";
        constexpr size_t kLengthDigits = 2;
        // Counted before any check, so a command that is refused or finds no card still raises
        // State.
        ++m_commands;
        if (!m_hasCard)
            throw qvCOM::Error(E_ACCESSDENIED, u"Keine Karte im Leser.");
        if (!command.starts_with(kSelect))
            return kUnknownInstruction;
        // After the eight digits of kSelect come two length digits, then the identifier. In
        // 00A4040C02A000 the length is 02 and the identifier A000; the length counts bytes, so 2 *
        // 2 must equal its 4 digits.
        const auto identifier = command.substr(kSelect.size() + kLengthDigits);
        const std::string length = BString(command.substr(kSelect.size())).CopyToChars();
        if (size_t{qvCOM::ParseHexNumberA(length, kLengthDigits)} * 2 != identifier.size())
            return kWrongLength;
        // This searches the whole parameter text, so the list needs no particular separator, and a
        // part of a listed identifier is found as well.
        return m_applications.View().find(identifier) != TextView::npos ? kSuccess : kFileNotFound;
    }

    BString m_applications;
    LONG m_commands = 0;
    bool m_hasCard = false;
};

class CardTerminalManager final
    : public frame::Object<CLSID_FNXCardTerminalManager, IFNXCardTerminalManager, ISupportErrorInfo>
{
public:
    HRESULT NewCardTerminal(IFNXCardTerminal** ppiTerminal) override
    {
        return Returning(ppiTerminal, [] { return frame::Make<CardTerminal>(); });
    }
    HRESULT RunCPL() override { return E_NOTIMPL; }
};

constexpr frame::ClassEntry kClasses[] = {{CLSID_FNXCardTerminalManager, u"Norvik.FNXCardTerminalManager",
                                           u"Pretended card terminals", frame::New<CardTerminalManager>}};

} // namespace

std::span<const frame::ClassEntry> frame::ClassTable()
{
    return kClasses;
}
