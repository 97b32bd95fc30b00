#include "widgets/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

namespace {

// The test main registers the fallback fonts as the program does at start.
TEST(Fonts, TahomaIsAvailable)
{
    EXPECT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Tahoma")));
}

TEST(Fonts, PixelFontsHaveTheirExactSizeAndWeight)
{
    const QFontInfo tahoma(tahomaPx(11));
    EXPECT_EQ(tahoma.family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(tahoma.pixelSize(), 11);
    EXPECT_FALSE(tahoma.bold());

    const QFontInfo bold(tahomaPx(19, true));
    EXPECT_EQ(bold.pixelSize(), 19);
    EXPECT_TRUE(bold.bold());
}

} // namespace
