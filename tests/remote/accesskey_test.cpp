// The access key (new, from a file, compared) and who may send OSC.
#include "remote/accesskey.h"
#include "remote/oscreceiver.h"

#include <QFile>
#include <QHostAddress>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Tests the access key from creation to comparison, and the address check for OSC senders.
// newAccessKey makes a key, readAccessKey takes one from a file or refuses it with an error, and
// keyMatches compares what a sender gave with the expected key. isPrivateOrLoopback looks at the
// address alone and knows nothing of keys. Apart from the first, the tests run tables of cases,
// many of them chosen just inside or just outside a limit.
TEST(AccessKey, NewKeysAre128BitsAndNeverRepeat)
{
    QSet<QByteArray> seen;
    for (int i = 0; i < 64; ++i) {
        const QByteArray key = newAccessKey();
        // Each hex digit holds 4 bits, so 32 digits make the 128 bits.
        ASSERT_EQ(key.size(), 32);
        // fromHex skips characters that are not hex digits and toHex writes lower case, so only a
        // key of lower-case digits comes back unchanged.
        EXPECT_EQ(QByteArray::fromHex(key).toHex(), key); // hex digits only
        EXPECT_FALSE(seen.contains(key));
        seen.insert(key);
    }
}

TEST(AccessKey, KeyFromAFile)
{
    QTemporaryDir dir;
    constexpr auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    // White space around a key is trimmed, but a space inside it refuses the file. The limits are
    // 32 characters, so 31 fail, and 8 different characters: "abcdefg" repeated fails, "abcdefgh"
    // repeated passes. The marks - _ . ~ are allowed; & and # are not.
    const struct
    {
        const char* content;
        const char* key; // nullptr: refused
        QFile::Permissions permissions = ownerOnly;
    } cases[] = {
        {"0123456789abcdef0123456789abcdef\n", "0123456789abcdef0123456789abcdef"},
        {"  Show-Key_2026.Halle~A-Tribuene-Nord  \r\n", "Show-Key_2026.Halle~A-Tribuene-Nord"},
        {"0123456789abcdef0123456789abcde", nullptr}, // 31 characters
        {"0123456789abcdef 0123456789abcdef", nullptr},
        {"0123456789abcdef0123456789abcdef&x=1", nullptr},
        {"0123456789abcdef0123456789abcdef#", nullptr},
        {"", nullptr},
        // too easily guessed
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", nullptr},
        {"abababababababababababababababab", nullptr},
        {"abcdefgabcdefgabcdefgabcdefgabcd", nullptr}, // 7 different characters
        {"abcdefghabcdefghabcdefghabcdefgh", "abcdefghabcdefghabcdefghabcdefgh"},
        // readable by others: taken, with a warning
        {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef", ownerOnly | QFile::ReadGroup},
        {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef", ownerOnly | QFile::ReadOther},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const QString path = dir.filePath(QStringLiteral("remote.key"));
        QFile file(path);
        // The cases share one path, so the old content must be truncated. Reopening keeps the mode
        // of the case before, which is why the permissions are set again each time.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        // Closing writes out the buffered content; without it readAccessKey could find an empty
        // file.
        file.close();
        ASSERT_TRUE(file.setPermissions(c.permissions));
        QString error;
        QString warning;
        const std::optional<QByteArray> key = readAccessKey(path, &error, &warning);
        if (c.key) {
            ASSERT_TRUE(key) << error.toStdString();
            EXPECT_EQ(*key, QByteArray(c.key));
            // Checks both directions: the warning with its chmod command must appear for a file
            // that others can read, and must be absent for one that only the owner can.
            EXPECT_EQ(warning.contains(QStringLiteral("chmod 600 ") + path), c.permissions != ownerOnly)
                << warning.toStdString();
        } else {
            EXPECT_FALSE(key);
            EXPECT_TRUE(error.contains(path));
        }
    }
    QString error;
    QString warning;
    EXPECT_FALSE(readAccessKey(dir.filePath(QStringLiteral("missing.key")), &error, &warning));
    EXPECT_TRUE(error.contains(QStringLiteral("missing.key")));
}

TEST(AccessKey, OnlyTheWholeKeyMatches)
{
    const QByteArray key = "0123456789abcdef0123456789abcdef";
    // The wrong keys differ in the last character, in the first, by one missing, by one extra and
    // by case, so a comparison that stops early, checks only a prefix or ignores case fails.
    const struct
    {
        QByteArray given;
        bool matches;
    } cases[] = {
        {key, true},
        {"0123456789abcdef0123456789abcdee", false},
        {"1123456789abcdef0123456789abcdef", false},
        {"0123456789abcdef0123456789abcde", false},
        {key + "0", false},
        {"0123456789ABCDEF0123456789ABCDEF", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        EXPECT_EQ(keyMatches(c.given, key), c.matches);
    }
    // Two empty keys are equal as bytes, yet must not match: an empty expected key lets nobody in.
    EXPECT_FALSE(keyMatches("", ""));
}

TEST(OscSender, OnlyPrivateAndLoopbackAddresses)
{
    const struct
    {
        const char* address;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.255.0.9", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.254", true},
        {"192.168.178.20", true},
        {"::1", true},
        {"fd12:3456::1", true},
        {"::ffff:192.168.1.5", true},
        {"172.32.0.1", false},
        {"172.15.255.255", false},
        {"192.169.0.1", false},
        {"8.8.8.8", false},
        {"11.0.0.1", false},
        {"2001:db8::1", false},
        {"::ffff:8.8.8.8", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isPrivateOrLoopback(QHostAddress(QString::fromLatin1(c.address))), c.allowed);
    }
}

} // namespace
