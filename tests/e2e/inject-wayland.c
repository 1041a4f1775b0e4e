/* vlm-inject-wayland: key events on a Wayland compositor at exact times, from
 * one virtual keyboard (zwp_virtual_keyboard_v1) that lasts the whole session.
 *
 * A headless compositor's seat has no keyboard until a client makes one. A tool
 * that makes a new keyboard with a small keymap of its own on every call gets
 * text through, but GTK's accelerators never match its keys. Here one keyboard
 * with the standard keymap (evdev rules, pc105, us) serves every script of the
 * session, and every event has an absolute deadline on the monotonic clock, as
 * in vlm-inject (the X11 injector), so a 10 ms gap stays 10 ms as the page sees
 * it. A capital gets a Shift press and release of its own, modifier state and
 * all, as a scanner sends it.
 *
 *   vlm-inject-wayland --serve SOCKET
 *       makes the keyboard, then runs each script sent to SOCKET; prints
 *       "ready" once SOCKET takes scripts; ends when the compositor goes
 *   vlm-inject-wayland --socket SOCKET [--report] [--delay MS] [--gap MS] [--hold MS]
 *                      (--type TEXT | --enter | --keys CHORDS | --wait MS | --script FILE)...
 *       sends one script to a serving injector and waits until it has run
 *   vlm-inject-wayland --activation-token
 *       prints a new xdg-activation token, as a launcher gets one for a program
 *
 * Script lines, as vlm-inject's:  down KEY | up KEY | tap KEY | type TEXT |
 * keys CHORD... | wait MS | gap MS | hold MS | report | # comment
 * KEY is a keysym name (Return, Shift_L, F10), an alias (ctrl, shift, alt,
 * enter, esc, tab, space, backspace, up, down, left, right...) or a character.
 * A script is what a client writes before it shuts down its side of the
 * connection. The answer is "ok N" (N events), after "report" followed by a
 * line per event: planned ms, sent ms, down|up, keysym; or "error: TEXT".
 */
#define _GNU_SOURCE
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <errno.h>
#include <poll.h>
#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

enum { MAX_EVENTS = 65536, MAX_CODES = 256, MAX_SCRIPT = 1 << 20 };

typedef struct {
    int64_t at_ns; /* offset from the start */
    unsigned seq;  /* keeps the written order among events of the same time */
    xkb_keycode_t code;
    bool press;
    xkb_keysym_t sym;
} Event;

static Event events[MAX_EVENTS];
static unsigned n_events;
static int64_t cursor_ns; /* deadline of the next keystroke */
static int64_t gap_ns;
static int64_t hold_ns;
static bool report;

static struct wl_display* display;
static struct wl_seat* seat;
static struct zwp_virtual_keyboard_manager_v1* keyboard_manager;
static struct xdg_activation_v1* activation;
static struct zwp_virtual_keyboard_v1* keyboard;
static struct xkb_keymap* keymap;
static struct xkb_state* xkb;
static xkb_keysym_t map_syms[MAX_CODES][2]; /* level 1 and 2 of the first layout */
static bool pressed[MAX_CODES];

/* While a script runs for a client, a failure goes back to it instead of ending us. */
static jmp_buf* failure_jump;
static char failure_text[512];

static _Noreturn void fail(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(failure_text, sizeof failure_text, fmt, ap);
    va_end(ap);
    if (failure_jump) longjmp(*failure_jump, 1);
    fprintf(stderr, "vlm-inject-wayland: %s\n", failure_text);
    exit(1);
}

static void usage(void) {
    fputs("usage: vlm-inject-wayland --serve SOCKET\n"
          "       vlm-inject-wayland --socket SOCKET [--report] [--delay MS] [--gap MS]\n"
          "                          [--hold MS] (--type TEXT | --enter | --keys CHORDS |\n"
          "                          --wait MS | --script FILE)...\n"
          "       vlm-inject-wayland --activation-token\n",
          stderr);
    exit(2);
}

