"""How long a window was on the screen, on the X server's clock: the RECORD extension hands over
every event the server delivers with the server's time of delivery, so a window's map and unmap
are timed where they happen, however late this process gets to read them (a busy machine delays
the reading, not the times). A window is seen through the events its own program asks for and
through those of the screen's top-level windows, which this recorder asks for itself (a window
without a window manager's frame, whose program may destroy it without asking for its unmap: its
destruction is then its unmap).

    with MapTimes(display) as times:
        ...                                   # the window comes and goes
        shown_ms = times.shown_for(window)    # from its MapNotify to its UnmapNotify, in ms

`window` is an X window id (an int). Only libX11 and libXtst are needed (through ctypes).

As a program, for the shell tests: window_times.py DISPLAY prints a line "TIME map|unmap|destroy WINDOW"
(server time in ms, window id in decimal) as each event comes, until it is ended (SIGTERM)."""

import ctypes
import ctypes.util
import signal
import sys
import threading

DESTROY_NOTIFY, UNMAP_NOTIFY, MAP_NOTIFY = 17, 18, 19
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
_FROM_SERVER = 0  # XRecordFromServer: an event the server delivered
_ALL_CLIENTS = 3  # XRecordAllClients


class _Range8(ctypes.Structure):
    _fields_ = [("first", ctypes.c_ubyte), ("last", ctypes.c_ubyte)]


class _Range16(ctypes.Structure):
    _fields_ = [("first", ctypes.c_ushort), ("last", ctypes.c_ushort)]


class _ExtRange(ctypes.Structure):
    _fields_ = [("ext_major", _Range8), ("ext_minor", _Range16)]


class _Range(ctypes.Structure):
    _fields_ = [("core_requests", _Range8), ("core_replies", _Range8),
                ("ext_requests", _ExtRange), ("ext_replies", _ExtRange),
                ("delivered_events", _Range8), ("device_events", _Range8),
                ("errors", _Range8), ("client_started", ctypes.c_int),
                ("client_died", ctypes.c_int)]


class _Intercept(ctypes.Structure):
    _fields_ = [("id_base", ctypes.c_ulong), ("server_time", ctypes.c_ulong),
                ("client_seq", ctypes.c_ulong), ("category", ctypes.c_int),
                ("client_swapped", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("data_len", ctypes.c_ulong)]


_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_Intercept))


def _libraries():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xtst.XRecordAllocRange.restype = ctypes.POINTER(_Range)
    xtst.XRecordCreateContext.restype = ctypes.c_ulong
    xtst.XRecordCreateContext.argtypes = [ctypes.c_void_p, ctypes.c_int,
                                          ctypes.POINTER(ctypes.c_ulong), ctypes.c_int,
                                          ctypes.POINTER(ctypes.POINTER(_Range)), ctypes.c_int]
    xtst.XRecordEnableContext.argtypes = [ctypes.c_void_p, ctypes.c_ulong, _CALLBACK,
                                          ctypes.c_void_p]
    xtst.XRecordDisableContext.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xtst.XRecordFreeContext.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xtst.XRecordFreeData.argtypes = [ctypes.POINTER(_Intercept)]
    return x11, xtst


