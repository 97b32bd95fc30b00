// The sound window: loudness matching on or off, its target, and for every slot the measured loudness, true peak
// and the gain its jingle gets at its next start (or that the analysis is running, or why it failed). Reached from
// the settings window; a view of the console model like the other windows: it changes the console only through its
// operations and draws what the console announces.
#pragma once

#include <QWidget>
#include <array>

class QGroupBox;
class QLabel;
class QPushButton;
class JingleConsole;

class TSoundForm : public QWidget
{
    Q_OBJECT

public:
    explicit TSoundForm(JingleConsole& console, QWidget* parent = nullptr);
    ~TSoundForm() override;

    // One row of the slot table: row n belongs to slot n (row 0 is unused).
    struct SlotRow
    {
        QLabel* number = nullptr; // SlotNumber1 …
        QLabel* title = nullptr; // SlotTitle1 …
        QLabel* loudness = nullptr; // SlotLoudness1 …: the loudness, or the analysis running or failed and why
        QLabel* peak = nullptr; // SlotPeak1 …
        QLabel* gain = nullptr; // SlotGain1 …
    };
    std::array<SlotRow, 10> rows;

    QGroupBox* MatchGroup = nullptr; // " Lautheit angleichen "
    QGroupBox* SlotGroup = nullptr; // " Gemessene Lautheit der Jingles "
    QPushButton* MatchButton = nullptr; // switches matching on and off; checked while on
    QPushButton* TargetDown = nullptr;
    QPushButton* TargetUp = nullptr;
    QPushButton* TargetDefault = nullptr;
    QLabel* TargetLabel = nullptr;
    QPushButton* CloseButton = nullptr;

    void MatchButtonClick();
    // To the next whole LU below or above.
    void TargetDownClick();
    void TargetUpClick();
    void TargetDefaultClick();
    void CloseButtonClick();

    // The texts of a slot's columns, as the window shows them.
    static QString loudnessText(const JingleConsole& console, int n);
    static QString peakText(const JingleConsole& console, int n);
    static QString gainText(const JingleConsole& console, int n);

private:
    void buildMatchGroup();
    void buildSlotTable();
    void drawSettings();
    void drawRow(int n);

    JingleConsole& m_console;
};