static int64_t now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* ---- the compositor */

static void global_added(void* data, struct wl_registry* registry, uint32_t name,
                         const char* interface, uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        keyboard_manager =
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
    else if (strcmp(interface, xdg_activation_v1_interface.name) == 0)
        activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
}

static void global_removed(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global_added, global_removed};

static void connect_display(void) {
    display = wl_display_connect(NULL);
    if (!display) {
        const char* name = getenv("WAYLAND_DISPLAY");
        fail("cannot connect to the Wayland display %s", name ? name : "(WAYLAND_DISPLAY unset)");
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    if (wl_display_roundtrip(display) < 0) fail("the compositor hung up");
}

/* ---- the keyboard */

static void load_keymap(void) {
    struct xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!ctx) fail("cannot make an xkb context");
    /* Named in full, so the caller's XKB_DEFAULT_* cannot change what a test types. */
    const struct xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    keymap = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(ctx);
    if (!keymap) fail("cannot compile the us keymap (is xkb-data installed?)");
    xkb = xkb_state_new(keymap);
    xkb_keycode_t max = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap); kc <= max && kc < MAX_CODES; ++kc)
        for (xkb_level_index_t level = 0; level < 2; ++level) {
            const xkb_keysym_t* syms = NULL;
            if (xkb_keymap_key_get_syms_by_level(keymap, kc, 0, level, &syms) > 0)
                map_syms[kc][level] = syms[0];
        }
}

static void make_keyboard(void) {
    if (!seat) fail("the compositor offers no seat");
    if (!keyboard_manager) fail("the compositor offers no zwp_virtual_keyboard_manager_v1");
    load_keymap();
    keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboard_manager, seat);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text) fail("cannot write the keymap out");
    size_t size = strlen(text) + 1;
    int fd = memfd_create("vlm-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != (ssize_t)size)
        fail("cannot hand the keymap over: %s", strerror(errno));
    free(text);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
    close(fd);
    if (wl_display_roundtrip(display) < 0) fail("the compositor refused the virtual keyboard");
}

/* The key that produces `sym`, and whether Shift must be held for it. */
static bool find_key(xkb_keysym_t sym, xkb_keycode_t* code, bool* shift) {
    for (int level = 0; level < 2; ++level)
        for (xkb_keycode_t kc = 8; kc < MAX_CODES; ++kc)
            if (map_syms[kc][level] == sym) {
                *code = kc;
                *shift = level == 1;
                return true;
            }
    return false;
}

static xkb_keysym_t char_sym(unsigned char c) {
    if (c == '\n' || c == '\r') return XKB_KEY_Return;
    if (c == '\t') return XKB_KEY_Tab;
    if (c >= 0x20 && c < 0x7f) return c; /* Latin-1 keysyms are the code points */
    return XKB_KEY_NoSymbol;
}

static xkb_keysym_t name_sym(const char* name) {
    static const struct {
        const char* alias;
        xkb_keysym_t sym;
    } aliases[] = {
        {"ctrl", XKB_KEY_Control_L},
        {"control", XKB_KEY_Control_L},
        {"shift", XKB_KEY_Shift_L},
        {"alt", XKB_KEY_Alt_L},
        {"super", XKB_KEY_Super_L},
        {"meta", XKB_KEY_Meta_L},
        {"altgr", XKB_KEY_ISO_Level3_Shift},
        {"enter", XKB_KEY_Return},
        {"return", XKB_KEY_Return},
        {"esc", XKB_KEY_Escape},
        {"escape", XKB_KEY_Escape},
        {"tab", XKB_KEY_Tab},
        {"space", XKB_KEY_space},
        {"backspace", XKB_KEY_BackSpace},
        {"delete", XKB_KEY_Delete},
        {"del", XKB_KEY_Delete},
        {"insert", XKB_KEY_Insert},
        {"home", XKB_KEY_Home},
        {"end", XKB_KEY_End},
        {"pageup", XKB_KEY_Prior},
        {"pagedown", XKB_KEY_Next},
        {"up", XKB_KEY_Up},
        {"down", XKB_KEY_Down},
        {"left", XKB_KEY_Left},
        {"right", XKB_KEY_Right},
        {"capslock", XKB_KEY_Caps_Lock},
        {"plus", XKB_KEY_plus},
    };
    for (size_t i = 0; i < sizeof aliases / sizeof aliases[0]; ++i)
        if (strcasecmp(name, aliases[i].alias) == 0) return aliases[i].sym;
    if (strlen(name) == 1) return char_sym((unsigned char)name[0]);
    xkb_keysym_t sym = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    return sym != XKB_KEY_NoSymbol ? sym : xkb_keysym_from_name(name, XKB_KEYSYM_CASE_INSENSITIVE);
}

