#include "asrun/csv.h"

namespace csv {

namespace {

bool needsQuotes(const QString& field)
{
    return field.contains(separator) || field.contains(u'"') || field.contains(u'\r') || field.contains(u'\n')
        || field.startsWith(u' ') || field.endsWith(u' ');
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
        if (needsQuotes(field)) {
            line += u'"' + QString(field).replace(u'"', QStringLiteral("\"\"")) + u'"';
        } else {
            line += field;
        }
    }
    line += QStringLiteral("\r\n");
    return line.toUtf8();
}

QList<QStringList> parse(const QByteArray& text)
{
    const QString data = QString::fromUtf8(text.startsWith(byteOrderMark) ? text.mid(byteOrderMark.size()) : text);
    QList<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    bool inRecord = false;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const QChar c = data[i];
        if (quoted) {
            if (c == u'"' && i + 1 < data.size() && data[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'"') {
            quoted = true;
            inRecord = true;
        } else if (c == separator) {
            fields << field;
            field.clear();
            inRecord = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < data.size() && data[i + 1] == u'\n') {
                ++i;
            }
            fields << field;
            records << fields;
            fields.clear();
            field.clear();
            inRecord = false;
        } else {
            field += c;
            inRecord = true;
        }
    }
    if (inRecord) {
        fields << field;
        records << fields;
    }
    return records;
}

} // namespace csv
