"""Helpers for the end-to-end tests: start the real binary, find its window, read screen pixels, close it.

Runs on an X display (the test command starts Xvfb). Python standard library, xdotool and ImageMagick.
"""
import ctypes
import ctypes.util
import json
import os
import re
import signal
import subprocess
import tempfile
import time

BACKGROUND = (20, 21, 25)  # #141519
IDENTIFIER = "com.quillmarsh.mixriveter"

# The program keeps a hang-up ignored when it was started with it ignored (nohup), and children inherit that:
# a test run started under nohup would otherwise start every program that way.
signal.signal(signal.SIGHUP, signal.SIG_DFL)
ACCENT = (0x8F, 0x9C, 0xFF)  # the splash page's accent colour: the primary button and the bar


class App:
    """The binary named by MR_BINARY, started with a temporary HOME and runtime folder of its own."""

    def __init__(self, *args, extra_env=None, binary=None):
        self.tmp = tempfile.TemporaryDirectory(prefix="mr-e2e-", ignore_cleanup_errors=True)
        home = os.path.join(self.tmp.name, "home")
        runtime = os.path.join(self.tmp.name, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ)
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, GSETTINGS_BACKEND="memory")
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            env.pop(key, None)
        env.update(extra_env or {})
        self.home = home
        config_home = env.get("XDG_CONFIG_HOME") or os.path.join(home, ".config")
        data_home = env.get("XDG_DATA_HOME") or os.path.join(home, ".local", "share")
        self.config_dir = os.path.join(config_home, IDENTIFIER)  # holds prefs.json
        self.data_dir = os.path.join(data_home, IDENTIFIER)  # holds cache/, logs/, env/
        self.stderr_path = os.path.join(self.tmp.name, "stderr.log")
        self._stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([binary or os.environ["MR_BINARY"], *args], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self._stderr)

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait(self, timeout):
        return self.proc.wait(timeout=timeout)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._stderr.close()
        self.tmp.cleanup()


def find_window(title, timeout=30.0):
    """The id of the visible window with exactly this title."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)],
                             capture_output=True, text=True)
        ids = out.stdout.split()
        if ids:
            return int(ids[0])
        time.sleep(0.1)
    raise AssertionError("no visible window titled %r after %.0f s" % (title, timeout))


def window_geometry(window):
    """(x, y, width, height) of a window, as xdotool reports it."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], capture_output=True, text=True,
                         check=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=True, capture_output=True)
    return path


def pixel(path, x, y):
    """The (r, g, b) of one pixel of a screenshot."""
    out = subprocess.run(["convert", path, "-format", "%[fx:int(255*r+.5)],%[fx:int(255*g+.5)],%[fx:int(255*b+.5)]",
                          "-crop", "1x1+%d+%d" % (x, y), "+repage", "info:"], capture_output=True, text=True,
                         check=True).stdout
    return tuple(int(v) for v in out.strip().split(","))


def colour_count(path, x, y, width, height):
    """How many different colours a region of a screenshot holds (1 for a plain area)."""
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage", "-format", "%k",
                          "info:"], capture_output=True, text=True, check=True).stdout
    return int(out.strip())


def close_window(window):
    """Asks the window to close as a window manager would (WM_DELETE_WINDOW), without needing one."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise AssertionError("cannot open the X display")
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def artifact_path(name):
    """Where a screenshot goes: MR_E2E_ARTIFACTS when set (to look at), else a temporary folder."""
    folder = os.environ.get("MR_E2E_ARTIFACTS") or tempfile.mkdtemp(prefix="mr-shots-")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, name)


def wait_for(what, check, timeout, app=None, interval=0.1):
    """Polls check until it gives a true value, and gives that value; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            tail = "\n--- stderr of the app:\n%s" % app.stderr() if app is not None else ""
            raise AssertionError("%s: not within %.0f s%s" % (what, timeout, tail))
        time.sleep(interval)


def read_text(path):
    """A file's text, or "" when it cannot be read (yet)."""
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", errors="replace")
    except OSError:
        return ""


def read_lines(path):
    """A file's lines, or [] when it cannot be read (yet)."""
    return read_text(path).splitlines()


def read_json_lines(path):
    """The JSON value on each non-blank line of a file, or [] when it cannot be read (yet)."""
    return [json.loads(line) for line in read_lines(path) if line.strip()]


def process_state(pid):
    """The process's state letter ("Z" for a zombie), or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            return f.read().rsplit(b")", 1)[1].split()[0].decode()
    except OSError:
        return None


def engine_pids(app_pid):
    """Running processes started with --exit-with-process <app_pid> (the engine); zombies left out."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = f.read().split(b"\0")
            with open("/proc/%s/stat" % entry, "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        if state != b"Z" and b"--exit-with-process" in args:
            if args[args.index(b"--exit-with-process") + 1] == str(app_pid).encode():
                found.append(int(entry))
    return found


def private_copy(folder):
    """Copies the binary named by MR_BINARY, the program library beside it and its resources/ into folder; gives
    the copy's path.

    For tests that change the staged resources, so that the build folder stays as it is."""
    import glob
    import shutil
    source = os.environ["MR_BINARY"]
    os.makedirs(folder, exist_ok=True)
    binary = os.path.join(folder, os.path.basename(source))
    shutil.copy2(source, binary)
    for library in glob.glob(os.path.join(os.path.dirname(source), "*.so")):
        shutil.copy2(library, folder)
    shutil.copytree(os.path.join(os.path.dirname(source), "resources"), os.path.join(folder, "resources"),
                    symlinks=True)
    return binary


def engine_port(server_log_path):
    """The port the shell gave the engine, from the stand-in engine's first log line; None before it."""
    import json
    for line in read_text(server_log_path).splitlines():
        if line.startswith("stand-in start "):
            argv = json.loads(line[len("stand-in start "):])["argv"]
            return int(argv[argv.index("--port") + 1])
    return None


def key(window, *keys):
    """Gives the window the keyboard focus and types keys into it (xdotool key names, e.g. ctrl+comma)."""
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window), "key", "--delay", "60", *keys], check=True,
                   capture_output=True, timeout=20)


