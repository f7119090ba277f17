// The everyday vocabulary of the rooms above: the type library, the owning values, and the ways to call an object.
#pragma once

#include "qvcom/Call.h"

#include <tellerwork/Tellerwork.h>

using qvCOM::BString;
using qvCOM::Call;
using qvCOM::CheckHR;
using qvCOM::CreateInstance;
using qvCOM::Format;
using qvCOM::IPtr;
using qvCOM::NumberText;
using qvCOM::Query;
using qvCOM::TextView;
using qvCOM::TryQuery;
using qvCOM::Variant;
