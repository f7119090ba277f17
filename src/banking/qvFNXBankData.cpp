/*
 * Holds a bank's parameter segments and takes the version, country code and bank code from the
 * HIBPA among them. Segments come singly through SetSegment or as a stream through LoadFrom, and
 * both ways lead to AddBankParameterSegment. Loading and saving both work with bytes made from the
 * current segments.
 */
#include "banking/qvFNXBankData.h"

#include "banking/ParameterData.h"
#include "frame/ClassCreators.h"
#include "messages/SegmentLookup.h"
#include "qvcom/qvCOMStream.h"

namespace {

constexpr TextView kOwnerField = u"BPD";

// The places in HIBPA, which are the same in all its versions.
constexpr LONG kVersionGroup = 2;
constexpr LONG kBankGroup = 3;
constexpr LONG kCountryCodeElement = 1;
constexpr LONG kBankCodeElement = 2;

class FNXBankData final : public ParameterData<CLSID_FNXBankData, IFNXBankData>
{
public:
    explicit FNXBankData(LONG countryCode = 0, BString bankCode = {}, frame::Link<IFNXCustomer> owner = {})
        : ParameterData(std::move(owner)), m_countryCode(countryCode), m_bankCode(std::move(bankCode))
    {}

    HRESULT get_CountryCode(LONG* plCountryCode) override
    {
        return Returning(plCountryCode, [&] { return m_countryCode; });
    }
    HRESULT get_BankCode(BSTR* psBankCode) override
    {
        return Returning(psBankCode, [&] { return m_bankCode; });
    }

    HRESULT SetSegment(IFNXSegment* piSegment) override
    {
        return Guarded([&] {
            if (!piSegment)
                return E_POINTER;
            AddBankParameterSegment(piSegment);
            return S_OK;
        });
    }

    HRESULT Clear() override
    {
        // The country code and bank code stay as they are until another HIBPA brings new ones.
        return Guarded([&] { ClearSegments(); });
    }

    void LoadFrom(std::istream& input) override
    {
        // Loading replaces the earlier segments instead of adding to them.
        ClearSegments();
        ReadSegmentStream(qvCOM::ReadToEnd(input), [&](const auto& segment) { AddBankParameterSegment(segment); });
        // These bytes are written anew from the segments just read, not taken from the input.
        LoadedBytes(BankParameterBytes(*this), kOwnerField);
    }

    void SaveTo(std::ostream& output) override { SaveBytes(BankParameterBytes(*this), output, kOwnerField); }

private:
    void AddBankParameterSegment(const IPtr<IFNXSegment>& segment)
    {
        SetDirty();
        // A HIBPA is read for its values and then kept like the others, so a save includes it.
        // After two of them, the values of the later one count.
        if (Call(segment, &IFNXSegment::get_Type) == u"HIBPA")
            TakeGeneralParameters(segment);
        Append(segment);
    }

    void TakeGeneralParameters(const IPtr<IFNXSegment>& segment)
    {
        // All three values are read before any member changes, so a read that throws leaves the
        // former ones in place.
        const LONG version = GetSegmentLong(segment, kVersionGroup, 1);
        const LONG countryCode = GetSegmentLong(segment, kBankGroup, kCountryCodeElement);
        m_bankCode = GetSegmentString(segment, kBankGroup, kBankCodeElement);
        m_countryCode = countryCode;
        SetVersion(version);
    }

    LONG m_countryCode;
    BString m_bankCode;
};

} // namespace

IPtr<IFNXBankData> CreateBankData(LONG countryCode, TextView bankCode, frame::Link<IFNXCustomer> owner)
{
    return frame::Make<FNXBankData>(countryCode, bankCode, std::move(owner));
}

std::string BankParameterBytes(IFNXBankData& bankData)
{
    return frame::SaveObjectToBytes(Call(&bankData, &IFNXBankData::get_Segments).Get(), false);
}

frame::NewObject NewFNXBankData()
{
    return frame::New<FNXBankData>();
}
