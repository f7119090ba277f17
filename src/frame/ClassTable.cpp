#include "frame/ClassCreators.h"

namespace frame {
namespace {

constexpr ClassEntry kClasses[] = {
    {CLSID_FNXAccountData, u"Norvik.FNXAccountData", u"Norvik QVFNX FNXAccountData Class", NewFNXAccountData},
    {CLSID_FNXBankData, u"Norvik.FNXBankData", u"Norvik QVFNX FNXBankData Class", NewFNXBankData},
    {CLSID_FNXBanking, u"Norvik.FNXBanking", u"Norvik QVFNX FNXBanking Class", NewFNXBanking},
    {CLSID_FNXMessage, u"Norvik.FNXMessage", u"Norvik QVFNX FNXMessage Class", NewFNXMessage},
    {CLSID_FNXSegment, u"Norvik.FNXSegment", u"Norvik QVFNX FNXSegment Class", NewFNXSegment},
    {CLSID_FNXDataObject, u"Norvik.FNXDataObject", u"Norvik QVFNX FNXDataObject Class", NewFNXDataObject},
    {CLSID_FNXMessageBuffer, u"Norvik.FNXMessageBuffer", u"Norvik QVFNX FNXMessageBuffer Class", NewFNXMessageBuffer},
    {CLSID_FNXMonitor, u"Norvik.FNXMonitor", u"Norvik QVFNX FNXMonitor Class", NewFNXMonitor, Instances::Single},
    {CLSID_FNXSegments, u"Norvik.FNXSegments", u"Norvik QVFNX FNXSegments Class", NewFNXSegments},
    {CLSID_FNXSyntax, u"Norvik.FNXSyntax", u"Norvik QVFNX Syntax Class", NewFNXSyntax, Instances::Single, u"both"},
    {CLSID_FNXSyntaxSegment, u"Norvik.FNXSyntaxSegment", u"Norvik QVFNX SyntaxSegment Class", NewFNXSyntaxSegment},
    {CLSID_FNXSyntaxElements, u"Norvik.FNXSyntaxElements", u"Norvik QVFNX SyntaxElements Class", NewFNXSyntaxElements},
    {CLSID_FNXStorage, u"Norvik.FNXStorage", u"Norvik QVFNX FNXStorage Class", NewFNXStorage, Instances::Single},
    {CLSID_FNXCustomer, u"Norvik.FNXCustomer", u"Norvik QVFNX FNXCustomer Class", NewFNXCustomer},
    {CLSID_FNXContact, u"Norvik.FNXContact", u"Norvik QVFNX FNXContact Class", NewFNXContact},
    {CLSID_FNXContacts, u"Norvik.FNXContacts", u"Norvik QVFNX FNXContacts Class", NewFNXContacts},
    {CLSID_FNXAccount, u"Norvik.FNXAccount", u"Norvik QVFNX FNXAccount Class", NewFNXAccount},
    {CLSID_FNXAccounts, u"Norvik.FNXAccounts", u"Norvik QVFNX FNXAccounts Class", NewFNXAccounts},
    {CLSID_FNXSepaMessage, u"Norvik.FNXSepaMessage", u"Norvik QVFNX FNXSepaMessage Class", NewFNXSepaMessage},
    {CLSID_FNXSepaOrders, u"Norvik.FNXSepaOrders", u"Norvik QVFNX FNXSepaOrders Class", NewFNXSepaOrders},
    {CLSID_FNXSepaOrder, u"Norvik.FNXSepaOrder", u"Norvik QVFNX FNXSepaOrders Class", NewFNXSepaOrder},
    {CLSID_FNXTransactions, u"Norvik.FNXTransactions", u"Norvik QVFNX FNXTransactions Class", nullptr},
    {CLSID_FNXTransaction, u"Norvik.FNXTransaction", u"Norvik QVFNX FNXTransaction Class", nullptr},
    {CLSID_FNXSignatures, u"Norvik.FNXSignatures", u"Norvik QVFNX FNXSignatures Class", nullptr},
    {CLSID_FNXSignature, u"Norvik.FNXSignature", u"Norvik QVFNX FNXSignature Class", nullptr},
    {CLSID_FNXCustomers, u"Norvik.FNXCustomers", u"Norvik QVFNX FNXCustomers Class", nullptr},
    {CLSID_FNXDialog, u"Norvik.FNXDialog", u"Norvik QVFNX FNXDialog Class", nullptr},
    {CLSID_FNXSyntaxElement, u"Norvik.FNXSyntaxElement", u"Norvik QVFNX SyntaxElement Class", nullptr},
};

} // namespace

std::span<const ClassEntry> ClassTable()
{
    return kClasses;
}

} // namespace frame
