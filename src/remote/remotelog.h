// What the remote writes to the log on behalf of the network: every line through one limiter, at a bounded rate and
// of a bounded length, and anything a sender chose (an OSC address, a close reason) with its control characters
// escaped, so a flood cannot fill the disk or hold up the program, and a crafted message cannot forge log lines or
// drive the operator's terminal.
#pragma once

#include <QByteArrayView>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtGlobal>
#include <functional>

// `text` as printable text: control characters (C0, DEL, C1) as \xNN, a backslash as \\, anything else as it is.
// Bytes are read as UTF-8; what is not UTF-8 is escaped byte by byte. Of a longer text only the first `maxBytes`
// bytes are looked at, followed by "…" and the whole length, so a long text costs no more than a short one.
inline constexpr qsizetype escapedPrefixBytes = 60;
QString escapedForLog(QByteArrayView text, qsizetype maxBytes = escapedPrefixBytes);
QString escapedForLog(QStringView text, qsizetype maxBytes = escapedPrefixBytes);

// Refusals and anything else written for a network sender: the first linesPerSecond in a second are written as they
// come, the rest are counted and summed up in one line once that second is over. A line is made only when it is
// written, so what is held back costs a count; and no line is longer than maxLineChars. Any thread may write
// through it; its summary runs on the thread it lives on.
class RefusalLog : public QObject
{
    Q_OBJECT

public:
    static constexpr int linesPerSecond = 10;
    static constexpr qint64 windowMs = 1000;
    static constexpr qsizetype maxLineChars = 300;

    // `clock` gives milliseconds on a steady clock; any thread may call it.
    explicit RefusalLog(std::function<qint64()> clock, QObject* parent = nullptr);
    ~RefusalLog() override;

    // Writes the line `line()` makes, unless this second's lines are written already.
    void refuse(const std::function<QString()>& line);
    void refuse(const QString& line)
    {
        refuse([&line] { return line; });
    }
    // The summary of what was held back, when anything was; its timer runs it at the end of a second.
    void summarize();
    // Lines held back in this second so far.
    int heldBack() const;

private:
    void write(const QString& line);
    void summarizeLocked();

    const std::function<qint64()> m_clock;
    mutable QMutex m_mutex;
    qint64 m_windowStart = 0;
    int m_written = 0;
    int m_heldBack = 0;
    QTimer m_summary;
};

// While it lives, Qt's own messages about the network (the HTTP server's, the WebSockets', the sockets' and the
// I/O devices' that a sender's requests bring about) go through `log` instead of straight to the log; every other
// message goes where it went before. One at a time.
class NetworkMessagesLimited
{
public:
    explicit NetworkMessagesLimited(RefusalLog& log);
    ~NetworkMessagesLimited();
    NetworkMessagesLimited(const NetworkMessagesLimited&) = delete;
    NetworkMessagesLimited& operator=(const NetworkMessagesLimited&) = delete;

private:
    QtMessageHandler m_previous;
};

// Whether a message of `category` saying `message` is one of Qt's about the network.
bool isNetworkMessage(QByteArrayView category, QStringView message);
