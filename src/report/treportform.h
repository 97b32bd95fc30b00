// The report window: today's plays as the as-run log has them, and the report for the collecting society, a summary
// per work over a range of days, exported into a file the operator chooses (on a stick, say). Reached from the
// settings window; it reads the log's files and changes nothing of the show.
#pragma once

#include <QDate>
#include <QWidget>
#include <functional>

class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

class TReportForm : public QWidget
{
    Q_OBJECT

public:
    explicit TReportForm(QString logFolder, QWidget* parent = nullptr);

    // What "today" is; tests set their own.
    using Today = std::function<QDate()>;
    void setToday(Today today) { m_today = std::move(today); }

    QTableWidget* PlaysTable = nullptr; // today's plays, the latest last
    QLabel* PlaysLabel = nullptr; // how many
    QDateEdit* FromDate = nullptr;
    QDateEdit* ToDate = nullptr;
    QPushButton* ExportButton = nullptr;
    QLabel* ExportNote = nullptr; // where the last export went, or why it failed
    QPushButton* CloseButton = nullptr;

    // Reads today's plays again and sets the range to today.
    void refresh();
    void ExportButtonClick();
    void CloseButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_logFolder;
    Today m_today;
};
