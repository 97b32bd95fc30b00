// Files dropped on a window: a drag of files is taken whatever it holds, so that what is refused is refused with a
// message rather than by the desktop's "no entry" sign.
#pragma once

#include <QStringList>
#include <functional>

class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class QWidget;

// The local files of a drag, in its order; an empty text for what is no local file.
QStringList droppedPaths(const QMimeData& data);
// Takes a drag that carries files.
void takeFileDrags(QDragEnterEvent& event);
// Takes a drop: hands its files to `take`, which returns what the operator must be told (empty: nothing), and shows
// that over `window`.
void takeFileDrop(QDropEvent& event, QWidget* window, const std::function<QString(const QStringList& paths)>& take);
