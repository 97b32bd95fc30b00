// The look the working windows share: the toolkit's button face as background, Tahoma at 11 px, and the touch
// screen's fixed client size.
#pragma once

class QString;
class QWidget;

void setUpWorkingWindow(QWidget& window, const QString& name, const QString& title);
