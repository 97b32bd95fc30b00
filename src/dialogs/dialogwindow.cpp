/*
 * Gives derived windows a common frame, font and background, and helpers that create child
 * controls at absolute rectangles without a Qt layout. With no layout to do it, labels added with
 * Sizing::Auto are recorded with their design rectangle, and fitLabels() sizes them when one is
 * added, when the window is shown and on a layout request. The controls are children of the
 * window, so Qt deletes them with it.
 */
#include "dialogs/dialogwindow.h"

#include "widgets/fonts.h"
#include "widgets/glyphbutton.h"

#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QShowEvent>
#include <algorithm>

DialogWindow::DialogWindow(QWidget* mainWindow, const QString& caption, QSize clientSize, const QColor& background,
                           Frame frame)
    : QWidget(mainWindow, frame == Frame::TitleBar ? Qt::Window : Qt::Window | Qt::FramelessWindowHint)
    , m_mainWindow(mainWindow)
{
    setWindowTitle(caption);
    // A window with a title bar has the usual sizeable frame; a frameless one keeps its size.
    if (frame == Frame::TitleBar) {
        resize(clientSize);
    } else {
        setFixedSize(clientSize);
    }
    // Labels added later inherit this font unless they are given their own, so their measured
    // sizes depend on it.
    setFont(tahomaPx(11));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, background);
    setPalette(colours);
    setAutoFillBackground(true);
}

void DialogWindow::closeEvent(QCloseEvent* event)
{
    // Ignored rather than accepted, so Qt does not count the window as closed for good.
    event->ignore();
    hide();
}

QLabel* DialogWindow::addLabel(const char* name, const QString& text, const QRect& place, Wrap wrap, Sizing sizing,
                               const QFont* font)
{
    auto* label = new QLabel(this);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(wrap == Wrap::Yes);
    if (font) {
        label->setFont(*font);
    }
    label->setText(text);
    label->setGeometry(place);
    if (sizing == Sizing::Auto) {
        // The design rectangle is stored because the label's own geometry changes with its text.
        // Font, wrapping and text must be set by now, since fitLabels() measures with them.
        m_autoSizedLabels.push_back({label, place});
        fitLabels();
    }
    return label;
}

void DialogWindow::fitLabels()
{
    for (const auto& [label, place] : m_autoSizedLabels) {
        // Starting from the design rectangle each time lets a label shrink again after a long
        // text, though never below its design size.
        QRect geometry = place;
        if (label->wordWrap()) {
            // Width and top-left corner stay fixed: a 254 x 46 place whose text needs 60 pixels
            // becomes 254 x 60, and one needing 30 stays 46 high.
            geometry.setHeight(std::max(place.height(), label->heightForWidth(place.width())));
        } else {
            // Each dimension takes the larger value: a 99 x 16 place with a 120 x 15 hint becomes
            // 120 x 16.
            geometry.setSize(place.size().expandedTo(label->sizeHint()));
        }
        label->setGeometry(geometry);
    }
}

void DialogWindow::showEvent(QShowEvent* event)
{
    // Texts written while the window was hidden.
    fitLabels();
    QWidget::showEvent(event);
}

bool DialogWindow::event(QEvent* event)
{
    // A label of a visible window asks for this when its text changes.
    if (event->type() == QEvent::LayoutRequest) {
        fitLabels();
    }
    // The base class must still get every event, because it dispatches to closeEvent() and
    // showEvent().
    return QWidget::event(event);
}

QLabel* DialogWindow::addPicture(const char* name, Glyph glyph, const QRect& place)
{
    auto* picture = new QLabel(this);
    picture->setObjectName(QLatin1String(name));
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture->setPixmap(glyphPixmap(glyph, {}, devicePixelRatioF()));
    picture->setGeometry(place);
    return picture;
}

GlyphButton* DialogWindow::addGlyphButton(const char* name, Glyph glyph, const QString& caption, const QRect& place)
{
    auto* button = new GlyphButton(this);
    button->setObjectName(QLatin1String(name));
    button->setIcon(glyphIcon(glyph));
    button->setIconSize(QSize(32, 32));
    button->setText(caption);
    button->setGeometry(place);
    return button;
}
