#include "platform/system/ErrorCodes.h"

#include "platform/automation/ComError.h"

#include <cerrno>

namespace platform {
namespace {

struct ErrnoMapping
{
    int error;
    DWORD code;
};

constexpr ErrnoMapping kErrnoMappings[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {ENOMEM, ERROR_OUTOFMEMORY},
    {EROFS, ERROR_WRITE_PROTECT},
    {EWOULDBLOCK, ERROR_SHARING_VIOLATION},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
};

struct Message
{
    HRESULT hr;
    std::u16string_view text;
};

constexpr Message kMessages[] = {
    {E_NOTIMPL, u"This is not implemented."},
    {E_NOINTERFACE, u"The object does not have this interface."},
    {E_POINTER, u"A pointer is not valid."},
    {E_ABORT, u"The operation was aborted."},
    {E_FAIL, u"The operation failed."},
    {E_UNEXPECTED, u"The call was not expected now."},
    {E_ACCESSDENIED, u"Access was denied."},
    {E_OUTOFMEMORY, u"There is not enough memory."},
    {E_INVALIDARG, u"An argument is not valid."},
    {DISP_E_TYPEMISMATCH, u"A value has the wrong type or form."},
    {DISP_E_BADVARTYPE, u"A value has an unknown type."},
    {DISP_E_OVERFLOW, u"A value is out of range."},
    {DISP_E_BADINDEX, u"An index is out of range."},
    {DISP_E_ARRAYISLOCKED, u"The array is locked."},
    {STG_E_INVALIDFUNCTION, u"The stream cannot do this."},
    {STG_E_MEDIUMFULL, u"The stream is full."},
    {CLASS_E_NOAGGREGATION, u"The class cannot be aggregated."},
    {CLASS_E_CLASSNOTAVAILABLE, u"The module does not create this class."},
    {REGDB_E_READREGDB, u"The registry is damaged."},
    {REGDB_E_CLASSNOTREG, u"The class is not registered."},
    {CO_E_CLASSSTRING, u"No class has this name."},
    {CO_E_DLLNOTFOUND, u"The module was not found."},
    {CO_E_ERRORINDLL, u"The module cannot be used."},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u"The file was not found."},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), u"The folder was not found."},
    {HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES), u"Too many files are open."},
    {HRESULT_FROM_WIN32(ERROR_WRITE_PROTECT), u"The disk is write-protected."},
    {HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), u"The device failed."},
    {HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), u"Another process is using the file."},
    {HRESULT_FROM_WIN32(ERROR_DISK_FULL), u"The disk is full."},
    {HRESULT_FROM_WIN32(ERROR_INVALID_NAME), u"The file name is not valid."},
    {HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), u"The file exists already."},
    {HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), u"The file name is too long."},
};

} // namespace

HRESULT ResultFromErrno(int error)
{
    const auto* mapping = std::ranges::find(kErrnoMappings, error, &ErrnoMapping::error);
    return HRESULT_FROM_WIN32(mapping != std::end(kErrnoMappings) ? mapping->code : ERROR_GEN_FAILURE);
}

std::u16string SystemMessage(HRESULT hr)
{
    const auto* message = std::ranges::find(kMessages, hr, &Message::hr);
    return message != std::end(kMessages) ? std::u16string(message->text) + u"\r\n" : std::u16string();
}

} // namespace platform
