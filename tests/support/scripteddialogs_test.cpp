/*
 * Tests the scripted dialogs by the route the program takes, through DialogSeam::instance(). Each
 * test installs its own ScriptedDialogs for its duration, makes calls on the seam and then reads
 * the records from the object itself.
 */
#include "support/scripteddialogs.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(ScriptedDialogs, AnswersFileDialogsInOrderAndRecordsTheQuestions)
{
    ScriptedDialogs dialogs;
    dialogs.queueOpenFileName(QStringLiteral("/tmp/a.wav"));
    dialogs.queueOpenFileName(QString());
    dialogs.queueSaveFileName(QStringLiteral("/tmp/p.lst"));
    // Declared after dialogs and so destroyed first: the seam is uninstalled while the object it
    // points to still exists.
    ScopedDialogSeam installed(dialogs);

    QWidget owner;
    DialogSeam& seam = DialogSeam::instance();
    EXPECT_EQ(seam.openFileName(&owner, QStringLiteral("/music"), QStringLiteral("*.wav")), "/tmp/a.wav");
    // The queued empty name comes back as a cancel. It uses up an answer, so the pending count
    // below is 0 without a failure being raised.
    EXPECT_EQ(seam.openFileName(&owner, QStringLiteral("/music"), QStringLiteral("*.wav")), QString());
    EXPECT_EQ(seam.saveFileName(&owner, QStringLiteral("/tmp/Liste1"), QStringLiteral("*.lst"), QStringLiteral("lst")),
              "/tmp/p.lst");
    EXPECT_EQ(dialogs.pendingOpenAnswers(), 0U);
    ASSERT_EQ(dialogs.openRequests().size(), 2U);
    EXPECT_EQ(dialogs.openRequests()[0].owner, &owner);
    EXPECT_EQ(dialogs.openRequests()[0].dirOrProposedPath, "/music");
    ASSERT_EQ(dialogs.saveRequests().size(), 1U);
    EXPECT_EQ(dialogs.saveRequests()[0].defaultSuffix, "lst");
}

TEST(ScriptedDialogs, RecordsMessagesAndRunsModalWindowsThroughTheHook)
{
    ScriptedDialogs dialogs;
    ScopedDialogSeam installed(dialogs);
    QWidget window;
    bool visibleInHook = false;
    // Visibility has to be noted inside the hook, because runModal returns with the window hidden
    // again.
    dialogs.onRunModal = [&](QWidget& shown) { visibleInHook = shown.isVisible(); };

    DialogSeam::instance().showMessage(&window, QStringLiteral("Error creating stream!"));
    DialogSeam::instance().runModal(window);

    ASSERT_EQ(dialogs.messages().size(), 1U);
    EXPECT_EQ(dialogs.messages()[0].owner, &window);
    EXPECT_EQ(dialogs.messages()[0].text, "Error creating stream!");
    EXPECT_EQ(dialogs.modalRuns(), std::vector<QWidget*>{&window});
    EXPECT_TRUE(visibleInHook);
    EXPECT_FALSE(window.isVisible());
}

} // namespace
