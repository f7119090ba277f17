// Condenses the return messages of a parsed reply into the worst code and a list of the warnings and errors.
#pragma once

#include "qvcom/qvCOM.h"

class qvFNXSegmentWrapper;

class ReturnMessageSummary
{
public:
    // Never fails. A reply without a message acknowledgement counts as 9999, and an acknowledgement that cannot be read
    // as 9000.
    void Evaluate(IFNXMessage* response);

    // 0 when there was neither a warning nor an error.
    LONG WorstCode() const { return m_worstCode; }
    bool IsOk() const;
    // One line for each, such as "Konto gesperrt:4711 (9210)\r\n".
    const std::u16string& Messages() const { return m_messages; }

private:
    void AddMessageAcknowledgements(IFNXMessage* response);
    void AddSignatureAcknowledgements(IFNXMessage* response);
    void AddTransactionAcknowledgements(IFNXMessage* response);
    void AddOrphanAcknowledgements(IFNXMessage* response);
    void AddAcknowledgement(const qvFNXSegmentWrapper& segment, LONG threshold);
    void AddText(LONG code, TextView text, LONG threshold);

    LONG m_worstCode = 0;
    std::u16string m_messages;
};
