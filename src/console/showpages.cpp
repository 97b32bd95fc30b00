/*
 * Keeps a show's pages, each a bank of deck slots with its playlist, and fills the slots by way of
 * the loader. A read is answered at once or later by the loader's signal, and both ways meet in
 * assignPlaylist or openRead. A page's number is its position and shifts when an earlier page
 * goes, while its bank stays, so late answers find their page by bank. Tickets put requests in
 * order: a file chosen after a playlist was asked for outlasts that playlist.
 */
#include "console/showpages.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

namespace {

// Only slots 1 to 7 are emptied before a playlist is assigned; 8 and 9 keep their files when the list is shorter.
constexpr int clearedSlots = 7;

QString playlistUnreadText(const JingleLoader::PlaylistRead& read)
{
    return QStringLiteral("Die Playliste konnte nicht gelesen werden:\r\n") + read.path + QStringLiteral("\r\n")
        + read.reason;
}

QString showUnreadText(const QString& path, const QString& reason)
{
    return QStringLiteral("Die Show konnte nicht geöffnet werden:\r\n") + path + QStringLiteral("\r\n") + reason;
}

// The one report of a show's jingles found in its folder, each as the folder holds it.
QString relinkedText(const relink::Result& relinked, const QDir& showFolder)
{
    // Empty when nothing was found and the search ran to its end; the caller then reports nothing.
    // A search cut short is told even if it found no jingle.
    QStringList names;
    for (const relink::Found& found : relinked.found) {
        names << showFolder.relativeFilePath(found.found);
    }
    QStringList text;
    if (!names.isEmpty()) {
        text << (names.size() == 1 ? QStringLiteral("1 Jingle im Show-Ordner gefunden: ")
                                   : QStringLiteral("%1 Jingles im Show-Ordner gefunden: ").arg(names.size()))
                + names.join(QStringLiteral(", "));
    }
    if (relinked.cut) {
        text << QStringLiteral("Der Show-Ordner wurde nicht ganz durchsucht: er ist zu groß oder antwortet nicht.");
    }
    return text.join(QStringLiteral("\r\n"));
}

} // namespace

ShowPages::ShowPages(SlotDeck& deck, JingleLoader& loader, OutputRouting& routing, QObject* parent)
    : QObject(parent)
    , m_deck(deck)
    , m_loader(loader)
    , m_routing(routing)
    , m_showWatch(new QTimer(this))
{
    m_showWatch->setObjectName(QStringLiteral("ShowReadWatch"));
    m_showWatch->setSingleShot(true);
    m_showWatch->setInterval(showWatchMs);
    // Single shot and started by openFile when the read is left pending, so a slow folder is named
    // once per request; the note goes away when the answer comes.
    connect(m_showWatch, &QTimer::timeout, this, [this] {
        if (m_loader.readingShow()) {
            Q_EMIT showNote(QStringLiteral("Der Ordner antwortet nicht: ") + QFileInfo(m_showAsked).absolutePath());
        }
    });
    connect(&m_loader, &JingleLoader::showRead, this, [this](const JingleLoader::ShowRead& read) {
        m_showWatch->stop();
        Q_EMIT showNote(QString());
        QString message;
        if (!openRead(read, &message)) {
            Q_EMIT errorReported(message);
        }
    });
    connect(&m_loader, &JingleLoader::showCollected, this,
            [this](const showcollect::Result& result) { Q_EMIT showCollected(showcollect::reportText(result)); });
    // There is a page from construction on, and remove refuses the last one, so code that works on
    // page 1 needs no check.
    add(QStringLiteral("Seite 1"));
    connect(&m_loader, &JingleLoader::playlistRead, this, [this](const JingleLoader::PlaylistRead& read) {
        // An answer whose bank no longer belongs to a page is dropped without a report.
        const std::optional<int> page = pageOfBank(read.target);
        QString message;
        if (page && !assignPlaylist(*page, read, &message)) {
            Q_EMIT errorReported(message);
        }
    });
}

ShowPages::~ShowPages() = default;

