// The settings file: [loudness] and [output] as an operator or installer may write them by hand (a bad value is the
// default, with a line on standard error), written back without touching the rest of the file, and kept as the
// console changes.
#include "config/programsettings.h"
#include "console/jingleconsole.h"
#include "console/loudnessmatch.h"
#include "support/enginefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// What the code under test writes to standard error meanwhile.
class StderrCapture
{
public:
    // Redirects descriptor 2 itself rather than the stream, so text written past stdio is caught
    // as well. The flush comes first, so that anything buffered earlier still goes to the old
    // destination.
    StderrCapture()
    {
        std::fflush(stderr);
        // Keeps the original destination open: dup2 closes what descriptor 2 referred to, and the
        // destructor needs it to put things back.
        m_saved = ::dup(2);
        // A temporary file has no size limit that a writer could block on, as a pipe would, and it
        // vanishes when closed.
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), 2);
    }
    ~StderrCapture()
    {
        // Flushed while descriptor 2 still points at the temporary file; after the dup2 the rest
        // would appear on the real standard error.
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        std::fclose(m_file);
    }
    // Gives everything captured so far without ending the capture. Descriptor 2 and m_file share
    // one file offset, so the rewind moves the writer's position too; reading to the end puts it
    // back, and later output is appended rather than written over the start.
    std::string text()
    {
        std::fflush(stderr);
        std::string out;
        std::rewind(m_file);
        // An int, not a char, so that a byte 0xFF in the output is not taken for EOF.
        for (int c; (c = std::fgetc(m_file)) != EOF;) {
            out += char(c);
        }
        return out;
    }

private:
    int m_saved;
    std::FILE* m_file;
};

