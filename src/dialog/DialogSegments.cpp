// The segments that begin and end a dialog.
#include "dialog/qvFNXDialog.h"
#include "foundation/MessageText.h"
#include "messages/SecurityCodes.h"

namespace {

constexpr TextView kNoCustomerSystemID = u"0";

} // namespace

// Dialogs that synchronise or submit keys get "0" before the customer data is looked at, so they
// can start while no ID is stored. For the other types the ID is looked up for the current
// security medium. An empty one throws here, so that BuildHKIDN does not send a blank ID.
BString FNXDialog::CustomerSystemIDToSend() const
{
    if (m_dialogType == fnxDialogSynchronizeCustomerSystemID || m_dialogType == fnxDialogSubmitUserKeys)
        return kNoCustomerSystemID;
    BString id = m_customer.GetCustomerSystemID(m_security.Get());
    if (id.IsEmpty()) {
        throw qvCOM::Error(qvCOM::ControlError(fnxErrorCustomerSystemID),
                           LoadMessageText("FNXErrCustomerSystemIDMissing"));
    }
    return id;
}

void FNXDialog::BuildHKIDN(const Message& message) const
{
    // The first group of a segment is its header, so the segment's own data start at group 2.
    enum Group : LONG
    {
        kBank = 2,
        kCustomerID,
        kCustomerSystemID,
        kCustomerSystemStatus
    };
    // Governs the ID and the status together, so that the two cannot contradict each other.
    // CustomerSystemIDToSend, which may throw, is called only when this is true. An anonymous
    // dialog thus sends "0" with status 0, while a synchronising one that needs an ID sends "0"
    // with status 1.
    const bool hasSystemID = !IsAnonymousDialog() && m_needsCustomerSystemID;
    const qvFNXSegmentWrapper segment(u"HKIDN", m_hbciVersion);
    segment.SetLong(m_customer.GetCountryCode(), kBank, 1);
    segment.SetString(BankCodeForSegments(), kBank, 2);
    segment.SetString(IsAnonymousDialog() ? kAnonymousID : m_customerID.View(), kCustomerID);
    segment.SetString(hasSystemID ? CustomerSystemIDToSend() : BString(kNoCustomerSystemID), kCustomerSystemID);
    segment.SetLong(hasSystemID ? 1 : 0, kCustomerSystemStatus);
    AddOrder(message, segment);
}

void FNXDialog::BuildHKVVB(const Message& message) const
{
    enum Group : LONG
    {
        kBpdVersion = 2,
        kUpdVersion,
        kLanguage,
        kProductName,
        kProductVersion
    };
    // Unless the host names one, the version that the HBCI version defines. FinTS 3.0 knows only version 3: a bank
    // takes a version 2 for no processing preparation, and sends no parameter data.
    const BString version = m_customer.GetField(u"HKVVBVersion");
    // Version 0 makes the bank send its parameter data afresh.
    const bool wantsAllData = m_dialogType == fnxDialogSynchronizeCustomerSystemID;
    // A field of "3" gives segment version 3 whatever m_hbciVersion is; an empty field falls back
    // to m_hbciVersion.
    const qvFNXSegmentWrapper segment(u"HKVVB", version.IsEmpty() ? m_hbciVersion
                                                                  : static_cast<LONG>(version.ParseLeadingNumber()));
    segment.SetLong(wantsAllData ? 0 : m_customer.GetBPDVersion(), kBpdVersion);
    segment.SetLong(wantsAllData ? 0 : m_customer.GetUPDVersion(), kUpdVersion);
    segment.SetLong(m_language, kLanguage);
    segment.SetString(m_product.name, kProductName);
    segment.SetString(m_product.version, kProductVersion);
    AddOrder(message, segment);
}

void FNXDialog::BuildHKSYN(const Message& message, SynchronizationMode mode) const
{
    constexpr LONG kModeGroup = 2;
    constexpr LONG kVersionForFinTS4 = 3;
    // In FinTS 4 the segment version does not follow m_hbciVersion but is fixed at 3.
    const qvFNXSegmentWrapper segment(u"HKSYN", IsFinTS4() ? kVersionForFinTS4 : m_hbciVersion);
    segment.SetLong(static_cast<LONG>(mode), kModeGroup);
    AddOrder(message, segment);
}

void FNXDialog::BuildHKEND(const Message& message) const
{
    constexpr LONG kDialogIdGroup = 2;
    const qvFNXSegmentWrapper segment(u"HKEND", m_hbciVersion);
    segment.SetString(m_dialogID, kDialogIdGroup);
    AddOrder(message, segment);
}
