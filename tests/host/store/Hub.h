// The request hub as a late-bound host sees it, and the files behind it.
#pragma once

#include "platform/system/CodePage.h"
#include "platform/system/File.h"
#include "platform/system/Folders.h"
#include "platform/system/Registry.h"
#include "platform/xml/Dom.h"
#include "support/LateBound.h"

namespace test {

class Answer
{
public:
    explicit Answer(TextView text) : m_text(Utf8(text)) { EXPECT_FALSE(m_document.LoadXml(text)) << m_text; }

    const std::string& Xml() const { return m_text; }
    xml::Node Root() const { return m_document.Root(); }

    // The paths start at the root.
    std::vector<std::string> All(TextView path) const
    {
        std::vector<std::string> texts;
        for (const xml::Node& node : Root().SelectNodes(path))
            texts.push_back(Utf8(node.Text()));
        return texts;
    }

    std::string operator[](TextView path) const { return All(path).empty() ? "(missing)" : All(path).front(); }

    // As in "0 OK". It also finds a bare status.
    std::string Status() const { return (*this)[u"//StatusCode"] + " " + (*this)[u"//StatusDesc"]; }
    bool IsError() const { return Status().starts_with('-'); }

private:
    std::string m_text;
    xml::Document m_document = xml::Document::New();
};

template <class... Window>
BString CallHub(const char16_t* method, const std::string& text, Window... window)
{
    return LateBound(u"Norvik.FNXStorage").Out(method, window..., platform::FromUtf8(text)).DetachBString();
}

inline Answer Ask(const char16_t* method, const std::string& text = {})
{
    return Answer(CallHub(method, text));
}

inline Answer Execute(const std::string& request)
{
    return Answer(CallHub(u"Execute", request, LONG{0}));
}

// A customer of the bank 100.
inline std::string Record(const std::string& user, const std::string& fields = "<Contact>Giro</Contact>")
{
    return "<Customer><CountryCode>280</CountryCode><BankCode>100</BankCode><UserID>" + user + "</UserID>" + fields +
           "</Customer>";
}

inline void SetSetting(TextView name, TextView value)
{
    platform::ChangeRegistry(platform::Hive::User, [&](platform::RegistryContent& registry) {
        registry.Set(u"SOFTWARE\\Norvik\\QVFNX", name, value);
    });
}

inline std::filesystem::path DataFile(const std::string& name)
{
    const std::filesystem::path folder = platform::AppDataFolder() / "Norvik/QVFNX";
    platform::CreateFolder(folder);
    return platform::FindFile(folder, name);
}

// The content of each file of the data folder, without the locks.
inline std::map<std::string, std::string> DataFiles()
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(DataFile("any").parent_path())) {
        if (entry.is_regular_file() && entry.path().extension() != ".lock")
            files[entry.path().filename()] = platform::ReadFile(entry.path());
    }
    return files;
}

// A host that answers requests. The handler gets the request and the slot for its answer.
inline EventSink Host(const std::function<void(const std::string& request, BSTR* answer)>& handler)
{
    return {LateBound(u"Norvik.FNXStorage").Object().Get(), DFNXBankingEvents::kIid,
            [handler](DISPID /*event*/, const std::vector<VARIANT>& arguments) {
                handler(Utf8(arguments.at(1).bstrVal), static_cast<BSTR*>(arguments.at(2).byref));
            }};
}

inline void Reply(BSTR* slot, const std::string& answer)
{
    SysFreeString(std::exchange(*slot, platform::AllocateString(platform::FromUtf8(answer))));
}

} // namespace test
