// The one way the program asks the operator something or tells him something in a standard dialog. The real
// implementation uses Qt's dialogs; tests install one that answers in advance, so no test waits for a person.
#pragma once

#include <QString>

class QWidget;

class DialogSeam
{
public:
    virtual ~DialogSeam() = default;

    // A modal message box with the text and an OK button, owned by `owner`.
    virtual void showMessage(QWidget* owner, const QString& text) = 0;
    // A message box with the text and an OK button, owned by `owner`, that blocks nothing: it returns at once, and
    // the windows stay usable while the box is up. The box goes when it is closed. While a box with the same text
    // is up, that one comes to the front instead of a second.
    virtual void showReport(QWidget* owner, const QString& text) = 0;
    // Shows `window` modally and returns when it has been hidden or closed.
    virtual void runModal(QWidget& window) = 0;
    // The chosen file's full path, or an empty text when the operator cancels. `filter` is a Qt name filter.
    virtual QString openFileName(QWidget* owner, const QString& dir, const QString& filter) = 0;
    // The chosen file's full path, or an empty text when the operator cancels. `proposedPath` is the folder and
    // the proposed file name; `defaultSuffix` is added to a name typed without an extension. Replacing an existing
    // file is confirmed by the dialog.
    virtual QString saveFileName(QWidget* owner, const QString& proposedPath, const QString& filter,
                                 const QString& defaultSuffix)
        = 0;

    // The seam the program uses: Qt's dialogs unless a test has installed another.
    static DialogSeam& instance();
    static void install(DialogSeam* seam); // nullptr puts Qt's dialogs back
};
