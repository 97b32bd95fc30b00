/*
 * Fills a table with the plays the log has for today and writes a summary per work for a range of
 * days, with the file work done away from the window's thread. Showing the window calls refresh,
 * whose read comes back through runOffThread into showPlays; the save button sends an export along
 * the same path. The work gets copies of what it needs and hands back a function, so the widgets
 * change only on the window's thread. One two-second timer covers both jobs and is stopped only
 * when neither is under way.
 */
#include "report/treportform.h"

#include "asrun/play.h"
#include "asrun/societyreport.h"
#include "widgets/dialogseam.h"
#include "widgets/fonts.h"
#include "widgets/framedgroupbox.h"
#include "widgets/glyphbutton.h"
#include "widgets/glyphs.h"
#include "widgets/workingwindow.h"

#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <chrono>
#include <unistd.h>

namespace {

// How long a read of the log or an export may take before the window says that its folder does not answer: a stick
// or a share answers within this, one that hangs never does.
constexpr auto mediumPatience = std::chrono::seconds(2);

// The columns of the log that the table shows, with their widths.
struct ShownColumn
{
    // Index into a row of the log, so the rows given to showPlays must reach at least the highest
    // column named here.
    asrun::Column column;
    const char* header;
    int width;
};
constexpr ShownColumn shownColumns[] = {
    {asrun::StartColumn, "Beginn", 80},        {asrun::SlotColumn, "Platz", 50},
    {asrun::TitleColumn, "Titel", 230},        {asrun::ArtistColumn, "Interpret", 150},
    {asrun::PlayedColumn, "Gespielt (s)", 90}, {asrun::ReasonColumn, "Beendet durch", 140},
};

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Folder names and notes from the log end up in these labels; with Qt's default, text that
    // looks like markup would be rendered instead of shown as it is.
    label->setTextFormat(Qt::PlainText);
    label->setFont(tahomaPx(13, true));
    label->setGeometry(geometry);
    return label;
}

QDateEdit* makeDate(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(name);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edit->setCalendarPopup(true);
    edit->setFont(tahomaPx(18, true));
    edit->setGeometry(geometry);
    return edit;
}

} // namespace

// What the threads share with the window; it outlives the window while a thread still runs.
TReportForm::TReportForm(QString logFolder, QWidget* parent)
    : QWidget(parent)
    , m_logFolder(std::move(logFolder))
    , m_today([] { return QDate::currentDate(); })
    , m_work(*this, 0)
{
    // One message per start is enough: a repeating timer would write it again every two seconds
    // while the medium hangs.
    m_mediumPatience.setSingleShot(true);
    m_mediumPatience.setInterval(mediumPatience);
    connect(&m_mediumPatience, &QTimer::timeout, this, &TReportForm::MediumPatienceTimeout);
    setUpWorkingWindow(*this, QStringLiteral("ReportForm"), QStringLiteral("Klangor Protokoll"));

    auto* playsGroup = new FramedGroupBox(" Heute gespielt ", this);
    playsGroup->setObjectName("PlaysGroup");
    playsGroup->setGeometry(8, 8, 776, 330);
    PlaysTable = new QTableWidget(0, int(std::size(shownColumns)), playsGroup);
    PlaysTable->setObjectName("PlaysTable");
    PlaysTable->setGeometry(8, 20, 760, 276);
    PlaysTable->setFont(tahomaPx(13));
    PlaysTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PlaysTable->setSelectionMode(QAbstractItemView::NoSelection);
    PlaysTable->verticalHeader()->hide();
    PlaysTable->verticalHeader()->setDefaultSectionSize(30); // rows a finger can scroll
    PlaysTable->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    for (int i = 0; i < int(std::size(shownColumns)); ++i) {
        PlaysTable->setHorizontalHeaderItem(i, new QTableWidgetItem(QString::fromUtf8(shownColumns[i].header)));
        PlaysTable->setColumnWidth(i, shownColumns[i].width);
    }
    PlaysLabel = makeLabel(playsGroup, "PlaysLabel", QString(), {8, 300, 760, 24});

    auto* exportGroup = new FramedGroupBox(" Meldung für die Verwertungsgesellschaft ", this);
    exportGroup->setObjectName("ExportGroup");
    exportGroup->setGeometry(8, 346, 674, 212);
    makeLabel(exportGroup, "FromLabel", QStringLiteral("von"), {8, 28, 60, 44});
    FromDate = makeDate(exportGroup, "FromDate", {68, 28, 180, 44});
    makeLabel(exportGroup, "ToLabel", QStringLiteral("bis"), {266, 28, 40, 44});
    ToDate = makeDate(exportGroup, "ToDate", {306, 28, 180, 44});
    ExportButton
        = makeGlyphButton(exportGroup, "ExportButton", Glyph::Yes, QStringLiteral("Speichern …"), {504, 20, 162, 60});
    connect(ExportButton, &QPushButton::clicked, this, &TReportForm::ExportButtonClick);
    auto* explanation = makeLabel(exportGroup, "ExportExplanation",
                                  QStringLiteral("Je Werk: Titel, Interpret, Komponist, ISRC, Länge, Anzahl der "
                                                 "Aufführungen und gespielte Sekunden, als Tabelle (CSV und Excel) für "
                                                 "GEMA, SUISA oder PRS."),
                                  {8, 88, 658, 48});
    explanation->setWordWrap(true);
    explanation->setFont(tahomaPx(13));
    ExportNote = makeLabel(exportGroup, "ExportNote", QString(), {8, 140, 658, 64});
    ExportNote->setWordWrap(true);

    CloseButton = makeGlyphButton(this, "CloseButton", Glyph::CloseBack, QStringLiteral("zurück"), {692, 360, 92, 80});
    connect(CloseButton, &QPushButton::clicked, this, &TReportForm::CloseButtonClick);
}

