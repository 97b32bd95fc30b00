#include "tform5.h"

#include "dialogseam.h"
#include "fonts.h"
#include "glyphbutton.h"
#include "tshutdown.h"

#include <QLabel>
#include <QPalette>

TForm5::TForm5(QWidget* mainWindow, ShutdownPlatform& platform)
    : DialogWindow(mainWindow, QStringLiteral("Klangor"), QSize(426, 286), Qt::white, Frame::TitleBar)
    , m_platform(platform)
{
    Image1 = addPicture("Image1", Glyph::ShieldStop, QRect(265, 50, 128, 127));
    const QFont bold = tahomaPx(19, true);
    Label1 = addLabel("Label1", QStringLiteral("Soll der PC wirklich heruntergefahren werden?"), QRect(16, 76, 254, 46),
                      Wrap::Yes, Sizing::Auto, &bold);
    QPalette red = Label1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(red);
    BitBtn1 = addGlyphButton("BitBtn1", Glyph::No, QStringLiteral("nein"), QRect(128, 152, 73, 65));
    BitBtn2 = addGlyphButton("BitBtn2", Glyph::Yes, QStringLiteral("ja"), QRect(224, 152, 73, 65));
    connect(BitBtn1, &GlyphButton::clicked, this, &TForm5::BitBtn1Click);
    connect(BitBtn2, &GlyphButton::clicked, this, &TForm5::BitBtn2Click);
}

void TForm5::BitBtn1Click()
{
    hide();
}

void TForm5::BitBtn2Click()
{
    TShutdown shutdown(m_platform);
    shutdown.Flags = EWX_SHUTDOWN | EWX_POWEROFF;
    if (!shutdown.Execute()) {
        const QString reason = m_platform.errorText(m_platform.lastError());
        DialogSeam::instance().showMessage(this, trimmedSystemMessage(reason));
    }
}
