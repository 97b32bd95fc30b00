// The pages window, opened from the settings window: the show's pages, one touch button each (a press shows the
// page), and what is done with them: a new page from a playlist (named after its file), removing the page shown (its
// jingles stop with it), renaming it, and opening, saving and gathering a show (into one folder a stick carries),
// with a note while a show's folder does not answer. A view of the console model like the settings
// window, whose dialogs' folder it shares.
#pragma once

#include <QWidget>
#include <array>

class DialogFolder;
class JingleConsole;
class QLabel;
class QLineEdit;
class QPushButton;

class PagesWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maxPages = 8;

    PagesWindow(JingleConsole& console, DialogFolder& dialogFolder, QWidget* parent = nullptr);

private:
    void draw();
    void addPage();
    void removePage();
    void renamePage();
    void openShow();
    void saveShow();
    void collectShow();

    JingleConsole& m_console;
    DialogFolder& m_dialogFolder;
    // The controls by name; tests find them by these names.
    std::array<QPushButton*, maxPages> m_pageButtons{}; // PageButton1 … PageButton8
    QLineEdit* m_name = nullptr; // PageName
    QPushButton* m_rename = nullptr; // RenameButton
    QPushButton* m_add = nullptr; // AddPageButton
    QPushButton* m_remove = nullptr; // RemovePageButton
    QPushButton* m_open = nullptr; // OpenShowButton
    QPushButton* m_save = nullptr; // SaveShowButton
    QPushButton* m_collect = nullptr; // CollectShowButton
    QLabel* m_note = nullptr; // ShowNote: a show's folder that does not answer
    QPushButton* m_back = nullptr; // BackButton
};
