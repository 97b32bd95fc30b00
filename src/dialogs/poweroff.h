// Powering the PC off: the system's service behind a small interface, so the shutdown confirmation can be driven by
// a fake in tests.
#pragma once

#include <QString>
#include <memory>

class PowerOff
{
public:
    // Whether a step went through; when it did not, the reason in German as the system words it (it may end in the
    // system's own full stop or line break).
    struct Result
    {
        bool ok = false;
        QString reason;
    };

    virtual ~PowerOff() = default;

    // Whether the operator may power the PC off; not ok also when the system cannot be asked.
    virtual Result canPowerOff() = 0;
    // Asks the system to power off. Ok when the request was accepted: the system then ends this program in its own
    // time.
    virtual Result powerOff() = 0;
};

// The running system's power-off: systemd-logind on the system D-Bus.
std::unique_ptr<PowerOff> makeSystemPowerOff();
