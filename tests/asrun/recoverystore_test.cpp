// The assignment kept for a start after a crash: brought back after a run that did not end normally, not after a
// normal end, a first start or a damaged file; the file on the disk is complete after every change.
#include "asrun/recoverystore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using recovery::Assignment;

Assignment evening()
{
    return {{{QStringLiteral("Seite 1"),
              {QStringLiteral("/media/stick/Tor, \"Heim\".mp3"), QString(), QStringLiteral("/media/stick/Grüße.wav"),
               QString(), QString(), QString(), QString(), QString(), QStringLiteral("/j/9.mp3")}},
             {QStringLiteral("Pause"), QStringList(9)}},
            1};
}

class RecoveryStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state/klangor/belegung.json"));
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
