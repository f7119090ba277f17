// The elements of a segment description as a collection of objects that hosts can read and change.
#pragma once

#include "hbci/Description.h"

IPtr<IFNXSyntaxElements> NewSyntaxElements(std::vector<qvHBCI::ElementDescription> description);

// What the collection says right now. It may be an object of the host's.
std::vector<qvHBCI::ElementDescription> DescriptionOf(const IPtr<IFNXSyntaxElements>& elements);
