// What a file is taken for by its name: the suffix in any case, and only the file name's own.
#include "playlist/filekind.h"

#include <gtest/gtest.h>

namespace {

struct KindCase
{
    const char* path;
    FileKind kind;
};

TEST(FileKind, TheSuffixOfTheFileNameInAnyCaseDecides)
{
    const KindCase cases[] = {
        {"/show/Einmarsch.wav", FileKind::Wav},
        {"/show/FANFARE.WAV", FileKind::Wav},
        {"/show/Galopp.Mp3", FileKind::Mp3},
        {"/show/Reiten - Star Wars (Einmarsch).mp3", FileKind::Mp3},
        {"/show/Seite 1.lst", FileKind::Playlist},
        {"/show/Turnier.LST", FileKind::Playlist},
        {"/show/Turnier.kshow", FileKind::Show},
        {"/show/Turnier.KShow", FileKind::Show},
        {"/show/notes.txt", FileKind::Other},
        {"/show/a.wav.txt", FileKind::Other},
        {"/show/archive.mp3/readme", FileKind::Other}, // a folder's suffix is not the file's
        {"/show/wav", FileKind::Other},
        {"", FileKind::Other},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fileKindOf(QString::fromUtf8(c.path)), c.kind);
    }
}

TEST(FileKind, OnlyWavAndMp3AreSounds)
{
    EXPECT_TRUE(isSoundFile(FileKind::Wav));
    EXPECT_TRUE(isSoundFile(FileKind::Mp3));
    EXPECT_FALSE(isSoundFile(FileKind::Playlist));
    EXPECT_FALSE(isSoundFile(FileKind::Show));
    EXPECT_FALSE(isSoundFile(FileKind::Other));
}

} // namespace
