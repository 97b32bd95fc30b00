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
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {

// The columns of the log that the table shows, with their widths.
struct ShownColumn
{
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

TReportForm::TReportForm(QString logFolder, QWidget* parent)
    : QWidget(parent)
    , m_logFolder(std::move(logFolder))
    , m_today([] { return QDate::currentDate(); })
{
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
                                                 "Aufführungen und gespielte Sekunden, als Tabelle (CSV) für GEMA, "
                                                 "SUISA oder PRS."),
                                  {8, 88, 658, 48});
    explanation->setWordWrap(true);
    explanation->setFont(tahomaPx(13));
    ExportNote = makeLabel(exportGroup, "ExportNote", QString(), {8, 140, 658, 64});
    ExportNote->setWordWrap(true);

    CloseButton = makeGlyphButton(this, "CloseButton", Glyph::CloseBack, QStringLiteral("zurück"), {692, 360, 92, 80});
    connect(CloseButton, &QPushButton::clicked, this, &TReportForm::CloseButtonClick);
}

void TReportForm::refresh()
{
    const QDate today = m_today();
    const QList<asrun::LoggedPlay> plays = asrun::playsOfDay(m_logFolder, today);
    PlaysTable->setRowCount(int(plays.size()));
    for (int row = 0; row < int(plays.size()); ++row) {
        for (int i = 0; i < int(std::size(shownColumns)); ++i) {
            QString text = plays[row][shownColumns[i].column];
            if (shownColumns[i].column == asrun::StartColumn) {
                text = text.mid(11, 8); // the time of day
            }
            PlaysTable->setItem(row, i, new QTableWidgetItem(text));
        }
    }
    PlaysTable->scrollToBottom();
    PlaysLabel->setText(plays.size() == 1 ? QStringLiteral("1 Titel gespielt")
                                          : QStringLiteral("%1 Titel gespielt").arg(plays.size()));
    FromDate->setDate(today);
    ToDate->setDate(today);
    ExportNote->clear();
}

void TReportForm::ExportButtonClick()
{
    const QDate from = std::min(FromDate->date(), ToDate->date());
    const QDate to = std::max(FromDate->date(), ToDate->date());
    const QString path
        = DialogSeam::instance().saveFileName(this, QDir::homePath() + u'/' + asrun::summaryFileName(from, to),
                                              QStringLiteral("Tabellen (*.csv)"), QStringLiteral("csv"));
    if (path.isEmpty()) {
        return;
    }
    QString error;
    ExportNote->setText(
        asrun::exportSummary(m_logFolder, from, to, path, &error) ? QStringLiteral("Gespeichert: ") + path : error);
}

void TReportForm::CloseButtonClick()
{
    hide();
}

void TReportForm::showEvent(QShowEvent* event)
{
    refresh();
    QWidget::showEvent(event);
}
