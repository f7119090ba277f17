// The creators that the library's class table names. Each is defined beside its class, in a room above.
#pragma once

#include "frame/Server.h"

frame::NewObject NewFNXAccountData();
frame::NewObject NewFNXBankData();
frame::NewObject NewFNXBanking();
frame::NewObject NewFNXMessage();
frame::NewObject NewFNXSegment();
frame::NewObject NewFNXDataObject();
frame::NewObject NewFNXMessageBuffer();
frame::NewObject NewFNXMonitor();
frame::NewObject NewFNXSegments();
frame::NewObject NewFNXSyntax();
frame::NewObject NewFNXSyntaxSegment();
frame::NewObject NewFNXSyntaxElements();
frame::NewObject NewFNXStorage();
frame::NewObject NewFNXCustomer();
frame::NewObject NewFNXContact();
frame::NewObject NewFNXContacts();
frame::NewObject NewFNXAccount();
frame::NewObject NewFNXAccounts();
frame::NewObject NewFNXSepaMessage();
frame::NewObject NewFNXSepaOrders();
frame::NewObject NewFNXSepaOrder();
