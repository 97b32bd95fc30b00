/*
 * Gives a window its name, title and the shared look, changing a copy of its palette.
 */
#include "widgets/workingwindow.h"

#include "widgets/fonts.h"

#include <QPalette>
#include <QWidget>

void setUpWorkingWindow(QWidget& window, const QString& name, const QString& title)
{
    window.setObjectName(name);
    window.setWindowTitle(title);
    window.setFont(tahomaPx(11));
    QPalette buttonFace = window.palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    window.setPalette(buttonFace);
    // A plain QWidget used as a child does not fill its background unless told to.
    window.setAutoFillBackground(true);
    window.setFixedSize(792, 566);
}
