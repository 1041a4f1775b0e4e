/* vlm-inject: sends key events to the X server through XTEST at exact times.
 *
 * A barcode scanner types a whole code in a few milliseconds per key, with a real
 * Shift press around every capital, sent as key reports of their own. Tests of
 * scan decoding need that rhythm kept to the millisecond; general tools sleep a
 * relative delay after each event and drift. Every event here has an absolute
 * deadline on the monotonic clock.
 *
 *   vlm-inject --type "ABC-123" --gap 10 --enter
 *   vlm-inject --keys "ctrl+shift+s"
 *   vlm-inject --script FILE        (or - for standard input)
 *
 * Keystrokes (--type characters, --enter, --keys chords, script tap/type/keys)
 * start GAP ms apart; a key is released HOLD ms after its press (default 0).
 * A typed character that needs Shift takes three steps GAP ms apart: Shift
 * down, the key, Shift up. A chord's keys go down together (a person's shortcut).
 * Script lines:  down KEY | up KEY | tap KEY | type TEXT | keys CHORD... |
 *                wait MS | gap MS | hold MS | # comment
 * down/up happen at the current deadline; wait moves the deadline on.
 * KEY is a keysym name (Return, Shift_L, F5, minus), an alias (ctrl, shift, alt,
 * super, enter, esc, tab, space, backspace...) or a single character.
 * With --report, each event's planned and actual offset in ms goes to stdout.
 *
 * Window actions, as a user would make them through the window manager:
 *   vlm-inject --window ID close|maximize|unmaximize|fullscreen|unfullscreen
 * close sends WM_DELETE_WINDOW (the title bar's close button); the others ask
 * the window manager through _NET_WM_STATE.
 */
#define _GNU_SOURCE
#include "inject-script.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <errno.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

_Static_assert(KEYSYM_SHIFT_L == XK_Shift_L && KEYSYM_SHIFT_R == XK_Shift_R &&
                   KEYSYM_RETURN == XK_Return && KEYSYM_TAB == XK_Tab && KEYSYM_PLUS == XK_plus,
               "keysyms are X11's numbering");

static Display* dpy;

