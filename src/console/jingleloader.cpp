#include "console/jingleloader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace audio = klangor::audio;

namespace {

// How much less of the processor a load thread gets than the window's thread (nice levels).
constexpr int loadNice = 10;
// How long the loader's end waits for threads under way before it leaves one that hangs on its medium behind.
constexpr auto threadsAtEndWait = std::chrono::seconds(2);
// How long a show waits for the search for its missing jingles: a folder on a medium that stops answering must not
// hold the show up for good. The search bounds itself on a medium that answers.
constexpr auto searchWait = std::chrono::seconds(5);

// A load's work, on whichever thread runs it: it may wait on the file's medium.
JingleLoader::LoadResult openJingle(audio::Engine& engine, const QString& path)
{
    JingleLoader::LoadResult result;
    result.stream = engine.StreamCreateFile(false, path.utf16(), 0, 0, audio::UNICODE_PATH);
    result.error = engine.ErrorGetCode();
    return result;
}

JingleLoader::PlaylistRead readPlaylistFile(quint64 ticket, int target, const QString& path)
{
    JingleLoader::PlaylistRead read{ticket, target, path, PlaylistStore::Decoded{}, QString()};
    if (!PlaylistStore::read(path, &*read.decoded, &read.reason)) {
        read.decoded.reset();
    }
    return read;
}

// The result of `work`, run on a thread of its own, when it comes within `limit`; none when it does not (the thread is
// left to end by itself).
template <typename Result>
std::optional<Result> withinTime(std::chrono::milliseconds limit, std::function<Result()> work)
{
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
    };
    const auto shared = std::make_shared<Shared>();
    try {
        std::thread([shared, work] {
            Result result = work();
            std::lock_guard lock(shared->mutex);
            shared->result = std::move(result);
            shared->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return work();
    }
    std::unique_lock lock(shared->mutex);
    shared->done.wait_for(lock, limit, [&] { return shared->result.has_value(); });
    return shared->result;
}

JingleLoader::ShowRead readShowFile(const QString& path)
{
    JingleLoader::ShowRead read;
    read.path = path;
    read.pages = showfile::read(path, &read.reason);
    if (!read.pages) {
        return read;
    }
    std::vector<relink::List> lists;
    for (const showfile::Page& page : *read.pages) {
        read.playlists.push_back(readPlaylistFile(0, 0, page.playlist));
        const auto& decoded = read.playlists.back().decoded;
        lists.push_back(
            relink::List{QFileInfo(page.playlist).absolutePath(), decoded ? decoded->lines : QStringList()});
    }
    using Search = std::pair<std::vector<relink::List>, relink::Result>;
    const QString folder = QFileInfo(path).absolutePath();
    const auto search = withinTime<Search>(searchWait, [lists, folder]() mutable {
        relink::Result result = relink::relink(lists, folder);
        return Search{std::move(lists), std::move(result)};
    });
    if (!search) {
        read.relinked.cut = true;
        return read;
    }
    for (std::size_t i = 0; i < read.playlists.size(); ++i) {
        if (auto& decoded = read.playlists[i].decoded) {
            decoded->lines = search->first[i].lines;
        }
    }
    read.relinked = search->second;
    return read;
}

} // namespace

JingleLoader::JingleLoader(audio::Engine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    // Scanning a long file is work for the processor too: the window's thread comes first.
    , m_work(*this, loadNice)
{ }

JingleLoader::~JingleLoader()
{
    m_work.letGo(threadsAtEndWait); // a load that ends from now on frees its own stream
    for (const PendingLoad& pending : m_loads) {
        if (pending.result && pending.result->stream != 0) {
            m_engine.StreamFree(pending.result->stream);
        }
    }
}

void JingleLoader::load(int n, const QString& path, LoadFrom from, quint64 batch)
{
    const quint64 ticket = nextTicket();
    m_loads.push_back(PendingLoad{ticket, batch == 0 ? ticket : batch, n, path, from, std::nullopt});
    // Without a thread to be had, the load runs here and the window waits this once.
    if (m_background
        && m_work.run<LoadResult>([&engine = m_engine, path] { return openJingle(engine, path); },
                                  [this, ticket](const LoadResult& result) { loadFinished(ticket, result); },
                                  [&engine = m_engine](const LoadResult& result) {
                                      if (result.stream != 0) {
                                          engine.StreamFree(result.stream);
                                      }
                                  })) {
        return;
    }
    m_loads.back().result = openJingle(m_engine, path);
    handOverLoads();
}

std::optional<JingleLoader::PlaylistRead> JingleLoader::readPlaylist(const QString& path, int target)
{
    const quint64 ticket = nextTicket();
    m_lastPlaylist[target] = ticket;
    if (m_background
        && m_work.run<PlaylistRead>([ticket, target, path] { return readPlaylistFile(ticket, target, path); },
                                    [this](const PlaylistRead& read) {
                                        --m_playlistReads;
                                        const auto last = m_lastPlaylist.find(read.target);
                                        if (last != m_lastPlaylist.end() && last->second == read.ticket) {
                                            Q_EMIT playlistRead(read);
                                        }
                                    })) {
        ++m_playlistReads;
        return std::nullopt;
    }
    return readPlaylistFile(ticket, target, path);
}

std::optional<JingleLoader::ShowRead> JingleLoader::readShow(const QString& path)
{
    const quint64 ticket = nextTicket();
    m_lastShow = ticket;
    if (m_background
        && m_work.run<ShowRead>([path] { return readShowFile(path); },
                                [this, ticket](const ShowRead& read) {
                                    --m_showReads;
                                    if (m_lastShow == ticket) {
                                        Q_EMIT showRead(read);
                                    }
                                })) {
        ++m_showReads;
        return std::nullopt;
    }
    return readShowFile(path);
}

std::optional<showcollect::Result> JingleLoader::collectShow(const std::vector<showcollect::Page>& pages,
                                                             const QString& showPath, const textfile::SaveCalls& calls)
{
    if (m_background
        && m_work.run<showcollect::Result>(
            [pages, showPath, calls] { return showcollect::collect(pages, showPath, calls); },
            [this](const showcollect::Result& result) {
                m_collecting = false;
                Q_EMIT showCollected(result);
            })) {
        m_collecting = true;
        return std::nullopt;
    }
    return showcollect::collect(pages, showPath, calls);
}

void JingleLoader::forget(int n)
{
    const auto forgotten = std::erase_if(m_loads, [&](const PendingLoad& pending) {
        if (pending.slot != n) {
            return false;
        }
        if (pending.result && pending.result->stream != 0) {
            m_engine.StreamFree(pending.result->stream);
        }
        return true;
    });
    // The slots of its playlist after it no longer wait for it.
    if (forgotten > 0) {
        handOverLoads();
    }
}

void JingleLoader::loadFinished(quint64 ticket, LoadResult result)
{
    const auto it = std::find_if(m_loads.begin(), m_loads.end(),
                                 [ticket](const PendingLoad& pending) { return pending.ticket == ticket; });
    if (it == m_loads.end()) {
        if (result.stream != 0) {
            m_engine.StreamFree(result.stream); // its slot was emptied or loaded again meanwhile
        }
        return;
    }
    it->result = result;
    handOverLoads();
}

// Hands over every load that is done, unless an earlier slot of the same playlist is still loading: a playlist's
// slots fill in, and report, in its order.
void JingleLoader::handOverLoads()
{
    while (true) {
        std::vector<quint64> waiting;
        auto next = m_loads.begin();
        for (; next != m_loads.end(); ++next) {
            if (!next->result) {
                waiting.push_back(next->batch);
            } else if (std::find(waiting.begin(), waiting.end(), next->batch) == waiting.end()) {
                break;
            }
        }
        if (next == m_loads.end()) {
            return;
        }
        const PendingLoad done = std::move(*next);
        m_loads.erase(next);
        Q_EMIT loaded(done.slot, done.path, done.from, *done.result);
    }
}

bool JingleLoader::waitForLoads(int timeoutMs)
{
    return m_work.waitUntil([this] { return !loading(); }, std::chrono::milliseconds(timeoutMs));
}