/* ---- scripts into events */

static void add(int64_t at, xkb_keysym_t sym, xkb_keycode_t code, bool press) {
    if (n_events == MAX_EVENTS) fail("too many events");
    events[n_events] = (Event){at, n_events, code, press, sym};
    ++n_events;
}

static xkb_keycode_t code_for(xkb_keysym_t sym, const char* what, bool* shift) {
    xkb_keycode_t code = 0;
    bool need_shift = false;
    if (sym == XKB_KEY_NoSymbol || !find_key(sym, &code, &need_shift))
        fail("%s is not on this keyboard", what);
    if (shift) *shift = need_shift;
    return code;
}

/* One keystroke at the cursor: a Shift press and release around it when the
 * character needs it. */
static void keystroke(xkb_keysym_t sym, const char* what) {
    bool shift = false;
    xkb_keycode_t code = code_for(sym, what, &shift);
    xkb_keycode_t shift_code = shift ? code_for(XKB_KEY_Shift_L, "Shift_L", NULL) : 0;
    if (shift) add(cursor_ns, XKB_KEY_Shift_L, shift_code, true);
    add(cursor_ns, sym, code, true);
    add(cursor_ns + hold_ns, sym, code, false);
    if (shift) add(cursor_ns + hold_ns, XKB_KEY_Shift_L, shift_code, false);
    cursor_ns += gap_ns;
}

static void type_text(const char* text) {
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
        char what[40];
        snprintf(what, sizeof what, "character '%c' (0x%02x)", *p >= 0x20 && *p < 0x7f ? *p : '?',
                 *p);
        if (*p >= 0x80) fail("%s: only characters of the keyboard can be typed", what);
        keystroke(char_sym(*p), what);
    }
}

