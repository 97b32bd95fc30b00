// make-jingles: writes the program's three default jingles as MP3 files into the folder named on the
// command line. The music is composed for this program and synthesized here from short scores, so the
// build needs no sound files; the output depends on nothing but this source (no clock, no random seed).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <lame/lame.h>
#include <memory>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kTailSeconds = 1.2; // the hall's ring after the last note; the file's last part fades
constexpr double kFadeSeconds = 0.4;
constexpr double kPeak = 0.841; // -1.5 dBFS: the encoder overshoots by up to half a decibel
constexpr double kLimitDecibels = 5.0; // how far the loudest peaks are held down

// ---- Scores ------------------------------------------------------------------------------------------
// A score is a line of tokens. "|" closes a bar, whose length is checked against the metre. A note is
// [marks]PITCH[+PITCH...][:BEATS]: PITCH is a name with octave (Bb4, F#5), "x" a stroke of an unpitched
// drum, "r" a rest. BEATS is a number or a fraction (1/3) and holds for the following notes until changed.
// Marks: ">" accent, "_" soft, "~" a swell from soft to full (brass) or a roll in crescendo (drums).

struct Note
{
    double beat;
    double beats;
    double frequency; // 0 for an unpitched stroke
    double velocity;
    bool swell;
};

double parseBeats(const std::string& text)
{
    const auto slash = text.find('/');
    if (slash == std::string::npos) {
        return std::stod(text);
    }
    return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

double parsePitch(std::string_view name, int transpose)
{
    static constexpr int kSemitone[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') {
        throw std::runtime_error("bad pitch: " + std::string(name));
    }
    int semitone = kSemitone[name[0] - 'A'];
    std::size_t i = 1;
    for (; i < name.size() && (name[i] == '#' || name[i] == 'b'); ++i) {
        semitone += name[i] == '#' ? 1 : -1;
    }
    const int midi = 12 * (std::stoi(std::string(name.substr(i))) + 1) + semitone + transpose;
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

std::vector<Note> parseScore(const std::string& score, double beatsPerBar, int transpose)
{
    std::vector<Note> notes;
    std::istringstream tokens(score);
    std::string token;
    double beat = 0;
    double barStart = 0;
    double beats = 1;
    while (tokens >> token) {
        if (token == "|") {
            if (std::abs(beat - barStart - beatsPerBar) > 1e-6) {
                throw std::runtime_error("bar ending at beat " + std::to_string(beat) + " has the wrong length");
            }
            barStart = beat;
            continue;
        }
        double velocity = 0.8;
        bool swell = false;
        std::size_t i = 0;
        for (; i < token.size() && std::string_view(">_~").find(token[i]) != std::string_view::npos; ++i) {
            if (token[i] == '~') {
                swell = true;
            } else {
                velocity = token[i] == '>' ? 1.0 : 0.6;
            }
        }
        const auto colon = token.find(':');
        if (colon != std::string::npos) {
            beats = parseBeats(token.substr(colon + 1));
        }
        std::string_view pitches = std::string_view(token).substr(i, colon - i);
        if (pitches != "r") {
            while (!pitches.empty()) {
                const auto plus = std::min(pitches.find('+'), pitches.size());
                const auto pitch = pitches.substr(0, plus);
                notes.push_back({beat, beats, pitch == "x" ? 0.0 : parsePitch(pitch, transpose), velocity, swell});
                pitches.remove_prefix(std::min(plus + 1, pitches.size()));
            }
        }
        beat += beats;
    }
    if (std::abs(beat - barStart) > 1e-6) {
        throw std::runtime_error("score does not end with a bar line");
    }
    return notes;
}

std::string repeat(const std::string& bars, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += bars;
    }
    return result;
}

// ---- Instruments -------------------------------------------------------------------------------------

enum class Sound { Brass, Timpani, Snare, BassDrum, Cymbal };

struct Voice
{
    Sound sound;
    double gain;
    double brightness = 0; // brass: how far the spectrum opens at full level
    double formant = 0; // brass: weight of the upper partials, 0 mellow (horn) ... 1 brassy (trumpet)
    double attack = 0; // brass: seconds to full level
};

constexpr Voice kTrumpet{Sound::Brass, 1.0, 1.0, 1.0, 0.025};
constexpr Voice kHorn{Sound::Brass, 0.45, 0.6, 0.2, 0.06};
constexpr Voice kTrombone{Sound::Brass, 0.6, 0.75, 0.6, 0.04};
constexpr Voice kTuba{Sound::Brass, 0.6, 0.5, 0.3, 0.05};
constexpr Voice kTimpani{Sound::Timpani, 0.22};
constexpr Voice kSnare{Sound::Snare, 0.25};
constexpr Voice kBassDrum{Sound::BassDrum, 0.5};
constexpr Voice kCymbal{Sound::Cymbal, 0.22};

struct Part
{
    Voice voice;
    double pan = 0; // -1 left ... +1 right
    double level = 1; // this part's share of the mix, on top of the instrument's own gain
    int transpose = 0; // semitones
    double legato = 0.9; // share of the written length that sounds
    std::string score;
};

struct Jingle
{
    const char* fileName;
    double bpm;
    double beatsPerBar;
    std::vector<Part> parts;
};

// ---- Synthesis ---------------------------------------------------------------------------------------

struct Pan
{
    double left, right;

    explicit Pan(double position) // -1 left ... +1 right, at constant power
        : left(std::cos((position + 1) * std::numbers::pi / 4))
        , right(std::sin((position + 1) * std::numbers::pi / 4))
    { }
};

struct Mix
{
    std::vector<double> left, right;

    void add(double seconds, std::size_t offset, double value, Pan pan)
    {
        const std::size_t i = static_cast<std::size_t>(seconds * kRate) + offset;
        if (i < left.size()) {
            left[i] += value * pan.left;
            right[i] += value * pan.right;
        }
    }
};

struct Noise // xorshift32: cheap, and the same sequence on every machine
{
    std::uint32_t state;

    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state / 2147483648.0 - 1.0;
    }
};

