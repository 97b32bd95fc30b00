// A one-line dot-matrix display: text drawn from a built-in proportional dot font, each font pixel a square dot,
// still or scrolling to the right as a marquee.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace dotfont {
struct Glyph;
}

// The marquee's next offset after one step of `increment` pixels. With `loop`, an offset that passes
// `displayWidth` starts again at -`textWidth`, so the text re-enters from the left; without it the text leaves and
// the offset stays put.
int nextScrollOffset(int offset, int increment, int displayWidth, int textWidth, bool loop);

class TRasterLab : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(int DotSize READ dotSize WRITE setDotSize)
    Q_PROPERTY(int DotSpacing READ dotSpacing WRITE setDotSpacing)
    Q_PROPERTY(QColor ColorDotOn READ colorDotOn WRITE setColorDotOn)
    Q_PROPERTY(QColor ColorDotOff READ colorDotOff WRITE setColorDotOff)
    Q_PROPERTY(QColor ColorLabBakG READ colorLabBakG WRITE setColorLabBakG)
    Q_PROPERTY(TCharBlockMode CharBlockMode READ charBlockMode WRITE setCharBlockMode)
    Q_PROPERTY(bool AutoCenter READ autoCenter WRITE setAutoCenter)
    Q_PROPERTY(TScrollMode ScrollMode READ scrollMode WRITE setScrollMode)
    Q_PROPERTY(int ScrollInterval READ scrollInterval WRITE setScrollInterval)
    Q_PROPERTY(int ScrollIncrement READ scrollIncrement WRITE setScrollIncrement)
    Q_PROPERTY(bool ScrollLoop READ scrollLoop WRITE setScrollLoop)
    Q_PROPERTY(TFrameStyle FrameStyle READ frameStyle WRITE setFrameStyle)
    Q_PROPERTY(bool AutoHeight READ autoHeight WRITE setAutoHeight)

public:
    enum TScrollMode { rdsmOff, rdsmRight };
    Q_ENUM(TScrollMode)
    enum TCharBlockMode { rdbmOff, rdbmOn };
    Q_ENUM(TCharBlockMode)
    enum TFrameStyle { fsNone, fsLowered };
    Q_ENUM(TFrameStyle)

    // Starts as every display of the program is set: dots of 1 px, 1 px apart, lime on black, the grid over the
    // whole face, centred, still, 100 ms / 1 px scroll steps with loop, no frame, fixed height.
    explicit TRasterLab(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text); // the text already shown changes nothing

    int dotSize() const { return dotSize_; }
    void setDotSize(int size); // at least 1
    int dotSpacing() const { return dotSpacing_; }
    void setDotSpacing(int spacing); // at least 0
    QColor colorDotOn() const { return colorDotOn_; }
    void setColorDotOn(const QColor& color);
    QColor colorDotOff() const { return colorDotOff_; }
    void setColorDotOff(const QColor& color);
    QColor colorLabBakG() const { return colorLabBakG_; }
    void setColorLabBakG(const QColor& color);
    TCharBlockMode charBlockMode() const { return charBlockMode_; }
    void setCharBlockMode(TCharBlockMode mode);
    bool autoCenter() const { return autoCenter_; }
    void setAutoCenter(bool on);
    TScrollMode scrollMode() const { return scrollMode_; }
    // rdsmRight starts the scroll timer; rdsmOff stops it and puts the offset back to 0. Setting the mode already
    // set changes nothing, so a running scroll keeps its offset.
    void setScrollMode(TScrollMode mode);
    int scrollInterval() const { return scrollTimer_.interval(); }
    void setScrollInterval(int ms);
    int scrollIncrement() const { return scrollIncrement_; }
    void setScrollIncrement(int px);
    bool scrollLoop() const { return scrollLoop_; }
    void setScrollLoop(bool on);
    TFrameStyle frameStyle() const { return frameStyle_; }
    void setFrameStyle(TFrameStyle style);
    bool autoHeight() const { return autoHeight_; }
    void setAutoHeight(bool on); // the height then follows the font, whatever geometry is set

    // One tick of the scroll timer; public so that tests can drive the marquee without waiting.
    void scrollStep();
    int scrollOffset() const { return scrollOffset_; }
    bool isScrolling() const { return scrollTimer_.isActive(); }

    // Geometry in widget pixels. The face is the inside of the frame; its width is the display width the scroll
    // loop measures against. textLeft() is where the text starts within the face (centring and scroll offset
    // applied); in block mode it is then put on the nearest dot column at or left of it.
    QRect faceRect() const;
    int textWidth() const;
    int textLeft() const;
    int fontHeight() const; // the height AutoHeight gives, frame included

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int pitch() const { return dotSize_ + dotSpacing_; }
    int frameWidth() const { return frameStyle_ == fsLowered ? 1 : 0; }
    struct Grid
    {
        int columns; // dot columns and rows that fit the face
        int rows;
        QPoint origin; // top-left of the first dot within the face
    };
    Grid grid() const;
    QPoint textPosition() const; // where the text's image goes within the face
    void invalidateFace();
    void invalidateText();
    void applyAutoHeight();
    void rebuildCaches();

    QString text_;
    int dotSize_ = 1;
    int dotSpacing_ = 1;
    QColor colorDotOn_ = QColor(0, 255, 0);
    QColor colorDotOff_ = QColor(0, 0, 0);
    QColor colorLabBakG_ = QColor(0, 0, 0);
    TCharBlockMode charBlockMode_ = rdbmOn;
    bool autoCenter_ = true;
    TScrollMode scrollMode_ = rdsmOff;
    int scrollIncrement_ = 1;
    bool scrollLoop_ = true;
    TFrameStyle frameStyle_ = fsNone;
    bool autoHeight_ = false;
    int scrollOffset_ = 0;
    QTimer scrollTimer_;

    // The face without text (background, and the unlit grid in block mode) and the text's dots; painting only
    // draws these two, so a scrolling marquee costs two blits per step.
    QImage faceCache_;
    QImage textCache_;
    std::vector<const dotfont::Glyph*> glyphs_; // the text laid out in the dot font
    bool faceDirty_ = true;
    bool textDirty_ = true;
};
