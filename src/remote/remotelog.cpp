#include "remotelog.h"

#include "remoteaction.h"

#include <QStringDecoder>

namespace {

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

void appendEscaped(QString& out, char32_t c)
{
    if (c == u'\\') {
        out += QStringLiteral("\\\\");
    } else if (isControl(c)) {
        out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    } else {
        out += QString::fromUcs4(&c, 1);
    }
}

} // namespace

QString escapedForLog(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        appendEscaped(out, c);
    }
    return out;
}

QString escapedForLog(QByteArrayView text)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(text);
    if (!utf8.hasError()) {
        return escapedForLog(QStringView(decoded));
    }
    QString out;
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

RefusalLog::RefusalLog(std::function<qint64()> clock, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_windowStart(m_clock())
{
    m_summary.setSingleShot(true);
    connect(&m_summary, &QTimer::timeout, this, &RefusalLog::summarize);
}

RefusalLog::~RefusalLog()
{
    summarize();
}

void RefusalLog::refuse(const QString& line)
{
    const qint64 now = m_clock();
    if (now - m_windowStart >= windowMs) {
        summarize();
        m_windowStart = now;
        m_written = 0;
    }
    if (m_written < linesPerSecond) {
        ++m_written;
        qCWarning(lcRemote).noquote() << line;
        return;
    }
    if (m_heldBack++ == 0) {
        m_summary.start(int(std::max<qint64>(0, m_windowStart + windowMs - now)));
    }
}

void RefusalLog::summarize()
{
    m_summary.stop();
    if (m_heldBack > 0) {
        qCWarning(lcRemote).noquote() << QStringLiteral("… %1 more refused in the last second").arg(m_heldBack);
        m_heldBack = 0;
    }
}
