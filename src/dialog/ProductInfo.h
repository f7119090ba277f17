// How the host program introduces itself to the bank.
#pragma once

#include "qvcom/qvCOM.h"

struct ProductInfo
{
    BString name;
    BString version;
};

// For a customer that names no product: the host's file name and the library's version.
const ProductInfo& DefaultProductInfo();
