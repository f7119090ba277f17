// What the customer's tests share: short ways to a customer and its fields, and a host that watches the requests.
#pragma once

#include "banking/qvFNXCustomer.h"
#include "foundation/XmlTools.h"
#include "platform/system/CodePage.h"
#include "support/LateBound.h"

#include <map>

namespace test {

using FieldValues = std::vector<std::pair<std::string, std::string>>;

inline std::string Field(const IPtr<IFNXCustomer>& customer, std::string_view name)
{
    // The name goes out as wide text and the value comes back as UTF-8, so the tests can compare
    // with plain literals.
    return Utf8(Call(customer, &IFNXCustomer::get_Fields, platform::FromUtf8(name)));
}

inline void Put(const IPtr<IFNXCustomer>& customer, std::string_view name, std::string_view value)
{
    Call(customer, &IFNXCustomer::put_Fields, platform::FromUtf8(name), platform::FromUtf8(value));
}

inline IPtr<IFNXCustomer5> NewCustomer(const FieldValues& fields = {}, TextView userID = u"anna")
{
    const auto customer = CreateCustomerObject(280, u"12345678", userID, false);
    // The fields go in one after another, so a caller that lists XML first has the later ones
    // applied to that record.
    for (const auto& [name, value] : fields)
        Put(customer, name, value);
    return Query<IFNXCustomer5>(customer);
}

// Leaves a request to the library unless it has an answer for its root element.
class RequestHost
{
public:
    std::map<std::string, std::string> answers;
    std::function<void(const std::string& root)> onRequest;
    std::vector<std::string> roots;
    std::map<std::string, std::string> lastRequest;

private:
    void OnCallback(const std::vector<VARIANT>& arguments)
    {
        const BString request = Variant(arguments.at(1)).ToBString();
        const std::string root = Utf8(LoadXML(request).Root().Name());
        // Requests for string tables stay out of roots, so the tests can compare that list
        // exactly.
        if (root == "LoadStringTableRq")
            return;
        roots.push_back(root);
        lastRequest[root] = Utf8(request);
        // The hook runs before the lookup, so what it changes in answers still counts for this
        // same request.
        if (onRequest)
            onRequest(root);
        // Detach hands the string over to the receiver; otherwise the temporary BString would free
        // it at the end of the statement.
        if (answers.contains(root))
            *arguments.at(2).pbstrVal = BString(platform::FromUtf8(answers[root])).Detach();
    }

    // The hub has to stand before the sink: members are built in this order, so the sink finds a
    // hub to connect to and is destroyed before it.
    IPtr<IFNXStorage> m_hub = CreateInstance<IFNXStorage>(CLSID_FNXStorage);
    EventSink m_sink{m_hub.Get(), DIID_DFNXBankingEvents,
                     [this](DISPID, const std::vector<VARIANT>& arguments) { OnCallback(arguments); }};
};

inline std::string StatusXml(int code, std::string_view text)
{
    return fmt::format("<Status><StatusCode>{}</StatusCode><StatusDesc>{}</StatusDesc></Status>", code, text);
}

// The status follows the content under one root; StatusXml alone gives an answer whose root is the
// status itself.
inline std::string AnswerXml(std::string_view content, int code = 0, std::string_view text = "OK")
{
    return fmt::format("<Rs>{}{}</Rs>", content, StatusXml(code, text));
}

// BPDVersion reads the 42 and UPDVersion the 7 out of these texts, and the two HIUPD segments
// become the accounts 111 and 222.
inline const std::string kGeneralBpd = "HIBPA:3:3+42+280:12345678+Testbank+1+1+300'";
inline const std::string kTwoAccountsUpd = "HIUPA:4:4+anna+7+0'"
                                           "HIUPD:5:5+111::280:12345678+anna+1+EUR+Anna+Muster+Giro'"
                                           "HIUPD:6:5+222:01:280:12345678+anna+1+USD+Anna'";

} // namespace test
