// One play in the hall as the as-run log keeps it, and how it ended; the row of the log it makes.
#pragma once

#include "asrun/tags.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace asrun {

// How a play ended. ProgramEnded: the program ended (or died) while it played.
enum class EndReason { End, Stopped, Faded, Escape, StopAll, OutputLost, ReadError, ProgramEnded };

// The log's word for it, as the row says it.
QString endReasonText(EndReason reason);

struct Play
{
    QDateTime start;
    QDateTime end;
    int page = 1;
    int slot = 0;
    QString path; // as the slot was given it
    FileTags tags;
    int lengthSeconds = 0; // the file's length in whole seconds
    EndReason reason = EndReason::End;
    // The seconds the hall output played of it, where known; else those from its start to its end.
    std::optional<double> playedSeconds;
    QString output; // the hall output, as the desktop names it
    QString host; // the machine's name
};

// The log's columns, in the order of its rows.
enum Column {
    StartColumn,
    EndColumn,
    PageColumn,
    SlotColumn,
    PathColumn,
    TitleColumn,
    ArtistColumn,
    ComposerColumn,
    IsrcColumn,
    LengthColumn,
    PlayedColumn,
    ReasonColumn,
    OutputColumn,
    HostColumn,
    ColumnCount
};

// The header row.
QStringList columnNames();
// A play's row. Its title is the file's name where the tags have none; the seconds played are whole seconds: what the
// output played, or from its start to its end where that is not known.
QStringList rowFields(const Play& play);
// Local time to the second with its offset from UTC, "2026-05-16 21:04:07 +02:00": the offset keeps the night that
// the clocks go back apart.
QString timeText(const QDateTime& time);
// The time `timeText` wrote, with its offset; an invalid one for any other text.
QDateTime timeFromText(const QString& text);
// The name of a day's log file, "klangor-2026-05-16.csv".
QString dayFileName(QDate day);

} // namespace asrun
