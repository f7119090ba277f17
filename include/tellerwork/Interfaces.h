// The standard COM interfaces as C++ classes. None has a virtual destructor, so that the slot numbers hold. Each
// names its id (`kIid`) and the interface that it extends (`BaseInterface`).
#pragma once

#include <tellerwork/Automation.h>

// The root of every interface here, and so without a `BaseInterface`. Its methods take slots 0 to
// 2 in each table; their order is part of the binary contract.
struct IUnknown
{
    static constexpr const IID& kIid = IID_IUnknown;

    // A success adds a reference that the caller must release. Asking for IID_IUnknown must give
    // the same pointer each time, since that is how two references are recognised as one object.
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    // The returned count is for diagnosis only and decides nothing.
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

struct IClassFactory : IUnknown
{
    using BaseInterface = IUnknown;
    static constexpr const IID& kIid = IID_IClassFactory;

    // With an `outer` object the caller must ask for IID_IUnknown, as aggregation requires.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    // Keeps the server loaded while no object of it exists. Each TRUE needs a later FALSE.
    virtual HRESULT LockServer(BOOL lock) = 0;
};

// Takes slots 3 to 6, so an interface derived from it starts its own methods at slot 7.
struct IDispatch : IUnknown
{
    using BaseInterface = IUnknown;
    static constexpr const IID& kIid = IID_IDispatch;

    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    // The first name is the member, any others are its parameters.
    virtual HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) = 0;
    // `result` may be null when the caller wants none. `badArgument` receives an index into
    // `rgvarg`, which counts from the last argument.
    virtual HRESULT Invoke(DISPID id, REFIID reserved, LCID locale, WORD flags, DISPPARAMS* arguments, VARIANT* result,
                           EXCEPINFO* exception, UINT* badArgument) = 0;
};

struct IEnumVARIANT : IUnknown
{
    using BaseInterface = IUnknown;
    static constexpr const IID& kIid = IID_IEnumVARIANT;

    // S_FALSE means that fewer than `count` items came; only `fetched` of them are filled, and the
    // caller clears each.
    virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** copy) = 0;
};

struct IErrorInfo : IUnknown
{
    using BaseInterface = IUnknown;
    static constexpr const IID& kIid = IID_IErrorInfo;

    virtual HRESULT GetGUID(GUID* iid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    // The caller owns the text and frees it, which Check in Com.h leaves to Text.
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;
};

// The writing side of an error object, with IErrorInfo as the reading side. It takes plain texts
// where the other hands out BSTRs.
struct ICreateErrorInfo : IUnknown
{
    using BaseInterface = IUnknown;
    static constexpr const IID& kIid = IID_ICreateErrorInfo;

    virtual HRESULT SetGUID(REFGUID iid) = 0;
    virtual HRESULT SetSource(LPCOLESTR source) = 0;
    virtual HRESULT SetDescription(LPCOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPCOLESTR helpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD helpContext) = 0;
};

struct ISupportErrorInfo : IUnknown
{
    using BaseInterface = IUnknown;
    static constexpr const IID& kIid = IID_ISupportErrorInfo;

    // S_OK says that methods of `iid` set the error object. Otherwise an object found on the
    // thread may stem from an earlier call.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

struct ISequentialStream : IUnknown
{
    using BaseInterface = IUnknown;
    static constexpr const IID& kIid = IID_ISequentialStream;

    // Near the end fewer bytes than asked for may come, so rely on `read` and not on the result
    // code alone.
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
    virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;
};

// Read and Write hold slots 3 and 4 through the base, so Seek is slot 5.
struct IStream : ISequentialStream
{
    using BaseInterface = ISequentialStream;
    static constexpr const IID& kIid = IID_IStream;

    // A move by 0 from STREAM_SEEK_CUR only reports the position. `position` may be null.
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
    virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) = 0;
    virtual HRESULT Stat(STATSTG* status, DWORD flags) = 0;
    // The copy shares the bytes but has a position of its own.
    virtual HRESULT Clone(IStream** copy) = 0;
};

struct IPersist : IUnknown
{
    using BaseInterface = IUnknown;
    static constexpr const IID& kIid = IID_IPersist;

    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IPersistStream : IPersist
{
    using BaseInterface = IPersist;
    static constexpr const IID& kIid = IID_IPersistStream;

    // S_OK means changed and S_FALSE unchanged. Both pass SUCCEEDED, so compare with S_OK.
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
};

// Repeats the methods of IPersistStream without extending it, so a pointer to one must not be cast
// to the other; use QueryInterface.
struct IPersistStreamInit : IPersist
{
    using BaseInterface = IPersist;
    static constexpr const IID& kIid = IID_IPersistStreamInit;

    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
    // Called instead of Load, to start an object with its defaults.
    virtual HRESULT InitNew() = 0;
};

struct IPersistFile : IPersist
{
    using BaseInterface = IPersist;
    static constexpr const IID& kIid = IID_IPersistFile;

    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(LPCOLESTR fileName, DWORD mode) = 0;
    // A null name saves to the current file. `remember` decides whether a given name becomes the
    // current one.
    virtual HRESULT Save(LPCOLESTR fileName, BOOL remember) = 0;
    virtual HRESULT SaveCompleted(LPCOLESTR fileName) = 0;
    virtual HRESULT GetCurFile(LPOLESTR* fileName) = 0;
};

struct IEnumConnections : IUnknown
{
    using BaseInterface = IUnknown;
    static constexpr const IID& kIid = IID_IEnumConnections;

    // Each `pUnk` comes with a reference for the caller to release.
    virtual HRESULT Next(ULONG count, CONNECTDATA* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** copy) = 0;
};

// Declared ahead because point and container refer to each other.
struct IConnectionPointContainer;

struct IConnectionPoint : IUnknown
{
    using BaseInterface = IUnknown;
    static constexpr const IID& kIid = IID_IConnectionPoint;

    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    // The point asks `sink` for its event interface, so the sink's QueryInterface must know that
    // id. Keep the cookie: Unadvise takes nothing else.
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;
};

struct IEnumConnectionPoints : IUnknown
{
    using BaseInterface = IUnknown;
    static constexpr const IID& kIid = IID_IEnumConnectionPoints;

    virtual HRESULT Next(ULONG count, IConnectionPoint** items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** copy) = 0;
};

struct IConnectionPointContainer : IUnknown
{
    using BaseInterface = IUnknown;
    static constexpr const IID& kIid = IID_IConnectionPointContainer;

    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
    // The caller releases the point. An event interface that the object does not offer gives
    // CONNECT_E_NOCONNECTION.
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};
