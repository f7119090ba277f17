// The trace log. Texts go to the monitor while it has sinks, and to the trace file while "IsTraceOn" is "1". Any thread
// may trace, and tracing leaves the thread's error object alone. A text brings its own line end.
//
// IsTraceEnabled and TraceFormatInFile, which never reaches the monitor, are declared in qvcom/Upcalls.h.
#pragma once

#include "qvcom/Upcalls.h"
#include "qvcom/qvCOM.h"

// Whether a text would reach the file or a sink. Ask before building one that costs something.
bool IsTraceWanted() noexcept;

// Makes IsTraceEnabled read its setting again.
void DropTraceSwitch() noexcept;

// After the ordinary header and cut to 4,049 characters, or alone and cut to 2,049.
void TraceText(TextView text) noexcept;
void TraceTextRaw(TextView text) noexcept;

template <class... Arguments>
void TraceFormat(fmt::basic_format_string<char16_t, std::type_identity_t<Arguments>...> format,
                 Arguments&&... arguments)
{
    if (IsTraceWanted())
        TraceText(Format(format, std::forward<Arguments>(arguments)...));
}

template <class... Arguments>
void TraceFormatRaw(fmt::basic_format_string<char16_t, std::type_identity_t<Arguments>...> format,
                    Arguments&&... arguments)
{
    if (IsTraceWanted())
        TraceTextRaw(Format(format, std::forward<Arguments>(arguments)...));
}

// The whole text without a header, to the file only.
void TraceBSTR(TextView text) noexcept;

// A whole message with its PINs and TANs masked. Throws when the buffer cannot be read.
void TraceHbciMessage(const IPtr<IFNXMessageBuffer>& buffer);
// The same to the file only; the result is the text.
BString TraceMessageBuffer(const IPtr<IFNXMessageBuffer>& buffer);

// The tick counts of one exchange, to the monitor only.
void TraceTransportTimes(LONG entry, LONG beforeSend, LONG afterReceive, LONG exit);

// For other modules: ANSI text of any length, without a header. The second never reaches the monitor.
TELLERWORK_API void QVFNXTrace(const char* text);
TELLERWORK_API void QVFNXTraceInFile(const char* text);
