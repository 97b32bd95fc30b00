// A table as an Excel workbook (.xlsx, written with libxlsxwriter): it opens with a double-click in Excel and Calc
// alike, with no import dialog to choose separators or a character set, and its text cells are strings, never
// formulas, whatever they begin with.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace xlsx {

// The workbook of one sheet named `sheet`: the header in bold and frozen, then `rows`, a cell per value (a number for
// an integer, a string for anything else). False, with `reason` (German), when it cannot be made.
bool workbook(const QString& sheet, const QStringList& header, const QList<QVariantList>& rows, QByteArray* bytes,
              QString* reason);

} // namespace xlsx
