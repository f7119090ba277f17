#include "banking/qvFNXAccountData.h"

#include "banking/ParameterData.h"
#include "frame/ClassCreators.h"
#include "messages/SegmentLookup.h"
#include "qvcom/qvCOMStream.h"

namespace {

constexpr TextView kOwnerField = u"UPD";

// The places in HIUPA, which are the same in all its versions.
constexpr LONG kUserIDGroup = 2;
constexpr LONG kVersionGroup = 3;

bool IsUserData(const IPtr<IFNXSegment>& segment)
{
    return Call(segment, &IFNXSegment::get_Type) == u"HIUPA";
}

class FNXAccountData final : public ParameterData<CLSID_FNXAccountData, IFNXAccountData>
{
public:
    explicit FNXAccountData(BString userID = {}, frame::Link<IFNXCustomer> owner = {})
        : ParameterData(std::move(owner)), m_userID(std::move(userID))
    {}

    HRESULT get_UserID(BSTR* psUserID) override
    {
        return Returning(psUserID, [&] { return m_userID; });
    }
    HRESULT get_UserData(IFNXSegment** ppiSegment) override
    {
        return Returning(ppiSegment, [&] { return m_userData; });
    }

    HRESULT put_UserData(IFNXSegment* piSegment) override
    {
        return Guarded([&] {
            if (piSegment && !IsUserData(piSegment))
                return E_INVALIDARG;
            SetUserData(piSegment);
            return S_OK;
        });
    }

    HRESULT SetSegment(IFNXSegment* piSegment) override
    {
        return Guarded([&] { AddUserParameterSegment(piSegment); });
    }

    HRESULT Clear() override
    {
        return Guarded([&] {
            // Empty first, so that the owner finds in this object what it was told, and keeps it.
            ClearAll();
            if (const auto owner = Owner())
                owner->put_Fields(BString(kOwnerField).Get(), nullptr);
        });
    }

    void LoadFrom(std::istream& input) override
    {
        ClearAll();
        ReadSegmentStream(qvCOM::ReadToEnd(input), [&](const auto& segment) {
            if (IsUserData(segment))
                SetUserData(segment);
            else
                AddUserParameterSegment(segment);
        });
    }

    void SaveTo(std::ostream& output) override { SaveBytes(UserParameterBytes(*this), output, kOwnerField); }

private:
    void ClearAll()
    {
        ClearSegments();
        m_userData = nullptr;
    }

    void SetUserData(const IPtr<IFNXSegment>& segment)
    {
        const LONG version = segment ? GetSegmentLong(segment, kVersionGroup, 1) : 0;
        if (segment)
            m_userID = GetSegmentString(segment, kUserIDGroup, 1);
        m_userData = segment;
        SetVersion(version);
        SetDirty();
    }

    // Without a segment this only marks the data as changed, which an account does after editing its HIUPD.
    void AddUserParameterSegment(const IPtr<IFNXSegment>& segment)
    {
        SetDirty();
        if (!segment)
            return;
        // A segment that we cannot parse refuses the number, and is kept as the bank sent it.
        segment->put_SeqNo(0);
        Append(segment);
    }

    IPtr<IFNXSegment> m_userData;
    BString m_userID;
};

} // namespace

IPtr<IFNXAccountData> CreateAccountData(TextView userID, frame::Link<IFNXCustomer> owner)
{
    return frame::Make<FNXAccountData>(userID, std::move(owner));
}

std::string UserParameterBytes(IFNXAccountData& accountData)
{
    const auto userData = Call(&accountData, &IFNXAccountData::get_UserData);
    const auto segments = Call(&accountData, &IFNXAccountData::get_Segments);
    const std::string head = userData ? frame::SaveObjectToBytes(userData.Get(), false) : std::string();
    return head + frame::SaveObjectToBytes(segments.Get(), false);
}

frame::NewObject NewFNXAccountData()
{
    return frame::New<FNXAccountData>();
}
