// The show file (*.kshow): a show's pages in their order, each with its name and its playlist file. UTF-8 text
// (a byte-order mark is taken), lines ending in CR LF (LF or CR alone are read too):
//
//     Klangor-Show 1
//     Einmarsch<TAB>Einmarsch.lst
//     Siegerehrung<TAB>Ehrungen/Siegerehrung.lst
//     Pausen<TAB>/media/stick/Pausen.lst
//
// The first line names the format and its version; each further line is a page: its name, a tab, its playlist's
// path. A relative path is taken from the show file's folder; a playlist in that folder or below it is written so,
// which keeps a show folder that is copied or moved whole (a stick on another machine) working. Empty lines are
// skipped. A tab in a page's name is written as a space. Pure: no console, no sound.
#pragma once

#include "playlist/textfile.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <optional>
#include <vector>

namespace showfile {

// What the format holds at most: the console's pages.
inline constexpr int maxPages = 8;
// A show file is a few lines; anything larger was chosen by mistake and is refused unread.
inline constexpr qint64 maxFileSize = 64 * 1024;
inline const QString suffix = QStringLiteral("kshow");

struct Page
{
    QString name;
    QString playlist; // an absolute path once read; written relative to the show's folder where it lies below it
    bool operator==(const Page&) const = default;
};

// The text of a show whose file lies in `folder`.
QByteArray encode(const std::vector<Page>& pages, const QDir& folder);
// The pages of a show file's text, their playlists made absolute from `folder`; none for a text that is no show
// (no first line of the format, a line without a tab, a page without a playlist, no page, more than maxPages, no
// UTF-8), and `reason` (German, for the operator) says why.
std::optional<std::vector<Page>> decode(const QByteArray& bytes, const QDir& folder, QString* reason);

// The show file at `path`, read or written as a whole; on failure `reason` says why, and a failed write leaves the
// old file as it was.
std::optional<std::vector<Page>> read(const QString& path, QString* reason);
bool write(const QString& path, const std::vector<Page>& pages, const textfile::SaveCalls& calls, QString* reason);

// A path in `folder` for something new called `base` followed by `suffix` (".lst", or empty for a folder): where a
// file of that name is there or `taken` holds it, a number follows the name ("Pause (2).lst"), so nothing is written
// over.
QString freePath(const QDir& folder, const QString& base, const QString& suffix, const QStringList& taken = {});
// The file a page's playlist gets in `folder` when it has none yet: the page's name made a file name, or
// "Seite <page>" for a page without one, made free as by freePath.
QString newPlaylistFile(const QDir& folder, QString name, int page, const QStringList& taken);

} // namespace showfile
