#include "asrun/xlsx.h"

#include <QFile>
#include <QTemporaryDir>
#include <xlsxwriter.h>

namespace xlsx {

namespace {

// The widest cell of a column, in characters, as the column's width: a title is read in full without dragging.
double columnWidth(const QStringList& header, const QList<QVariantList>& rows, int column)
{
    qsizetype widest = header[column].size();
    for (const QVariantList& row : rows) {
        widest = std::max(widest, row.value(column).toString().size());
    }
    return double(std::min<qsizetype>(widest, 60)) + 2.0;
}

} // namespace

bool workbook(const QString& sheet, const QStringList& header, const QList<QVariantList>& rows, QByteArray* bytes,
              QString* reason)
{
    // libxlsxwriter writes to a file only: it is made in a folder of its own on the local disk and read back, so the
    // medium it goes to is written by the caller's checked writer.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        *reason = QStringLiteral("Kein temporärer Ordner: %1").arg(folder.errorString());
        return false;
    }
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("table.xlsx")));
    const QByteArray temporaryFolder = QFile::encodeName(folder.path());
    lxw_workbook_options options{};
    options.tmpdir = const_cast<char*>(temporaryFolder.constData());
    lxw_workbook* book = workbook_new_opt(path.constData(), &options);
    if (book == nullptr) {
        *reason = QStringLiteral("Die Tabelle konnte nicht angelegt werden.");
        return false;
    }
    lxw_worksheet* worksheet = workbook_add_worksheet(book, sheet.toUtf8().constData());
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    for (int column = 0; column < int(header.size()); ++column) {
        worksheet_write_string(worksheet, 0, lxw_col_t(column), header[column].toUtf8().constData(), bold);
        worksheet_set_column(worksheet, lxw_col_t(column), lxw_col_t(column), columnWidth(header, rows, column),
                             nullptr);
    }
    worksheet_freeze_panes(worksheet, 1, 0);
    for (int row = 0; row < int(rows.size()); ++row) {
        for (int column = 0; column < int(rows[row].size()); ++column) {
            const QVariant& value = rows[row][column];
            const auto cellRow = lxw_row_t(row + 1);
            const auto cellColumn = lxw_col_t(column);
            if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) {
                worksheet_write_number(worksheet, cellRow, cellColumn, value.toDouble(), nullptr);
            } else {
                // A string cell, never a formula: worksheet_write_string stores the text as it is.
                worksheet_write_string(worksheet, cellRow, cellColumn, value.toString().toUtf8().constData(), nullptr);
            }
        }
    }
    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR) {
        *reason = QStringLiteral("Die Tabelle konnte nicht geschrieben werden: %1")
                      .arg(QString::fromUtf8(lxw_strerror(closed)));
        return false;
    }
    QFile file(folder.filePath(QStringLiteral("table.xlsx")));
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    *bytes = file.readAll();
    return true;
}

} // namespace xlsx