// A file that cannot be opened gives an empty array, the same as an empty file, so a failed read
// shows up in the caller's check of the content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole file. The ASSERT returns from this helper only, so after a failure to open
// the calling test still goes on. The file is closed on return, so a reader started next sees the
// full content.
void writeAll(const QString& path, const QByteArray& content)
{
    // The temporary directory exists but its klangor subfolder does not, and opening a file does
    // not create folders.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The expected values are what loudness() must give after defaults have filled in: match false and
// target -18 wherever the file has no valid value.
struct FileCase
{
    const char* name;
    // Differs from "", which writes an empty file.
    const char* content; // nullptr: no file
    bool match;
    double target;
    const char* complaint; // what standard error must name, nullptr: nothing
};

// What ctest lists for a case.
void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

// A settings file in a temporary folder, read for each case of a table.
template <class Case> class SettingsFileTest : public ::testing::TestWithParam<Case>
{
protected:
    // Must be declared before `path`, which is built from it. Each case gets its own folder,
    // removed with the fixture, so no case sees another's file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("klangor/klangor.conf"));
};

using SettingsFile = SettingsFileTest<FileCase>;

// A case with a complaint must give exactly one line that names both the bad value and the file; a
// case without one must leave standard error empty.
TEST_P(SettingsFile, ReadsWhatIsValidAndTakesTheDefaultForTheRest)
{
    const FileCase& c = GetParam();
    if (c.content) {
        writeAll(path, c.content);
    }
    // Started after the file is written, so only what reading it says is counted.
    StderrCapture errors;
    const LoudnessSettings settings = ProgramSettings(path).loudness();
    EXPECT_EQ(settings.match, c.match);
    EXPECT_EQ(settings.target, c.target);
    const std::string said = errors.text();
    if (c.complaint) {
        EXPECT_NE(said.find(c.complaint), std::string::npos) << said;
        EXPECT_NE(said.find(path.toStdString()), std::string::npos) << "names the file: " << said;
        // One line for one bad value, so a case in the table can hold only a single bad value.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    } else {
        EXPECT_EQ(said, "");
    }
}

// The two keys are judged separately: match=yes falls back to false but keeps the target of -20,
// and target=laut falls back to -18 but keeps match true. The lower end, -30, is accepted while
// -70 and -3 are refused. A number must be the whole value, so "-18 LUFS" and "-18,5" are refused
// and quoted in full. Junk without a readable [loudness] section counts as no settings and gives
// no complaint.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFile,
    ::testing::Values(FileCase{"no_file", nullptr, false, -18, nullptr}, FileCase{"empty", "", false, -18, nullptr},
                      FileCase{"other_sections_only", "[output]\ndevice=hall\n", false, -18, nullptr},
                      FileCase{"on_broadcast", "[loudness]\nmatch=true\ntarget=-23\n", true, -23, nullptr},
                      FileCase{"off_with_fraction", "[loudness]\nmatch=false\ntarget=-16.5\n", false, -16.5, nullptr},
                      FileCase{"range_ends", "[loudness]\nmatch=true\ntarget=-30\n", true, -30, nullptr},
                      FileCase{"spaces_around", "[loudness]\nmatch = true\ntarget = -20 \n", true, -20, nullptr},
                      FileCase{"match_yes", "[loudness]\nmatch=yes\ntarget=-20\n", false, -20, "match = \"yes\""},
                      FileCase{"match_number", "[loudness]\nmatch=1\n", false, -18, "match = \"1\""},
                      FileCase{"target_word", "[loudness]\nmatch=true\ntarget=laut\n", true, -18, "target = \"laut\""},
                      FileCase{"target_comma", "[loudness]\ntarget=-18,5\n", false, -18, "target = \"-18,5\""},
                      FileCase{"target_too_loud", "[loudness]\ntarget=-3\n", false, -18, "target = \"-3\""},
                      FileCase{"target_too_quiet", "[loudness]\ntarget=-70\n", false, -18, "target = \"-70\""},
                      FileCase{"target_nan", "[loudness]\ntarget=nan\n", false, -18, "target = \"nan\""},
                      FileCase{"target_unit", "[loudness]\ntarget=-18 LUFS\n", false, -18, "target = \"-18 LUFS\""},
                      FileCase{"binary_junk", "\x01\x02[loud\xff\n=\n", false, -18, nullptr}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// Unlike FileCase, `content` may not be null here, because the test always writes the file.
struct LogCase
{
    const char* name;
    const char* content;
    // The log is on by default, so a missing or unreadable value expects true.
    bool enabled;
    // UTF-8, compared after conversion to QString; "" when no folder is set or the one given is
    // refused.
    const char* folder;
    const char* complaint; // what standard error must name, nullptr: nothing
};

// What ctest lists for a case.
void PrintTo(const LogCase& c, std::ostream* os)
{
    *os << c.name;
}

using LogSettingsFile = SettingsFileTest<LogCase>;

// Checks one complaint line at most per case, as for the loudness keys, but not that it names the
// file.
TEST_P(LogSettingsFile, ReadsTheLogsKeysAndTakesTheDefaultForAnythingElse)
{
    const LogCase& c = GetParam();
    writeAll(path, c.content);
    StderrCapture errors;
    const LogSettings settings = ProgramSettings(path).log();
    EXPECT_EQ(settings.enabled, c.enabled);
    EXPECT_EQ(settings.folder, QString::fromUtf8(c.folder));
    const std::string said = errors.text();
    if (c.complaint) {
        EXPECT_NE(said.find(c.complaint), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    } else {
        EXPECT_EQ(said, "");
    }
}

// A folder must be an absolute path: "protokoll" and "~/protokoll" are refused with a complaint,
// and the tilde is not expanded. A trailing slash is dropped, and a comma belongs to the name with
// or without quotes. An empty folder is a valid way to ask for the default and stays silent,
// unlike an empty output name below.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogSettingsFile,
    ::testing::Values(LogCase{"nothing", "", true, "", nullptr},
                      LogCase{"off", "[log]\nenabled=false\n", false, "", nullptr},
                      LogCase{"on_with_folder", "[log]\nenabled=true\nfolder=/media/stick/protokoll/\n", true,
                              "/media/stick/protokoll", nullptr},
                      LogCase{"quoted_folder_with_comma_and_umlaut", "[log]\nfolder=\"/srv/Abend, Saal Gr\xC3\xBCn\"\n",
                              true, "/srv/Abend, Saal Gr\xC3\xBCn", nullptr},
                      LogCase{"folder_with_comma", "[log]\nfolder=/srv/Abend,Saal\n", true, "/srv/Abend,Saal", nullptr},
                      LogCase{"empty_folder", "[log]\nfolder=\n", true, "", nullptr},
                      LogCase{"enabled_word", "[log]\nenabled=ja\n", true, "", "enabled = \"ja\""},
                      LogCase{"relative_folder", "[log]\nfolder=protokoll\n", true, "", "folder = \"protokoll\""},
                      LogCase{"home_folder", "[log]\nfolder=~/protokoll\n", true, "", "folder = \"~/protokoll\""}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

// Starts from a file that has only a foreign section, so the [loudness] section must be created
// beside it. Both the text and the value read back are checked: the first holds the format an
// operator sees, the second the round trip. -23.5 is exact in binary, so comparing with EXPECT_EQ
// is sound.
TEST(ProgramSettings, WritesItsKeysAndLeavesTheRestOfTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("klangor/klangor.conf"));
    writeAll(path, "[output]\ndevice=hall\n");
    ProgramSettings(path).setLoudness({true, -23.5});
    const QByteArray text = readAll(path);
    EXPECT_TRUE(text.contains("[loudness]\nmatch=true\ntarget=-23.5\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("[output]\ndevice=hall\n")) << text.toStdString();
    const LoudnessSettings back = ProgramSettings(path).loudness();
    EXPECT_TRUE(back.match);
    EXPECT_EQ(back.target, -23.5);
}

// Both names are given for every case, so a bad value for one output also shows that the other
// keeps its default.
struct OutputCase
{
    const char* name;
    const char* content; // nullptr: no file
    // Also "" when the file says "default" or holds a name that is refused.
    const char* hall; // "" for the default
    const char* prelisten;
    const char* complaint; // what standard error must name, nullptr: nothing
};

// What ctest lists for a case.
void PrintTo(const OutputCase& c, std::ostream* os)
{
    *os << c.name;
}

using OutputSettingsFile = SettingsFileTest<OutputCase>;

// The names are compared as QString after conversion from UTF-8, while the complaint is searched
// for as raw bytes in what was written to standard error.
TEST_P(OutputSettingsFile, ReadsOutputNamesAndTakesTheDefaultForAnythingElse)
{
    const OutputCase& c = GetParam();
    if (c.content) {
        writeAll(path, c.content);
    }
    StderrCapture errors;
    const OutputSettings settings = ProgramSettings(path).outputs();
    EXPECT_EQ(settings.hall, QString::fromUtf8(c.hall));
    EXPECT_EQ(settings.prelisten, QString::fromUtf8(c.prelisten));
    const std::string said = errors.text();
    if (c.complaint) {
        EXPECT_NE(said.find(c.complaint), std::string::npos) << said;
        EXPECT_NE(said.find(path.toStdString()), std::string::npos) << "names the file: " << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    } else {
        EXPECT_EQ(said, "");
    }
}

// The word "default" and a missing key both read as an empty name without complaint, but "hall="
// with nothing after it is refused. Blanks around a name are trimmed; a blank inside it, a comma
// or a character outside ASCII makes it invalid. For the control characters only the key is looked
// for, not how the value is printed.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputSettingsFile,
    ::testing::Values(OutputCase{"no_file", nullptr, "", "", nullptr}, OutputCase{"empty", "", "", "", nullptr},
                      OutputCase{"loudness_only", "[loudness]\nmatch=true\n", "", "", nullptr},
                      OutputCase{"both_named",
                                 "[output]\nhall=alsa_output.usb-Focusrite_Scarlett_2i2-00.analog-stereo\n"
                                 "prelisten=alsa_output.pci-0000_00_1f.3.analog-stereo\n",
                                 "alsa_output.usb-Focusrite_Scarlett_2i2-00.analog-stereo",
                                 "alsa_output.pci-0000_00_1f.3.analog-stereo", nullptr},
                      OutputCase{"default_words", "[output]\nhall=default\nprelisten=default\n", "", "", nullptr},
                      OutputCase{"bluetooth_and_spaces", "[output]\nhall = bluez_output.00_1B_66_C0_91_6D.1 \n",
                                 "bluez_output.00_1B_66_C0_91_6D.1", "", nullptr},
                      OutputCase{"empty_value", "[output]\nhall=\n", "", "", "hall = \"\""},
                      OutputCase{"blank_inside", "[output]\nprelisten=USB Kopfhoerer\n", "", "",
                                 "prelisten = \"USB Kopfhoerer\""},
                      OutputCase{"list", "[output]\nhall=a,b\n", "", "", "hall = \"a,b\""},
                      OutputCase{"umlaut", "[output]\nhall=Kopfh\xc3\xb6rer\n", "", "", "hall = \"Kopfh\xc3\xb6rer\""},
                      OutputCase{"binary_junk", "[output]\nhall=\x01\x02\n", "", "", "hall"}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// Sets one output at a time and checks that the other output and the [loudness] section survive.
// Each step reads through a new ProgramSettings, so the values come from the file and not from an
// object's memory.
TEST(ProgramSettings, WritesOneOutputKeyAndLeavesTheRestOfTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("klangor/klangor.conf"));
    writeAll(path, "[loudness]\nmatch=true\n\n[output]\nprelisten=klangor_phones\n");
    ProgramSettings(path).setOutput(JingleConsole::hallDevice, QStringLiteral("klangor_hall"));
    OutputSettings back = ProgramSettings(path).outputs();
    EXPECT_EQ(back, (OutputSettings{QStringLiteral("klangor_hall"), QStringLiteral("klangor_phones")}));
    EXPECT_TRUE(ProgramSettings(path).loudness().match);
    // An empty name stands for the default output and is written as the word "default", because an
    // empty value would be refused with a complaint on the next read.
    ProgramSettings(path).setOutput(JingleConsole::prelistenDevice, QString());
    EXPECT_TRUE(readAll(path).contains("prelisten=default\n")) << readAll(path).toStdString();
    back = ProgramSettings(path).outputs();
    EXPECT_EQ(back, (OutputSettings{QStringLiteral("klangor_hall"), QString()}));
}

// A start from the desktop's menu has no terminal: each value that cannot be read is told in the program's report
// too, one German line naming the file, the key and the value, once however often it is read.
TEST(ProgramSettings, AValueThatCannotBeReadIsToldOnceInTheProgramsReport)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("klangor/klangor.conf"));
    writeAll(path, "[output]\nhall=alsa_output.usb   # the hall\n[loudness]\nmatch=ja\n");
    // The report is not tied to one ProgramSettings object, so whatever earlier tests in this
    // process left in it is taken out first.
    takeUnreadSettings();
    StderrCapture errors;
    ProgramSettings settings(path);
    // The text after the name is not cut off as a comment: it belongs to the value, whose blanks
    // make it invalid, so the default applies.
    EXPECT_EQ(settings.outputs().hall, QString());
    EXPECT_FALSE(settings.loudness().match);
    // The order follows the calls above, outputs before loudness. Taking the list also empties it,
    // which the second check below relies on.
    EXPECT_EQ(takeUnreadSettings(),
              (QStringList{
                  QStringLiteral("In %1 ist [output] hall = „alsa_output.usb   # the hall“ ungültig; "
                                 "es gilt der Standardwert.")
                      .arg(path),
                  QStringLiteral("In %1 ist [loudness] match = „ja“ ungültig; es gilt der Standardwert.").arg(path)}));
    // Read again (and again on standard error): the report has it already.
    settings.outputs();
    settings.loudness();
    // Empty although both values were refused again: the report remembers what it has told even
    // after its lines were taken.
    EXPECT_EQ(takeUnreadSettings(), QStringList());
    const std::string said = errors.text();
    // Two bad values, each read twice, give 2 x 2 = 4 lines: standard error repeats what the
    // report tells once.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 4) << said;
}

TEST(ProgramSettings, DefaultPathFollowsXdgConfigHome)
{
    // Only the ending is compared, since the folder in front depends on the environment the tests
    // run in.
    EXPECT_TRUE(ProgramSettings::defaultPath().endsWith(QStringLiteral("/klangor/klangor.conf")));
}

// Adds a settings file of its own to the engine fixture, so a console can be attached without
// touching the user's real settings.
class AttachedSettings : public EngineFixture
{
protected:
    // Declared before `path`, which is built from it.
    QTemporaryDir settingsDir;
    const QString path = settingsDir.filePath(QStringLiteral("klangor/klangor.conf"));
};

TEST_F(AttachedSettings, ConsoleStartsWithTheFileAndKeepsEveryChange)
{
    writeAll(path, "[loudness]\nmatch=true\ntarget=-20\n");
    JingleConsole console(*engine);
    ProgramSettings settings(path);
    // Does two things the test checks in turn: it puts the file's values into the console, and
    // from then on it writes the console's changes back.
    settings.attach(console);
    EXPECT_TRUE(console.matchLoudness());
    EXPECT_EQ(console.loudnessTarget(), -20.0);

    // Two separate changes, both different from the file's values, so the second write must keep
    // what the first one wrote.
    console.setLoudnessTarget(-14.0);
    console.setMatchLoudness(false);
    // Read while the console and its settings are still alive: a change must be in the file at
    // once, not only at shutdown.
    const LoudnessSettings kept = ProgramSettings(path).loudness();
    EXPECT_FALSE(kept.match);
    EXPECT_EQ(kept.target, -14.0);
}

// Attaching sets the console up from defaults when there is no file; that must not count as a
// change, or every first start would create a settings file.
TEST_F(AttachedSettings, WithoutAFileTheConsolePlaysAsItIsAndNothingIsWritten)
{
    JingleConsole console(*engine);
    ProgramSettings settings(path);
    settings.attach(console);
    EXPECT_FALSE(console.matchLoudness());
    // Compared with the console's own constant, so the default in the settings and the one in the
    // console cannot drift apart unnoticed.
    EXPECT_EQ(console.loudnessTarget(), loudness::defaultTargetLufs);
    EXPECT_FALSE(QFile::exists(path)) << "only a change is written";
}

} // namespace
