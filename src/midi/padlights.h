// What a lit pad shows and the messages that light it, by profile. `generic` lights a pad by the velocity of a Note
// On on its own note (a Control Change with that value for a pad mapped to a CC); the profiles of the APC mini mk2
// and of the Launchpad Mini mk3 (programmer mode) choose colours and let the controller blink by itself. The APC mini
// mk2's track and scene buttons have a single colour: off for an empty or ready slot, lit while it plays, blinking at
// its end.
#pragma once

#include "midi/midimapping.h"

#include <QString>
#include <vector>

// A slot's pad: no file, ready, playing, or in the last seconds of its jingle. The horn's pad is Playing while the
// horn sounds, the volume switch's while it is quiet; both are Ready otherwise. A page's pad is Playing while its page
// is shown, Ready while it is hidden and Empty where the show has no such page.
enum class PadState { Empty, Ready, Playing, Ending };

// A playing jingle counts as ending in its last this many seconds.
constexpr int endingSeconds = 10;

struct PadProfile
{
    QString name = QStringLiteral("generic");
    int readyVelocity = 0;
    int playingVelocity = 127;
};

using MidiMessage = std::vector<unsigned char>;
using MidiMessages = std::vector<MidiMessage>;

// The messages that show `state` on the pad of `binding`. `blinkOn` is the generic profile's blink phase for Ending
// (the others blink by themselves).
MidiMessages padMessages(const PadProfile& profile, const MidiBinding& binding, PadState state, bool blinkOn);
// What a controller needs once after it is connected, before any pad is lit (the Launchpad's programmer mode).
MidiMessages profileGreeting(const PadProfile& profile);
// Whether the program must blink Ending pads itself.
bool blinksByProgram(const PadProfile& profile);
