// One bank account. What the bank says about it lives in its HIUPD segment, and everything else in extra fields.
#pragma once

#include "frame/Object.h"
#include "platform/xml/Dom.h"

// The account does not keep `customer` alive, and acts as if it had none once that has ended. `extraFields` is an XML
// element with one child for each field; changes are also written to `recordElement`. Any of the four may be empty.
IPtr<IFNXAccount1> CreateAccount(frame::Link<IFNXCustomer> customer, IPtr<IFNXSegment> segment, TextView extraFields,
                                 xml::Node recordElement);

// An account of no customer, such as the other party of a payment. It costs little more than the texts put into it.
IPtr<IFNXAccount1> CreateAccount();
