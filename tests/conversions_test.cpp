// Reading numbers and times, and writing times and dates in the regional formats.
#include "glibc_version.h"
#include "platform/process/application.h"
#include "platform/time/intconv.h"
#include "platform/time/timefmt.h"

#include <clocale>
#include <gtest/gtest.h>

using namespace platform;

// The rows fix the limits of a 32-bit result. 2147483648 fails at its last digit and leaves
// 214748364, and -2147483649 leaves the same number without its sign. Hexadecimal may fill all 32
// bits, so $FFFFFFFF is -1, while a ninth significant digit fails: $123456789 leaves 0x12345678. A
// sign before a hexadecimal prefix is refused with no digits read.
TEST(TryStrToInt, DecimalAndHexadecimal)
{
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value; // the value, or the digits read before the failure
    } const cases[] = {
        {"30", true, 30},
        {"-30", true, -30},
        {"+5", true, 5},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"$1E", true, 30},
        {"x1e", true, 30},
        {"X1E", true, 30},
        {"0x1E", true, 30},
        {"0X1e", true, 30},
        {"$FFFFFFFF", true, -1},
        {"$000000001", true, 1}, // leading zeros are not significant
        {"2147483648", false, 214748364},
        {"-2147483649", false, 214748364},
        {"12a", false, 12},
        {"1 5", false, 1},
        {"-", false, 0},
        {"+", false, 0},
        {"", false, 0},
        {"1.5", false, 1},
        {"abc", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"-$1E", false, 0},
        {"$123456789", false, 0x12345678},
        {"$1G", false, 1},
    };
    for (const auto& c : cases) {
        const IntConversion r = TryStrToInt(c.text);
        EXPECT_EQ(r.ok, c.ok) << c.text;
        // After a failure only digitsRead is compared; the table says nothing of value in a failed
        // result.
        EXPECT_EQ(r.ok ? r.value : r.digitsRead, c.value) << c.text;
    }
}

namespace {

// Only the clock and the hour's padding are set here. The separator and the designators keep their
// TimeFormat defaults, on which the rows with a colon and with am or pm rely.
TimeFormat TwentyFourHour()
{
    TimeFormat f;
    f.twelveHour = false;
    f.hourLeadingZero = false;
    return f;
}

} // namespace

// With a designator the hour runs from 1 to 12, even on a 24-hour clock: 12 am is 0:00, 12 pm is
// 12:00, and 13 pm and 0 am are refused. Numbers count by value and not by length, so 0017:000 is
// 17:00, while a minute or second of 60 is out of range.
TEST(TryStrToTime, TwentyFourHourClock)
{
    const TimeFormat f = TwentyFourHour();
    struct Case {
        const char* text;
        // QTime(0, 0) is a valid time, so the 12 am row cannot be confused with a refusal.
        QTime expected; // invalid QTime: no valid time
    } const cases[] = {
        {"17", QTime(17, 0)},
        {"17:00", QTime(17, 0)},
        {"5 pm", QTime(17, 0)},
        {"5pm", QTime(17, 0)},
        {"PM 5", QTime(17, 0)},
        {"5PM", QTime(17, 0)},
        {"12 am", QTime(0, 0)},
        {"12 pm", QTime(12, 0)},
        {"17 : 05", QTime(17, 5)},
        {"  17:05  ", QTime(17, 5)},
        {"17:00:45", QTime(17, 0, 45)},
        {"0017:000", QTime(17, 0)},
        {"23:59:59", QTime(23, 59, 59)},
        {"24:00", QTime()},
        {"17.00", QTime()},
        {"17:", QTime()},
        {"13 pm", QTime()},
        {"0 am", QTime()},
        {"5 pm 3", QTime()},
        {"17:60", QTime()},
        {"17:00:60", QTime()},
        {"abc", QTime()},
        {"", QTime()},
        {"17:00:00:00", QTime()},
        {"am", QTime()},
        {"\t17", QTime()}, // a tab is no blank
        {"99999999999999999999", QTime()},
    };
    for (const auto& c : cases) {
        const auto t = TryStrToTime(f, QString::fromUtf8(c.text));
        EXPECT_EQ(t.has_value(), c.expected.isValid()) << c.text;
        // Compared only when both sides hold a time: a mismatch is already reported above, and an
        // empty result must not be dereferenced.
        if (t && c.expected.isValid()) {
            EXPECT_EQ(*t, c.expected) << c.text;
        }
    }
}

