/*
 * Maps a glyph to its SVG resource and design size, and serves it as a path, a pixmap or an icon.
 * fileOf() is the one table behind all of these. glyphPixmap() and glyphIcon() get their path from
 * glyphResource(), which registers the resources before it returns one.
 */
#include "widgets/glyphs.h"

#include <QPainter>
#include <QSvgRenderer>

// The resources live in this static library; without an explicit reference the linker would drop them.
static void initGlyphResources()
{
    static const bool done = [] {
        // This macro cannot be expanded inside a namespace, so the function around it has to stay
        // at global scope.
        Q_INIT_RESOURCE(glyphs);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

struct GlyphFile
{
    const char* name;
    QSize size;
};

GlyphFile fileOf(Glyph glyph)
{
    switch (glyph) {
    case Glyph::Play:
        return {"play", {32, 32}};
    case Glyph::Stop:
        return {"stop", {32, 32}};
    case Glyph::Fade:
        return {"fade", {32, 32}};
    case Glyph::Choose:
        return {"choose", {32, 32}};
    case Glyph::Bell:
        return {"bell", {32, 32}};
    case Glyph::ArrowUp:
        return {"arrow-up", {32, 32}};
    case Glyph::ArrowDown:
        return {"arrow-down", {32, 32}};
    case Glyph::HornOff:
        return {"horn-off", {32, 32}};
    case Glyph::HornOn:
        return {"horn-on", {32, 32}};
    case Glyph::Reset:
        return {"reset", {32, 32}};
    case Glyph::Power:
        return {"power", {32, 32}};
    case Glyph::QuitApp:
        return {"quit-app", {32, 32}};
    case Glyph::CloseBack:
        return {"close-back", {32, 32}};
    case Glyph::Help:
        return {"help", {32, 32}};
    case Glyph::Info:
        return {"info", {32, 32}};
    case Glyph::No:
        return {"no", {32, 32}};
    case Glyph::Yes:
        return {"yes", {32, 32}};
    case Glyph::RedCross:
        return {"red-cross", {32, 32}};
    case Glyph::Sound:
        return {"sound", {32, 32}};
    case Glyph::Midi:
        return {"midi", {32, 32}};
    case Glyph::PlaylistLoad:
        return {"playlist-load", {48, 48}};
    case Glyph::PlaylistSave:
        return {"playlist-save", {48, 48}};
    case Glyph::ShieldWarning:
        return {"shield-warning", {128, 128}};
    case Glyph::ShieldStop:
        return {"shield-stop", {128, 128}};
    case Glyph::ShieldInfo:
        return {"shield-info", {128, 128}};
    case Glyph::Logo:
        return {"logo", {230, 174}};
    case Glyph::WindowIcon:
        return {"window-icon", {64, 64}};
    }
    // Without a default case the compiler can warn about a glyph that has no entry; getting here
    // at run time is undefined behaviour.
    Q_UNREACHABLE();
}

} // namespace

QString glyphResource(Glyph glyph)
{
    initGlyphResources();
    return QStringLiteral(":/glyphs/%1.svg").arg(QLatin1String(fileOf(glyph).name));
}

QSize glyphSize(Glyph glyph)
{
    return fileOf(glyph).size;
}

QPixmap glyphPixmap(Glyph glyph, QSize logicalSize, qreal dpr)
{
    // A size with either side zero or negative counts as empty and selects the design size.
    if (logicalSize.isEmpty()) {
        logicalSize = glyphSize(glyph);
    }
    // Sized in device pixels: 32 x 32 at a ratio of 1.5 gives 48 x 48.
    QPixmap pixmap((QSizeF(logicalSize) * dpr).toSize());
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(glyphResource(glyph));
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
    painter.end();
    // Set only after painting: a painter on a pixmap that already has a ratio scales its
    // coordinates by it, so the rectangle above, given in device pixels, would overshoot the
    // pixmap.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QIcon glyphIcon(Glyph glyph)
{
    // Qt's SVG icon engine renders the drawing afresh for every size and pixel ratio asked of it.
    return QIcon(glyphResource(glyph));
}
