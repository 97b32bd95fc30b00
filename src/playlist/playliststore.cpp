#include "playlist/playliststore.h"

#include "playlist/textfile.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <optional>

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
    result.lines = textfile::splitLines(text);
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
    QByteArray bytes;
    if (!textfile::read(path, maxFileSize, &bytes, reason)) {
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
    return textfile::write(path, encode(m_lines, m_encoding), m_saveCalls, reason);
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
