// Weak stand-ins for what the rooms above do not define yet. Each goes when its real definition arrives.
#include "frame/ClassCreators.h"
#include "qvcom/Upcalls.h"

// clang-format off

[[gnu::weak]] bool IsTraceEnabled() noexcept { return false; }

// This one does nothing instead of throwing: an exception leaving a noexcept function would end
// the process.
[[gnu::weak]] void TraceTextInFile(platform::TextView) noexcept {}

// A weak definition gives way at link time to an ordinary one of the same signature. Until then,
// creating the object fails with E_NOTIMPL rather than yielding an empty pointer.
[[gnu::weak]] frame::NewObject NewFNXMonitor() { qvCOM::ThrowHR(E_NOTIMPL); }
[[gnu::weak]] frame::NewObject NewFNXContact() { qvCOM::ThrowHR(E_NOTIMPL); }
[[gnu::weak]] frame::NewObject NewFNXCustomer() { qvCOM::ThrowHR(E_NOTIMPL); }







[[gnu::weak]] IPtr<IFNXDialog> CreateDialog(IUnknown*, IUnknown*, IUnknown*) { qvCOM::ThrowHR(E_NOTIMPL); }
// The key itself serves as the text, in a new BSTR that the caller must free.
[[gnu::weak]] BSTR QVFNXLoadString(const char* key, const char*) { return BString(key).Detach(); }



#include "banking/qvFNXCustomers.h"
#include "banking/qvFNXCustomer.h"
#include "banking/UserRequests.h"
#include "banking/SecurityDetails.h"
// Throws because a plain false would pass for a real answer about the key.
[[gnu::weak]] bool _DetailCanChangeKey(TextView) { qvCOM::ThrowHR(E_NOTIMPL); }
[[gnu::weak]] bool _DetailCanChangePin(TextView) { qvCOM::ThrowHR(E_NOTIMPL); }
[[gnu::weak]] bool _DetailCanUpgradeKey(TextView) { qvCOM::ThrowHR(E_NOTIMPL); }

#include "store/Storage.h"
[[gnu::weak]] BString StorageList(TextView) { qvCOM::ThrowHR(E_NOTIMPL); }

#include "store/StringTable.h"
[[gnu::weak]] void DropStringTableCache() noexcept {}

#include "dialog/qvFNXDialog.h"








#include "banking/UserRequests.h"


