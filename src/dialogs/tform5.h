// The shutdown confirmation: "ja" asks the system to shut down and power off.
#pragma once

#include "dialogs/confirmationwindow.h"
#include "dialogs/shutdownplatform.h"

class TForm5 : public ConfirmationWindow
{
    Q_OBJECT

public:
    // `platform`: the system services the shutdown uses; tests give a fake.
    explicit TForm5(QWidget* mainWindow, ShutdownPlatform& platform = ShutdownPlatform::system());

protected:
    // Shuts the PC down; on failure shows the system's reason in a message box and stays open.
    void confirmed() override;

private:
    ShutdownPlatform& m_platform;
};
