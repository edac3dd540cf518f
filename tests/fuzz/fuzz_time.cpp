// Reading a time of day with any separator and designators. Input lines: separator, morning and
// afternoon designators, then the text. Whatever reads is a valid time, and what the long time
// format writes reads back as the same time whenever the format itself is unambiguous.
#include "platform/time/timefmt.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <cstdlib>

namespace {

bool Plain(const QString& word)
{
    for (QChar c : word)
        if (!c.isLetter())
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QList<QByteArray> parts =
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).split('\n');
    if (parts.size() < 4)
        return 0;
    platform::TimeFormat f;
    f.timeSeparator = QString::fromUtf8(parts[0]);
    f.amDesignator = QString::fromUtf8(parts[1]);
    f.pmDesignator = QString::fromUtf8(parts[2]);
    f.twelveHour = !parts[3].isEmpty() && (parts[3][0] & 1);
    f.designatorFirst = !parts[3].isEmpty() && (parts[3][0] & 2);
    f.hourLeadingZero = !parts[3].isEmpty() && (parts[3][0] & 4);
    const QString text = QString::fromUtf8(parts[3]);

    if (const auto t = platform::TryStrToTime(f, text); t && !t->isValid())
        std::abort();

    const bool unambiguous = f.timeSeparator.size() == 1 && !f.timeSeparator[0].isLetterOrNumber() &&
                             f.timeSeparator[0] != u' ' && Plain(f.amDesignator) && Plain(f.pmDesignator) &&
                             !f.amDesignator.isEmpty() && !f.pmDesignator.isEmpty() &&
                             f.amDesignator.compare(f.pmDesignator, Qt::CaseInsensitive) != 0 &&
                             !f.amDesignator.startsWith(f.pmDesignator, Qt::CaseInsensitive) &&
                             !f.pmDesignator.startsWith(f.amDesignator, Qt::CaseInsensitive) &&
                             !QStringLiteral("PM").startsWith(f.amDesignator, Qt::CaseInsensitive) &&
                             !QStringLiteral("AM").startsWith(f.pmDesignator, Qt::CaseInsensitive);
    if (unambiguous && size >= 3) {
        const QTime time(data[size - 1] % 24, data[size - 2] % 60, data[size - 3] % 60);
        if (platform::TryStrToTime(f, platform::TimeToStr(f, time)) != time)
            std::abort();
    }
    return 0;
}
