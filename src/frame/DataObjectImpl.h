// The base of the classes that are a buffer of bytes: the library's data object, and the records of binary elements.
// Their stream form is exactly those bytes, and they are never dirty.
#pragma once

#include "frame/PersistentObject.h"
#include "platform/system/CodePage.h"
#include "qvcom/qvCOMStream.h"

namespace frame {

// `Interface` is IFNXDataObject2 or extends it.
template <const CLSID& Clsid, class Interface = IFNXDataObject2>
class DataObjectImpl : public IFNXPersistentObjectImpl<Clsid, Interface>
{
public:
    HRESULT PutData(SAFEARRAY** ppsaData) final
    {
        return this->Guarded([&] { m_bytes = qvCOM::Array::CopyOf(ArrayAt(ppsaData)).Bytes(); });
    }

    HRESULT GetData(SAFEARRAY** ppsaData) final
    {
        return this->Guarded([&] {
            qvCOM::Array copy = m_bytes.empty() ? qvCOM::Array() : qvCOM::Array(m_bytes);
            CheckHR(SafeArrayDestroy(ArrayAt(ppsaData)));
            *ppsaData = copy.Detach();
        });
    }

    HRESULT PutString(BSTR sData) final
    {
        return this->Guarded([&] { m_bytes = platform::LowBytes(sData); });
    }
    HRESULT GetString(BSTR* psData) final
    {
        return this->Returning(psData, [&] { return BString(m_bytes); });
    }
    HRESULT WriteToObject(IUnknown* piObject) final
    {
        return this->Guarded([&] { LoadObjectFromBytes(piObject, m_bytes); });
    }

    HRESULT ReadFromObject(IUnknown* piObject) final
    {
        return this->Guarded([&] { m_bytes = SaveObjectToBytes(piObject, false); });
    }

    void LoadFrom(std::istream& input) final { m_bytes = qvCOM::ReadToEnd(input); }
    void SaveTo(std::ostream& output) final { output << m_bytes; }

    std::string_view Bytes() const { return m_bytes; }

private:
    static SAFEARRAY* ArrayAt(SAFEARRAY** address)
    {
        if (!address)
            throw qvCOM::Exception(E_POINTER);
        return *address;
    }

    std::string m_bytes;
};

} // namespace frame
