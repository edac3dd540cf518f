#pragma once
// Time and date texts in the user's regional settings, and reading a time of day from text.
#include <QDate>
#include <QString>
#include <QTime>
#include <optional>

namespace platform {

struct TimeFormat {
    QString timeSeparator = QStringLiteral(":");
    bool twelveHour = true;
    bool hourLeadingZero = false;
    QString amDesignator = QStringLiteral("am");
    QString pmDesignator = QStringLiteral("pm");
    bool designatorFirst = false;
    // Short date pattern: d, dd, m, mm, yy, yyyy; '/' stands for the date separator.
    QString shortDate = QStringLiteral("m/d/yy");
    QString dateSeparator = QStringLiteral("/");

    // Built from the C library's strftime formats (T_FMT, T_FMT_AMPM, AM_STR, PM_STR, D_FMT);
    // empty or unusable values keep the defaults above. A 12-hour clock whose designators do not
    // read back becomes a 24-hour one.
    static TimeFormat FromPosix(const QString& tFmt, const QString& tFmtAmPm, const QString& am,
                                const QString& pm, const QString& dFmt);
    // The LC_TIME locale of the environment, its texts decoded from that locale's character set.
    static TimeFormat FromLocale();
};

// The long time format: hour, separator, two-digit minutes and seconds, and the designator.
QString TimeToStr(const TimeFormat& format, QTime time);
// The short date format.
QString DateToStr(const TimeFormat& format, QDate date);

// A time of day read from text; nothing when the text is no valid time.
std::optional<QTime> TryStrToTime(const TimeFormat& format, const QString& text);
// The same, raising "'<text>' is not a valid time" as an EConvertError.
QTime StrToTime(const TimeFormat& format, const QString& text);

} // namespace platform
