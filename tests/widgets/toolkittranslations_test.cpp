// The toolkit's own dialogs, reached through the program's dialog seam, speak German once the program has loaded
// Qt's translations, whatever the test machine's language; message boxes carry the program's name as their title.
// A binary of its own: the translations stay installed for the whole process.
#include "widgets/dialogseam.h"
#include "widgets/toolkittranslations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// What a dialog showed: its title, its text (message boxes) and its buttons' texts without their mnemonics.
struct Shown
{
    QString title;
    QString text;
    QStringList buttons;
};

QStringList buttonTexts(const QWidget& dialog)
{
    QStringList texts;
    for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->isVisible()) {
            texts << button->text().remove(u'&');
        }
    }
    texts.sort();
    return texts;
}

// Runs `act` on the next modal dialog of type `Dialog` once its event loop runs, after noting what it shows.
template <class Dialog> void whenShown(Shown& shown, std::function<void(Dialog&)> act)
{
    QTimer::singleShot(0, qApp, [&shown, act] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<Dialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "expected a " << Dialog::staticMetaObject.className();
            if (modal) {
                modal->close(); // so the test ends instead of waiting for a person
            }
            return;
        }
        shown.title = dialog->windowTitle();
        if (const auto* box = qobject_cast<QMessageBox*>(dialog)) {
            shown.text = box->text();
        }
        shown.buttons = buttonTexts(*dialog);
        act(*dialog);
    });
}

QPushButton* acceptButton(QFileDialog& dialog)
{
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    return open ? open : buttons->button(QDialogButtonBox::Save);
}

class ToolkitTranslations : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(installToolkitTranslations()) << "qt6-translations-l10n missing"; }

    QTemporaryDir dir;
};

TEST_F(ToolkitTranslations, MessageBoxIsTitledKlangorWithItsButtonInGerman)
{
    Shown box;
    whenShown<QMessageBox>(box, [](QMessageBox& dialog) { dialog.accept(); });
    DialogSeam::instance().showMessage(nullptr, QStringLiteral("Error creating stream!"));

    EXPECT_EQ(box.title, QStringLiteral("Klangor"));
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
}

TEST_F(ToolkitTranslations, SaveDialogAndItsOverwriteQuestionAreGerman)
{
    const QString existing = dir.filePath(QStringLiteral("Turnier.lst"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    Shown save;
    Shown question;
    whenShown<QFileDialog>(save, [&question](QFileDialog& dialog) {
        // The proposed name exists: saving asks first. "Nein" leaves the dialog open, which is then cancelled.
        whenShown<QMessageBox>(question, [](QMessageBox& box) { box.button(QMessageBox::No)->click(); });
        acceptButton(dialog)->click();
        dialog.reject();
    });
    const QString chosen = DialogSeam::instance().saveFileName(nullptr, existing, QStringLiteral("Playlisten (*.lst)"),
                                                               QStringLiteral("lst"));

    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(save.title, QStringLiteral("Speichern unter"));
    EXPECT_TRUE(save.buttons.contains(QStringLiteral("Speichern"))) << save.buttons.join(u'|').toStdString();
    EXPECT_TRUE(save.buttons.contains(QStringLiteral("Abbrechen"))) << save.buttons.join(u'|').toStdString();
    EXPECT_TRUE(question.text.contains(QStringLiteral("überschrieben"))) << question.text.toStdString();
    EXPECT_EQ(question.buttons, (QStringList{QStringLiteral("Ja"), QStringLiteral("Nein")}));
}

TEST_F(ToolkitTranslations, OpenDialogSaysFileNotFoundInGerman)
{
    Shown open;
    Shown notFound;
    whenShown<QFileDialog>(open, [&notFound](QFileDialog& dialog) {
        whenShown<QMessageBox>(notFound, [](QMessageBox& box) { box.accept(); });
        // The dialog's Open button stays disabled for a name that is not there; accepting it anyway, as a typed
        // name the file list has not caught up with does, is what brings up the report.
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("fehlt.mp3"));
        static_cast<QDialog&>(dialog).accept();
        dialog.reject();
    });
    const QString chosen
        = DialogSeam::instance().openFileName(nullptr, dir.path(), QStringLiteral("Sounddateien (*.mp3 *.wav)"));

    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(open.buttons.contains(QStringLiteral("Öffnen"))) << open.buttons.join(u'|').toStdString();
    EXPECT_TRUE(open.buttons.contains(QStringLiteral("Abbrechen"))) << open.buttons.join(u'|').toStdString();
    EXPECT_TRUE(notFound.text.contains(QStringLiteral("nicht gefunden"))) << notFound.text.toStdString();
    EXPECT_EQ(notFound.buttons, QStringList{QStringLiteral("OK")});
}

} // namespace
