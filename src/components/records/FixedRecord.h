// One record of a payment file whose fields stand at fixed places. Short or garbled bytes throw E_FAIL with a text.
#pragma once

#include "qvcom/qvCOM.h"

// Positions count from 1, as in the descriptions of the formats.
struct Field
{
    size_t position;
    size_t length;
};

class FixedRecord
{
public:
    // Takes a record of this kind and size off the front of `bytes`, which must outlive it.
    FixedRecord(std::string_view& bytes, char kind, size_t size);

    // The letter that follows the length of the first record in `bytes`; NUL when they are too short to tell.
    static char KindOfNext(std::string_view bytes);

    std::string_view Bytes() const { return m_bytes; }
    std::string_view Text(Field field) const; // Without the blanks around it.
    std::string_view Digits(Field field) const;
    LONGLONG Number(Field field) const;
    BString NumberText(Field field) const; // Without leading zeros.

private:
    [[noreturn]] void Reject(Field field) const;
    std::string_view Raw(Field field) const { return m_bytes.substr(field.position - 1, field.length); }

    std::string_view m_bytes;
};
