// The owner of one VARIANT. It is a VARIANT, and can be passed wherever one is expected.
#pragma once

#include "qvcom/Array.h"
#include "qvcom/IPtr.h"
#include "qvcom/Values.h"

namespace qvCOM {

inline constexpr VARTYPE kByteArrayType = VT_ARRAY | VT_UI1;

constexpr VARIANT_BOOL ToVariantBool(bool value)
{
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

class Variant : public VARIANT
{
public:
    Variant() : VARIANT{} {}
    // A deep copy. A reference is followed, so that the copy never points into the caller's memory.
    Variant(const VARIANT& other);
    Variant(const Variant& other) : Variant(static_cast<const VARIANT&>(other)) {}
    Variant(Variant&& other) noexcept : VARIANT(other.Detach()) {}
    // Many variants end empty, having been moved from, and need no call.
    ~Variant()
    {
        if (vt != VT_EMPTY)
            VariantClear(this);
    }

    // A template, so that no pointer turns into a truth value on the way.
    Variant(std::same_as<bool> auto value) : Variant() { Set(VT_BOOL, boolVal, ToVariantBool(value)); }
    Variant(SHORT value) : Variant() { Set(VT_I2, iVal, value); }
    Variant(LONG value) : Variant() { Set(VT_I4, lVal, value); }
    Variant(double value) : Variant() { Set(VT_R8, dblVal, value); }
    Variant(Currency value) : Variant() { Set(VT_CY, cyVal, value.Get()); }
    Variant(Date value) : Variant() { Set(VT_DATE, date, value.Get()); }
    Variant(const Decimal& value) : Variant() { Set(VT_DECIMAL, decVal, value.Get()); }
    Variant(BString text) : Variant() { Set(VT_BSTR, bstrVal, text.Detach()); }
    Variant(BSTR text) : Variant(BString(text)) {}
    Variant(const char16_t* text) : Variant(BString(text)) {}
    Variant(std::u16string_view text) : Variant(BString(text)) {}
    Variant(const std::u16string& text) : Variant(BString(text)) {}
    explicit Variant(std::string_view bytes) : Variant(BString(bytes)) {}
    Variant(Array bytes) : Variant() { Set(kByteArrayType, parray, bytes.Detach()); }
    Variant(IDispatch* object) : Variant() { Set(VT_DISPATCH, pdispVal, IPtr(object).Detach()); }
    Variant(IUnknown* object) : Variant() { Set(VT_UNKNOWN, punkVal, IPtr(object).Detach()); }
    template <class T>
    Variant(const IPtr<T>& object) : Variant(object.Get())
    {}

    Variant& operator=(Variant other) noexcept
    {
        std::swap(static_cast<VARIANT&>(*this), static_cast<VARIANT&>(other));
        return *this;
    }

    // These take a value over without copying it.
    static Variant Attach(BSTR text) { return BString::Attach(text); }
    static Variant Attach(SAFEARRAY* bytes) { return Array::Attach(bytes); }

    // The value in another type, by the standard conversion.
    static Variant Converted(const VARIANT& source, VARTYPE type, Location where = Location::current());

    bool IsEmpty() const { return vt == VT_EMPTY; }
    bool IsObject() const { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

    // These convert, and leave the variant as it is.
    LONG ToLong() const { return vt == VT_I4 ? lVal : Converted(*this, VT_I4).lVal; }
    bool ToBool() const { return Converted(*this, VT_BOOL).boolVal != VARIANT_FALSE; }
    Date ToDate() const { return Date(Converted(*this, VT_DATE).date); }
    Decimal ToDecimal() const { return Decimal(*this); }
    BString ToBString() const { return Converted(*this, VT_BSTR).DetachBString(); }
    BSTR ToBSTR() const { return ToBString().Detach(); }
    Array ToByteArray() const { return Converted(*this, kByteArrayType).DetachArray(); }

    // These throw DISP_E_TYPEMISMATCH unless the type is exactly right.
    void CheckType(VARTYPE type) const;
    BString DetachBString();
    BSTR DetachBSTR() { return DetachBString().Detach(); }
    Array DetachArray();
    IPtr<IUnknown> ToUnknown() const;

    void ChangeType(VARTYPE type) { ChangeType(type, *this); }
    void ChangeType(VARTYPE type, const VARIANT& source) { *this = Converted(source, type); }
    void Clear() { *this = {}; }

    // These give a plain VARIANT that the receiver clears.
    VARIANT Detach() noexcept { return std::exchange(static_cast<VARIANT&>(*this), VARIANT{}); }
    VARIANT GetCopy() const { return Variant(*this).Detach(); }

    // For an out parameter: the variant is emptied first.
    VARIANT* Receive();

private:
    template <class T>
    void Set(VARTYPE type, T& field, std::type_identity_t<T> value)
    {
        field = value;
        vt = type; // Last, because a DECIMAL overlays it.
    }
};

} // namespace qvCOM
