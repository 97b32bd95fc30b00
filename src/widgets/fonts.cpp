#include "fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

constexpr auto fallbackFontDir = "/usr/share/wine/fonts/";

QFont pixelFont(const QString& family, int px, bool bold)
{
    QFont font(family);
    font.setPixelSize(px);
    font.setBold(bold);
    // Should neither family be present, a sans serif font is the closest stand-in.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

void registerFallbackFonts()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) {
        return;
    }
    for (const char* file : {"tahoma.ttf", "tahomabd.ttf", "ms_sans_serif.ttf"}) {
        QFontDatabase::addApplicationFont(QString::fromLatin1(fallbackFontDir) + QLatin1String(file));
    }
}

QFont tahomaPx(int px, bool bold)
{
    return pixelFont(QStringLiteral("Tahoma"), px, bold);
}

QFont msSansSerifPx(int px, bool bold)
{
    return pixelFont(QStringLiteral("MS Sans Serif"), px, bold);
}