double smoothstep(double from, double to, double x)
{
    const double t = std::clamp((x - from) / (to - from), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A brass note: a harmonic series whose upper partials open up with loudness, the way a lip-blown horn
// brightens as it is blown harder. The pitch scoops up into the note and gains a late vibrato. Two players
// a few cents and milliseconds apart make an ensemble instead of one oscillator.
void playBrass(Mix& mix, const Voice& voice, double pan, const Note& note, double start, double sounding, unsigned seed)
{
    constexpr double kReleaseTime = 0.04;
    const std::size_t count = static_cast<std::size_t>((sounding + 7 * kReleaseTime) * kRate);
    // Partials stop below Nyquist with room for the vibrato, and where even the most open note has no
    // audible energy left.
    const double mostOpen = 0.2 + 0.55 * voice.brightness;
    const int limit = std::clamp(static_cast<int>(9000 / note.frequency), 1, 24);
    std::vector<double> weight;
    double norm = 0;
    for (int k = 0; k < limit && (k < 2 || weight.back() * std::pow(mostOpen, k) > 1e-3); ++k) {
        weight.push_back(std::pow(k + 1, voice.formant));
        norm += std::pow(weight[k] * std::pow(0.75, k), 2);
    }
    const double gain = voice.gain * note.velocity / std::sqrt(norm);
    for (int player = 0; player < 2; ++player) {
        const double detune = player == 0 ? 0.9977 : 1.0023;
        const Pan playerPan(std::clamp(pan + (player == 0 ? -0.2 : 0.2), -1.0, 1.0));
        const std::size_t delay = player == 0 ? 0 : kRate * 7 / 1000;
        const double vibratoRate = 5.0 + 0.4 * player + 0.1 * (seed % 3);
        const double vibratoPhase = seed * 1.7 + player * 2.1;
        double phase = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / kRate;
            double level = t < voice.attack ? std::sin(std::numbers::pi / 2 * t / voice.attack)
                                            : 0.82 + 0.18 * std::exp(-(t - voice.attack) / 0.08);
            if (note.swell) {
                level *= 0.35 + 0.65 * smoothstep(0, sounding, t);
            }
            if (t > sounding) {
                level *= std::exp(-(t - sounding) / kReleaseTime);
            }
            double bend = 1;
            if (t < 0.2) {
                bend -= 0.012 * std::exp(-t / 0.03); // the lips find the note from a little below
            } else {
                bend += 0.004 * smoothstep(0.2, 0.6, t) * std::sin(kTwoPi * vibratoRate * t + vibratoPhase);
            }
            phase += kTwoPi * note.frequency * detune * bend / kRate;
            if (phase >= kTwoPi) {
                phase -= kTwoPi;
            }
            const double ratio = 0.2 + 0.55 * voice.brightness * note.velocity * level;
            // sin(k*phase) for k = 1, 2, ... by the Chebyshev recurrence: one sine per sample, not per partial
            const double twiceCos = 2 * std::cos(phase);
            double sinPrevious = 0;
            double sinK = std::sin(phase);
            double amplitude = 1;
            double sum = 0;
            for (std::size_t k = 0; k < weight.size(); ++k) {
                sum += weight[k] * amplitude * sinK;
                amplitude *= ratio;
                const double sinNext = twiceCos * sinK - sinPrevious;
                sinPrevious = sinK;
                sinK = sinNext;
            }
            mix.add(start, i + delay, 0.5 * gain * level * sum, playerPan);
        }
    }
}

// One stroke of a drum. Timpani ring with the inharmonic partials of a kettle drum; snare and cymbal are
// shaped noise over a few tuned modes.
void strikeDrum(Mix& mix, const Voice& voice, double pan, double frequency, double velocity, double start,
                unsigned seed)
{
    Noise noise{(0x9E3779B9u ^ (seed * 2654435761u)) | 1u};
    double previousWhite = 0;
    double previousDifference = 0;
    const double seconds = voice.sound == Sound::Cymbal ? 3.0 : voice.sound == Sound::Timpani ? 2.0 : 0.8;
    const std::size_t count = static_cast<std::size_t>(seconds * kRate);
    const double gain = voice.gain * velocity;
    const Pan gains(pan);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double white = noise.next();
        const double difference = white - previousWhite;
        const double bright = difference - previousDifference; // differenced twice: the hiss of snares and cymbals
        previousWhite = white;
        previousDifference = difference;
        double value = 0;
        switch (voice.sound) {
        case Sound::Timpani: {
            static constexpr double kRatio[] = {1.0, 1.504, 1.742, 2.0, 2.245};
            static constexpr double kLevel[] = {1.0, 0.55, 0.3, 0.3, 0.15};
            static constexpr double kDecay[] = {0.9, 0.55, 0.4, 0.45, 0.3};
            const double glide = 1 + 0.02 * std::exp(-t / 0.04);
            for (int m = 0; m < 5; ++m) {
                value += kLevel[m] * std::exp(-t / kDecay[m]) * std::sin(kTwoPi * frequency * kRatio[m] * glide * t);
            }
            value = value * smoothstep(0, 0.003, t) + 0.4 * white * std::exp(-t / 0.006);
            break;
        }
        case Sound::Snare:
            value = 0.8 * (0.5 * white + bright) * std::exp(-t / 0.09)
                + (std::sin(kTwoPi * 185 * t) + 0.5 * std::sin(kTwoPi * 330 * t)) * std::exp(-t / 0.035);
            break;
        case Sound::BassDrum:
            value = std::sin(kTwoPi * (50 * t + 60 * 0.04 * (1 - std::exp(-t / 0.04)))) * std::exp(-t / 0.3)
                + 0.3 * white * std::exp(-t / 0.003);
            break;
        case Sound::Cymbal: {
            static constexpr double kMode[] = {3150, 4270, 5390, 6720, 7930, 9110};
            double ring = 0;
            for (double mode : kMode) {
                ring += std::sin(kTwoPi * mode * t + mode);
            }
            value = (0.6 * bright + 0.05 * ring) * std::exp(-t / 1.1) * smoothstep(0, 0.002, t);
            break;
        }
        case Sound::Brass:
            break;
        }
        mix.add(start, i, gain * value * smoothstep(seconds, 0.6 * seconds, t), gains); // no click at the cut
    }
}

