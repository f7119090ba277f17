// A PIN or a TAN. Its memory is wiped whenever it is replaced or given up, and it is never copied by the way.
#pragma once

#include "qvcom/BString.h"

#include <cstring>

class Secret
{
public:
    Secret() = default;
    explicit Secret(qvCOM::BString text) : m_text(std::move(text)) {}
    Secret(Secret&&) = default;

    Secret& operator=(Secret other) noexcept
    {
        std::swap(m_text, other.m_text);
        return *this;
    }

    ~Secret()
    {
        if (m_text.Get())
            explicit_bzero(m_text.Get(), m_text.Length() * sizeof(char16_t));
    }

    platform::TextView View() const { return m_text; }
    BSTR Get() const { return m_text.Get(); }

private:
    qvCOM::BString m_text;
};
