#include "playlist/playliststore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray utf8Mark("\xEF\xBB\xBF", 3);
const QByteArray utf16LEMark("\xFF\xFE", 2);
const QByteArray utf16BEMark("\xFE\xFF", 2);

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. The five bytes Windows leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the C1 control of the same number, as Windows itself converts them, so every byte decodes and
// encodes back to itself. Written out rather than taken from ICU, whose converters may map other characters to a
// "best fit" byte, which would silently change a path.
constexpr std::array<char16_t, 32> cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString decode1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = (b >= 0x80 && b < 0xA0) ? QChar(cp1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

std::optional<char> encode1252(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        return char(u);
    }
    for (std::size_t i = 0; i < cp1252High.size(); ++i) {
        if (cp1252High[i] == u) {
            return char(0x80 + i);
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> encode1252(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const auto b = encode1252(c);
        if (!b) {
            return std::nullopt;
        }
        bytes.append(*b);
    }
    return bytes;
}

QString decodeUnicode(QByteArrayView bytes, QStringConverter::Encoding encoding)
{
    // Stateless: an incomplete sequence at the end (an odd byte after a UTF-16 mark) becomes U+FFFD instead of
    // vanishing. ConvertInitialBom: the mark has already been taken off; a second one belongs to the first line.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// Text without a mark that uses bytes over 127 only in well-formed UTF-8 sequences. A Windows-1252 name would need
// an unlikely pair such as "Ã¼" to pass.
bool isUtf8BeyondAscii(QByteArrayView bytes)
{
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return false;
    }
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes); // the decoding runs here, where the result becomes a QString
    return !decoder.hasError();
}

QByteArray encodeUnicode(const QString& text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

// Why a path that is not a regular file cannot be a playlist.
QString notAFileText(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return QStringLiteral("Das ist ein Ordner, keine Datei.");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("Das ist eine Pipe (FIFO), keine gewöhnliche Datei.");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("Das ist ein Socket, keine gewöhnliche Datei.");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("Das ist ein Gerät, keine gewöhnliche Datei.");
    }
    return QStringLiteral("Das ist keine gewöhnliche Datei.");
}

// The system's message for an errno value. Qt has its own text for a few (a full disk among them) and
// translations of those, but does not look them up itself; for the others the C library's text is in the
// language of the locale.
QString systemErrorText(int error)
{
    return QCoreApplication::translate("QIODevice", qt_error_string(error).toUtf8().constData());
}

// The rename that put a saved playlist in place is itself on the disk only once its folder is. The new text is
// already there for every reader, so a folder that cannot be synced is no reason to call the save failed.
void syncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QStringList splitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') {
            continue;
        }
        lines.append(text.mid(start, i - start).toString());
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
        }
        start = i + 1;
    }
    if (start < text.size()) {
        lines.append(text.mid(start).toString());
    }
    return lines;
}

} // namespace

PlaylistStore::PlaylistStore(QObject* parent)
    : QAbstractListModel(parent)
    , m_lines(9, emptyLine)
{ }

void PlaylistStore::setLine(int index, const QString& path)
{
    if (index < 0) {
        return;
    }
    if (index >= count()) {
        beginInsertRows({}, count(), index);
        while (count() < index) {
            m_lines.append(emptyLine);
        }
        m_lines.append(path);
        endInsertRows();
        return;
    }
    m_lines[index] = path;
    Q_EMIT dataChanged(this->index(index), this->index(index));
}

void PlaylistStore::assign(const Decoded& decoded)
{
    beginResetModel();
    m_lines = decoded.lines;
    m_encoding = decoded.encoding;
    endResetModel();
}

PlaylistStore::Decoded PlaylistStore::decode(const QByteArray& bytes)
{
    Decoded result;
    QString text;
    if (bytes.startsWith(utf8Mark)) {
        result.encoding = Encoding::Utf8;
        text = decodeUnicode(QByteArrayView(bytes).sliced(utf8Mark.size()), QStringConverter::Utf8);
    } else if (bytes.startsWith(utf16LEMark)) {
        result.encoding = Encoding::Utf16LE;
        text = decodeUnicode(QByteArrayView(bytes).sliced(utf16LEMark.size()), QStringConverter::Utf16LE);
    } else if (bytes.startsWith(utf16BEMark)) {
        result.encoding = Encoding::Utf16BE;
        text = decodeUnicode(QByteArrayView(bytes).sliced(utf16BEMark.size()), QStringConverter::Utf16BE);
    } else if (isUtf8BeyondAscii(bytes)) {
        result.encoding = Encoding::Utf8NoMark;
        text = decodeUnicode(bytes, QStringConverter::Utf8);
    } else {
        result.encoding = Encoding::Windows1252;
        text = decode1252(bytes);
    }
    // No path holds a NUL: one is a stray byte (a file padded with zeros after a crash, say) and is skipped, never
    // taken for the end of the text.
    text.remove(QChar(0));
    result.lines = splitLines(text);
    return result;
}

