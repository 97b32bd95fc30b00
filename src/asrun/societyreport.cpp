#include "asrun/societyreport.h"

#include "asrun/csv.h"
#include "asrun/play.h"

#include <QFile>
#include <QMap>
#include <QSaveFile>
#include <tuple>

namespace asrun {

QList<LoggedPlay> playsOfDay(const QString& folder, QDate day)
{
    QFile file(folder + u'/' + dayFileName(day));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<LoggedPlay> plays = csv::parse(file.readAll());
    // The header, and anything that is no whole row (a file edited by hand).
    plays.removeIf([](const LoggedPlay& play) { return play.size() != ColumnCount || play == columnNames(); });
    return plays;
}

QList<WorkSummary> summarize(const QString& folder, QDate from, QDate to)
{
    using Key = std::tuple<QString, QString, QString, QString>;
    QMap<Key, WorkSummary> works;
    for (QDate day = from; day <= to; day = day.addDays(1)) {
        for (const LoggedPlay& play : playsOfDay(folder, day)) {
            const Key key{play[TitleColumn], play[ArtistColumn], play[ComposerColumn], play[IsrcColumn]};
            WorkSummary& work = works[key];
            work.title = play[TitleColumn];
            work.artist = play[ArtistColumn];
            work.composer = play[ComposerColumn];
            work.isrc = play[IsrcColumn];
            work.lengthSeconds = std::max(work.lengthSeconds, play[LengthColumn].toInt());
            work.plays += 1;
            work.secondsPlayed += play[PlayedColumn].toLongLong();
        }
    }
    return works.values();
}

QStringList summaryColumnNames()
{
    return {QStringLiteral("Titel"),
            QStringLiteral("Interpret"),
            QStringLiteral("Komponist"),
            QStringLiteral("ISRC"),
            QStringLiteral("Länge (s)"),
            QStringLiteral("Anzahl"),
            QStringLiteral("Gespielt insgesamt (s)")};
}

QByteArray summaryCsv(const QList<WorkSummary>& works)
{
    QByteArray text = csv::byteOrderMark + csv::record(summaryColumnNames());
    for (const WorkSummary& work : works) {
        text += csv::record({work.title, work.artist, work.composer, work.isrc, QString::number(work.lengthSeconds),
                             QString::number(work.plays), QString::number(work.secondsPlayed)});
    }
    return text;
}

QString summaryFileName(QDate from, QDate to)
{
    return QStringLiteral("klangor-meldung-%1-bis-%2.csv").arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate));
}

bool exportSummary(const QString& folder, QDate from, QDate to, const QString& path, QString* error)
{
    const QByteArray text = summaryCsv(summarize(folder, from, to));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        *error
            = QStringLiteral("Die Meldung konnte nicht gespeichert werden:\r\n%1\r\n%2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace asrun
