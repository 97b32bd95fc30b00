// The shutdown confirmation: "ja" asks the system to shut down and power off.
#pragma once

#include "dialogwindow.h"
#include "shutdownplatform.h"

class QLabel;
class GlyphButton;

class TForm5 : public DialogWindow
{
    Q_OBJECT

public:
    // `platform`: the system services the shutdown uses; tests give a fake.
    explicit TForm5(QWidget* mainWindow, ShutdownPlatform& platform = ShutdownPlatform::system());

    QLabel* Image1;
    QLabel* Label1;
    GlyphButton* BitBtn1; // "nein"
    GlyphButton* BitBtn2; // "ja"

    void BitBtn1Click();
    // Shuts the PC down; on failure shows the system's reason in a message box and stays open.
    void BitBtn2Click();

private:
    ShutdownPlatform& m_platform;
};
