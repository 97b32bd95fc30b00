// The info window: product name, version caption and hints for the touch screen.
#pragma once

#include "dialogs/dialogwindow.h"

class QLabel;
class GlyphButton;

class TForm3 : public DialogWindow
{
    Q_OBJECT

public:
    explicit TForm3(QWidget* mainWindow);

    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label3;
    QLabel* Label2; // stays empty: "Version:" stands alone
    QLabel* Label4;
    QLabel* Label7;
    QLabel* Label5;
    QLabel* Label6;
    GlyphButton* BitBtn1;

    void BitBtn1Click();
};
