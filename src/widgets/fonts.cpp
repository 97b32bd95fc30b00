#include "widgets/fonts.h"

#include <QFontDatabase>

namespace {

constexpr auto fallbackTahoma = "/usr/share/wine/fonts/tahoma.ttf";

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
    // Only the regular face: the bold clone (tahomabd.ttf) is wider than Tahoma Bold and no darker at these sizes, so
    // bold headings looked regular and outgrew their places. Without it the toolkit emboldens the regular face,
    // which keeps Tahoma's widths and draws visibly bold.
    QFontDatabase::addApplicationFont(QString::fromLatin1(fallbackTahoma));
}

QFont tahomaPx(int px, bool bold)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(px);
    font.setBold(bold);
    // Should Tahoma be missing, a sans serif font is the closest stand-in.
    font.setStyleHint(QFont::SansSerif);
    return font;
}
