// The program's layout is measured in pixels for Tahoma and MS Sans Serif. Debian's fonts-wine ships free metric
// clones of both; registering them keeps the layout the same on machines without the originals.
#pragma once

#include <QFont>

// Registers the fonts-wine Tahoma (regular, bold) and MS Sans Serif files with the application's font database when
// the system has no Tahoma. Needs a QGuiApplication; safe to call more than once.
void registerFallbackFonts();

// Fonts with an exact pixel size (Tahoma 8 pt on the original screens is 11 px).
QFont tahomaPx(int px, bool bold = false);
QFont msSansSerifPx(int px, bool bold = false);
