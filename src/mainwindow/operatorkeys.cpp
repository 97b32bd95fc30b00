/*
 * Turns one key press into a slot or a page number and keeps no state of its own. slotKeyOf tries
 * the keycode before the key code and stops at the first table that gives a slot; pageKeyOf goes
 * by the key code alone and clamps Page Up and Page Down to the pages there are. Both answer
 * nullopt for a key that is not theirs.
 */
#include "operatorkeys.h"

#include <algorithm>
#include <array>

namespace {

// X keycodes (the kernel's scan codes + 8) of the digit keys, slot n in row n - 1.
constexpr std::array<quint32, 9> topRow{10, 11, 12, 13, 14, 15, 16, 17, 18};
constexpr std::array<quint32, 9> keypad{87, 88, 89, 83, 84, 85, 79, 80, 81};
// What the keypad's digits send with Num Lock off, slot n in row n - 1.
constexpr std::array<int, 9> keypadWithoutNumLock{Qt::Key_End,  Qt::Key_Down,  Qt::Key_PageDown,
                                                  Qt::Key_Left, Qt::Key_Clear, Qt::Key_Right,
                                                  Qt::Key_Home, Qt::Key_Up,    Qt::Key_PageUp};

template <typename T> int slotIn(const std::array<T, 9>& row, T value)
{
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i] == value) {
            return int(i) + 1;
        }
    }
    return 0;
}

} // namespace

std::optional<SlotKey> slotKeyOf(quint32 nativeScanCode, int key, Qt::KeyboardModifiers modifiers)
{
    // Keycode 10 is the top row's first entry and gives slot 1; 83 is the keypad's fourth and
    // gives slot 4, with or without Shift or Num Lock.
    int slot = slotIn(topRow, nativeScanCode);
    if (slot == 0) {
        slot = slotIn(keypad, nativeScanCode);
    }
    if (slot == 0 && key >= Qt::Key_1 && key <= Qt::Key_9) {
        slot = key - Qt::Key_1 + 1;
    }
    if (slot == 0 && modifiers.testFlag(Qt::KeypadModifier)) {
        slot = slotIn(keypadWithoutNumLock, key);
    }
    if (slot == 0) {
        return std::nullopt;
    }
    return SlotKey{slot, modifiers.testFlag(Qt::ShiftModifier)};
}

std::optional<int> pageKeyOf(int key, Qt::KeyboardModifiers modifiers, int shown, int count)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F8) {
        return key - Qt::Key_F1 + 1;
    }
    // With Num Lock off the keypad's 9 also arrives as Key_PageUp; it must not turn the page.
    if (modifiers.testFlag(Qt::KeypadModifier)) {
        return std::nullopt;
    }
    if (key == Qt::Key_PageUp) {
        return std::max(shown - 1, 1);
    }
    if (key == Qt::Key_PageDown) {
        return std::min(shown + 1, count);
    }
    return std::nullopt;
}
