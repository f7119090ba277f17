// The file of the INI user store, "VOZUVIR.dat": one section for each customer, and one key for each field.
#pragma once

#include "foundation/IniFile.h"

struct StoredField
{
    std::u16string name;
    std::u16string text;
};

// Whatever passes a limit of the format throws E_FAIL, so nothing is written that could not be read again.
class CustomerSections
{
public:
    explicit CustomerSections(IniFile::Access access = IniFile::Access::Read);

    // These two are in file order.
    std::vector<std::u16string> Names() const;
    std::vector<StoredField> Fields(TextView section);
    std::u16string Field(TextView section, TextView name);

    void Replace(TextView section, const std::vector<StoredField>& fields);
    void Remove(TextView section) { m_file.DeleteSection(section); }

    // Writes all changes at once.
    void Save() { m_file.Save(); }

private:
    IniFile m_file;
};
