/*
 * Fills a frameless, fixed-size window with one wrapped paragraph and a button that hides it,
 * leaving the object ready to be shown again.
 */
#include "dialogs/tform4.h"

#include "widgets/glyphbutton.h"

#include <QLabel>

TForm4::TForm4(QWidget* mainWindow)
    : DialogWindow(mainWindow, QStringLiteral("Klangor Hilfe"), QSize(434, 320), QColor(255, 251, 240), Frame::None)
{
    // Auto-sized by default, so the text may grow downward past 52 pixels; from y = 104 it has 119
    // pixels before it reaches the button's top at 223.
    Label1 = addLabel("Label1",
                      QStringLiteral("Das Programm ist selbsterklärend ein Hilfe ist daher eigentlich nicht notwendig. "
                                     "Einen Hinweis möchte ich trotzdem geben. Das Programm wird nicht wirklich "
                                     "installiert sondern nur im gewählten Ordner entpackt. Die Dateiendung *.lst "
                                     "wird nicht in die Systemregistrierung eingetragen."),
                      QRect(32, 104, 376, 52), Wrap::Yes);
    BitBtn1 = addGlyphButton("BitBtn1", Glyph::RedCross, QString(), QRect(363, 223, 55, 55));
    connect(BitBtn1, &GlyphButton::clicked, this, &TForm4::BitBtn1Click);
}

void TForm4::BitBtn1Click()
{
    hide();
}
