/*
 * Copies, clears and dereferences variants. ValueSize decides which types are supported:
 * IsKnownType refuses those for which it gives 0, apart from VT_EMPTY and VT_NULL. Copying goes
 * through TakeOwnership and clearing through VariantClear, so a type that owns something must be
 * handled in both. A variant with VT_BYREF owns nothing; copying or clearing it leaves the value
 * it refers to alone.
 */
#include "platform/automation/Variants.h"

#include "platform/automation/ComError.h"

#include <cstring>

// The sizes belong to 8-byte pointers, which ValueSize relies on where it gives strings, objects
// and arrays the size of a LONGLONG.
static_assert(sizeof(VARIANT) == 24 && sizeof(DISPPARAMS) == 24 && sizeof(EXCEPINFO) == 64 && sizeof(SAFEARRAY) == 32);

namespace platform {
namespace {

VARTYPE WithoutReference(VARTYPE type)
{
    return type & static_cast<VARTYPE>(~VT_BYREF);
}

bool IsKnownType(VARTYPE type)
{
    // VT_EMPTY and VT_NULL count only without VT_BYREF, and VT_VARIANT only with it.
    return type == VT_EMPTY || type == VT_NULL || (type != VT_VARIANT && ValueSize(WithoutReference(type)) != 0);
}

// Turns a bitwise copy into one that owns its value.
HRESULT TakeOwnership(VARIANT& value)
{
    if (value.vt == kByteArrayType)
        return SafeArrayCopy(value.parray, &value.parray);
    // Copied by byte length, so an odd length and inner NULs survive. A null string stays null and
    // does not become an empty one.
    if (value.vt == VT_BSTR && value.bstrVal) {
        value.bstrVal = SysAllocStringByteLen(reinterpret_cast<char*>(value.bstrVal), SysStringByteLen(value.bstrVal));
        return value.bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    if ((value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) && value.punkVal)
        value.punkVal->AddRef();
    return S_OK;
}

} // namespace

void* ValueAddress(VARIANT& variant, VARTYPE type)
{
    // A DECIMAL takes up the variant from its first byte, type field included; the other values
    // lie behind the type.
    return type == VT_VARIANT || type == VT_DECIMAL ? static_cast<void*>(&variant) : &variant.wholeValue;
}

size_t ValueSize(VARTYPE type)
{
    switch (type) {
    case VT_I1:
    case VT_UI1:
        return sizeof(BYTE);
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return sizeof(SHORT);
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return sizeof(LONG);
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case kByteArrayType:
        return sizeof(LONGLONG);
    case VT_DECIMAL:
        return sizeof(DECIMAL);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

// Follows a reference to a variant, and then a reference to a plain value in it: VT_BYREF |
// VT_VARIANT to VT_BYREF | VT_I4 to 7 gives VT_I4 with 7. The result is a bitwise copy that still
// shares its string, object or array, so it must not be cleared.
VARIANT Dereferenced(const VARIANT& variant)
{
    constexpr VARTYPE kVariantReference = VT_BYREF | VT_VARIANT;
    const VARIANT* source = variant.vt == kVariantReference ? variant.pvarVal : &variant;
    // A second reference to a variant is refused, so the chain can't go on or run in a circle.
    if (!source || source->vt == kVariantReference || ((source->vt & VT_BYREF) && !source->byref))
        throw ComError(E_INVALIDARG);
    if (!IsKnownType(source->vt))
        throw ComError(DISP_E_BADVARTYPE);
    if (!(source->vt & VT_BYREF))
        return *source;

    const VARTYPE type = WithoutReference(source->vt);
    VARIANT value{};
    std::memcpy(ValueAddress(value, type), source->byref, ValueSize(type));
    // Set after the copy, because the bytes of a DECIMAL have just overwritten the type field.
    value.vt = type;
    return value;
}

} // namespace platform

void VariantInit(VARIANT* value)
{
    // Releases nothing, so it is meant for a variant without a value; VariantClear is for one that
    // has a value.
    if (value)
        *value = {};
}

HRESULT VariantClear(VARIANT* value)
{
    if (!value)
        return E_INVALIDARG;
    // Most variants that end have been moved from, or hold a number.
    switch (value->vt) {
    case VT_EMPTY:
        return S_OK;
    case VT_I4:
    case VT_BOOL:
    case VT_DATE:
    case VT_DECIMAL:
        *value = {};
        return S_OK;
    default:
        break;
    }
    if (!platform::IsKnownType(value->vt))
        return DISP_E_BADVARTYPE;
    // Comes before the variant is emptied because it can fail: a locked array stays in the
    // variant, and the caller gets the error.
    if (value->vt == platform::kByteArrayType) {
        if (const HRESULT hr = SafeArrayDestroy(value->parray); FAILED(hr))
            return hr;
    }
    // Emptied first: releasing an object may run code that looks at this variant.
    const VARIANT old = *value;
    *value = {};
    if (old.vt == VT_BSTR)
        SysFreeString(old.bstrVal);
    else if ((old.vt == VT_UNKNOWN || old.vt == VT_DISPATCH) && old.punkVal)
        old.punkVal->Release();
    return S_OK;
}

HRESULT VariantCopy(VARIANT* target, const VARIANT* source)
{
    if (!target || !source)
        return E_INVALIDARG;
    if (!platform::IsKnownType(source->vt))
        return DISP_E_BADVARTYPE;
    VARIANT copy = *source;
    // The copy is complete before the target is cleared. So a failure here leaves the target as it
    // was, and `target` may be the same variant as `source`.
    HRESULT hr = platform::TakeOwnership(copy);
    if (FAILED(hr))
        return hr;
    // Clearing can fail, for instance on a locked array. The target then keeps its value and the
    // new copy is released.
    hr = VariantClear(target);
    if (SUCCEEDED(hr))
        *target = copy;
    else
        VariantClear(&copy);
    return hr;
}

HRESULT VariantCopyInd(VARIANT* target, const VARIANT* source)
{
    if (!source)
        return E_INVALIDARG;
    return platform::AsResult([&] {
        const VARIANT value = platform::Dereferenced(*source);
        // VariantCopy gives the target its own value, so the borrowed `value` is left uncleared.
        // It also checks `target` for null.
        return VariantCopy(target, &value);
    });
}
