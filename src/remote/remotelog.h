// What the remote writes to the log about the network: refusals at a bounded rate, and anything a sender chose
// (an OSC address, a close reason) with its control characters escaped, so a flood cannot fill the disk and a
// crafted message cannot forge log lines or drive the operator's terminal.
#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// `text` as printable text: control characters (C0, DEL, C1) as \xNN, a backslash as \\, anything else as it is.
// Bytes are read as UTF-8; what is not UTF-8 is escaped byte by byte.
QString escapedForLog(QByteArrayView text);
QString escapedForLog(QStringView text);

// Refusals for the log: the first linesPerSecond in a second are written as they come, the rest are counted and
// summed up in one line once that second is over.
class RefusalLog : public QObject
{
    Q_OBJECT

public:
    static constexpr int linesPerSecond = 10;
    static constexpr qint64 windowMs = 1000;

    // `clock` gives milliseconds on a steady clock.
    explicit RefusalLog(std::function<qint64()> clock, QObject* parent = nullptr);
    ~RefusalLog() override;

    void refuse(const QString& line);
    // The summary of what was held back, when anything was; its timer runs it at the end of a second.
    void summarize();

private:
    std::function<qint64()> m_clock;
    qint64 m_windowStart = 0;
    int m_written = 0;
    int m_heldBack = 0;
    QTimer m_summary;
};
