// What the trace shows of a segment.
#pragma once

#include "platform/automation/Text.h"

// The segment's text, one character per byte, with each character of a PIN or TAN replaced by "*", also in segments
// that lie inside its binary blocks. A block that holds control bytes is written as "@<length>H@" and hexadecimal.
std::u16string SegmentTraceText(platform::TextView segment);
