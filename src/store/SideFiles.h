// The files in which the INI user store keeps a customer's bulky fields: UPD, BPD, the FinTS 4.0 initialisation
// response and the SEPA accounts.
#pragma once

#include "platform/xml/Dom.h"
#include "store/StoreFiles.h"

#include <functional>

// What tells the customers of the INI store apart.
struct Identity
{
    std::u16string countryCode;
    std::u16string bankCode;
    std::u16string userID;
};

// What a read does about a side file that is there but cannot be used: report it and set it aside, or fail.
enum class OnDamage
{
    SetAside,
    Fail
};

class SideFiles
{
public:
    SideFiles(DataFolder& folder, const Identity& identity, TextView hbciVersion);

    // Whether the field of this local name lives in a side file.
    static bool Holds(TextView fieldName);

    bool HasBPD() const;
    // Older versions named the files of a user whose id holds a character that a file name cannot hold, or "~", in a
    // form that another user's may share. They become this user's files when none of the `others` has that form too.
    void TakeOverFoldedNames(const std::function<std::vector<Identity>()>& others) const;
    void ReadInto(const xml::Node& record, OnDamage onDamage) const;
    // A field that is missing, and an empty UPD or BPD, leave their file as it is.
    void Write(const xml::Node& record, FileChanges& changes) const;

    // A file that cannot be deleted stays.
    void Delete() const;
    // This one serves all customers of a bank. It is read, but never written.
    void DeleteBankBPD() const;

private:
    std::filesystem::path PathOf(TextView fieldName) const { return PathOf(fieldName, m_bank, m_user); }
    std::filesystem::path PathOf(TextView fieldName, TextView bank, TextView user) const;
    std::filesystem::path BankBPDPath() const;
    // The customer's own, else the bank's; nothing when neither has content.
    std::optional<std::filesystem::path> FindBPD() const;

    DataFolder& m_folder;
    std::u16string m_bank; // These three are safe to use in a file name.
    std::u16string m_user;
    std::u16string m_version;
    std::u16string m_foldedBank; // What older versions made of the first two.
    std::u16string m_foldedUser;
};
