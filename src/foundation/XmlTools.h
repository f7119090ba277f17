// Making and loading the library's XML documents, the status element of an answer, and small helpers for nodes.
#pragma once

#include "platform/xml/Dom.h"
#include "qvcom/qvCOM.h"

// The namespaces that the prefixes enc, fintstype and trans have in the paths of every document made here.
inline constexpr TextView kXmlEncryptionNamespace = u"http://www.w3.org/2001/04/xmlenc#";
inline constexpr TextView kFinTSTypesNamespace = u"http://www.fints.org/spec/xmlschema/4.0/final/types";
inline constexpr TextView kFinTSTransactionsNamespace = u"http://www.fints.org/spec/xmlschema/4.0/final/transactions";

// Every other status code is an error.
inline constexpr LONG kStatusOK = 0;
inline constexpr LONG kStatusNotFound = 1; // Or cancelled.

// Keeps white space and does not validate.
xml::Document CreateXMLDocument();
// An empty text gives an empty handle. Malformed XML throws qvCOM::Error "Error loading XML: ...".
xml::Document LoadXML(TextView text);
// An embedded resource, by the name of its file. Its bytes are in the encoding that they declare, else UTF-8.
xml::Document LoadXmlResource(std::string_view name);

// Appends a Status element.
void SetStatus(const xml::Node& parent, LONG code, TextView description);
// A Status element as a text of its own, of at most 499 characters. It is always well-formed.
BString FormatStatusXml(LONG code, TextView description);

// The code of the node's Status child when that is 0 or 1, and 0 without such a child. Any other code is thrown as a
// qvCOM::Error with the description, and an empty handle as E_FAIL. To check an answer, pass RootOf(answer).
LONG CheckStatusCode(const xml::Node& node);
// 0 when the node's Status child confirms the request with code 0 and "OK", else 1. Throws as CheckStatusCode does.
LONG GetRequestResult(const xml::Node& node);

// The root element; an empty handle for an empty handle.
xml::Node RootOf(const xml::Document& document);

// These give the empty text when there is no such node.
BString GetNodeText(const xml::Node& node, TextView path);
BString GetAttributeText(const xml::Node& element, TextView name);

void SetAttributeText(const xml::Node& element, TextView name, TextView value);
void RemoveNodeByXPath(const xml::Node& root, TextView path);

// Sets the text of the child of this name, which is appended when missing, and returns it. The name is never read as a
// path, so it may come from outside. The prefix fintstype stands for its namespace.
xml::Node SetElementText(const xml::Node& parent, TextView name, TextView value);
xml::Node SetElementInt(const xml::Node& parent, TextView name, LONG value);

// The text as the content of an element.
std::u16string EscapeXml(TextView text);

// XML that may be shown or logged: the content of every PIN, NewPIN and TAN element, in any case and with any prefix,
// is replaced by asterisks. The text need not be well-formed; without its end tag, the next end tag counts.
std::u16string MaskXmlSecrets(TextView text);
// The same for the markup of a node, which stays as it is.
std::u16string MaskXmlSecrets(const xml::Node& node);
