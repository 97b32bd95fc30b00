// The assignment kept for a start after a crash: brought back after a run that did not end normally, not after a
// normal end, a first start or a damaged file, which is laid aside and reported; the file on the disk is complete
// after every change, and stays the last whole one on a full disk, which is reported once; a state folder that
// cannot be written still gives its assignment back.
#include "asrun/recoverystore.h"
#include "support/specialfiles/special_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using recovery::Assignment;

Assignment evening()
{
    return {{{QStringLiteral("Seite 1"),
              {QStringLiteral("/media/stick/Tor, \"Heim\".mp3"), QString(), QStringLiteral("/media/stick/Grüße.wav"),
               QString(), QString(), QString(), QString(), QString(), QStringLiteral("/j/9.mp3")},
              {}},
             {QStringLiteral("Pause"), QStringList(9), QStringLiteral("/media/stick/Pause.lst")}},
            1};
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class RecoveryStoreTest : public ::testing::Test
{
protected:
    // The files beside the kept assignment, but for it.
    QStringList besideIt() const
    {
        QStringList names
            = QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        names.removeOne(QStringLiteral("belegung.json"));
        return names;
    }
    // What the store told the operator, once its thread's news has arrived.
    void hear(RecoveryStore& store)
    {
        store.waitForWrites();
        QCoreApplication::sendPostedEvents(&store);
    }
    void listen(RecoveryStore& store)
    {
        QObject::connect(&store, &RecoveryStore::keepingFailed, [this](const QString& text) { failed << text; });
        QObject::connect(&store, &RecoveryStore::keepingResumed, [this](const QString& text) { resumed << text; });
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state/klangor/belegung.json"));
    QStringList failed;
    QStringList resumed;
};

TEST_F(RecoveryStoreTest, ARunThatDidNotEndNormallyLeavesItsAssignment)
{
    {
        RecoveryStore running(path);
        EXPECT_EQ(running.lastUncleanAssignment(), std::nullopt) << "a first start";
        Assignment first = evening();
        first.pages[0].paths[1] = QStringLiteral("/j/vorher.mp3");
        running.save(first);
        running.save(evening());
        running.waitForWrites();
        // The program dies here: nothing says it ended.
    }
    RecoveryStore next(path);
    EXPECT_EQ(next.lastUncleanAssignment(), evening());
    // Still so for a start that dies before it keeps an assignment of its own.
    EXPECT_EQ(RecoveryStore(path).lastUncleanAssignment(), evening());

    next.save(evening());
    next.endNormally();
    EXPECT_EQ(RecoveryStore(path).lastUncleanAssignment(), std::nullopt) << "after a normal end";
}

TEST_F(RecoveryStoreTest, EveryChangeIsOnTheDiskAsAWhole)
{
    RecoveryStore store(path);
    Assignment assignment = evening();
    for (int n = 0; n < 9; ++n) {
        assignment.pages[0].paths[n] = QStringLiteral("/j/%1.mp3").arg(n);
        store.save(assignment);
        store.waitForWrites();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonParseError error{};
        QJsonDocument::fromJson(file.readAll(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError);
        EXPECT_EQ(RecoveryStore(path).lastUncleanAssignment(), assignment);
    }
}

TEST_F(RecoveryStoreTest, AFileThatCannotBeReadBringsNothingBack)
{
    const QByteArray damaged[] = {
        "",
        "{",
        "[1,2,3]",
        "{\"running\":true}",
        "{\"running\":true,\"pages\":[]}",
        "{\"running\":\"yes\",\"pages\":[{\"name\":\"Seite 1\",\"slots\":[\"/a.mp3\"]}]}",
        "\xEF\xBB\xBF\x00\x01garbage",
    };
    QDir().mkpath(QFileInfo(path).path());
    for (const QByteArray& text : damaged) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        EXPECT_EQ(RecoveryStore(path).lastUncleanAssignment(), std::nullopt) << text.toStdString();
    }
    // A short list of slots is filled up to nine, and a shown page out of range is the last one.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"running\":true,\"shownPage\":7,\"pages\":[{\"name\":\"Seite 1\",\"slots\":[\"/a.mp3\"]}]}");
    file.close();
    const auto read = RecoveryStore(path).lastUncleanAssignment();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->shownPage, 0);
    EXPECT_EQ(read->pages[0].paths, (QStringList{QStringLiteral("/a.mp3"), {}, {}, {}, {}, {}, {}, {}, {}}));
}

// What a start may find in the assignment's place that the program did not write whole: it brings nothing back, is
// reported once and laid aside as it was (a pipe without the start waiting on it), and the assignment is kept anew.
TEST_F(RecoveryStoreTest, ADamagedFileIsLaidAsideReportedAndReplaced)
{
    const QByteArray whole = [&] {
        RecoveryStore store(path);
        store.save(evening());
        store.waitForWrites();
        return contents(path);
    }();
    enum class Kind { File, Folder, Pipe };
    struct Case
    {
        const char* what;
        Kind kind;
        QByteArray bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"garbage", Kind::File,
         QByteArray("\x7F"
                    "ELF\x02\x01\x01\x00garbage\xFF\xFE",
                    17),
         "unvollständig"},
        {"cut short", Kind::File, whole.left(whole.size() / 2), "unvollständig"},
        {"empty, as a full disk once left it", Kind::File, QByteArray(), "leer"},
        {"not the program's", Kind::File, "{\"running\":true,\"pages\":[]}", "unvollständig"},
        {"a page's name of 50 MB", Kind::File,
         "{\"running\":true,\"pages\":[{\"name\":\"" + QByteArray(50'000'000, 'x') + "\",\"slots\":[]}]}", "zu groß"},
        {"a folder", Kind::Folder, "inside", "Ordner"},
        {"a pipe", Kind::Pipe, {}, "Pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(QFileInfo(path).path()).removeRecursively();
        QDir().mkpath(QFileInfo(path).path());
        if (c.kind == Kind::File) {
            writeFile(path, c.bytes);
        } else if (c.kind == Kind::Folder) {
            writeFile(path + QStringLiteral("/evidence.txt"), c.bytes);
        } else {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }

        RecoveryStore store(path);
        listen(store);
        QString report;
        {
            klangor::test::PipeWatchdog watchdog(QFile::encodeName(path).toStdString(), std::chrono::seconds(5));
            EXPECT_EQ(store.lastUncleanAssignment(&report), std::nullopt);
            EXPECT_FALSE(watchdog.fired()) << "the start waited on the pipe";
        }
        const QStringList aside = besideIt();
        ASSERT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
        const QString asidePath = QFileInfo(path).dir().filePath(aside[0]);
        EXPECT_EQ(report,
                  QStringLiteral("Die letzte Belegung war beschädigt und wurde beiseitegelegt: ") + asidePath
                      + report.mid(report.indexOf(QStringLiteral("\r\n"))))
            << report.toStdString();
        EXPECT_TRUE(report.contains(QString::fromUtf8(c.reason))) << report.toStdString();
        const QFileInfo kept(asidePath);
        if (c.kind == Kind::File) {
            EXPECT_EQ(contents(asidePath), c.bytes);
        } else if (c.kind == Kind::Folder) {
            EXPECT_EQ(contents(asidePath + QStringLiteral("/evidence.txt")), c.bytes);
        } else {
            struct stat st
            {
            };
            ASSERT_EQ(::lstat(QFile::encodeName(asidePath).constData(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }

        store.save(evening());
        hear(store);
        EXPECT_TRUE(failed.isEmpty()) << failed.join(u' ').toStdString();
        EXPECT_EQ(RecoveryStore(path).lastUncleanAssignment(&report), evening());
        EXPECT_EQ(besideIt(), aside) << "the damaged one was touched";
    }
}

// A damaged file laid aside is never overwritten: one damaged the same second again gets a name of its own.
TEST_F(RecoveryStoreTest, ADamagedFileLaidAsideIsNeverOverwritten)
{
    writeFile(path, "erster Schaden");
    EXPECT_EQ(RecoveryStore(path).lastUncleanAssignment(), std::nullopt);
    writeFile(path, "zweiter Schaden");
    EXPECT_EQ(RecoveryStore(path).lastUncleanAssignment(), std::nullopt);
    const QStringList aside = besideIt();
    ASSERT_EQ(aside.size(), 2) << aside.join(u' ').toStdString();
    QList<QByteArray> kept;
    for (const QString& name : aside) {
        EXPECT_TRUE(name.startsWith(QStringLiteral("belegung.json.beschädigt-"))) << name.toStdString();
        kept << contents(QFileInfo(path).dir().filePath(name));
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (QList<QByteArray>{"erster Schaden", "zweiter Schaden"}));
}

// Names and paths longer than the program keeps are cut as they are read (a name's surrogate pair stays whole), and
// pages and slots beyond the console's are dropped, so a state made by hand cannot hold the start up.
TEST_F(RecoveryStoreTest, OverlongNamesAndPathsAreCutAsTheyAreRead)
{
    const QString longName = QString(recovery::maxNameLength - 1, u'x') + QStringLiteral("🎺") + QString(50'000, u'y');
    const QString longPath = u'/' + QString(8000, u'p');
    QJsonArray slotList;
    for (int n = 0; n < 12; ++n) {
        slotList.append(longPath);
    }
    QJsonArray pages;
    for (int p = 0; p < 20; ++p) {
        pages.append(QJsonObject{{QStringLiteral("name"), longName},
                                 {QStringLiteral("slots"), slotList},
                                 {QStringLiteral("playlist"), longPath}});
    }
    writeFile(path,
              QJsonDocument(QJsonObject{{QStringLiteral("running"), true},
                                        {QStringLiteral("shownPage"), 19},
                                        {QStringLiteral("pages"), pages}})
                  .toJson(QJsonDocument::Compact));
    ASSERT_LT(QFileInfo(path).size(), recovery::maxFileSize);

    QString report;
    const auto read = RecoveryStore(path).lastUncleanAssignment(&report);
    ASSERT_TRUE(read);
    EXPECT_TRUE(report.isEmpty());
    ASSERT_EQ(read->pages.size(), 8);
    EXPECT_EQ(read->shownPage, 7);
    for (const recovery::Page& page : read->pages) {
        EXPECT_EQ(page.name, QString(recovery::maxNameLength - 1, u'x'));
        ASSERT_EQ(page.paths.size(), recovery::slotsPerPage);
        EXPECT_EQ(page.paths[0], longPath.left(recovery::maxPathLength));
        EXPECT_EQ(page.playlist, longPath.left(recovery::maxPathLength));
    }

    // What the program keeps is cut so too, and never outgrows what is read back.
    RecoveryStore store(path);
    const QString hugePath = u'/' + QString(1'000'000, u'\x01');
    Assignment huge{{{longName, QStringList(recovery::slotsPerPage, hugePath), hugePath}}, 0};
    store.save(huge);
    store.waitForWrites();
    EXPECT_LT(QFileInfo(path).size(), recovery::maxFileSize);
    const auto back = RecoveryStore(path).lastUncleanAssignment();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pages[0].name, QString(recovery::maxNameLength - 1, u'x'));
    EXPECT_EQ(back->pages[0].paths, QStringList(recovery::slotsPerPage, hugePath.left(recovery::maxPathLength)));
}

// Fails as a full disk does: the first write puts a part of the text out, then there is no space; or the flush to
// the disk finds none.
struct FullDisk
{
    static inline bool full = false;
    static inline bool atFlush = false;
    static ssize_t write(int fd, const void* data, std::size_t size)
    {
        if (!full || atFlush) {
            return ::write(fd, data, size);
        }
        static bool partly = false;
        partly = !partly;
        if (partly) {
            return ::write(fd, data, std::min<std::size_t>(size, 10));
        }
        errno = ENOSPC;
        return -1;
    }
    static int fsync(int fd)
    {
        if (full && atFlush) {
            errno = ENOSPC;
            return -1;
        }
        return ::fsync(fd);
    }
};

// The state folder filling up during a change: the last whole assignment stays on the disk, never a shorter one, and
// the operator is told once that protection is off; once there is space again, once that it is back.
TEST_F(RecoveryStoreTest, AFullDiskKeepsTheLastWholeAssignmentAndIsReportedOnce)
{
    for (const bool atFlush : {false, true}) {
        SCOPED_TRACE(atFlush ? "full at the flush" : "full at a write");
        failed.clear();
        resumed.clear();
        RecoveryStore store(path);
        listen(store);
        store.setSaveCalls({&FullDisk::write, &FullDisk::fsync});
        Assignment assignment = evening();
        store.save(assignment);
        hear(store);
        const QByteArray whole = contents(path);

        FullDisk::full = true;
        FullDisk::atFlush = atFlush;
        for (int n = 0; n < 3; ++n) {
            assignment.pages[1].paths[n] = QStringLiteral("/j/neu-%1.mp3").arg(n);
            store.save(assignment);
            hear(store);
            EXPECT_EQ(contents(path), whole);
        }
        FullDisk::full = false;
        EXPECT_EQ(besideIt(), QStringList()) << "a half-written file was left";
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed[0], RecoveryStore::keepingFailedText(path, qt_error_string(ENOSPC)));
        EXPECT_TRUE(failed[0].contains(QStringLiteral("der Schutz bei einem Absturz ist aus")))
            << failed[0].toStdString();
        EXPECT_TRUE(resumed.isEmpty());

        assignment.pages[1].paths[8] = QStringLiteral("/j/wieder-platz.mp3");
        store.save(assignment);
        hear(store);
        EXPECT_EQ(RecoveryStore(path).lastUncleanAssignment(), assignment);
        EXPECT_EQ(failed.size(), 1);
        EXPECT_EQ(resumed, QStringList{RecoveryStore::keepingResumedText()});
    }
}

// A state folder that cannot be written (a medium mounted read-only) after a crash: the assignment still comes back,
// the operator is told in German that it is not kept, and the file stays as it was. A damaged file there cannot be
// laid aside: it is reported as such and never overwritten.
TEST_F(RecoveryStoreTest, AReadOnlyStateFolderStillGivesTheAssignmentBack)
{
    {
        RecoveryStore crashed(path);
        crashed.save(evening());
    }
    const QByteArray whole = contents(path);
    {
        klangor::test::ReadOnlyFolder readOnly(QFileInfo(path).path().toStdString());
        if (!readOnly.available()) {
            GTEST_SKIP() << "no folder can be made read-only here";
        }
        RecoveryStore store(path);
        listen(store);
        QString report;
        EXPECT_EQ(store.lastUncleanAssignment(&report), evening());
        EXPECT_TRUE(report.isEmpty());
        Assignment changed = evening();
        changed.shownPage = 0;
        store.save(changed);
        hear(store);
        ASSERT_EQ(failed.size(), 1);
        EXPECT_TRUE(failed[0].startsWith(
            QStringLiteral("Die Belegung kann nicht gesichert werden, der Schutz bei einem Absturz ist aus:\r\n")
            + path))
            << failed[0].toStdString();
        store.endNormally();
        EXPECT_EQ(contents(path), whole);
    }

    writeFile(path, whole.left(20));
    klangor::test::ReadOnlyFolder readOnly(QFileInfo(path).path().toStdString());
    ASSERT_TRUE(readOnly.available());
    RecoveryStore store(path);
    QString report;
    EXPECT_EQ(store.lastUncleanAssignment(&report), std::nullopt);
    EXPECT_TRUE(report.startsWith(
        QStringLiteral("Die letzte Belegung war beschädigt und konnte nicht beiseitegelegt werden: ") + path))
        << report.toStdString();
    store.save(evening());
    store.endNormally();
    EXPECT_EQ(contents(path), whole.left(20));
    EXPECT_EQ(besideIt(), QStringList());
}

TEST(RecoveryStore, LivesInXdgStateHome)
{
    const std::optional<QByteArray> saved
        = qEnvironmentVariableIsSet("XDG_STATE_HOME") ? std::optional(qgetenv("XDG_STATE_HOME")) : std::nullopt;
    qputenv("XDG_STATE_HOME", "/srv/zustand");
    EXPECT_EQ(RecoveryStore::defaultPath(), QStringLiteral("/srv/zustand/klangor/belegung.json"));
    qputenv("XDG_STATE_HOME", "relativ");
    EXPECT_EQ(RecoveryStore::defaultPath(), QDir::homePath() + QStringLiteral("/.local/state/klangor/belegung.json"));
    if (saved) {
        qputenv("XDG_STATE_HOME", *saved);
    } else {
        qunsetenv("XDG_STATE_HOME");
    }
}

} // namespace
