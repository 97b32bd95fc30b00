/*
 * Lays out the pages window and turns its presses into calls on the console. The constructor makes
 * the controls, connects them and the console's signals, and draws once; after that draw() runs
 * again on each of the four console signals connected to it. The handlers that need a file first
 * ask for a path, do nothing when it comes back empty, and record its folder in the shared
 * DialogFolder before they call the console.
 */
#include "settings/pageswindow.h"

#include "console/jingleconsole.h"
#include "settings/dialogfolder.h"
#include "widgets/controls.h"
#include "widgets/dialogseam.h"
#include "widgets/fonts.h"
#include "widgets/workingwindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The page buttons in a column on the left, the actions on the right; every target a finger's size.
constexpr int pageButtonHeight = 55;
// One row takes 55 + 10 = 65 pixels, so the eighth button starts at 16 + 7 * 65 = 471. actionAt
// uses the same step, which keeps both columns level.
constexpr int pageButtonGap = 10;
constexpr QRect firstPageButton{16, 16, 400, pageButtonHeight};
constexpr int actionX = 440;
constexpr QSize actionSize{336, pageButtonHeight};

QPushButton* makeTextButton(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* button = makeControl<QPushButton>(parent, name, geometry);
    button->setText(text);
    button->setFont(tahomaPx(16, true));
    return button;
}

QRect actionAt(int row)
{
    return {QPoint(actionX, firstPageButton.y() + row * (pageButtonHeight + pageButtonGap)), actionSize};
}

} // namespace

PagesWindow::PagesWindow(JingleConsole& console, DialogFolder& dialogFolder, QWidget* parent)
    : QWidget(parent)
    , m_console(console)
    , m_dialogFolder(dialogFolder)
{
    setUpWorkingWindow(*this, QStringLiteral("PagesForm"), QStringLiteral("Klangor Seiten"));
    for (int i = 0; i < maxPages; ++i) {
        auto* button = makeTextButton(this, "", QString(),
                                      firstPageButton.translated(0, i * (pageButtonHeight + pageButtonGap)));
        // The object name carries the page number, counted from 1, and replaces the empty name
        // given above.
        button->setObjectName(QStringLiteral("PageButton%1").arg(i + 1));
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 12px; }"));
        // i is captured by value because the loop variable is gone when the click comes.
        connect(button, &QPushButton::clicked, this, [this, i] { m_console.showPage(i + 1); });
        m_pageButtons[std::size_t(i)] = button;
    }

    // The first action row is shared: the field keeps 336 - 110 = 226 pixels and the rename button
    // starts at 236, which leaves a gap of 10.
    m_name = makeControl<QLineEdit>(this, "PageName", actionAt(0).adjusted(0, 8, -110, -8));
    m_name->setFont(tahomaPx(16));
    m_rename = makeTextButton(this, "RenameButton", QStringLiteral("Name"), actionAt(0).adjusted(236, 0, 0, 0));
    m_add = makeTextButton(this, "AddPageButton", QStringLiteral("Neue Seite aus Playliste …"), actionAt(1));
    m_remove = makeTextButton(this, "RemovePageButton", QStringLiteral("Diese Seite entfernen"), actionAt(2));
    m_open = makeTextButton(this, "OpenShowButton", QStringLiteral("Show öffnen …"), actionAt(4));
    m_save = makeTextButton(this, "SaveShowButton", QStringLiteral("Show speichern …"), actionAt(5));
    m_collect = makeTextButton(this, "CollectShowButton", QStringLiteral("Show sammeln …"), actionAt(6));
    m_note = makeControl<QLabel>(this, "ShowNote", actionAt(3));
    m_note->setFont(tahomaPx(13, true));
    m_note->setWordWrap(true);
    m_back = makeTextButton(this, "BackButton", QStringLiteral("zurück"), actionAt(7));
    connect(m_name, &QLineEdit::returnPressed, this, &PagesWindow::renamePage);
    connect(m_rename, &QPushButton::clicked, this, &PagesWindow::renamePage);
    connect(m_add, &QPushButton::clicked, this, &PagesWindow::addPage);
    connect(m_remove, &QPushButton::clicked, this, &PagesWindow::removePage);
    connect(m_open, &QPushButton::clicked, this, &PagesWindow::openShow);
    connect(m_save, &QPushButton::clicked, this, &PagesWindow::saveShow);
    connect(m_collect, &QPushButton::clicked, this, &PagesWindow::collectShow);
    connect(m_back, &QPushButton::clicked, this, &QWidget::hide);

    connect(&m_console, &JingleConsole::pagesChanged, this, &PagesWindow::draw);
    connect(&m_console, &JingleConsole::pageShown, this, &PagesWindow::draw);
    connect(&m_console, &JingleConsole::pageSlotStarted, this, &PagesWindow::draw);
    connect(&m_console, &JingleConsole::pageSlotStopped, this, &PagesWindow::draw);
    connect(&m_console, &JingleConsole::showNote, m_note, &QLabel::setText);
    connect(&m_console, &JingleConsole::showCollected, this,
            [this](const QString& text) { DialogSeam::instance().showReport(this, text); });
    // draw() uses the page buttons, m_name, m_add and m_remove, so it may run only once they are
    // made. Without this call the window would stay unfilled until the console's first signal.
    draw();
}