// Designators match without regard to case and may stand before or after the time; 5.30 NACHM.
// gives 5 + 12 = 17 hours.
TEST(TryStrToTime, LocaleDesignatorsAndSeparator)
{
    TimeFormat f;
    // The separator is also the last character of both designators, so the point in vorm. must not
    // be taken for one between hour and minute.
    f.timeSeparator = QStringLiteral(".");
    f.amDesignator = QStringLiteral("vorm.");
    f.pmDesignator = QStringLiteral("nachm.");
    EXPECT_EQ(TryStrToTime(f, QStringLiteral("5.30 NACHM.")), QTime(17, 30));
    EXPECT_EQ(TryStrToTime(f, QStringLiteral("vorm. 11.05.07")), QTime(11, 5, 7));
    EXPECT_EQ(TryStrToTime(f, QStringLiteral("5.30 pm")), QTime(17, 30)); // AM/PM always count
    EXPECT_FALSE(TryStrToTime(f, QStringLiteral("5:30")));

    f.amDesignator.clear(); // an empty designator never matches
    f.pmDesignator.clear();
    // If an empty PM designator counted as found, this would read as 17:00.
    EXPECT_EQ(TryStrToTime(f, QStringLiteral("5")), QTime(5, 0));
    EXPECT_EQ(TryStrToTime(f, QStringLiteral("5 am")), QTime(5, 0));
}

// The text is one that TryStrToTime refuses above with the same format; here the refusal has to
// arrive as an exception that quotes the input.
TEST(StrToTime, RaisesTheConversionError)
{
    try {
        StrToTime(TwentyFourHour(), QStringLiteral("24:00"));
        // Reached only when nothing was thrown; without it the test would pass in silence.
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'24:00' is not a valid time");
    }
}

// A time format of %r takes its layout from the AM/PM format, which is how the en_US row comes to
// 05:00:45 PM. Designators that differ only in case cannot tell the halves of the day apart,
// because reading ignores case, so those rows must fall back to 24 hours for 14:30 to survive the
// way back. The day of %e is written without a padding space.
TEST(TimeFormat, FromPosixFormats)
{
    struct Case {
        const char *tFmt, *tFmtAmPm, *am, *pm, *dFmt;
        // No row has milliseconds: the text stops at seconds, so they would be lost when it is
        // read back.
        QTime time;
        QDate date;
        const char *timeText, *dateText;
    } const cases[] = {
        // C / POSIX
        {"%H:%M:%S", "%I:%M:%S %p", "AM", "PM", "%m/%d/%y", QTime(7, 5, 3), QDate(2026, 12, 4), "07:05:03",
         "12/04/26"},
        // en_US
        {"%r", "%I:%M:%S %p", "AM", "PM", "%m/%d/%Y", QTime(17, 0, 45), QDate(2026, 1, 2), "05:00:45 PM",
         "01/02/2026"},
        // ru_RU
        {"%T", "", "", "", "%d.%m.%Y", QTime(0, 1, 2), QDate(2026, 12, 14), "00:01:02", "14.12.2026"},
        // no zero padding, designator first
        {"%p %-I.%M.%S", "", "AM", "PM", "%e-%m-%Y", QTime(13, 4, 5), QDate(2026, 3, 9), "PM 1.04.05",
         "9-03-2026"},
        // designators that cannot be told apart (undecodable bytes, case only): a 24-hour clock
        {"%r", "%I:%M:%S %p", "\xef\xbf\xbd\xef\xbf\xbd", "\xef\xbf\xbd\xef\xbf\xbd", "%d/%m/%Y",
         QTime(14, 30, 0), QDate(2026, 12, 14), "14:30:00", "14/12/2026"},
        {"%l:%M %p", "", "am", "AM", "%d/%m/%Y", QTime(14, 30, 0), QDate(2026, 12, 14), "14:30:00",
         "14/12/2026"},
        // nothing usable: the defaults
        {"", "", "", "", "", QTime(0, 0, 0), QDate(2026, 3, 9), "12:00:00 am", "3/9/26"},
    };
    for (const auto& c : cases) {
        const TimeFormat f = TimeFormat::FromPosix(c.tFmt, c.tFmtAmPm, c.am, c.pm, c.dFmt);
        EXPECT_EQ(TimeToStr(f, c.time), QString::fromUtf8(c.timeText)) << c.tFmt;
        EXPECT_EQ(DateToStr(f, c.date), QString::fromUtf8(c.dateText)) << c.dFmt;
        // What is written reads back.
        EXPECT_EQ(TryStrToTime(f, TimeToStr(f, c.time)), c.time) << c.tFmt;
    }
}

// The rows stand at both edges of each half-day: hour 0 is written as 12 AM, 12 stays 12 with PM,
// and 13 becomes 1. The texts are checked as well as the way back, because a writer and a reader
// wrong in the same way would still agree.
TEST(TimeFormat, TwelveHourClockAroundNoonAndMidnight)
{
    const TimeFormat enUS = TimeFormat::FromPosix("%r", "%I:%M:%S %p", "AM", "PM", "%m/%d/%Y");
    const TimeFormat first = TimeFormat::FromPosix("%p %-I.%M.%S", "", "vorm.", "nachm.", "%d.%m.%Y");
    struct Case {
        QTime time;
        const char* enUS;
        const char* first;
    } const cases[] = {
        {QTime(0, 0, 0), "12:00:00 AM", "vorm. 12.00.00"},
        {QTime(0, 59, 59), "12:59:59 AM", "vorm. 12.59.59"},
        {QTime(1, 0, 0), "01:00:00 AM", "vorm. 1.00.00"},
        {QTime(11, 59, 59), "11:59:59 AM", "vorm. 11.59.59"},
        {QTime(12, 0, 0), "12:00:00 PM", "nachm. 12.00.00"},
        {QTime(12, 59, 59), "12:59:59 PM", "nachm. 12.59.59"},
        {QTime(13, 0, 0), "01:00:00 PM", "nachm. 1.00.00"},
        {QTime(23, 59, 59), "11:59:59 PM", "nachm. 11.59.59"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeToStr(enUS, c.time), c.enUS);
        EXPECT_EQ(TimeToStr(first, c.time), QString::fromUtf8(c.first));
        // What is written reads back as the same time.
        EXPECT_EQ(TryStrToTime(enUS, TimeToStr(enUS, c.time)), c.time) << c.enUS;
        // Harder than the en_US case: the designator comes first and ends in the separator's own
        // character.
        EXPECT_EQ(TryStrToTime(first, TimeToStr(first, c.time)), c.time) << c.first;
    }
}

