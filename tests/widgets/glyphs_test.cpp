/*
 * Renders the drawings through glyphPixmap and glyphIcon and counts opaque pixels, so one that
 * loads but comes out blank fails as well.
 */
#include "widgets/glyphs.h"

#include <QImage>
#include <QSvgRenderer>
#include <gtest/gtest.h>

namespace {

int opaquePixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Smoothed edge pixels that are half covered or less do not count.
            n += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        }
    }
    return n;
}

TEST(Glyphs, EveryDrawingLoadsAndCoversPartOfItsSize)
{
    for (const Glyph glyph : allGlyphs) {
        const QString resource = glyphResource(glyph);
        SCOPED_TRACE(resource.toStdString());
        QSvgRenderer renderer(resource);
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.defaultSize(), glyphSize(glyph));

        const QPixmap pixmap = glyphPixmap(glyph);
        EXPECT_EQ(pixmap.size(), glyphSize(glyph));
        const int opaque = opaquePixels(pixmap.toImage());
        const int all = pixmap.width() * pixmap.height();
        // For a 32 by 32 drawing the limit is 1024 / 10 = 102, so 103 opaque pixels are enough.
        EXPECT_GT(opaque, all / 10);
    }
}

TEST(Glyphs, RenderAtThePixelRatioAskedFor)
{
    const QPixmap sharp = glyphPixmap(Glyph::Play, QSize(32, 32), 2.0);
    // The size asked for is in logical pixels: 32 * 2.0 gives 64 device pixels, and below 48 * 1.5
    // gives 72.
    EXPECT_EQ(sharp.size(), QSize(64, 64));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(32, 32));
    const QPixmap odd = glyphPixmap(Glyph::PlaylistLoad, QSize(48, 48), 1.5);
    EXPECT_EQ(odd.size(), QSize(72, 72));
}

TEST(Glyphs, IconsRenderAnySize)
{
    const QIcon icon = glyphIcon(Glyph::Stop);
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(QSize(32, 32)).toImage();
    EXPECT_EQ(image.size(), QSize(32, 32));
    EXPECT_GT(opaquePixels(image), 32 * 32 / 2);
}

} // namespace
