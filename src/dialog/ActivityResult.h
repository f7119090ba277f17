// What a host reads in HBCIResultCode and HBCIResult, and how a failure becomes that.
#pragma once

#include "qvcom/qvCOM.h"

struct ActivityResult
{
    LONG code = 0;
    BString text;
};

// These three work only inside a catch block, on the exception that is being handled.
ActivityResult ResultOfFailure();
// An HBCI return code is thrown on as fnxErrorCantBuildMessage.
[[noreturn]] void RethrowAsPreparationFailure();
// An HBCI return code is thrown on as fnxErrorCantParseMessage, and remains the code of its result.
[[noreturn]] void RethrowAsResponseFailure();