void PagesWindow::draw()
{
    for (int i = 0; i < maxPages; ++i) {
        QPushButton* button = m_pageButtons[std::size_t(i)];
        const int page = i + 1;
        // All eight buttons exist from the start and the spare ones are hidden. The console is
        // asked for names only up to pageCount().
        button->setVisible(page <= m_console.pageCount());
        if (page > m_console.pageCount()) {
            continue;
        }
        // The page shown is marked, and so is each page with a jingle playing.
        const bool shown = page == m_console.shownPage();
        // The name is filled in last, so a text such as "%1" within it is not taken for a
        // placeholder.
        QString text
            = QStringLiteral("%1 %2   %3").arg(QChar(shown ? u'»' : u' ')).arg(page).arg(m_console.pageName(page));
        if (m_console.pagePlaying(page)) {
            text += QStringLiteral("   (spielt)");
        }
        button->setText(text);
        QFont font = button->font();
        font.setUnderline(shown);
        button->setFont(font);
    }
    m_name->setText(m_console.pageName(m_console.shownPage()));
    // At eight pages there is no button left for another one, and the last remaining page cannot
    // be removed from here.
    m_add->setEnabled(m_console.pageCount() < maxPages);
    m_remove->setEnabled(m_console.pageCount() > 1);
}

void PagesWindow::addPage()
{
    const QString path = DialogSeam::instance().openFileName(this, m_dialogFolder.folder(), playlistFilter);
    if (path.isEmpty()) {
        return;
    }
    m_dialogFolder.chose(path);
    // A result of 0 means there is no new page, so nothing is shown or loaded.
    const int page = m_console.addPage(ShowPages::pageNameOf(path));
    if (page == 0) {
        return;
    }
    // The new page is already on show when its playlist is read, so a failed load is reported over
    // it.
    m_console.showPage(page);
    QString message;
    if (!m_console.loadPlaylist(page, path, &message)) {
        DialogSeam::instance().showMessage(this, message);
    }
}

void PagesWindow::removePage()
{
    m_console.removePage(m_console.shownPage());
}

// Reached from the button and from the return key in the field. White space at both ends is cut;
// an empty text is passed on as it is.
void PagesWindow::renamePage()
{
    m_console.renamePage(m_console.shownPage(), m_name->text().trimmed());
}

void PagesWindow::openShow()
{
    const QString path = DialogSeam::instance().openFileName(this, m_dialogFolder.folder(), showFilter);
    if (path.isEmpty()) {
        return;
    }
    m_dialogFolder.chose(path);
    QString message;
    if (!m_console.openShowFile(path, &message)) {
        DialogSeam::instance().showMessage(this, message);
    }
}

void PagesWindow::saveShow()
{
    DialogSeam& dialogs = DialogSeam::instance();
    const QString path
        = dialogs.saveFileName(this, m_dialogFolder.folder() + QStringLiteral("Show.kshow"), showFilter, "kshow");
    if (path.isEmpty()) {
        return;
    }
    m_dialogFolder.chose(path);
    QString reason;
    if (!m_console.saveShow(path, &reason)) {
        dialogs.showMessage(this,
                            QStringLiteral("Die Show konnte nicht gespeichert werden:\r\n") + path
                                + QStringLiteral("\r\n") + reason);
    }
}

// Unlike saveShow, this looks at no result: the report comes through showCollected, which the
// constructor connects to the report dialog.
void PagesWindow::collectShow()
{
    const QString path = DialogSeam::instance().saveFileName(
        this, m_dialogFolder.folder() + QStringLiteral("Show.kshow"), showFilter, "kshow");
    if (path.isEmpty()) {
        return;
    }
    m_dialogFolder.chose(path);
    m_console.collectShow(path);
}
