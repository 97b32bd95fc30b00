/*
 * Writes lists of fields as lines of text and reads such lines back. Both directions share one
 * test for formula starts, so the reader recognises the apostrophe the writer put on; changing
 * that test changes how files already written are read. Reading goes through a position the caller
 * owns: each record moves it past its line end, and a whole file is read by repeating this until
 * the text is used up.
 */
#include "asrun/csv.h"

#include <algorithm>

namespace csv {

namespace {

// What makes a spreadsheet read a cell as a formula (the characters OWASP lists for CSV injection).
bool startsFormula(QStringView field)
{
    return !field.isEmpty()
        && (field[0] == u'=' || field[0] == u'+' || field[0] == u'-' || field[0] == u'@' || field[0] == u'\t'
            || field[0] == u'\r');
}

// A field that starts a formula once its leading apostrophes are gone: one more apostrophe is put before it, so
// that a title that begins with apostrophes itself comes back as it was.
bool needsFormulaGuard(QStringView field)
{
    // `'=1` is written as `''=1` and loses one apostrophe on reading, while `'abc` is written as
    // it is.
    qsizetype i = 0;
    while (i < field.size() && field[i] == u'\'') {
        ++i;
    }
    return startsFormula(field.mid(i));
}

bool isWholeNumber(QStringView field)
{
    // Only 0 to 9 count, so `-5` and `1,5` are quoted, and `-5` gets the apostrophe too.
    return !field.isEmpty() && std::all_of(field.begin(), field.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

QByteArray record(const QStringList& fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += separator;
        }
        const QString& field = fields[i];
        if (field.isEmpty() || isWholeNumber(field)) {
            line += field;
        } else {
            line += u'"' + QString(needsFormulaGuard(field) ? QStringLiteral("'") : QString())
                + QString(field).replace(u'"', QStringLiteral("\"\"")) + u'"';
        }
    }
    line += QStringLiteral("\r\n");
    return line.toUtf8();
}

Record readRecord(QStringView text, qsizetype* pos)
{
    Record record;
    QString field;
    bool quoted = false; // inside quotes
    bool wasQuoted = false; // the field had quotes
    const auto endField = [&] {
        // The test looks at what follows the first apostrophe, so `'abc` keeps its own.
        if (wasQuoted && field.startsWith(u'\'') && needsFormulaGuard(QStringView(field).mid(1))) {
            field.remove(0, 1);
        }
        record.fields << field;
        field.clear();
        wasQuoted = false;
    };
    qsizetype i = *pos;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote has to be looked for before a closing one, or `"a""b"` would lose
            // its inner quote.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
            wasQuoted = true;
        } else if (c == separator) {
            endField();
        } else if (c == u'\r' || c == u'\n') {
            break;
        } else {
            field += c;
        }
    }
    // No separator follows the last field; an empty line therefore gives one empty field, not
    // none.
    endField();
    record.complete = !quoted;
    *pos = i < text.size() ? nextLine(text, i) : i;
    return record;
}

qsizetype nextLine(QStringView text, qsizetype pos)
{
    for (; pos < text.size(); ++pos) {
        if (text[pos] == u'\r' || text[pos] == u'\n') {
            // CR LF counts as one line end, or the LF would be read as an empty record.
            return pos + (text[pos] == u'\r' && pos + 1 < text.size() && text[pos + 1] == u'\n' ? 2 : 1);
        }
    }
    return pos;
}

QString fileText(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes.startsWith(byteOrderMark) ? bytes.mid(byteOrderMark.size()) : bytes);
}

QList<QStringList> parse(const QByteArray& bytes)
{
    const QString text = fileText(bytes);
    QList<QStringList> records;
    for (qsizetype pos = 0; pos < text.size();) {
        records << readRecord(text, &pos).fields;
    }
    return records;
}

} // namespace csv
