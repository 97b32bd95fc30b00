// The report for the collecting society, from the as-run log's day files: the plays of a day as the log has them, and
// for a range of days a summary per work (title, artist, composer, ISRC, number of plays, seconds played), exported in
// the log's spreadsheet form (csv.h).
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace asrun {

// One row of a day file, its fields by the log's columns (play.h).
using LoggedPlay = QStringList;

// The plays of `day` in the log's `folder`, in the order they ended; none when the day has no file.
QList<LoggedPlay> playsOfDay(const QString& folder, QDate day);

struct WorkSummary
{
    QString title;
    QString artist;
    QString composer;
    QString isrc;
    int lengthSeconds = 0; // the file's length
    int plays = 0;
    qint64 secondsPlayed = 0;

    bool operator==(const WorkSummary&) const = default;
};

// The works played from `from` to `to` (both included), one per title, artist, composer and ISRC, by title.
QList<WorkSummary> summarize(const QString& folder, QDate from, QDate to);

// The export's header and rows.
QStringList summaryColumnNames();
QByteArray summaryCsv(const QList<WorkSummary>& works);
// The export's file name, "klangor-meldung-2026-05-01-bis-2026-05-16.csv".
QString summaryFileName(QDate from, QDate to);

// Writes the summary of `from` to `to` into the file at `path` (on a stick, say), replacing one of the same name only
// once the new one is complete. False, with `error` (German) saying why, when it cannot.
bool exportSummary(const QString& folder, QDate from, QDate to, const QString& path, QString* error);

} // namespace asrun
