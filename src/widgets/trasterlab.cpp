/*
 * Renders the text and its background into two cached images and composes them in paintEvent().
 * Setters mark the images they affect as dirty and request a repaint; rebuildCaches() redraws the
 * dirty ones just before painting. Scrolling changes an offset alone, so a tick moves the finished
 * text image without redrawing its dots. Positions are computed relative to the face, the area
 * inside the frame, and the frame's width is added when painting.
 */
#include "widgets/trasterlab.h"

#include "widgets/dotfont.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace {

// Division that rounds towards minus infinity, so that a text scrolled in from the left snaps to the dot column at
// or left of it like one on the right does.
int floorDiv(int a, int b)
{
    // C++ division cuts towards zero: -3 / 2 is -1 with a remainder, and as the signs differ 1 is
    // taken off, giving -2. 3 / 2 stays 1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

QImage makeImage(QSize logicalSize, qreal dpr)
{
    // The image holds physical pixels, 150 x 27 for a logical 100 x 18 at ratio 1.5. Setting the
    // ratio on it lets painters go on using logical coordinates. An empty size gives a null image.
    QImage image((QSizeF(logicalSize) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

int nextScrollOffset(int offset, int increment, int displayWidth, int textWidth, bool loop)
{
    // The step that passes the edge is still taken: at width 200 and increment 3, 198 becomes 201
    // and then stays.
    if (!loop && offset > displayWidth) {
        return offset;
    }
    const int next = offset + increment;
    // An offset equal to the width does not wrap yet. With width 200, text 80 and increment 1, 199
    // goes to 200, and the next step to -80.
    return loop && next > displayWidth ? -textWidth : next;
}

TRasterLab::TRasterLab(QWidget* parent)
    : QWidget(parent)
{
    scrollTimer_.setInterval(100);
    connect(&scrollTimer_, &QTimer::timeout, this, &TRasterLab::scrollStep);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TRasterLab::setText(const QString& text)
{
    if (text == text_) {
        return;
    }
    text_ = text;
    glyphs_ = dotfont::layout(text_);
    invalidateText();
}

void TRasterLab::setDotSize(int size)
{
    size = std::max(1, size);
    if (size != dotSize_) {
        dotSize_ = size;
        applyAutoHeight();
        invalidateFace();
        invalidateText();
    }
}

void TRasterLab::setDotSpacing(int spacing)
{
    spacing = std::max(0, spacing);
    if (spacing != dotSpacing_) {
        dotSpacing_ = spacing;
        applyAutoHeight();
        invalidateFace();
        invalidateText();
    }
}

void TRasterLab::setColorDotOn(const QColor& color)
{
    if (color != colorDotOn_) {
        colorDotOn_ = color;
        // Lit dots appear in the text image alone, so the face stays valid.
        invalidateText();
    }
}

void TRasterLab::setColorDotOff(const QColor& color)
{
    if (color != colorDotOff_) {
        colorDotOff_ = color;
        // The unlit colour is used by the face's grid in block mode and by the text's own cells
        // otherwise.
        invalidateFace();
        invalidateText();
    }
}

void TRasterLab::setColorLabBakG(const QColor& color)
{
    if (color != colorLabBakG_) {
        colorLabBakG_ = color;
        invalidateFace();
        invalidateText();
    }
}

void TRasterLab::setCharBlockMode(TCharBlockMode mode)
{
    if (mode != charBlockMode_) {
        charBlockMode_ = mode;
        invalidateFace();
        invalidateText();
    }
}

void TRasterLab::setAutoCenter(bool on)
{
    if (on != autoCenter_) {
        autoCenter_ = on;
        // Centring moves the text image without altering it, so a repaint is enough.
        update();
    }
}

void TRasterLab::setScrollMode(TScrollMode mode)
{
    if (mode == scrollMode_) {
        return;
    }
    scrollMode_ = mode;
    if (scrollMode_ == rdsmRight) {
        scrollTimer_.start();
    } else {
        scrollTimer_.stop();
        scrollOffset_ = 0;
        update();
    }
}

void TRasterLab::setScrollInterval(int ms)
{
    // An interval of 0 would fire on each pass of the event loop.
    scrollTimer_.setInterval(std::max(1, ms));
}

void TRasterLab::setScrollIncrement(int px)
{
    scrollIncrement_ = px;
}

void TRasterLab::setScrollLoop(bool on)
{
    scrollLoop_ = on;
}

void TRasterLab::setFrameStyle(TFrameStyle style)
{
    if (style != frameStyle_) {
        frameStyle_ = style;
        // The frame counts towards the fixed height and shrinks the face; the text image does not
        // depend on it.
        applyAutoHeight();
        invalidateFace();
    }
}

void TRasterLab::setAutoHeight(bool on)
{
    if (on == autoHeight_) {
        return;
    }
    autoHeight_ = on;
    if (autoHeight_) {
        applyAutoHeight();
    } else {
        // Lifts both limits that setFixedHeight() had set.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

void TRasterLab::scrollStep()
{
    // A direct call while scrolling is off must not move the text.
    if (scrollMode_ != rdsmRight) {
        return;
    }
    const QPoint before = textPosition();
    scrollOffset_ = nextScrollOffset(scrollOffset_, scrollIncrement_, faceRect().width(), textWidth(), scrollLoop_);
    // In block mode a step smaller than the dot pitch may leave the text on the same dot column.
    if (textPosition() != before) {
        update();
    }
}

QRect TRasterLab::faceRect() const
{
    const int fw = frameWidth();
    return rect().adjusted(fw, fw, -fw, -fw);
}

int TRasterLab::textWidth() const
{
    // Includes the spacing after the last column: 10 columns at pitch 2 give 20, though the dots
    // end at 19. Centring therefore takes one spacing off again.
    return dotfont::columns(glyphs_) * pitch();
}

int TRasterLab::textLeft() const
{
    int left = 0;
    if (charBlockMode_ == rdbmOn) {
        // Centre on whole dot columns, so that a still text sits symmetrically in the grid.
        const Grid g = grid();
        // Halving before multiplying keeps the result on a column: 99 grid columns and 40 text
        // columns give 29, at pitch 2 an offset of 58. Text wider than the grid gets a negative
        // start and is cut at both ends.
        left = g.origin.x() + (autoCenter_ ? (g.columns - dotfont::columns(glyphs_)) / 2 * pitch() : 0);
    } else if (autoCenter_) {
        left = (faceRect().width() - (textWidth() - dotSpacing_)) / 2;
    }
    return left + scrollOffset_;
}

int TRasterLab::fontHeight() const
{
    // The dots take rows * pitch - spacing, so this leaves one spacing free above and one below
    // them.
    return dotfont::rows * pitch() + dotSpacing_ + 2 * frameWidth();
}

QSize TRasterLab::sizeHint() const
{
    return {std::max(textWidth(), pitch()) + dotSpacing_ + 2 * frameWidth(), fontHeight()};
}

TRasterLab::Grid TRasterLab::grid() const
{
    const QRect face = faceRect();
    const int p = pitch();
    // The last dot needs no spacing after it, so one spacing is added before dividing. For dots of
    // 2 with spacing 1, a face 100 wide gives 101 / 3 = 33 columns covering 98 pixels, and the
    // origin splits the 2 left over.
    const int columns = std::max(0, (face.width() + dotSpacing_) / p);
    const int rows = std::max(0, (face.height() + dotSpacing_) / p);
    const QPoint origin((face.width() - (columns * p - dotSpacing_)) / 2,
                        (face.height() - (rows * p - dotSpacing_)) / 2);
    return {columns, rows, origin};
}

QPoint TRasterLab::textPosition() const
{
    const int left = textLeft();
    if (charBlockMode_ == rdbmOn) {
        const Grid g = grid();
        const int p = pitch();
        const int column = floorDiv(left - g.origin.x(), p);
        // An odd row left over goes above the text: the capital umlauts use the top row, so they keep clear of
        // the frame.
        const int row = floorDiv(g.rows - dotfont::rows + 1, 2);
        return {g.origin.x() + column * p, g.origin.y() + row * p};
    }
    return {left, (faceRect().height() - (dotfont::rows * pitch() - dotSpacing_)) / 2};
}

void TRasterLab::invalidateFace()
{
    // Marking is cheap: several setters called in a row lead to one rebuild at the next paint.
    faceDirty_ = true;
    update();
}

void TRasterLab::invalidateText()
{
    textDirty_ = true;
    update();
}

void TRasterLab::applyAutoHeight()
{
    if (autoHeight_) {
        setFixedHeight(fontHeight());
    }
}

void TRasterLab::rebuildCaches()
{
    const qreal dpr = devicePixelRatioF();
    // The ratio changes when the window moves to another screen, and both images must then be
    // rendered anew.
    if (!faceCache_.isNull() && faceCache_.devicePixelRatio() != dpr) {
        faceDirty_ = textDirty_ = true;
    }
    const int p = pitch();
    const QSize dot(dotSize_, dotSize_);

    if (faceDirty_) {
        faceDirty_ = false;
        faceCache_ = makeImage(faceRect().size(), dpr);
        faceCache_.fill(colorLabBakG_);
        // A face without area gives a null image, which cannot be painted on.
        if (charBlockMode_ == rdbmOn && !faceCache_.isNull()) {
            const Grid g = grid();
            QPainter painter(&faceCache_);
            for (int row = 0; row < g.rows; ++row) {
                for (int column = 0; column < g.columns; ++column) {
                    painter.fillRect(QRect(g.origin + QPoint(column * p, row * p), dot), colorDotOff_);
                }
            }
        }
    }

    if (textDirty_) {
        textDirty_ = false;
        const int columns = dotfont::columns(glyphs_);
        if (columns == 0) {
            // The null image tells paintEvent() that there is no text to draw.
            textCache_ = QImage();
            return;
        }
        textCache_ = makeImage(QSize(columns * p - dotSpacing_, dotfont::rows * p - dotSpacing_), dpr);
        // In block mode the face already carries the unlit grid, so only lit dots go on top of it; otherwise the
        // text brings its own cells.
        const bool ownCells = charBlockMode_ != rdbmOn;
        if (ownCells) {
            textCache_.fill(colorLabBakG_);
        }
        QPainter painter(&textCache_);
        int x0 = 0;
        for (std::size_t i = 0; i < glyphs_.size(); ++i) {
            const dotfont::Glyph& glyph = *glyphs_[i];
            // The gap belongs to the glyph before it, and the last glyph has none.
            const int cellWidth = glyph.width + (i + 1 < glyphs_.size() ? dotfont::glyphGap : 0);
            for (int y = 0; y < dotfont::rows; ++y) {
                for (int x = 0; x < cellWidth; ++x) {
                    // The width test comes first, so gap columns count as unlit and dot() is not
                    // asked beyond the glyph.
                    const bool lit = x < glyph.width && glyph.dot(x, y);
                    if (lit || ownCells) {
                        painter.fillRect(QRect(QPoint((x0 + x) * p, y * p), dot), lit ? colorDotOn_ : colorDotOff_);
                    }
                }
            }
            x0 += cellWidth;
        }
    }
}

void TRasterLab::paintEvent(QPaintEvent*)
{
    rebuildCaches();
    QPainter painter(this);
    const QRect face = faceRect();
    if (frameStyle_ == fsLowered) {
        // A sunken edge: shadow above and left, light below and right.
        painter.setPen(palette().color(QPalette::Dark));
        // Stops one pixel short, leaving the top right corner to the light edge.
        painter.drawLine(0, 0, width() - 2, 0);
        painter.drawLine(0, 0, 0, height() - 2);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
        painter.drawLine(0, height() - 1, width() - 1, height() - 1);
    }
    painter.drawImage(face.topLeft(), faceCache_);
    if (!textCache_.isNull()) {
        // Keeps text that is scrolled partly out, or too large for the face, off the frame.
        painter.setClipRect(face);
        painter.drawImage(face.topLeft() + textPosition(), textCache_);
    }
}

void TRasterLab::resizeEvent(QResizeEvent* event)
{
    // The text image does not depend on the widget's size, and Qt repaints after a resize by
    // itself.
    faceDirty_ = true;
    QWidget::resizeEvent(event);
}
