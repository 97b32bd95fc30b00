// The report for the collecting society, from the as-run log's day files: the plays of a day as the log has them, and
// for a range of days a summary per work (title, artist, composer, ISRC, number of plays, seconds played), exported in
// the log's spreadsheet form (csv.h) and as an Excel workbook (xlsx.h).
#pragma once

#include "playlist/textfile.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace asrun {

// One row of a day file, its fields by the log's columns (play.h).
using LoggedPlay = QStringList;

// A day file's rows, one record after the other. A line that is no row of the log (edited by hand: a quote left
// open, a number that is none, a field too many) is skipped and counted; the rows after it are read all the same.
struct DayFile
{
    QList<LoggedPlay> plays;
    int unreadableLines = 0;
};
DayFile readDayFile(const QByteArray& bytes);

// The plays of `day` in the log's `folder`, in the order they ended; none when the day has no file. What could not be
// read (lines, or the whole file) is added to `notes`, for the operator.
QList<LoggedPlay> playsOfDay(const QString& folder, QDate day, QStringList* notes);
// The plays that ended on `day`, in the order they ended: a play that went on past midnight is in the file of the day
// before, and counts on this one.
QList<LoggedPlay> playsEndedOn(const QString& folder, QDate day, QStringList* notes);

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

struct Summary
{
    QList<WorkSummary> works;
    QStringList notes; // what could not be read
};
// The works played from `from` to `to` (both included), one per title, artist, composer and ISRC, by title.
Summary summarize(const QString& folder, QDate from, QDate to);

// The export's header and rows.
QStringList summaryColumnNames();
QByteArray summaryCsv(const QList<WorkSummary>& works);
// The export's file name, "klangor-meldung-2026-05-01-bis-2026-05-16.csv".
QString summaryFileName(QDate from, QDate to);

// Writes `summary` into the file at `path` (on a stick, say) and as a workbook beside it, of the same name ending in
// .xlsx, each replacing one of the same name only once the new one is wholly on the disk. Says in `message` (German)
// where they went and what of the log could not be read, or why they could not be written (then false).
bool exportSummary(const Summary& summary, const QString& path, const textfile::SaveCalls& calls, QString* message);

} // namespace asrun
