// A confirmation: a picture, a question, "nein" and "ja". "nein" only hides the window; what "ja" does is the
// confirmation's own. The quit and the shutdown confirmations are this window with their texts and actions.
#pragma once

#include "dialogs/dialogwindow.h"

#include <QFont>

class QLabel;
class GlyphButton;

class ConfirmationWindow : public DialogWindow
{
    Q_OBJECT

public:
    QLabel* Image1;
    QLabel* Label1; // the question
    GlyphButton* BitBtn1; // "nein"
    GlyphButton* BitBtn2; // "ja"

    void BitBtn1Click();
    void BitBtn2Click();

protected:
    // Where a confirmation's parts stand and what it asks; the window has a title bar and a white ground.
    struct Design
    {
        QString caption;
        QSize clientSize;
        Glyph picture;
        QRect picturePlace;
        QString question;
        QFont questionFont;
        QRect questionPlace;
        Wrap questionWrap;
        QRect noPlace;
        QRect yesPlace;
    };

    ConfirmationWindow(QWidget* mainWindow, const Design& design);

    // What "ja" does.
    virtual void confirmed() = 0;
};
