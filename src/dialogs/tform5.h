// The shutdown confirmation: "ja" asks the system to power the PC off.
#pragma once

#include "dialogs/confirmationwindow.h"
#include "dialogs/poweroff.h"

#include <memory>

class TForm5 : public ConfirmationWindow
{
    Q_OBJECT

public:
    // `powerOff`: the system's power-off; tests give a fake.
    explicit TForm5(QWidget* mainWindow, std::unique_ptr<PowerOff> powerOff = makeSystemPowerOff());

protected:
    // Powers the PC off; on failure shows the system's reason in a message box and stays open.
    void confirmed() override;

private:
    std::unique_ptr<PowerOff> m_powerOff;
};

// The system's message text as the operator is shown it: without trailing control characters, blanks and full
// stops.
QString trimmedSystemMessage(QString text);
