// The quit confirmation; at start-up also the box that shows audio errors in its Label1.
#pragma once

#include "dialogs/confirmationwindow.h"

class TForm10 : public ConfirmationWindow
{
    Q_OBJECT

public:
    explicit TForm10(QWidget* mainWindow);

    // Label1's own text, put back after the label has served as an error box.
    static const QString question;
    // At start-up the box shows an audio error instead of its question, and then its question again.
    void showErrorText(const QString& text);
    void restoreQuestion();
    // A line below the buttons that the operator should read before quitting (rows of the log still waiting for
    // their folder); none when empty.
    void setNote(const QString& text);
    QLabel* Label2; // the note

protected:
    void confirmed() override;
};
