#include "widgets/dialogseam.h"

#include <QAbstractButton>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace {

// Without a title of its own a message box would show the executable's file name.
const QString messageTitle = QStringLiteral("Klangor");

// The object name of the boxes showReport puts up.
const QString reportName = QStringLiteral("report");

// The boxes' OK is a finger's target on the touch screen like every other button of the program, not the desktop's
// button for a mouse.
constexpr QSize okSize{96, 40};

void fitForTouch(QMessageBox& box)
{
    if (QAbstractButton* ok = box.button(QMessageBox::Ok)) {
        ok->setMinimumSize(okSize);
    }
}

// Qt's own dialogs, not the desktop's: only they speak the program's German whatever the system's language is.
constexpr QFileDialog::Options fileDialogOptions = QFileDialog::DontUseNativeDialog;

// Ends a local event loop as soon as the watched window is hidden, however that happens (its own button, the title
// bar, code elsewhere). Minimising also sends a hide event but leaves the window visible, so that does not count.
class HideWatcher : public QObject
{
public:
    explicit HideWatcher(QEventLoop& loop)
        : loop_(loop)
    { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && !static_cast<QWidget*>(watched)->isVisible()) {
            loop_.quit();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QEventLoop& loop_;
};

class QtDialogs final : public DialogSeam
{
public:
    void showMessage(QWidget* owner, const QString& text) override
    {
        QMessageBox box(QMessageBox::NoIcon, messageTitle, text, QMessageBox::Ok, owner);
        fitForTouch(box);
        box.exec();
    }

    void showReport(QWidget* owner, const QString& text) override
    {
        // The same report again (a press after press while the output is gone, a remote that keeps sending) brings
        // the box that is up to the front instead of piling boxes over the slots.
        if (owner) {
            for (QMessageBox* open : owner->findChildren<QMessageBox*>(reportName, Qt::FindDirectChildrenOnly)) {
                if (open->isVisible() && open->text() == text) {
                    open->raise();
                    return;
                }
            }
        }
        auto* box = new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, owner);
        fitForTouch(*box);
        box->setObjectName(reportName);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
    }

    void runModal(QWidget& window) override
    {
        // Modality only takes effect when set while the window is hidden.
        window.hide();
        const Qt::WindowModality previous = window.windowModality();
        window.setWindowModality(Qt::ApplicationModal);

        QEventLoop loop;
        HideWatcher watcher(loop);
        QPointer<QWidget> guard(&window);
        QObject::connect(&window, &QObject::destroyed, &loop, &QEventLoop::quit);
        window.installEventFilter(&watcher);
        window.show();
        window.raise();
        window.activateWindow();
        if (window.isVisible()) {
            loop.exec(QEventLoop::DialogExec);
        }
        if (guard) {
            window.removeEventFilter(&watcher);
            window.setWindowModality(previous);
        }
    }

    QString openFileName(QWidget* owner, const QString& dir, const QString& filter) override
    {
        return QFileDialog::getOpenFileName(owner, QString(), dir, filter, nullptr, fileDialogOptions);
    }

    QString saveFileName(QWidget* owner, const QString& proposedPath, const QString& filter,
                         const QString& defaultSuffix) override
    {
        QFileDialog dialog(owner, QString(), proposedPath, filter);
        dialog.setOptions(fileDialogOptions);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(defaultSuffix);
        dialog.selectFile(proposedPath);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return {};
        }
        return dialog.selectedFiles().constFirst();
    }
};

DialogSeam* installedSeam = nullptr;

} // namespace

DialogSeam& DialogSeam::instance()
{
    static QtDialogs qtDialogs;
    return installedSeam ? *installedSeam : qtDialogs;
}

void DialogSeam::install(DialogSeam* seam)
{
    installedSeam = seam;
}
