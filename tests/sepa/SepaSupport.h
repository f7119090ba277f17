// What the SEPA tests share: messages, accounts and orders as a late-bound host makes them.
#pragma once

#include "banking/CustomerSupport.h"
#include "foundation/MessageText.h"

namespace test {

inline constexpr const char16_t* kTransfers = u"pain.001.003.03";
inline constexpr const char16_t* kDebits = u"pain.008.003.02";
inline constexpr const char16_t* kOwnIban = u"DE87123456781234567890";
inline constexpr const char16_t* kOtherIban = u"DE89370400440532013000";

inline LateBound NewMessage(const char16_t* version = nullptr)
{
    const LateBound message(u"Norvik.FNXSepaMessage");
    if (version)
        message.Put(u"Descriptor", version);
    return message;
}

inline LateBound NewAccount(const char16_t* name, const char16_t* iban, const char16_t* bic = u"COBADEFFXXX")
{
    const LateBound account(u"Norvik.FNXAccount");
    account.Put(u"NameEins", name);
    account.Put(u"IBAN", iban);
    account.Put(u"BIC", bic);
    return account;
}

inline LateBound OrdersOf(const LateBound& message)
{
    return message(u"Orders");
}

// The amount has a decimal comma, as the user's texts have.
inline LateBound AddOrder(const LateBound& message, const char16_t* amount)
{
    const LateBound order = OrdersOf(message)(u"Add");
    order.Put(u"Amount", amount);
    return order;
}

// Empty for a valid document.
inline std::string ReasonWhyInvalid(const LateBound& message)
{
    BString reason = u"left over";
    const HRESULT hr = Call(Query<IFNXSepaMessage>(message.Object()), &IFNXSepaMessage::Verify, reason.Address());
    EXPECT_EQ(hr, reason.IsEmpty() ? S_OK : S_FALSE);
    return Utf8(reason);
}

} // namespace test
