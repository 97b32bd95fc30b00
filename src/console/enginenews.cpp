/*
 * Turns the engine's callbacks into queued Qt signals. The constructor registers three static
 * functions with this object as their user pointer, and watchEnd adds an end notification for each
 * stream it is given. A callback casts the pointer back, packs what it was told into a lambda and
 * posts that to the thread this object lives in. The engine must outlive this object, because the
 * destructor still calls it.
 */
#include "console/enginenews.h"

namespace audio = klangor::audio;

QList<SoundOutput> soundOutputs(const std::vector<audio::OutputInfo>& listed)
{
    QList<SoundOutput> outputs;
    for (const audio::OutputInfo& output : listed) {
        outputs.push_back(SoundOutput{QString::fromStdString(output.name), QString::fromStdString(output.description),
                                      output.isDefault});
    }
    return outputs;
}

EngineNews::EngineNews(audio::Engine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    m_engine.SetDeviceNotify(&EngineNews::deviceNotice, this);
    m_engine.SetLoudnessNotify(&EngineNews::loudnessNotice, this);
    m_engine.SetOutputsNotify(&EngineNews::outputsNotice, this);
}

EngineNews::~EngineNews()
{
    // End notifications set by watchEnd are not withdrawn here. They hold this object's address,
    // so their streams must be freed before it is destroyed.
    m_engine.SetDeviceNotify(nullptr, nullptr);
    m_engine.SetLoudnessNotify(nullptr, nullptr);
    m_engine.SetOutputsNotify(nullptr, nullptr);
}

void EngineNews::watchEnd(audio::Handle stream)
{
    m_engine.ChannelSetSync(stream, audio::SYNC_END, 0, EndFileProc1, this);
}

void EndFileProc1(audio::Handle, audio::Handle channel, std::uint32_t data, std::uint64_t play, void* user)
{
    auto* news = static_cast<EngineNews*>(user);
    // Any value other than the two error codes counts as a normal end.
    const auto cause = data == audio::ERROR_READ ? EngineNews::EndCause::ReadFailed
        : data == audio::ERROR_NOT_ANSWERING     ? EngineNews::EndCause::Withdrawn
                                                 : EngineNews::EndCause::PlayedOut;
    // The lambda copies its values because it runs after the callback has returned. With news as
    // the context object, Qt drops the call if news is destroyed first.
    QMetaObject::invokeMethod(
        news, [news, channel, play, cause] { Q_EMIT news->streamEnded(channel, play, cause); }, Qt::QueuedConnection);
}

void EngineNews::deviceNotice(int device, bool working, void* user)
{
    auto* news = static_cast<EngineNews*>(user);
    QMetaObject::invokeMethod(
        news, [news, device, working] { Q_EMIT news->outputChanged(device, working); }, Qt::QueuedConnection);
}

// On the engine's output-list thread, which may ask for the list.
void EngineNews::outputsNotice(void* user)
{
    auto* news = static_cast<EngineNews*>(user);
    std::vector<audio::OutputInfo> listed;
    // The list is fetched and converted on this thread, so the window's thread receives finished
    // values and need not wait for the engine.
    news->m_engine.GetOutputs(&listed);
    QMetaObject::invokeMethod(
        news, [news, outputs = soundOutputs(listed)] { Q_EMIT news->outputsListed(outputs); }, Qt::QueuedConnection);
}

void EngineNews::loudnessNotice(audio::Handle channel, const audio::Loudness& loudness, void* user)
{
    auto* news = static_cast<EngineNews*>(user);
    QMetaObject::invokeMethod(
        news, [news, channel, loudness] { Q_EMIT news->loudnessMeasured(channel, loudness); }, Qt::QueuedConnection);
}
