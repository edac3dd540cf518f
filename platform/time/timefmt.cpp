/*
 * Turns the C library's strftime formats into a TimeFormat, and writes and reads times by it.
 * FromLocale fetches and decodes the locale's texts and hands them to FromPosix, which expands the
 * time format, then takes from it and the date format what a TimeFormat can express. Before a
 * 12-hour clock is accepted, it is tried out with TimeToStr and TryStrToTime, so a change to
 * either of these can also change which clock a locale gets.
 */
#include "platform/time/timefmt.h"

#include "platform/process/application.h"

#include <clocale>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <string>

namespace platform {

namespace {

// Expands the composite strftime conversions that time formats use.
QString ExpandTimeFormat(QString fmt, const QString& tFmtAmPm)
{
    // The text put in for %r may itself hold %T or %R, which were already replaced in this pass,
    // so another pass is needed. The limit of four ends the loop when tFmtAmPm contains %r itself.
    for (int guard = 0; guard < 4; ++guard) {
        const QString before = fmt;
        fmt.replace(QLatin1String("%T"), QLatin1String("%H:%M:%S"));
        fmt.replace(QLatin1String("%R"), QLatin1String("%H:%M"));
        fmt.replace(QLatin1String("%r"), tFmtAmPm.isEmpty() ? QStringLiteral("%I:%M:%S %p") : tFmtAmPm);
        if (fmt == before)
            break;
    }
    return fmt;
}

struct HourToken {
    // Stays -1 when nothing was found; test it before using the other fields.
    int at = -1;    // index of '%'
    int length = 0; // "%H", "%-H", "%OH" and the like
    QChar kind;
};

// A conversion is '%', flags, a width, an E or O modifier and its letter. The modifiers ask for the
// locale's era or its own digits; the value is the same, so "%OH" is an hour like "%H".
HourToken FindConversion(const QString& fmt, const QString& kinds, int from = 0)
{
    for (int i = from; i + 1 < fmt.size(); ++i) {
        if (fmt[i] != u'%')
            continue;
        int j = i + 1;
        while (j < fmt.size() && QStringLiteral("-_0^#").contains(fmt[j]))
            ++j;
        while (j < fmt.size() && fmt[j] >= u'0' && fmt[j] <= u'9')
            ++j;
        if (j < fmt.size() && (fmt[j] == u'E' || fmt[j] == u'O'))
            ++j;
        if (j < fmt.size() && kinds.contains(fmt[j]))
            return {i, j - i + 1, fmt[j]};
        // Goes on after the conversion's letter, so in "%%H" the second percent sign does not
        // start an hour.
        i = j;
    }
    return {};
}

// Changes nothing unless the hour stands before the minute with some text between them. "%H:%M:%S"
// has its hour at 0 with length 2 and its minute at 3, so the separator is the one character at 2;
// TimeToStr puts the same text before the seconds.
void ApplyTimeFormat(TimeFormat& f, const QString& fmt)
{
    const HourToken hour = FindConversion(fmt, QStringLiteral("HkIl"));
    const HourToken minute = FindConversion(fmt, QStringLiteral("M"));
    if (hour.at < 0 || minute.at < 0 || minute.at <= hour.at)
        return;
    const QString separator = fmt.mid(hour.at + hour.length, minute.at - hour.at - hour.length);
    if (separator.isEmpty())
        return;
    f.timeSeparator = separator;
    f.twelveHour = hour.kind == u'I' || hour.kind == u'l';
    const bool noPad =
        fmt.mid(hour.at, hour.length).contains(u'-') || fmt.mid(hour.at, hour.length).contains(u'_');
    // %k and %l pad with a blank in strftime, so they count as unpadded here, as do "%-I" and
    // "%_H".
    f.hourLeadingZero = (hour.kind == u'H' || hour.kind == u'I') && !noPad;
    const HourToken marker = FindConversion(fmt, QStringLiteral("pP"));
    f.designatorFirst = marker.at >= 0 && marker.at < hour.at;
}

// Collects the pattern in locals and stores it only at the end, so that each early return leaves
// the default date whole. "%d.%m.%Y" becomes "dd/mm/yyyy" with "." as the separator.
void ApplyDateFormat(TimeFormat& f, QString fmt)
{
    fmt.replace(QLatin1String("%D"), QLatin1String("%m/%d/%y"));
    fmt.replace(QLatin1String("%F"), QLatin1String("%Y-%m-%d"));
    QString pattern;
    QString separator;
    for (int i = 0; i < fmt.size(); ++i) {
        if (fmt[i] == u'%' && i + 1 < fmt.size()) {
            int j = i + 1;
            bool noPad = false;
            while (j < fmt.size() && QStringLiteral("-_0^#").contains(fmt[j])) {
                noPad = noPad || fmt[j] == u'-' || fmt[j] == u'_';
                ++j;
            }
            if (j >= fmt.size())
                return;
            switch (fmt[j].unicode()) {
            case u'd': pattern += noPad ? QStringLiteral("d") : QStringLiteral("dd"); break;
            case u'e': pattern += QStringLiteral("d"); break;
            case u'm': pattern += noPad ? QStringLiteral("m") : QStringLiteral("mm"); break;
            case u'y': pattern += QStringLiteral("yy"); break;
            case u'Y': pattern += QStringLiteral("yyyy"); break;
            default: return; // a date the short pattern cannot say: keep the default
            }
            i = j;
        } else if (fmt[i].isLetterOrNumber()) {
            // A literal letter cannot be kept: DateToStr would take a "d", "m" or "y" in the
            // pattern for a field.
            return;
        } else {
            // The first literal character becomes the separator and is written as '/' wherever it
            // recurs; others stay as they are, so "%d. %m. %Y" gives "dd/ mm/ yyyy".
            if (separator.isEmpty())
                separator = fmt[i];
            pattern += fmt[i] == separator[0] ? QChar(u'/') : fmt[i];
        }
    }
    if (pattern.isEmpty())
        return;
    f.shortDate = pattern;
    if (!separator.isEmpty())
        f.dateSeparator = separator;
}

// A 12-hour clock must read back what it writes: designators that cannot be told apart (the same
// word, one a prefix of the other, or undecodable bytes) would turn every afternoon into a morning.
bool HalvesReadBack(const TimeFormat& f)
{
    // Whole hours are enough, since the designator depends on the hour alone. With an empty
    // morning word, midnight is written "12:00:00" and read back as noon, so the check fails at
    // hour 0.
    for (int hour = 0; hour < 24; ++hour) {
        const QTime time(hour, 0);
        if (TryStrToTime(f, TimeToStr(f, time)) != time)
            return false;
    }
    return true;
}

// Text from the C library in the locale's own character set; empty when it does not convert.
QString Decode(const char* text, const char* codeset)
{
    if (!text || !*text)
        return {};
    const QByteArray name = QByteArray(codeset ? codeset : "").toUpper();
    // A missing character set name is treated as UTF-8.
    if (name.isEmpty() || name == "UTF-8" || name == "UTF8")
        return QString::fromUtf8(text);
    const auto close = [](iconv_t cd) { iconv_close(cd); };
    const std::unique_ptr<void, decltype(close)> cd(iconv_open("UTF-8", codeset), close);
    if (cd.get() == reinterpret_cast<iconv_t>(-1)) // NOLINT(performance-no-int-to-ptr): iconv's error value
        return {};
    std::string in(text);
    // Four bytes of room for each byte of input; if the result did not fit, iconv would report an
    // error and the text would count as empty.
    std::string out(in.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    if (iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
        return {};
    // outLeft is what iconv left unused, so only the bytes it wrote are decoded.
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size() - outLeft));
}

} // namespace

TimeFormat TimeFormat::FromPosix(const QString& tFmt, const QString& tFmtAmPm, const QString& am,
                                 const QString& pm, const QString& dFmt)
{
    TimeFormat f;
    // The two words are replaced as a pair: if the locale has just one, the other becomes empty
    // instead of keeping its English default.
    if (!am.isEmpty() || !pm.isEmpty()) {
        f.amDesignator = am;
        f.pmDesignator = pm;
    }
    ApplyTimeFormat(f, ExpandTimeFormat(tFmt, tFmtAmPm));
    ApplyDateFormat(f, dFmt);
    // Has to come last, because the trial writes and reads with the finished separator,
    // designators and their order.
    if (f.twelveHour && !HalvesReadBack(f))
        f.twelveHour = false;
    return f;
}

TimeFormat TimeFormat::FromLocale()
{
    // Also sets the LC_TIME of the whole process from the environment. The result is null when
    // that locale is not available, and "C" is used then.
    const char* name = std::setlocale(LC_TIME, "");
    // The texts are in the character set of the LC_TIME locale, whatever LC_CTYPE says.
    const auto release = [](locale_t l) { freelocale(l); };
    const std::unique_ptr<std::remove_pointer_t<locale_t>, decltype(release)> time(
        newlocale(LC_TIME_MASK | LC_CTYPE_MASK, name ? name : "C", nullptr), release);
    // Empty texts leave the defaults of TimeFormat in place.
    if (!time)
        return FromPosix({}, {}, {}, {}, {});
    const char* codeset = nl_langinfo_l(CODESET, time.get());
    // Decode makes a QString of its own, so the texts outlive the locale object, which is freed on
    // return.
    auto info = [&](nl_item item) { return Decode(nl_langinfo_l(item, time.get()), codeset); };
    return FromPosix(info(T_FMT), info(T_FMT_AMPM), info(AM_STR), info(PM_STR), info(D_FMT));
}

QString TimeToStr(const TimeFormat& f, QTime time)
{
    int hour = time.hour();
    QString designator;
    if (f.twelveHour) {
        designator = hour < 12 ? f.amDesignator : f.pmDesignator;
        // Hour 0 becomes 12 and hour 13 becomes 1: with the defaults, 00:05:09 is written
        // "12:05:09 am".
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    QString text =
        f.hourLeadingZero ? QStringLiteral("%1").arg(hour, 2, 10, QChar(u'0')) : QString::number(hour);
    text += f.timeSeparator + QStringLiteral("%1").arg(time.minute(), 2, 10, QChar(u'0'));
    text += f.timeSeparator + QStringLiteral("%1").arg(time.second(), 2, 10, QChar(u'0'));
    if (f.twelveHour && !designator.isEmpty())
        text = f.designatorFirst ? designator + u' ' + text : text + u' ' + designator;
    return text;
}

// Takes the pattern in runs of one repeated character, the run's length choosing the form. For 7
// March 2024, "dd/mm/yyyy" with "." as the separator gives "07.03.2024", and "m/d/yy" with "/"
// gives "3/7/24".
QString DateToStr(const TimeFormat& f, QDate date)
{
    const QString& p = f.shortDate;
    QString text;
    auto run = [&](int i) {
        int n = 1;
        while (i + n < p.size() && p[i + n] == p[i])
            ++n;
        return n;
    };
    for (int i = 0; i < p.size();) {
        const QChar c = p[i].toLower();
        const int n = run(i);
        if (c == u'd') {
            text += n >= 2 ? QStringLiteral("%1").arg(date.day(), 2, 10, QChar(u'0'))
                           : QString::number(date.day());
        } else if (c == u'm') {
            text += n >= 2 ? QStringLiteral("%1").arg(date.month(), 2, 10, QChar(u'0'))
                           : QString::number(date.month());
        } else if (c == u'y') {
            text += n >= 3 ? QString::number(date.year())
                           : QStringLiteral("%1").arg(date.year() % 100, 2, 10, QChar(u'0'));
        } else if (c == u'/') {
            for (int k = 0; k < n; ++k)
                text += f.dateSeparator;
        } else {
            text += QString(n, p[i]);
        }
        i += n;
    }
    return text;
}

// Accepts an hour, then optional minutes and seconds, with a designator before or after them and
// blanks between the parts. Missing parts are zero, so "7" is 07:00:00. The twelveHour setting is
// not consulted: "7:30 pm" is 19:30 on a 24-hour clock too.
std::optional<QTime> TryStrToTime(const TimeFormat& f, const QString& text)
{
    int pos = 0;
    const int size = static_cast<int>(text.size());
    auto skipBlanks = [&] {
        while (pos < size && text[pos] == u' ')
            ++pos;
    };
    // 0 morning, 1 afternoon, -1 none.
    auto marker = [&]() -> int {
        const struct {
            QString word;
            int half;
        } markers[] = {
            {f.amDesignator, 0}, {f.pmDesignator, 1}, {QStringLiteral("AM"), 0}, {QStringLiteral("PM"), 1}};
        // The first match wins, so the locale's words go before the English ones, and a morning
        // word that begins the afternoon word hides it. HalvesReadBack catches that case.
        for (const auto& m : markers) {
            if (m.word.isEmpty())
                continue;
            if (QStringView(text).mid(pos).startsWith(m.word, Qt::CaseInsensitive)) {
                pos += static_cast<int>(m.word.size());
                return m.half;
            }
        }
        return -1;
    };
    auto number = [&](int& value) {
        const int start = pos;
        value = 0;
        while (pos < size && text[pos] >= u'0' && text[pos] <= u'9') {
            // Stops adding digits before an int could overflow, yet still consumes them; the value
            // stays far too large for the range checks below.
            if (value < 100000)
                value = value * 10 + (text[pos].unicode() - u'0');
            ++pos;
        }
        return pos > start;
    };
    auto separator = [&] {
        // An empty separator would match anywhere, and a plain "7" would then fail for want of
        // minutes.
        if (f.timeSeparator.isEmpty() || !QStringView(text).mid(pos).startsWith(f.timeSeparator))
            return false;
        pos += static_cast<int>(f.timeSeparator.size());
        return true;
    };

    int hour = 0, minute = 0, second = 0;
    skipBlanks();
    int half = marker();
    skipBlanks();
    if (!number(hour))
        return std::nullopt;
    skipBlanks();
    if (separator()) {
        skipBlanks();
        if (!number(minute))
            return std::nullopt;
        skipBlanks();
        if (separator()) {
            skipBlanks();
            if (!number(second))
                return std::nullopt;
            skipBlanks();
        }
    }
    // Looked for at the end only if none came first; in "am 7 pm" the second word is left over and
    // the text is refused.
    if (half < 0) {
        half = marker();
        skipBlanks();
    }
    if (pos != size)
        return std::nullopt;
    if (half >= 0) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        // The remainder turns 12 into 0 before the afternoon's 12 is added: 12 am is 0, 12 pm is
        // 12 and 7 pm is 19.
        hour = hour % 12 + (half == 1 ? 12 : 0);
    }
    // Hours without a designator may run from 0 to 23; a second of 60 is refused.
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return QTime(hour, minute, second);
}

QTime StrToTime(const TimeFormat& format, const QString& text)
{
    if (auto time = TryStrToTime(format, text))
        return *time;
    throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(text).toStdString());
}

} // namespace platform
