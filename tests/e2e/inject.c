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
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { MAX_EVENTS = 65536 };

typedef struct {
    int64_t at_ns; /* offset from the start */
    unsigned seq;  /* keeps the written order among events of the same time */
    KeyCode code;
    bool press;
    KeySym sym;
} Event;

static Display* dpy;
static Event events[MAX_EVENTS];
static unsigned n_events;
static int64_t cursor_ns; /* deadline of the next keystroke */
static int64_t gap_ns = 10 * 1000000LL;
static int64_t hold_ns;
static bool pressed[256];
static volatile sig_atomic_t stop_requested;

static KeySym map_syms[256][2]; /* level 1 and 2 of group 1, by keycode */

static _Noreturn void die(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fputs("vlm-inject: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    exit(1);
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
    if (!syms) die("cannot read the keyboard mapping");
    for (int kc = min_code; kc <= max_code && kc < 256; ++kc) {
        const KeySym* row = syms + (kc - min_code) * per;
        map_syms[kc][0] = per > 0 ? row[0] : NoSymbol;
        map_syms[kc][1] = per > 1 ? row[1] : NoSymbol;
        /* A letter listed once stands for both cases. */
        if (map_syms[kc][1] == NoSymbol && map_syms[kc][0] != NoSymbol) {
            KeySym lower = 0;
            KeySym upper = 0;
            XConvertCase(map_syms[kc][0], &lower, &upper);
            if (lower != upper) {
                map_syms[kc][0] = lower;
                map_syms[kc][1] = upper;
            }
        }
    }
    XFree(syms);
}

/* The key that produces `sym`, and whether Shift must be held for it. */
static bool find_key(KeySym sym, KeyCode* code, bool* shift) {
    for (int level = 0; level < 2; ++level)
        for (int kc = 8; kc < 256; ++kc)
            if (map_syms[kc][level] == sym) {
                *code = (KeyCode)kc;
                *shift = level == 1;
                return true;
            }
    return false;
}

static KeySym char_sym(unsigned char c) {
    if (c == '\n' || c == '\r') return XK_Return;
    if (c == '\t') return XK_Tab;
    if (c >= 0x20 && c < 0x7f) return c; /* Latin-1 keysyms are the code points */
    return NoSymbol;
}

static KeySym name_sym(const char* name) {
    static const struct {
        const char* alias;
        KeySym sym;
    } aliases[] = {
        {"ctrl", XK_Control_L},
        {"control", XK_Control_L},
        {"shift", XK_Shift_L},
        {"alt", XK_Alt_L},
        {"super", XK_Super_L},
        {"meta", XK_Meta_L},
        {"altgr", XK_ISO_Level3_Shift},
        {"enter", XK_Return},
        {"return", XK_Return},
        {"esc", XK_Escape},
        {"escape", XK_Escape},
        {"tab", XK_Tab},
        {"space", XK_space},
        {"backspace", XK_BackSpace},
        {"delete", XK_Delete},
        {"del", XK_Delete},
        {"insert", XK_Insert},
        {"home", XK_Home},
        {"end", XK_End},
        {"pageup", XK_Prior},
        {"pagedown", XK_Next},
        {"up", XK_Up},
        {"down", XK_Down},
        {"left", XK_Left},
        {"right", XK_Right},
        {"capslock", XK_Caps_Lock},
        {"plus", XK_plus},
    };
    for (size_t i = 0; i < sizeof aliases / sizeof aliases[0]; ++i)
        if (strcasecmp(name, aliases[i].alias) == 0) return aliases[i].sym;
    if (strlen(name) == 1) return char_sym((unsigned char)name[0]);
    return XStringToKeysym(name);
}

static void add(int64_t at, KeySym sym, KeyCode code, bool press) {
    if (n_events == MAX_EVENTS) die("too many events");
    events[n_events] = (Event){at, n_events, code, press, sym};
    ++n_events;
}

static KeyCode code_for(KeySym sym, const char* what, bool* shift) {
    KeyCode code = 0;
    bool need_shift = false;
    if (sym == NoSymbol || !find_key(sym, &code, &need_shift))
        die("%s is not on this keyboard", what);
    if (shift) *shift = need_shift;
    return code;
}

/* One keystroke at the cursor. A character that needs Shift comes as from a
 * scanner that sends Shift as a key report of its own: Shift down, the key a gap
 * later, Shift up a gap after that (or with the key's release, if HOLD is longer),
 * each at its own deadline. */
static void keystroke(KeySym sym, const char* what) {
    bool shift = false;
    KeyCode code = code_for(sym, what, &shift);
    KeyCode shift_code = shift ? code_for(XK_Shift_L, "Shift_L", NULL) : 0;
    if (shift) {
        add(cursor_ns, XK_Shift_L, shift_code, true);
        cursor_ns += gap_ns;
    }
    add(cursor_ns, sym, code, true);
    add(cursor_ns + hold_ns, sym, code, false);
    if (shift) {
        cursor_ns += hold_ns > gap_ns ? hold_ns : gap_ns;
        add(cursor_ns, XK_Shift_L, shift_code, false);
    }
    cursor_ns += gap_ns;
}

static void type_text(const char* text) {
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
        char what[32];
        snprintf(what, sizeof what, "character '%c' (0x%02x)", *p >= 0x20 && *p < 0x7f ? *p : '?',
                 *p);
        if (*p >= 0x80) die("%s: only characters of the keyboard can be typed", what);
        keystroke(char_sym(*p), what);
    }
}

