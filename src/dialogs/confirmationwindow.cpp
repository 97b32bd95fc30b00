/*
 * Builds the window from the Design handed up by a derived class and wires its two buttons: one
 * hides the window, the other runs the derived class's confirmed().
 */
#include "dialogs/confirmationwindow.h"

#include "widgets/glyphbutton.h"

#include <QLabel>

ConfirmationWindow::ConfirmationWindow(QWidget* mainWindow, const Design& design)
    : DialogWindow(mainWindow, design.caption, design.clientSize, Qt::white, Frame::TitleBar)
{
    Image1 = addPicture("Image1", design.picture, design.picturePlace);
    Label1 = addLabel("Label1", design.question, design.questionPlace, design.questionWrap, Sizing::Auto,
                      &design.questionFont);
    BitBtn1 = addGlyphButton("BitBtn1", Glyph::No, QStringLiteral("nein"), design.noPlace);
    BitBtn2 = addGlyphButton("BitBtn2", Glyph::Yes, QStringLiteral("ja"), design.yesPlace);
    connect(BitBtn1, &GlyphButton::clicked, this, &ConfirmationWindow::BitBtn1Click);
    connect(BitBtn2, &GlyphButton::clicked, this, &ConfirmationWindow::BitBtn2Click);
}

void ConfirmationWindow::BitBtn1Click()
{
    hide();
}

void ConfirmationWindow::BitBtn2Click()
{
    // The window is not hidden here: the override decides, so a confirmation can leave its
    // question standing after the action failed.
    confirmed();
}
