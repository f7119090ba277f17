// The creators of the two payment files, whose contents the TAN challenges quote.
#pragma once

#include "frame/Server.h"

frame::NewObject NewFNXDTAUSFile();
frame::NewObject NewFNXDTAZVFile();
