// The pages of the show: up to eight, in order, each with its name, its playlist of nine lines and a bank of nine
// slots in the deck of its own, and the page the windows show. A page keeps its bank as long as it exists, so pages
// before it may come and go while its jingles play on. The loads into a page's slots, its playlist reads and the
// assignment of a playlist to its slots go through here, page by page, and so do the shows opened from their files
// (read off the window's thread, their moved jingles looked for) and gathered into one folder.
#pragma once

#include "console/jingleloader.h"
#include "console/outputrouting.h"
#include "console/slotdeck.h"
#include "playlist/playliststore.h"
#include "playlist/showfile.h"

#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

class ShowPages : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxPages = SlotDeck::bankCount;
    static constexpr int slotCount = SlotDeck::slotCount;

    // Slot n (1..9) of a page (1..count()).
    struct Place
    {
        int page = 0;
        int n = 0;
    };

    // The name a page gets from its playlist file: the file's name without its extension.
    static QString pageNameOf(const QString& playlistPath);

    // One page at first, "Seite 1", shown, with an empty playlist.
    ShowPages(SlotDeck& deck, JingleLoader& loader, OutputRouting& routing, QObject* parent = nullptr);
    ~ShowPages() override;

    int count() const { return int(m_pages.size()); }
    int shown() const { return m_shown; }
    const QString& name(int page) const { return at(page).name; }
    const PlaylistStore& playlist(int page) const { return *at(page).playlist; }
    PlaylistStore& playlist(int page) { return *at(page).playlist; }
    // The playlist file the page's lines were last read from or saved to; empty for none.
    const QString& playlistFile(int page) const { return at(page).file; }
    // Saves the page's playlist to `path` (see PlaylistStore::save); the page remembers the file.
    bool savePlaylist(int page, const QString& path, QString* reason);
    // Slot n of `page` in the deck, and the page and slot of a deck slot (none while its bank has no page).
    int deckSlot(int page, int n) const { return SlotDeck::deckSlot(at(page).bank, n); }
    std::optional<Place> placeOf(int deckSlot) const;
    // A jingle of the page plays (or fades).
    bool playing(int page) const;

    // Shows `page` (1..count()); another page's pre-listen ends, as its row leaves the sound window.
    void show(int page);
    // Adds a page at the end, with an empty playlist; the new page's number, 0 when the show has maxPages already.
    int add(const QString& name);
    // Removes `page`: its jingles stop, its slots are emptied and its loads and reads under way are dropped. The last
    // page left stays: false. The pages after it move up; the shown page stays shown, and where it was the one
    // removed, the one that takes its place (the last page, when it was the last) is shown.
    bool remove(int page);
    void rename(int page, const QString& name);
    void setSaveCalls(const PlaylistStore::SaveCalls& calls);

    // Slot n of `page`: see JingleConsole::slot_laden, releaseStream and loadPlaylist.
    void loadFile(int page, int n, const QString& path, LoadFrom from);
    void release(int page, int n) { releaseDeckSlot(deckSlot(page, n)); }
    bool loadPlaylist(int page, const QString& path, QString* message);
    // Empties every slot of `page` and its playlist, as a new page has it.
    void clear(int page);

    // Replaces the show by `pages` (the first maxPages of them): page i gets the name and the playlist of
    // pages[i - 1], emptied first, so that a playlist that cannot be read leaves its page empty (and is reported);
    // the pages after them are removed, and their jingles stop.
    void open(const std::vector<showfile::Page>& pages);
    // Reads the show file at `path` with its playlists, where they are on a medium off the window's thread, looks for
    // the jingles its playlists list where they are not (a show folder copied to another machine; see relink), and
    // opens it as open does. Those found are listed in one report. A file that cannot be read, or is no show,
    // changes nothing: false and `message` when it was read here, else reported (errorReported). While a read in
    // the background takes longer than showWatchMs, showNote says that its folder does not answer.
    bool openFile(const QString& path, QString* message);
    static constexpr int showWatchMs = 2000;
    // Gathers the show into a new folder beside `showPath` (see showcollect), where they are on a medium off the
    // window's thread; showCollected tells how it went. False while a gathering is under way.
    bool collect(const QString& showPath);
    // Saves the show to `path`: every page's playlist to its file (a page without one, or whose file lies in a
    // passing folder, gets a file named after it in the show's folder), then the show file. A failure is reported in
    // `reason`; what was saved before it stays.
    bool save(const QString& path, QString* reason);
    // The folders whose playlist files are not the operator's, as they go without asking (those a restore of the
    // last assignment reads through): those whose paths start with one of `starts`, with all in them. A show never
    // names a file in them.
    void setPassingFolders(const QStringList& starts) { m_passingFolders = starts; }

Q_SIGNALS:
    // Another page is shown, or the shown page is another one than before (the one shown was removed).
    void shownChanged(int page);
    // A page was added, removed or renamed.
    void pagesChanged();
    // A playlist read in the background could not be read.
    void errorReported(const QString& text);
    // What the windows say of a show being read: its folder does not answer; empty once there is nothing to say.
    void showNote(const QString& text);
    // A gathering of the show ended; what the operator is told of it.
    void showCollected(const QString& text);

private:
    struct Page
    {
        int bank = 0;
        QString name;
        QString file;
        std::unique_ptr<PlaylistStore> playlist;
    };

    const Page& at(int page) const { return m_pages[std::size_t(page - 1)]; }
    Page& at(int page) { return m_pages[std::size_t(page - 1)]; }
    void setPlaylistFile(int page, const QString& path) { at(page).file = path; }
    bool inPassingFolder(const QString& file) const;
    std::optional<int> pageOfBank(int bank) const;
    void releaseDeckSlot(int g);
    void load(int page, int n, const QString& path, LoadFrom from, quint64 batch);
    bool assignPlaylist(int page, const JingleLoader::PlaylistRead& read, QString* message);
    // Makes the pages those of `pages`, each emptied, with the names they have there; the number of pages.
    int arrange(const std::vector<showfile::Page>& pages);
    bool openRead(const JingleLoader::ShowRead& read, QString* message);

    SlotDeck& m_deck;
    JingleLoader& m_loader;
    OutputRouting& m_routing;
    std::vector<Page> m_pages;
    int m_shown = 1;
    PlaylistStore::SaveCalls m_saveCalls{::write, ::fsync};
    QStringList m_passingFolders;
    QTimer* m_showWatch; // ShowReadWatch: a show read that takes this long is said to hang
    QString m_showAsked; // the show file asked for last
    // The ticket of the last file chosen for deck slot g: a playlist read that was asked for before leaves it alone.
    std::array<quint64, SlotDeck::deckSlots + 1> m_choiceTicket{};
};
