// The module list, with which every trace file opens: what is installed, in which version, and whether it is signed.
#pragma once

#include "qvcom/qvCOM.h"

// The answer "FilelistRs". The modules are read, never loaded, so one that was changed runs no code.
BString BuildFileList();
