#include "dialog/RequiredSignatures.h"

#include "banking/qvFNXCustomer.h"
#include "frame/PersistentObject.h"
#include "support/Support.h"

#include <fmt/format.h>

namespace {

// Each account needs another number of signatures, so the result tells which one was found.
qvFNXCustomerWrapper CustomerWithAccounts()
{
    const qvFNXCustomerWrapper customer(CreateCustomerObject(280, u"12345678", u"anna", false).Get());
    customer.SetField(u"HBCIVersion", u"300");
    customer.SetField(u"MinimumNumberOfSignatures", u"1");
    customer.SetField(u"BPD", u"HIBPA:1:3+1+280:12345678+Bank+1+1+300'"
                              u"HIPINS:2:1+1+1+0+5:20:6:::HKSAL:N:HKAOM:J:HKSUB:J:HKWPS:J'");
    const auto account = [](TextView number, TextView currency, int signatures) {
        return Format(u"HIUPD:2:6:3+{0}::280:12345678++anna+1+{1}+Anna++Giro++HKSAL:{2}+HKAOM:{2}+HKSUB:{2}+HKWPS:{2}'",
                      number, currency, signatures);
    };
    customer.SetField(u"UPD", Format(u"HIUPA:1:4:3+anna+7+0'{}{}{}{}", account(u"4711", u"EUR", 2),
                                     account(u"4711", u"USD", 3), account(u"815", u"", 4), account(u"99", u"EUR", 5)));
    return customer;
}

qvFNXSegmentWrapper Transfer(TextView account, TextView currency)
{
    const qvFNXSegmentWrapper order(u"HKAOM", 300);
    order.SetString(account, u"AuftraggeberKontoverbindung1", u"Kontonummer1");
    order.SetString(currency, u"Zahlungsbetrag1", u"Waehrung1");
    return order;
}

TEST(RequiredSignatures, TheCurrencyTellsAccountsWithOneNumberApart)
{
    const qvFNXCustomerWrapper customer = CustomerWithAccounts();
    const auto required = [&](TextView account, TextView currency) {
        return DetermineNumberOfRequiredSignatures(Transfer(account, currency), customer);
    };
    EXPECT_EQ(required(u"4711", u"EUR"), 2);
    EXPECT_EQ(required(u"0004711", u"USD"), 3);
    EXPECT_EQ(required(u"815", u"CHF"), 4);
    EXPECT_EQ(required(u"4711", u"CHF"), 1);
}

TEST(RequiredSignatures, TheAccountMayBeADepotOrStandInADtaRecord)
{
    const qvFNXCustomerWrapper customer = CustomerWithAccounts();
    const qvFNXSegmentWrapper deletion(u"HKWPS", 300);
    deletion.SetString(u"815", u"Depot1", u"Depotnummer1");
    EXPECT_EQ(DetermineNumberOfRequiredSignatures(deletion, customer), 4);

    const std::string file = fmt::format("{:60}{:67}1{:128}", "0128AGK12345678", "0000000099", "0128E");
    for (const CLSID& holder : {CLSID_FNXDTAUSFile, CLSID_FNXDataObject}) {
        const auto record = CreateInstance<IUnknown>(holder);
        frame::LoadObjectFromBytes(record.Get(), file);
        const qvFNXSegmentWrapper batch(u"HKSUB", 300);
        batch.SetGroupItem(record, u"DTADatensatz1");
        EXPECT_EQ(DetermineNumberOfRequiredSignatures(batch, customer), 5);
    }
}

} // namespace
