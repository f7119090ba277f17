// The signed data set that the library carries: the key hashes of banks, and what an HKTAN says of each kind of order.
// resources/ChallengeDefinitions.xml explains the entries. Once loaded they never change, so threads share them.
#pragma once

#include "qvcom/qvCOM.h"

#include <map>
#include <vector>

inline constexpr std::string_view kChallengeResource = "ChallengeDefinitions.bin";
inline constexpr std::string_view kChallengeModulusResource = "ChallengeModulus.hex";

// The challenge sets for HHD 1.4 and for the devices before it.
inline constexpr TextView kChallengeSetHhd14 = u"HHD14";
inline constexpr TextView kChallengeSetGad = u"GAD";

struct ChallengeParameter
{
    std::u16string source;
    std::u16string detail;
    bool isMandatory = true;
    bool isAmount = false;
};

struct ChallengeDefinitions
{
    template <class T>
    using ByName = std::map<std::u16string, T, std::less<>>;

    struct ParameterSet
    {
        std::u16string challengeClass;
        std::vector<ChallengeParameter> parameters;
    };

    ByName<std::u16string> bankHashes;
    // In each challenge set, the name of the parameter set for each segment type.
    ByName<ByName<std::u16string>> challengeSets;
    ByName<ParameterSet> parameterSets;
};

// Inflates the bytes of the resource, checks their signature with the big-endian RSA modulus, and reads the document.
ChallengeDefinitions DecodeChallengeDefinitions(std::string_view packed, std::string_view modulus);

// The built-in definitions. After a failure, the next call tries again.
std::shared_ptr<const ChallengeDefinitions> LoadChallengeDefinitions();
// Null until they have been loaded.
std::shared_ptr<const ChallengeDefinitions> LoadedChallengeDefinitions();
