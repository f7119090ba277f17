// A list of accounts: those of a customer, or one that a host fills itself.
#pragma once

#include "frame/Collection.h"

class FNXAccounts final
    : public frame::FNXCollectionBase<frame::Object<CLSID_FNXAccounts, IFNXAccounts, ISupportErrorInfo>, IFNXAccount>
{
public:
    HRESULT Add(IFNXAccount* piAccount, LONG lBeforeIndex) override;
};
