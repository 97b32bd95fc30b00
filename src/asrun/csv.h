// The spreadsheet form of the as-run log and the society's report: RFC 4180 fields and records with a semicolon
// between fields (the list separator of German spreadsheets, where the comma is the decimal point), CR LF after each
// record, in UTF-8 with a byte-order mark at the file's start so that Calc and Excel open it with a double-click.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace csv {

inline constexpr char16_t separator = u';';
// UTF-8's byte-order mark: what tells a spreadsheet that the file is UTF-8, not the system's code page.
inline const QByteArray byteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

// One record: fields with a separator, a quote, a CR or an LF (or a leading or trailing space) are quoted, their
// quotes doubled; the record ends with CR LF.
QByteArray record(const QStringList& fields);

// The records of a file's text as `record` writes them and as RFC 4180 allows (quoted fields across lines, doubled
// quotes, a last record without its line end); a byte-order mark at the start is skipped.
QList<QStringList> parse(const QByteArray& text);

} // namespace csv
