// What the bank offers, and the bank and user parameter data that say so.
#include "bank/Visit.h"

namespace testbank {
namespace {

constexpr int kLastTanVersion = 5;

struct Offer
{
    std::string order;
    int version;
    std::string parameters; // the body of its parameter segment
};

char YesNo(bool value)
{
    return value ? 'J' : 'N';
}

// The elements are positional, so each version must write exactly its own set in this order.
// Version 1 stops after the cancel flag, while version 3 goes on with the class and amount flags
// and then ":00:2:2" or ":00:0:2" for the medium.
std::string MethodParameters(const TanMethod& method)
{
    const int version = method.version;
    std::string text = fmt::format("{}:{}:{}", method.function, method.process, Escaped(method.id));
    if (version >= 4)
        text += fmt::format(":{}:{}", Escaped(method.zkaName), Escaped(method.zkaVersion));
    text += fmt::format(":{}:6:1:TAN:256:1:{}", Escaped(method.name), YesNo(method.multipleTans));
    // From here on: TANs may follow in another dialog, no list number is needed, and orders may be cancelled.
    text += version == 1 ? ":J" : ":2:0:J";
    if (version == 4)
        text += ":N";
    // Version 5 states the account as 2 or 0 and has no flag for the amount, so amountRequired
    // shows only in versions 2 to 4.
    if (version == 5)
        text += fmt::format(":0:{}:{}:N", method.accountRequired ? 2 : 0, YesNo(method.classRequired));
    else if (version >= 2)
        text += fmt::format(":{}:{}{}", YesNo(method.classRequired), YesNo(method.amountRequired),
                            version == 4 ? ":N" : "");
    if (version >= 3)
        text += fmt::format(":00:{}:2", method.mediumRequired ? 2 : 0);
    return text;
}

void AddTanOffers(const BankConfig& config, std::vector<Offer>& offers)
{
    // One user with the one-step function is enough, since these parameters speak for the whole
    // bank.
    const bool oneStep = std::ranges::any_of(
        config.users, [&](const User& user) { return Contains(AllowedFunctions(config, user), kOneStepFunction); });
    // Methods of one version share a segment, and a version without methods gets none: two methods
    // of version 4 and one of version 5 yield two HKTAN offers.
    for (int version = 1; version <= kLastTanVersion; ++version) {
        std::string methods;
        for (const TanMethod& method : config.tanMethods)
            if (method.version == version)
                methods += ':' + MethodParameters(method);
        if (!methods.empty())
            offers.push_back({"HKTAN", version,
                              fmt::format("1+1+0+{}:N:{}{}{}", YesNo(oneStep), static_cast<int>(config.orderHash),
                                          version == 1 ? ":0" : "", methods)});
    }
    if (config.tanMediaVersion != 0)
        offers.push_back({"HKTAB", config.tanMediaVersion, "1+1+0"});
}

// Without formats none of these orders is offered, and IsOffered then turns them down unless
// extraOrders names them.
void AddSepaOffers(const BankConfig& config, std::vector<Offer>& offers)
{
    if (config.sepaFormats.empty())
        return;
    std::string formats;
    for (const std::string& format : config.sepaFormats)
        formats += ':' + Escaped(format);
    offers.insert(offers.end(),
                  {{"HKSPA", 1, fmt::format("1+1+0+J:{}:N{}", YesNo(config.nationalAccountsAllowed), formats)},
                   {"HKCCS", 1, "1+1+0"},
                   {"HKCCM", 1, "1+1+0+9999999:N:J"},
                   {"HKDSE", 1, "1+1+0+1:30:1:30"},
                   {"HKDME", 1, "1+1+0+1:30:1:30:9999999:N:J"}});
}

// The parameter segments, the order types in the user data and IsOffered all draw on this list, so
// an order added here is both announced and accepted. It is rebuilt from the visit on each call.
// From HBCI 3.0 on, the newer versions stand beside the old ones.
std::vector<Offer> Offers(const Visit& visit)
{
    std::vector<Offer> offers = {{"HKSAL", 5, "1+1"}, {"HKKAZ", 5, "1+1+90:N:N"}, {"DKPAE", 1, "1+1"}};
    if (visit.hbciVersion >= kHbci30)
        offers.insert(offers.end(), {{"HKSAL", 6, "1+1+0"},
                                     {"HKSAL", 7, "1+1+0"},
                                     {"HKKAZ", 6, "1+1+0+90:N:N"},
                                     {"HKKAZ", 7, "1+1+0+90:N:N"},
                                     {"HKPAE", 1, "1+1+0"}});
    AddSepaOffers(visit.config, offers);
    AddTanOffers(visit.config, offers);
    return offers;
}

// The set merges versions and sorts the types: HKSAL in versions 5, 6 and 7 is one entry.
std::set<std::string> OrderTypes(const Visit& visit)
{
    std::set<std::string> types(visit.config.extraOrders.begin(), visit.config.extraOrders.end());
    for (const Offer& offer : Offers(visit))
        types.insert(offer.order);
    return types;
}

void SendSecurityProcedures(Visit& visit, const Segment& order)
{
    const auto& versions = visit.config.rdhVersions;
    // With versions 1 and 10 the body becomes "N+RDH:1:10+PIN:1"; with none the whole RDH element
    // is dropped instead of standing empty.
    const std::string rdh = versions.empty() ? "" : fmt::format("+RDH:{}", fmt::join(versions, ":"));
    visit.Send(order, "HISHV", visit.ByVersion(2, 3), "N" + rdh + "+PIN:1");

    std::vector<std::string> needs;
    for (const std::string& type : OrderTypes(visit))
        needs.push_back(fmt::format("{}:{}", type, YesNo(Contains(visit.config.tanRequired, type))));
    if (visit.hbciVersion >= kHbci30)
        visit.Send(order, "HIPINS", 1, fmt::format("1+1+0+5:20:6:Benutzerkennung::{}", fmt::join(needs, ":")));
    else
        visit.Send(order, "DIPINS", 1, fmt::format("1+1+{}", fmt::join(needs, ":")));
}

// The fixed part ends in "+" and each order brings its own in front, so an empty element stays
// between the product and the first order, as in "Giro++HKCCS:2".
std::string AccountInformation(const Visit& visit, const Account& account)
{
    const std::string customer = Escaped(visit.Owner().CustomerId());
    std::string text = fmt::format("{}+{}+EUR+{}++{}+", AccountId(visit, account),
                                   visit.ByVersion(customer, fmt::format("{}+{}+1", account.iban, customer)),
                                   Escaped(account.owner), Escaped(account.product));
    for (const std::string& type : OrderTypes(visit))
        text += fmt::format("+{}:{}", type, IsPayment(type) ? account.signatures : 1);
    return text;
}

} // namespace

// HKSAK and HKSSP depend on the encryption alone. Extra orders pass in any version; the rest must
// match in type and version, so HKSAL 7 is refused before HBCI 3.0 while HKSAL 5 is taken.
bool IsOffered(const Visit& visit, const Segment& order)
{
    if (order.Type() == "HKSAK" || order.Type() == "HKSSP")
        return visit.encryption != Procedure::PinTan;
    return Contains(visit.config.extraOrders, order.Type()) ||
           std::ranges::any_of(Offers(visit), [&](const Offer& offer) {
               return offer.order == order.Type() && offer.version == order.Version();
           });
}

// The result is not empty: the user's own list wins, then come the distinct functions of the
// bank's methods in configured order, then the one-step function alone.
std::vector<int> AllowedFunctions(const BankConfig& config, const User& user)
{
    if (!user.securityFunctions.empty())
        return user.securityFunctions;
    std::vector<int> functions;
    for (const TanMethod& method : config.tanMethods)
        if (!Contains(functions, method.function))
            functions.push_back(method.function);
    return functions.empty() ? std::vector{kOneStepFunction} : functions;
}

std::string AccountId(const Visit& visit, const Account& account)
{
    return fmt::format("{}::{}", account.number, visit.BankId());
}

void SendBankParameters(Visit& visit, const Segment& order)
{
    const BankConfig& config = visit.config;
    visit.Send(order, "HIBPA", visit.ByVersion(2, 3),
               fmt::format("{}+{}+{}+0+1+{}", config.bpdVersion, visit.BankId(), Escaped(config.name),
                           fmt::join(config.hbciVersions, ":")));
    SendSecurityProcedures(visit, order);
    // The segment name comes from the order: "HKTAN" gives "HITANS" and "DKPAE" gives "DIPAES".
    for (const Offer& offer : Offers(visit))
        visit.Send(order, fmt::format("{}I{}S", offer.order[0], offer.order.substr(2)), offer.version,
                   offer.parameters);
    for (Segment& segment : ParseSegments(config.extraParameters)) {
        segment.Renumber(0, order.Number());
        visit.answers.push_back(segment);
    }
}

void SendUserParameters(Visit& visit, const Segment& order)
{
    visit.Send(order, "HIUPA", visit.ByVersion(2, 4),
               fmt::format("{}+{}+0", Escaped(visit.dialog.user), visit.config.updVersion));
    for (const Account& account : visit.config.accounts)
        visit.Send(order, "HIUPD", visit.ByVersion(4, 6), AccountInformation(visit, account));
}

} // namespace testbank
