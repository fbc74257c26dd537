#include "ktl/number/DateMath.h"

#include "ktl/core/Compiler.h"
#include "ktl/number/ExactPowersOfTen.h"

#include <cmath>
#include <limits>

namespace KTL {

namespace {

constexpr double msPerSecond = 1000.0;
constexpr double msPerMinute = 60000.0;
constexpr double msPerHour = 3600000.0;
constexpr double msPerDay = 86400000.0;
constexpr double maximumTimeValue = 8.64e15;

// February counted with 29 days; the leap rule is tested apart.
constexpr int daysInMonth[12] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
constexpr int firstDayOfMonth[2][12] = {
    { 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334 },
    { 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335 },
};

struct ZoneName {
    const char* name;
    int offsetMinutes;
};

// Tried in this order, each as a prefix in any case.
constexpr ZoneName zoneNames[] = {
    { "ut", 0 },
    { "gmt", 0 },
    { "est", -300 },
    { "edt", -240 },
    { "cst", -360 },
    { "cdt", -300 },
    { "mst", -420 },
    { "mdt", -360 },
    { "pst", -480 },
    { "pdt", -420 },
};

constexpr char monthNames[] = "janfebmaraprmayjunjulaugsepoctnovdec";

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

ALWAYS_INLINE bool isLeapYear(int32_t year)
{
    if (year % 4)
        return false;
    if (year % 100)
        return true;
    return !(year % 400);
}

ALWAYS_INLINE bool isDateSpace(LChar character)
{
    return character == ' ' || (character >= 9 && character <= 13);
}

ALWAYS_INLINE bool isDigit(LChar character)
{
    return character >= '0' && character <= '9';
}

ALWAYS_INLINE void skipCharacters(std::span<const LChar>& text, size_t count = 1)
{
    text = text.subspan(count);
}

// Reads a number at a digit with readDecimalInt and reports how many
// characters (all digits) it took.
ALWAYS_INLINE bool readDigits(std::span<const LChar>& text, int32_t& value, size_t& digitCount)
{
    if (text.empty() || !isDigit(text[0]))
        return false;
    size_t before = text.size();
    if (!readDecimalInt(text, value))
        return false;
    digitCount = before - text.size();
    return true;
}

// A month or day of one or two digits; one digit makes the text loose.
ALWAYS_INLINE bool readDateField(std::span<const LChar>& text, int32_t& value, bool& loose)
{
    size_t digits;
    if (!readDigits(text, value, digits) || digits > 2)
        return false;
    if (digits == 1)
        loose = true;
    return true;
}

// f digits of fraction, n of them, as f * 10^(3 - n) milliseconds.
double fractionMilliseconds(int32_t fraction, size_t digitCount)
{
    if (digitCount <= 3)
        return fraction * exactPowersOfTen[3 - digitCount];
    size_t scale = digitCount - 3;
    if (scale < std::size(exactPowersOfTen))
        return fraction / exactPowersOfTen[scale];
    return fraction / std::pow(10.0, static_cast<double>(scale));
}

} // namespace

double dateTimeToMilliseconds(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second, double milliseconds)
{
    double yearsBefore = static_cast<double>(year) - 1;
    double days = 365.0 * (static_cast<double>(year) - 1970) + std::floor(yearsBefore / 4) - 492
        - (std::floor(yearsBefore / 100) - 19) + (std::floor(yearsBefore / 400) - 4)
        + firstDayOfMonth[isLeapYear(year)][month - 1] + day - 1;
    double time = days * msPerDay + (hour * msPerHour + (minute * msPerMinute + (second * msPerSecond + milliseconds)));
    if (std::fabs(time) > maximumTimeValue)
        return notANumber;
    return time;
}

bool readDecimalInt(std::span<const LChar>& text, int32_t& value)
{
    size_t index = 0;
    size_t length = text.size();
    while (index < length && isDateSpace(text[index]))
        ++index;
    if (index < length && text[index] == '+')
        ++index;
    bool negative = false;
    if (index < length && text[index] == '-') {
        negative = true;
        ++index;
    }
    size_t digitsStart = index;
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; index < length && isDigit(text[index]); ++index) {
        magnitude = magnitude * 10 + (text[index] - '0');
        if (magnitude > 2147483648ull) {
            overflow = true;
            magnitude = 2147483648ull;
        }
    }
    if (index == digitsStart || overflow)
        return false;
    if (negative ? magnitude >= 2147483648ull : magnitude >= 2147483647ull)
        return false;
    value = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
    skipCharacters(text, index);
    return true;
}

