/*
 * Instantiates the enumerator for dispatch objects; each variant handed out carries a reference
 * that its receiver must release.
 */
#include "qvcom/Enumerator.h"

namespace qvCOM {
namespace {

VARIANT AsVariant(const IPtr<IDispatch>& item)
{
    return Variant(item).Detach();
}

} // namespace

IPtr<IUnknown> NewEnumHelper(std::vector<IPtr<IDispatch>> items)
{
    return Enumerator<IEnumVARIANT, IPtr<IDispatch>, AsVariant>::Over(std::move(items));
}

} // namespace qvCOM
