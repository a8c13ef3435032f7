"""Real key presses by keycode through the XTest extension, and the keyboard's XKB group.

xdotool's keysym mode looks a keysym up and, when the active group does not have it, maps a
spare keycode to it: a test of a non-Latin layout would then send a Latin "f" after all. Here a
key is the physical key that carries a keysym in some group of the keymap, and it is pressed as
that keycode, so the server translates it with whatever group is locked.
"""

import ctypes
import ctypes.util

XKB_USE_CORE_KBD = 0x0100


class XKeyboard:
    def __init__(self, display_name):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XkbLockGroup.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError(f"cannot open the display {display_name}")

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None

    def keycode(self, keysym_name):
        """The physical key carrying this keysym in any group (keymaps may change: looked up
        each time)."""
        keysym = self.x11.XStringToKeysym(keysym_name.encode())
        code = self.x11.XKeysymToKeycode(self.display, keysym) if keysym else 0
        if not code:
            raise RuntimeError(f"no key carries {keysym_name}")
        return code

    def lock_group(self, group):
        self.x11.XkbLockGroup(self.display, XKB_USE_CORE_KBD, group)
        self.x11.XSync(self.display, 0)

    def press(self, *names):
        """Presses the keys in order and lets them go in reverse: press("Control_L", "f")."""
        codes = [self.keycode(name) for name in names]
        for code in codes:
            self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
            self.x11.XSync(self.display, 0)
        for code in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
            self.x11.XSync(self.display, 0)
