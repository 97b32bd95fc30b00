/*
 * Turns a slot's state, a stream length and the date and time into display text; no function here
 * keeps state, so each result follows from the arguments alone.
 */
#include "slottext.h"

#include <cmath>
#include <limits>

QString timeText(int seconds)
{
    // Minutes are not carried into hours: 3725 seconds read 62:05.
    return QString::asprintf("%.2d:%.2d", seconds / 60, seconds % 60);
}

QString initialTitle(int n)
{
    return n <= 3 ? QStringLiteral("Label%1").arg(n) : QStringLiteral(". . .");
}

QString shownTitle(const QString& title, int n)
{
    // Only a null title gets the caption; one that is empty but not null is shown as it is.
    return title.isNull() ? initialTitle(n) : title;
}

QString fc_GetDName(const QString& path)
{
    // Without a separator both searches give -1, so the whole path is returned.
    const qsizetype separator = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(separator + 1);
}

int wholeSeconds(double seconds)
{
    if (!(seconds > 0.0)) { // also NaN
        return 0;
    }
    // Casting a double beyond int's range is undefined, so it is capped first; below the cap,
    // rounding up cannot overflow.
    if (seconds >= double(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    const double below = std::floor(seconds);
    const double fraction = seconds - below;
    auto result = static_cast<int>(below);
    if (fraction > 0.5 || (fraction == 0.5 && result % 2 != 0)) {
        ++result;
    }
    return result;
}

QString withoutTimeZone(const QString& timeFormat)
{
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < timeFormat.size(); ++i) {
        const QChar c = timeFormat.at(i);
        if (c == u'\'') {
            quoted = !quoted; // '' inside or outside a literal toggles twice and so stays a literal quote
            result.append(c);
        } else if (!quoted && c == u't') {
            // A run such as "tttt" is one zone field and goes as a whole.
            while (i + 1 < timeFormat.size() && timeFormat.at(i + 1) == u't') {
                ++i;
            }
            // The blank that separated the zone from the time goes with it.
            while (!result.isEmpty() && result.back().isSpace()) {
                result.chop(1);
            }
            // With the zone in front, the blanks after it go instead: "t HH:mm" gives "HH:mm".
            while (result.isEmpty() && i + 1 < timeFormat.size() && timeFormat.at(i + 1).isSpace()) {
                ++i;
            }
        } else {
            result.append(c);
        }
    }
    return result;
}

QString clockText(const QTime& time, const QLocale& locale)
{
    return QStringLiteral("Klangor 2.0    ")
        + locale.toString(time, withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
}

QString dateText(const QDate& date, const QLocale& locale)
{
    return locale.toString(date, QLocale::ShortFormat);
}
