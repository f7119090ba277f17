// Challenge definitions of a test's own, signed with a key that is made for the test. They take the place of the
// built-in ones in this program only, and must do so before the first bank lookup.
#pragma once

#include <string>
#include <string_view>

namespace test {

// The signature, followed by the document.
std::string SignDefinitions(std::string_view document);
// Of the key that signs, big-endian.
std::string DefinitionsModulus();
std::string Deflate(std::string_view bytes);

// `packed` becomes the resource.
void UseDefinitions(std::string packed);
// The shipped definitions, with this one bank and the hash of its signature key.
void ListBank(std::string_view bankCode, std::string_view hash);

} // namespace test
