// Where the file dialogs open. A program run from its build folder keeps its files beside it, so the dialogs open
// there; an installed program's folder (/usr/bin) is no place for the operator's jingles and playlists, so they
// open in the user's music folder instead. Once the operator has chosen a file or a playlist, the next dialog of
// this run opens where that one was; nothing of it is kept across runs.
#pragma once

#include <QString>

// What the file dialogs offer.
inline const QString playlistFilter = QStringLiteral("Playliste (*.lst)");
inline const QString showFilter = QStringLiteral("Klangor-Show (*.kshow)");

// The folder the first dialog of a run opens in, ending in '/': the program's folder where the user may write in
// it and it is none of the system's folders, else the user's music folder (XDG), else the home folder.
QString firstDialogFolder(const QString& programFolder);

class DialogFolder
{
public:
    explicit DialogFolder(const QString& programFolder)
        : m_folder(firstDialogFolder(programFolder))
    { }

    // Where the next dialog opens, ending in '/'.
    const QString& folder() const { return m_folder; }
    // The operator chose `path` in a dialog (to open or to save): the next one opens in its folder, if it is there.
    void chose(const QString& path);

private:
    QString m_folder;
};
