// Start-up loads the three default jingles from the program's folder into slots 1, 2 and 3. This test binary has a
// folder of its own, so the files it puts there are seen by no other test.
#include "form1fixture.h"
#include "trasterlab.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>

namespace {

class DefaultJinglesTest : public Form1Fixture
{
protected:
    void SetUp() override
    {
        for (const QString& name : names) {
            const QString path = TForm1::programFolder() + name;
            testsupport::writeSineMp3(path, 3.0, true);
            written.push_back(path);
        }
        createForm1();
    }
    void TearDown() override
    {
        form1.reset();
        for (const QString& path : written) {
            QFile::remove(path);
        }
    }

    const QStringList names{QStringLiteral("Reiten - Star Wars (Einmarsch).mp3"),
                            QStringLiteral("Reiten - Fanfahre.mp3"), QStringLiteral("Reiten - Frei Weg (Galopp).mp3")};
    QStringList written;
};

TEST_F(DefaultJinglesTest, LoadIntoSlotsOneToThree)
{
    EXPECT_TRUE(dialogs.messages().empty());
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const SlotControls& slot = form1->slots[n];
        EXPECT_NE(console->slot(n).stream, 0u);
        EXPECT_EQ(slot.title->text(), names[n - 1]);
        EXPECT_TRUE(slot.play->isEnabled());
        EXPECT_EQ(console->slot(n).total, 3);
        EXPECT_EQ(slot.totalLabel->text(), QStringLiteral("00:03"));
        EXPECT_EQ(slot.countdownDisplay->text(), QStringLiteral("00:03"));
        EXPECT_EQ(console->playlist().lines().at(n - 1), written[n - 1]);
    }
    EXPECT_EQ(console->slot(4).stream, 0u);
}

} // namespace
