#include "../host/store/Hub.h"
#include "store/Storage.h"

using namespace testing;
using namespace test;

namespace {

class CustomerRequest : public Test
{
protected:
    CustomerRequest()
    {
        Call(m_customer, &IFNXCustomer::put_Fields, u"XML", platform::FromUtf8(Record("anna")));
        Call(m_customer, &IFNXCustomer::put_Fields, u"PIN", u"1<2");
    }

    RequestAnswer AnsweredWith(const std::string& answer)
    {
        const EventSink host = Host([&](const std::string& request, BSTR* slot) {
            if (request.starts_with("<EditContactRq")) {
                m_request = request;
                Reply(slot, answer);
            }
        });
        return ExecuteRequest(0, u"<EditContactRq><A/></EditContactRq>", m_customer.Get());
    }

    RequestAnswer AnsweredWith(int code, const std::string& text)
    {
        return AnsweredWith(fmt::format(
            "<Rs>{}<Status><StatusCode>{}</StatusCode><StatusDesc>{}</StatusDesc></Status></Rs>",
            Record("anna", "<Contact>New</Contact><PIN>1</PIN><TAN>2</TAN><NewPIN>3</NewPIN>"), code, text));
    }

    std::string CurrentRecord() const { return Utf8(Call(m_customer, &IFNXCustomer::get_Fields, u"XML")); }

    IPtr<IFNXCustomer> m_customer = CreateInstance<IFNXCustomer>(CLSID_FNXCustomer);
    std::string m_request;
};

TEST_F(CustomerRequest, CarriesThePinAndTakesBackOnlyAConfirmedRecordWithoutSecrets)
{
    EXPECT_FALSE(AnsweredWith(0, "ok").isConfirmed);
    EXPECT_EQ(m_request,
              "<EditContactRq><A/>" + Record("anna", "<Contact>Giro</Contact><PIN>1&lt;2</PIN>") + "</EditContactRq>");
    EXPECT_FALSE(AnsweredWith(1, "OK").isConfirmed);
    EXPECT_THAT(FailureOf([&] { AnsweredWith(5, "No"); }), FieldsAre(static_cast<HRESULT>(0x80000005), "No"));
    EXPECT_EQ(CurrentRecord(), Record("anna"));

    EXPECT_TRUE(AnsweredWith(0, "OK").isConfirmed);
    EXPECT_EQ(CurrentRecord(), Record("anna", "<Contact>New</Contact>"));
}

TEST_F(CustomerRequest, TracesAMalformedAnswerWithoutItsSecrets)
{
    const auto path = Home() / "trace.txt";
    const LateBound banking(u"Norvik.FNXBanking");
    banking.Put(u"Options", u"HbciLogFile", platform::FromPath(path));
    banking.Put(u"Options", u"IsTraceOn", u"1");

    EXPECT_THAT(FailureOf([&] { AnsweredWith("<Rs>%s{}<PIN>secret</PIN><TAN>se<cret</TAN>"); }).description,
                StartsWith("Error loading XML"));
    EXPECT_THAT(platform::ReadFile(path), AllOf(HasSubstr("Invalid XML in ExecuteRequest"),
                                                HasSubstr("<Rs>%s{}<PIN>******</PIN>"), Not(HasSubstr("secret"))));
}

} // namespace
