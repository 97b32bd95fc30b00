// The sound window: where the hall sound and the pre-listen go (the sound server's outputs), loudness matching on or
// off, its target, and for every slot a pre-listen button, the measured loudness, true peak and the gain its jingle
// gets at its next start (or that the analysis is running, or why it failed). Reached from the settings window; a
// view of the console model like the other windows: it changes the console only through its operations and draws
// what the console announces.
#pragma once

#include <QWidget>
#include <array>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class JingleConsole;
struct ConsoleSnapshot;

class TSoundForm : public QWidget
{
    Q_OBJECT

public:
    explicit TSoundForm(JingleConsole& console, QWidget* parent = nullptr);
    ~TSoundForm() override;

    // The first entry of both output choices.
    static const QString defaultOutputText;

private:
    // One row of the slot table: row n belongs to slot n (row 0 is unused).
    struct SlotRow
    {
        QPushButton* prelisten = nullptr; // PrelistenButton1 …: checked while the slot's file is pre-listened to
        QLabel* number = nullptr; // SlotNumber1 …
        QLabel* title = nullptr; // SlotTitle1 …
        QLabel* loudness = nullptr; // SlotLoudness1 …: the loudness, or the analysis running or failed and why
        QLabel* peak = nullptr; // SlotPeak1 …
        QLabel* gain = nullptr; // SlotGain1 …
    };
    std::array<SlotRow, 10> rows;

    QGroupBox* OutputGroup = nullptr; // " Ausgänge "
    QComboBox* HallOutputBox = nullptr; // "Standardausgabe" first, then the server's outputs by description
    QComboBox* PrelistenOutputBox = nullptr;
    QLabel* OutputNote = nullptr; // what the console says about the outputs, or nothing
    QGroupBox* MatchGroup = nullptr; // " Lautheit angleichen "
    QGroupBox* SlotGroup = nullptr; // " Gemessene Lautheit der Jingles "
    QPushButton* MatchButton = nullptr; // switches matching on and off; checked while on
    QPushButton* TargetDown = nullptr;
    QPushButton* TargetUp = nullptr;
    QPushButton* TargetDefault = nullptr;
    QLabel* TargetLabel = nullptr;
    QPushButton* CloseButton = nullptr;

    void HallOutputBoxActivated(int index);
    void PrelistenOutputBoxActivated(int index);
    void PrelistenButtonClick(int n);
    void MatchButtonClick();
    // To the next whole LU below or above.
    void TargetDownClick();
    void TargetUpClick();
    void TargetDefaultClick();
    void CloseButtonClick();

    // The texts of slot n's columns, as the window shows them.
    static QString loudnessText(const ConsoleSnapshot& shown, int n);
    static QString peakText(const ConsoleSnapshot& shown, int n);
    static QString gainText(const ConsoleSnapshot& shown, int n);

    void buildOutputGroup();
    void buildMatchGroup();
    void buildSlotTable();
    void drawSettings();
    void drawRow(int n);
    void drawOutputs();
    void drawOutputChoice(QComboBox* box, const QString& chosen);
    void drawPrelisten(int n);

    JingleConsole& m_console;
};
