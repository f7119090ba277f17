// One HBCI message as bytes: its raw segments in order, or else one XML document. A transport reads the request from a
// buffer and writes the reply into another, which cuts it into segments as it arrives.
#pragma once

#include "frame/Object.h"
#include "messages/SegmentScanner.h"

#include <limits>
#include <span>
#include <vector>

// The arguments of CreateStream. An index below 0 counts from the end.
inline constexpr LONG kEndOfBuffer = std::numeric_limits<LONG>::max();
inline constexpr LONG kLastRecord = -1;
inline constexpr LONG kBufferReadMode = 16;
inline constexpr LONG kBufferWriteMode = 17;

// The session key with which Encrypt and Decrypt only wrap and unwrap, as PIN/TAN does.
inline constexpr std::u16string_view kNoSessionKey = u"0000000000000000";

// The failure of a security medium, a signature or a decryption.
inline constexpr HRESULT kSecurityError = qvCOM::ControlError(fnxErrorSecurity);

class FNXMessageBuffer final : public frame::Object<CLSID_FNXMessageBuffer, IFNXMessageBuffer2, IFNXMessageBuffer4>
{
public:
    HRESULT CreateStream(LONG lBegin, LONG lEnd, LONG lAccessMode, IUnknown** ppiStream) override;
    HRESULT CopyToStream(LONG lBegin, LONG lEnd, IUnknown* piStm) override;
    HRESULT FindSegmentByType(BSTR sSegmentType, LONG* plIndex) override;
    HRESULT FindSegmentByNumber(LONG lSegmentNumber, LONG* plIndex) override;
    HRESULT EraseSegments(LONG lBegin, LONG lEnd) override;
    HRESULT SegmentInfo(LONG lIndex, BSTR* psType, LONG* plNumber, LONG* plSize) override;
    HRESULT get_SegmentCount(LONG* plSegmentCount) override;
    HRESULT get_Length(LONG* plLength) override;
    HRESULT put_MaxLength(LONG lMaxLength) override;
    HRESULT get_MaxLength(LONG* plMaxLength) override;
    HRESULT Hash(BSTR* psDigest) override;
    HRESULT Encrypt(BSTR sHexSessionKey) override;
    HRESULT Decrypt(BSTR sHexSessionKey) override;
    HRESULT DebugSetSegment(LONG lIndex, BSTR sSegmentData) override;
    HRESULT DebugGetSegment(LONG lIndex, BSTR* psSegmentData) override;
    HRESULT UpdateHNHBK() override;
    HRESULT HashByMethod(BSTR bsMethod, LONG nSignature, BSTR* psDigest) override;

    // Throws E_INVALIDARG when there is no such record.
    const SegmentRecord& RecordAt(LONG index) const;

    // What a write stream opened before the record at `index` would do with the text of one whole segment, without
    // the stream and without cutting the text again. The place is checked first, as the stream would be opened before
    // the text is known.
    size_t WritePosition(LONG index) const;
    void InsertSegment(size_t position, std::string_view segment);

private:
    class StreamLock;
    class Reader;
    class Writer;

    struct Range
    {
        size_t begin;
        size_t end;
    };

    size_t Position(LONG index) const;
    Range RangeOf(LONG begin, LONG end) const;
    std::span<const SegmentRecord> Records(Range range) const;
    void CheckUnlocked() const;
    void CheckRoom(size_t length) const;
    void Append(std::string bytes);
    std::string TakeAllRecords();
    std::string SignedBytes(size_t signatureHeader) const;
    void AppendWholeSegments(std::string_view bytes);

    std::vector<SegmentRecord> m_records;
    size_t m_length = 0; // Of all records.
    LONG m_maxLength = 0;
    std::string m_xmlPayload;
    bool m_isStreamOpen = false;
};

// A new buffer into which these bytes were written as a transport does it. Throws unless it took them all.
IPtr<IFNXMessageBuffer> CreateMessageBuffer(std::string_view bytes = {});
