// The description of one segment type and version as an object that hosts can read and change.
#pragma once

#include "hbci/ParsedDescriptions.h"

// `description` is the text form of the elements. Throws when it is malformed.
IPtr<IFNXSyntaxSegment> NewSyntaxSegment(TextView name, LONG version, TextView description, TextView title);
// A description of the catalogue. Each segment makes its own objects of the shared elements, and looks up the built-in
// title of its type, when they are first asked for.
IPtr<IFNXSyntaxSegment> NewSyntaxSegment(TextView name, LONG version,
                                         std::shared_ptr<const qvHBCI::DescriptionElements> elements);
