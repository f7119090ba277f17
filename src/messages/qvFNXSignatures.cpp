#include "messages/qvFNXSignatures.h"

namespace {

constexpr LONG kMaxSeqNo = 999;

class FNXSignature final : public frame::Object<CLSID_FNXSignature, IFNXSignature, ISupportErrorInfo>
{
public:
    FNXSignature(IPtr<IFNXSegment> header, IPtr<IFNXSegment> trailer)
        : m_header(std::move(header)), m_trailer(std::move(trailer))
    {}

    HRESULT get_SignatureHeaderSegment(IFNXSegment** ppiSegment) override
    {
        return Returning(ppiSegment, [&] { return m_header; });
    }
    HRESULT get_SignatureValueSegment(IFNXSegment** ppiSegment) override
    {
        return Returning(ppiSegment, [&] { return m_trailer; });
    }
    HRESULT put_SignatureHeaderAcknowledgement(IFNXSegment* piSegment) override
    {
        return Guarded([&] { Replace(m_headerAcknowledgement, piSegment); });
    }
    HRESULT get_SignatureHeaderAcknowledgement(IFNXSegment** ppiSegment) override
    {
        return Returning(ppiSegment, [&] { return m_headerAcknowledgement; });
    }
    HRESULT put_SignatureValueAcknowledgement(IFNXSegment* piSegment) override
    {
        return Guarded([&] { Replace(m_trailerAcknowledgement, piSegment); });
    }
    HRESULT get_SignatureValueAcknowledgement(IFNXSegment** ppiSegment) override
    {
        return Returning(ppiSegment, [&] { return m_trailerAcknowledgement; });
    }

private:
    // An object that is no segment leaves the field empty.
    static void Replace(IPtr<IFNXSegment>& field, IFNXSegment* segment)
    {
        const IPtr<IFNXSegment> previous = std::exchange(field, nullptr);
        field = Query<IFNXSegment>(segment);
    }

    IPtr<IFNXSegment> m_header;
    IPtr<IFNXSegment> m_trailer;
    IPtr<IFNXSegment> m_headerAcknowledgement;
    IPtr<IFNXSegment> m_trailerAcknowledgement;
};

} // namespace

HRESULT FNXSignatures::FindSignatureHeaderSeqNo(LONG lSeqNo, LONG* plIndex)
{
    return FindSeqNo(&IFNXSignature::get_SignatureHeaderSegment, lSeqNo, E_INVALIDARG, plIndex);
}

HRESULT FNXSignatures::FindSignatureValueSeqNo(LONG lSeqNo, LONG* plIndex)
{
    return FindSeqNo(&IFNXSignature::get_SignatureValueSegment, lSeqNo, DISP_E_OVERFLOW, plIndex);
}

IPtr<IFNXSignature> FNXSignatures::Add(IPtr<IFNXSegment> header, IPtr<IFNXSegment> trailer)
{
    return Items().emplace_back(frame::Make<FNXSignature>(std::move(header), std::move(trailer)));
}

HRESULT FNXSignatures::FindSeqNo(SegmentGetter getter, LONG seqNo, HRESULT outOfRange, LONG* index)
{
    return Returning(index, [&] {
        *index = frame::kNoPosition;
        if (seqNo < 0 || seqNo > kMaxSeqNo)
            throw qvCOM::Exception(outOfRange);
        return Items().Find([&](const IPtr<IFNXSignature>& signature) {
            const IPtr<IFNXSegment> segment = Call(signature, getter);
            return segment && Call(segment, &IFNXSegment::get_SeqNo) == seqNo;
        });
    });
}
