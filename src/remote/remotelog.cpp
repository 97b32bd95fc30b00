/*
 * Makes sender-chosen text printable, limits how many lines a second reach the log, and leads Qt's
 * network messages through that same limiter. routeMessage picks those messages out and gives them
 * to RefusalLog::refuse, whose lines then go straight to the previous handler. On that path
 * routeMutex is taken before the log's own mutex. A line written outside it enters routeMessage
 * with the log's mutex held, which works because the lcRemote category is not a network one and so
 * routeMutex is left alone.
 */
#include "remote/remotelog.h"

#include "remote/remoteaction.h"

#include <QMutexLocker>
#include <QStringDecoder>
#include <QThread>

namespace {

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

void appendEscaped(QString& out, char32_t c)
{
    // Doubled so that typed text cannot pass for an escape: a newline becomes \x0a, the four typed
    // characters \x0a become \\x0a.
    if (c == u'\\') {
        out += QStringLiteral("\\\\");
    } else if (isControl(c)) {
        out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    } else {
        out += QString::fromUcs4(&c, 1);
    }
}

QString escapedWhole(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        appendEscaped(out, c);
    }
    return out;
}

QString escapedWhole(QByteArrayView text)
{
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call. The decoding runs when the result becomes a QString, so hasError() is asked after
    // that.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(text);
    if (!utf8.hasError()) {
        return escapedWhole(QStringView(decoded));
    }
    QString out;
    // One bad byte sends the whole text this way, valid sequences included: C3 A9 FF becomes
    // \xc3\xa9\xff.
    for (const char byte : text) {
        const auto b = static_cast<unsigned char>(byte);
        if (b >= 0x80) {
            out += QStringLiteral("\\x%1").arg(uint(b), 2, 16, QLatin1Char('0'));
        } else {
            appendEscaped(out, b);
        }
    }
    return out;
}

QString lengthNote(qsizetype size)
{
    return QStringLiteral("… (%1 in all)").arg(size);
}

// Where Qt's messages about the network go while a NetworkMessagesLimited lives.
QMutex routeMutex;
// Not owned; null while no limiter is in place, and changed only under routeMutex.
RefusalLog* routeTo = nullptr;
QtMessageHandler routePrevious = nullptr;
// Set while a message is routed: Qt writes a message sent from within its handler straight to standard error, past
// every handler, so the limiter's lines go to the handler that was there before.
thread_local bool routing = false;

void routeMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A fatal message is not held back, since the program ends after it.
    if (type != QtFatalMsg && isNetworkMessage(context.category, message)) {
        // Held through refuse(), so ~NetworkMessagesLimited waits until no thread is using the log
        // through this handler.
        const QMutexLocker lock(&routeMutex);
        if (routeTo) {
            routing = true;
            routeTo->refuse(
                [&] { return QString::fromLatin1(context.category) + QStringLiteral(": ") + escapedForLog(message); });
            routing = false;
            return;
        }
    }
    routePrevious(type, context, message);
}

} // namespace

QString escapedForLog(QStringView text, qsizetype maxBytes)
{
    // Here the limit counts UTF-16 units, not bytes.
    if (text.size() <= maxBytes) {
        return escapedWhole(text);
    }
    // A surrogate pair is not cut in two.
    const qsizetype cut = text[maxBytes - 1].isHighSurrogate() ? maxBytes - 1 : maxBytes;
    return escapedWhole(text.first(cut)) + lengthNote(text.size());
}

QString escapedForLog(QByteArrayView text, qsizetype maxBytes)
{
    if (text.size() <= maxBytes) {
        return escapedWhole(text);
    }
    // A UTF-8 sequence is not cut in two: the cut moves back over up to three continuation bytes.
    qsizetype cut = maxBytes;
    // text[cut] is the first byte left out. With a limit of 60 and a three-byte character at 59 to
    // 61, byte 60 is a continuation and 59 is not, so 59 bytes are kept.
    while (cut > maxBytes - 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return escapedWhole(text.first(cut)) + lengthNote(text.size());
}

RefusalLog::RefusalLog(std::function<qint64()> clock, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_windowStart(m_clock())
{
    // Goes with it to another thread.
    m_summary.setParent(this);
    m_summary.setSingleShot(true);
    connect(&m_summary, &QTimer::timeout, this, &RefusalLog::summarize);
}

RefusalLog::~RefusalLog()
{
    // Writes a count whose timer has not fired yet, which would otherwise be lost.
    summarize();
}

void RefusalLog::refuse(const std::function<QString()>& line)
{
    // `line` is called with this mutex held, so it must not use the same log.
    const QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock();
    // The old window's count is written before the new one opens. Of 13 refusals in one window, 10
    // are written and 3 end up in the summary.
    if (now - m_windowStart >= windowMs) {
        summarizeLocked();
        m_windowStart = now;
        m_written = 0;
    }
    if (m_written < linesPerSecond) {
        ++m_written;
        write(line());
        return;
    }
    // Only the first line held back starts the timer: in a window begun at 5000, one at 5300 gives
    // a delay of 700 ms.
    if (m_heldBack++ == 0) {
        const int delay = int(std::max<qint64>(0, m_windowStart + windowMs - now));
        // A timer is started on its own thread only.
        QMetaObject::invokeMethod(this, [this, delay] { m_summary.start(delay); });
    }
}

void RefusalLog::summarize()
{
    const QMutexLocker lock(&m_mutex);
    summarizeLocked();
}

int RefusalLog::heldBack() const
{
    const QMutexLocker lock(&m_mutex);
    return m_heldBack;
}

// The caller holds m_mutex. Resetting the count lets the timer, the next window and the destructor
// all call this without a repeated summary.
void RefusalLog::summarizeLocked()
{
    if (m_heldBack > 0) {
        write(QStringLiteral("… %1 more refused in the last second").arg(m_heldBack));
        m_heldBack = 0;
    }
}

void RefusalLog::write(const QString& line)
{
    const QString shown = line.size() <= maxLineChars ? line : line.left(maxLineChars - 1) + u'…';
    if (routing) {
        const QMessageLogContext context(nullptr, 0, nullptr, lcRemote().categoryName());
        routePrevious(QtWarningMsg, context, shown);
    } else {
        qCWarning(lcRemote).noquote() << shown;
    }
}

bool isNetworkMessage(QByteArrayView category, QStringView message)
{
    if (category.startsWith("qt.httpserver") || category.startsWith("qt.websockets")
        || category.startsWith("qt.network")) {
        return true;
    }
    // Messages without a category of their own are told by how their text begins.
    return category == "default"
        && (message.startsWith(u"QIODevice::") || message.startsWith(u"QAbstractSocket")
            || message.startsWith(u"QTcpSocket") || message.startsWith(u"QWebSocket"));
}

NetworkMessagesLimited::NetworkMessagesLimited(RefusalLog& log)
{
    const QMutexLocker lock(&routeMutex);
    routeTo = &log;
    m_previous = qInstallMessageHandler(routeMessage);
    routePrevious = m_previous;
}

NetworkMessagesLimited::~NetworkMessagesLimited()
{
    const QMutexLocker lock(&routeMutex);
    // A thread waiting for the lock in routeMessage then finds null and passes its message to
    // routePrevious, which keeps its value.
    routeTo = nullptr;
    qInstallMessageHandler(m_previous);
}
