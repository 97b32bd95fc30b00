#include "dialogs/tform10.h"

#include "widgets/fonts.h"

#include <QLabel>

const QString TForm10::question = QStringLiteral("Soll das Programm wirklich geschlossen werden?");

// The background is Windows' button-highlight colour, white by default there; Linux desktops have no such
// system colour, so it is white.
TForm10::TForm10(QWidget* mainWindow)
    : ConfirmationWindow(mainWindow,
                         {.caption = QStringLiteral("Klangor 2"),
                          .clientSize = QSize(379, 231),
                          .picture = Glyph::ShieldWarning,
                          .picturePlace = QRect(249, 10, 105, 123),
                          .question = question,
                          .questionFont = tahomaPx(13, true),
                          .questionPlace = QRect(40, 39, 314, 16),
                          .questionWrap = Wrap::No,
                          .noPlace = QRect(88, 104, 73, 65),
                          .yesPlace = QRect(192, 104, 73, 65)})
{
    const QFont font = tahomaPx(11);
    Label2 = addLabel("Label2", QString(), QRect(16, 176, 347, 48), Wrap::Yes, Sizing::Fixed, &font);
    Label2->hide();
}

void TForm10::confirmed()
{
    // Closing the main window ends the program; playing jingles simply end with it. Hiding this window as well
    // ends a modal wait on it, when it serves as the start-up error box.
    mainWindow()->close();
    hide();
}

void TForm10::showErrorText(const QString& text)
{
    Label1->setText(text);
    Label2->hide();
}

void TForm10::restoreQuestion()
{
    Label1->setText(question);
    Label2->setVisible(!Label2->text().isEmpty());
}

void TForm10::setNote(const QString& text)
{
    Label2->setText(text);
    Label2->setVisible(!text.isEmpty() && Label1->text() == question);
}