void skipBlanksAndComments(std::span<const LChar>& text)
{
    size_t index = 0;
    int nesting = 0;
    for (; index < text.size(); ++index) {
        LChar character = text[index];
        if (isDateSpace(character))
            continue;
        if (character == '(')
            ++nesting;
        else if (character == ')' && nesting > 0)
            --nesting;
        else if (!nesting)
            break;
    }
    skipCharacters(text, index);
}

int monthFromName(const LChar* characters, size_t available)
{
    if (available < 3)
        return -1;
    char needle[3];
    for (int i = 0; i < 3; ++i) {
        LChar character = characters[i];
        needle[i] = static_cast<char>(character >= 'A' && character <= 'Z' ? character | 0x20 : character);
    }
    for (int position = 0; position + 3 <= 36; ++position) {
        if (monthNames[position] == needle[0] && monthNames[position + 1] == needle[1] && monthNames[position + 2] == needle[2])
            return position % 3 ? -1 : position / 3;
    }
    return -1;
}

bool consumeLettersIgnoringCase(std::span<const LChar>& text, const char* literal)
{
    size_t length = 0;
    while (literal[length])
        ++length;
    if (text.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if ((text[i] | 0x20) != static_cast<LChar>(literal[i]))
            return false;
    }
    skipCharacters(text, length);
    return true;
}

double parseIsoDateTime(std::span<const LChar> text, bool& localTime)
{
    localTime = false;
    std::span<const LChar> rest = text;

    int32_t year;
    if (!readDecimalInt(rest, year))
        return notANumber;
    // The year zero has no negative form.
    if (!text.empty() && text[0] == '-' && !year)
        return notANumber;

    if (rest.empty())
        return dateTimeToMilliseconds(year, 1, 1, 0, 0, 0, 0);

    int32_t month = 1;
    int32_t day = 1;
    bool loose = false;
    if (rest[0] == '-') {
        skipCharacters(rest);
        if (!readDateField(rest, month, loose))
            return notANumber;
        if (!rest.empty() && rest[0] == '-') {
            skipCharacters(rest);
            if (!readDateField(rest, day, loose))
                return notANumber;
        }
    }

    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    double milliseconds = 0;
    int32_t offsetSeconds = 0;

    if (rest.empty()) {
        // A date alone is UTC when written strictly, local time otherwise.
        localTime = loose;
    } else {
        LChar separator = rest[0];
        bool strictTime = separator == 'T' || separator == 't';
        if (!strictTime && separator != ' ')
            return notANumber;
        if (strictTime && loose)
            return notANumber;
        skipCharacters(rest);
        localTime = false;

        size_t digits;
        if (!readDigits(rest, hour, digits) || (strictTime && digits != 2))
            return notANumber;
        if (rest.empty() || rest[0] != ':')
            return notANumber;
        skipCharacters(rest);
        if (!readDigits(rest, minute, digits) || (strictTime && digits != 2))
            return notANumber;
        if (!rest.empty() && rest[0] == ':') {
            skipCharacters(rest);
            if (!readDigits(rest, second, digits) || (strictTime && digits != 2))
                return notANumber;
            if (!rest.empty() && rest[0] == '.') {
                skipCharacters(rest);
                int32_t fraction;
                if (!readDigits(rest, fraction, digits))
                    return notANumber;
                milliseconds = fractionMilliseconds(fraction, digits);
            }
        }

        if (rest.empty())
            localTime = true;
        else if (rest[0] == 'Z') {
            skipCharacters(rest);
            if (!rest.empty())
                return notANumber;
        } else if (rest[0] == '+' || rest[0] == '-') {
            bool negative = rest[0] == '-';
            skipCharacters(rest);
            int32_t hours;
            int32_t minutes = 0;
            size_t hourDigits;
            if (!readDigits(rest, hours, hourDigits))
                return notANumber;
            if (!rest.empty() && rest[0] == ':') {
                skipCharacters(rest);
                size_t minuteDigits;
                if (!readDigits(rest, minutes, minuteDigits))
                    return notANumber;
                if (strictTime && (hourDigits != 2 || minuteDigits != 2))
                    return notANumber;
            } else if (hourDigits == 2 && !strictTime) {
                // Hours alone.
            } else if (hourDigits == 4) {
                minutes = hours % 100;
                hours /= 100;
            } else
                return notANumber;
            if (hours > 23 || minutes > 59 || !rest.empty())
                return notANumber;
            offsetSeconds = (60 * hours + minutes) * 60;
            if (negative)
                offsetSeconds = -offsetSeconds;
        } else
            return notANumber;
    }

    if (loose)
        localTime = true;

    if (month < 1 || month > 12)
        return notANumber;
    if (day < 1 || day > daysInMonth[month - 1] || (month == 2 && day == 29 && !isLeapYear(year)))
        return notANumber;
    if (hour > 24)
        return notANumber;
    if (hour == 24) {
        if (minute || second)
            return notANumber;
    } else {
        if (minute > 59 || second > 60)
            return notANumber;
        if (second == 60)
            milliseconds = 0;
    }

    return dateTimeToMilliseconds(year, month, day, hour, minute, second, milliseconds) - offsetSeconds * msPerSecond;
}

