// The spreadsheet form of the as-run log and the society's report: RFC 4180 fields and records with a semicolon
// between fields (the list separator of German spreadsheets, where the comma is the decimal point), CR LF after each
// record, in UTF-8 with a byte-order mark at the file's start so that Calc and Excel open it with a double-click.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace csv {

inline constexpr char16_t separator = u';';
// UTF-8's byte-order mark: what tells a spreadsheet that the file is UTF-8, not the system's code page.
inline const QByteArray byteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

// One record: every field but a whole number is quoted, its quotes doubled (an import that splits at commas as well
// as at semicolons keeps the columns), and a field a spreadsheet would take for a formula (one starting with `=`,
// `+`, `-`, `@`, a tab or a CR) gets a leading `'`, so it shows as the text it is; the record ends with CR LF.
QByteArray record(const QStringList& fields);

struct Record
{
    QStringList fields;
    bool complete = true; // false: a quote was still open at the end of the text
};
// One record of `text` from `*pos` on, as `record` writes it and as RFC 4180 allows (quoted fields across lines,
// doubled quotes, a last record without its line end), with a formula start's `'` taken off again; `*pos` then
// stands after its line end.
Record readRecord(QStringView text, qsizetype* pos);
// Where the line after the one at `pos` starts (the end of the text when it is the last).
qsizetype nextLine(QStringView text, qsizetype pos);
// The text of a file, without its byte-order mark.
QString fileText(const QByteArray& bytes);

// The records of a file's text as `readRecord` reads them, a last one with a quote still open included.
QList<QStringList> parse(const QByteArray& text);

} // namespace csv
