/* The Automation types and functions that a host needs to drive Tellerwork, for C and C++. They are served by
 * libtellerwork_platform.so with the standard names, ids and 64-bit layouts. In C an interface is an opaque pointer
 * to a table of functions, to be called by slot number. */
#ifndef TELLERWORK_AUTOMATION_H
#define TELLERWORK_AUTOMATION_H

#include <stddef.h>
#include <stdint.h>
#include <uchar.h>

/* Keeps the symbol visible to hosts even when the library itself is compiled with hidden
   visibility by default. */
#define TELLERWORK_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
/* C linkage keeps the names unmangled, so one exported symbol serves C and C++ callers alike. */
#define TELLERWORK_API extern "C" TELLERWORK_EXPORT
/* An inline variable is a single object for the whole program, however many sources include this
   header. */
#define TELLERWORK_CONSTANT inline constexpr
#else
#define TELLERWORK_API TELLERWORK_EXPORT
/* C has no inline variables, so each source gets its own copy, and the attribute silences warnings
   about unused ones. Ids must therefore be compared by content, not by address. */
#define TELLERWORK_CONSTANT static const __attribute__((unused))
#endif

/* Scalars */

typedef uint8_t BYTE;
typedef int16_t SHORT;
typedef uint16_t USHORT, WORD, VARTYPE;
/* Built on int32_t because `long` has 64 bits on 64-bit Linux and would break the layouts. HRESULT
   must be signed: a failure has its top bit set and so is negative. */
typedef int32_t LONG, INT, BOOL, HRESULT, SCODE, DISPID;
typedef uint32_t ULONG, UINT, DWORD, LCID;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
/* Only 16 bits wide, unlike the 32-bit BOOL. The two are not interchangeable in a structure or
   behind a pointer. */
typedef int16_t VARIANT_BOOL;
/* For example, 2.5 is noon on 1 January 1900. */
typedef double DATE; /* Days since 30 December 1899; the fraction is the time of day. */
/* Literals need the prefix u"", not L"", since wchar_t has 32 bits on Linux. */
typedef char16_t OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
/* To the compiler this is the same type as LPOLESTR, so it accepts a plain text where a BSTR is
   due. Only the SysAlloc functions put the length in front that SysStringLen reads. */
typedef OLECHAR* BSTR; /* UTF-16 text behind its 32-bit byte length. Null is the empty text. */

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
/* All 16 bits are set, so it differs from TRUE, which is 1. Test a flag against VARIANT_FALSE
   rather than for equality with TRUE. */
#define VARIANT_TRUE ((VARIANT_BOOL)(-1))
#define VARIANT_FALSE ((VARIANT_BOOL)0)

/* The members fill 4 + 2 + 2 + 8 = 16 bytes without padding, so C code can compare two ids with
   memcmp. */
typedef struct GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
#ifdef __cplusplus
    /* A member function that is not virtual adds nothing to the layout, so C and C++ still agree
       on it. */
    bool operator==(const GUID&) const = default;
#endif
} GUID, IID, CLSID;

#ifdef __cplusplus
/* A reference is passed as an address, so these match the C pointers below in a call. C++ writes
   IID_IUnknown where C writes &IID_IUnknown. */
typedef const GUID &REFGUID, &REFIID, &REFCLSID;
#else
typedef const GUID *REFGUID, *REFIID, *REFCLSID;
#endif

/* Result codes */

#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
/* S_FALSE is 1 and counts as success. Where it carries an answer of its own, compare with S_OK
   instead. */
#define FAILED(hr) ((HRESULT)(hr) < 0)
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
/* The mask also drops the sign bits that the shift of a negative value brings in: 0x80070005 gives
   facility 7, and HRESULT_CODE gives 5. */
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1FFF)
/* Error 5 becomes 0x80070005, which is E_ACCESSDENIED. Pass only real error codes below 0x10000:
   zero also comes out as a failure, and higher bits would run into the facility. */
