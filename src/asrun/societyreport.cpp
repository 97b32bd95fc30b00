/*
 * Turns the as-run log's day files into lists of plays and into totals per work, and writes those
 * totals out as a CSV file and a workbook. Bytes go through readDayFile, which keeps only rows
 * that pass isRow, so the later sums and time comparisons convert fields without checking them
 * again. playsOfDay adds the file access and puts what could not be read into the caller's notes;
 * playsEndedOn and summarize both build on it. Those notes travel inside the Summary to
 * exportSummary, which shows them to the operator after a successful save.
 */
#include "asrun/societyreport.h"

#include "asrun/csv.h"
#include "asrun/play.h"
#include "asrun/xlsx.h"

#include <QFileInfo>
#include <QMap>
#include <algorithm>
#include <tuple>

namespace asrun {

namespace {

// More than a year of plays in one day's file is no file the log wrote.
constexpr qint64 maxDayFileSize = 64 * 1024 * 1024;

bool isCount(const QString& field)
{
    bool ok = false;
    // The conversion on the left sets `ok` before && reads it, so the order matters. Text that is
    // no number converts to 0, which passes the first test and is turned away by `ok` alone.
    return field.toLongLong(&ok) >= 0 && ok;
}

// Whether a record is a row as the log writes it; the report's sums and times rely on these.
bool isRow(const QStringList& fields)
{
    return fields.size() == ColumnCount && timeFromText(fields[StartColumn]).isValid()
        && timeFromText(fields[EndColumn]).isValid() && isCount(fields[PageColumn]) && isCount(fields[SlotColumn])
        && isCount(fields[LengthColumn]) && isCount(fields[PlayedColumn]);
}

QString unreadableNote(int lines, QDate day)
{
    return lines == 1 ? QStringLiteral("1 Zeile in %1 nicht lesbar").arg(dayFileName(day))
                      : QStringLiteral("%1 Zeilen in %2 nicht lesbar").arg(lines).arg(dayFileName(day));
}

} // namespace

DayFile readDayFile(const QByteArray& bytes)
{
    const QString text = csv::fileText(bytes);
    DayFile day;
    for (qsizetype pos = 0; pos < text.size();) {
        // The start of the record is kept because readRecord moves `pos`, possibly over several
        // lines when a quoted field contains line breaks.
        const qsizetype line = pos;
        const csv::Record record = csv::readRecord(text, &pos);
        if (record.complete && isRow(record.fields)) {
            // An empty line comes back as one empty field. It and the header fail isRow, but are
            // passed over without being counted as unreadable.
            day.plays << record.fields;
        } else if (record.fields == QStringList{QString()} || record.fields == columnNames()) {
            // An empty line, or the header.
        } else {
            // Read again from the next line on: a quote left open must not take the rows below with it.
            ++day.unreadableLines;
            pos = csv::nextLine(text, line);
        }
    }
    return day;
}

QList<LoggedPlay> playsOfDay(const QString& folder, QDate day, QStringList* notes)
{
    const QString path = folder + u'/' + dayFileName(day);
    // A day without a file is normal and leaves no note, unlike a file that exists but cannot be
    // read.
    if (!QFileInfo::exists(path)) {
        return {};
    }
    QByteArray bytes;
    QString reason;
    if (!textfile::read(path, maxDayFileSize, &bytes, &reason)) {
        *notes << QStringLiteral("%1 nicht lesbar: %2").arg(dayFileName(day), reason);
        return {};
    }
    // A successful read may still bring more than the limit; such a file is refused whole, so no
    // partial day enters a report.
    if (bytes.size() > maxDayFileSize) {
        *notes << QStringLiteral("%1 nicht lesbar: Die Datei ist zu groß.").arg(dayFileName(day));
        return {};
    }
    DayFile file = readDayFile(bytes);
    if (file.unreadableLines > 0) {
        *notes << unreadableNote(file.unreadableLines, day);
    }
    return file.plays;
}

QList<LoggedPlay> playsEndedOn(const QString& folder, QDate day, QStringList* notes)
{
    // A play from 23:58 on 1 May to 00:03 on 2 May stands in the file of 1 May. Asked for 2 May,
    // both files are read and the end date keeps it; asked for 1 May, the same test drops it.
    // Notes from both files reach the caller.
    QList<LoggedPlay> plays = playsOfDay(folder, day.addDays(-1), notes) + playsOfDay(folder, day, notes);
    plays.removeIf([day](const LoggedPlay& play) { return timeFromText(play[EndColumn]).date() != day; });
    // Stable, so plays with the same end time keep their file order, those from the day before
    // first.
    std::stable_sort(plays.begin(), plays.end(), [](const LoggedPlay& a, const LoggedPlay& b) {
        return timeFromText(a[EndColumn]) < timeFromText(b[EndColumn]);
    });
    return plays;
}

Summary summarize(const QString& folder, QDate from, QDate to)
{
    using Key = std::tuple<QString, QString, QString, QString>;
    // The map orders its keys by title, then artist, composer and ISRC, and values() hands the
    // works out in that order. A difference in any of the four makes a separate work.
    QMap<Key, WorkSummary> works;
    Summary summary;
    for (QDate day = from; day <= to; day = day.addDays(1)) {
        // Plays are taken by the file they stand in, not by the date they ended. A range whose
        // `from` lies after `to` reads nothing and gives an empty summary.
        for (const LoggedPlay& play : playsOfDay(folder, day, &summary.notes)) {
            const Key key{play[TitleColumn], play[ArtistColumn], play[ComposerColumn], play[IsrcColumn]};
            WorkSummary& work = works[key];
            work.title = play[TitleColumn];
            work.artist = play[ArtistColumn];
            work.composer = play[ComposerColumn];
            work.isrc = play[IsrcColumn];
            // The longest logged length stands for the work, while plays and seconds add up: rows
            // of length 180 and 182, played 180 and 60 seconds, give length 182, 2 plays and 240
            // seconds.
            work.lengthSeconds = std::max(work.lengthSeconds, play[LengthColumn].toInt());
            work.plays += 1;
            work.secondsPlayed += play[PlayedColumn].toLongLong();
        }
    }
    summary.works = works.values();
    return summary;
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
    // The byte order mark comes once, before the header. The values below must keep the order of
    // summaryColumnNames.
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

bool exportSummary(const Summary& summary, const QString& path, const textfile::SaveCalls& calls, QString* message)
{
    // The two files side by side, whichever of them the operator named.
    const bool namedWorkbook = path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive);
    // "mai.xlsx" gives "mai.csv" and "mai.xlsx"; "mai.csv" gives the same pair. A name with
    // neither ending, such as "mai", is used unchanged for the CSV, and the workbook becomes
    // "mai.xlsx".
    const QString base = namedWorkbook || path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)
        ? path.left(path.lastIndexOf(u'.'))
        : path;
    const QString csvPath = namedWorkbook ? base + QStringLiteral(".csv") : path;
    const QString workbookPath = namedWorkbook ? path : base + QStringLiteral(".xlsx");

