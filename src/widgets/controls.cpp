/*
 * Builds labels whose text format is fixed, overriding Qt's automatic detection of rich text.
 */
#include "widgets/controls.h"

#include <QLabel>

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}
