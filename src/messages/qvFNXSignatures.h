// The signatures of a message in the order in which they were given. Each is a header and a trailer segment, with the
// bank's acknowledgement of either.
#pragma once

#include "frame/Collection.h"

class FNXSignatures
    : public frame::FNXCollectionBase<frame::Object<CLSID_FNXSignatures, IFNXSignatures, ISupportErrorInfo>,
                                      IFNXSignature, DISP_E_BADINDEX>
{
public:
    HRESULT FindSignatureHeaderSeqNo(LONG lSeqNo, LONG* plIndex) final;
    HRESULT FindSignatureValueSeqNo(LONG lSeqNo, LONG* plIndex) final;

    // Appends a new signature. Its header is missing when a trailer was read without one; no search matches that.
    IPtr<IFNXSignature> Add(IPtr<IFNXSegment> header, IPtr<IFNXSegment> trailer);

private:
    using SegmentGetter = HRESULT (IFNXSignature::*)(IFNXSegment**);

    HRESULT FindSeqNo(SegmentGetter getter, LONG seqNo, HRESULT outOfRange, LONG* index);
};