/* A chord such as ctrl+shift+s: modifiers down in order, key, then all up in reverse. */
static void chord(const char* text) {
    char buf[256];
    if (strlen(text) >= sizeof buf) fail("chord too long: %s", text);
    strcpy(buf, text);
    xkb_keysym_t syms[16];
    xkb_keycode_t codes[16];
    int n = 0;
    bool has_shift = false;
    char* save = NULL;
    /* "+" alone names the plus key; inside a chord write "plus". */
    for (char* part = strtok_r(buf, "+", &save); part; part = strtok_r(NULL, "+", &save)) {
        if (n == 15) fail("chord with too many keys: %s", text);
        syms[n] = name_sym(part);
        codes[n] = code_for(syms[n], part, NULL);
        if (syms[n] == XKB_KEY_Shift_L || syms[n] == XKB_KEY_Shift_R) has_shift = true;
        ++n;
    }
    if (n == 0) {
        syms[0] = XKB_KEY_plus;
        codes[0] = code_for(XKB_KEY_plus, "plus", NULL);
        n = 1;
    }
    bool shift = false;
    code_for(syms[n - 1], "key", &shift);
    if (shift && !has_shift) {
        /* The last key needs Shift (a capital): hold it as a keyboard would. */
        memmove(syms + 1, syms, sizeof syms[0] * (size_t)n);
        memmove(codes + 1, codes, sizeof codes[0] * (size_t)n);
        syms[0] = XKB_KEY_Shift_L;
        codes[0] = code_for(XKB_KEY_Shift_L, "Shift_L", NULL);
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
    if (!copy) fail("out of memory");
    char* save = NULL;
    for (char* c = strtok_r(copy, " ", &save); c; c = strtok_r(NULL, " ", &save))
        chord(c);
    free(copy);
}

static int64_t parse_ms(const char* text) {
    char* end = NULL;
    errno = 0;
    double ms = strtod(text, &end);
    if (errno || end == text || *end || ms < 0 || ms > 3600e3) fail("not a time in ms: %s", text);
    return (int64_t)(ms * 1e6);
}

static void low_level(const char* key, bool press) {
    xkb_keysym_t sym = name_sym(key);
    add(cursor_ns, sym, code_for(sym, key, NULL), press);
}

/* One script line; `line` is changed in place. */
static void script_line(char* line, int lineno) {
    size_t len = strlen(line);
    while (len && (line[len - 1] == '\n' || line[len - 1] == '\r'))
        line[--len] = 0;
    char* p = line;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!*p || *p == '#') return;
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
    else if (strcmp(p, "report") == 0)
        report = true;
    else
        fail("line %d: unknown command '%s'", lineno, p);
}

static void parse_script(char* text) {
    n_events = 0;
    cursor_ns = 0;
    gap_ns = 10 * 1000000LL;
    hold_ns = 0;
    report = false;
    int lineno = 0;
    char* save = NULL;
    for (char* line = strtok_r(text, "\n", &save); line; line = strtok_r(NULL, "\n", &save))
        script_line(line, ++lineno);
}

static int cmp_events(const void* a, const void* b) {
    const Event* x = a;
    const Event* y = b;
    if (x->at_ns != y->at_ns) return x->at_ns < y->at_ns ? -1 : 1;
    return x->seq < y->seq ? -1 : x->seq > y->seq;
}

/* ---- sending */

/* A key as a keyboard reports it: the key, then the modifier state it leaves
 * (the compositor takes a virtual keyboard's modifiers from its client). The
 * time is the moment of sending, on the monotonic clock as libinput's are. */
