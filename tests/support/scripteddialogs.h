// Dialog answers for tests: file names are queued before the code under test asks for them, messages and modal
// windows are recorded, so no test ever waits for a person.
#pragma once

#include "widgets/dialogseam.h"

#include <QString>
#include <deque>
#include <functional>
#include <vector>

class QWidget;

class ScriptedDialogs : public DialogSeam
{
public:
    struct Message
    {
        QWidget* owner;
        QString text;
        bool blocking; // shown modally (showMessage), not as a report that blocks nothing (showReport)
    };
    struct FileRequest
    {
        QWidget* owner;
        QString dirOrProposedPath; // the open dialog's folder, or the save dialog's proposed path
        QString filter;
        QString defaultSuffix; // empty for open dialogs
    };

    // Answers for the next file dialogs, in order; an empty text answers as if the operator cancelled. A dialog asked
    // for with no answer queued fails the running test and is answered as cancelled.
    void queueOpenFileName(const QString& path) { openAnswers_.push_back(path); }
    void queueSaveFileName(const QString& path) { saveAnswers_.push_back(path); }
    std::size_t pendingOpenAnswers() const { return openAnswers_.size(); }
    std::size_t pendingSaveAnswers() const { return saveAnswers_.size(); }

    // Runs inside runModal while `window` is shown, e.g. to read its labels or to press one of its buttons.
    std::function<void(QWidget& window)> onRunModal;

    const std::vector<Message>& messages() const { return messages_; }
    const std::vector<QWidget*>& modalRuns() const { return modalRuns_; }
    const std::vector<FileRequest>& openRequests() const { return openRequests_; }
    const std::vector<FileRequest>& saveRequests() const { return saveRequests_; }

    void showMessage(QWidget* owner, const QString& text) override;
    void showReport(QWidget* owner, const QString& text) override;
    // Records the window, shows it, runs onRunModal, and hides the window if it is still visible: like the real
    // dialog, it returns only with the window hidden.
    void runModal(QWidget& window) override;
    QString openFileName(QWidget* owner, const QString& dir, const QString& filter) override;
    QString saveFileName(QWidget* owner, const QString& proposedPath, const QString& filter,
                         const QString& defaultSuffix) override;

private:
    std::deque<QString> openAnswers_;
    std::deque<QString> saveAnswers_;
    std::vector<Message> messages_;
    std::vector<QWidget*> modalRuns_;
    std::vector<FileRequest> openRequests_;
    std::vector<FileRequest> saveRequests_;
};

// Installs a seam for the lifetime of this object and puts Qt's dialogs back afterwards.
class ScopedDialogSeam
{
public:
    explicit ScopedDialogSeam(DialogSeam& seam) { DialogSeam::install(&seam); }
    ~ScopedDialogSeam() { DialogSeam::install(nullptr); }
    ScopedDialogSeam(const ScopedDialogSeam&) = delete;
    ScopedDialogSeam& operator=(const ScopedDialogSeam&) = delete;
};
