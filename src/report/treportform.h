// The report window: today's plays as the as-run log has them, and the report for the collecting society, a summary
// per work over a range of days, exported into a file the operator chooses (on a stick, say). Reached from the
// settings window; it reads the log's files and changes nothing of the show. The files are read and written on
// threads of their own: a log folder or a stick that does not answer is said in the window, which stays live.
#pragma once

#include "support/offthread.h"

#include <QDate>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

class TReportForm : public QWidget
{
    Q_OBJECT

public:
    explicit TReportForm(QString logFolder, QWidget* parent = nullptr);
    // Waits a moment for a read or an export under way (one that ends while the program is ending must not outlive
    // it), and leaves one that hangs on its medium behind: what it finds later is dropped.
    ~TReportForm() override;

    // What "today" is; tests set their own.
    using Today = std::function<QDate()>;
    void setToday(Today today) { m_today = std::move(today); }

    QTableWidget* PlaysTable = nullptr; // today's plays, the latest last
    QLabel* PlaysLabel = nullptr; // how many, and what could not be read
    QDateEdit* FromDate = nullptr;
    QDateEdit* ToDate = nullptr;
    QPushButton* ExportButton = nullptr;
    QLabel* ExportNote = nullptr; // where the last export went, or why it failed
    QPushButton* CloseButton = nullptr;

    // Reads today's plays again and sets the range to today.
    void refresh();
    void ExportButtonClick();
    void CloseButtonClick();
    // The read or export under way has not come back in time: its medium does not answer, which the window says.
    void MediumPatienceTimeout();

    // Waits up to `timeoutMs` for the reads and exports under way and shows what they found. Returns whether none is
    // left.
    bool waitForWork(int timeoutMs);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Runs `work` on a thread of its own; the function it returns runs on the window's thread with the window, unless
    // the window is gone by then.
    using HandOver = std::function<void(TReportForm&)>;
    void runOffThread(std::function<HandOver()> work);
    void startRead();
    void showPlays(quint64 ticket, QDate today, const QList<QStringList>& plays, const QStringList& notes);

    QString m_logFolder;
    Today m_today;
    QTimer m_mediumPatience; // how long a read or an export may take before its medium counts as not answering
    quint64 m_readTicket = 0; // of the read asked for last
    bool m_reading = false; // a read is under way
    bool m_readAgain = false; // a refresh came while it was
    QString m_exportFolder; // where the export under way goes; empty when none is
    std::shared_ptr<std::atomic<bool>> m_exportWriting; // the export under way has read the log and writes
    int m_underWay = 0; // reads and exports not yet shown
    OffThread m_work; // reads and exports, handed back to this window
};
