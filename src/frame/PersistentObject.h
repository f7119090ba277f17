// The base of the classes that save themselves to a file or a stream. A class writes LoadFrom and SaveTo, and gets
// IFNXPersistentObject and the standard persistence interfaces.
#pragma once

#include "frame/Object.h"

#include <iosfwd>

namespace frame {

// The part that does not depend on the class.
class Persistence
{
public:
    // The class's stream form. Failures throw.
    virtual void LoadFrom(std::istream& input) = 0;
    virtual void SaveTo(std::ostream& output) = 0;

    // Only the class sets it; loading and saving clear it.
    bool HasChanges() const { return m_dirty; }
    void SetDirty(bool dirty = true) { m_dirty = dirty; }

protected:
    Persistence() = default;
    ~Persistence() = default;

    void LoadStream(IStream* stream);
    void SaveStream(IStream* stream, bool clearDirty);
    void LoadFile(TextView fileName);
    // A null name means the current file.
    void SaveFile(LPCOLESTR fileName, bool remember);

    const BString& CurrentFile() const { return m_currentFile; }

private:
    void LoadAndClearDirty(std::istream& input);
    std::string SaveToBytes();

    bool m_dirty = false;
    BString m_currentFile;
};

// The stream form of any object that has IPersistStream, to and from memory.
std::string SaveObjectToBytes(IUnknown* object, bool clearDirty = true);
void LoadObjectFromBytes(IUnknown* object, std::string_view bytes);

// `Interface` extends IFNXPersistentObject.
template <const CLSID& Clsid, class Interface, class... OtherInterfaces>
class IFNXPersistentObjectImpl : public Object<Clsid, Interface, IPersistStreamInit, IPersistStream, IPersistFile,
                                               ISupportErrorInfo, OtherInterfaces...>,
                                 public Persistence
{
public:
    // IFNXPersistentObject
    HRESULT Load(BSTR sFilename) final
    {
        return this->Guarded([&] { LoadFile(sFilename); });
    }
    HRESULT Save() final { return Save(LPCOLESTR{}, FALSE); }
    HRESULT SaveAs(BSTR sFilename) final { return SaveUnder(sFilename, true); }
    HRESULT SaveCopyAs(BSTR sFilename) final { return SaveUnder(sFilename, false); }
    HRESULT get_IsDirty(VARIANT_BOOL* pfIsDirty) final
    {
        return this->Returning(pfIsDirty, [&] { return HasChanges(); });
    }

    HRESULT get_CurrentFilename(BSTR* psCurrentFilename) final
    {
        return this->Returning(psCurrentFilename,
                               [&] { return Outcome{CurrentFile(), CurrentFile().IsEmpty() ? S_FALSE : S_OK}; });
    }

    // IPersistStream and IPersistStreamInit
    HRESULT GetClassID(CLSID* clsid) final
    {
        return this->Returning(clsid, [] { return Clsid; });
    }
    HRESULT IsDirty() final
    {
        return this->Guarded([&] { return HasChanges() ? S_OK : S_FALSE; });
    }
    HRESULT Load(IStream* stream) final
    {
        return this->Guarded([&] { LoadStream(stream); });
    }
    HRESULT Save(IStream* stream, BOOL clearDirty) final
    {
        return this->Guarded([&] { SaveStream(stream, clearDirty); });
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* /*size*/) final
    {
        return this->Guarded([] { return E_NOTIMPL; });
    }
    HRESULT InitNew() final
    {
        return this->Guarded([] {});
    }

    // IPersistFile
    HRESULT Load(LPCOLESTR fileName, DWORD /*mode*/) final
    {
        return this->Guarded([&] { LoadFile(fileName); });
    }
    HRESULT Save(LPCOLESTR fileName, BOOL remember) final
    {
        return this->Guarded([&] { SaveFile(fileName, remember); });
    }
    HRESULT SaveCompleted(LPCOLESTR /*fileName*/) final
    {
        return this->Guarded([] {});
    }

    HRESULT GetCurFile(LPOLESTR* fileName) final
    {
        return this->Guarded([&] {
            if (!fileName)
                return E_POINTER;
            *fileName = CurrentFile().IsEmpty() ? nullptr : qvCOM::DuplicateCoTaskMemString(CurrentFile());
            return *fileName ? S_OK : S_FALSE;
        });
    }

private:
    // A null BSTR is the empty name here, not the current file: saving "as nothing" must not seem to succeed.
    HRESULT SaveUnder(TextView fileName, bool remember)
    {
        const bool isWhole = fileName.find(u'\0') == TextView::npos;
        return Save(isWhole ? fileName.data() : u"", remember);
    }
};

} // namespace frame