TEST(TimeFormat, RealLocales)
{
    const char* saved = std::setlocale(LC_TIME, nullptr);
    // A copy is needed, since the string that setlocale returns may be overwritten by the calls in
    // the loop.
    const std::string restore = saved ? saved : "C";
    struct Case {
        const char* locale;
        const char* timeText;
        const char* dateText;
    } const cases[] = {
        {"ru_RU.UTF-8", "17:00:45", "14.12.2026"},
        {"en_US.UTF-8", "05:00:45 PM", "12/14/2026"},
        // legacy character sets, generated by scripts/deps.sh
        {"el_GR.ISO-8859-7", GlibcSince(2, 41) ? "17:00:45" : "05:00:45 μμ", "14/12/2026"},
        {"ar_EG.ISO-8859-6", "05:00:45 م", "12/14/26"},
    };
    for (const auto& c : cases) {
        // setlocale with an explicit name does not look at LC_ALL, so the environment and the C
        // library are each pointed at the locale.
        qputenv("LC_ALL", c.locale);
        // A locale that is not installed fails the test, but the loop goes on, so the other rows
        // still run and the locale is restored at the end.
        if (!std::setlocale(LC_TIME, c.locale)) {
            ADD_FAILURE() << c.locale << " is not generated";
            continue;
        }
        // FromLocale takes no argument and depends on the process's current locale, so it has to
        // follow the switch.
        const TimeFormat f = TimeFormat::FromLocale();
        EXPECT_EQ(TimeToStr(f, QTime(17, 0, 45)), QString::fromUtf8(c.timeText)) << c.locale;
        EXPECT_EQ(DateToStr(f, QDate(2026, 12, 14)), QString::fromUtf8(c.dateText)) << c.locale;
    }
    qunsetenv("LC_ALL");
    std::setlocale(LC_TIME, restore.c_str());
}

// The hour conversion decides the clock, not the presence of %p: the shn_MM row has %OH with %p
// and stays on 24 hours. The AM/PM format gives the layout only in the row whose time format is
// %r; that of lzh_TW starts with %p, yet designatorFirst is false there.
TEST(TimeFormat, ModifiedConversionsReadAsTheirPlainOnes)
{
    // The E and O modifiers ask for the locale's era or digits; the hour stays the hour.
    struct Case {
        const char *locale, *tFmt, *tFmtAmPm;
        bool twelveHour, leadingZero, designatorFirst;
        // The text between hour and minute: 時 for %OH時%OM分%OS秒, whose other two signs are not
        // kept.
        const char* separator;
    } const cases[] = {
        {"fa_IR, az_IR", "%OH:%OM:%OS", "", false, true, false, ":"},
        {"lzh_TW", "%OH時%OM分%OS秒", "%p %OI時%OM分%OS秒", false, true, false, "時"},
        {"shn_MM", "%OH:%OM:%OS %p", "%OI:%OM:%OS %p", false, true, false, ":"},
        {"", "%r", "%p %OI:%OM:%OS", true, true, true, ":"},
        {"", "%OI:%OM:%OS %Op", "", true, true, false, ":"},
        {"", "%EH:%EM:%ES", "", false, true, false, ":"},
        {"", "%-OI.%OM.%OS %p", "", true, false, false, "."},
        {"", "%Ok:%OM", "", false, false, false, ":"},
        {"", "%_2OH:%OM", "", false, false, false, ":"},
        {"", "%%OH %H:%M", "", false, true, false, ":"}, // a literal per cent sign, then the hour
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.tFmt);
        const TimeFormat f =
            TimeFormat::FromPosix(QString::fromUtf8(c.tFmt), QString::fromUtf8(c.tFmtAmPm), "AM", "PM", "");
        EXPECT_EQ(f.twelveHour, c.twelveHour);
        EXPECT_EQ(f.hourLeadingZero, c.leadingZero);
        EXPECT_EQ(f.designatorFirst, c.designatorFirst);
        EXPECT_EQ(f.timeSeparator, QString::fromUtf8(c.separator));
        // The seconds are expected back even for %Ok:%OM, so a format without them must still
        // write them.
        EXPECT_EQ(TryStrToTime(f, TimeToStr(f, QTime(17, 0, 45))), QTime(17, 0, 45));
    }
}
