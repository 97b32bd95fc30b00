// The MIDI window: every action a controller can take with its mapping, a "Lernen" button to map the next pad pressed
// and a button to clear it; the controllers found, connected or not, the last message received and what happened to
// the controllers lately, so an operator sees at once that a controller talks. Reached from the settings window like
// the sound window; a view of MidiControl, which it changes only through its operations.
#pragma once

#include "midi/midimapping.h"

#include <QWidget>
#include <array>

class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class MidiControl;

class MidiWindow : public QWidget
{
    Q_OBJECT

public:
    explicit MidiWindow(MidiControl& midi, QWidget* parent = nullptr);
    ~MidiWindow() override;

    // One row per action, in midiAction's order.
    struct ActionRow
    {
        QLabel* name = nullptr; // ActionName1 …
        QLabel* mapping = nullptr; // Mapping1 …: the mapping, "–" for none, "Pad drücken …" while learning
        QPushButton* learn = nullptr; // LearnButton1 …: checked while learning
        QPushButton* clear = nullptr; // ClearButton1 …
    };
    std::array<ActionRow, midiActionCount> rows;

    QGroupBox* MappingGroup = nullptr; // " Zuordnungen "
    // The rows, scrolled by finger or bar: more actions than the group has room for at touch size.
    QScrollArea* MappingScroll = nullptr;
    QGroupBox* ControllerGroup = nullptr; // " Controller "
    QLabel* StatusLabel = nullptr; // the backend, or why MIDI is off
    QLabel* ControllerList = nullptr; // the ports found, connected or not
    QLabel* LastMessage = nullptr;
    QLabel* LearnNote = nullptr; // a pad that moved from one action to another
    QLabel* LogLabel = nullptr;
    QPushButton* CloseButton = nullptr;

    void LearnButtonClick(std::size_t index);
    void ClearButtonClick(std::size_t index);
    void CloseButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void draw();

    MidiControl& m_midi;
};