/* A chord such as ctrl+shift+s: modifiers down in order, key, then all up in reverse. */
static void chord(const char* text) {
    char buf[256];
    if (strlen(text) >= sizeof buf) die("chord too long: %s", text);
    strcpy(buf, text);
    KeySym syms[16];
    KeyCode codes[16];
    int n = 0;
    bool has_shift = false;
    char* save = NULL;
    /* "+" alone names the plus key; inside a chord write "plus". */
    for (char* part = strtok_r(buf, "+", &save); part; part = strtok_r(NULL, "+", &save)) {
        if (n == 16) die("chord with too many keys: %s", text);
        syms[n] = name_sym(part);
        codes[n] = code_for(syms[n], part, NULL);
        if (syms[n] == XK_Shift_L || syms[n] == XK_Shift_R) has_shift = true;
        ++n;
    }
    if (n == 0) {
        syms[0] = XK_plus;
        codes[0] = code_for(XK_plus, "plus", NULL);
        n = 1;
    }
    bool shift = false;
    code_for(syms[n - 1], "key", &shift);
    if (shift && !has_shift) {
        /* The last key needs Shift (a capital): hold it as a keyboard would. */
        if (n == 16) die("chord with too many keys: %s", text);
        memmove(syms + 1, syms, sizeof syms[0] * (size_t)n);
        memmove(codes + 1, codes, sizeof codes[0] * (size_t)n);
        syms[0] = XK_Shift_L;
        codes[0] = code_for(XK_Shift_L, "Shift_L", NULL);
        ++n;
    }
    for (int i = 0; i < n; ++i)
        add(cursor_ns, syms[i], codes[i], true);
    for (int i = n - 1; i >= 0; --i)
        add(cursor_ns + hold_ns, syms[i], codes[i], false);
    cursor_ns += gap_ns;
}

static void chords(const char* text) {
    char* copy = strdup(text);
    if (!copy) die("out of memory");
    char* save = NULL;
    for (char* c = strtok_r(copy, " ", &save); c; c = strtok_r(NULL, " ", &save))
        chord(c);
    free(copy);
}

static int64_t parse_ms(const char* text) {
    char* end = NULL;
    errno = 0;
    double ms = strtod(text, &end);
    if (errno || end == text || *end || ms < 0 || ms > 3600e3) die("not a time in ms: %s", text);
    return (int64_t)(ms * 1e6);
}

static void low_level(const char* key, bool press) {
    KeySym sym = name_sym(key);
    KeyCode code = code_for(sym, key, NULL);
    add(cursor_ns, sym, code, press);
}