#define HRESULT_FROM_WIN32(error) ((HRESULT)(0x80070000U | (DWORD)(error)))
#define FACILITY_CONTROL 10

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
/* Without the cast the literal would be an unsigned number, and never negative. The same holds for
   the failures below. */
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_ABORT ((HRESULT)0x80004004)
#define E_FAIL ((HRESULT)0x80004005)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_ACCESSDENIED ((HRESULT)0x80070005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003)
/* Also marks an optional argument that the caller left out: a VARIANT of type VT_ERROR with this
   code in `scode`. */
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
/* The real error is then in the EXCEPINFO that the caller gave to Invoke. */
#define DISP_E_EXCEPTION ((HRESULT)0x80020009)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)
#define DISP_E_BADINDEX ((HRESULT)0x8002000B)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000D)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000E)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000F)
#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001)
#define STG_E_ACCESSDENIED ((HRESULT)0x80030005)
#define STG_E_INVALIDPOINTER ((HRESULT)0x80030009)
#define STG_E_MEDIUMFULL ((HRESULT)0x80030070)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111)
#define REGDB_E_READREGDB ((HRESULT)0x80040150)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9)
#define CONNECT_E_NOCONNECTION ((HRESULT)0x80040200)
#define CONNECT_E_ADVISELIMIT ((HRESULT)0x80040201)
#define CONNECT_E_CANNOTCONNECT ((HRESULT)0x80040202)

/* Interface ids */

