/*
 * Checks the base classes of the COM objects with two small classes of its own: the lifetime of a
 * contained object, errors at the border of a call, saving and loading, and the item list. Note
 * stores a single string and lets a test run code inside its guard and at its end; Owner contains
 * a Note. The tests share the error object of the thread and the files in Home(), so an error that
 * is raised on purpose is taken away again with TakeErrorObject.
 */
#include "frame/Collection.h"
#include "frame/PersistentObject.h"
#include "platform/system/File.h"
#include "qvcom/ModuleLock.h"
#include "qvcom/qvCOMStream.h"
#include "support/Support.h"

using namespace test;

namespace {

class Note : public frame::IFNXPersistentObjectImpl<CLSID_FNXDataObject, IFNXPersistentObject>
{
public:
    // Reads one word and leaves the blank behind it, which the check of the stream position below
    // depends on.
    void LoadFrom(std::istream& input) override { input >> text; }
    void SaveTo(std::ostream& output) override { output << text; }

    HRESULT Run(const std::function<void()>& body) { return Guarded(body); }

    std::string text = "note";
    // Never empty by default, as calling an empty std::function would throw in FinalRelease.
    std::function<void()> atEnd = [] {};

private:
    void FinalRelease() override { atEnd(); }
};

class Owner final : public frame::Object<CLSID_FNXBanking, ISupportErrorInfo>
{
public:
    frame::Contained<Note> note{*this};
};

TEST(Object, ContainedKeepsItsOwnerAliveButNotItsIdentity)
{
    auto owner = frame::Make<Owner>();
    const frame::Link<Owner> link(*owner);
    IPtr<IFNXPersistentObject> note = &owner->note;
    EXPECT_NE(Query<IUnknown>(note), Query<IUnknown>(owner));
    EXPECT_EQ(frame::ImplementationOf<Note>(note.Get()), &owner->note);
    EXPECT_EQ(frame::ImplementationOf<Owner>(note.Get()), nullptr);

    // The reference to the note now is all that keeps the owner alive; releasing it ends both.
    owner = nullptr;
    EXPECT_TRUE(link.Lock());
    note = nullptr;
    EXPECT_FALSE(link.Lock());
    EXPECT_FALSE(qvCOM::ModuleLock::IsHeld());
}

TEST(Object, WhileEndingIsReachedOnlyByItsOwnThreadAndKeepsThePendingError)
{
    auto note = frame::Make<Note>();
    const frame::Link<Note> link(*note);
    int reached = 0;
    // The ending thread adds 1 and the other thread 10, so the expected 1 means that only the
    // first got through; 11 would mean both.
    note->atEnd = [&] {
        reached += link.Lock() ? 1 : 0;
        std::thread([&] { reached += link.Lock() ? 10 : 0; }).join();
        // Must neither escape from the release nor replace the error that Run reports below.
        throw qvCOM::Error(E_FAIL, u"while ending");
    };
    note->Run([] { throw qvCOM::Error(E_ABORT, u"earlier"); });
    note = nullptr;
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(TakeErrorObject().value().description, "earlier");
}

TEST(Object, TurnsEachKindOfExceptionIntoItsResult)
{
    const auto note = frame::Make<Note>();
    // Fails like a call into another object, which has already left its own error object. The
    // outer guard must keep that source and text.
    const auto callee = [] {
        CheckHR(qvCOM::Guarded(CLSID_FNXSegment, [] { throw qvCOM::Error(E_ABORT, u"inner"); }));
    };
    // The last member is the source and the text of the error object, or "none" when there must
    // not be one.
    const std::tuple<std::function<void()>, HRESULT, std::string> cases[] = {
        {[] { throw qvCOM::Exception(E_INVALIDARG); }, E_INVALIDARG,
         "Norvik.FNXDataObject.1: An argument is not valid.\r\n"},
        {callee, E_ABORT, "Norvik.FNXSegment.1: inner"},
        {[] { throw platform::ComError(E_ACCESSDENIED); }, E_ACCESSDENIED, "none"},
        {[] { throw std::overflow_error("sum"); }, E_FAIL, "none"},
        {[] { throw 1; }, E_UNEXPECTED, "none"},
    };
    for (const auto& [body, hr, reported] : cases) {
        EXPECT_EQ(note->Run(body), hr);
        const auto error = TakeErrorObject();
        EXPECT_EQ(error ? error->source + ": " + error->description : "none", reported);
    }
}

TEST(Persistence, ClearsTheDirtyFlagOnlyOnceTheCurrentFileIsWritten)
{
    const auto note = frame::Make<Note>();
    const auto name = [](const char* file) { return BString(platform::FromPath(Home() / file)); };
    note->SetDirty();
    // Succeeds although there is no current file, but must leave the flag set. The copy and the
    // failed SaveAs must leave it set too.
    EXPECT_EQ(note->Save(), S_OK);
    EXPECT_EQ(note->SaveCopyAs(name("copy").Get()), S_OK);
    BString current;
    EXPECT_EQ(note->get_CurrentFilename(current.Receive()), S_FALSE);
    EXPECT_TRUE(FAILED(note->SaveAs(name("no/folder").Get())));
    EXPECT_TRUE(note->HasChanges());

    EXPECT_EQ(note->SaveAs(name("file").Get()), S_OK);
    EXPECT_FALSE(note->HasChanges());
    // Set without SetDirty, so Save has to write whether or not the flag is set.
    note->text = "later";
    EXPECT_EQ(note->Save(), S_OK);
    EXPECT_EQ(platform::ReadFile(Home() / "file"), "later");
    EXPECT_EQ(platform::ReadFile(Home() / "copy"), "note");
}

TEST(Persistence, ReportsAWriteThatFailsAtTheLastFlushAndReadsNoFurtherThanItNeeds)
{
    const auto note = frame::Make<Note>();
    note->SetDirty();
    std::ostringstream tooSmall;
    // TRUE asks for the flag to be cleared, which must not happen when the write fails.
    EXPECT_EQ(note->Save(qvCOM::IStreamAdapter::Create(nullptr, &tooSmall, 2).Get(), TRUE), E_FAIL);
    EXPECT_TRUE(note->HasChanges());

    qvCOM::IOStream stream(std::string_view("first second"));
    EXPECT_EQ(note->Load(stream.GetStream().Get()), S_OK);
    EXPECT_EQ(note->text, "first");
    // Five characters are "first"; whatever was read ahead must have been given back.
    EXPECT_EQ(stream.Seek(0, STREAM_SEEK_CUR), 5U);
}

TEST(Collection, InsertsByPositionAndEnumeratesASnapshot)
{
    frame::ItemList<IFNXPersistentObject> items;
    const IPtr<IFNXPersistentObject> a = frame::Make<Note>(), b = frame::Make<Note>();
    items.Insert(a);
    items.Insert(b, 0);
    // With two items, position 2 would still append, so 3 is the first one too far. At has no such
    // extra place and refuses 2.
    for (const LONG bad : {-2, 3})
        EXPECT_EQ(FailureOf([&] { items.Insert(a, bad); }).hr, E_INVALIDARG);
    EXPECT_EQ(FailureOf([&] { items.At(2); }).hr, E_INVALIDARG);

    const auto enumerator = Query<IEnumVARIANT>(qvCOM::NewEnumHelper(items));
    // The enumerator must still give both items, b before a, after the list is emptied.
    items.clear();
    Variant values[3];
    ULONG fetched = 0;
    EXPECT_EQ(enumerator->Next(3, values, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2U);
    EXPECT_EQ(values[0].pdispVal, b.Get());
    EXPECT_EQ(values[1].pdispVal, a.Get());
}

} // namespace
