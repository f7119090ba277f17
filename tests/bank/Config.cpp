/*
 * Builds ready-made TAN methods for chipTAN and photoTAN, filling in the challenge data and
 * leaving other members at their defaults.
 */
#include "bank/Config.h"

namespace testbank {
namespace {

// Prefixes a two-byte length, high byte first: 300 bytes give 1 and 44. Content above 65535 bytes
// does not fit that length.
std::string WithLength(const std::string& bytes)
{
    return std::string{static_cast<char>(bytes.size() >> 8), static_cast<char>(bytes.size())} + bytes;
}

} // namespace

TanMethod Hhd13Method(int version)
{
    return {.function = 952,
            .version = version,
            .id = "HHD1.3.2OPT",
            .name = "chipTAN optisch",
            .zkaName = "HHDOPT1",
            .zkaVersion = "1.3.2",
            .challengeData = "2908871234561012345678900512,50"};
}

TanMethod Hhd14Method()
{
    return {.function = 972,
            .id = "HHD1.4OPT",
            .name = "chipTAN optisch",
            .zkaName = "HHDOPT1",
            .zkaVersion = "1.4",
            .challengeData = "0438A01104123456710123456789008123456780512,50"};
}

// Type and image each carry their own length, so a reader can split them.
TanMethod PhotoMethod(const std::string& mimeType, const std::string& image)
{
    return {.function = 982,
            .id = "MS1.0.0",
            .name = "photoTAN",
            .challengeData = WithLength(mimeType) + WithLength(image)};
}

} // namespace testbank
