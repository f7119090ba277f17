/*
 * Failed conversions and wrong types become an Exception here, and Detach is reached only after
 * CheckType, so a mismatch leaves the value with its owner.
 */
#include "qvcom/Variant.h"

namespace qvCOM {

Variant::Variant(const VARIANT& other) : Variant()
{
    // The delegated constructor has already made this VT_EMPTY, which VariantCopyInd needs, as it
    // clears its destination before it copies.
    if (const HRESULT hr = VariantCopyInd(this, &other); FAILED(hr))
        throw Exception(hr);
}

Variant Variant::Converted(const VARIANT& source, VARTYPE type, Location where)
{
    Variant converted;
    if (const HRESULT hr = VariantChangeType(&converted, &source, 0, type); FAILED(hr))
        throw Exception(hr, where);
    return converted;
}

void Variant::CheckType(VARTYPE type) const
{
    if (vt != type)
        throw Exception(DISP_E_TYPEMISMATCH);
}

BString Variant::DetachBString()
{
    CheckType(VT_BSTR);
    return BString::Attach(Detach().bstrVal);
}

Array Variant::DetachArray()
{
    CheckType(kByteArrayType);
    return Array::Attach(Detach().parray);
}

IPtr<IUnknown> Variant::ToUnknown() const
{
    if (!IsObject())
        throw Exception(DISP_E_TYPEMISMATCH);
    // Good for VT_DISPATCH too, since IDispatch derives from IUnknown and both pointers share the
    // union.
    return punkVal;
}

VARIANT* Variant::Receive()
{
    Clear();
    return this;
}

} // namespace qvCOM
