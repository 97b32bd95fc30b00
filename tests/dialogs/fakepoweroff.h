// A scripted stand-in for the system's power-off: answers as told and records every call.
#pragma once

#include "dialogs/poweroff.h"

#include <string>
#include <vector>

class FakePowerOff final : public PowerOff
{
public:
    Result canAnswer{true, {}};
    Result powerOffAnswer{true, {}};

    std::vector<std::string> calls;

    Result canPowerOff() override
    {
        calls.push_back("can");
        return canAnswer;
    }

    Result powerOff() override
    {
        calls.push_back("power off");
        return powerOffAnswer;
    }
};
