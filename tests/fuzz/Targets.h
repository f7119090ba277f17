// The fuzz targets. Each hands any bytes to a part of the library that reads outside input, and checks what must hold
// whatever they are. They need a temporary home.
#pragma once

#include "qvcom/qvCOM.h"

#include <array>
#include <stdexcept>

namespace fuzz {

// MessageTargets.cpp
void Response(std::string_view input);
void StoredMessage(std::string_view input);
void TraceMasking(std::string_view input);

// SegmentTarget.cpp
void Segment(std::string_view input);
std::string InventSegment(std::string_view input, unsigned seed);

// DocumentTargets.cpp
void IniStore(std::string_view input);
void XmlStore(std::string_view input);
void Sepa(std::string_view input);
void Challenge(std::string_view input);
std::string RearrangeXml(std::string_view input, unsigned seed);

struct Target
{
    std::string_view name; // Also that of its folder in seeds/.
    void (*run)(std::string_view input);
    // Makes inputs that changing bytes would hardly ever reach.
    std::string (*invent)(std::string_view input, unsigned seed) = nullptr;
};

inline constexpr Target kTargets[] = {
    {"response", Response},          {"segment", Segment, InventSegment},
    {"message", StoredMessage},      {"ini", IniStore},
    {"xml", XmlStore, RearrangeXml}, {"sepa", Sepa, RearrangeXml},
    {"challenge", Challenge},        {"trace", TraceMasking},
};

// Any exception that leaves a target is a finding.
inline void Require(bool holds, const char* rule)
{
    if (!holds)
        throw std::logic_error(rule);
}

inline void RequireSame(std::string_view expected, std::string_view actual, const char* rule)
{
    if (expected != actual)
        throw std::logic_error(fmt::format("{}\nexpected: {:?}\n  actual: {:?}", rule, expected, actual));
}

// The library may refuse an input, but only with an error of its own.
template <class Action>
bool Succeeds(Action action)
{
    try {
        action();
        return true;
    } catch (const platform::ComError&) {
        return false;
    }
}

// For an input that is several things, such as two files. Form feeds separate them, and the last takes the rest.
template <size_t Count>
std::array<std::string_view, Count> Split(std::string_view input)
{
    std::array<std::string_view, Count> parts;
    for (size_t i = 0; i + 1 < Count; ++i)
        parts[i] = platform::TakeUntil(input, '\f');
    parts.back() = input;
    return parts;
}

} // namespace fuzz
