// What the platform's own code needs to know about the inside of a VARIANT.
#pragma once

#include <tellerwork/Automation.h>

namespace platform {

inline constexpr VARTYPE kByteArrayType = VT_ARRAY | VT_UI1;

// A VARIANT that is cleared at the end of its scope.
struct ScopedVariant : VARIANT
{
    ScopedVariant() : VARIANT{} {}
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    ~ScopedVariant() { VariantClear(this); }

    VARIANT Detach()
    {
        const VARIANT value = *this;
        vt = VT_EMPTY;
        return value;
    }
};

// Where a variant keeps a value of this type, and how many bytes it takes there.
void* ValueAddress(VARIANT& variant, VARTYPE type);
size_t ValueSize(VARTYPE type);

// The value behind any references, still owned by whoever owned it. Throws for a null reference or an unknown type.
VARIANT Dereferenced(const VARIANT& variant);

} // namespace platform