TELLERWORK_CONSTANT IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
TELLERWORK_CONSTANT CLSID CLSID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
TELLERWORK_CONSTANT IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
TELLERWORK_CONSTANT IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
TELLERWORK_CONSTANT IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
TELLERWORK_CONSTANT IID IID_IEnumVARIANT = {
    0x00020404, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
TELLERWORK_CONSTANT IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
TELLERWORK_CONSTANT IID IID_ICreateErrorInfo = {
    0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
TELLERWORK_CONSTANT IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
TELLERWORK_CONSTANT IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
TELLERWORK_CONSTANT IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
TELLERWORK_CONSTANT IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
TELLERWORK_CONSTANT IID IID_IPersistStream = {
    0x00000109, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
TELLERWORK_CONSTANT IID IID_IPersistStreamInit = {
    0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
TELLERWORK_CONSTANT IID IID_IPersistFile = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
TELLERWORK_CONSTANT IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
TELLERWORK_CONSTANT IID IID_IEnumConnectionPoints = {
    0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
TELLERWORK_CONSTANT IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
TELLERWORK_CONSTANT IID IID_IEnumConnections = {
    0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

/* For C these types stay incomplete, which makes the pointers opaque. C++ gets the definitions
   from Interfaces.h, included at the end. */
typedef struct IUnknown IUnknown;
typedef struct IDispatch IDispatch;
typedef struct IErrorInfo IErrorInfo;
typedef struct ICreateErrorInfo ICreateErrorInfo;
typedef struct IStream IStream;
/* Interfaces.h does not define this one either, so it can only be passed on as a pointer. */
typedef struct ITypeInfo ITypeInfo;

/* Values */

enum VARENUM
{
    /* Being zero, it makes a zeroed VARIANT a valid empty value. */
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    /* A flag to be combined with an element type: VT_ARRAY | VT_UI1 is 0x2011, an array of bytes
       in `parray`. */
    VT_ARRAY = 0x2000,
    /* A flag too: VT_BYREF | VT_BSTR is 0x4008, and `pbstrVal` then points to a BSTR of the
       caller, through which a callee can hand back a text. */
    VT_BYREF = 0x4000
};

/* A fixed-point number, exact to four decimals: 12.50 is held as 125000. A product of two such
   integers is scaled twice and has to be divided by 10000. */
typedef struct CY
{
    LONGLONG int64; /* In units of 1/10000. */
} CY, CURRENCY;

#define DECIMAL_NEG ((BYTE)0x80)

/* The value is the 96-bit integer from Hi32 and Lo64, divided by ten to the power of `scale`. Lo64
   = 1250 with scale 2 and sign DECIMAL_NEG is -12.50. */
typedef struct DECIMAL
{
    /* Shares its bytes with `vt` inside a VARIANT. Assign `decVal` first and set `vt` to
       VT_DECIMAL afterwards, or the assignment overwrites the type. */
    USHORT wReserved;
    BYTE scale;
    BYTE sign;
    ULONG Hi32;
    ULONGLONG Lo64;
} DECIMAL;

typedef struct SYSTEMTIME
{
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SYSTEMTIME;

/* Valid indexes run from lLbound to lLbound + cElements - 1. */
typedef struct SAFEARRAYBOUND
{
    ULONG cElements;
    LONG lLbound;
} SAFEARRAYBOUND;

typedef struct SAFEARRAY
{
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    /* Counts the locks still held. While it is not zero the array must be neither resized nor
       destroyed, as somebody may be using `pvData`. */
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic" /* The standard layout needs a nameless struct. */
/* `vt` says which member of the union is valid, and reading another one gives meaningless bytes.
   In 64-bit code the header takes 8 bytes and the value 16, so the whole has 24. */
typedef struct VARIANT
{
    union
    {
        struct
        {
            VARTYPE vt;
            /* These fill the header up to 8 bytes, where the value starts. In a DECIMAL the same
               bytes hold scale, sign and Hi32. */
            WORD wReserved1, wReserved2, wReserved3;
            union
            {
                void* wholeValue[2]; /* Gives the value its standard size, and lets {0} clear all of it. */
                int8_t cVal;
                BYTE bVal;
                SHORT iVal;
                USHORT uiVal;
                LONG lVal;
                ULONG ulVal;
                LONGLONG llVal;
                ULONGLONG ullVal;
                float fltVal;
                double dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                /* Belongs to the VARIANT: VariantClear frees it, so a text that is taken out must
                   not be freed twice. */
                BSTR bstrVal;
                /* Counts as one reference, which VariantClear releases. Call AddRef on a pointer
                   that is to outlive the VARIANT. */
                IUnknown* punkVal;
                IDispatch* pdispVal;
                SAFEARRAY* parray;
                /* From here to `byref` the pointers go with VT_BYREF, except `parray`-style
                   ownership: what they point to stays the caller's, and VariantClear leaves it
                   alone. */
                LONG* plVal;
                BSTR* pbstrVal;
                SAFEARRAY** pparray;
                struct VARIANT* pvarVal;
                void* byref;
            };
        };
        DECIMAL decVal;
    };
} VARIANT, VARIANTARG;
#pragma GCC diagnostic pop

/* Late binding */

#define DISPATCH_METHOD 1
/* The flags are bits. Script hosts often cannot tell a method from a property and pass both, which
   gives 3, so test for a bit and not for equality. */
#define DISPATCH_PROPERTYGET 2
#define DISPATCH_PROPERTYPUT 4
#define DISPATCH_PROPERTYPUTREF 8
#define DISPID_VALUE 0
#define DISPID_UNKNOWN (-1)
/* In a property assignment this id names the argument that holds the new value. */
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)
#define LOCALE_USER_DEFAULT 0x400

/* With cArgs = 3, the first argument is rgvarg[2] and the last is rgvarg[0]. Check `cArgs` before
   indexing. */
typedef struct DISPPARAMS
{
    VARIANT* rgvarg; /* The last argument first. */
    /* Names the first cNamedArgs entries of `rgvarg`, one id each. Positional arguments follow
       them. */
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
} DISPPARAMS;

/* Filled in by Invoke along with DISP_E_EXCEPTION. The caller then owns the three texts and frees
   them. */
typedef struct EXCEPINFO
{
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    /* When not null, the caller runs it before reading the texts, which the server has put off
       writing. */
    HRESULT (*pfnDeferredFillIn)(struct EXCEPINFO*);
    SCODE scode;
} EXCEPINFO;

typedef struct CONNECTDATA
{
    IUnknown* pUnk;
    DWORD dwCookie;
} CONNECTDATA;

/* Streams */

#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2
/* Asks Stat to leave out the name, and so spares the caller from freeing it. */
#define STATFLAG_NONAME 1
#define STGTY_STREAM 2

typedef struct LARGE_INTEGER
{
    LONGLONG QuadPart;
} LARGE_INTEGER;

typedef struct ULARGE_INTEGER
{
    ULONGLONG QuadPart;
} ULARGE_INTEGER;

/* One 64-bit count of 100-nanosecond steps since 1601, in two halves. Join them by shifting, as
   the structure is aligned to 4 bytes only. */
typedef struct FILETIME
{
    DWORD dwLowDateTime, dwHighDateTime;
} FILETIME;

typedef struct STATSTG
{
    /* Task memory, which the caller of Stat releases with CoTaskMemFree. */
    LPOLESTR pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime, ctime, atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
} STATSTG;

/* Activation. Every server is in-process, so the context is not looked at. */

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_ALL 0x17

/* Threads need no set-up here. These three exist so that hosts can keep their habits. */
TELLERWORK_API HRESULT CoInitialize(void* reserved);
TELLERWORK_API HRESULT CoInitializeEx(void* reserved, DWORD model);
TELLERWORK_API void CoUninitialize(void);

/* `outer` is null except for aggregation. On success the caller owns one reference to the object. */
TELLERWORK_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
TELLERWORK_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** object);
/* Unloads every server whose DllCanUnloadNow agrees. No other thread may be inside a server meanwhile. */
TELLERWORK_API void CoFreeUnusedLibraries(void);
TELLERWORK_API HRESULT CLSIDFromProgID(LPCOLESTR progID, CLSID* clsid);
/* The caller releases the returned text with CoTaskMemFree, not with SysFreeString. */
TELLERWORK_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progID);
TELLERWORK_API void* CoTaskMemAlloc(size_t size);
TELLERWORK_API void CoTaskMemFree(void* memory);

/* Strings. Freeing one overwrites it first, since it may have held a PIN. */

TELLERWORK_API BSTR SysAllocString(LPCOLESTR text);
TELLERWORK_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
/* The length counts bytes, so the result can carry binary data that is not UTF-16 at all. */
TELLERWORK_API BSTR SysAllocStringByteLen(const char* bytes, UINT length);
TELLERWORK_API UINT SysStringLen(BSTR text);
/* Counts bytes where SysStringLen counts UTF-16 units: 12 against 6 for "Müller". */
TELLERWORK_API UINT SysStringByteLen(BSTR text);
TELLERWORK_API void SysFreeString(BSTR text);

/* Arrays: one dimension of bytes (VT_UI1), the only kind that the library exchanges. */

TELLERWORK_API SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG count);
TELLERWORK_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
TELLERWORK_API HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
TELLERWORK_API HRESULT SafeArrayRedim(SAFEARRAY* array, SAFEARRAYBOUND* bound);
TELLERWORK_API HRESULT SafeArrayLock(SAFEARRAY* array);
TELLERWORK_API HRESULT SafeArrayUnlock(SAFEARRAY* array);
/* Locks the array and gives its data in one step. Each success needs one SafeArrayUnaccessData,
   after which the pointer must not be used. */
TELLERWORK_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
TELLERWORK_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
TELLERWORK_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound);
/* Dimensions count from 1, and the bound is inclusive: the number of elements is upper - lower +
   1, so an empty array from 0 has the upper bound -1. */
TELLERWORK_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound);

/* Variants. Texts convert in German form ("12,5", "24.12.2024") and never with digit grouping: "12.50" is a type
 * mismatch, not 1250. */

TELLERWORK_API void VariantInit(VARIANT* value);
TELLERWORK_API HRESULT VariantClear(VARIANT* value);
/* Clears the target first, which must therefore be initialised; random bytes could be taken for a
   text to free. */
TELLERWORK_API HRESULT VariantCopy(VARIANT* target, const VARIANT* source);
TELLERWORK_API HRESULT VariantCopyInd(VARIANT* target, const VARIANT* source);
TELLERWORK_API HRESULT VariantChangeType(VARIANT* target, const VARIANT* source, USHORT flags, VARTYPE type);
/* Returns nonzero for success and 0 for failure. It is no HRESULT: SUCCEEDED would accept the 0. */
TELLERWORK_API INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date);
TELLERWORK_API INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* time);

/* The calling thread's error object. Getting it takes it off the thread; S_FALSE says that there was none. */

TELLERWORK_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** error);
TELLERWORK_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* error);
/* To raise an error, fill in the new object, ask it for IErrorInfo and pass that to SetErrorInfo. */
TELLERWORK_API HRESULT CreateErrorInfo(ICreateErrorInfo** error);

/* A new, empty stream in memory. There are no global memory handles, so `memory` must be null. */
TELLERWORK_API HRESULT CreateStreamOnHGlobal(void* memory, BOOL deleteOnRelease, IStream** stream);

#ifdef __cplusplus
#include <tellerwork/Interfaces.h>
#endif

#endif