QString ShowPages::pageNameOf(const QString& playlistPath)
{
    return QFileInfo(playlistPath).completeBaseName();
}

// Pages count from 1, so the index found is raised by one; a bank without a page gives nothing.
std::optional<int> ShowPages::pageOfBank(int bank) const
{
    const auto it
        = std::find_if(m_pages.begin(), m_pages.end(), [bank](const Page& page) { return page.bank == bank; });
    if (it == m_pages.end()) {
        return std::nullopt;
    }
    return int(it - m_pages.begin()) + 1;
}

std::optional<ShowPages::Place> ShowPages::placeOf(int deckSlot) const
{
    const std::optional<int> page = pageOfBank(SlotDeck::bankOf(deckSlot));
    if (!page) {
        return std::nullopt;
    }
    return Place{*page, SlotDeck::slotInBank(deckSlot)};
}

bool ShowPages::playing(int page) const
{
    for (int n = 1; n <= slotCount; ++n) {
        const int g = deckSlot(page, n);
        // A slot with a pending fade counts as playing too, even if the deck does not report it as
        // such.
        if (m_deck.isPlaying(g) || m_deck.slot(g).fadePending) {
            return true;
        }
    }
    return false;
}

void ShowPages::show(int page)
{
    if (page < 1 || page > count() || page == m_shown) {
        return;
    }
    // A pre-listen does not outlast a change of page; asking for the page already shown returns
    // above and leaves it running.
    m_routing.stopPrelisten();
    m_shown = page;
    Q_EMIT shownChanged(page);
}

// Returns the new page's number, which is the last one, or 0 when the show is full.
int ShowPages::add(const QString& name)
{
    if (count() == maxPages) {
        return 0;
    }
    // Takes the lowest free bank, which need not follow the page order: with banks 0 and 2 in use,
    // the new third page gets bank 1.
    int bank = 0;
    while (pageOfBank(bank)) {
        ++bank;
    }
    auto playlist = std::make_unique<PlaylistStore>();
    playlist->setSaveCalls(m_saveCalls);
    m_pages.push_back(Page{bank, name, QString(), std::move(playlist)});
    Q_EMIT pagesChanged();
    return count();
}

bool ShowPages::remove(int page)
{
    if (count() == 1 || page < 1 || page > count()) {
        return false;
    }
    // The slots are let go before the page is erased, because the page number leads to its bank
    // only while the page is in the list.
    for (int n = 1; n <= slotCount; ++n) {
        release(page, n);
        m_deck.reset(deckSlot(page, n));
    }
    // The bank may go to the next page added, so a playlist still being read for it must not
    // arrive there.
    m_loader.forgetReads(at(page).bank);
    m_pages.erase(m_pages.begin() + (page - 1));
    // The shown number follows its page: with page 3 shown, removing page 2 makes it 2. Removing
    // the shown page itself keeps the number, which now means the next page, or steps back if it
    // was the last. The signal is sent in both cases, since the number or the page behind it is
    // different.
    const bool shownMoved = page <= m_shown;
    if (page < m_shown || m_shown > count()) {
        --m_shown;
    }
    Q_EMIT pagesChanged();
    if (shownMoved) {
        Q_EMIT shownChanged(m_shown);
    }
    return true;
}

void ShowPages::rename(int page, const QString& name)
{
    at(page).name = name;
    Q_EMIT pagesChanged();
}

void ShowPages::setSaveCalls(const PlaylistStore::SaveCalls& calls)
{
    // Kept as well as handed on, because pages added later and the show file's own writing use the
    // same calls.
    m_saveCalls = calls;
    for (Page& page : m_pages) {
        page.playlist->setSaveCalls(calls);
    }
}

void ShowPages::releaseDeckSlot(int g)
{
    if (m_routing.prelistenSlot() == g) {
        m_routing.stopPrelisten();
    }
    m_deck.release(g);
    m_loader.forget(g);
}

