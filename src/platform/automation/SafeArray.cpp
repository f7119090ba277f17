/*
 * Implements safe arrays for one case, a single dimension of bytes. The header and the data are
 * separate heap blocks, and SafeArrayRedim is the one place that allocates data, for new arrays
 * too. SafeArrayAccessData and SafeArrayLock raise a lock count, and while it is above zero the
 * array can be neither resized nor destroyed, so a pointer handed out stays valid. Each lock needs
 * its own unlock.
 */
#include <tellerwork/Automation.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

bool HoldsBytes(const SAFEARRAY* array)
{
    return array && array->cDims == 1 && array->cbElements == 1;
}

HRESULT CheckDimension(const SAFEARRAY* array, UINT dimension, const LONG* bound)
{
    if (!array || !bound)
        return E_INVALIDARG;
    // Dimensions count from 1, and there is only one.
    return dimension == 1 ? S_OK : DISP_E_BADINDEX;
}

} // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG count)
{
    if (type != VT_UI1)
        return nullptr;
    // The zeroed header has no data, no elements and no locks, which lets SafeArrayRedim treat it
    // as an array to grow from nothing.
    auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
    if (!array)
        return nullptr;
    array->cDims = 1;
    array->cbElements = 1;
    SAFEARRAYBOUND bound{count, lowerBound};
    if (SUCCEEDED(SafeArrayRedim(array, &bound)))
        return array;
    // A failed SafeArrayRedim has stored no data, so only the header is to be freed.
    std::free(array);
    return nullptr;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    if (!array)
        return S_OK;
    if (array->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    std::free(array->pvData);
    std::free(array);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy)
{
    if (!copy)
        return E_INVALIDARG;
    *copy = nullptr;
    if (!array)
        return S_OK;
    if (!HoldsBytes(array))
        return E_INVALIDARG;
    // The copy keeps the lower bound but starts without locks. `array` is a pointer of its own, so
    // `copy` may be the address of the variable it came from, as TakeOwnership in Variants.cpp
    // does.
    const auto [count, lowerBound] = array->rgsabound[0];
    *copy = SafeArrayCreateVector(VT_UI1, lowerBound, count);
    if (!*copy)
        return E_OUTOFMEMORY;
    std::copy_n(static_cast<const BYTE*>(array->pvData), count, static_cast<BYTE*>((*copy)->pvData));
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* array, SAFEARRAYBOUND* bound)
{
    if (!HoldsBytes(array) || !bound)
        return E_INVALIDARG;
    if (array->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    // At least one byte is requested, since a size of zero could free the block or return null. If
    // realloc fails, the old block and the header are unchanged.
    auto* data = static_cast<BYTE*>(std::realloc(array->pvData, std::max<size_t>(bound->cElements, 1)));
    if (!data)
        return E_OUTOFMEMORY;
    // Only the added bytes are cleared: growing from 3 to 5 sets bytes 3 and 4.
    if (const ULONG oldCount = array->rgsabound[0].cElements; bound->cElements > oldCount)
        std::memset(data + oldCount, 0, bound->cElements - oldCount);
    array->pvData = data;
    array->rgsabound[0] = *bound;
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array)
{
    if (!array)
        return E_INVALIDARG;
    ++array->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array)
{
    if (!array)
        return E_INVALIDARG;
    // An unlock without a lock is refused, as the unsigned count would wrap and block the array
    // for good.
    if (array->cLocks == 0)
        return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data)
{
    if (!array || !data)
        return E_INVALIDARG;
    *data = array->pvData;
    return SafeArrayLock(array);
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array)
{
    return SafeArrayUnlock(array);
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound)
{
    const HRESULT hr = CheckDimension(array, dimension, bound);
    if (SUCCEEDED(hr))
        *bound = array->rgsabound[0].lLbound;
    return hr;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound)
{
    const HRESULT hr = CheckDimension(array, dimension, bound);
    // The bound is inclusive, so an empty array with lower bound 0 gives -1. The sum is taken in
    // 64 bits to keep the unsigned count from wrapping it.
    if (SUCCEEDED(hr))
        *bound = static_cast<LONG>(LONGLONG{array->rgsabound[0].lLbound} + array->rgsabound[0].cElements - 1);
    return hr;
}