double parseLegacyDate(std::span<const LChar> text, bool& localTime)
{
    localTime = true;
    std::span<const LChar> rest = text;
    skipBlanksAndComments(rest);
    if (rest.empty())
        return notANumber;

    // Words before the first number; the last word of three or more
    // characters names the month (or names none).
    int month = -1;
    size_t index = 0;
    while (true) {
        if (index >= rest.size())
            return notANumber;
        LChar character = rest[index];
        if (isDigit(character))
            break;
        if (isDateSpace(character) || character == '(') {
            if (index >= 3)
                month = monthFromName(rest.data(), rest.size());
            skipCharacters(rest, index);
            skipBlanksAndComments(rest);
            if (rest.empty())
                return notANumber;
            index = 0;
            continue;
        }
        ++index;
    }
    // A word running straight into the number, as in Jun10.
    if (month == -1 && index)
        month = monthFromName(rest.data(), rest.size());
    skipCharacters(rest, index);

    int32_t number;
    if (!readDecimalInt(rest, number) || number < 0)
        return notANumber;

    int32_t year = 0;
    bool haveYear = false;
    int32_t day;
    if (number >= 32) {
        // Year first: year/month/day.
        if (rest.empty() || rest[0] != '/')
            return notANumber;
        skipCharacters(rest);
        int32_t monthNumber;
        if (!readDecimalInt(rest, monthNumber))
            return notANumber;
        if (rest.empty() || rest[0] != '/')
            return notANumber;
        skipCharacters(rest);
        if (!readDecimalInt(rest, day))
            return notANumber;
        month = monthNumber - 1;
        year = number;
        haveYear = true;
    } else if (!rest.empty() && rest[0] == '/' && month == -1) {
        // Month first: month/day[/year].
        skipCharacters(rest);
        if (!readDecimalInt(rest, day) || day < 1 || day > 31)
            return notANumber;
        if (rest.empty())
            return notANumber;
        month = number - 1;
        if (rest[0] == '/') {
            skipCharacters(rest);
            if (rest.empty())
                return notANumber;
        }
    } else {
        day = number;
        if (!rest.empty() && rest[0] == '-')
            skipCharacters(rest);
        skipBlanksAndComments(rest);
        if (!rest.empty() && rest[0] == ',')
            skipCharacters(rest);
        if (month == -1) {
            if (rest.empty())
                return notANumber;
            month = monthFromName(rest.data(), rest.size());
            if (month == -1)
                return notANumber;
            // The month word runs to the first ",", "-" or white space, which
            // is consumed with it.
            size_t wordEnd = 0;
            while (true) {
                if (wordEnd >= rest.size())
                    return notANumber;
                LChar character = rest[wordEnd];
                if (character == ',' || character == '-' || isDateSpace(character))
                    break;
                ++wordEnd;
            }
            skipCharacters(rest, wordEnd + 1);
        }
    }

    if (month < 0 || month > 11)
        return notANumber;

    // The year after the date, unless the number there is an hour.
    if (!rest.empty()) {
        std::span<const LChar> lookAhead = rest;
        bool yearReadHere = false;
        if (!haveYear) {
            if (!readDecimalInt(lookAhead, year))
                return notANumber;
            yearReadHere = true;
        }
        haveYear = true;
        if (lookAhead.empty())
            rest = lookAhead;
        else {
            LChar character = lookAhead[0];
            if (character > ':')
                return notANumber;
            if (isDateSpace(character) || character == ',') {
                if (isDateSpace(character) && lookAhead.size() >= 3 && (lookAhead[1] | 0x20) == 'a' && (lookAhead[2] | 0x20) == 't')
                    skipCharacters(lookAhead, 3);
                else
                    skipCharacters(lookAhead);
                skipBlanksAndComments(lookAhead);
                rest = lookAhead;
            } else if (character == ':') {
                if (yearReadHere)
                    haveYear = false;
            } else
                return notANumber;
        }
    }

    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    if (readDecimalInt(rest, hour)) {
        if (hour < 0 || hour > 23)
            return notANumber;
        if (rest.empty() || rest[0] != ':')
            return notANumber;
        skipCharacters(rest);
        if (!readDecimalInt(rest, minute) || minute < 0 || minute > 59)
            return notANumber;
        if (!rest.empty()) {
            if (rest[0] == ':') {
                skipCharacters(rest);
                if (!readDecimalInt(rest, second) || second < 0 || second > 59)
                    return notANumber;
            } else if (!isDateSpace(rest[0]))
                return notANumber;
        }
        skipBlanksAndComments(rest);
        bool morning = consumeLettersIgnoringCase(rest, "am");
        if (morning || consumeLettersIgnoringCase(rest, "pm")) {
            if (hour > 12)
                return notANumber;
            if (morning) {
                if (hour == 12)
                    hour = 0;
            } else if (hour < 12)
                hour += 12;
            skipBlanksAndComments(rest);
        }
    }

    int offsetMinutes = 0;
    if (!rest.empty()) {
        bool zoneDone = false;
        if (isDigit(rest[0]) && !haveYear) {
            if (!readDecimalInt(rest, year))
                return notANumber;
            skipBlanksAndComments(rest);
            haveYear = true;
            zoneDone = rest.empty();
        }
        if (!zoneDone) {
            bool named = consumeLettersIgnoringCase(rest, "gmt") || consumeLettersIgnoringCase(rest, "utc");
            if (named)
                localTime = false;
            if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
                bool negative = rest[0] == '-';
                int32_t value;
                if (!readDecimalInt(rest, value))
                    return notANumber;
                int32_t magnitude = value < 0 ? -value : value;
                if (magnitude > 9959)
                    return notANumber;
                if (!rest.empty() && rest[0] == ':') {
                    skipCharacters(rest);
                    int32_t minutes;
                    if (!readDecimalInt(rest, minutes))
                        return notANumber;
                    offsetMinutes = magnitude * 60 + minutes;
                } else if (magnitude >= 24)
                    offsetMinutes = (magnitude / 100) * 60 + magnitude % 100;
                else
                    offsetMinutes = magnitude * 60;
                if (negative)
                    offsetMinutes = -offsetMinutes;
                localTime = false;
            } else {
                // Also after "gmt" or "utc": a named zone may follow them.
                for (const ZoneName& zone : zoneNames) {
                    if (consumeLettersIgnoringCase(rest, zone.name)) {
                        offsetMinutes = zone.offsetMinutes;
                        localTime = false;
                        break;
                    }
                }
            }
        }
    }

    skipBlanksAndComments(rest);
    bool yearFromText = haveYear;
    if (!rest.empty()) {
        if (haveYear)
            return notANumber;
        if (!readDecimalInt(rest, year))
            return notANumber;
        skipBlanksAndComments(rest);
        if (!rest.empty())
            return notANumber;
        yearFromText = true;
    } else if (!haveYear)
        year = 2000;

    if (yearFromText) {
        if (year >= 0 && year <= 49)
            year += 2000;
        else if (year >= 50 && year <= 99)
            year += 1900;
    }

    if (day < 1 || day > 31)
        return notANumber;

    return dateTimeToMilliseconds(year, month + 1, day, hour, minute, second, 0) - offsetMinutes * msPerMinute;
}

} // namespace KTL
