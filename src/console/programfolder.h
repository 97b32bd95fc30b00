// Where the program lies: the default jingles lie beside it in a build folder, and the file dialogs open there.
#pragma once

#include <QString>

// The program's folder, ending in a separator.
QString programFolder();