TReportForm::~TReportForm()
{
    // Short: the program's end must not wait on a medium that hangs.
    m_work.letGo(std::chrono::milliseconds(200));
}

void TReportForm::runOffThread(std::function<HandOver()> work)
{
    // Counted before the work starts, so that waitForWork cannot find zero while something is
    // still on its way.
    ++m_underWay;
    const auto handOver = [this](const HandOver& result) {
        // Counted down in the same call that shows the result. When that result starts another
        // read, the count is up again before this returns, so a waiter goes on waiting for the
        // second read too.
        --m_underWay;
        result(*this);
    };
    if (!m_work.run<HandOver>(work, handOver)) {
        handOver(work()); // without a thread to be had, the window waits this once
    }
}

bool TReportForm::waitForWork(int timeoutMs)
{
    return m_work.waitUntil([this] { return m_underWay == 0; }, std::chrono::milliseconds(timeoutMs));
}

void TReportForm::refresh()
{
    const QDate today = m_today();
    FromDate->setDate(today);
    ToDate->setDate(today);
    // The note of a finished export goes when the window is shown again; while an export is under
    // way, its progress or the message about its folder stays.
    if (m_exportFolder.isEmpty()) {
        ExportNote->clear();
    }
    // One read at a time: on a folder that hangs, repeated refreshes only set the flag instead of
    // piling up threads. Three refreshes during one read lead to one more read, not three.
    if (m_reading) {
        m_readAgain = true; // once the read under way is back
        return;
    }
    startRead();
}

void TReportForm::startRead()
{
    const quint64 ticket = ++m_readTicket;
    const QDate today = m_today();
    // These must be set before runOffThread: if no thread can be had, showPlays has already run
    // when that call returns, and setting m_reading afterwards would leave it true with no read to
    // clear it.
    m_reading = true;
    m_readAgain = false;
    m_mediumPatience.start();
    // Everything is captured by value because the thread may outlive the window; only the returned
    // function touches the form.
    runOffThread([ticket, today, folder = m_logFolder]() -> HandOver {
        QStringList notes;
        QList<asrun::LoggedPlay> plays = asrun::playsEndedOn(folder, today, &notes);
        return [ticket, today, plays = std::move(plays), notes](TReportForm& form) {
            form.showPlays(ticket, today, plays, notes);
        };
    });
}

