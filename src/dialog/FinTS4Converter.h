// The outside component that writes and reads the XML of FinTS 4.0; docs/components/fints4-converter.md has its
// contract. A step that fails or gives no text throws, so that half a request never reaches the bank.
#pragma once

#include "qvcom/qvCOM.h"

class FinTS4Converter
{
public:
    struct Order
    {
        IPtr<IFNXSegment> segment; // Empty when the message has no FinTS 4.0 order.
        BString xml;
    };

    // Throws when none is registered.
    FinTS4Converter();

    // The first segment that the converter takes for an order. That it takes none is a failure only if
    // `isOrderExpected`: it may well refuse the segments of an initialisation or a dialog end.
    Order ConvertFirstOrder(const IPtr<IFNXMessage>& message, const BString& customData, bool isOrderExpected) const;
    BString SignOrder(const BString& order, const IPtr<IFNXSecurity>& security, const BString& customData) const;
    BString BuildDialogInit(const BString& part, IFNXCustomer* customer, const BString& productName,
                            const BString& productVersion) const;
    BString AppendDialogControl(const BString& part) const;
    BString BuildMessage(const BString& part, const IPtr<IFNXSecurity>& security, const BString& customData) const;
    BString Compress(const BString& request) const;

    void ParseResponse(const IPtr<IFNXMessage>& target, const BString& request, const BString& response) const;

    // While tracing is on, hands over a copy with its PINs and TANs masked.
    void Trace(TextView xml) const;

private:
    IPtr<IFNXFinTS4Converter> m_component;
};
