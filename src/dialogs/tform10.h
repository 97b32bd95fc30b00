// The quit confirmation; at start-up also the box that shows audio errors in its Label1.
#pragma once

#include "dialogwindow.h"

class QLabel;
class GlyphButton;

class TForm10 : public DialogWindow
{
    Q_OBJECT

public:
    explicit TForm10(QWidget* mainWindow);

    // Label1's own text, put back after the label has served as an error box.
    static const QString question;

    QLabel* Image1;
    QLabel* Label1;
    GlyphButton* BitBtn1; // "nein"
    GlyphButton* BitBtn2; // "ja"

    void BitBtn1Click();
    void BitBtn2Click();
};