static void send_key(xkb_keycode_t code, bool press) {
    uint32_t ms = (uint32_t)(now_ns() / 1000000);
    zwp_virtual_keyboard_v1_key(keyboard, ms, code - 8,
                                press ? WL_KEYBOARD_KEY_STATE_PRESSED
                                      : WL_KEYBOARD_KEY_STATE_RELEASED);
    pressed[code] = press;
    enum xkb_state_component changed =
        xkb_state_update_key(xkb, code, press ? XKB_KEY_DOWN : XKB_KEY_UP);
    if (changed & (XKB_STATE_MODS_EFFECTIVE | XKB_STATE_LAYOUT_EFFECTIVE))
        zwp_virtual_keyboard_v1_modifiers(
            keyboard, xkb_state_serialize_mods(xkb, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(xkb, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(xkb, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(xkb, XKB_STATE_LAYOUT_EFFECTIVE));
}

static void release_all(void) {
    for (xkb_keycode_t kc = 0; kc < MAX_CODES; ++kc)
        if (pressed[kc]) send_key(kc, false);
}

/* Runs the parsed events; the report (if asked for) goes to `out`. */
static void run_events(FILE* out) {
    qsort(events, n_events, sizeof events[0], cmp_events);
    const int64_t start = now_ns();
    for (unsigned i = 0; i < n_events; ++i) {
        const int64_t due = start + events[i].at_ns;
        struct timespec ts = {(time_t)(due / 1000000000LL), (long)(due % 1000000000LL)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, NULL) == EINTR) {
        }
        /* Every event due at this instant goes out before the flush. */
        unsigned j = i;
        for (; j < n_events && events[j].at_ns == events[i].at_ns; ++j)
            send_key(events[j].code, events[j].press);
        const int64_t sent = now_ns();
        if (wl_display_flush(display) < 0) fail("the compositor hung up: %s", strerror(errno));
        for (unsigned k = i; k < j && report && out; ++k) {
            char name[64];
            if (xkb_keysym_get_name(events[k].sym, name, sizeof name) < 0) strcpy(name, "?");
            fprintf(out, "%.3f %.3f %s %s\n", (double)events[k].at_ns / 1e6,
                    (double)(sent - start) / 1e6, events[k].press ? "down" : "up", name);
        }
        i = j - 1;
    }
    release_all();
    /* Answered only once the compositor has every key (and so has passed them on). */
    if (wl_display_roundtrip(display) < 0) fail("the compositor hung up");
}

/* ---- serving */

static int listen_on(const char* path) {
    struct sockaddr_un addr = {.sun_family = AF_UNIX};
    if (strlen(path) >= sizeof addr.sun_path) fail("socket path too long: %s", path);
    strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(path);
    if (fd < 0 || bind(fd, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(fd, 8) != 0)
        fail("cannot listen on %s: %s", path, strerror(errno));
    return fd;
}

static char* read_all(int fd, size_t* len) {
    size_t cap = 4096;
    char* buf = malloc(cap);
    *len = 0;
    for (;;) {
        if (!buf) return NULL;
        if (*len + 1 == cap) {
            if (cap >= MAX_SCRIPT) {
                free(buf);
                return NULL;
            }
            char* bigger = realloc(buf, cap *= 2);
            if (!bigger) free(buf);
            buf = bigger;
            continue;
        }
        ssize_t n = read(fd, buf + *len, cap - 1 - *len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            free(buf);
            return NULL;
        }
        if (n == 0) break;
        *len += (size_t)n;
    }
    buf[*len] = 0;
    return buf;
}

static void serve_one(int client) {
    /* A client that never finishes its script is dropped. */
    struct timeval tv = {10, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    size_t len = 0;
    char* script = read_all(client, &len);
    char* answer = NULL;
    size_t answer_len = 0;
    FILE* volatile out = open_memstream(&answer, &answer_len);
    if (!script || !out) {
        if (out) fclose(out);
        free(answer);
        free(script);
        dprintf(client, "error: cannot read the script\n");
        return;
    }
    jmp_buf jump;
    if (setjmp(jump) == 0) {
        failure_jump = &jump;
        if (memchr(script, 0, len)) fail("a script is text");
        parse_script(script);
        run_events(out);
        failure_jump = NULL;
        fclose(out);
        out = NULL;
        dprintf(client, "ok %u\n%s", n_events, answer ? answer : "");
    } else {
        failure_jump = NULL;
        release_all();
        (void)wl_display_flush(display);
        dprintf(client, "error: %s\n", failure_text);
    }
    if (out) fclose(out);
    free(answer);
    free(script);
}

static int serve(const char* path) {
    connect_display();
    make_keyboard();
    int listener = listen_on(path);
    printf("ready\n");
    fflush(stdout);
    /* Best effort: a busy two-core machine should not push a key late. */
    struct sched_param sp = {.sched_priority = 10};
    (void)sched_setscheduler(0, SCHED_FIFO, &sp);
    signal(SIGPIPE, SIG_IGN);
    for (;;) {
        struct pollfd fds[2] = {{listener, POLLIN, 0}, {wl_display_get_fd(display), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            fail("poll: %s", strerror(errno));
        }
        if (fds[1].revents) {
            /* The compositor has nothing to say to a keyboard but goodbye. */
            if (wl_display_dispatch(display) < 0) return 0;
        }
        if (fds[0].revents & POLLIN) {
            int client = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
            if (client >= 0) {
                serve_one(client);
                close(client);
            }
        }
    }
}

/* ---- a client of the serving injector */

static int send_script(const char* path, const char* script) {
    struct sockaddr_un addr = {.sun_family = AF_UNIX};
    if (strlen(path) >= sizeof addr.sun_path) fail("socket path too long: %s", path);
    strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0)
        fail("no injector serves %s: %s", path, strerror(errno));
    size_t left = strlen(script);
    for (const char* p = script; left;) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot send the script: %s", strerror(errno));
        p += n;
        left -= (size_t)n;
    }
    shutdown(fd, SHUT_WR);
    size_t len = 0;
    char* answer = read_all(fd, &len);
    close(fd);
    if (!answer || strncmp(answer, "ok ", 3) != 0) {
        fprintf(stderr, "vlm-inject-wayland: %s", answer && *answer ? answer : "no answer\n");
        return 1;
    }
    fputs(strchr(answer, '\n') ? strchr(answer, '\n') + 1 : "", stdout);
    free(answer);
    return 0;
}

static void append(char** script, size_t* len, const char* a, const char* b) {
    size_t more = strlen(a) + (b ? strlen(b) + 1 : 0) + 1;
    char* grown = realloc(*script, *len + more + 1);
    if (!grown) fail("out of memory");
    *script = grown;
    *len += (size_t)sprintf(grown + *len, b ? "%s %s\n" : "%s\n", a, b);
}

static void append_file(char** script, size_t* len, const char* path) {
    FILE* f = strcmp(path, "-") == 0 ? stdin : fopen(path, "r");
    if (!f) fail("cannot open %s: %s", path, strerror(errno));
    char line[4096];
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\n")] = 0;
        append(script, len, line, NULL);
    }
    if (f != stdin) fclose(f);
}

static int client(int argc, char** argv) {
    const char* path = NULL;
    char* script = NULL;
    size_t len = 0;
    append(&script, &len, "# from the command line", NULL);
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(a, "--report") == 0)
            append(&script, &len, "report", NULL);
        else if (strcmp(a, "--enter") == 0)
            append(&script, &len, "tap", "Return");
        else if (!v)
            usage();
        else {
            ++i;
            if (strcmp(a, "--socket") == 0)
                path = v;
            else if (strcmp(a, "--delay") == 0 || strcmp(a, "--wait") == 0)
                append(&script, &len, "wait", v);
            else if (strcmp(a, "--gap") == 0)
                append(&script, &len, "gap", v);
            else if (strcmp(a, "--hold") == 0)
                append(&script, &len, "hold", v);
            else if (strcmp(a, "--type") == 0)
                append(&script, &len, "type", v);
            else if (strcmp(a, "--keys") == 0)
                append(&script, &len, "keys", v);
            else if (strcmp(a, "--script") == 0)
                append_file(&script, &len, v);
            else
                usage();
        }
    }
    if (!path) usage();
    int rc = send_script(path, script);
    free(script);
    return rc;
}

/* ---- a launcher's token */

static void token_done(void* data, struct xdg_activation_token_v1* token, const char* text) {
    (void)token;
    *(char**)data = strdup(text);
}

static const struct xdg_activation_token_v1_listener token_listener = {token_done};

static int activation_token(void) {
    connect_display();
    if (!activation) fail("the compositor offers no xdg_activation_v1");
    char* text = NULL;
    struct xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(activation);
    xdg_activation_token_v1_add_listener(token, &token_listener, &text);
    xdg_activation_token_v1_commit(token);
    while (!text)
        if (wl_display_dispatch(display) < 0) fail("the compositor hung up before it gave a token");
    printf("%s\n", text);
    free(text);
    xdg_activation_token_v1_destroy(token);
    wl_display_disconnect(display);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--serve") == 0) return serve(argv[2]);
    if (argc == 2 && strcmp(argv[1], "--activation-token") == 0) return activation_token();
    if (argc < 3) usage();
    return client(argc, argv);
}
