// A bank access as the user interface sees it: a customer, its life in the user store, and the wizards that maintain
// it. The wizards themselves belong to whoever answers requests. A stored contact whose record has changed saves it
// at its last release.
#pragma once

#include "qvcom/qvCOM.h"

// A contact over a record that counts as stored.
IPtr<IFNXContact> CreateContact(TextView record);
