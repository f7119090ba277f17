// The few functions that a room may call although a room above it defines them. Every other call upwards goes through
// an interface of the type library.
#pragma once

#include "qvcom/IPtr.h"

#include <optional>

#include <tellerwork/Tellerwork.h>

// Defined in foundation/. An outside component has no trace of its own and answers false.
bool IsTraceEnabled() noexcept;

// Writes the text with the ordinary header to the trace file, never to the monitor.
void TraceTextInFile(platform::TextView text) noexcept;

template <class... Arguments>
void TraceFormatInFile(fmt::basic_format_string<char16_t, std::type_identity_t<Arguments>...> format,
                       Arguments&&... arguments)
{
    if (IsTraceEnabled())
        TraceTextInFile(qvCOM::Format(format, std::forward<Arguments>(arguments)...));
}

// Defined in messages/. A new segment. `version` is its version if below 200, else an HBCI version for which the
// catalogue gives it; 0 stands for HBCI 2.01, and 400 and above for 3.0.
qvCOM::IPtr<IFNXSegment> CreateSegment(platform::TextView type, LONG version = 0);

// Defined in store/. The message text of a key as a new BSTR, which the caller frees. It never fails.
TELLERWORK_API BSTR QVFNXLoadString(const char* key, const char* argument);

// Defined in store/. Sends an XML request to the hub. `window` owns any user interface that it opens; 0 for none.
qvCOM::BString ExecuteStorage(LONG window, platform::TextView request);

// Defined in banking/. A field of our own customer, read without a call through its interface. Nothing for an empty
// name or for any other object, which the caller then asks through the interface.
std::optional<qvCOM::BString> GetOwnCustomerField(IFNXCustomer* customer, platform::TextView name);

struct TanMethodParameters;

// Defined in banking/. The text of an OpenTanDialogRq, for the caller to send. The bank's HITAN and the parameters may
// each be null.
qvCOM::BString OpenTanDialog(IUnknown* customer, IFNXSegment* challenge, const TanMethodParameters* parameters,
                             platform::TextView customerID, platform::TextView warning);

// Defined in dialog/. Any of the three may be null.
qvCOM::IPtr<IFNXDialog> CreateDialog(IUnknown* customer, IUnknown* transport, IUnknown* security);

// What the built-in challenge definitions know of a bank.
struct ChallengeBank
{
    qvCOM::BString hash; // Of its signature key; may be empty.
};

// Defined in dialog/.
std::optional<ChallengeBank> FindChallengeBank(platform::TextView bankCode);
