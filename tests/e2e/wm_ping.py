"""How long the program's UI thread takes to answer: _NET_WM_PING, as a window manager asks it, every 20 ms.

A GTK window answers the ping from its main loop by sending the message back to the root window, so each round
trip is the time the UI thread took to get to it. Python standard library and libX11 through ctypes.
"""
import ctypes
import ctypes.util
import select
import threading
import time

CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY = 1 << 19
SUBSTRUCTURE_REDIRECT = 1 << 20
NO_ANSWER_MS = 5000.0


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def _xlib():
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x


class WmPing:
    """Pings `window` until stopped; `rounds` holds (time sent, milliseconds to the answer)."""

    def __init__(self, window, interval=0.02):
        self.window = window
        self.interval = interval
        self.rounds = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()

    def between(self, start, end):
        return [ms for at, ms in self.rounds if start <= at <= end]

    def _run(self):
        x = _xlib()
        dpy = x.XOpenDisplay(None)
        if not dpy:
            raise RuntimeError("no X display")
        try:
            root = x.XDefaultRootWindow(dpy)
            protocols = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
            ping = x.XInternAtom(dpy, b"_NET_WM_PING", 0)
            x.XSelectInput(dpy, root, SUBSTRUCTURE_NOTIFY)
            fd = x.XConnectionNumber(dpy)
            serial = 0
            while not self._stop.is_set():
                serial += 1
                ev = XEvent()
                ev.xclient.type = CLIENT_MESSAGE
                ev.xclient.window = self.window
                ev.xclient.message_type = protocols
                ev.xclient.format = 32
                ev.xclient.data[0] = ping
                ev.xclient.data[1] = serial
                ev.xclient.data[2] = self.window
                sent_wall = time.time()
                sent = time.monotonic()
                x.XSendEvent(dpy, self.window, 0, 0, ctypes.byref(ev))
                x.XFlush(dpy)
                answered = None
                while answered is None and time.monotonic() - sent < NO_ANSWER_MS / 1000:
                    while x.XPending(dpy):
                        got = XEvent()
                        x.XNextEvent(dpy, ctypes.byref(got))
                        c = got.xclient
                        if got.type == CLIENT_MESSAGE and c.data[0] == ping and c.data[1] == serial:
                            answered = (time.monotonic() - sent) * 1000
                    if answered is None:
                        select.select([fd], [], [], 0.01)
                self.rounds.append((sent_wall, answered if answered is not None else NO_ANSWER_MS))
                time.sleep(self.interval)
        finally:
            x.XCloseDisplay(dpy)