QByteArray PlaylistStore::encode(const QStringList& lines, Encoding encoding)
{
    QString text;
    for (const QString& line : lines) {
        text += line;
        text += u"\r\n";
    }
    switch (encoding) {
    case Encoding::None:
    case Encoding::Windows1252:
        if (auto bytes = encode1252(text)) {
            return *bytes;
        }
        break; // not representable: UTF-8 keeps every character, and its mark tells every reader
    case Encoding::Utf8:
        break;
    case Encoding::Utf8NoMark:
        return encodeUnicode(text, QStringConverter::Utf8);
    case Encoding::Utf16LE:
        return utf16LEMark + encodeUnicode(text, QStringConverter::Utf16LE);
    case Encoding::Utf16BE:
        return utf16BEMark + encodeUnicode(text, QStringConverter::Utf16BE);
    }
    return utf8Mark + encodeUnicode(text, QStringConverter::Utf8);
}

bool PlaylistStore::load(const QString& path, QString* reason)
{
    Decoded decoded;
    if (!read(path, &decoded, reason)) {
        return false;
    }
    assign(decoded);
    return true;
}

bool PlaylistStore::read(const QString& path, Decoded* decoded, QString* reason)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *reason = QStringLiteral("Die Datei gibt es nicht.");
        return false;
    }
    // O_NONBLOCK: opening a named pipe for reading would otherwise wait for a writer, and with it the window.
    // What was opened is judged by the descriptor, so a path swapped after the check changes nothing.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st
    {
    };
    if (fd < 0) {
        const int error = errno;
        if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            *reason = notAFileText(st.st_mode); // a socket, which cannot be opened at all
        } else {
            *reason = error == EACCES ? QStringLiteral("Keine Leseberechtigung.") : systemErrorText(error);
        }
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *reason = file.errorString();
        return false;
    }
    if (::fstat(fd, &st) != 0) {
        *reason = systemErrorText(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *reason = notAFileText(st.st_mode);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Read one byte more than allowed, so an oversized file is recognised without reading all of it.
    const QByteArray bytes = file.read(maxFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return false;
    }
    if (bytes.size() > maxFileSize) {
        *reason = QStringLiteral("Die Datei ist zu groß für eine Playliste.");
        return false;
    }
    *decoded = decode(bytes);
    return true;
}

bool PlaylistStore::save(const QString& path, QString* reason) const
{
    // A link is followed: its target gets the new text, as an editor would write it, and a link whose target is
    // missing creates it.
    const QFileInfo info(path);
    const QString target = !info.isSymLink() ? path : info.exists() ? info.canonicalFilePath() : info.symLinkTarget();
    const QByteArray name = QFile::encodeName(target);
    struct stat existing
    {
    };
    const bool exists = ::stat(name.constData(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        *reason = notAFileText(existing.st_mode);
        return false;
    }
    // The new text goes into a file of its own beside the old one and takes its place only once it is wholly on
    // the disk. (QSaveFile is not used: in Qt 6.4 a write that fails only when its buffer is flushed, as on a
    // full disk, still commits, and replaces the old file with an empty one.)
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = name + ".klangor-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        *reason = errno == EACCES ? QStringLiteral("Keine Schreibberechtigung im Ordner.") : systemErrorText(errno);
        return false;
    }
    const QByteArray bytes = encode(m_lines, m_encoding);
    int error = exists && ::fchmod(fd, existing.st_mode & 07777) != 0 ? errno : 0;
    for (qsizetype done = 0; error == 0 && done < bytes.size();) {
        const ssize_t n = m_saveCalls.write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n == 0 || errno != EINTR) {
            error = n == 0 ? EIO : errno;
        }
    }
    if (error == 0 && m_saveCalls.fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.constData(), name.constData()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.constData());
        *reason = systemErrorText(error);
        return false;
    }
    syncFolderOf(target);
    return true;
}

int PlaylistStore::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant PlaylistStore::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count() || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return {};
    }
    return m_lines[index.row()];
}
