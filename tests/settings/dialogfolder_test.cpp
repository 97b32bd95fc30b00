// Where the file dialogs open first: beside a program run from a folder the user may write in, else in the user's
// music folder, else at home; afterwards where the operator last chose a file.
#include "settings/dialogfolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A home of the test's own, with the XDG music folder named in its user-dirs.dirs as a desktop writes it.
class DialogFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        home = root.filePath("home");
        music = home + "/Musik";
        ASSERT_TRUE(QDir().mkpath(home + "/.config"));
        QFile dirs(home + "/.config/user-dirs.dirs");
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
        dirs.close();
        setenv("HOME", qPrintable(home), 1);
        setenv("XDG_CONFIG_HOME", qPrintable(home + "/.config"), 1);
        program = root.filePath("build/bin");
        ASSERT_TRUE(QDir().mkpath(program));
    }

    QTemporaryDir root;
    QString home;
    QString music;
    QString program;
};

TEST_F(DialogFolderTest, AWritableProgramFolderOfItsOwnKeepsTheDialogsBesideTheProgram)
{
    EXPECT_EQ(firstDialogFolder(program), program + '/');
    EXPECT_EQ(firstDialogFolder(program + '/'), program + '/');
}

TEST_F(DialogFolderTest, AnInstalledProgramsDialogsOpenInTheMusicFolderElseAtHome)
{
    // A system folder, whoever may write in it (root may write in /usr/bin).
    for (const char* installed : {"/usr/bin/", "/usr/local/bin/", "/opt/klangor/bin/", "/"}) {
        SCOPED_TRACE(installed);
        ASSERT_TRUE(QDir().mkpath(music));
        EXPECT_EQ(firstDialogFolder(QString::fromLatin1(installed)), music + '/');
        ASSERT_TRUE(QDir(music).removeRecursively());
        EXPECT_EQ(firstDialogFolder(QString::fromLatin1(installed)), home + '/');
    }
}

TEST_F(DialogFolderTest, AProgramFolderTheUserCannotWriteInSendsTheDialogsToTheMusicFolder)
{
    ASSERT_TRUE(QDir().mkpath(music));
    ASSERT_EQ(chmod(qPrintable(program), 0555), 0);
    if (access(qPrintable(program), W_OK) != 0) {
        EXPECT_EQ(firstDialogFolder(program), music + '/');
        return;
    }
    // Root writes anywhere: ask as a user without those rights, in a process of its own.
    ASSERT_EQ(chmod(qPrintable(root.path()), 0755), 0);
    ASSERT_EQ(chmod(qPrintable(home), 0777), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped = setgid(65534) == 0 && setuid(65534) == 0 && access(qPrintable(program), W_OK) != 0;
        _exit(!dropped ? 2 : firstDialogFolder(program) == music + '/' ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "could not take the rights of an ordinary user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the dialogs did not open in the music folder";
}

TEST_F(DialogFolderTest, AfterAChoiceTheNextDialogOpensWhereItWas)
{
    DialogFolder folder(program);
    EXPECT_EQ(folder.folder(), program + '/');
    folder.chose(home + "/Fanfare.mp3");
    EXPECT_EQ(folder.folder(), home + '/');
    folder.chose(root.filePath("gone/Turnier.lst")); // a folder that is not there
    EXPECT_EQ(folder.folder(), home + '/');
}

} // namespace
