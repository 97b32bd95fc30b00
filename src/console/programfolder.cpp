/*
 * Needs the application object; Qt's path comes without the separator.
 */
#include "console/programfolder.h"

#include <QCoreApplication>

QString programFolder()
{
    return QCoreApplication::applicationDirPath() + u'/';
}
