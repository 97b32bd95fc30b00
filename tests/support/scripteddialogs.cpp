/*
 * Stands in for the file and message dialogs: each call is recorded, and file names come from
 * queues filled beforehand. Open and save requests have separate queues, so their relative order
 * does not matter.
 */
#include "support/scripteddialogs.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Running out of answers fails the test without throwing, and the code under test goes on as after
// a cancel.
QString takeAnswer(std::deque<QString>& answers, const char* dialog)
{
    if (answers.empty()) {
        ADD_FAILURE() << "The code asked for a " << dialog << " file name, but the test queued no answer";
        return {};
    }
    QString answer = answers.front();
    answers.pop_front();
    return answer;
}

} // namespace

void ScriptedDialogs::showMessage(QWidget* owner, const QString& text)
{
    messages_.push_back({owner, text, true});
}

void ScriptedDialogs::showReport(QWidget* owner, const QString& text)
{
    messages_.push_back({owner, text, false});
}

void ScriptedDialogs::runModal(QWidget& window)
{
    modalRuns_.push_back(&window);
    window.show();
    // Calling an empty std::function would throw, so the hook is optional.
    if (onRunModal) {
        onRunModal(window);
    }
    // The hook may have closed the window already.
    if (window.isVisible()) {
        window.hide();
    }
}

QString ScriptedDialogs::openFileName(QWidget* owner, const QString& dir, const QString& filter)
{
    openRequests_.push_back({owner, dir, filter, QString()});
    return takeAnswer(openAnswers_, "open");
}

QString ScriptedDialogs::saveFileName(QWidget* owner, const QString& proposedPath, const QString& filter,
                                      const QString& defaultSuffix)
{
    saveRequests_.push_back({owner, proposedPath, filter, defaultSuffix});
    return takeAnswer(saveAnswers_, "save");
}
