// The help window: one paragraph of help.
#pragma once

#include "dialogs/dialogwindow.h"

class QLabel;
class GlyphButton;

class TForm4 : public DialogWindow
{
    Q_OBJECT

public:
    explicit TForm4(QWidget* mainWindow);

    QLabel* Label1;
    GlyphButton* BitBtn1;

    void BitBtn1Click();
};
