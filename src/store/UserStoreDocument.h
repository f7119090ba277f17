// The document of the encrypted user store and its file, "vozuvir.xml.crypted": UTF-8 under two-key triple DES. A
// missing file is made from the INI store. The document is parsed once, and again when another process has saved.
//
// The functions that are passed in run under a lock: they must call no host, and keep no node of the document.
#pragma once

#include "platform/xml/Dom.h"

#include <functional>

void ReadUserStore(const std::function<void(const xml::Document& store)>& read);

// Starts from what is on disk, and saves when `change` returns true. After a failure the store is as it was.
void ChangeUserStore(const std::function<bool(const xml::Document& store)>& change);

// Every Customer element, in document order.
std::vector<xml::Node> RecordsOf(const xml::Document& store);

// The key of a record in this store is a GUID.
void AssignNewID(const xml::Node& record);