void TReportForm::showPlays(quint64 ticket, QDate today, const QList<QStringList>& plays, const QStringList& notes)
{
    m_reading = false;
    // The result in hand is dropped unshown. startRead sets m_reading again and gives the new read
    // its own full two seconds.
    if (m_readAgain) {
        startRead(); // the day may have changed, or the log grown, meanwhile
        return;
    }
    if (ticket != m_readTicket) {
        return;
    }
    PlaysTable->setRowCount(int(plays.size()));
    for (int row = 0; row < int(plays.size()); ++row) {
        for (int i = 0; i < int(std::size(shownColumns)); ++i) {
            QString text = plays[row][shownColumns[i].column];
            if (shownColumns[i].column == asrun::StartColumn) {
                // The time of day, with the day before it for a play that began before midnight.
                const QDateTime start = asrun::timeFromText(text);
                // Compared with the day the read was made for, not the day it is now. For a read
                // of 5 May, a start at 23:58:10 on 4 May shows as "04.05. 23:58:10", one at
                // 00:03:00 on 5 May as "00:03:00".
                text = start.toString(start.date() == today ? QStringLiteral("HH:mm:ss")
                                                            : QStringLiteral("dd.MM. HH:mm:ss"));
            }
            // The table owns its items and deletes the one it replaces, so refilling leaks
            // nothing.
            PlaysTable->setItem(row, i, new QTableWidgetItem(text));
        }
    }
    PlaysTable->scrollToBottom();
    QString text = plays.size() == 1 ? QStringLiteral("1 Titel gespielt")
                                     : QStringLiteral("%1 Titel gespielt").arg(plays.size());
    if (!notes.isEmpty()) {
        text += QStringLiteral(" (%1)").arg(notes.join(QStringLiteral("; ")));
    }
    PlaysLabel->setText(text);
    // An export still under way needs the timer; its own hand-over stops it.
    if (m_exportFolder.isEmpty()) {
        m_mediumPatience.stop();
    }
}

void TReportForm::ExportButtonClick()
{
    // The two dates may be entered in either order: from the 20th to the 3rd exports the 3rd to
    // the 20th.
    const QDate from = std::min(FromDate->date(), ToDate->date());
    const QDate to = std::max(FromDate->date(), ToDate->date());
    const QString path
        = DialogSeam::instance().saveFileName(this, QDir::homePath() + u'/' + asrun::summaryFileName(from, to),
                                              QStringLiteral("Tabellen (*.csv *.xlsx)"), QStringLiteral("csv"));
    if (path.isEmpty()) {
        return;
    }
    // Also the mark that an export is under way, for refresh, showPlays and the timeout, so it
    // must be set before the work starts and cleared when it ends.
    m_exportFolder = QFileInfo(path).absolutePath();
    // Shared with the thread, which may still set it after the window is gone. The disabled button
    // keeps a second export from replacing it meanwhile.
    m_exportWriting = std::make_shared<std::atomic<bool>>(false);
    ExportButton->setEnabled(false);
    ExportNote->setText(QStringLiteral("Wird gespeichert …"));
    // Starting a running timer begins its interval anew, so a read already under way gets another
    // two seconds as well.
    m_mediumPatience.start();
    runOffThread([folder = m_logFolder, from, to, path, writing = m_exportWriting]() -> HandOver {
        const asrun::Summary summary = asrun::summarize(folder, from, to);
        // Set between reading the log and writing the tables, so that a timeout names the folder
        // that is being waited for.
        writing->store(true);
        QString message;
        // Success and failure both reach the operator through the message alone.
        asrun::exportSummary(summary, path, {::write, ::fsync}, &message);
        return [message](TReportForm& form) {
            form.m_exportFolder.clear();
            form.ExportButton->setEnabled(true);
            form.ExportNote->setText(message);
            if (!form.m_reading) {
                form.m_mediumPatience.stop();
            }
        };
    });
}

void TReportForm::MediumPatienceTimeout()
{
    const QString notAnswering = QStringLiteral("Der Ordner antwortet nicht: ");
    if (m_reading) {
        // Rows from an earlier read must not stand above a message that the log cannot be reached.
        // The read still counts as under way, and if it does come back, showPlays fills the table
        // again.
        PlaysTable->setRowCount(0);
        PlaysLabel->setText(notAnswering + m_logFolder);
    }
    if (!m_exportFolder.isEmpty()) {
        // The log's folder while the export reads it, then the one it writes to.
        ExportNote->setText(notAnswering + (m_exportWriting->load() ? m_exportFolder : m_logFolder));
    }
}

void TReportForm::CloseButtonClick()
{
    // Only hidden: work under way goes on and its result still lands in the widgets.
    hide();
}

void TReportForm::showEvent(QShowEvent* event)
{
    refresh();
    QWidget::showEvent(event);
}
