// How a customer has its own orders executed in a dialog, without knowing whether that waits for the answer.
#pragma once

#include "frame/Task.h"
#include "qvcom/qvCOM.h"

#include <functional>

struct OrderAnswer
{
    IPtr<IFNXMessage> message;
    LONG resultCode = 0;
};

using OrderRunner = std::function<frame::Task<OrderAnswer>(IPtr<IFNXSegment> order)>;
