#include "settings/dialogfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString withSeparator(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// The file system hierarchy's own folders: a program installed there was put there by the system's packages.
bool isSystemFolder(const QString& folder)
{
    const QString path = withSeparator(folder);
    if (path == QStringLiteral("/")) {
        return true;
    }
    for (const char* top :
         {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib32/", "/lib64/", "/libx32/", "/opt/", "/etc/", "/boot/"}) {
        if (path.startsWith(QLatin1String(top))) {
            return true;
        }
    }
    return false;
}

} // namespace

QString firstDialogFolder(const QString& programFolder)
{
    const QFileInfo program(programFolder);
    const QString canonical = program.canonicalFilePath();
    if (!canonical.isEmpty() && program.isWritable() && !isSystemFolder(canonical)) {
        return withSeparator(programFolder);
    }
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir()) {
        return withSeparator(music);
    }
    return withSeparator(QDir::homePath());
}

void DialogFolder::chose(const QString& path)
{
    // A dialog offers only folders that are there; one that has gone since is no place to start.
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir()) {
        m_folder = withSeparator(folder);
    }
}
