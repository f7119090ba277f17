/*
 * Converts a VARIANT from one type to another behind VariantChangeType. The source is dereferenced
 * first, then Convert chooses the field that belongs to the target type. Conversions to and from
 * numbers meet in ToNumber, while date texts, truth words, byte arrays and objects take routes of
 * their own. The helpers report failure by throwing ComError, and AsResult at the outer edge makes
 * the HRESULT from it.
 */
#include "platform/automation/ComError.h"
#include "platform/automation/Dates.h"
#include "platform/automation/Number.h"
#include "platform/automation/Variants.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace platform {
namespace {

// A float needs one digit more than it guarantees, or 99999.99 would not survive.
constexpr int kFloatDigits = 7;
constexpr int kDoubleDigits = 15;

// VT_NULL, VT_ERROR and objects reach the default case and have no numeric value. A VT_BOOL is
// read through iVal, so true converts to the integer -1, not 1.
Number ToNumber(const VARIANT& value)
{
    switch (value.vt) {
    case VT_EMPTY:
        return {};
    case VT_I1:
        return {value.cVal};
    case VT_UI1:
        return {value.bVal};
    case VT_I2:
    case VT_BOOL:
        return {value.iVal};
    case VT_UI2:
        return {value.uiVal};
    case VT_I4:
    case VT_INT:
        return {value.lVal};
    case VT_UI4:
    case VT_UINT:
        return {value.ulVal};
    case VT_I8:
        return {value.llVal};
    case VT_UI8:
        return {value.ullVal};
    case VT_R4:
        return Number::From(value.fltVal, kFloatDigits);
    case VT_R8:
    case VT_DATE:
        return Number::From(value.dblVal, kDoubleDigits);
    case VT_CY:
        return Number::From(value.cyVal);
    case VT_DECIMAL:
        return Number::From(value.decVal);
    case VT_BSTR:
        return Number::Parse(value.bstrVal);
    default:
        throw ComError(DISP_E_TYPEMISMATCH);
    }
}

template <class Integer>
Integer ToInteger(const VARIANT& value)
{
    using Limits = std::numeric_limits<Integer>;
    // The cast relies on Number::ToInteger keeping to the limits it is given, for a BYTE 0 to 255.
    return static_cast<Integer>(ToNumber(value).ToInteger(Limits::min(), Limits::max()));
}

double ToDouble(const VARIANT& value)
{
    // Doubles and dates are taken as they are, since the way through Number would limit them to
    // kDoubleDigits digits.
    return value.vt == VT_R8 || value.vt == VT_DATE ? value.dblVal : ToNumber(value).ToDouble();
}

float ToFloat(const VARIANT& value)
{
    const double wide = ToDouble(value);
    // Casting a double beyond the range of float is undefined behaviour, so it is refused before
    // the cast. A NaN compares false here and goes through.
    if (std::abs(wide) > std::numeric_limits<float>::max())
        throw ComError(DISP_E_OVERFLOW);
    return static_cast<float>(wide);
}

// A number counts as days, so the integer 45650 becomes 24.12.2024. A text has to look like a date
// or a time: the text "45650" throws.
DATE ToDate(const VARIANT& value)
{
    const DATE date = value.vt == VT_BSTR ? ParseDate(value.bstrVal) : ToDouble(value);
    if (!IsValidDate(date))
        throw ComError(DISP_E_OVERFLOW);
    return date;
}

bool ToBool(const VARIANT& value)
{
    // The words have to be caught before the numeric route. Every other text goes on to
    // Number::Parse, and what it reads is true unless it is zero.
    if (value.vt == VT_BSTR) {
        if (EqualsNoCase(value.bstrVal, u"True") || EqualsNoCase(value.bstrVal, u"Wahr"))
            return true;
        if (EqualsNoCase(value.bstrVal, u"False") || EqualsNoCase(value.bstrVal, u"Falsch"))
            return false;
    }
    return ToNumber(value).digits != 0;
}

// Turns the null by which the string and array allocators report failure into an exception.
template <class T>
T* Allocated(T* memory)
{
    if (!memory)
        throw ComError(E_OUTOFMEMORY);
    return memory;
}

// Between a text and a byte array the bytes are copied as they lie in memory.
BSTR ToText(const VARIANT& value)
{
    switch (value.vt) {
    case VT_EMPTY:
        return AllocateString({});
    case VT_DATE:
        return AllocateString(FormatDate(value.date));
    case kByteArrayType:
        // Only the first bound is read, as a length in bytes, so this counts on an array of one
        // dimension. A null array gives the empty text.
        return value.parray ? Allocated(SysAllocStringByteLen(static_cast<const char*>(value.parray->pvData),
                                                              value.parray->rgsabound[0].cElements))
                            : AllocateString({});
    default:
        return AllocateString(ToNumber(value).ToText());
    }
}

SAFEARRAY* ToByteArray(const VARIANT& value)
{
    if (value.vt != VT_BSTR)
        throw ComError(DISP_E_TYPEMISMATCH);
    // Bytes, not characters: the text "AB" fills an array of four. The terminator is not counted.
    const UINT length = SysStringByteLen(value.bstrVal);
    SAFEARRAY* array = Allocated(SafeArrayCreateVector(VT_UI1, 0, length));
    std::memcpy(array->pvData, TextView(value.bstrVal).data(), length);
    return array;
}

// The reference that QueryInterface adds passes to the caller. A null object is not queried and
// stays null under the new type.
IUnknown* ToObject(const VARIANT& value, REFIID iid)
{
    void* object = nullptr;
    if ((value.vt != VT_UNKNOWN && value.vt != VT_DISPATCH) ||
        (value.punkVal && FAILED(value.punkVal->QueryInterface(iid, &object))))
        throw ComError(DISP_E_TYPEMISMATCH);
    return static_cast<IUnknown*>(object);
}

// Sets the one field of `result` that `type` names. If a helper throws, the type of `result` has
// not changed yet, so its owner does not try to free a value that was never made.
void Convert(const VARIANT& value, VARTYPE type, VARIANT& result)
{
    switch (type) {
        // clang-format off
    case VT_EMPTY:
    // The value is simply dropped, so any source can become Empty or Null.
    case VT_NULL:        break;
    case VT_I1:          result.cVal = ToInteger<int8_t>(value); break;
    case VT_UI1:         result.bVal = ToInteger<BYTE>(value); break;
    case VT_I2:          result.iVal = ToInteger<SHORT>(value); break;
    case VT_UI2:         result.uiVal = ToInteger<USHORT>(value); break;
    case VT_I4:
    case VT_INT:         result.lVal = ToInteger<LONG>(value); break;
    case VT_UI4:
    case VT_UINT:        result.ulVal = ToInteger<ULONG>(value); break;
    case VT_I8:          result.llVal = ToInteger<LONGLONG>(value); break;
    case VT_UI8:         result.ullVal = ToInteger<ULONGLONG>(value); break;
    case VT_R4:          result.fltVal = ToFloat(value); break;
    case VT_R8:          result.dblVal = ToDouble(value); break;
    case VT_CY:          result.cyVal = ToNumber(value).ToCurrency(); break;
    case VT_DECIMAL:     result.decVal = ToNumber(value).ToDecimal(); break;
    case VT_DATE:        result.date = ToDate(value); break;
    case VT_BOOL:        result.boolVal = ToBool(value) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_BSTR:        result.bstrVal = ToText(value); break;
    case VT_UNKNOWN:     result.punkVal = ToObject(value, IID_IUnknown); break;
    case VT_DISPATCH:    result.punkVal = ToObject(value, IID_IDispatch); break;
    case kByteArrayType: result.parray = ToByteArray(value); break;
    case VT_ERROR:       throw ComError(DISP_E_TYPEMISMATCH);
    default:             throw ComError(DISP_E_BADVARTYPE);
        // clang-format on
    }
    // Last, because a DECIMAL overlays the type.
    result.vt = type;
}

} // namespace
} // namespace platform

HRESULT VariantChangeType(VARIANT* target, const VARIANT* source, USHORT /*flags*/, VARTYPE type)
{
    if (!target || !source)
        return E_INVALIDARG;
    return platform::AsResult([&] {
        // A plain VARIANT rather than a ScopedVariant, because the contents still belong to the
        // source and must not be cleared here.
        const VARIANT value = platform::Dereferenced(*source);
        if (value.vt == type)
            return VariantCopy(target, &value);
        // The new value is built aside and `target` cleared only afterwards. So `target` may be
        // the same VARIANT as `source`, and a failed conversion leaves it as it was.
        platform::ScopedVariant result;
        platform::Convert(value, type, result);
        platform::ThrowIfFailed(VariantClear(target));
        *target = result.Detach();
        return S_OK;
    });
}
