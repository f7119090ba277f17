/*
 * Builds payment files as fixed-width text and reads them back through late-bound record objects.
 * Record places texts in a line of blanks, and Dtaus and Dtazv join such records into whole files.
 * The tests compare the bytes, the totals and the single payments, and then check that damaged
 * files give no total.
 */
#include "support/LateBound.h"

using namespace test;

namespace {

// Blanks, with texts at positions that count from 1.
std::string Record(size_t size, std::initializer_list<std::pair<size_t, std::string_view>> fields)
{
    // A text has to end within the size, since a longer one would lengthen the record and shift
    // those after it. An empty text leaves the blanks.
    std::string record(size, ' ');
    for (const auto& [position, text] : fields)
        record.replace(position - 1, text.size(), text);
    return record;
}

std::string Dtaus(std::string_view executionDate, std::string_view currency)
{
    // The C records say 187 but fill 256 characters, the next multiple of 128. The last record
    // holds the count, one sum for each currency and the check sums: with "1" at position 128 the
    // sum is 1250, read as 12,5, and with a blank it is 777, read as 7,77.
    return Record(128, {{1, "0128AGK1002003000000000ANNA"},
                        {61, "00012345679999999999"},
                        {96, executionDate},
                        {128, currency}}) +
           Record(256, {{1, "0187C"}}) + Record(256, {{1, "0187C"}}) +
           Record(128, {{1, "0128E     "
                            "0000002"
                            "0000000000777"
                            "00000000000004711"
                            "00000000020040060"
                            "0000000001250"}});
}

std::string Payment(std::string_view bank, std::string_view account, std::string_view amount, std::string_view kind)
{
    return Record(768, {{1, "0768T10020031EUR0001234567"}, {54, bank}, {421, account}, {456, amount}, {649, kind}});
}

std::string Dtazv()
{
    // The bank code and account in the Q record differ from those in the payments, which are the
    // ones expected back. The W record between the payments must not count as one. The closing
    // total of 1203 adds the whole units, 1200 and 3, without the decimals.
    return Record(256, {{1, "0256Q100200300000000099"}}) +
           Payment("ABCDUS33XXX", "/US4711", "USD00000000001200505", "0100") + Record(256, {{1, "0256W"}}) +
           Payment("///20030040", "/815", "EUR00000000000003000", "0025") +
           Record(256, {{1, "0256Z000000000001203000000000000002"}});
}

// As the challenge generator gets a record: from the data object of a binary element.
LateBound Restored(const char16_t* progID, const std::string& bytes)
{
    const LateBound data(u"Norvik.FNXDataObject");
    data(u"PutString", BString(bytes));
    const LateBound record(progID);
    data(u"WriteToObject", record.Object());
    return record;
}

TEST(Records, HandOutTheBytesThatTheyWereGiven)
{
    // The length is given because the text contains a zero byte, at which a plain literal would
    // end.
    const std::string bytes("\r\n:20:M\xFCller\0@@-", 16);
    for (const char16_t* progID :
         {u"Norvik.FNXSwiftTextBlock", u"Norvik.FNXDTAUSFile", u"Norvik.FNXDTAZVFile", u"Norvik.FNXSwiftStatement.1",
          u"Norvik.FNXSwiftInterimTransactionReport.1", u"Norvik.FNXSwiftStatementOfHoldings"})
        EXPECT_EQ(Restored(progID, bytes)(u"GetString").ToBString().CopyToChars(), bytes) << Utf8(progID);
}

TEST(Records, DtausTellsItsAccountAndSums)
{
    const LateBound euros = Restored(u"Norvik.FNXDTAUSFile", Dtaus("24122012", "1") + "\r\n");
    EXPECT_EQ(euros.Text(u"Count"), "2");
    EXPECT_EQ(euros.Text(u"MyBankcode"), "10020030");
    EXPECT_EQ(euros.Text(u"MyAccountNumber"), "1234567");
    EXPECT_EQ(euros.Text(u"AccountNumberCheckSum"), "00000000000004711");
    EXPECT_EQ(euros.Text(u"TotalAmount"), "12,5");
    EXPECT_EQ(Utf8(euros(u"ExecutionDate").ToDate().Format(u"YYYYMMDD")), "20121224");

    const LateBound marks = Restored(u"Norvik.FNXDTAUSFile", Dtaus("", " "));
    EXPECT_EQ(marks.Text(u"TotalAmount"), "7,77");
    EXPECT_EQ(marks(u"ExecutionDate").date, 0);
}

TEST(Records, DtazvFindsItsPaymentsBetweenTheReports)
{
    const LateBound file = Restored(u"Norvik.FNXDTAZVFile", Dtazv());
    EXPECT_EQ(file.Text(u"Count"), "2");
    EXPECT_EQ(file.Text(u"MyBankcode"), "10020031");
    EXPECT_EQ(file.Text(u"MyAccountNumber"), "1234567");
    EXPECT_EQ(file.Text(u"TotalAmount"), "1203");
    for (const LONG index : {-1, 2})
        EXPECT_EQ(FailureOf([&] { file(u"Item", index); }).hr, E_INVALIDARG);

    const LateBound first = file(u"Item", 0);
    const LateBound second = file(u"Item", 1);
    // Emptying the file after fetching the payments shows that they keep their own data.
    file(u"PutString", u"");
    const auto describe = [](const LateBound& payment) {
        return fmt::format("{} {} {} {} {}", payment.Text(u"HisBankcode"), payment.Text(u"HisAccount"),
                           payment.Text(u"Currency"), payment.Text(u"Amount"), payment.Text(u"Kind"));
    };
    // The last three digits of the amount are decimals, so 1200505 is 1200,505. Of the four digits
    // of the kind the last two come back: 0100 gives 0 and 0025 gives 25.
    EXPECT_EQ(describe(first), "ABCDUS33XXX /US4711 USD 1200,505 0");
    EXPECT_EQ(describe(second), "20030040 /815 EUR 3 25");
}

TEST(Records, GiveNoSumOfAFileThatIsCutOrGarbled)
{
    for (const auto& [progID, whole] :
         {std::pair{u"Norvik.FNXDTAUSFile", Dtaus("", "1")}, std::pair{u"Norvik.FNXDTAZVFile", Dtazv()}}) {
        const LateBound file(progID);
        const auto sumOf = [&](const std::string& bytes) {
            file(u"PutString", BString(bytes));
            return FailureOf([&] { file(u"TotalAmount"); }).hr;
        };
        for (size_t size = 0; size < whole.size(); ++size)
            ASSERT_EQ(sumOf(whole.substr(0, size)), E_FAIL) << size;
        std::string garbled = whole;
        // The last "12" begins the total in both files, 1250 and 1203, so the length stays right
        // and only the number is broken.
        garbled[garbled.rfind("12")] = '-';
        EXPECT_EQ(sumOf(garbled), E_FAIL);
    }
}

} // namespace
