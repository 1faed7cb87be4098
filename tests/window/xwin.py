#!/usr/bin/env python3
"""Drives windows on an X display the way a user's window manager would, for tests and screenshots.

  xwin.py wait TITLE-REGEX [SECONDS]   print the id of a window whose title matches, once it is mapped
  xwin.py title ID                     print the window's title
  xwin.py close ID                     ask the window to close (WM_DELETE_WINDOW), as a close button does
  xwin.py frame ID                     print the window's outer rectangle on the screen, with the frame
                                       its window manager put around it: X Y WIDTH HEIGHT
  xwin.py workarea                     print the screen's area for windows that the window manager
                                       gives (_NET_WORKAREA): X Y WIDTH HEIGHT; fails where none does
  xwin.py shot FILE.png [ID]           save the screen (or one window) as PNG
"""
import ctypes
import ctypes.util
import re
import struct
import sys
import time
import zlib

x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                         ctypes.POINTER(ctypes.c_uint)]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                 ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_void_p)]
x.XFree.argtypes = [ctypes.c_void_p]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
x.XGetImage.restype = ctypes.POINTER(XImage)
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]

display = x.XOpenDisplay(None)
if not display:
    sys.exit("xwin.py: cannot open the display")
root = x.XDefaultRootWindow(display)


def atom(name):
    return x.XInternAtom(display, name.encode(), 0)


def title(window):
    for prop, kind in (("_NET_WM_NAME", atom("UTF8_STRING")), ("WM_NAME", 0)):
        actual, fmt, n, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if x.XGetWindowProperty(display, window, atom(prop), 0, 4096, 0, kind, ctypes.byref(actual),
                                ctypes.byref(fmt), ctypes.byref(n), ctypes.byref(after), ctypes.byref(data)) == 0 and data.value:
            text = ctypes.string_at(data.value, n.value).decode("utf-8", "replace")
            x.XFree(data)
            if text:
                return text
    return ""


def tree(window):
    root_ret, parent, kids, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x.XQueryTree(display, window, ctypes.byref(root_ret), ctypes.byref(parent), ctypes.byref(kids), ctypes.byref(n)):
        return None, []
    result = [kids[i] for i in range(n.value)]
    if kids:
        x.XFree(kids)
    return parent.value, result


def children(window):
    return tree(window)[1]


def mapped(window):
    attrs = XWindowAttributes()
    return x.XGetWindowAttributes(display, window, ctypes.byref(attrs)) and attrs.map_state == 2


def find(pattern):
    # A window manager reparents a window into its frame: the titled window is then a grandchild.
    for top in children(root):
        if not mapped(top):
            continue
        for window in [top] + children(top):
            if mapped(window) and re.search(pattern, title(window)):
                return window
    return None


def frame(window):
    # The outermost window below the root is the frame (or the window itself where none manages it).
    while True:
        parent, _ = tree(window)
        if parent is None or parent == root:
            break
        window = parent
    attrs = XWindowAttributes()
    x.XGetWindowAttributes(display, window, ctypes.byref(attrs))
    border = attrs.border_width
    return attrs.x, attrs.y, attrs.width + 2 * border, attrs.height + 2 * border


def workarea():
    actual, fmt, n, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if x.XGetWindowProperty(display, root, atom("_NET_WORKAREA"), 0, 4, 0, 6, ctypes.byref(actual),
                            ctypes.byref(fmt), ctypes.byref(n), ctypes.byref(after), ctypes.byref(data)) == 0 and data.value:
        values = list((ctypes.c_long * n.value).from_address(data.value))
        x.XFree(data)
        if len(values) == 4:
            return tuple(values)
    return None


def close(window):
    # An XClientMessageEvent: type, serial, send_event, display, window, message_type, format, data.
    event = (ctypes.c_long * 24)()
    event[0] = 33  # ClientMessage
    event[3] = ctypes.c_long(display).value
    event[4] = window
    event[5] = atom("WM_PROTOCOLS")
    event[6] = 32
    event[7] = atom("WM_DELETE_WINDOW")
    event[8] = 0  # CurrentTime
    x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x.XSync(display, 0)


def shot(path, window):
    attrs = XWindowAttributes()
    x.XGetWindowAttributes(display, window, ctypes.byref(attrs))
    image = x.XGetImage(display, window, 0, 0, attrs.width, attrs.height, 0xFFFFFFFF, 2).contents
    rows = []
    for y in range(image.height):
        line = ctypes.string_at(ctypes.addressof(image.data.contents) + y * image.bytes_per_line, image.width * 4)
        rgb = bytearray(image.width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", image.width, image.height, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


command = sys.argv[1] if len(sys.argv) > 1 else ""
if command == "wait":
    deadline = time.monotonic() + float(sys.argv[3] if len(sys.argv) > 3 else 10)
    while time.monotonic() < deadline:
        found = find(sys.argv[2])
        if found:
            print(found)
            sys.exit(0)
        time.sleep(0.02)
    sys.exit("xwin.py: no window titled like %r" % sys.argv[2])
elif command == "title":
    print(title(int(sys.argv[2])))
elif command == "close":
    close(int(sys.argv[2]))
elif command == "frame":
    print(*frame(int(sys.argv[2])))
elif command == "workarea":
    area = workarea()
    if not area:
        sys.exit("xwin.py: no window manager gives a work area")
    print(*area)
elif command == "shot":
    shot(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else root)
else:
    sys.exit(__doc__)
