// The program's layout is measured in pixels for Tahoma. Debian's fonts-wine ships a free metric clone; registering
// it keeps the layout the same on machines without the original.
#pragma once

#include <QFont>

// Registers the fonts-wine Tahoma with the application's font database when the system has no Tahoma; bold is drawn
// by emboldening it. Needs a QGuiApplication; safe to call more than once.
void registerFallbackFonts();

// Tahoma with an exact pixel size (8 pt on the original screens is 11 px).
QFont tahomaPx(int px, bool bold = false);
