// How the library asks its host, its user and the user store: an XML request goes to the hub, FNXStorage, and an XML
// answer comes back. The caller judges the answer by its status; it is empty when nobody answered.
#pragma once

#include "qvcom/Upcalls.h" // Declares ExecuteStorage.
#include "qvcom/qvCOM.h"

BString StorageList(TextView filter);
BString StorageRead(TextView id);
BString StorageCreate(TextView record);
BString StorageUpdate(TextView record);
BString StorageDelete(TextView record);

struct RequestAnswer
{
    BString text;
    bool isConfirmed; // The status has the code 0 and the text "OK".
};

// Sends a request about one customer, with the record and the PIN appended, and throws a failing status. The customer
// takes over the record of a confirmed answer, without any PIN, TAN or new PIN in it.
RequestAnswer ExecuteRequest(LONG window, TextView request, IFNXCustomer* customer);

// The slot through which whoever answers a request hands a security medium back. Clear it before the request and read
// it afterwards. What is set while a thread's request is being answered on that thread is for that thread alone.
//
// SetSecurityObject returns what the slot now holds, without a reference; GetSecurityObject adds one for the caller.
TELLERWORK_API IFNXSecurity* SetSecurityObject(IUnknown* object);
TELLERWORK_API IFNXSecurity* GetSecurityObject();

// GetSecurityObject as an owning value.
inline IPtr<IFNXSecurity> SecurityObject()
{
    return IPtr<IFNXSecurity>::Attach(GetSecurityObject());
}

// Keeps the slot empty before and after a request, so that no open medium is left lying in it.
class EmptySecuritySlot
{
public:
    EmptySecuritySlot() { SetSecurityObject(nullptr); }
    EmptySecuritySlot(const EmptySecuritySlot&) = delete;
    EmptySecuritySlot& operator=(const EmptySecuritySlot&) = delete;
    ~EmptySecuritySlot() { SetSecurityObject(nullptr); }
};
