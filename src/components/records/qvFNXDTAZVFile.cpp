// A file of foreign payments: a header (Q), the payments (T), each with its reports to the central bank (U, V, W), and
// a trailer (Z).

#include "components/records/FixedRecord.h"
#include "components/records/Records.h"
#include "frame/DataObjectImpl.h"

#include <vector>

namespace {

constexpr size_t kPaymentSize = 768;
constexpr size_t kOtherRecordSize = 256;
constexpr std::string_view kReportKinds = "UVW";

constexpr Field kHeaderBankCode{6, 8};
constexpr Field kHeaderCustomerNumber{14, 10};

constexpr Field kPaymentMyBankCode{6, 8};
constexpr Field kPaymentMyAccountNumber{17, 10};
constexpr Field kPaymentHisBank{54, 11};
constexpr Field kPaymentHisAccount{421, 35};
constexpr Field kPaymentCurrency{456, 3};
constexpr Field kPaymentAmount{459, 17}; // In thousandths.
constexpr Field kPaymentKind{651, 2};

constexpr Field kTrailerSum{6, 15}; // Of the whole units, over all currencies.

constexpr LONGLONG kCurrencyUnitsPerThousandth = 10;

// It has its own copy of the record, since the file may be given other bytes while a host holds the payment.
class FNXDTAZVPayment final : public frame::Object<CLSID_FNXDTAZVFile, IFNXDTAZVPayment, ISupportErrorInfo>
{
public:
    explicit FNXDTAZVPayment(const FixedRecord& record) : m_bytes(record.Bytes()) {}

    // Slashes fill the field in front of a bank code or a short BIC.
    HRESULT get_HisBankcode(BSTR* psHisBankcode) override
    {
        return Returning(psHisBankcode, [&] {
            const std::string_view bank = Record().Text(kPaymentHisBank);
            return BString(bank.substr(std::min(bank.find_first_not_of('/'), bank.size())));
        });
    }

    HRESULT get_HisAccount(BSTR* psHisAccount) override
    {
        return Returning(psHisAccount, [&] { return BString(Record().Text(kPaymentHisAccount)); });
    }

    HRESULT get_Currency(BSTR* psCurrency) override
    {
        return Returning(psCurrency, [&] { return BString(Record().Text(kPaymentCurrency)); });
    }

    HRESULT get_Amount(CY* pcyAmount) override
    {
        return Returning(pcyAmount, [&] { return CY{Record().Number(kPaymentAmount) * kCurrencyUnitsPerThousandth}; });
    }

    HRESULT get_Kind(LONG* plKind) override
    {
        return Returning(plKind, [&] { return Record().Number(kPaymentKind); });
    }

private:
    FixedRecord Record() const
    {
        std::string_view bytes = m_bytes;
        return {bytes, 'T', kPaymentSize};
    }

    std::string m_bytes;
};

struct Contents
{
    FixedRecord header;
    std::vector<FixedRecord> payments;
    FixedRecord trailer;
};

void SkipReports(std::string_view& bytes)
{
    while (kReportKinds.find(FixedRecord::KindOfNext(bytes)) != std::string_view::npos) {
        const FixedRecord report(bytes, FixedRecord::KindOfNext(bytes), kOtherRecordSize);
    }
}

std::vector<FixedRecord> TakePayments(std::string_view& bytes)
{
    std::vector<FixedRecord> payments;
    while (FixedRecord::KindOfNext(bytes) == 'T') {
        payments.emplace_back(bytes, 'T', kPaymentSize);
        SkipReports(bytes);
    }
    return payments;
}

Contents Split(std::string_view bytes)
{
    return {{bytes, 'Q', kOtherRecordSize}, TakePayments(bytes), {bytes, 'Z', kOtherRecordSize}};
}

// The header has a customer number, which need not be an account, so the account to be debited is the first payment's.
class FNXDTAZVFile final : public frame::DataObjectImpl<CLSID_FNXDTAZVFile, IFNXDTAZVRecord>
{
public:
    HRESULT get_MyBankcode(BSTR* psMyBankcode) override
    {
        return Returning(psMyBankcode, [&] {
            const Contents file = Split(Bytes());
            return BString(file.payments.empty() ? file.header.Digits(kHeaderBankCode)
                                                 : file.payments.front().Digits(kPaymentMyBankCode));
        });
    }

    HRESULT get_MyAccountNumber(BSTR* psMyAccountNumber) override
    {
        return Returning(psMyAccountNumber, [&] {
            const Contents file = Split(Bytes());
            return file.payments.empty() ? file.header.NumberText(kHeaderCustomerNumber)
                                         : file.payments.front().NumberText(kPaymentMyAccountNumber);
        });
    }

    HRESULT get_TotalAmount(BSTR* psTotalAmount) override
    {
        return Returning(psTotalAmount, [&] { return Split(Bytes()).trailer.NumberText(kTrailerSum); });
    }

    HRESULT get_Count(LONG* plCount) override
    {
        return Returning(plCount, [&] { return Split(Bytes()).payments.size(); });
    }

    HRESULT get_Item(LONG lIndex, IFNXDTAZVPayment** ppiItem) override
    {
        return Returning(ppiItem, [&] {
            const Contents file = Split(Bytes());
            if (lIndex < 0 || lIndex >= std::ssize(file.payments))
                throw qvCOM::Exception(E_INVALIDARG);
            return frame::Make<FNXDTAZVPayment>(file.payments[static_cast<size_t>(lIndex)]);
        });
    }
};

} // namespace

frame::NewObject NewFNXDTAZVFile()
{
    return frame::New<FNXDTAZVFile>();
}
