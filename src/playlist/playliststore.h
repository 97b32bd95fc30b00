// The playlist store: one line per slot (line n-1 belongs to slot n), "..." for a slot without a file, and the
// text encoding found when a playlist file was last read into it. A playlist file is exactly its text.
#pragma once

#include "playlist/textfile.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QStringList>

class PlaylistStore : public QAbstractListModel
{
    Q_OBJECT

public:
    // How a playlist file's text is encoded. None: nothing has been loaded yet; saved like Windows1252.
    // Utf8NoMark: UTF-8 without a byte-order mark, as Linux editors write it.
    enum class Encoding { None, Windows1252, Utf8, Utf8NoMark, Utf16LE, Utf16BE };

    struct Decoded
    {
        QStringList lines;
        Encoding encoding = Encoding::Windows1252;
    };

    // The text placeholder of a slot without a file.
    static inline const QString emptyLine = QStringLiteral("...");

    // A playlist holds a handful of lines; anything larger was chosen by mistake and is refused unread.
    static constexpr qint64 maxFileSize = 16 * 1024 * 1024;

    explicit PlaylistStore(QObject* parent = nullptr); // nine "..." lines, Encoding::None

    const QStringList& lines() const { return m_lines; }
    Encoding encoding() const { return m_encoding; }
    int count() const { return int(m_lines.size()); }

    // Sets line `index`; a store shorter than that is first padded with "..." lines, so no assignment is lost.
    void setLine(int index, const QString& path);
    // Replaces all lines and the remembered encoding, as after reading a file.
    void assign(const Decoded& decoded);

    // The file format. decode: the byte-order mark picks the encoding; without one, text with bytes over 127 that
    // is valid UTF-8 is UTF-8 (no Windows-1252 name looks like that), anything else Windows-1252. Lines end at
    // CR LF, CR or LF; NUL characters are dropped (a NUL is no line end and ends nothing); nothing else is trimmed.
    // Bytes that are not valid in the detected encoding become U+FFFD (every byte is valid Windows-1252). encode: every
    // line followed by CR LF, with the mark of `encoding` (none for Utf8NoMark); text that Windows-1252 cannot hold is
    // written as UTF-8 with its mark instead of being altered.
    static Decoded decode(const QByteArray& bytes);
    static QByteArray encode(const QStringList& lines, Encoding encoding);

    // Reads a playlist file into the store. On failure the store is left as it was, and `reason` (German, for the
    // operator) says why.
    bool load(const QString& path, QString* reason);
    // The reading and decoding half of load, on any thread: it may wait on the file's medium.
    static bool read(const QString& path, Decoded* decoded, QString* reason);
    // Writes the store to a file. The file is replaced only once the new text is completely on disk: a failure
    // leaves the old file as it was, and `reason` (German, for the operator) says why; for a failure of the system
    // (a full disk, say) that is the system's message, in German where Qt's translation has it.
    bool save(const QString& path, QString* reason) const;

    // The system calls with which a save writes its text and makes sure it is on the disk (see textfile).
    using SaveCalls = textfile::SaveCalls;
    void setSaveCalls(const SaveCalls& calls) { m_saveCalls = calls; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QStringList m_lines;
    Encoding m_encoding = Encoding::None;
    SaveCalls m_saveCalls{::write, ::fsync};
};
