// The description of one segment type and version as an object that hosts can read and change.
#pragma once

#include "qvcom/qvCOM.h"

// `description` is the text form of the elements. Throws when it is malformed.
IPtr<IFNXSyntaxSegment> NewSyntaxSegment(TextView name, LONG version, TextView description, TextView title);
