// A panel used as a two-state switch: its colour is the state, its caption says what a press will do. It looks
// like a raised panel with a single-line frame, and sinks while it is held: the frame line goes and the raised edge
// takes its place.
#pragma once

#include <QColor>
#include <QLabel>

class SwitchPanel : public QLabel
{
    Q_OBJECT

public:
    explicit SwitchPanel(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    // The single-line frame around the panel; off while the panel is held.
    bool singleLineBorder() const { return m_singleLineBorder; }
    void setSingleLineBorder(bool on);

    // Space between the edge and the caption's area.
    static constexpr int innerBorderWidth = 10;

Q_SIGNALS:
    void mouseDown();
    void mouseUp();
    // A complete click: press and release on the panel.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    bool m_singleLineBorder = true;
    bool m_pressed = false;
};
