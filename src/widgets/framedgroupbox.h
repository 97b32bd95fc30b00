// A group box drawn as the console's layout expects it: an etched frame whose top edge runs through the middle of
// the caption, with the caption set into the line near the left. Platform styles put the caption above the frame
// instead, which moves the frame down into the controls placed near the box's top.
#pragma once

#include <QGroupBox>

class FramedGroupBox : public QGroupBox
{
    Q_OBJECT

public:
    FramedGroupBox(const QString& title, QWidget* parent = nullptr);

    static constexpr int captionIndent = 8;

protected:
    void paintEvent(QPaintEvent* event) override;
};
