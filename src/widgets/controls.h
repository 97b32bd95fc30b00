// Making a window's controls: each gets its design name, by which tests find it, and its place.
#pragma once

#include "widgets/glyphs.h"

#include <QIcon>
#include <QRect>
#include <QSize>
#include <QString>

class QLabel;
class QWidget;

// The size the windows' buttons show their glyphs at.
inline constexpr QSize glyphSize32{32, 32};

template <class Control> Control* makeControl(QWidget* parent, const QString& name, const QRect& geometry)
{
    auto* control = new Control(parent);
    control->setObjectName(name);
    control->setGeometry(geometry);
    return control;
}

// A button of type `Button` showing `glyph` at `iconSize`.
template <class Button>
Button* makeGlyphButton(QWidget* parent, const QString& name, Glyph glyph, const QRect& geometry,
                        QSize iconSize = glyphSize32)
{
    auto* button = makeControl<Button>(parent, name, geometry);
    button->setIcon(glyphIcon(glyph));
    button->setIconSize(iconSize);
    return button;
}

// A label showing `text` as it is, never as markup (file names among it).
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text);