def colour_pixels(path, region, colour):
    """How many pixels of a region (x, y, width, height) of a screenshot have exactly this (r, g, b)."""
    x, y, width, height = region
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage", "-format", "%c",
                          "histogram:info:-"], capture_output=True, text=True, check=True).stdout
    want = "(%d,%d,%d)" % colour
    for line in out.splitlines():
        count, _, rest = line.strip().partition(":")
        if rest.strip().replace(" ", "").startswith(want):
            return int(count)
    return 0


def crop(path, region, out_path):
    """Saves a region (x, y, width, height) of a screenshot as its own image."""
    x, y, width, height = region
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage", out_path],
                   check=True, capture_output=True)
    return out_path


def content_box(path):
    """(x, y, width, height) of what differs from an image's border colour (ImageMagick's trim box)."""
    out = subprocess.run(["convert", path, "-format", "%@", "info:"], capture_output=True, text=True,
                         check=True).stdout.strip()
    m = re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", out)
    if not m:
        raise AssertionError("no trim box for %s: %r" % (path, out))
    width, height, x, y = (int(v) for v in m.groups())
    return x, y, width, height


def same_image(a, b):
    """Whether two images of the same size have identical pixels."""
    out = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return out.stderr.strip().split()[0] == "0"


def rows_with_colour(path, region, colour, at_least):
    """How many pixel rows of a region (x, y, width, height) hold at least at_least pixels of this (r, g, b)."""
    x, y, width, height = region
    data = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage", "-depth", "8",
                           "rgb:-"], capture_output=True, check=True).stdout
    pattern = bytes(colour)
    stride = width * 3
    return sum(1 for row in range(len(data) // stride)
               if data[row * stride:(row + 1) * stride].count(pattern) >= at_least)


def splash_question_shown(path, region):
    """Whether the splash page shows the songs-folder question: its "Use this folder" button is a block of the
    accent colour many rows high, where the bar is 6 rows and the brand line's letters are thin."""
    return rows_with_colour(path, region, ACCENT, 80) >= 20


def visible_windows(title):
    """The ids of the visible windows with exactly this title, now (no waiting)."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)],
                         capture_output=True, text=True)
    return [int(v) for v in out.stdout.split()]


def widest_run(path, region, colour):
    """The most pixels of this (r, g, b) in any one row of a region (x, y, width, height) of a screenshot."""
    x, y, width, height = region
    data = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage", "-depth", "8",
                           "rgb:-"], capture_output=True, check=True).stdout
    pattern = bytes(colour)
    stride = width * 3
    return max((data[row * stride:(row + 1) * stride].count(pattern) for row in range(len(data) // stride)),
               default=0)


def changed_box(a, b):
    """(x, y, width, height) of the pixels that differ between two images of the same size; None when none do."""
    out = subprocess.run(["convert", a, b, "-compose", "difference", "-composite", "-colorspace", "gray",
                          "-threshold", "0", "-bordercolor", "black", "-border", "1", "-format", "%@", "info:"],
                         capture_output=True, text=True, check=True).stdout.strip()
    m = re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", out)
    if not m:
        raise AssertionError("no difference box for %s and %s: %r" % (a, b, out))
    width, height, x, y = (int(v) for v in m.groups())
    if width == 0 or height == 0:
        return None
    return x - 1, y - 1, width, height


class Screen:
    """A virtual screen of its own, optionally with openbox managing it."""

    def __init__(self, width, height):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % (width, height),
                                        "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()
        self.size = (width, height)
        self.wm = None

    def run(self, *args):
        return subprocess.run(args, capture_output=True, text=True, env=dict(os.environ, DISPLAY=self.display))

    def start_openbox(self, home):
        self.start_wm("openbox", home)

    def start_wm(self, name, home):
        """Starts a window manager (openbox, fluxbox or icewm) on the screen and waits until it manages it."""
        args = {"openbox": ["openbox", "--sm-disable"], "fluxbox": ["fluxbox"], "icewm": ["icewm"]}[name]
        managing = lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout
        # A window manager that stalls in its own first-run set-up (fluxbox, now and then, on a loaded machine) is
        # started again: what is tested is the program under it, not its start.
        for attempt in range(3):
            self.wm = subprocess.Popen(args, env=dict(os.environ, DISPLAY=self.display, HOME=home),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and not managing():
                time.sleep(0.1)
            if managing():
                break
            self.wm.kill()
            self.wm.wait()
        else:
            raise AssertionError("%s managing the screen: not within three starts of 20 s" % name)
        # Panels and slits reserve their part of the screen just after the manager announces itself.
        time.sleep(1)

    def work_area(self):
        """(x, y, width, height): the window manager's work area, else the whole screen."""
        values = cardinals(self.run("xprop", "-root", "_NET_WORKAREA").stdout)
        return tuple(values[:4]) if len(values) >= 4 else (0, 0) + self.size

    def close(self):
        for p in (self.wm, self.server):
            if p is not None and p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:  # fluxbox may wait on a child of its own
                    p.kill()
                    p.wait()


def cardinals(xprop_output):
    """The numbers of an xprop line "NAME(CARDINAL) = 1, 2, 3"; [] when the property is not there."""
    _, sep, values = xprop_output.partition("=")
    return [int(v) for v in re.findall(r"-?\d+", values)] if sep else []
