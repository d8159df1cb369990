// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/VirtualKeys.h"

#include <Qt>

namespace {
// Turns a Qt key number into a virtual-key code: letters and digits pass straight through, F1 to
// F12 are computed, and the remaining keys are searched for in a table, where a miss gives 0.
struct KeyCode {
    int qt;
    unsigned vk;
};
constexpr KeyCode kKeyCodes[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},       {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},   {Qt::Key_Shift, VK_SHIFT},   {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, VK_MENU},       {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},   {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},      {Qt::Key_Left, VK_LEFT},     {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},    {Qt::Key_Down, VK_DOWN},     {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
};

}  // namespace

unsigned VirtualKeyOf(int qtKey) {
    // Qt numbers these keys by their ASCII character, so Qt::Key_A is 0x41 and needs no
    // translation.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return static_cast<unsigned>(qtKey);
    // Both runs are consecutive: Key_F5 lies 4 past Key_F1, which gives 0x70 + 4 = 0x74.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return VK_F1 + static_cast<unsigned>(qtKey - Qt::Key_F1);
    for (const KeyCode& k : kKeyCodes)
        if (k.qt == qtKey)
            return k.vk;
    return 0;
}
