#include "sepa/SepaAccounts.h"

#include "banking/qvFNXAccount.h"
#include "sepa/SepaText.h"

namespace {

struct AccountPaths
{
    TextView name;
    TextView iban;
    TextView agent;
    TextView bic;
    TextView missingBic; // Where some versions take an account without a BIC.
};

constexpr AccountPaths kDebtorAccount{u"/Dbtr/Nm", u"/DbtrAcct/Id/IBAN", u"/DbtrAgt", u"/DbtrAgt/FinInstnId/BIC",
                                      u"/DbtrAgt/FinInstnId/Othr/Id"};
constexpr AccountPaths kCreditorAccount{u"/Cdtr/Nm", u"/CdtrAcct/Id/IBAN", u"/CdtrAgt", u"/CdtrAgt/FinInstnId/BIC",
                                        u"/CdtrAgt/FinInstnId/Othr/Id"};

constexpr PartyProperties kDebtor{
    .country = {u"/Dbtr/PstlAdr/Ctry"},
    .addressLine = {u"/Dbtr/PstlAdr/AdrLine"},
    .ultimateName = {u"/UltmtDbtr/Nm"},
    .ultimateId = {u"/UltmtDbtr/Id/OrgId/BICOrBEI", u"/UltmtDbtr/Id/OrgId/BIC"},
};
constexpr PartyProperties kCreditor{
    .country = {u"/Cdtr/PstlAdr/Ctry"},
    .addressLine = {u"/Cdtr/PstlAdr/AdrLine"},
    .ultimateName = {u"/UltmtCdtr/Nm"},
    .ultimateId = {u"/UltmtCdtr/Id/OrgId/BICOrBEI", u"/UltmtCdtr/Id/OrgId/BIC"},
};

constexpr TextView kOriginatorGroup = u"AuftraggeberKontoverbindung1";

struct SegmentField
{
    TextView element;
    HRESULT (IFNXAccount1::*getter)(BSTR*);
    bool isNational;
};

constexpr SegmentField kSegmentFields[] = {
    {u"Kontonummer1", &IFNXAccount1::get_AccountNumber, true},
    {u"Unterkontomerkmal1", &IFNXAccount1::get_SubAccountNumber, true},
    {u"Laenderkennzeichen1", &IFNXAccount1::get_CountryCode, true},
    {u"Kreditinstitutcode1", &IFNXAccount1::get_BankCode, true},
    {u"IBAN1", &IFNXAccount1::get_IBAN, false},
    {u"BIC1", &IFNXAccount1::get_BIC, false},
};

const AccountPaths& AccountPathsOf(PaymentSide side)
{
    return side == PaymentSide::Debtor ? kDebtorAccount : kCreditorAccount;
}

// The schema wants the bank of this party, whether or not the document names it.
bool RequiresBank(const PainElement& parent, const AccountPaths& paths)
{
    return parent.Requires(paths.agent.substr(1));
}

bool LacksBank(const PainDocument& document, const PainElement& parent, PaymentSide side)
{
    const AccountPaths& paths = AccountPathsOf(side);
    return RequiresBank(parent, paths) && !document.FindNode(parent, paths.agent);
}

template <class Interface>
BString ValueOf(const IPtr<IFNXAccount>& account, HRESULT (Interface::*getter)(BSTR*))
{
    const auto source = TryQuery<Interface>(account);
    BString value;
    return source && SUCCEEDED(((*source).*getter)(value.Receive())) ? std::move(value) : BString();
}

} // namespace

const PartyProperties& PropertiesOf(PaymentSide side)
{
    return side == PaymentSide::Debtor ? kDebtor : kCreditor;
}

IPtr<IFNXAccount> ReadAccountFromNode(const PainDocument& document, const PainElement& parent, PaymentSide side)
{
    const AccountPaths& paths = AccountPathsOf(side);
    const auto account = CreateAccount();
    Call(account, &IFNXAccount1::put_NameEins, document.GetNodeValue(parent, paths.name));
    Call(account, &IFNXAccount1::put_IBAN, document.GetNodeValue(parent, paths.iban));
    Call(account, &IFNXAccount1::put_BIC, document.GetNodeValue(parent, paths.bic));
    return account;
}

void WriteAccountToNode(const PainDocument& document, const PainElement& parent, const IPtr<IFNXAccount>& account,
                        PaymentSide side)
{
    const AccountPaths& paths = AccountPathsOf(side);
    document.SetNodeValue(parent, paths.name, FilterSepaCharacters(ValueOf(account, &IFNXAccount::get_NameEins)));
    if (const BString iban = ValueOf(account, &IFNXAccount1::get_IBAN); !iban.IsEmpty())
        document.SetNodeValue(parent, paths.iban, iban);
    if (const BString bic = ValueOf(account, &IFNXAccount1::get_BIC); !bic.IsEmpty()) {
        document.RemoveNode(parent, paths.missingBic);
        document.SetNodeValue(parent, paths.bic, bic);
    } else if (document.Version().takesAccountWithoutBic && RequiresBank(parent, paths) &&
               parent.Declares(paths.missingBic) && !document.FindNode(parent, paths.bic)) {
        document.SetNodeValue(parent, paths.missingBic, kNotProvided);
    }
}

bool IsOtherAccount(const IPtr<IFNXAccount>& earlier, const IPtr<IFNXAccount>& account)
{
    return earlier && account && ValueOf(earlier, &IFNXAccount1::get_IBAN) != ValueOf(account, &IFNXAccount1::get_IBAN);
}

void RemoveAccountFromNode(const PainDocument& document, const PainElement& parent, PaymentSide side)
{
    const AccountPaths& paths = AccountPathsOf(side);
    document.RemoveNode(parent, paths.iban);
    document.RemoveNode(parent, paths.bic);
    document.RemoveNode(parent, paths.missingBic);
}

std::optional<std::u16string> ReasonWhyBicIsMissing(const PainDocument& document)
{
    const TextView version = document.Version().name;
    for (const PainElement& block : document.PaymentBlocks()) {
        if (LacksBank(document, block, document.Originator()))
            return std::u16string(Format(u"The ordering account has no BIC, which {} requires.", version));
    }
    const std::vector<PainElement> transactions = document.Transactions();
    for (size_t i = 0; i < transactions.size(); ++i) {
        if (LacksBank(document, transactions[i], document.Counterparty()))
            return std::u16string(Format(u"The account of payment {} has no BIC, which {} requires.", i + 1, version));
    }
    return std::nullopt;
}

void RemoveOriginatorAccount(IFNXSegment& segment)
{
    for (const SegmentField& field : kSegmentFields)
        segment.put_Item(Variant(kOriginatorGroup), Variant(field.element), Variant());
}

void WriteOriginatorAccount(const PainDocument& document, const IPtr<IFNXAccount>& account)
{
    WriteAccountToNode(document, document.PaymentBlock(), account, document.Originator());
    document.SetNodeValue(document.GroupHeader(), u"/InitgPty/Nm",
                          FilterSepaCharacters(ValueOf(account, &IFNXAccount::get_NameEins)));
}

void WriteOriginatorAccount(IFNXSegment& segment, const IPtr<IFNXAccount>& account, bool nationalAccountAllowed)
{
    for (const SegmentField& field : kSegmentFields) {
        if (field.isNational && !nationalAccountAllowed)
            continue;
        if (const BString value = ValueOf(account, field.getter); !value.IsEmpty())
            segment.put_Item(Variant(kOriginatorGroup), Variant(field.element), Variant(value));
    }
}
