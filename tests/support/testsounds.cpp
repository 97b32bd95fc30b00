#include "support/testsounds.h"

#include "support/sounds/sound_files.h"

#include <QFile>
#include <filesystem>

namespace testsupport {

namespace {

namespace sounds = klangor::audio::test;

// The file name in the bytes the file system sees, as QFile opens it.
std::filesystem::path nativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

void writeSineWav(const QString& path, double seconds, int rate, int channels, double freq, double amplitude)
{
    sounds::writeWav(nativePath(path), sounds::sine(seconds, rate, channels, freq, amplitude), rate, channels);
}

void writeSineMp3(const QString& path, double seconds, bool withInfoFrame, int rate, int channels, double freq,
                  double amplitude)
{
    sounds::writeMp3(nativePath(path), sounds::sine(seconds, rate, channels, freq, amplitude), rate, channels,
                     withInfoFrame);
}

} // namespace testsupport