class MapTimes:
    """Records, on a display, every MapNotify and UnmapNotify the server delivers: (server time
    in ms, event type, window)."""

    def __init__(self, display, each=None):
        self.display = display.encode()
        self.events = []
        self._each = each  # called with each event as it is recorded
        self._lock = threading.Lock()

    def __enter__(self):
        self._x11, self._xtst = x11, xtst = _libraries()
        self._control = x11.XOpenDisplay(self.display)
        self._data = x11.XOpenDisplay(self.display)
        if not self._control or not self._data:
            raise RuntimeError(f"cannot open display {self.display.decode()}")
        major, first, error = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        x11.XQueryExtension.argtypes = [ctypes.c_void_p, ctypes.c_char_p] + \
            [ctypes.POINTER(ctypes.c_int)] * 3
        if not x11.XQueryExtension(self._control, b"RECORD", ctypes.byref(major),
                                   ctypes.byref(first), ctypes.byref(error)):
            raise RuntimeError("the X server has no RECORD extension")
        # The top-level windows' changes, delivered to a connection of its own that reads them.
        self._watch = x11.XOpenDisplay(self.display)
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x11.XPending.argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        wanted = xtst.XRecordAllocRange()
        wanted.contents.delivered_events.first = DESTROY_NOTIFY
        wanted.contents.delivered_events.last = MAP_NOTIFY
        clients = ctypes.c_ulong(_ALL_CLIENTS)
        self._context = xtst.XRecordCreateContext(self._control, 0, ctypes.byref(clients), 1,
                                                  ctypes.byref(wanted), 1)
        x11.XSync(self._control, 0)
        self._callback = _CALLBACK(self._record)
        self._thread = threading.Thread(
            target=xtst.XRecordEnableContext,
            args=(self._data, self._context, self._callback, None), daemon=True)
        self._thread.start()
        self._watching = True
        self._watcher = threading.Thread(target=self._watch_top_level, daemon=True)
        x11.XSelectInput(self._watch, x11.XDefaultRootWindow(self._watch), _SUBSTRUCTURE_NOTIFY_MASK)
        x11.XSync(self._watch, 0)
        self._watcher.start()
        return self

    def _watch_top_level(self):
        event = ctypes.create_string_buffer(192)  # an XEvent
        while self._watching:
            while self._x11.XPending(self._watch):
                self._x11.XNextEvent(self._watch, event)
            threading.Event().wait(0.05)

    def _record(self, _, data):
        record = data.contents
        if record.category == _FROM_SERVER and record.data_len >= 8:
            raw = bytes(record.data[:32])
            kind = raw[0] & 0x7F
            if kind in (MAP_NOTIFY, UNMAP_NOTIFY, DESTROY_NOTIFY):
                window = int.from_bytes(raw[8:12], "little")  # the window mapped or unmapped
                with self._lock:
                    self.events.append((record.server_time, kind, window))
                if self._each:
                    self._each(record.server_time, kind, window)
        self._xtst.XRecordFreeData(data)

    def __exit__(self, *_):
        self._watching = False
        self._watcher.join(timeout=5)
        self._x11.XCloseDisplay(self._watch)
        self._xtst.XRecordDisableContext(self._control, self._context)
        self._x11.XSync(self._control, 0)
        self._thread.join(timeout=5)
        self._xtst.XRecordFreeContext(self._control, self._context)
        self._x11.XCloseDisplay(self._control)
        if not self._thread.is_alive():
            self._x11.XCloseDisplay(self._data)

    def times(self, window):
        """[(server time in ms, MAP_NOTIFY, UNMAP_NOTIFY or DESTROY_NOTIFY)] of `window`, each
        once (an event delivered to several clients is recorded for each), in order."""
        with self._lock:
            seen = sorted({(t, kind) for t, kind, w in self.events if w == window})
        return seen

    def shown_for(self, window):
        """ms from the first map of `window` to its first unmap after it, or None while either is
        missing."""
        maps = [t for t, kind in self.times(window) if kind == MAP_NOTIFY]
        if not maps:
            return None
        unmaps = [t for t, kind in self.times(window)
                  if kind in (UNMAP_NOTIFY, DESTROY_NOTIFY) and t >= maps[0]]
        return unmaps[0] - maps[0] if unmaps else None


def check_shown_for(what, shown_ms, least_ms, most_ms):
    """A failure text when `shown_ms` lies outside [least_ms, most_ms], else None."""
    if shown_ms is None:
        return f"{what}: no map and unmap of it were recorded"
    if shown_ms < least_ms:
        return f"{what} was on the screen for {shown_ms} ms, less than {least_ms} ms"
    if shown_ms > most_ms:
        return f"{what} was on the screen for {shown_ms} ms, more than {most_ms} ms"
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    ended = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: ended.set())
    names = {MAP_NOTIFY: "map", UNMAP_NOTIFY: "unmap", DESTROY_NOTIFY: "destroy"}

    def each(time, kind, window):
        print(f"{time} {names[kind]} {window}", flush=True)

    with MapTimes(sys.argv[1], each):
        print("recording", flush=True)
        ended.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
