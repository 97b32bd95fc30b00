// The help window: one paragraph of help.
#pragma once

#include "dialogwindow.h"

class QLabel;
class QToolButton;

class TForm4 : public DialogWindow
{
    Q_OBJECT

public:
    explicit TForm4(QWidget* mainWindow);

    QLabel* Label1;
    QToolButton* BitBtn1;

    void BitBtn1Click();
};
