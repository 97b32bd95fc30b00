/*
 * Turns a drop's URLs into local paths, lets the caller's function judge them and reports its
 * answer through the dialog seam.
 */
#include "widgets/filedrops.h"

#include "widgets/dialogseam.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

QStringList droppedPaths(const QMimeData& data)
{
    QStringList paths;
    for (const QUrl& url : data.urls()) {
        paths.append(url.isLocalFile() ? url.toLocalFile() : QString());
    }
    return paths;
}

void takeFileDrags(QDragEnterEvent& event)
{
    if (event.mimeData()->hasUrls()) {
        event.acceptProposedAction();
    }
}

void takeFileDrop(QDropEvent& event, QWidget* window, const std::function<QString(const QStringList& paths)>& take)
{
    event.acceptProposedAction();
    const QString message = take(droppedPaths(*event.mimeData()));
    if (!message.isEmpty()) {
        // A non-blocking box lets the drop event finish; a modal one would hold it open until OK.
        DialogSeam::instance().showReport(window, message);
    }
}
