// A file of domestic payments: a header (A), the payments (C) and a trailer with their count and sums (E).

#include "components/records/FixedRecord.h"
#include "components/records/Records.h"
#include "frame/DataObjectImpl.h"

namespace {

// A payment takes several blocks, but the header and the trailer take one each.
constexpr size_t kBlockSize = 128;

// Positions count from 1, so {8, 8} covers the bytes at the indexes 7 to 14.
constexpr Field kHeaderBankCode{8, 8};
constexpr Field kHeaderAccountNumber{61, 10};
constexpr Field kHeaderExecutionDate{96, 8};
constexpr Field kHeaderCurrency{128, 1};
constexpr std::string_view kEuro = "1";

constexpr Field kTrailerCount{11, 7};
constexpr Field kTrailerSumInMarks{18, 13};
constexpr Field kTrailerSumOfAccountNumbers{31, 17};
constexpr Field kTrailerSumInEuros{65, 13};

// CY counts ten-thousandths of a unit: 12345 cents become 1234500, which is 123.45.
constexpr LONGLONG kCurrencyUnitsPerCent = 100;

class FNXDTAUSFile final : public frame::DataObjectImpl<CLSID_FNXDTAUSFile, IFNXDTARecord>
{
public:
    HRESULT get_Count(LONG* plCount) override
    {
        return Returning(plCount, [&] { return Trailer().Number(kTrailerCount); });
    }

    HRESULT get_MyBankcode(BSTR* psMyBankcode) override
    {
        // Digits keeps leading zeros, whereas NumberText drops them from the account number below:
        // 0001234567 is returned as 1234567.
        return Returning(psMyBankcode, [&] { return BString(Header().Digits(kHeaderBankCode)); });
    }

    HRESULT get_MyAccountNumber(BSTR* psMyAccountNumber) override
    {
        return Returning(psMyAccountNumber, [&] { return Header().NumberText(kHeaderAccountNumber); });
    }

    HRESULT get_ExecutionDate(DATE* pdtExecutionDate) override
    {
        return Returning(pdtExecutionDate, [&] {
            const FixedRecord header = Header();
            // The test for blanks must come first, since Number throws on them. Blanks and zeros
            // both mean that no date is given.
            if (header.Text(kHeaderExecutionDate).empty() || header.Number(kHeaderExecutionDate) == 0)
                return qvCOM::Date();
            return qvCOM::Date::Parse(BString(header.Digits(kHeaderExecutionDate)), "DDMMYYYY");
        });
    }

    HRESULT get_TotalAmount(CY* pcyTotalAmount) override
    {
        return Returning(pcyTotalAmount, [&] {
            // Any value other than "1", a blank included, selects the sum in marks.
            const Field sum = Header().Text(kHeaderCurrency) == kEuro ? kTrailerSumInEuros : kTrailerSumInMarks;
            return CY{Trailer().Number(sum) * kCurrencyUnitsPerCent};
        });
    }

    HRESULT get_AccountNumberCheckSum(BSTR* psAccountNumberCheckSum) override
    {
        return Returning(psAccountNumberCheckSum,
                         [&] { return BString(Trailer().Digits(kTrailerSumOfAccountNumbers)); });
    }

private:
    FixedRecord Header() const
    {
        // The constructor advances the view it is given, so it gets a local one. Reading the bytes
        // anew for each call means that nothing has to be reset when they change.
        std::string_view bytes = Bytes();
        return {bytes, 'A', kBlockSize};
    }

    // Some programs end the file with a line break, which makes no block.
    FixedRecord Trailer() const
    {
        // The division drops an incomplete block at the end: 385 bytes make 3 blocks, and the
        // trailer starts at index 256. A single block can only be the header, so the view is then
        // empty and the constructor throws.
        const size_t blocks = Bytes().size() / kBlockSize;
        std::string_view last = blocks > 1 ? Bytes().substr((blocks - 1) * kBlockSize) : std::string_view();
        return {last, 'E', kBlockSize};
    }
};

} // namespace

frame::NewObject NewFNXDTAUSFile()
{
    return frame::New<FNXDTAUSFile>();
}
