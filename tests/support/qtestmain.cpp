// main() for widget tests: widgets need a QApplication before the first one is made, and the fonts the program
// registers at start.
#include "fonts.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    registerFallbackFonts();
    return RUN_ALL_TESTS();
}
