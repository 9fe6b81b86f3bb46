// SPDX-License-Identifier: MIT
#include "platform/keyboard/input_keysyms.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

namespace platform {

namespace {

// Turns a Linux input key code into the X keysym that stands for it. A table lists the keys with
// an established keysym, and KeysymForInputKey consults it first; a code it lacks gets a keysym
// computed from the code itself, so every input has a result. The table is constant and there is
// no other state, so calls need no order or locking.
struct KeyKeysym {
    // The kernel's own code, without the offset of 8 that X keycodes carry: Escape is 1 here,
    // though its X keycode is 9.
    uint16_t code;
    // Needs more than 16 bits: XK_Escape is 0xff1b, but the XF86XK media keysyms lie above
    // 0x10080000.
    uint32_t keysym;
};

// The keys a standard X keymap for evdev keyboards (keycode = kernel code + 8) gives a keysym
// of its own in its first column, then the ones below.
// clang-format off
constexpr KeyKeysym kClassicKeysyms[] = {
    {KEY_ESC, XK_Escape}, {KEY_1, XK_1}, {KEY_2, XK_2}, {KEY_3, XK_3}, {KEY_4, XK_4},
    {KEY_5, XK_5}, {KEY_6, XK_6}, {KEY_7, XK_7}, {KEY_8, XK_8}, {KEY_9, XK_9}, {KEY_0, XK_0},
    {KEY_MINUS, XK_minus}, {KEY_EQUAL, XK_equal}, {KEY_BACKSPACE, XK_BackSpace},
    {KEY_TAB, XK_Tab}, {KEY_Q, XK_q}, {KEY_W, XK_w}, {KEY_E, XK_e}, {KEY_R, XK_r},
    {KEY_T, XK_t}, {KEY_Y, XK_y}, {KEY_U, XK_u}, {KEY_I, XK_i}, {KEY_O, XK_o}, {KEY_P, XK_p},
    {KEY_LEFTBRACE, XK_bracketleft}, {KEY_RIGHTBRACE, XK_bracketright}, {KEY_ENTER, XK_Return},
    {KEY_LEFTCTRL, XK_Control_L}, {KEY_A, XK_a}, {KEY_S, XK_s}, {KEY_D, XK_d}, {KEY_F, XK_f},
    {KEY_G, XK_g}, {KEY_H, XK_h}, {KEY_J, XK_j}, {KEY_K, XK_k}, {KEY_L, XK_l},
    {KEY_SEMICOLON, XK_semicolon}, {KEY_APOSTROPHE, XK_apostrophe}, {KEY_GRAVE, XK_grave},
    {KEY_LEFTSHIFT, XK_Shift_L}, {KEY_BACKSLASH, XK_backslash}, {KEY_Z, XK_z}, {KEY_X, XK_x},
    {KEY_C, XK_c}, {KEY_V, XK_v}, {KEY_B, XK_b}, {KEY_N, XK_n}, {KEY_M, XK_m},
    {KEY_COMMA, XK_comma}, {KEY_DOT, XK_period}, {KEY_SLASH, XK_slash},
    {KEY_RIGHTSHIFT, XK_Shift_R}, {KEY_KPASTERISK, XK_KP_Multiply}, {KEY_LEFTALT, XK_Alt_L},
    {KEY_SPACE, XK_space}, {KEY_CAPSLOCK, XK_Caps_Lock}, {KEY_F1, XK_F1}, {KEY_F2, XK_F2},
    {KEY_F3, XK_F3}, {KEY_F4, XK_F4}, {KEY_F5, XK_F5}, {KEY_F6, XK_F6}, {KEY_F7, XK_F7},
    {KEY_F8, XK_F8}, {KEY_F9, XK_F9}, {KEY_F10, XK_F10}, {KEY_NUMLOCK, XK_Num_Lock},
    {KEY_SCROLLLOCK, XK_Scroll_Lock}, {KEY_F11, XK_F11}, {KEY_F12, XK_F12},
    {KEY_KPENTER, XK_KP_Enter}, {KEY_RIGHTCTRL, XK_Control_R}, {KEY_SYSRQ, XK_Print},
    {KEY_RIGHTALT, XK_Alt_R}, {KEY_HOME, XK_Home}, {KEY_UP, XK_Up}, {KEY_PAGEUP, XK_Prior},
    {KEY_LEFT, XK_Left}, {KEY_RIGHT, XK_Right}, {KEY_END, XK_End}, {KEY_DOWN, XK_Down},
    {KEY_PAGEDOWN, XK_Next}, {KEY_INSERT, XK_Insert}, {KEY_DELETE, XK_Delete},
    {KEY_MUTE, XF86XK_AudioMute}, {KEY_VOLUMEDOWN, XF86XK_AudioLowerVolume},
    {KEY_VOLUMEUP, XF86XK_AudioRaiseVolume}, {KEY_POWER, XF86XK_PowerOff},
    {KEY_PAUSE, XK_Pause}, {KEY_LEFTMETA, XK_Super_L}, {KEY_RIGHTMETA, XK_Super_R},
    {KEY_COMPOSE, XK_Menu}, {KEY_STOP, XK_Cancel}, {KEY_AGAIN, XK_Redo}, {KEY_UNDO, XK_Undo},
    {KEY_COPY, XF86XK_Copy}, {KEY_OPEN, XF86XK_Open}, {KEY_PASTE, XF86XK_Paste},
    {KEY_FIND, XK_Find}, {KEY_CUT, XF86XK_Cut}, {KEY_HELP, XK_Help}, {KEY_MENU, XF86XK_MenuKB},
    {KEY_CALC, XF86XK_Calculator}, {KEY_SLEEP, XF86XK_Sleep}, {KEY_WAKEUP, XF86XK_WakeUp},
    {KEY_WWW, XF86XK_WWW}, {KEY_MAIL, XF86XK_Mail}, {KEY_BOOKMARKS, XF86XK_Favorites},
    {KEY_COMPUTER, XF86XK_MyComputer}, {KEY_BACK, XF86XK_Back}, {KEY_FORWARD, XF86XK_Forward},
    {KEY_EJECTCD, XF86XK_Eject}, {KEY_EJECTCLOSECD, XF86XK_Eject},
    {KEY_NEXTSONG, XF86XK_AudioNext}, {KEY_PLAYPAUSE, XF86XK_AudioPlay},
    {KEY_PREVIOUSSONG, XF86XK_AudioPrev}, {KEY_STOPCD, XF86XK_AudioStop},
    {KEY_RECORD, XF86XK_AudioRecord}, {KEY_REWIND, XF86XK_AudioRewind},
    {KEY_PHONE, XF86XK_Phone}, {KEY_CONFIG, XF86XK_Tools}, {KEY_HOMEPAGE, XF86XK_HomePage},
    {KEY_REFRESH, XF86XK_Reload}, {KEY_EXIT, XF86XK_Close}, {KEY_SCROLLUP, XF86XK_ScrollUp},
    {KEY_SCROLLDOWN, XF86XK_ScrollDown}, {KEY_F13, XK_F13}, {KEY_F14, XK_F14},
    {KEY_F15, XK_F15}, {KEY_F16, XK_F16}, {KEY_F17, XK_F17}, {KEY_F18, XK_F18},
    {KEY_F19, XK_F19}, {KEY_F20, XK_F20}, {KEY_F21, XK_F21}, {KEY_F22, XK_F22},
    {KEY_F23, XK_F23}, {KEY_F24, XK_F24}, {KEY_PLAYCD, XF86XK_AudioPlay},
    {KEY_PAUSECD, XF86XK_AudioPause}, {KEY_SUSPEND, XF86XK_Suspend}, {KEY_CLOSE, XF86XK_Close},
    {KEY_PLAY, XF86XK_AudioPlay}, {KEY_FASTFORWARD, XF86XK_AudioForward},
    {KEY_PRINT, XK_Print}, {KEY_CAMERA, XF86XK_WebCam}, {KEY_EMAIL, XF86XK_Mail},
    {KEY_SEARCH, XF86XK_Search}, {KEY_FINANCE, XF86XK_Finance}, {KEY_SHOP, XF86XK_Shop},
    {KEY_CANCEL, XK_Cancel}, {KEY_BRIGHTNESSDOWN, XF86XK_MonBrightnessDown},
    {KEY_BRIGHTNESSUP, XF86XK_MonBrightnessUp}, {KEY_MEDIA, XF86XK_AudioMedia},
    {KEY_SWITCHVIDEOMODE, XF86XK_Display}, {KEY_SEND, XF86XK_Send}, {KEY_REPLY, XF86XK_Reply},
    {KEY_FORWARDMAIL, XF86XK_MailForward}, {KEY_SAVE, XF86XK_Save},
    {KEY_DOCUMENTS, XF86XK_Documents}, {KEY_BATTERY, XF86XK_Battery},
    {KEY_BLUETOOTH, XF86XK_Bluetooth}, {KEY_WLAN, XF86XK_WLAN},
    {KEY_MICMUTE, XF86XK_AudioMicMute},
    // Kernel keys whose keysym X had before it named every kernel key (XF86keysym.h says which
    // to use), and the colour keys of remote controls.
    {KEY_RED, XF86XK_Red}, {KEY_GREEN, XF86XK_Green}, {KEY_YELLOW, XF86XK_Yellow},
    {KEY_BLUE, XF86XK_Blue}, {KEY_NEW, XF86XK_New}, {KEY_REDO, XK_Redo},
    {KEY_DASHBOARD, XF86XK_LaunchB}, {KEY_KBDILLUMTOGGLE, XF86XK_KbdLightOnOff},
    {KEY_KBDILLUMDOWN, XF86XK_KbdBrightnessDown}, {KEY_KBDILLUMUP, XF86XK_KbdBrightnessUp},
    {KEY_UWB, XF86XK_UWB}, {KEY_VIDEO_NEXT, XF86XK_Next_VMode},
    {KEY_VIDEO_PREV, XF86XK_Prev_VMode}, {KEY_BRIGHTNESS_CYCLE, XF86XK_MonBrightnessCycle},
    {KEY_WWAN, XF86XK_WWAN}, {KEY_RFKILL, XF86XK_RFKill}, {KEY_ANGLE, XF86XK_CycleAngle},
    {KEY_FULL_SCREEN, XF86XK_FullScreen}, {KEY_VIDEO, XF86XK_Video},
    {KEY_CALENDAR, XF86XK_Calendar}, {KEY_SHUFFLE, XF86XK_AudioRandomPlay},
    {KEY_GAMES, XF86XK_Game}, {KEY_ZOOMIN, XF86XK_ZoomIn}, {KEY_ZOOMOUT, XF86XK_ZoomOut},
    {KEY_WORDPROCESSOR, XF86XK_Word}, {KEY_SPREADSHEET, XF86XK_Excel}, {KEY_NEWS, XF86XK_News},
    {KEY_MESSENGER, XF86XK_Messenger}, {KEY_LOGOFF, XF86XK_LogOff},
    {KEY_FRAMEBACK, XF86XK_FrameBack}, {KEY_FRAMEFORWARD, XF86XK_FrameForward},
    {KEY_TOUCHPAD_TOGGLE, XF86XK_TouchpadToggle}, {KEY_TOUCHPAD_ON, XF86XK_TouchpadOn},
    {KEY_TOUCHPAD_OFF, XF86XK_TouchpadOff}, {KEY_ROTATE_LOCK_TOGGLE, XF86XK_RotationLockToggle},
};
// clang-format on

// What the X protocol headers reserve for kernel key codes (their _EVDEVK).
constexpr uint32_t kKernelKeysymBase = 0x10081000;

} // namespace

// The result depends on the code alone, not on the user's layout or on held modifiers: KEY_Q gives
// XK_q and KEY_1 gives XK_1, even while Shift is down. It never returns 0 and does not report
// unknown codes, so a caller that must tell real keys from undefined ones has to check the code
// itself. The mapping cannot be reversed uniquely, since KEY_PLAYPAUSE, KEY_PLAYCD and KEY_PLAY
// all give XF86XK_AudioPlay.
uint32_t KeysymForInputKey(uint16_t code)
{
    // The table must be searched before the computed form is used: KEY_A (30) would otherwise
    // become 0x1008101e instead of XK_a (0x61), which is what programs expect for that key. The
    // scan is linear because the entries are not sorted by code; KEY_RED (398), for instance,
    // stands before KEY_NEW (181), so a binary search would miss keys. A new entry may therefore
    // go anywhere in the table.
    for (const KeyKeysym &k : kClassicKeysyms) {
        // The first match wins, so if a code were listed twice the later entry would have no
        // effect.
        if (k.code == code)
            return k.keysym;
    }
    // Reached by keys such as KEY_OK (0x160), which becomes 0x10081160, the value X names
    // XF86XK_OK. The sum cannot overflow, as even code 0xffff gives 0x10090fff. The block reserved
    // for kernel codes ends at 0x10081fff, though, so only codes up to 0xfff land inside it; the
    // kernel's highest, KEY_MAX (0x2ff), fits well within. When X has an older keysym for a key,
    // the table needs an entry, or this line supplies the computed one instead.
    return kKernelKeysymBase + code;
}

} // namespace platform
