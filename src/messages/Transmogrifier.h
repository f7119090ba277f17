// Converts a segment to and from XML. The root SEGMENT has the head as attributes, and the values as elements that are
// named and ordered by the segment's description. A segment without a description is TYPE_E_ELEMENTNOTFOUND.
#pragma once

#include "qvcom/qvCOM.h"

namespace Transmogrifier {

BString GetXML(IFNXSegment& segment);

// The segment has been reset. After a failure it keeps the head and the values that were stored until then.
void PutXML(TextView text, IFNXSegment& segment);

} // namespace Transmogrifier
