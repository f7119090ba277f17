// A web scraper that visits no site. It lets anna in with the PIN Geheim-77, and knows one balance and no other order.
#include "../Misbehaviour.h"
#include "frame/PersistentObject.h"
#include "frame/Server.h"
#include "platform/system/CodePage.h"

namespace {

qvCOM::Array Answer(const std::string& method, const std::string& storedMessage)
{
    if (standin::Misbehaves(method, "gives garbage"))
        return qvCOM::Array("HIRMG:1:2+0010::OK'<html>Wartungsarbeiten</html>");
    return standin::Works(method) ? qvCOM::Array(storedMessage) : qvCOM::Array();
}

// The answers find their order by its number.
std::string AnswerToOrder(std::string_view storedOrder)
{
    const auto order = CreateInstance<IFNXSegment>(CLSID_FNXSegment);
    frame::LoadObjectFromBytes(order.Get(), storedOrder);
    Call(order, &IFNXSegment::put_SeqNo, 1);
    const std::string numbered = frame::SaveObjectToBytes(order.Get());
    if (Call(order, &IFNXSegment::get_Type) != u"HKSAL")
        return numbered + "HIRMS:2:2:1+9010::Unbekannter Auftrag'HIRMG:3:2+9050::Fehler'";
    return numbered + "HIRMS:2:2:1+0020::OK'HISAL:3:5:1+4711::280:12345678+Webkonto+EUR+C:12,5:EUR:20240102'"
                      "HIRMG:4:2+0010::OK'";
}

class Scraper final : public frame::Object<CLSID_WebScraping, IFNXWebScraping, ISupportErrorInfo>
{
public:
    HRESULT BeginDialog(BSTR sCustomer, BSTR sPIN, FNXDialogTypes nDialogType, BSTR sCustomerID,
                        SAFEARRAY** ppsaResponse) override
    {
        return Returning(ppsaResponse, [&] {
            m_isLoggedIn =
                TextView(sCustomer).find(u"<UserID>anna</UserID>") != TextView::npos && TextView(sPIN) == u"Geheim-77";
            const std::string welcome = fmt::format("HIRMG:1:2+0010::Typ {} Kunde ({})'",
                                                    static_cast<LONG>(nDialogType), platform::ToAnsi(sCustomerID));
            return Answer("BeginDialog", m_isLoggedIn ? welcome : "HIRMG:1:2+0010::OK+9942::PIN falsch'");
        });
    }

    HRESULT Execute(SAFEARRAY* psaOrder, SAFEARRAY** ppsaResponse) override
    {
        return Returning(ppsaResponse, [&] {
            if (!m_isLoggedIn)
                throw qvCOM::Error(E_UNEXPECTED, u"Nicht angemeldet.");
            return Answer("Execute", AnswerToOrder(qvCOM::Array::CopyOf(psaOrder).Bytes()));
        });
    }

    HRESULT EndDialog() override
    {
        return Guarded([&] {
            standin::Works("EndDialog");
            m_isLoggedIn = false;
        });
    }

private:
    bool m_isLoggedIn = false;
};

constexpr frame::ClassEntry kClasses[] = {
    {CLSID_WebScraping, u"Norvik.WebScraping", u"Pretended web scraper", frame::New<Scraper>}};

} // namespace

std::span<const frame::ClassEntry> frame::ClassTable()
{
    return kClasses;
}
