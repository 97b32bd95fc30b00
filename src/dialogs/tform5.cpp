/*
 * Asks whether to shut the PC down and, on "ja", runs the request through the PowerOff object it
 * owns. The right to power off is checked first, and a failure of either step ends in one message
 * box, its text stripped of trailing punctuation by trimmedSystemMessage().
 */
#include "dialogs/tform5.h"

#include "widgets/dialogseam.h"
#include "widgets/fonts.h"

#include <QLabel>
#include <QPalette>
#include <utility>

TForm5::TForm5(QWidget* mainWindow, std::unique_ptr<PowerOff> powerOff)
    : ConfirmationWindow(mainWindow,
                         {.caption = QStringLiteral("Klangor"),
                          .clientSize = QSize(426, 286),
                          .picture = Glyph::ShieldStop,
                          .picturePlace = QRect(265, 50, 128, 127),
                          .question = QStringLiteral("Soll der PC wirklich heruntergefahren werden?"),
                          .questionFont = tahomaPx(19, true),
                          .questionPlace = QRect(16, 76, 254, 46),
                          .questionWrap = Wrap::Yes,
                          .noPlace = QRect(128, 152, 73, 65),
                          .yesPlace = QRect(224, 152, 73, 65)})
    , m_powerOff(std::move(powerOff))
{
    QPalette red = Label1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(red);
}

void TForm5::confirmed()
{
    PowerOff::Result result = m_powerOff->canPowerOff();
    if (result.ok) {
        result = m_powerOff->powerOff();
    }
    // Reached with the result of whichever step ran last, so a refused check and a failed request
    // are reported alike. The window stays open in both cases.
    if (!result.ok) {
        DialogSeam::instance().showMessage(this, trimmedSystemMessage(result.reason));
    }
}

QString trimmedSystemMessage(QString text)
{
    // Scans back from the end, so full stops inside the text survive: "A. B.\r\n" becomes "A. B",
    // and a text of only dots and spaces becomes empty.
    qsizetype end = text.size();
    while (end > 0) {
        const QChar c = text.at(end - 1);
        if (c.category() != QChar::Other_Control && c != u' ' && c != u'.') {
            break;
        }
        --end;
    }
    text.truncate(end);
    return text;
}
