// main() for widget tests: widgets need a QApplication before the first one is made, and the fonts the program
// registers at start. Listing the tests (as CMake's test discovery does at build time, without the offscreen
// platform set) needs neither, so no display is touched then.
#include "widgets/fonts.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <optional>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::optional<QApplication> app;
    if (!GTEST_FLAG_GET(list_tests)) {
        app.emplace(argc, argv);
        registerFallbackFonts();
    }
    return RUN_ALL_TESTS();
}
