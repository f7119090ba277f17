/*
 * Inserts an account at the position the caller gives, and refuses a null pointer before the list
 * is touched.
 */
#include "banking/qvFNXAccounts.h"

#include "frame/ClassCreators.h"

HRESULT FNXAccounts::Add(IFNXAccount* piAccount, LONG lBeforeIndex)
{
    return Guarded([&] {
        if (!piAccount)
            throw qvCOM::Exception(E_POINTER);
        Items().Insert(Query<IFNXAccount>(piAccount), lBeforeIndex);
    });
}

frame::NewObject NewFNXAccounts()
{
    return frame::New<FNXAccounts>();
}
