// The settings window: assigns files to the nine slots of the page shown, saves and loads its playlist, sets the horn
// and leads to the pages window, the quit and shutdown confirmations and the info and help windows. A view of the
// console model: it owns no program state, changes the console only through its operations and draws what the console
// announces.
#pragma once

#include "settings/dialogfolder.h"

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

class QDragEnterEvent;
class QDropEvent;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class JingleConsole;
class PagesWindow;

class TForm2 : public QWidget
{
    Q_OBJECT

public:
    // Runs FormCreate: the console must have loaded its default jingles, so their names show here. The windows this
    // one opens are placed over `mainWindow`.
    TForm2(JingleConsole& console, QWidget* mainWindow, QWidget* parent = nullptr);
    ~TForm2() override;

    // The windows this one opens. They are created after it, so the start-up hands them over once they exist.
    // form10: quit confirmation, form3: info, form4: help, form5: shutdown confirmation.
    void setWindows(QWidget* form10, QWidget* form3, QWidget* form4, QWidget* form5);
    // The sound window (loudness matching), opened by SoundButton.
    void setSoundWindow(QWidget* soundWindow) { m_soundWindow = soundWindow; }
    // The MIDI window (controllers, mappings, learning), opened by MidiButton.
    void setMidiWindow(QWidget* midiWindow) { m_midiWindow = midiWindow; }
    // The report window (the as-run log's plays and the society's report), opened by ReportButton; without one the
    // button is not there.
    void setReportWindow(QWidget* reportWindow);

    // The number in the proposed playlist file name; +1 after each completed save.
    std::int32_t liste() const { return Liste; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The nine choose buttons: lets the operator pick a sound file for slot n (1..9) and loads it.
    void chooseFileClick(int n);

    // Loads a playlist and assigns the slots from it; a file that cannot be read is reported and changes nothing.
    void BitBtn8Click();
    // Saves the playlist; the file is replaced whole or not at all, and only a completed save advances Liste.
    void BitBtn9Click();
    void BitBtn10Click(); // back to the main window
    void BitBtn11Click(); // quit confirmation
    void BitBtn12Click(); // shutdown confirmation
    void BitBtn21Click(); // info window
    void BitBtn22Click(); // help window
    void SoundButtonClick(); // sound window
    void MidiButtonClick(); // MIDI window
    void ReportButtonClick(); // report window
    void PagesButtonClick(); // pages window

    // Horn controls. The sliders are reversed: the top is loud and high.
    void TrackBar1Change();
    void TrackBar2Change();
    // The four steppers (louder, softer, higher, lower): move `slider` by `step` and tell the console where it is now.
    void hornStepperClick(QSlider* slider, int step, void (JingleConsole::*tell)(int));
    void BitBtn17Click(); // horn on
    void BitBtn20Click(); // horn off
    void BitBtn18Click(); // loudness and pitch back to their defaults
    void BitBtn19MouseDown(); // the horn sounds while the test button is held
    void BitBtn19MouseUp();

    void FormCreate();
    void buildSlotRows();
    void buildButtons();
    void buildHornGroup();
    void showOver(QWidget* window);
    void drawHornEnabled(bool enabled);
    // The slot table's box names the page shown once the show has more than one.
    void drawPageShown();

    JingleConsole& m_console;
    QWidget* m_mainWindow;
    QWidget* m_form10 = nullptr;
    QWidget* m_form3 = nullptr;
    QWidget* m_form4 = nullptr;
    QWidget* m_form5 = nullptr;
    QWidget* m_soundWindow = nullptr;
    QWidget* m_midiWindow = nullptr;
    QWidget* m_reportWindow = nullptr;
    // Where the choose, load and save dialogs open: shared by the three, for this run only.
    DialogFolder m_dialogFolder;

    std::int32_t Liste = 1; // liste()

    // The controls, named as the window's design names them; tests find them by these names.
    QGroupBox* GroupBox1 = nullptr; // " Beenden "
    QGroupBox* GroupBox2 = nullptr; // " Musik einstellen "
    QGroupBox* GroupBox3 = nullptr; // " Signalglocke / Hupe "
    QGroupBox* GroupBox4 = nullptr; // " Info "

    QPushButton* BitBtn8 = nullptr;
    QPushButton* BitBtn9 = nullptr;
    QPushButton* BitBtn10 = nullptr;
    QPushButton* BitBtn11 = nullptr;
    QPushButton* BitBtn12 = nullptr;
    QPushButton* BitBtn21 = nullptr;
    QPushButton* BitBtn22 = nullptr;
    QPushButton* SoundButton = nullptr;
    QPushButton* MidiButton = nullptr;
    QPushButton* ReportButton = nullptr;
    QPushButton* PagesButton = nullptr;
    std::unique_ptr<PagesWindow> m_pagesWindow;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label19 = nullptr;

    QLabel* Label20 = nullptr;
    QLabel* Label21 = nullptr;
    QLabel* Label22 = nullptr;
    QSlider* TrackBar1 = nullptr; // loudness (hornsettings)
    QSlider* TrackBar2 = nullptr; // pitch
    QPushButton* BitBtn13 = nullptr;
    QPushButton* BitBtn14 = nullptr;
    QPushButton* BitBtn15 = nullptr;
    QPushButton* BitBtn16 = nullptr;
    QPushButton* BitBtn17 = nullptr;
    QPushButton* BitBtn18 = nullptr;
    QPushButton* BitBtn19 = nullptr;
    QPushButton* BitBtn20 = nullptr;

    // One row of the slot table: row n belongs to slot n (row 0 is unused).
    struct SlotRow
    {
        QLabel* number = nullptr; // Label14, Label13, …
        QPushButton* choose = nullptr; // BitBtn1 … BitBtn7, BitBtn23, BitBtn24
        QLabel* title = nullptr; // Label1 … Label7, Label24, Label26
    };
    std::array<SlotRow, 10> rows;
};
