/*
 * Converts between DATE, SYSTEMTIME and text. A DATE counts days from kDayZero and carries the
 * time of day as a fraction. ParseDate fills a SYSTEMTIME piece by piece and leaves the check of
 * its ranges to SystemTimeToVariantTime; FormatDate goes the other way through
 * VariantTimeToSystemTime. Those two report failure as FALSE, whereas parsing and formatting
 * throw.
 */
#include "platform/automation/Dates.h"

#include "platform/automation/ComError.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

namespace chrono = std::chrono;

namespace {

// The day with the DATE 0, so 1 January 1900 is 2.
constexpr chrono::sys_days kDayZero = chrono::year(1899) / 12 / 30;
constexpr int kFirstYear = 100;
constexpr int kLastYear = 9999;
// This is -657434, and kLastDay is 2958465.
constexpr auto kFirstDay = chrono::sys_days(chrono::year(kFirstYear) / 1 / 1) - kDayZero;
constexpr auto kLastDay = chrono::sys_days(chrono::year(kLastYear) / 12 / 31) - kDayZero;
constexpr double kSecondsPerDay = 24 * 60 * 60;

template <class Integer>
WORD AsWord(Integer value)
{
    return static_cast<WORD>(value);
}

// The numbers in a text such as "24.12.2024".
std::vector<WORD> SplitNumbers(std::u16string_view text, char16_t separator)
{
    // Four digits give at most 9999, so the sum below cannot overflow a WORD.
    constexpr size_t kMaxDigits = 4;
    std::vector<WORD> numbers;
    while (!text.empty()) {
        const auto digits = platform::TakeUntil(text, separator);
        // An empty part, as in "24..2024", is refused as well.
        if (digits.empty() || digits.size() > kMaxDigits || !std::ranges::all_of(digits, platform::IsDigit<char16_t>))
            throw platform::ComError(DISP_E_TYPEMISMATCH);
        WORD& number = numbers.emplace_back();
        for (const char16_t digit : digits)
            number = AsWord(number * 10 + (digit - u'0'));
    }
    return numbers;
}

void ParseDay(std::u16string_view text, SYSTEMTIME& time)
{
    constexpr int kTwoDigitYearsEndAt = 50;
    // A dash at index 4 means that the year leads, as in "2024-12-24". Otherwise the day leads and
    // dots separate.
    const bool yearFirst = text.find(u'-') == 4;
    const auto numbers = SplitNumbers(text, yearFirst ? u'-' : u'.');
    if (numbers.size() != 3)
        throw platform::ComError(DISP_E_TYPEMISMATCH);
    time.wYear = numbers[yearFirst ? 0 : 2];
    time.wMonth = numbers[1];
    time.wDay = numbers[yearFirst ? 2 : 0];
    // Of the years below 100, 0 to 49 become 2000 to 2049, and 50 to 99 become 1950 to 1999.
    if (time.wYear < kFirstYear)
        time.wYear = AsWord(time.wYear + (time.wYear < kTwoDigitYearsEndAt ? 2000 : 1900));
}

void ParseTimeOfDay(std::u16string_view text, SYSTEMTIME& time)
{
    const auto numbers = SplitNumbers(text, u':');
    // "18:30" is enough and has zero seconds. An hour such as 25 passes here and is refused by
    // SystemTimeToVariantTime.
    if (numbers.size() != 2 && numbers.size() != 3)
        throw platform::ComError(DISP_E_TYPEMISMATCH);
    time.wHour = numbers[0];
    time.wMinute = numbers[1];
    time.wSecond = numbers.size() == 3 ? numbers[2] : WORD{0};
}

const char16_t* UserPattern(DATE date)
{
    // Truncation goes towards zero, so everything between -1 and 1 is shown as a bare time. Day
    // zero therefore never appears as a date: 0 gives "00:00:00".
    if (std::trunc(date) == 0)
        return u"HH:NN:SS";
    return std::trunc(date) == date ? u"DD.MM.YYYY" : u"DD.MM.YYYY HH:NN:SS";
}

} // namespace

INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date)
{
    // Month and day are bounded before they enter the chrono types, which need not hold values
    // above 255 and could turn a larger one into a valid one.
    if (!time || !date || time->wYear < kFirstYear || time->wYear > kLastYear || time->wMonth > 12 || time->wDay > 31)
        return FALSE;
    const auto day = chrono::year(time->wYear) / time->wMonth / time->wDay;
    // ok() also refuses a month or day of zero and days such as 30 February.
    if (!day.ok() || time->wHour > 23 || time->wMinute > 59 || time->wSecond > 59)
        return FALSE;
    const auto days = static_cast<double>((chrono::sys_days(day) - kDayZero).count());
    // For 18:00 the fraction is 0.75, which makes 29 December 1899 at that time -1.75 and 31
    // December 1.75.
    const double fraction = ((time->wHour * 60 + time->wMinute) * 60 + time->wSecond) / kSecondsPerDay;
    // Before day zero the days count backwards, but the time of day still counts forwards.
    *date = days < 0 ? days - fraction : days + fraction;
    return TRUE;
}

INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* time)
{
    if (!time || !platform::IsValidDate(date))
        return FALSE;
    // Splits -1.75 into day -1 and, through the absolute value, 0.75 of a day, which is 18:00.
    const double days = std::trunc(date);
    const auto moment = kDayZero + chrono::days(std::lround(days)) +
                        chrono::seconds(std::lround(std::abs(date - days) * kSecondsPerDay));
    // Rounding to whole seconds can reach 24:00:00: a fraction of 0.999999 gives 86400 seconds. So
    // the day is taken from the sum and not from `days`.
    const auto midnight = chrono::floor<chrono::days>(moment);
    const chrono::year_month_day day(midnight);
    const chrono::hh_mm_ss clock(moment - midnight);
    *time = {.wYear = AsWord(int{day.year()}),
             .wMonth = AsWord(unsigned{day.month()}),
             .wDayOfWeek = AsWord(chrono::weekday(midnight).c_encoding()),
             .wDay = AsWord(unsigned{day.day()}),
             .wHour = AsWord(clock.hours().count()),
             .wMinute = AsWord(clock.minutes().count()),
             .wSecond = AsWord(clock.seconds().count()),
             .wMilliseconds = 0};
    return TRUE;
}

namespace platform {

SYSTEMTIME LocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // A tm counts years from 1900 and months from 0. Its second may be 60 in a leap second, which
    // SystemTimeToVariantTime would refuse.
    return {.wYear = AsWord(local.tm_year + 1900),
            .wMonth = AsWord(local.tm_mon + 1),
            .wDayOfWeek = AsWord(local.tm_wday),
            .wDay = AsWord(local.tm_mday),
            .wHour = AsWord(local.tm_hour),
            .wMinute = AsWord(local.tm_min),
            .wSecond = AsWord(std::min(local.tm_sec, 59)),
            .wMilliseconds = 0};
}

// The limits are a whole day wider than the first and last day because the fraction leads away
// from zero on both sides: -657434.75 is still 18:00 on the first day. A NaN fails both
// comparisons.
bool IsValidDate(DATE date)
{
    return date > kFirstDay.count() - 1 && date < kLastDay.count() + 1;
}

std::u16string FormatDate(DATE date, TextView pattern)
{
    SYSTEMTIME time{};
    if (!VariantTimeToSystemTime(date, &time))
        throw ComError(E_INVALIDARG);
    if (pattern.empty())
        pattern = UserPattern(date);

    constexpr std::u16string_view kLetters = u"YMDHNS";
    std::u16string text;
    // Set by an hour, kept across copied characters and cleared by the next field. In "DD.MM.YYYY
    // HH:MM" the first MM is thus the month and the second the minute.
    bool afterHour = false;
    while (!pattern.empty()) {
        const auto run = pattern.substr(0, pattern.find_first_not_of(pattern.front()));
        pattern.remove_prefix(run.size());
        const char16_t letter = ToUpper(run.front());
        const size_t field = kLetters.find(letter == u'M' && afterHour ? u'N' : letter);
        if (field == std::u16string_view::npos) {
            text += run;
            continue;
        }
        // Only a run of exactly two drops the century: YY gives 24 and YYYY gives 2024.
        const WORD year = AsWord(run.size() == 2 ? time.wYear % 100 : time.wYear);
        // The order must match kLetters, whose index selects the value.
        const WORD values[] = {year, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
        AppendZeroPadded(text, values[field], run.size());
        afterHour = letter == u'H';
    }
    return text;
}

DATE ParseDate(TextView text)
{
    SYSTEMTIME time{};
    // Starts at midnight of day zero, so that a time alone, such as "18:00", gives 0.75.
    VariantTimeToSystemTime(0, &time);
    std::u16string_view rest = Trimmed(text);
    // Only the first word is searched for a colon. "24.12.2024 18:30" has one too, but begins with
    // a day, and TakeUntil leaves the time in `rest`.
    if (rest.substr(0, rest.find(u' ')).find(u':') == std::u16string_view::npos)
        ParseDay(TakeUntil(rest, u' '), time);
    if (!rest.empty())
        ParseTimeOfDay(rest, time);
    DATE date = 0;
    if (!SystemTimeToVariantTime(&time, &date))
        throw ComError(DISP_E_TYPEMISMATCH);
    return date;
}

} // namespace platform
