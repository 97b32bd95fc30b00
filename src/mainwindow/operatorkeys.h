// Which jingle slot, or which page, a key press reaches. Keys are taken by their place on the keyboard, not by the
// character they type: Shift+1 types "!" on US and German layouts and "1" on French ones, and is slot 1's fade key on
// all of them.
#pragma once

#include <Qt>
#include <optional>

struct SlotKey
{
    int slot; // 1..9
    bool fade; // Shift held: the slot's fade button, else its visible play or stop button
    bool operator==(const SlotKey&) const = default;
};

// The top row's 1 to 9 and the keypad's 1 to 9. `nativeScanCode` is the X keycode (X11 and XWayland); a press
// without one that this table knows (offscreen, or another platform) is judged by its key code: the digits, and
// the keypad's digits with Num Lock off.
std::optional<SlotKey> slotKeyOf(quint32 nativeScanCode, int key, Qt::KeyboardModifiers modifiers);

// The page keys: F1 to F8 choose page 1 to 8, Page Up and Page Down (the keys of their own; the keypad's are slot
// keys) the page before and after `shown`, never past the first or the last of `count`. The page asked for, none for
// another key.
std::optional<int> pageKeyOf(int key, Qt::KeyboardModifiers modifiers, int shown, int count);
