/*
 * Moves bytes between files, texts, byte arrays and data objects, by name through LateBound as
 * well as through the interfaces. What one object was given is read back from the file or from
 * another object, so a loss on either road shows. The last test lowers the file size limit of its
 * process, and nothing raises it again.
 */
#include "platform/system/ErrorCodes.h"
#include "platform/system/File.h"
#include "support/LateBound.h"

#include <csignal>

#include <sys/resource.h>

using namespace test;
using platform::FromPath;

namespace {

TEST(DataObject, SavesAndLoadsMoreThanTwoMebibytesLateBound)
{
    // 5 << 19 is 2621440 bytes, or 2.5 MiB. The pattern repeats after 251 bytes, an odd number, so
    // swapped or shifted blocks of a power of two would not compare equal.
    std::string bytes(5 << 19, '\0');
    std::ranges::generate(bytes, [i = 0]() mutable { return static_cast<char>(i++ % 251); });
    const auto file = Home() / "größe.bin";

    const LateBound saved(u"Norvik.FNXDataObject");
    saved(u"PutData", qvCOM::Array(bytes));
    saved(u"SaveAs", FromPath(file));
    EXPECT_TRUE(platform::ReadFile(file) == bytes);

    const LateBound loaded(u"Norvik.FNXDataObject");
    loaded(u"Load", FromPath(file));
    EXPECT_TRUE(loaded(u"GetString").ToBString().CopyToChars() == bytes);
    EXPECT_EQ(loaded.Text(u"CurrentFilename"), file);
}

TEST(DataObject, MovesBytesBetweenTextsArraysAndOtherObjects)
{
    const auto first = CreateInstance<IFNXDataObject2>(CLSID_FNXDataObject);
    const auto second = CreateInstance<IFNXDataObject2>(CLSID_FNXDataObject);
    qvCOM::Array array(std::string_view("old"));
    Call(first, &IFNXDataObject::GetData, array.Receive());
    EXPECT_EQ(array.Get(), nullptr);

    // PutString keeps the low byte of a UTF-16 unit: U+0141 becomes 0x41, the letter A, and U+00FF
    // becomes 0xFF.
    Call(first, &IFNXDataObject2::PutString, u"\u0141\u00FF");
    Call(first, &IFNXDataObject2::WriteToObject, second);
    // Emptied first, so that the bytes read below can only have come back from second.
    Call(first, &IFNXDataObject2::PutString, u"");
    Call(first, &IFNXDataObject2::ReadFromObject, second);
    Call(first, &IFNXDataObject::GetData, array.Receive());
    EXPECT_EQ(array.Bytes(), "A\xFF");

    EXPECT_EQ(first->PutData(nullptr), E_POINTER);
    EXPECT_EQ(TakeErrorObject().value().source, "Norvik.FNXDataObject.1");
    EXPECT_EQ(first->WriteToObject(nullptr), E_POINTER);
}

TEST(DataObject, ReportsFileFailuresAndLeavesTheOldFileWhole)
{
    const auto object = CreateInstance<IFNXDataObject2>(CLSID_FNXDataObject);
    const auto file = Home() / "data";
    const BString name = FromPath(file);
    EXPECT_EQ(object->Load(name.Get()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(TakeErrorObject());
    // The failed Load has still set the name, and Save below writes to it.
    EXPECT_EQ(Utf8(Call(object, &IFNXPersistentObject::get_CurrentFilename)), file);
    EXPECT_EQ(object->SaveAs(nullptr), E_INVALIDARG);

    // A limit on the size of files stands in for a full disk.
    platform::ReplaceFile(file, "old");
    Call(object, &IFNXDataObject2::PutString, std::u16string(2 << 20, u'x'));
    // Unless ignored, this signal would end the process at the limit instead of letting the write
    // fail.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_EQ(object->Save(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_EQ(platform::ReadFile(file), "old");
}

} // namespace
