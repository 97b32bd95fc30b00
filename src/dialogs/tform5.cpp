#include "dialogs/tform5.h"

#include "dialogs/tshutdown.h"
#include "widgets/dialogseam.h"
#include "widgets/fonts.h"

#include <QLabel>
#include <QPalette>

TForm5::TForm5(QWidget* mainWindow, ShutdownPlatform& platform)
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
    , m_platform(platform)
{
    QPalette red = Label1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(red);
}

void TForm5::confirmed()
{
    TShutdown shutdown(m_platform);
    shutdown.Flags = EWX_SHUTDOWN | EWX_POWEROFF;
    if (!shutdown.Execute()) {
        const QString reason = m_platform.errorText(m_platform.lastError());
        DialogSeam::instance().showMessage(this, trimmedSystemMessage(reason));
    }
}
