// What the bank data and the account data have in common: a version, segments, and the customer in whose record they
// are kept.
#pragma once

#include "frame/PersistentObject.h"
#include "messages/qvFNXSegments.h"
#include "platform/system/CodePage.h"

#include <ostream>

// Data that a customer keeps in its record. It fills them from there this way; any other load of them goes into the
// record, as a save does.
class RecordedData
{
public:
    static void LoadFromRecord(IUnknown* data, std::string_view bytes)
    {
        RecordedData* const recorded = frame::ImplementationOf<RecordedData>(data);
        if (!recorded)
            throw qvCOM::Exception(E_NOINTERFACE);
        recorded->m_isLoadingFromRecord = true;
        const struct Reset
        {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{recorded->m_isLoadingFromRecord};
        frame::LoadObjectFromBytes(data, bytes);
    }

protected:
    RecordedData() = default;
    ~RecordedData() = default;

    bool IsLoadingFromRecord() const { return m_isLoadingFromRecord; }

private:
    bool m_isLoadingFromRecord = false;
};

template <const CLSID& Clsid, class Interface>
class ParameterData : public frame::IFNXPersistentObjectImpl<Clsid, Interface>, public RecordedData
{
public:
    HRESULT get_Version(LONG* plVersion) final
    {
        return this->Returning(plVersion, [&] { return m_version; });
    }
    HRESULT get_Segments(IFNXSegments** ppiSegments) final
    {
        return this->Returning(ppiSegments, [&] { return Segments(); });
    }

protected:
    explicit ParameterData(frame::Link<IFNXCustomer> owner) : m_owner(std::move(owner)) {}

    IPtr<IFNXCustomer> Owner() const { return m_owner.Lock(); }
    void SetVersion(LONG version) { m_version = version; }
    void Append(const IPtr<IFNXSegment>& segment) { Call(Segments(), &IFNXSegments::Add, segment, frame::kNoPosition); }

    void ClearSegments()
    {
        Call(Segments(), &IFNXSegments::Clear);
        m_version = 0;
    }

    // Every save, wherever it goes, also updates the owner's record.
    void SaveBytes(std::string_view bytes, std::ostream& output, TextView ownerField) const
    {
        TellOwner(bytes, ownerField);
        output << bytes;
    }

    // So does a load, from whatever file, stream or data object, unless it comes from there.
    void LoadedBytes(std::string_view bytes, TextView ownerField) const
    {
        if (!IsLoadingFromRecord())
            TellOwner(bytes, ownerField);
    }

private:
    IFNXSegments* Segments() { return &m_segments; }

    void TellOwner(std::string_view bytes, TextView ownerField) const
    {
        if (const auto owner = Owner())
            Call(owner, &IFNXCustomer::put_Fields, ownerField, platform::WidenBytes(bytes));
    }

    frame::Link<IFNXCustomer> m_owner;
    LONG m_version = 0;
    ContainedSegments m_segments{*this};
};
