/* Drives the counter from C, through nothing but the exported functions and the slot numbers. */

#include <tellerwork/Automation.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The condition runs exactly once, so it may hold the call under test. A failure prints the line
   and ends the program with status 1. */
#define CHECK(condition) ((condition) ? (void)0 : (fprintf(stderr, "line %d: %s\n", __LINE__, #condition), exit(1)))

/* C lets a function pointer be cast to another function pointer type and back, so one table holds
   functions of different signatures. SLOT casts back to the real one before the call. */
typedef void (*Slot)(void);

/* SLOT(object, number, parameter types after the object) is the function in that slot. */
#define SLOT(object, number, ...) ((HRESULT(*)(void*, ##__VA_ARGS__))(*(Slot**)(object))[number])
#define RELEASE(object) SLOT(object, 2)(object)

static const IID kCounterEvents = {0x5B0E6C1A, 0x7D42, 0x4E8B, {0x9A, 0x31, 0x0C, 0x6F, 0x2D, 0x84, 0xE7, 0x04}};

struct Sink
{
    /* Has to come first: a caller of a COM object finds the function table through the pointer at
       its start. */
    const Slot* slots;
    LONG references, old, now;
};

static HRESULT SinkAddRef(struct Sink* sink)
{
    return ++sink->references;
}

static HRESULT SinkRelease(struct Sink* sink)
{
    return --sink->references;
}

static HRESULT SinkQueryInterface(struct Sink* sink, REFIID iid, void** object)
{
    /* Other IIDs are refused, IID_IUnknown and IID_IDispatch too, so Advise has to ask for the
       event interface by its own IID. */
    if (memcmp(iid, &kCounterEvents, sizeof(IID)) != 0)
        return E_NOINTERFACE;
    SinkAddRef(*object = sink);
    return S_OK;
}

static HRESULT SinkInvoke(struct Sink* sink, DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* arguments)
{
    CHECK(id == 1 && iid && locale == LOCALE_USER_DEFAULT && flags == DISPATCH_METHOD && arguments->cArgs == 2);
    /* DISPPARAMS lists arguments last first, so index 1 holds the old count and index 0 the new
       one. */
    sink->old = arguments->rgvarg[1].lVal;
    sink->now = arguments->rgvarg[0].lVal;
    return S_OK;
}

/* Compares the text and frees it, so the caller must not use it again. The expected size counts
   the terminator and SysStringByteLen does not: u"Test.Counter.1" gives 28 + 2 = 30 bytes. */
static int TakeText(BSTR text, const char16_t* expected, size_t bytes)
{
    const int equal = SysStringByteLen(text) + sizeof(OLECHAR) == bytes && memcmp(text, expected, bytes) == 0;
    SysFreeString(text);
    return equal;
}

/* A macro, because sizeof needs the literal itself; inside a function it would measure a pointer. */
#define TEXT_IS(text, expected) TakeText(text, expected, sizeof(expected))

static HRESULT CallByName(void* object, OLECHAR* name, VARIANT argument, VARIANT* result, EXCEPINFO* exception)
{
    DISPID id = DISPID_UNKNOWN;
    DISPPARAMS arguments = {&argument, NULL, 1, 0};
    CHECK(SLOT(object, 5, REFIID, OLECHAR**, UINT, LCID, DISPID*)(object, &IID_NULL, &name, 1, 0, &id) == S_OK);
    return SLOT(object, 6, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                UINT*)(object, id, &IID_NULL, 0, DISPATCH_METHOD, &arguments, result, exception, NULL);
}

static void CheckCallsAndEvents(void* counter)
{
    /* Slots 3 to 5 stay null, so the counter can call nothing but IUnknown and Invoke here. */
    static const Slot slots[7] = {(Slot)SinkQueryInterface, (Slot)SinkAddRef,
                                  (Slot)SinkRelease, [6] = (Slot)SinkInvoke};
    struct Sink sink = {slots, 0, 0, 0};
    void *container = NULL, *point = NULL;
    DWORD cookie = 0;
    CHECK(SLOT(counter, 0, REFIID, void**)(counter, &IID_IConnectionPointContainer, &container) == S_OK);
    CHECK(SLOT(container, 4, REFIID, void**)(container, &kCounterEvents, &point) == S_OK);
    CHECK(SLOT(point, 5, void*, DWORD*)(point, &sink, &cookie) == S_OK);

    LONG value = 0;
    CHECK(SLOT(counter, 8, LONG)(counter, 40) == S_OK);
    CHECK(SLOT(counter, 9, LONG, LONG*)(counter, 2, &value) == S_OK && value == 42);
    CHECK(sink.old == 40 && sink.now == 42);

    VARIANT result;
    /* The case of the name is ignored, and the 16-bit 8 is widened to a LONG: 42 + 8 = 50. */
    CHECK(CallByName(counter, u"add", (VARIANT){.vt = VT_I2, .iVal = 8}, &result, NULL) == S_OK);
    CHECK(result.vt == VT_I4 && result.lVal == 50 && sink.now == 50);

    /* The sink lives in this stack frame, so the connection point must have dropped its references
       before the function returns. */
    CHECK(SLOT(point, 6, DWORD)(point, cookie) == S_OK && sink.references == 0);
    RELEASE(point);
    RELEASE(container);
}

static void CheckErrors(void* counter)
{
    LONG value = 0;
    IErrorInfo* error = NULL;
    BSTR text = NULL;
    CHECK(SLOT(counter, 9, LONG, LONG*)(counter, -1, &value) == E_INVALIDARG && GetErrorInfo(0, &error) == S_OK);
    CHECK(SLOT(error, 4, BSTR*)(error, &text) == S_OK && TEXT_IS(text, u"Test.Counter.1"));
    CHECK(SLOT(error, 5, BSTR*)(error, &text) == S_OK && TEXT_IS(text, u"Rückwärts geht es nicht."));
    RELEASE(error);

    EXCEPINFO exception;
    /* Invoke reports the same failure as DISP_E_EXCEPTION and puts the method's own code in scode. */
    CHECK(CallByName(counter, u"Add", (VARIANT){.vt = VT_I4, .lVal = -1}, NULL, &exception) == DISP_E_EXCEPTION);
    CHECK(exception.scode == E_INVALIDARG && TEXT_IS(exception.bstrSource, u"Test.Counter.1"));
    CHECK(TEXT_IS(exception.bstrDescription, u"Rückwärts geht es nicht."));
}

static int CounterIsLoaded(void)
{
    char line[1024];
    int found = 0;
    FILE* mappings = fopen("/proc/self/maps", "r");
    while (fgets(line, sizeof line, mappings))
        found = found || strstr(line, "/counter.so");
    fclose(mappings);
    return found;
}

int main(void)
{
    CLSID clsid;
    void* counter = NULL;
    CHECK(CLSIDFromProgID(u"Test.Counter", &clsid) == S_OK);
    CHECK(CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID_IDispatch, &counter) == S_OK);
    CheckCallsAndEvents(counter);
    CheckErrors(counter);

    CoFreeUnusedLibraries();
    CHECK(CounterIsLoaded());
    /* A count of 0 shows that the checks gave back the references they took; after that the
       library may go. */
    CHECK(RELEASE(counter) == 0);
    CoFreeUnusedLibraries();
    CHECK(!CounterIsLoaded());
    return 0;
}