    QList<QVariantList> rows;
    for (const WorkSummary& work : summary.works) {
        // The numbers go in as int and qint64, not as text, because xlsx::workbook makes number
        // cells of integer types only.
        rows << QVariantList{work.title,         work.artist, work.composer,     work.isrc,
                             work.lengthSeconds, work.plays,  work.secondsPlayed};
    }
    QByteArray workbook;
    QString reason;
    QString failed;
    // The CSV goes first, and when it fails the workbook is not attempted. When the workbook
    // fails, the new CSV stays in place although the result is false.
    if (!textfile::write(csvPath, summaryCsv(summary.works), calls, &reason)) {
        failed = csvPath;
    } else if (!xlsx::workbook(QStringLiteral("Meldung"), summaryColumnNames(), rows, &workbook, &reason)
               || !textfile::write(workbookPath, workbook, calls, &reason)) {
        failed = workbookPath;
    }
    if (!failed.isEmpty()) {
        *message = QStringLiteral("Die Meldung konnte nicht gespeichert werden:\r\n%1\r\n%2").arg(failed, reason);
        return false;
    }
    *message = (QStringList{QStringLiteral("Gespeichert: %1 und %2").arg(csvPath, QFileInfo(workbookPath).fileName())}
                + summary.notes)
                   .join(u'\n');
    return true;
}

} // namespace asrun