void ShowPages::loadFile(int page, int n, const QString& path, LoadFrom from)
{
    // The ticket marks when this slot's file was chosen; assignPlaylist compares it with the
    // playlist's ticket.
    m_choiceTicket[std::size_t(deckSlot(page, n))] = m_loader.nextTicket();
    load(page, n, path, from, 0);
}

void ShowPages::load(int page, int n, const QString& path, LoadFrom from, quint64 batch)
{
    const int g = deckSlot(page, n);
    releaseDeckSlot(g);
    // A load from a playlist has its line in the store already; a file chosen by hand must be
    // written there, at index n - 1.
    if (from == LoadFrom::FileChoice) {
        playlist(page).setLine(n - 1, path);
    }
    m_loader.load(g, path, from, batch);
}

// True also means that the read is still under way: a failure then comes through errorReported and
// not through `message`.
bool ShowPages::loadPlaylist(int page, const QString& path, QString* message)
{
    const auto read = m_loader.readPlaylist(path, at(page).bank);
    return !read || assignPlaylist(page, *read, message);
}

bool ShowPages::assignPlaylist(int page, const JingleLoader::PlaylistRead& read, QString* message)
{
    // Checked before anything is changed, so an unreadable playlist leaves the page with its file,
    // lines and slots.
    if (!read.decoded) {
        *message = playlistUnreadText(read);
        return false;
    }
    at(page).file = read.path;
    PlaylistStore& store = playlist(page);
    store.assign(*read.decoded);
    const QStringList lines = store.lines();
    const int assigned = std::min<int>(int(lines.size()), slotCount);
    // A slot whose file was chosen after the playlist was asked for keeps it.
    const auto chosenSince = [&](int n) { return m_choiceTicket[std::size_t(deckSlot(page, n))] > read.ticket; };

    // With a list of three lines, slots 1 to 3 are shown empty until their loads arrive, 4 to 7
    // are released and emptied, and 8 and 9 stay as they are.
    for (int n = 1; n <= clearedSlots; ++n) {
        if (chosenSince(n)) {
            continue;
        }
        // A slot that gets a new file has its old stream let go by its load; one left without a file is released
        // here, so nothing plays on that its stop button can no longer reach.
        if (n > assigned) {
            release(page, n);
        }
        m_deck.showEmpty(deckSlot(page, n));
    }
    // One ticket serves as the batch of all loads of this playlist.
    const quint64 batch = m_loader.nextTicket();
    for (int n = 1; n <= assigned; ++n) {
        if (chosenSince(n)) {
            continue;
        }
        // The format's own mark for a slot without a file: emptied, and nothing to report.
        if (lines[n - 1] == PlaylistStore::emptyLine) {
            release(page, n);
        } else {
            load(page, n, lines[n - 1], LoadFrom::Playlist, batch);
        }
    }
    return true;
}

// Empties every slot, unlike a short playlist. Pending reads are forgotten first, so that none
// fills the page again afterwards, and without a file the next save picks a new one.
void ShowPages::clear(int page)
{
    m_loader.forgetReads(at(page).bank);
    for (int n = 1; n <= slotCount; ++n) {
        release(page, n);
        m_deck.showEmpty(deckSlot(page, n));
    }
    at(page).file.clear();
    playlist(page).assign(
        PlaylistStore::Decoded{QStringList(slotCount, PlaylistStore::emptyLine), PlaylistStore::Encoding::None});
}

int ShowPages::arrange(const std::vector<showfile::Page>& pages)
{
    const int opened = std::min<int>(int(pages.size()), maxPages);
    // At least one page is kept: remove refuses the last, so counting down to 0 would never end.
    while (count() > std::max(opened, 1)) {
        remove(count());
    }
    for (int page = 1; page <= opened; ++page) {
        if (page > count()) {
            add(QString());
        }
        rename(page, pages[std::size_t(page - 1)].name);
        clear(page);
    }
    // Callers loop to this number and not to the size of their list, which may exceed the page
    // limit.
    return opened;
}