_Noreturn void fail(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fputs("vlm-inject: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    exit(1);
}

uint32_t keysym_from_name(const char* name) {
    return (uint32_t)XStringToKeysym(name);
}

const char* keysym_name(uint32_t sym, char* buf, size_t size) {
    (void)buf;
    (void)size;
    const char* name = XKeysymToString(sym);
    return name ? name : "?";
}

void send_key(uint32_t code, bool press, int64_t at_ns) {
    (void)at_ns;
    XTestFakeKeyEvent(dpy, code, press, CurrentTime);
}

int64_t flush_keys(void) {
    XSync(dpy, False);
    return now_ns();
}

static void usage(void) {
    fputs(
        "usage: vlm-inject [--display D] [--delay MS] [--gap MS] [--hold MS] [--report]\n"
        "                  (--type TEXT | --enter | --keys CHORDS | --wait MS | --script FILE)...\n"
        "       vlm-inject [--display D] --window ID close|maximize|unmaximize|fullscreen|"
        "unfullscreen\n",
        stderr);
    exit(2);
}

static void load_keymap(void) {
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(dpy, &min_code, &max_code);
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(dpy, (KeyCode)min_code, max_code - min_code + 1, &per);
    if (!syms) fail("cannot read the keyboard mapping");
    for (int kc = min_code; kc <= max_code && kc < MAX_CODES; ++kc) {
        const KeySym* row = syms + (kc - min_code) * per;
        KeySym first = per > 0 ? row[0] : NoSymbol;
        KeySym second = per > 1 ? row[1] : NoSymbol;
        /* A letter listed once stands for both cases. */
        if (second == NoSymbol && first != NoSymbol) {
            KeySym lower = 0;
            KeySym upper = 0;
            XConvertCase(first, &lower, &upper);
            if (lower != upper) {
                first = lower;
                second = upper;
            }
        }
        key_syms[kc][0] = (uint32_t)first;
        key_syms[kc][1] = (uint32_t)second;
    }
    XFree(syms);
}

static void run_script(const char* path) {
    FILE* f = strcmp(path, "-") == 0 ? stdin : fopen(path, "r");
    if (!f) fail("cannot open %s: %s", path, strerror(errno));
    char line[4096];
    int lineno = 0;
    while (fgets(line, sizeof line, f)) {
        ++lineno;
        const char* unknown = script_line(line);
        if (unknown) fail("%s:%d: unknown command '%s'", path, lineno, unknown);
    }
    if (f != stdin) fclose(f);
}

static Atom atom(const char* name) {
    return XInternAtom(dpy, name, False);
}

static int window_action(const char* id_text, const char* action) {
    char* end = NULL;
    errno = 0;
    unsigned long id = strtoul(id_text, &end, 0);
    if (errno || end == id_text || *end || id == 0) fail("not a window id: %s", id_text);
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = (Window)id;
    ev.xclient.format = 32;
    if (strcmp(action, "close") == 0) {
        ev.xclient.message_type = atom("WM_PROTOCOLS");
        ev.xclient.data.l[0] = (long)atom("WM_DELETE_WINDOW");
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, (Window)id, False, NoEventMask, &ev);
    } else {
        long op = 1; /* _NET_WM_STATE_ADD */
        const char* what = action;
        if (strncmp(action, "un", 2) == 0) {
            op = 0; /* _NET_WM_STATE_REMOVE */
            what = action + 2;
        }
        ev.xclient.message_type = atom("_NET_WM_STATE");
        ev.xclient.data.l[0] = op;
        if (strcmp(what, "maximize") == 0) {
            ev.xclient.data.l[1] = (long)atom("_NET_WM_STATE_MAXIMIZED_VERT");
            ev.xclient.data.l[2] = (long)atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        } else if (strcmp(what, "fullscreen") == 0) {
            ev.xclient.data.l[1] = (long)atom("_NET_WM_STATE_FULLSCREEN");
        } else {
            fail("unknown window action: %s", action);
        }
        ev.xclient.data.l[3] = 1; /* from an application: the request of a normal client */
        XSendEvent(dpy, DefaultRootWindow(dpy), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    }
    XSync(dpy, False);
    return 0;
}

int main(int argc, char** argv) {
    const char* display = NULL;
    int64_t delay_ns = 0;
    bool report = false;
    shift_apart = true;
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--display") == 0 && i + 1 < argc) display = argv[++i];
    if (argc < 2) usage();

    dpy = XOpenDisplay(display);
    if (!dpy)
        fail("cannot open display %s", display             ? display
                                       : getenv("DISPLAY") ? getenv("DISPLAY")
                                                           : "");
    int ev = 0;
    int er = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(dpy, &ev, &er, &major, &minor))
        fail("the X server has no XTEST extension");
    load_keymap();
    for (int i = 1; i + 2 < argc; ++i)
        if (strcmp(argv[i], "--window") == 0) {
            int rc = window_action(argv[i + 1], argv[i + 2]);
            XCloseDisplay(dpy);
            return rc;
        }

    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(a, "--report") == 0) {
            report = true;
        } else if (strcmp(a, "--enter") == 0) {
            keystroke(KEYSYM_RETURN, "Return");
        } else if (!v) {
            usage();
        } else {
            ++i;
            if (strcmp(a, "--display") == 0)
                ;
            else if (strcmp(a, "--delay") == 0)
                delay_ns = parse_ms(v);
            else if (strcmp(a, "--gap") == 0)
                gap_ns = parse_ms(v);
            else if (strcmp(a, "--hold") == 0)
                hold_ns = parse_ms(v);
            else if (strcmp(a, "--type") == 0)
                type_text(v);
            else if (strcmp(a, "--keys") == 0)
                chords(v);
            else if (strcmp(a, "--wait") == 0)
                cursor_ns += parse_ms(v);
            else if (strcmp(a, "--script") == 0)
                run_script(v);
            else
                usage();
        }
    }
    stop_on_signals();
    ask_for_realtime();

    XSync(dpy, False);
    const int64_t worst_ns = run_events(now_ns() + delay_ns, report ? stdout : NULL);
    release_all();
    XSync(dpy, False);
    if (report)
        fprintf(stderr, "vlm-inject: %u events, latest %.3f ms after its deadline\n", n_events,
                (double)worst_ns / 1e6);
    XCloseDisplay(dpy);
    return stop_requested ? 130 : 0;
}
