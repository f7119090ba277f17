#include "dialog/ChallengeDefinitions.h"

#include "dialog/TestDefinitions.h"
#include "dialog/qvFNXChallenge.h"
#include "foundation/MessageText.h"
#include "hbci/Catalogue.h"
#include "support/Support.h"

using namespace test;

namespace {

constexpr std::string_view kBanks = R"(<Any><Banken>
    <Bank BLZ="10020030" Hash="AA"/> <Bank BLZ="10020030" Hash="BB"/> <Bank BLZ="20030040"/>
</Banken></Any>)";

std::string FailureToDecode(std::string_view packed)
{
    return FailureOf([&] { DecodeChallengeDefinitions(packed, DefinitionsModulus()); }).description;
}

std::string BadSignatureText()
{
    return Utf8(LoadMessageText("InvalidChallengeResource"));
}

TEST(ChallengeDefinitions, AnyChangedByteIsRefused)
{
    const std::string bytes = SignDefinitions(kBanks);
    ASSERT_EQ(FailureToDecode(Deflate(bytes)), "");
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::string changed = bytes;
        changed[i] ^= 1;
        EXPECT_EQ(FailureToDecode(Deflate(changed)), BadSignatureText()) << i;
    }
}

TEST(ChallengeDefinitions, OnlyAWholeDocumentOfBoundedSizeIsRead)
{
    const auto padded = [](size_t blanks) {
        return Deflate(SignDefinitions(std::string(kBanks) + std::string(blanks, ' ')));
    };
    const std::string packed = padded(500'000);
    const std::string withoutChecksum = packed.substr(0, packed.size() - 4);
    EXPECT_EQ(DecodeChallengeDefinitions(packed, DefinitionsModulus()).bankHashes.size(), 2U);
    EXPECT_EQ(DecodeChallengeDefinitions(withoutChecksum, DefinitionsModulus()).bankHashes.size(), 2U);

    for (const std::string& bad : {std::string(), std::string(kBanks), withoutChecksum + "oops", padded(9'000'000)})
        EXPECT_EQ(FailureToDecode(bad), "Invalid Challenge Data");
    for (const std::string& cut : {packed.substr(0, packed.size() / 2), Deflate("short"), Deflate("")})
        EXPECT_EQ(FailureToDecode(cut), BadSignatureText());
    EXPECT_THAT(FailureToDecode(Deflate(SignDefinitions("<Open>"))), testing::StartsWith("Error loading XML"));
}

TEST(ChallengeDefinitions, AFailedLoadIsRepeatedAndAGoodOneIsKept)
{
    UseDefinitions("damaged");
    EXPECT_EQ(FailureOf([] { FindChallengeBank(u"10020030"); }).hr, E_FAIL);
    EXPECT_FALSE(LoadedChallengeDefinitions());

    ListBank("10020030", "AA");
    EXPECT_TRUE(FindChallengeBank(u"10020030"));
    UseDefinitions("damaged");
    EXPECT_TRUE(FindChallengeBank(u"10020030"));
}

TEST(ChallengeDefinitions, ADialogKeepsTheHashOfTheLastBankFound)
{
    UseDefinitions(Deflate(SignDefinitions(kBanks)));
    FNXChallenge challenge;
    challenge.FindChallengeBank(uR"(" or "1"="1)");
    EXPECT_FALSE(challenge.HasBank());
    challenge.FindChallengeBank(u"10020030");
    challenge.FindChallengeBank(u"99999999");
    EXPECT_EQ(Utf8(challenge.GetBankHash()), "AA");
    challenge.FindChallengeBank(u"20030040");
    EXPECT_FALSE(challenge.HasBank());
}

const qvHBCI::SyntaxNode* Named(const std::vector<qvHBCI::SyntaxNode>& nodes, const std::u16string& name)
{
    const auto node = std::ranges::find(nodes, name, &qvHBCI::SyntaxNode::name);
    return node == nodes.end() ? nullptr : &*node;
}

// The details of a record are not part of the segment's description.
bool SomeVersionHas(TextView type, const ChallengeParameter& parameter)
{
    constexpr LONG kHighestVersion = 20;
    for (LONG version = 1; version <= kHighestVersion; ++version) {
        const auto syntax = qvHBCI::FindSyntax(type, version);
        const qvHBCI::SyntaxNode* source = syntax ? Named(syntax->elements, parameter.source) : nullptr;
        if (source &&
            (parameter.detail.empty() ? source->members.empty()
                                      : !source->objectClass.empty() || Named(source->members, parameter.detail)))
            return true;
    }
    return false;
}

TEST(ChallengeDefinitions, EveryShippedParameterExistsInItsOrder)
{
    const auto shipped = LoadChallengeDefinitions();
    ASSERT_EQ(shipped->challengeSets.size(), 2U);
    for (const auto& [challengeSet, orders] : shipped->challengeSets) {
        const bool isHhd14 = challengeSet == kChallengeSetHhd14;
        EXPECT_FALSE(orders.empty());
        for (const auto& [type, name] : orders) {
            SCOPED_TRACE(Utf8(challengeSet + u" " + type));
            const auto& parameters = shipped->parameterSets.at(name).parameters;
            // An HKTAN has nine parameters, of which versions 3 and 4 need one for the order's type.
            EXPECT_LE(parameters.size(), isHhd14 ? 9U : 8U);
            for (const ChallengeParameter& parameter : parameters) {
                EXPECT_TRUE(parameter.source == u"Empty" || SomeVersionHas(type, parameter))
                    << Utf8(parameter.source + u" " + parameter.detail);
                EXPECT_FALSE(isHhd14 && parameter.isAmount);
            }
        }
    }
}

} // namespace
