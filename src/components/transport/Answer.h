// The bank's answer on its way into the incoming message buffer.
#pragma once

#include "qvcom/qvCOM.h"

#include <mutex>

namespace transport {

// Far above any statement or document, and low enough that an endless answer does no harm.
inline constexpr size_t kMaxAnswerSize = size_t{32} << 20;

// Throws a Failure for more than kMaxAnswerSize.
void CheckAnswerSize(size_t size);

// Whether the bytes are a segment head, or the start of one.
bool BeginsLikeSegment(std::string_view bytes);

class Answer
{
public:
    explicit Answer(IFNXMessageBuffer* buffer);

    // These throw a Failure when the buffer does not take the bytes. The first tells whether the message is complete.
    bool AppendSegments(std::string_view bytes);
    void PutDocument(std::string_view bytes);

    // Lets the buffer go. Any thread may call it, and from then on the buffer is not touched.
    void Close();

private:
    bool Write(std::string_view bytes);

    std::mutex m_mutex;
    IPtr<IStream> m_stream;
    std::string m_head;
    size_t m_size = 0;
};

// All bytes of an outgoing buffer, be they segments or a document.
std::string ReadMessage(IFNXMessageBuffer* buffer);

} // namespace transport
