#include "dialog/ProductInfo.h"

#include "foundation/ModuleInfo.h"
#include "foundation/Utility.h"
#include "platform/system/Lasting.h"

const ProductInfo& DefaultProductInfo()
{
    constexpr size_t kMaxNameLength = 25;
    constexpr size_t kMaxVersionLength = 5;
    static const platform::Lasting<ProductInfo> product(
        {Format(u"QVFNX/{}", ExeBaseName()).View().substr(0, kMaxNameLength), GetOwnVersionString(kMaxVersionLength)});
    return *product;
}
