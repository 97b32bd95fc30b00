/*
 * Turns a play into the texts of its log row, and the row's times back into times. Values and
 * headings are tied together by position alone, so the heading list, the row and the column enum
 * have to change together. Times are written to the whole second, so one read back has lost its
 * milliseconds.
 */
#include "asrun/play.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

namespace asrun {

QString endReasonText(EndReason reason)
{
    // Without a default case the compiler can warn of a reason that has no text here; such a value
    // would give an empty text.
    switch (reason) {
    case EndReason::End:
        return QStringLiteral("zu Ende gespielt");
    case EndReason::Stopped:
        return QStringLiteral("gestoppt");
    case EndReason::Faded:
        return QStringLiteral("ausgeblendet");
    case EndReason::Escape:
        return QStringLiteral("Esc");
    case EndReason::StopAll:
        return QStringLiteral("alle gestoppt");
    case EndReason::OutputLost:
        return QStringLiteral("Tonausgabe ausgefallen");
    case EndReason::ReadError:
        return QStringLiteral("Lesefehler");
    case EndReason::ProgramEnded:
        return QStringLiteral("Programm beendet");
    }
    return {};
}

QStringList columnNames()
{
    return {QStringLiteral("Beginn"),       QStringLiteral("Ende"),         QStringLiteral("Seite"),
            QStringLiteral("Platz"),        QStringLiteral("Datei"),        QStringLiteral("Titel"),
            QStringLiteral("Interpret"),    QStringLiteral("Komponist"),    QStringLiteral("ISRC"),
            QStringLiteral("Länge (s)"),    QStringLiteral("Gespielt (s)"), QStringLiteral("Beendet durch"),
            QStringLiteral("Saal-Ausgang"), QStringLiteral("Rechner")};
}

QStringList rowFields(const Play& play)
{
    // A clock set back during the play would put the end before the start, which counts as 0
    // seconds. From 21:04:07.000 to 21:04:09.600 it is 2.6, and the row says 3.
    const double played
        = play.playedSeconds.value_or(double(std::max<qint64>(0, play.start.msecsTo(play.end))) / 1000.0);
    return {timeText(play.start),
            timeText(play.end),
            QString::number(play.page),
            QString::number(play.slot),
            play.path,
            play.tags.title.isEmpty() ? QFileInfo(play.path).fileName() : play.tags.title,
            play.tags.artist,
            play.tags.composer,
            play.tags.isrc,
            QString::number(play.lengthSeconds),
            QString::number(std::llround(played)),
            endReasonText(play.reason),
            play.output,
            play.host};
}

QString timeText(const QDateTime& time)
{
    const int offset = time.offsetFromUtc();
    // The sign is written separately, so the division needs a positive number: an offset of -12600
    // seconds gives 210 minutes and `-03:30`.
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "))
        + QStringLiteral("%1%2:%3")
              .arg(QChar(offset < 0 ? u'-' : u'+'))
              .arg(minutes / 60, 2, 10, QChar(u'0'))
              .arg(minutes % 60, 2, 10, QChar(u'0'));
}

QDateTime timeFromText(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) ([+-])(\\d\\d):(\\d\\d)$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return {};
    }
    const QDateTime local = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const int offset = (match.captured(3).toInt() * 60 + match.captured(4).toInt()) * 60;
    // The pattern checks digits only; a date such as 2026-02-30 gets past it and is caught here.
    if (!local.isValid()) {
        return {};
    }
    // The offset comes from the text, not from this machine's zone: `+02:00` gives 7200 seconds.
    return QDateTime(local.date(), local.time(), Qt::OffsetFromUTC, match.captured(2) == u'-' ? -offset : offset);
}

QString dayFileName(QDate day)
{
    return QStringLiteral("klangor-%1.csv").arg(day.toString(Qt::ISODate));
}

} // namespace asrun
