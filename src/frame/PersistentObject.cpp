#include "frame/PersistentObject.h"

#include "platform/automation/MemoryStream.h"
#include "platform/system/File.h"
#include "qvcom/qvCOMStream.h"

#include <sstream>

namespace frame {

void Persistence::LoadStream(IStream* stream)
{
    if (!stream)
        throw qvCOM::Exception(E_POINTER);
    qvCOM::IOStream input(stream);
    LoadAndClearDirty(input);
    // The destructor gives unread bytes back where the stream can seek; where it cannot, the load has still succeeded.
}

void Persistence::SaveStream(IStream* stream, bool clearDirty)
{
    if (!stream)
        throw qvCOM::Exception(E_POINTER);
    qvCOM::IOStream output(stream);
    // A host's stream may call back and change the object while it is written to, so it gets the bytes once they are
    // all made. A stream of our own in memory takes them as they come, which a large batch of payments needs.
    if (qvCOM::TryQuery<platform::MemoryStream>(stream))
        SaveTo(output);
    else
        output << SaveToBytes();
    output.Close();
    if (clearDirty)
        m_dirty = false;
}

void Persistence::LoadFile(TextView fileName)
{
    if (fileName.empty())
        throw qvCOM::Exception(E_INVALIDARG);
    m_currentFile = fileName;
    std::istringstream input(platform::ReadFile(platform::ToPath(fileName)));
    LoadAndClearDirty(input);
}

void Persistence::SaveFile(LPCOLESTR fileName, bool remember)
{
    if (fileName && fileName[0] == u'\0')
        throw qvCOM::Exception(E_INVALIDARG);
    if (fileName && remember)
        m_currentFile = fileName;

    const BString target = fileName ? BString(fileName) : m_currentFile;
    if (target.IsEmpty()) {
        // No file is written, but the bank and account data store themselves in their customer when they are saved.
        try {
            SaveToBytes();
        } catch (const qvCOM::Exception& error) {
            throw qvCOM::Error(E_INVALIDARG, error.Description());
        }
        return;
    }
    platform::ReplaceFile(platform::ToPath(target), SaveToBytes());
    if (remember || !fileName)
        m_dirty = false;
}

void Persistence::LoadAndClearDirty(std::istream& input)
{
    try {
        LoadFrom(input);
    } catch (...) {
        m_dirty = false;
        throw;
    }
    m_dirty = false;
}

std::string Persistence::SaveToBytes()
{
    std::ostringstream output;
    SaveTo(output);
    if (!output)
        throw qvCOM::Exception(E_FAIL);
    return std::move(output).str();
}

std::string SaveObjectToBytes(IUnknown* object, bool clearDirty)
{
    // The bytes are taken out of the stream, not copied: a large batch of payments is many megabytes.
    const auto memory = IPtr<platform::MemoryStream>::Attach(new platform::MemoryStream);
    Call(Query<IPersistStream>(object), &IPersistStream::Save, memory.Get(), clearDirty);
    return memory->TakeBytes();
}

void LoadObjectFromBytes(IUnknown* object, std::string_view bytes)
{
    Call(Query<IPersistStream>(object), &IPersistStream::Load, qvCOM::IOStream(bytes).GetStream());
}

} // namespace frame
