// Start-up loads the three default jingles into slots 1, 2 and 3: from the program's folder (a build folder), else
// from ../share/klangor/ beside it (an installed program). This test binary has a folder of its own, and the data
// folder beside it is used by no other test, so the files it puts there are seen by no other test. Its cases share
// those folders, so the build runs them one after another.
#include "console/programfolder.h"
#include "mainwindow/form1fixture.h"
#include "widgets/trasterlab.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

namespace {

const QStringList names{QStringLiteral("Reiten - Star Wars (Einmarsch).mp3"), QStringLiteral("Reiten - Fanfahre.mp3"),
                        QStringLiteral("Reiten - Frei Weg (Galopp).mp3")};

QString besideProgram()
{
    return programFolder();
}

QString dataFolder()
{
    return QDir::cleanPath(programFolder() + QStringLiteral("../share/klangor")) + u'/';
}

// Where the jingles lie, and which copy start-up must take. The copies differ in length, so the slot shows which
// one it took.
struct Placement
{
    const char* name;
    bool inProgramFolder;
    bool inDataFolder;
    bool takesProgramFolder;
};

// What ctest lists for a case.
void PrintTo(const Placement& c, std::ostream* os)
{
    *os << c.name;
}

class DefaultJinglesTest : public Form1Fixture, public ::testing::WithParamInterface<Placement>
{
protected:
    static constexpr int besideSeconds = 3;
    static constexpr int dataSeconds = 2;

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        for (const QString& name : names) {
            if (GetParam().inProgramFolder) {
                write(besideProgram() + name, besideSeconds);
            }
            if (GetParam().inDataFolder) {
                write(dataFolder() + name, dataSeconds);
            }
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

    void write(const QString& path, int seconds)
    {
        testsupport::writeSineMp3(path, seconds, true);
        written.push_back(path);
    }

    QStringList written;
};

TEST_P(DefaultJinglesTest, LoadIntoSlotsOneToThree)
{
    const bool beside = GetParam().takesProgramFolder;
    const QString folder = beside ? besideProgram() : dataFolder();
    const int seconds = beside ? besideSeconds : dataSeconds;
    const QString shown = QStringLiteral("00:0%1").arg(seconds);

    EXPECT_TRUE(dialogs.messages().empty());
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const SlotControls& slot = slotControls(*form1, n);
        EXPECT_NE(console->slot(n).stream, 0u);
        EXPECT_EQ(slot.title->text(), names[n - 1]);
        EXPECT_TRUE(slot.play->isEnabled());
        EXPECT_EQ(console->slot(n).total, seconds);
        EXPECT_EQ(slot.totalLabel->text(), shown);
        EXPECT_EQ(slot.countdownDisplay->text(), shown);
        EXPECT_EQ(console->playlist().lines().at(n - 1), folder + names[n - 1]);
    }
    EXPECT_EQ(console->slot(4).stream, 0u);
}

INSTANTIATE_TEST_SUITE_P(Folders, DefaultJinglesTest,
                         ::testing::Values(Placement{"ProgramFolder", true, false, true},
                                           Placement{"DataFolder", false, true, false},
                                           Placement{"BothTheProgramFolderWins", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
