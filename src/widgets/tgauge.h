// A horizontal progress bar with a single-line border and the percentage done written in its middle, inverting the
// colour beneath it.
#pragma once

#include <QColor>
#include <QWidget>

class TGauge : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int MinValue READ minValue)
    Q_PROPERTY(int MaxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int Progress READ progress WRITE setProgress)
    Q_PROPERTY(QColor ForeColor READ foreColor WRITE setForeColor)
    Q_PROPERTY(QColor BackColor READ backColor WRITE setBackColor)

public:
    // The scale a new gauge has.
    static constexpr int defaultMaxValue = 300;
    // Starts at 0 of 300, lime on black.
    explicit TGauge(QWidget* parent = nullptr);

    int minValue() const { return 0; }
    int maxValue() const { return maxValue_; }
    // A maximum below 0 is taken as 0; one below the progress lowers the progress with it.
    void setMaxValue(int value);
    int progress() const { return progress_; }
    void setProgress(int value); // clamped into 0 .. maxValue()
    // progress * 100 / maximum, cut to a whole number; 0 when the maximum is 0.
    int percentDone() const;

    QColor foreColor() const { return foreColor_; }
    void setForeColor(const QColor& color);
    QColor backColor() const { return backColor_; }
    void setBackColor(const QColor& color);

    // The filled part of the face, in widget pixels.
    QRect barRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int maxValue_ = defaultMaxValue;
    int progress_ = 0;
    QColor foreColor_ = QColor(0, 255, 0);
    QColor backColor_ = QColor(0, 0, 0);
};
