// The slot's texts and the clock text: pure rules, no widgets.
#include "console/slottext.h"

#include <QDateTime>
#include <QTimeZone>
#include <cfenv>
#include <gtest/gtest.h>

namespace {

// Both parts carry the sign, as C++ division toward zero yields it: -61 is -1 minute and -1
// second, hence "-01:-01". At -1 the minutes are 0 and show no sign. Minutes are not capped at two
// digits.
TEST(TimeText, MinutesAndSecondsWithTheSignOfTheCountdown)
{
    const struct
    {
        int seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},   {75, "01:15"},   {74, "01:14"},   {59, "00:59"},    {6000, "100:00"},
        {-1, "00:-01"}, {-59, "00:-59"}, {-60, "-01:00"}, {-61, "-01:-01"}, {-6001, "-100:-01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timeText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
    }
}

// Either separator counts on every platform, whichever comes last. A path ending in one has an
// empty name, not the folder's.
TEST(FcGetDName, TextAfterTheLastSeparatorOfEitherKind)
{
    const struct
    {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\a\\b.wav", "b.wav"},
        {"b.wav", "b.wav"},
        {"C:\\a\\", ""},
        {"", ""},
        {"D:\\Jingles\\Fanfare.mp3", "Fanfare.mp3"},
        {"/home/op/Jingles/Fanfare.mp3", "Fanfare.mp3"},
        {"/home/op/Jingles/", ""},
        {"/mixed\\dir/name.mp3", "name.mp3"},
        {"/mixed/dir\\name.mp3", "name.mp3"},
        {"...", "..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fc_GetDName(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
    }
}

// A half goes to the even neighbour, so 0.5 gives 0 while 1.5 and 2.5 both give 2. A negative time
// gives 0.
TEST(WholeSeconds, NearestWithAnExactHalfToTheEvenNeighbour)
{
    const struct
    {
        double seconds;
        int whole;
    } cases[] = {
        {0.0, 0},    {0.4999, 0}, {0.5, 0},   {1.5, 2},       {2.5, 2},  {3.5, 4},
        {2.5001, 3}, {2.4999, 2}, {74.6, 75}, {6000.0, 6000}, {-1.0, 0},
    };
    // The result must not depend on the floating-point rounding mode that happens to be set.
    for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        for (const auto& c : cases) {
            EXPECT_EQ(wholeSeconds(c.seconds), c.whole) << c.seconds << " in rounding mode " << mode;
        }
    }
    // The mode outlives the test, so it is put back for later ones. The checks above are EXPECTs,
    // which let a failing run still get here.
    std::fesetround(FE_TONEAREST);
}

// A t inside quotes is literal text and stays. The doubled quote in 'o''clock' stands for an
// apostrophe and does not end the literal.
TEST(WithoutTimeZone, DropsTheZoneAndItsBlankButKeepsLiterals)
{
    const struct
    {
        const char* format;
        const char* stripped;
    } cases[] = {
        {"HH:mm:ss t", "HH:mm:ss"},
        {"HH:mm:ss tttt", "HH:mm:ss"},
        {"h:mm:ss AP t", "h:mm:ss AP"},
        {"t HH:mm:ss", "HH:mm:ss"},
        {"HH:mm:ss", "HH:mm:ss"},
        {"HH 'Uhr' mm 't' t", "HH 'Uhr' mm 't'"},
        {"H.mm.ss 'o''clock' t", "H.mm.ss 'o''clock'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withoutTimeZone(QString::fromUtf8(c.format)), QString::fromUtf8(c.stripped)) << c.format;
    }
}

TEST(ClockText, ProductNameFourBlanksAndTheLongTimeWithoutZone)
{
    EXPECT_EQ(clockText(QTime(14, 5, 9), QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("Klangor 2.0    14:05:09"));

    // A locale whose long format carries a zone name and a day period.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Without a zone in the locale's own format the checks below would prove nothing.
    ASSERT_TRUE(us.timeFormat(QLocale::LongFormat).contains(u't'));
    const QString text = clockText(QTime(9, 5, 9), us);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Klangor 2.0    9:05:09"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("AM"))) << text.toStdString();
    const QString zone = QTimeZone::systemTimeZone().abbreviation(QDateTime::currentDateTime());
    EXPECT_FALSE(text.contains(zone)) << text.toStdString();
}

TEST(DateText, TheLocalesShortDate)
{
    EXPECT_EQ(dateText(QDate(2026, 3, 7), QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("07.03.26"));
}

} // namespace
