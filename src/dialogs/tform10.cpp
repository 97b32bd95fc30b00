#include "tform10.h"

#include "fonts.h"
#include "glyphbutton.h"

#include <QLabel>

const QString TForm10::question = QStringLiteral("Soll das Programm wirklich geschlossen werden?");

// The background is Windows' button-highlight colour, white by default there; Linux desktops have no such
// system colour, so it is white.
TForm10::TForm10(QWidget* mainWindow)
    : DialogWindow(mainWindow, QStringLiteral("Klangor 2"), QSize(379, 231), Qt::white, Frame::TitleBar)
{
    Image1 = addPicture("Image1", Glyph::ShieldWarning, QRect(249, 10, 105, 123));
    const QFont bold = tahomaPx(13, true);
    Label1 = addLabel("Label1", question, QRect(40, 39, 314, 16), Wrap::No, Sizing::Auto, &bold);
    BitBtn1 = addGlyphButton("BitBtn1", Glyph::No, QStringLiteral("nein"), QRect(88, 104, 73, 65));
    BitBtn2 = addGlyphButton("BitBtn2", Glyph::Yes, QStringLiteral("ja"), QRect(192, 104, 73, 65));
    connect(BitBtn1, &GlyphButton::clicked, this, &TForm10::BitBtn1Click);
    connect(BitBtn2, &GlyphButton::clicked, this, &TForm10::BitBtn2Click);
}

void TForm10::BitBtn1Click()
{
    hide();
}

void TForm10::BitBtn2Click()
{
    // Closing the main window ends the program; playing jingles simply end with it. Hiding this window as well
    // ends a modal wait on it, when it serves as the start-up error box.
    mainWindow()->close();
    hide();
}