void playDrum(Mix& mix, const Voice& voice, double pan, const Note& note, double start, double length, unsigned seed)
{
    if (!note.swell) {
        strikeDrum(mix, voice, pan, note.frequency, note.velocity, start, seed);
        return;
    }
    // A roll: quick strokes growing from soft to full; softer each, as they pile up on one another.
    const double step = voice.sound == Sound::Snare ? 0.05 : 0.07;
    int stroke = 0;
    for (double t = 0; t < length - step / 2; t += step, ++stroke) {
        const double swell = 0.3 + 0.7 * t / length;
        const double alternate = stroke % 2 == 0 ? 1.0 : 0.85;
        strikeDrum(mix, voice, pan, note.frequency, 0.5 * note.velocity * swell * alternate, start + t,
                   seed * 131 + stroke);
    }
}

// A small hall after the Schroeder-Moorer design: damped comb filters in parallel, then all-passes in
// series, tuned a little apart per channel so the ring is wide. It blends the two players and gives the
// notes' ends a natural decay.
void addHall(Mix& mix, double wet)
{
    struct Comb
    {
        std::vector<double> line;
        std::size_t pos = 0;
        double damped = 0;

        double process(double in)
        {
            const double out = line[pos];
            damped = 0.7 * out + 0.3 * damped;
            line[pos] = in + 0.84 * damped;
            pos = (pos + 1) % line.size();
            return out;
        }
    };
    struct AllPass
    {
        std::vector<double> line;
        std::size_t pos = 0;

        double process(double in)
        {
            const double delayed = line[pos];
            line[pos] = in + 0.5 * delayed;
            pos = (pos + 1) % line.size();
            return delayed - in;
        }
    };
    static constexpr std::size_t kCombs[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static constexpr std::size_t kAllPasses[] = {556, 441, 341, 225};
    std::vector<double> dry(mix.left.size());
    for (std::size_t i = 0; i < dry.size(); ++i) {
        dry[i] = 0.5 * (mix.left[i] + mix.right[i]);
    }
    for (std::vector<double>* channel : {&mix.left, &mix.right}) {
        const std::size_t spread = channel == &mix.left ? 0 : 23;
        std::vector<Comb> combs;
        for (std::size_t length : kCombs) {
            combs.push_back({std::vector<double>(length + spread)});
        }
        std::vector<AllPass> allPasses;
        for (std::size_t length : kAllPasses) {
            allPasses.push_back({std::vector<double>(length + spread)});
        }
        for (std::size_t i = 0; i < dry.size(); ++i) {
            double ring = 0;
            for (Comb& comb : combs) {
                ring += comb.process(0.015 * dry[i]);
            }
            for (AllPass& allPass : allPasses) {
                ring = allPass.process(ring);
            }
            (*channel)[i] += wet * ring;
        }
    }
}

// Brass waveforms are peaky: the loudest few peaks would set the level of the whole jingle. A look-ahead
// limiter holds them down a few decibels, so the jingle sounds about as loud as the music it plays between,
// then the result is scaled to the final peak. The gain falls smoothly just before a peak (a backward
// pass) and recovers over a tenth of a second after it (a forward pass); it never exceeds what the sample
// needs, so nothing clips.
void limit(Mix& mix)
{
    double peak = 0;
    for (std::size_t i = 0; i < mix.left.size(); ++i) {
        peak = std::max({peak, std::abs(mix.left[i]), std::abs(mix.right[i])});
    }
    const double ceiling = peak * std::pow(10.0, -kLimitDecibels / 20);
    std::vector<double> gain(mix.left.size());
    const double recover = 1 - std::exp(-1.0 / (0.1 * kRate));
    double previous = 1;
    for (std::size_t i = 0; i < gain.size(); ++i) {
        const double needed = std::min(1.0, ceiling / std::max({std::abs(mix.left[i]), std::abs(mix.right[i]), 1e-12}));
        previous = std::min(needed, previous + (1 - previous) * recover);
        gain[i] = previous;
    }
    const double anticipate = 1 - std::exp(-1.0 / (0.001 * kRate));
    for (std::size_t i = gain.size() - 1; i-- > 0;) {
        gain[i] = std::min(gain[i], gain[i + 1] + (gain[i] - gain[i + 1]) * anticipate);
    }
    for (std::size_t i = 0; i < gain.size(); ++i) {
        mix.left[i] *= gain[i] * kPeak / ceiling;
        mix.right[i] *= gain[i] * kPeak / ceiling;
    }
}

Mix render(const Jingle& jingle)
{
    const double secondsPerBeat = 60.0 / jingle.bpm;
    std::vector<std::vector<Note>> scores;
    double end = 0;
    for (const Part& part : jingle.parts) {
        scores.push_back(parseScore(part.score, jingle.beatsPerBar, part.transpose));
        for (const Note& note : scores.back()) {
            end = std::max(end, (note.beat + note.beats) * secondsPerBeat);
        }
    }
    const auto samples = static_cast<std::size_t>((end + kTailSeconds) * kRate);
    Mix mix{std::vector<double>(samples), std::vector<double>(samples)};
    unsigned seed = 1;
    for (std::size_t p = 0; p < jingle.parts.size(); ++p) {
        const Part& part = jingle.parts[p];
        Voice voice = part.voice;
        voice.gain *= part.level;
        for (const Note& note : scores[p]) {
            const double start = note.beat * secondsPerBeat;
            const double length = note.beats * secondsPerBeat;
            if (voice.sound == Sound::Brass) {
                playBrass(mix, voice, part.pan, note, start, length * part.legato, seed++);
            } else {
                playDrum(mix, voice, part.pan, note, start, length, seed++);
            }
        }
    }
    addHall(mix, 0.9);

    limit(mix);
    const std::size_t fade = static_cast<std::size_t>(kFadeSeconds * kRate);
    for (std::size_t i = 0; i < samples; ++i) {
        const double gain = std::min(1.0, static_cast<double>(samples - i) / fade);
        mix.left[i] *= gain;
        mix.right[i] *= gain;
    }
    return mix;
}

// ---- The jingles -------------------------------------------------------------------------------------

// "Einmarsch": a stately entrance march in B-flat major, 4/4 at 100 beats a minute, 26 seconds. A bar of
// swelling horns and timpani roll opens; the trumpets, in sixths and thirds, sing a rising march tune
// (B-flat C D F, answered by a falling E-flat D C) over half-note chords, with a tuba and trombone bass, a
// steady snare and bass drum. It halts on the dominant, comes back with a wider leap up to G, climbs the
// B-flat chord to a held top B-flat that swells over a timpani roll, and ends on one short full chord.
Jingle einmarsch()
{
    const std::string bass = "~Bb2:4 | Bb2:2 D3:2 | Eb3:2 F3:2 | Bb2:2 F2:2 | Eb3:2 C3:2 | F3:2 F3:1 Eb3:1 | "
                             "D3:2 C3:2 | Eb3:2 F3:2 | Bb2:2 F2:2 | >~Bb2:3 r:1 | >Bb2:1 r:3 |";
    const std::string snare = ">x:1 x:1/2 x:1/2 x:1 x:1 | ";
    return {
        "Reiten - Star Wars (Einmarsch).mp3",
        100,
        4,
        {
            {.voice = kTrumpet,
             .pan = 0.3,
             .score = "r:4 | >Bb4:3/2 C5:1/2 D5:1 F5:1 | Eb5:2 D5:1 C5:1 | D5:3 Bb4:1 | >G5:3/2 F5:1/2 Eb5:1 C5:1 | "
                      "F5:3 F4:1/2 A4:1/2 | >Bb4:3/2 C5:1/2 D5:1 G5:1 | F5:1 Eb5:1 D5:1 C5:1 | "
                      "Bb4:1 D5:1 F5:1 A5:1 | >~Bb5:3 r:1 | >Bb5:1 r:3 |"},
            {.voice = kTrumpet,
             .pan = -0.1,
             .level = 0.8,
             .score = "r:4 | F4:3/2 A4:1/2 Bb4:1 D5:1 | G4:2 Bb4:1 A4:1 | F4:3 D4:1 | Bb4:3/2 A4:1/2 G4:1 Eb4:1 | "
                      "C5:3 r:1 | F4:3/2 A4:1/2 Bb4:1 Bb4:1 | Bb4:1 G4:1 Bb4:1 A4:1 | F4:1 Bb4:1 C5:1 Eb5:1 | "
                      ">~D5:3 r:1 | >F5:1 r:3 |"},
            {.voice = kHorn,
             .pan = -0.5,
             .legato = 0.95,
             .score = "~Bb3+D4+F4:4 | Bb3+D4+F4:2 Bb3+D4+F4:2 | Bb3+Eb4+G4:2 A3+C4+F4:2 | Bb3+D4+F4:4 | "
                      "Bb3+Eb4+G4:2 G3+C4+Eb4:2 | A3+C4+F4:2 A3+C4+Eb4:2 | Bb3+D4+F4:2 Bb3+Eb4+G4:2 | "
                      "Bb3+Eb4+G4:2 A3+C4+F4:2 | Bb3+D4+F4:2 A3+C4+Eb4:2 | >~Bb3+D4+F4:3 r:1 | >Bb3+D4+F4:1 r:3 |"},
            {.voice = kTrombone, .pan = 0.45, .score = bass},
            {.voice = kTuba, .pan = 0.1, .transpose = -12, .score = bass},
            {.voice = kTimpani,
             .pan = -0.3,
             .score = "~Bb2:4 | >Bb2:1 r:1 F2:1 r:1 | r:2 F2:1 F2:1 | Bb2:1 r:1 F2:1 F2:1/2 F2:1/2 | Bb2:1 r:3 | "
                      "~F2:3 >F2:1 | >Bb2:1 r:1 Bb2:1 r:1 | r:2 F2:1 F2:1 | Bb2:1 Bb2:1 F2:1 F2:1 | "
                      "~Bb2:3 r:1 | >Bb2:1 r:3 |"},
            {.voice = kSnare,
             .pan = 0.2,
             .score = "r:4 | " + repeat(snare, 4) + "x:1 x:1 ~x:2 | " + repeat(snare, 3) + "~x:3 r:1 | >x:1 r:3 |"},
            {.voice = kBassDrum, .score = "r:4 | " + repeat("x:2 x:2 | ", 8) + "r:4 | >x:1 r:3 |"},
            {.voice = kCymbal,
             .pan = 0.35,
             .score = "r:4 | _x:4 | " + repeat("r:4 | ", 4) + "x:4 | " + repeat("r:4 | ", 3) + ">x:1 r:3 |"},
        }};
}

// "Fanfahre": a short bright fanfare in C major, 4/4 at 120 beats a minute, 17 seconds. Two trumpets in
// thirds and sixths throw a call up the C chord (G C E, a dotted turn, up to G), answer it falling back to
// the dominant, call again a step higher and round it off with a triplet turn. The call returns a fourth
// higher, up to top C, runs down and climbs through A B C to D, and three quick G's lead into a held C chord that
// swells over a timpani roll and a cymbal crash. Horns and trombones hold the chords; timpani echo the calls.
Jingle fanfare()
{
    const std::string bass = ">C3:2 G2:2 | A2:2 G2:2 | C3:2 F2:2 | C3:1 D3:1 G2:2 | C3:2 E3:2 | G2:2 C3:2 | "
                             "F2:2 G2:2 | G2:1 >~C3:3 |";
    const std::string call = ">x:1 x:1/2 x:1/2 >x:1 x:1/2 x:1/2 | x:1 x:1 ~x:2 | ";
    return {"Reiten - Fanfahre.mp3",
            120,
            4,
            {
                {.voice = kTrumpet,
                 .pan = 0.3,
                 .legato = 0.8,
                 .score = ">G4:1/2 C5:1/2 E5:3/4 D5:1/4 E5:1/2 >G5:3/2 | A5:1/2 G5:1/2 E5:1/2 C5:1/2 D5:2 | "
                          ">G4:1/2 C5:1/2 E5:3/4 D5:1/4 E5:1/2 >A5:3/2 | G5:1/3 A5:1/3 G5:1/3 F5:1/2 D5:1/2 G5:2 | "
                          ">C5:1/2 E5:1/2 G5:3/4 F5:1/4 G5:1/2 >C6:3/2 | B5:1/2 A5:1/2 G5:1/2 F5:1/2 E5:1 G5:1 | "
                          ">A5:1/2 B5:1/2 C6:1 >D6:1/2 B5:1/2 G5:1 | G5:1/3 G5:1/3 G5:1/3 >~C6:3 |"},
                {.voice = kTrumpet,
                 .pan = -0.2,
                 .level = 0.8,
                 .legato = 0.8,
                 .score = "E4:1/2 G4:1/2 C5:3/4 B4:1/4 C5:1/2 E5:3/2 | C5:1/2 B4:1/2 A4:1/2 E4:1/2 B4:2 | "
                          "E4:1/2 G4:1/2 C5:3/4 B4:1/4 C5:1/2 F5:3/2 | E5:1/3 F5:1/3 E5:1/3 D5:1/2 B4:1/2 D5:2 | "
                          "E4:1/2 G4:1/2 E5:3/4 D5:1/4 E5:1/2 G5:3/2 | G5:1/2 F5:1/2 D5:1/2 B4:1/2 C5:1 E5:1 | "
                          "F5:1/2 G5:1/2 A5:1 B5:1/2 G5:1/2 D5:1 | D5:1/3 D5:1/3 D5:1/3 >~G5:3 |"},
                {.voice = kHorn,
                 .pan = -0.5,
                 .score = ">C4+E4+G4:2 C4+E4+G4:2 | A3+C4+E4:2 G3+B3+D4:2 | C4+E4+G4:2 A3+C4+F4:2 | "
                          "C4+E4+G4:1 A3+D4+F4:1 G3+B3+D4:2 | C4+E4+G4:2 C4+E4+G4:2 | G3+B3+D4+F4:2 G3+C4+E4:2 | "
                          "A3+C4+F4:2 G3+B3+D4:2 | G3+B3+D4:1 >~G3+C4+E4:3 |"},
                {.voice = kTrombone, .pan = 0.45, .score = bass},
                {.voice = kTuba, .pan = 0.1, .transpose = -12, .score = bass},
                {.voice = kTimpani,
                 .pan = -0.3,
                 .score = ">C3:1 r:1 G2:1/2 G2:1/2 C3:1 | r:2 ~G2:2 | >C3:1 r:1 G2:1/2 G2:1/2 C3:1 | r:2 >G2:1 G2:1 | "
                          ">C3:1 r:1 G2:1/2 G2:1/2 C3:1 | G2:1 r:1 C3:1 r:1 | r:2 ~G2:2 | G2:1 >~C3:3 |"},
                {.voice = kSnare,
                 .pan = 0.2,
                 .score = repeat(call, 3) + "x:1/2 x:1/2 x:1 x:1/2 x:1/2 x:1 | x:1/3 x:1/3 x:1/3 >x:1 r:2 |"},
                {.voice = kBassDrum, .score = repeat("x:2 x:2 | ", 7) + "x:1 >x:3 |"},
                {.voice = kCymbal,
                 .pan = 0.35,
                 .score = ">x:4 | " + repeat("r:4 | ", 3) + "x:4 | " + repeat("r:4 | ", 2) + "r:1 >x:3 |"},
            }};
}

// One bar per chord of the galop's oom-pah: the bass on the beats, the horns' chord on the off-beats.
std::string oomPah(std::string_view chords, bool bass)
{
    struct Chord
    {
        std::string_view name, root, fifth, voicing;
    };
    static constexpr Chord kChords[] = {
        {"G", "G2", "D2", "B3+D4+G4"},  {"D7", "D3", "A2", "A3+C4+F#4"}, {"C", "C3", "G2", "C4+E4+G4"},
        {"G7", "G2", "D2", "B3+D4+F4"}, {"A7", "A2", "E2", "A3+C#4+G4"}, {"D", "D3", "A2", "A3+D4+F#4"},
    };
    std::string bars;
    std::istringstream names{std::string(chords)};
    std::string name;
    while (names >> name) {
        const auto chord
            = std::find_if(std::begin(kChords), std::end(kChords), [&](const Chord& c) { return c.name == name; });
        if (chord == std::end(kChords)) {
            throw std::runtime_error("unknown chord " + name);
        }
        const std::string voicing(chord->voicing);
        bars += bass ? std::string(chord->root) + ":1/2 r:1/2 " + std::string(chord->fifth) + ":1/2 r:1/2 | "
                     : "r:1/2 " + voicing + ":1/2 r:1/2 " + voicing + ":1/2 | ";
    }
    return bars;
}

// "Frei Weg (Galopp)": a fast galop in G major, 2/4 at 152 beats a minute, 30 seconds, in the form
// A A' B A' and coda. A climbs the G chord in a skipping rhythm to a high D and turns back down over the
// dominant seventh; A' closes it on the tonic. B moves to C major with running sixteenths and turns through A7 and D7
// back to the tune. The trumpet carries the tune with a horn an octave below, over an oom-pah of tuba and horn chords
// and a galloping snare; the coda climbs the G chord once more and ends with three stabs and a crash.
Jingle galopp()
{
    const std::string a = "D5:1/2 G5:1/4 G5:1/4 B5:1/2 G5:1/2 | D6:1 B5:1/2 G5:1/2 | "
                          "A5:1/4 B5:1/4 C6:1/2 A5:1/2 F#5:1/2 | G5:1/2 D5:1/2 B4:1 | ";
    const std::string aOpen = "C5:1/2 E5:1/4 E5:1/4 G5:1/2 C6:1/2 | B5:1/2 G5:1/2 D5:1/2 G5:1/2 | "
                              "F#5:1/4 G5:1/4 A5:1/4 B5:1/4 C6:1/2 A5:1/2 | G5:1/2 B4:1/2 G4:1/2 D5:1/2 | ";
    const std::string aClose = "C6:1/2 B5:1/4 A5:1/4 G5:1/2 E5:1/2 | D5:1/2 G5:1/4 G5:1/4 B5:1/2 D6:1/2 | "
                               "C6:1/4 B5:1/4 A5:1/4 G5:1/4 F#5:1/2 A5:1/2 | G5:1/2 D5:1/2 >G5:1 | ";
    const std::string b = "G5:1/4 A5:1/4 G5:1/4 E5:1/4 C5:1/2 E5:1/2 | D5:1/2 F5:1/2 B5:1 | "
                          "A5:1/4 B5:1/4 A5:1/4 F5:1/4 D5:1/2 F5:1/2 | E5:1/2 G5:1/2 C6:1 | "
                          "G5:1/4 A5:1/4 G5:1/4 E5:1/4 C5:1/2 G5:1/2 | C#6:1/2 A5:1/2 E5:1/2 G5:1/2 | "
                          "F#5:1/2 A5:1/2 D6:1/2 A5:1/2 | C6:1/2 B5:1/4 A5:1/4 F#5:1/2 A5:1/2 | ";
    const std::string coda = "D5:1/2 G5:1/2 B5:1/2 D6:1/2 | C6:1/2 A5:1/2 F#5:1/2 D5:1/2 | "
                             ">G5:1/2 r:1/2 >D5:1/2 r:1/2 | >G5:3/2 r:1/2 |";
    const std::string tune = a + aOpen + a + aClose + b + a + aClose + coda;
    const std::string phrase = "G G D7 G C G D7 G ";
    const std::string chords = phrase + phrase + "C G7 G7 C C A7 D D7 " + phrase;
    const std::string gallop = ">x:1/2 _x:1/4 _x:1/4 x:1/2 _x:1/4 _x:1/4 | ";
    const std::string timpaniA
        = ">G2:1 r:1 | r:2 | D3:1 D3:1 | G2:1 r:1 | r:2 | r:2 | D3:1/2 D3:1/2 D3:1 | G2:1 r:1 | ";
    return {"Reiten - Frei Weg (Galopp).mp3",
            152,
            2,
            {
                {.voice = kTrumpet, .pan = 0.25, .legato = 0.75, .score = tune},
                {.voice = kHorn, .pan = -0.25, .transpose = -12, .legato = 0.75, .score = tune},
                {.voice = kHorn,
                 .pan = -0.5,
                 .legato = 0.45,
                 .score = oomPah(chords, false)
                     + "r:1/2 B3+D4+G4:1/2 r:1/2 B3+D4+G4:1/2 | r:1/2 A3+C4+F#4:1/2 r:1/2 A3+C4+F#4:1/2 | "
                       ">B3+D4+G4:1/2 r:1/2 >A3+D4+F#4:1/2 r:1/2 | >B3+D4+G4:3/2 r:1/2 |"},
                {.voice = kTuba,
                 .pan = 0.15,
                 .level = 1.4,
                 .legato = 0.45,
                 .score = oomPah(chords, true)
                     + "G2:1/2 r:1/2 D2:1/2 r:1/2 | D3:1/2 r:1/2 A2:1/2 r:1/2 | "
                       ">G2:1/2 r:1/2 >D2:1/2 r:1/2 | >G1+G2:3/2 r:1/2 |"},
                {.voice = kTimpani,
                 .pan = -0.3,
                 .score = timpaniA + timpaniA
                     + "G2:1 r:1 | D3:1 r:1 | D3:1 r:1 | G2:1 r:1 | G2:1 r:1 | r:2 | D3:1 r:1 | ~D3:2 | " + timpaniA
                     + "G2:1 D3:1 | D3:1 D3:1 | >G2:1/2 r:1/2 >D3:1/2 r:1/2 | >G2:3/2 r:1/2 |"},
                {.voice = kSnare,
                 .pan = 0.2,
                 .score
                 = repeat(gallop, 32) + "x:1/2 x:1/2 x:1/2 x:1/2 | ~x:2 | >x:1/2 r:1/2 >x:1/2 r:1/2 | >x:3/2 r:1/2 |"},
                {.voice = kBassDrum,
                 .score = repeat(">x:1 _x:1 | ", 33) + "x:1 x:1 | >x:1/2 r:1/2 >x:1/2 r:1/2 | >x:3/2 r:1/2 |"},
                {.voice = kCymbal,
                 .pan = 0.35,
                 .score = repeat("x:2 | " + repeat("r:2 | ", 7), 4) + "x:2 | r:2 | r:2 | >x:3/2 r:1/2 |"},
            }};
}

void writeMp3(const std::filesystem::path& path, const Mix& mix)
{
    std::unique_ptr<lame_global_flags, decltype(&lame_close)> lame(lame_init(), &lame_close);
    if (!lame) {
        throw std::runtime_error("lame_init failed");
    }
    lame_set_in_samplerate(lame.get(), kRate);
    lame_set_out_samplerate(lame.get(), kRate);
    lame_set_num_channels(lame.get(), 2);
    lame_set_mode(lame.get(), JOINT_STEREO);
    lame_set_VBR(lame.get(), vbr_off);
    lame_set_brate(lame.get(), 192);
    lame_set_quality(lame.get(), 2);
    lame_set_bWriteVbrTag(lame.get(), 1);
    lame_set_write_id3tag_automatic(lame.get(), 0);
    if (lame_init_params(lame.get()) < 0) {
        throw std::runtime_error("lame_init_params failed");
    }
    const std::vector<float> left(mix.left.begin(), mix.left.end());
    const std::vector<float> right(mix.right.begin(), mix.right.end());
    std::vector<unsigned char> mp3(left.size() * 5 / 4 + 7200);
    const int encoded = lame_encode_buffer_ieee_float(
        lame.get(), left.data(), right.data(), static_cast<int>(left.size()), mp3.data(), static_cast<int>(mp3.size()));
    if (encoded < 0) {
        throw std::runtime_error("lame_encode_buffer_ieee_float failed: " + std::to_string(encoded));
    }
    const int flushed = lame_encode_flush(lame.get(), mp3.data() + encoded, static_cast<int>(mp3.size()) - encoded);
    if (flushed < 0) {
        throw std::runtime_error("lame_encode_flush failed: " + std::to_string(flushed));
    }
    // The Info frame at the start holds the frame count and the encoder's delay and padding: players get the
    // exact length without scanning the file. LAME reserved its place; it is known only now.
    std::vector<unsigned char> info(2880);
    const std::size_t infoSize = lame_get_lametag_frame(lame.get(), info.data(), info.size());
    if (infoSize == 0 || infoSize > info.size() || infoSize > static_cast<std::size_t>(encoded + flushed)) {
        throw std::runtime_error("no Info frame");
    }
    std::copy_n(info.begin(), infoSize, mp3.begin());

    // Write beside and rename, so that a broken run never leaves a file that looks finished to the build.
    const std::filesystem::path partial = path.string() + ".part";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(mp3.data()), encoded + flushed);
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + partial.string());
    }
    std::filesystem::rename(partial, path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make-jingles <output folder>\n";
        return 2;
    }
    try {
        const std::filesystem::path folder(argv[1]);
        std::filesystem::create_directories(folder);
        for (const Jingle& jingle : {einmarsch(), fanfare(), galopp()}) {
            writeMp3(folder / jingle.fileName, render(jingle));
        }
    } catch (const std::exception& e) {
        std::cerr << "make-jingles: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
