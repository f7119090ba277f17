#include "banking/HhdChallenge.h"

#include "foundation/Utility.h"
#include "foundation/XmlTools.h"
#include "platform/system/CodePage.h"

namespace {

struct HhdVersion
{
    TextView number;
    size_t totalLengthDigits;
    LONG longestStartCode;
    int dataElements;
    LONG longestDataElement;
};

constexpr HhdVersion kHhd13{
    .number = u"3", .totalLengthDigits = 2, .longestStartCode = 8, .dataElements = 2, .longestDataElement = 12};
constexpr HhdVersion kHhd14{
    .number = u"4", .totalLengthDigits = 3, .longestStartCode = 12, .dataElements = 3, .longestDataElement = 36};

constexpr size_t kLengthDigits = 2;
constexpr size_t kControlByteDigits = 2;
constexpr unsigned kControlByteFollows = 0x80;

class ChallengeReader
{
public:
    ChallengeReader(const HhdVersion& version, std::string_view challenge, const xml::Node& request)
        : m_version(version), m_rest(challenge), m_optTan(SetElementText(request, u"OptTan", {}))
    {
        SetElementText(m_optTan, u"Version", version.number);
        Take(version.totalLengthDigits);
    }

    // As many of `count` characters as there are.
    std::string_view Take(size_t count)
    {
        const std::string_view head = m_rest.substr(0, count);
        m_rest.remove_prefix(head.size());
        return head;
    }

    LONG TakeDecimalLength() { return ParseLong(platform::WidenBytes(Take(kLengthDigits))); }

    void ReadFromStartCode(LONG startCodeLength)
    {
        if (!ReadPart(u"StartCode", startCodeLength, m_version.longestStartCode))
            return;
        // An empty data element may stand before one that is filled.
        for (int number = 1; number <= m_version.dataElements; ++number)
            ReadPart(Format(u"BDE{}", number), TakeDecimalLength(), m_version.longestDataElement);
    }

private:
    bool ReadPart(TextView name, LONG length, LONG longest)
    {
        if (length < 1 || length > longest || std::cmp_greater(length, m_rest.size()))
            return false;
        const std::u16string text = platform::FromAnsi(Take(static_cast<size_t>(length)));
        if (!xml::IsValidText(text))
            return false;
        SetElementText(m_optTan, name, text);
        return true;
    }

    const HhdVersion& m_version;
    std::string_view m_rest;
    xml::Node m_optTan;
};

} // namespace

void ParseChallengeHHDUC13(std::string_view challenge, const xml::Node& request)
{
    ChallengeReader reader(kHhd13, challenge, request);
    reader.ReadFromStartCode(reader.TakeDecimalLength());
}

void ParseChallengeHHDUC14(std::string_view challenge, const xml::Node& request)
{
    ChallengeReader reader(kHhd14, challenge, request);
    const unsigned length = qvCOM::ParseHexNumberA(reader.Take(kLengthDigits), kLengthDigits);
    if (length & kControlByteFollows)
        reader.Take(kControlByteDigits);
    reader.ReadFromStartCode(static_cast<LONG>(length & ~kControlByteFollows));
}
