/*
 * Turns a show's pages into text and back, and finds unused names for new files. read and write
 * leave the disk to textfile and the format to decode and encode, and both take the show file's
 * own folder as the base for relative playlist paths. decode gives up at the first fault and
 * returns no pages rather than some. newPlaylistFile cleans a page's name and leaves the search
 * for a free path to freePath.
 */
#include "playlist/showfile.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace showfile {

namespace {

const QString firstLine = QStringLiteral("Klangor-Show 1");
const QByteArray utf8Mark("\xEF\xBB\xBF", 3);

QString damaged(const QString& what)
{
    return QStringLiteral("Die Datei ist keine Klangor-Show: ") + what;
}

} // namespace

QByteArray encode(const std::vector<Page>& pages, const QDir& folder)
{
    QString text = firstLine + QStringLiteral("\r\n");
    for (const Page& page : pages) {
        const QString relative = folder.relativeFilePath(page.playlist);
        // With the folder /shows/gala, /shows/gala/a.lst is written as "a.lst", while /shows/b.lst
        // would become "../b.lst" and so stays absolute. A path that was not absolute to begin
        // with is written unchanged.
        const bool below = QFileInfo(page.playlist).isAbsolute() && !relative.startsWith(QStringLiteral("../"))
            && QFileInfo(relative).isRelative();
        QString name = page.name;
        // decode splits at the first tab, so one inside the name would move the rest of the name
        // into the path.
        name.replace(u'\t', u' ');
        text += name + u'\t' + (below ? relative : page.playlist) + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

std::optional<std::vector<Page>> decode(const QByteArray& bytes, const QDir& folder, QString* reason)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The mark is cut off first so that it cannot end up in the first line, which is compared
    // whole. Storing the result as a QString runs the decoding, so hasError can be asked next.
    const QString text = decoder.decode(bytes.startsWith(utf8Mark) ? bytes.mid(utf8Mark.size()) : bytes);
    // A null character is valid UTF-8 and needs its own test.
    if (decoder.hasError() || text.contains(QChar(0))) {
        *reason = damaged(QStringLiteral("sie ist kein UTF-8-Text."));
        return std::nullopt;
    }
    const QStringList lines = textfile::splitLines(text);
    if (lines.isEmpty() || lines.first() != firstLine) {
        *reason = damaged(QStringLiteral("die erste Zeile ist nicht „%1“.").arg(firstLine));
        return std::nullopt;
    }
    std::vector<Page> pages;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.isEmpty()) {
            continue;
        }
        // Further tabs belong to the path. A line without a tab and one with nothing after it both
        // end up with an empty playlist and fail the same check.
        const qsizetype tab = line.indexOf(u'\t');
        const QString playlist = tab < 0 ? QString() : line.mid(tab + 1);
        if (playlist.isEmpty()) {
            *reason = damaged(QStringLiteral("Zeile %1 nennt keine Playliste.").arg(i + 1));
            return std::nullopt;
        }
        // Tested before the page is added: the eighth still goes in, a ninth refuses the whole
        // file.
        if (int(pages.size()) == maxPages) {
            *reason = damaged(QStringLiteral("sie hat mehr als %1 Seiten.").arg(maxPages));
            return std::nullopt;
        }
        pages.push_back(Page{line.left(tab), QDir::cleanPath(folder.absoluteFilePath(playlist))});
    }
    if (pages.empty()) {
        *reason = damaged(QStringLiteral("sie hat keine Seite."));
        return std::nullopt;
    }
    return pages;
}

std::optional<std::vector<Page>> read(const QString& path, QString* reason)
{
    QByteArray bytes;
    if (!textfile::read(path, maxFileSize, &bytes, reason)) {
        return std::nullopt;
    }
    // textfile::read stops one byte past the limit, so 65537 bytes here mean a larger file, not
    // its real size.
    if (bytes.size() > maxFileSize) {
        *reason = QStringLiteral("Die Datei ist zu groß für eine Klangor-Show.");
        return std::nullopt;
    }
    return decode(bytes, QFileInfo(path).absoluteDir(), reason);
}

bool write(const QString& path, const std::vector<Page>& pages, const textfile::SaveCalls& calls, QString* reason)
{
    return textfile::write(path, encode(pages, QFileInfo(path).absoluteDir()), calls, reason);
}

QString freePath(const QDir& folder, const QString& base, const QString& suffix, const QStringList& taken)
{
    QString path = folder.filePath(base + suffix);
    // exists is false for a link whose target is gone, hence the separate link test. Nothing is
    // created here: a caller that asks again before creating the file must pass the path in taken.
    for (int number = 2; taken.contains(path) || QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++number) {
        path = folder.filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(number).arg(suffix));
    }
    return path;
}

QString newPlaylistFile(const QDir& folder, QString name, int page, const QStringList& taken)
{
    static const QRegularExpression unsafe(QStringLiteral(R"([/\\:*?"<>|\x00-\x1f])"));
    name.replace(unsafe, QStringLiteral("_"));
    name = name.trimmed();
    // "A/B: Finale" has become "A_B_ Finale" by now. A leading dot would make a hidden file, or
    // name the folder itself, so such a name is replaced as well.
    if (name.isEmpty() || name.startsWith(u'.')) {
        name = QStringLiteral("Seite %1").arg(page);
    }
    return freePath(folder, name, QStringLiteral(".lst"), taken);
}

} // namespace showfile
