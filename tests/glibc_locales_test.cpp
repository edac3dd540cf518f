// Every LC_TIME of glibc's locale sources, read straight from /usr/share/i18n/locales: compiling
// hundreds of locales would take minutes, and the strings are the same ones nl_langinfo gives in UTF-8.
#include "glibc_version.h"
#include "platform/time/timefmt.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Takes the LC_TIME strings out of the installed locale sources, builds a TimeFormat from them and
// checks that times of day survive writing and reading back. LogicalLines joins a file into whole
// lines, Strings decodes the quoted values of a line, and ReadTime collects them by key, following
// "copy" into other sources. The escape character that LogicalLines finds has to go on to Strings,
// because a file may define its own.
const QString kSources = QStringLiteral("/usr/share/i18n/locales");

struct TimeCategory {
    QString tFmt, tFmtAmPm, am, pm, dFmt;
};

// The logical lines of a locale source: comments dropped, continued lines joined.
QStringList LogicalLines(const QString& path, QChar& escape)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QChar comment = u'#';
    escape = u'\\';
    QStringList lines;
    QString pending;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString line = raw.trimmed();
        // The last field after a space holds the character, so several spaces before it do no
        // harm. This is looked at before the comment test below, which needs the new character
        // from here on.
        if (line.startsWith(QLatin1String("comment_char")))
            comment = line.section(u' ', -1).at(0);
        else if (line.startsWith(QLatin1String("escape_char")))
            escape = line.section(u' ', -1).at(0);
        // While a continued line is pending, the comment character belongs to the value and must
        // not drop the line.
        if (pending.isEmpty() && line.startsWith(comment))
            continue;
        // A single escape at the end joins the next line; a doubled one is the character itself
        // and ends the line here.
        if (line.endsWith(escape) && !line.endsWith(QString(2, escape))) {
            pending += line.chopped(1);
            continue;
        }
        lines << pending + line;
        pending.clear();
    }
    return lines;
}

// The quoted strings of a value: "<U0041>M";"PM" gives {"AM", "PM"}.
QStringList Strings(const QString& value, QChar escape)
{
    QStringList out;
    static const QRegularExpression symbol(QStringLiteral("<U([0-9A-Fa-f]+)>"));
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] != u'"')
            continue;
        QString text;
        for (++i; i < value.size() && value[i] != u'"'; ++i) {
            const QRegularExpressionMatch m = symbol.match(value, i, QRegularExpression::NormalMatch,
                                                           QRegularExpression::AnchorAtOffsetMatchOption);
            if (m.hasMatch()) {
                const auto code = static_cast<char32_t>(m.captured(1).toUInt(nullptr, 16));
                text += QString::fromUcs4(&code, 1);
                // Leaves i on the closing '>' for the loop to step over: "<U0041>" found at 1 has
                // length 7, so i becomes 7 and the next round looks at 8.
                i += static_cast<int>(m.capturedLength()) - 1;
            } else if (value[i] == escape && i + 1 < value.size()) {
                // The character after the escape is taken as it is, so an escaped quote does not
                // end the string.
                text += value[++i];
            } else {
                text += value[i];
            }
        }
        out << text;
    }
    return out;
}

// Fills t from the section and returns false, with t untouched, when there is none or the copies
// nest too deep: depths 0 to 4 are read, which also stops sources that copy each other. Keys not
// found keep what t had, and a key after "copy" replaces what the copy brought.
bool ReadTime(const QString& name, TimeCategory& t, int depth = 0)
{
    QChar escape;
    const QStringList lines = LogicalLines(kSources + u'/' + name, escape);
    const qsizetype begin = lines.indexOf(QStringLiteral("LC_TIME"));
    if (begin < 0 || depth > 4)
        return false;
    for (qsizetype i = begin + 1; i < lines.size() && !lines[i].startsWith(QLatin1String("END LC_TIME"));
         ++i) {
        const QString key = lines[i].section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
        const QString value = lines[i].mid(key.size()).trimmed();
        const QStringList strings = Strings(value, escape);
        if (key == QLatin1String("copy") && !strings.isEmpty())
            ReadTime(strings[0], t, depth + 1);
        else if (key == QLatin1String("t_fmt") && !strings.isEmpty())
            t.tFmt = strings[0];
        else if (key == QLatin1String("t_fmt_ampm") && !strings.isEmpty())
            t.tFmtAmPm = strings[0];
        else if (key == QLatin1String("d_fmt") && !strings.isEmpty())
            t.dFmt = strings[0];
        else if (key == QLatin1String("am_pm") && strings.size() == 2) {
            t.am = strings[0];
            t.pm = strings[1];
        }
    }
    return true;
}

} // namespace

TEST(GlibcLocales, EveryTimeOfDayReadsBackAndTwelveHourClocksStayTwelveHour)
{
    const QStringList names = QDir(kSources).entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty()) << "the locales package is not installed";
    QMap<QString, bool> twelveHour;
    for (const QString& name : names) {
        TimeCategory t;
        if (!ReadTime(name, t) || t.tFmt.isEmpty())
            continue;
        const TimeFormat f = TimeFormat::FromPosix(t.tFmt, t.tFmtAmPm, t.am, t.pm, t.dFmt);
        twelveHour[name] = f.twelveHour;
        for (int minute = 0; minute < 24 * 60; ++minute) {
            // The seconds repeat the minute, so they vary without another loop: minute 75 gives
            // 01:15:15.
            const QTime time(minute / 60, minute % 60, minute % 60);
            const QString text = TimeToStr(f, time);
            if (TryStrToTime(f, text) != time) {
                ADD_FAILURE() << name.toStdString() << ": " << text.toStdString() << " does not read back";
                // One failure per locale is enough; the rest of its day would mostly repeat it.
                break;
            }
        }
        // Distinct designators keep a 12-hour clock what it is.
        const bool sourceTwelveHour =
            t.tFmt.contains(QLatin1String("%I")) || t.tFmt.contains(QLatin1String("%l")) ||
            (t.tFmt.contains(QLatin1String("%r")) && !t.tFmtAmPm.contains(QLatin1String("%H")));
        // "%r" stands for the t_fmt_ampm string, so it counted as a 12-hour clock above only where
        // that string has no "%H". Without distinct designators the two halves of the day could
        // not be told apart, and nothing is asked of the format.
        if (sourceTwelveHour && !t.am.isEmpty() && t.am.compare(t.pm, Qt::CaseInsensitive) != 0) {
            EXPECT_TRUE(f.twelveHour) << name.toStdString();
        }
    }
    // The reading of the sources itself works.
    EXPECT_TRUE(twelveHour.value(QStringLiteral("en_US")));
    EXPECT_EQ(twelveHour.value(QStringLiteral("el_GR")), !GlibcSince(2, 41));
    // The default of true makes the check fail when ru_RU was not read at all, instead of passing
    // on a missing entry.
    EXPECT_FALSE(twelveHour.value(QStringLiteral("ru_RU"), true));
}
