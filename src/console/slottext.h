// The texts a jingle slot shows, and the clock text: pure functions on Qt Core, so the settings window, the
// playlist loader and the tests use the same rules without a widget.
#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

// The design caption of slot n's title (1..9), shown until a file reaches the slot: "Label1" to "Label3" for the
// slots that get the default jingles, ". . ." for the others.
QString initialTitle(int n);
// What slot n's title shows for the slot's `title`: initialTitle(n) until a file or a playlist reached the slot.
QString shownTitle(const QString& title, int n);

// Seconds as "%.2d:%.2d" of s / 60 and s % 60. Both are cut toward zero and carry the sign of s, so a countdown
// that runs past its end reads 00:-01, then -01:-01 after another minute.
QString timeText(int seconds);

// The name shown for a slot's file: the text after the last '/' or '\'. Paths here use '/', playlists written on
// Windows use '\'; both give the file name with its extension. A path ending in a separator gives "".
QString fc_GetDName(const QString& path);

// A stream length in seconds as the slot's total: the nearest whole second, an exact half to the even neighbour
// (2.5 -> 2, 3.5 -> 4), independent of the floating-point rounding mode in effect.
int wholeSeconds(double seconds);

// A time format with its time-zone part removed ("HH:mm:ss t" -> "HH:mm:ss"); quoted literals stay as they are.
QString withoutTimeZone(const QString& timeFormat);

// The window caption the clock shows: "Klangor 2.0    " and the time in the locale's long time format without
// its time-zone part.
QString clockText(const QTime& time, const QLocale& locale = QLocale::system());

// The date the marquee shows at rest: the locale's short date format.
QString dateText(const QDate& date, const QLocale& locale = QLocale::system());
