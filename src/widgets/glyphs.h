// The program's artwork: SVG drawings in Qt resources, rendered at the screen's pixel ratio so they stay sharp on
// any display.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

enum class Glyph {
    // 32 x 32 button glyphs
    Play, // blue triangle pointing right
    Stop, // red octagon with a white cross
    Fade, // two blue triangles pointing down
    Choose, // grey stack of discs with a blue arrow up (settings / choose a file)
    Bell, // the horn button ("Glocke")
    ArrowUp,
    ArrowDown,
    HornOff, // red circle with a cross and a small bell
    HornOn, // green circle with a tick and a small bell
    Reset, // two triangles meeting at their points
    Power, // red tile with a white power symbol
    QuitApp, // red tile with a yellow symbol crossed out by a green X
    CloseBack, // grey X in a red ring
    Help, // question mark in a blue ring
    Info, // letter i in a blue ring
    No, // grey cross in a red ring
    Yes, // dark tick in a green ring
    RedCross, // closes the info and help windows
    Sound, // blue loudspeaker beside three green level bars (the sound window)
    Midi, // a MIDI socket's five pins above a row of lit pads (the MIDI window)
    // 48 x 48
    PlaylistLoad, // disc drive with a CD and a green arrow rising out of it
    PlaylistSave, // green arrow going down into a disc drive with a CD
    // 128 x 128
    ShieldWarning, // orange shield with an exclamation mark
    ShieldStop, // red shield with a grey cross
    ShieldInfo, // blue shield with a letter i
    // others
    Logo, // 230 x 174: "Klangor 2" in green on a dark background
    WindowIcon, // 64 x 64
};

// Every glyph, for code that walks all of them.
inline constexpr Glyph allGlyphs[] = {
    Glyph::Play,          Glyph::Stop,       Glyph::Fade,         Glyph::Choose,
    Glyph::Bell,          Glyph::ArrowUp,    Glyph::ArrowDown,    Glyph::HornOff,
    Glyph::HornOn,        Glyph::Reset,      Glyph::Power,        Glyph::QuitApp,
    Glyph::CloseBack,     Glyph::Help,       Glyph::Info,         Glyph::No,
    Glyph::Yes,           Glyph::RedCross,   Glyph::PlaylistLoad, Glyph::PlaylistSave,
    Glyph::ShieldWarning, Glyph::ShieldStop, Glyph::ShieldInfo,   Glyph::Logo,
    Glyph::WindowIcon,    Glyph::Sound,      Glyph::Midi,
};

// The resource path of the drawing, e.g. ":/glyphs/play.svg".
QString glyphResource(Glyph glyph);
// The size the drawing is made for, in logical pixels.
QSize glyphSize(Glyph glyph);
// The drawing rendered at `logicalSize` (its own size when empty) for a screen of pixel ratio `dpr`; the pixmap
// carries that ratio, so it paints at `logicalSize` logical pixels.
QPixmap glyphPixmap(Glyph glyph, QSize logicalSize = {}, qreal dpr = 1.0);
// An icon that renders the drawing at whatever size and pixel ratio it is asked for, with Qt's disabled look.
QIcon glyphIcon(Glyph glyph);
