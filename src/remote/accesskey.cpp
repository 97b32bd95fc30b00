/*
 * Makes the remote's key from random words or takes it from a file, and compares a presented key
 * with it. A key from a file must pass the tests of length, characters and variety, and failing
 * one returns nothing with error set; open file permissions only fill warning beside the returned
 * key. The functions share no state: the caller keeps the key and hands it to keyMatches.
 */
#include "remote/accesskey.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <array>

namespace {

constexpr qsizetype minimumKeyLength = 32;
constexpr qsizetype minimumDifferentCharacters = 8;

bool isKeyCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
        || c == '.' || c == '~';
}

} // namespace

QByteArray newAccessKey()
{
    // Four words of 32 bits are 16 bytes, and toHex makes two digits of each.
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toHex();
}

std::optional<QByteArray> readAccessKey(const QString& path, QString* error, QString* warning)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Der Schlüssel kann nicht gelesen werden: %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // The read is bounded whatever the path names. Trimming takes off the line end an editor adds;
    // white space inside the key fails the character test.
    const QByteArray key = file.read(4096).trimmed();
    if (key.size() < minimumKeyLength || !std::all_of(key.begin(), key.end(), isKeyCharacter)) {
        *error = QStringLiteral("Der Schlüssel in %1 muss mindestens 32 Zeichen aus A-Z, a-z, 0-9, -, _, ., ~ haben.")
                     .arg(path);
        return std::nullopt;
    }
    if (QSet<char>(key.begin(), key.end()).size() < minimumDifferentCharacters) {
        *error = QStringLiteral("Der Schlüssel in %1 ist zu leicht zu erraten: er braucht mindestens %2 verschiedene "
                                "Zeichen.")
                     .arg(path)
                     .arg(minimumDifferentCharacters);
        return std::nullopt;
    }
    // One that others may change is as good as known: they may put in a key of their own.
    const QFile::Permissions permissions = file.permissions();
    // Mode 0644 gives "lesbar" alone, 0660 gives both words.
    QStringList what;
    if (permissions & (QFile::ReadGroup | QFile::ReadOther)) {
        what << QStringLiteral("lesbar");
    }
    if (permissions & (QFile::WriteGroup | QFile::WriteOther)) {
        what << QStringLiteral("änderbar");
    }
    if (!what.isEmpty()) {
        *warning = QStringLiteral("Warnung: Der Schlüssel in %1 ist für andere Benutzer %2 (chmod 600 %1).")
                       .arg(path, what.join(QStringLiteral(" und ")));
    }
    return key;
}

bool keyMatches(QByteArrayView given, QByteArrayView key)
{
    // The loop runs over the whole key whatever `given` holds, so the time taken does not tell how much of a
    // guess was right.
    unsigned difference = given.size() == key.size() ? 0u : 1u;
    for (qsizetype i = 0; i < key.size(); ++i) {
        // Past the end of a shorter `given` a zero stands in, which keeps the index in range. The
        // unequal sizes have already set difference, so neither a shortened nor a lengthened key
        // can match.
        const char g = i < given.size() ? given[i] : 0;
        difference |= unsigned(static_cast<unsigned char>(g ^ key[i]));
    }
    // Two empty keys would show no difference, so an empty key is refused explicitly.
    return difference == 0 && !key.isEmpty();
}
