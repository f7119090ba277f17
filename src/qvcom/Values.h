// Amounts and dates, with the fixed text forms that HBCI uses whatever the user's settings are.
#pragma once

#include "qvcom/BString.h"

namespace qvCOM {

// An amount in units of 1/10000.
class Currency
{
public:
    Currency() = default;
    Currency(CY value) : m_value(value) {}

    CY Get() const { return m_value; }
    // Always with a decimal comma: "12,5" and "12,".
    BString ToString() const;

    // These throw std::overflow_error.
    Currency operator+(Currency other) const;
    Currency& operator+=(Currency other) { return *this = *this + other; }

private:
    CY m_value{};
};

class Decimal
{
public:
    Decimal() = default;
    Decimal(const DECIMAL& value) : m_value(value) {}
    explicit Decimal(const VARIANT& value);

    // Only digits and one decimal comma, and at most 28 digits; else DISP_E_TYPEMISMATCH. The empty text is zero.
    static Decimal Parse(TextView text);

    const DECIMAL& Get() const { return m_value; }
    // Always with a decimal comma.
    BString ToString() const;

private:
    DECIMAL m_value{};
};

// A day and a time of day in local time.
class Date
{
public:
    Date() = default;
    explicit Date(DATE value) : m_value(value) {}

    // In whole seconds.
    static Date Now();
    // Reads digits under the letters of a pattern such as "YYYY-MM-DD" or "HH:MM:SS". Anything else under a letter, and
    // a date or time that does not exist, is E_INVALIDARG.
    static Date Parse(TextView text, std::string_view pattern);
    static Date ParseYYYYMMDD(TextView text) { return Parse(text, "YYYYMMDD"); }

    DATE Get() const { return m_value; }
    SYSTEMTIME GetSystemTime() const;
    int GetYear() const { return GetSystemTime().wYear; }
    int GetMonth() const { return GetSystemTime().wMonth; }
    int GetDay() const { return GetSystemTime().wDay; }
    int GetHour() const { return GetSystemTime().wHour; }
    int GetMinute() const { return GetSystemTime().wMinute; }
    int GetSecond() const { return GetSystemTime().wSecond; }

    // Takes the patterns of Parse. The empty pattern gives the user's form.
    BString Format(TextView pattern = {}) const;

private:
    DATE m_value = 0;
};

} // namespace qvCOM
