// The request hub, of which there is one. It offers each request to the hosts, and leaves what they do not answer to
// the default handler. It holds no lock while it does, so any thread may call it, and so may its own sinks.
#pragma once

#include "frame/EventSource.h"
#include "frame/Object.h"
#include "store/qvFNXDefaultImpl.h"

class FNXStorage final : public frame::Object<CLSID_FNXStorage, IFNXStorage, frame::EventSource<DFNXBankingEvents>>
{
public:
    FNXStorage();

    HRESULT List(BSTR sFilter, BSTR* psData) override;
    HRESULT Read(BSTR sID, BSTR* psData) override;
    HRESULT Create(BSTR sData, BSTR* psResult) override;
    HRESULT Update(BSTR sData, BSTR* psResult) override;
    HRESULT Delete(BSTR sData, BSTR* psResult) override;
    HRESULT Execute(LONG hWnd, BSTR sData, BSTR* psResult) override;
    HRESULT CallDefaultImpl(LONG hWnd, BSTR sData, BSTR* psResult) override;

private:
    BString Send(const xml::Node& request);
    BString Answer(LONG window, const BString& request);
    BString Fire_OnCallback(LONG window, const BString& request);

    const StoreKind m_store;
};
