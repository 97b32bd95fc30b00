#include "dialogs/tform3.h"

#include "widgets/fonts.h"
#include "widgets/glyphbutton.h"

#include <QLabel>

TForm3::TForm3(QWidget* mainWindow)
    : DialogWindow(mainWindow, QStringLiteral("Klangor Info"), QSize(439, 320), Qt::white, Frame::None)
{
    Image1 = addPicture("Image1", Glyph::ShieldInfo, QRect(289, 16, 129, 129));
    // Bold Tahoma like the other windows' headings: the MS Sans Serif clone has no bold and cannot be emboldened.
    const QFont title = tahomaPx(13, true);
    Label1 = addLabel("Label1", QStringLiteral("Klangor "), QRect(24, 24, 99, 16), Wrap::No, Sizing::Auto, &title);
    Label3 = addLabel("Label3", QStringLiteral("Version:"), QRect(24, 72, 39, 13));
    Label2 = addLabel("Label2", QString(), QRect(91, 72, 133, 13), Wrap::No, Sizing::Fixed);
    Label4 = addLabel("Label4", QStringLiteral("© 2026 Klangor-Entwickler"), QRect(24, 91, 66, 13));
    // We ship our own audio engine, so the thanks go to the free libraries it is built on.
    Label7 = addLabel(
        "Label7",
        QStringLiteral("Dank an PortAudio, libsndfile, mpg123, SoX und FFTW für den Klang: www.portaudio.com"),
        QRect(24, 120, 199, 26), Wrap::Yes);
    Label5 = addLabel("Label5",
                      QStringLiteral("Sollte die Hupe auf dem Touch nur mit der Maus genutzt werden können, dann "
                                     "überprüfen Sie bitte die Einstellungen Ihres Touchtreibers!"),
                      QRect(24, 167, 289, 41), Wrap::Yes, Sizing::Fixed);
    Label6 = addLabel("Label6",
                      QStringLiteral("Das Programm wurde für einen 12\" Touch-Monitor mit einer Auflösung von 600 x "
                                     "800 Pixel erstellt und optimiert. "),
                      QRect(24, 230, 297, 33), Wrap::Yes, Sizing::Fixed);
    BitBtn1 = addGlyphButton("BitBtn1", Glyph::RedCross, QString(), QRect(352, 210, 55, 55));
    connect(BitBtn1, &GlyphButton::clicked, this, &TForm3::BitBtn1Click);
}

void TForm3::BitBtn1Click()
{
    hide();
}