static void run_script(const char* path) {
    FILE* f = strcmp(path, "-") == 0 ? stdin : fopen(path, "r");
    if (!f) die("cannot open %s: %s", path, strerror(errno));
    char line[4096];
    int lineno = 0;
    while (fgets(line, sizeof line, f)) {
        ++lineno;
        size_t len = strlen(line);
        while (len && (line[len - 1] == '\n' || line[len - 1] == '\r'))
            line[--len] = 0;
        char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p || *p == '#') continue;
        char* arg = strchr(p, ' ');
        if (arg)
            *arg++ = 0;
        else
            arg = p + strlen(p);
        if (strcmp(p, "type") == 0)
            type_text(arg); /* everything after one space, spaces included */
        else if (strcmp(p, "keys") == 0)
            chords(arg);
        else if (strcmp(p, "tap") == 0)
            chord(arg);
        else if (strcmp(p, "down") == 0)
            low_level(arg, true);
        else if (strcmp(p, "up") == 0)
            low_level(arg, false);
        else if (strcmp(p, "wait") == 0)
            cursor_ns += parse_ms(arg);
        else if (strcmp(p, "gap") == 0)
            gap_ns = parse_ms(arg);
        else if (strcmp(p, "hold") == 0)
            hold_ns = parse_ms(arg);
        else
            die("%s:%d: unknown command '%s'", path, lineno, p);
    }
    if (f != stdin) fclose(f);
}

static int cmp_events(const void* a, const void* b) {
    const Event* x = a;
    const Event* y = b;
    if (x->at_ns != y->at_ns) return x->at_ns < y->at_ns ? -1 : 1;
    return x->seq < y->seq ? -1 : x->seq > y->seq;
}

static int64_t now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void on_signal(int sig) {
    (void)sig;
    stop_requested = 1;
}

static void release_all(void) {
    for (int kc = 0; kc < 256; ++kc)
        if (pressed[kc]) {
            XTestFakeKeyEvent(dpy, (unsigned)kc, False, CurrentTime);
            pressed[kc] = false;
        }
    XSync(dpy, False);
}

static Atom atom(const char* name) {
    return XInternAtom(dpy, name, False);
}

static int window_action(const char* id_text, const char* action) {
    char* end = NULL;
    errno = 0;
    unsigned long id = strtoul(id_text, &end, 0);
    if (errno || end == id_text || *end || id == 0) die("not a window id: %s", id_text);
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
            die("unknown window action: %s", action);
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
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--display") == 0 && i + 1 < argc) display = argv[++i];
    if (argc < 2) usage();

    dpy = XOpenDisplay(display);
    if (!dpy)
        die("cannot open display %s", display             ? display
                                      : getenv("DISPLAY") ? getenv("DISPLAY")
                                                          : "");
    int ev = 0;
    int er = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(dpy, &ev, &er, &major, &minor))
        die("the X server has no XTEST extension");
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
            keystroke(XK_Return, "Return");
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
    qsort(events, n_events, sizeof events[0], cmp_events);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);
    /* Best effort: a busy two-core machine should not push a key late. */
    struct sched_param sp = {.sched_priority = 10};
    (void)sched_setscheduler(0, SCHED_FIFO, &sp);

    XSync(dpy, False);
    const int64_t start = now_ns() + delay_ns;
    int64_t worst_ns = 0;
    for (unsigned i = 0; i < n_events && !stop_requested; ++i) {
        const int64_t due = start + events[i].at_ns;
        struct timespec ts = {(time_t)(due / 1000000000LL), (long)(due % 1000000000LL)};
        while (!stop_requested &&
               clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, NULL) == EINTR) {
        }
        if (stop_requested) break;
        /* Send every event due at this instant before waiting for the server. */
        unsigned j = i;
        for (; j < n_events && events[j].at_ns == events[i].at_ns; ++j) {
            XTestFakeKeyEvent(dpy, events[j].code, events[j].press, CurrentTime);
            pressed[events[j].code] = events[j].press;
        }
        XSync(dpy, False);
        const int64_t late = now_ns() - due;
        if (late > worst_ns) worst_ns = late;
        for (unsigned k = i; k < j && report; ++k) {
            const char* name = XKeysymToString(events[k].sym);
            printf("%.3f %.3f %s %s\n", (double)events[k].at_ns / 1e6,
                   (double)(due - start + late) / 1e6, events[k].press ? "down" : "up",
                   name ? name : "?");
        }
        i = j - 1;
    }
    release_all();
    if (report)
        fprintf(stderr, "vlm-inject: %u events, latest %.3f ms after its deadline\n", n_events,
                (double)worst_ns / 1e6);
    XCloseDisplay(dpy);
    return stop_requested ? 130 : 0;
}
