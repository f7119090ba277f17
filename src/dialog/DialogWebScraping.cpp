// A bank that has only a web site. An outside component does the whole exchange while the operation waits, in either
// mode, and answers with stored messages; docs/components/web-scraping.md has its contract.
#include "dialog/TanResults.h"
#include "dialog/qvFNXDialog.h"
#include "foundation/MessageText.h"
#include "frame/PersistentObject.h"
#include "messages/ReturnMessageSummary.h"
#include "messages/qvFNXMessage.h"

namespace {

constexpr LONG kCodeCarriedOut = 20;

[[noreturn]] void ThrowMalformedAnswer()
{
    throw qvCOM::Error(kMalformedResponse, LoadMessageText("FNXErrMalformedResponse"));
}

IPtr<IFNXMessage> LoadAnswer(const qvCOM::Array& stored, LONG hbciVersion)
{
    if (platform::Trimmed(stored.Bytes()).empty())
        ThrowMalformedAnswer();
    IPtr<IFNXMessage> answer = NewMessage(hbciVersion);
    try {
        frame::LoadObjectFromBytes(answer.Get(), stored.Bytes());
    } catch (const platform::ComError&) {
        ThrowMalformedAnswer();
    }
    return answer;
}

ActivityResult ResultOfLogin(const IPtr<IFNXMessage>& answer)
{
    ReturnMessageSummary summary;
    summary.Evaluate(answer.Get());
    return {summary.WorstCode() != 0 ? summary.WorstCode() : kCodeCarriedOut, summary.Messages()};
}

// Empty without a medium, or with one that keeps its PIN to itself.
BString PinOf(const IPtr<IFNXSecurity>& security)
{
    BString pin;
    if (security)
        security->get_Parameter(BString(u"PIN").Get(), pin.Receive());
    return pin;
}

template <class Step>
void RunInState(DialogDriver& driver, FNXDialogStates state, Step step)
{
    driver.SetState(state);
    try {
        step();
    } catch (...) {
        driver.SetState(fnxDialogAborted);
        throw;
    }
    driver.SetState(fnxDialogReady);
}

} // namespace

IPtr<IFNXMessage> FNXDialog::CreateWebScrapingDialog(FNXDialogTypes type, TextView customerID)
{
    Message answer;
    RunInState(*m_driver, fnxDialogBeginning, [&] {
        const BString record = m_customer.GetField(u"xml");
        const auto scraper = CreateInstance<IFNXWebScraping>(u"Norvik.WebScraping");
        answer = LoadAnswer(Call(scraper, &IFNXWebScraping::BeginDialog, record, PinOf(m_security), type, customerID),
                            m_hbciVersion);
        m_driver->SetResult(ResultOfLogin(answer));
        m_webScraping = scraper;
    });
    return answer;
}

void FNXDialog::WebScrapingExecute(const IPtr<IFNXSegment>& order, const Message& message)
{
    RunInState(*m_driver, fnxDialogExecuting, [&] {
        m_driver->SetResult({});
        const qvCOM::Array stored(frame::SaveObjectToBytes(order.Get(), false));
        MergeTanResults(LoadAnswer(Call(m_webScraping, &IFNXWebScraping::Execute, stored.Get()), m_hbciVersion),
                        message);
        // What the bank says of the order is in the message.
        m_driver->SetResult({kCodeMessageAccepted, u"Nachricht entgegengenommen."});
    });
}

void FNXDialog::EndWebScrapingDialog()
{
    RunInState(*m_driver, fnxDialogReady, [&] { Call(m_webScraping, &IFNXWebScraping::EndDialog); });
}
