// The loads of files into slots and the reads of playlist files. In the background (as the program runs), each
// opens, reads and measures its file on a thread of its own, so the window never waits on a medium (a slow stick or
// share, one that hangs); the slots of one playlist are handed over in the playlist's order. Off (as in most tests),
// each is done before the call returns.
#pragma once

#include "audio/engine/engine.h"
#include "playlist/playliststore.h"
#include "playlist/relink.h"
#include "playlist/showcollect.h"
#include "playlist/showfile.h"
#include "support/offthread.h"

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// How a file reaches a slot. A file choice also writes the path into the slot's store line and makes the slot
// unplayable when the file cannot be opened; a playlist load does neither, and its report of a file that cannot be
// opened names the file, which the operator did not just choose.
enum class LoadFrom { FileChoice, Playlist };

class JingleLoader : public QObject
{
    Q_OBJECT

public:
    // A load's outcome, as the thread that ran it found it.
    struct LoadResult
    {
        klangor::audio::Handle stream = 0;
        int error = 0; // the engine's error code when there is no stream
    };
    // A playlist file's read.
    struct PlaylistRead
    {
        quint64 ticket = 0; // what readPlaylist said
        int target = 0; // what the playlist is read for (a page's bank), as readPlaylist was told
        QString path;
        std::optional<PlaylistStore::Decoded> decoded; // none: it could not be read
        QString reason; // why not, for the operator
    };
    // A show file's read, with its pages' playlists read and their missing jingles looked for in its folder.
    struct ShowRead
    {
        QString path;
        std::optional<std::vector<showfile::Page>> pages; // none: it could not be read, or is no show
        QString reason; // why not, for the operator
        std::vector<PlaylistRead> playlists; // page i's playlist, as it was read
        relink::Result relinked;
    };

    explicit JingleLoader(klangor::audio::Engine& engine, QObject* parent = nullptr);
    // Waits a little for the threads under way, then leaves one that hangs on its medium behind; streams that arrive
    // later are freed.
    ~JingleLoader() override;

    void setBackground(bool on) { m_background = on; }
    bool loading() const { return !m_loads.empty() || m_playlistReads > 0 || m_showReads > 0 || m_collecting; }
    // Waits up to `timeoutMs` for the loads and reads under way and hands them over. Returns whether none is left.
    bool waitForLoads(int timeoutMs);

    // Tickets number the loads and reads in the order they were asked for.
    quint64 nextTicket() { return ++m_lastTicket; }
    // Loads `path` for slot n; the loads that share a `batch` (a ticket) are handed over in the order asked for.
    void load(int n, const QString& path, LoadFrom from, quint64 batch);
    // Drops slot n's loads under way (their streams are freed when they arrive).
    void forget(int n);
    // Reads a playlist file for `target`: the read itself when it was done here, else nothing and playlistRead
    // follows, unless another playlist was asked for the same target meanwhile (the last one asked for wins) or the
    // target's reads were forgotten.
    std::optional<PlaylistRead> readPlaylist(const QString& path, int target = 0);
    // Drops the reads under way for `target`: none of them is handed over.
    void forgetReads(int target) { m_lastPlaylist.erase(target); }
    // Reads the show file at `path`, then its playlists, and looks for their missing jingles (see relink): the read
    // itself when it was done here, else nothing and showRead follows, unless another show was asked for meanwhile
    // (the last one asked for wins).
    std::optional<ShowRead> readShow(const QString& path);
    // A show read under way.
    bool readingShow() const { return m_showReads > 0; }
    // Gathers a show into one folder (see showcollect): the result when it was done here, else nothing and
    // showCollected follows.
    std::optional<showcollect::Result> collectShow(const std::vector<showcollect::Page>& pages, const QString& showPath,
                                                   const textfile::SaveCalls& calls);
    bool collecting() const { return m_collecting; }

Q_SIGNALS:
    void loaded(int n, const QString& path, LoadFrom from, JingleLoader::LoadResult result);
    void playlistRead(const JingleLoader::PlaylistRead& read);
    void showRead(const JingleLoader::ShowRead& read);
    void showCollected(const showcollect::Result& result);

private:
    struct PendingLoad
    {
        quint64 ticket = 0;
        quint64 batch = 0;
        int slot = 0;
        QString path;
        LoadFrom from = LoadFrom::FileChoice;
        std::optional<LoadResult> result;
    };

    void loadFinished(quint64 ticket, LoadResult result);
    void handOverLoads();

    klangor::audio::Engine& m_engine;
    bool m_background = false;
    quint64 m_lastTicket = 0;
    std::deque<PendingLoad> m_loads;
    int m_playlistReads = 0; // read on threads, not yet handed over
    std::map<int, quint64> m_lastPlaylist; // the ticket of the playlist asked for last, by target
    int m_showReads = 0; // read on threads, not yet handed over
    quint64 m_lastShow = 0; // the ticket of the show asked for last
    bool m_collecting = false;
    OffThread m_work; // loads and reads, handed back to this loader
};