void ShowPages::open(const std::vector<showfile::Page>& pages)
{
    const int opened = arrange(pages);
    for (int page = 1; page <= opened; ++page) {
        QString message;
        if (!loadPlaylist(page, pages[std::size_t(page - 1)].playlist, &message)) {
            Q_EMIT errorReported(message);
        }
    }
}

bool ShowPages::openFile(const QString& path, QString* message)
{
    // Set before the read, because the watch takes the folder it names from here.
    m_showAsked = path;
    const auto read = m_loader.readShow(path);
    if (!read) {
        m_showWatch->start();
        return true;
    }
    return openRead(*read, message);
}

bool ShowPages::openRead(const JingleLoader::ShowRead& read, QString* message)
{
    if (!read.pages) {
        *message = showUnreadText(read.path, read.reason);
        return false;
    }
    // Reached only with a readable show; until here the old pages are untouched.
    const int opened = arrange(*read.pages);
    // Said before the slots fill in: the reports of files still missing follow it.
    const QString relinked = relinkedText(read.relinked, QFileInfo(read.path).absoluteDir());
    if (!relinked.isEmpty()) {
        Q_EMIT errorReported(relinked);
    }
    for (int page = 1; page <= opened; ++page) {
        // Asked for now: the pages were emptied just now, so no slot keeps a file chosen while the show was read.
        JingleLoader::PlaylistRead playlist = read.playlists[std::size_t(page - 1)];
        // If the read was asked for at ticket 5 and a file chosen at 7, the old ticket would spare
        // that emptied slot. A new one, say 9, is later than the choice, so the slot is filled.
        playlist.ticket = m_loader.nextTicket();
        QString unread;
        if (!assignPlaylist(page, playlist, &unread)) {
            Q_EMIT errorReported(unread);
        }
    }
    return true;
}

// False means that another collection is running. Otherwise the outcome is told by showCollected,
// whether it is ready at once or comes later.
bool ShowPages::collect(const QString& showPath)
{
    if (m_loader.collecting()) {
        return false;
    }
    std::vector<showcollect::Page> pages;
    for (int page = 1; page <= count(); ++page) {
        pages.push_back(
            showcollect::Page{name(page), playlistFile(page), playlist(page).lines(), playlist(page).encoding()});
    }
    if (const auto done = m_loader.collectShow(pages, showPath, m_saveCalls)) {
        Q_EMIT showCollected(showcollect::reportText(*done));
    }
    return true;
}

// Writes the playlists first and the show file last, so the show names playlists that have been
// saved. A failure stops before the show file; pages saved by then keep their new paths.
bool ShowPages::save(const QString& path, QString* reason)
{
    const QDir folder = QFileInfo(path).absoluteDir();
    std::vector<showfile::Page> pages;
    QStringList files;
    for (int page = 1; page <= count(); ++page) {
        const QString& own = playlistFile(page);
        // A playlist in a passing folder is treated like none at all: the page gets a new file for
        // the show's folder, with the paths used so far passed along.
        const QString file
            = own.isEmpty() || inPassingFolder(own) ? showfile::newPlaylistFile(folder, name(page), page, files) : own;
        if (!savePlaylist(page, file, reason)) {
            *reason = file + QStringLiteral("\r\n") + *reason;
            return false;
        }
        files.append(file);
        pages.push_back(showfile::Page{name(page), file});
    }
    return showfile::write(path, pages, m_saveCalls, reason);
}

bool ShowPages::inPassingFolder(const QString& file) const
{
    // Cleaned of dots and double separators, because the test below compares plain text.
    const QString folder = QDir::cleanPath(QFileInfo(file).absolutePath());
    return std::any_of(m_passingFolders.begin(), m_passingFolders.end(),
                       [&folder](const QString& start) { return folder.startsWith(start); });
}

bool ShowPages::savePlaylist(int page, const QString& path, QString* reason)
{
    if (!playlist(page).save(path, reason)) {
        return false;
    }
    // The page takes the path only after the write succeeded; on failure it still points to its
    // former file.
    setPlaylistFile(page, path);
    return true;
}
