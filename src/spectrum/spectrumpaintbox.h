// The area the spectrum is drawn into. It keeps the last frame it was given, so a repaint of the window (an
// uncovered panel, an expose) shows that frame again between timer ticks.
#pragma once

#include <QImage>
#include <QWidget>

namespace klangor::spectrum {

class SpectrumPaintBox : public QWidget
{
    Q_OBJECT

public:
    explicit SpectrumPaintBox(QWidget* parent = nullptr);

    // Copies `frame` to the box's own top-left corner, clipped to the box, and schedules a repaint. Allocates
    // nothing while the box keeps its size. Until the first frame the box is transparent, like an unpainted area.
    void showFrame(const QImage& frame);

    // What the box shows: the size it had at the last frame, transparent where no frame has reached.
    const QImage& shownImage() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_shown;
};

} // namespace klangor::spectrum
