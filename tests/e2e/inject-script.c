/* Scripts into a schedule of key events, and the schedule run at its
 * deadlines; see inject-script.h. */
#define _GNU_SOURCE
#include "inject-script.h"

#include <errno.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

/* Turns script lines and key names into timed press and release events, then sends them on the
   monotonic clock. Parsing appends to the events array at offsets counted from zero and moves
   cursor_ns forward, and nothing goes out until run_events sorts the array and sleeps to each
   deadline. key_syms must be filled before parsing, since every key is looked up in it as its
   event is added. What has been sent is tracked by keycode, so release_all can let go of keys
   after a run that ended early. */
Event events[MAX_EVENTS];
unsigned n_events;
int64_t cursor_ns;
int64_t gap_ns = 10 * 1000000LL;
int64_t hold_ns;
bool shift_apart;
uint32_t key_syms[MAX_CODES][2];
volatile sig_atomic_t stop_requested;

/* Last state sent for each keycode. script_reset leaves it alone, because it describes the
   keyboard and not the schedule. */
static bool pressed[MAX_CODES];

void script_reset(void) {
    n_events = 0;
    cursor_ns = 0;
    gap_ns = 10 * 1000000LL;
    hold_ns = 0;
}

/* The key that produces `sym`, and whether Shift must be held for it. */
static bool find_key(uint32_t sym, uint32_t* code, bool* shift) {
    /* Level is the outer loop, so a key that gives the symbol without Shift wins over one that
       needs it, whatever their keycodes. Within a level the lowest keycode wins. */
    for (int level = 0; level < 2; ++level)
        for (uint32_t kc = 8; kc < MAX_CODES; ++kc)
            if (key_syms[kc][level] == sym) {
                *code = kc;
                *shift = level == 1;
                return true;
            }
    return false;
}

static uint32_t char_sym(unsigned char c) {
    if (c == '\n' || c == '\r') return KEYSYM_RETURN;
    if (c == '\t') return KEYSYM_TAB;
    if (c >= 0x20 && c < 0x7f) return c; /* Latin-1 keysyms are the code points */
    return KEYSYM_NONE;
}

uint32_t name_sym(const char* name) {
    /* By keysym name, so that the library's own table gives the numbers. */
    static const struct {
        const char* alias;
        const char* keysym;
    } aliases[] = {
        {"ctrl", "Control_L"},
        {"control", "Control_L"},
        {"shift", "Shift_L"},
        {"alt", "Alt_L"},
        {"super", "Super_L"},
        {"meta", "Meta_L"},
        {"altgr", "ISO_Level3_Shift"},
        {"enter", "Return"},
        {"return", "Return"},
        {"esc", "Escape"},
        {"escape", "Escape"},
        {"tab", "Tab"},
        {"space", "space"},
        {"backspace", "BackSpace"},
        {"delete", "Delete"},
        {"del", "Delete"},
        {"insert", "Insert"},
        {"home", "Home"},
        {"end", "End"},
        {"pageup", "Prior"},
        {"pagedown", "Next"},
        {"up", "Up"},
        {"down", "Down"},
        {"left", "Left"},
        {"right", "Right"},
        {"capslock", "Caps_Lock"},
        {"plus", "plus"},
    };
    /* Aliases come first and ignore case, so "Enter" and "ENTER" both become Return. A single
       character keeps its case: "S" and "s" are different symbols. */
    for (size_t i = 0; i < sizeof aliases / sizeof aliases[0]; ++i)
        if (strcasecmp(name, aliases[i].alias) == 0) return keysym_from_name(aliases[i].keysym);
    if (strlen(name) == 1) return char_sym((unsigned char)name[0]);
    return keysym_from_name(name);
}

static void add(int64_t at, uint32_t sym, uint32_t code, bool press) {
    if (n_events == MAX_EVENTS) fail("too many events");
    /* The index doubles as seq, which lets the sort restore the written order among equal times. */
    events[n_events] = (Event){at, n_events, code, press, sym};
    ++n_events;
}

static uint32_t code_for(uint32_t sym, const char* what, bool* shift) {
    uint32_t code = 0;
    bool need_shift = false;
    /* KEYSYM_NONE is refused before the search because unfilled slots of key_syms are zero too and
       would match it. */
    if (sym == KEYSYM_NONE || !find_key(sym, &code, &need_shift))
        fail("%s is not on this keyboard", what);
    if (shift) *shift = need_shift;
    return code;
}

/* A character that needs Shift gets a Shift press and release of its own. With
 * shift_apart they come as from a scanner that sends Shift as a key report of
 * its own: Shift down, the key a gap later, Shift up a gap after that (or with
 * the key's release, if HOLD is longer), each at its own deadline. */
void keystroke(uint32_t sym, const char* what) {
    bool shift = false;
    uint32_t code = code_for(sym, what, &shift);
    uint32_t shift_code = shift ? code_for(KEYSYM_SHIFT_L, "Shift_L", NULL) : 0;
    if (shift) {
        /* Shift is added before the key, so even at the same deadline it goes down first. */
        add(cursor_ns, KEYSYM_SHIFT_L, shift_code, true);
        if (shift_apart) cursor_ns += gap_ns;
    }
    add(cursor_ns, sym, code, true);
    add(cursor_ns + hold_ns, sym, code, false);
    if (shift) {
        /* With a gap of 10 ms, a hold of 0 and the cursor at 0, Shift goes down at 0, the key down
           and up at 10, Shift up at 20, and the next keystroke starts at 30. With a hold of 25 the
           key and Shift both come up at 35. */
        if (shift_apart) cursor_ns += hold_ns > gap_ns ? hold_ns : gap_ns;
        add(shift_apart ? cursor_ns : cursor_ns + hold_ns, KEYSYM_SHIFT_L, shift_code, false);
    }
    /* The gap runs from press to press and leaves the hold out, so a hold longer than the gap
       makes neighbouring keys overlap. */
    cursor_ns += gap_ns;
}

void type_text(const char* text) {
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
        char what[32];
        snprintf(what, sizeof what, "character '%c' (0x%02x)", *p >= 0x20 && *p < 0x7f ? *p : '?',
                 *p);
        if (*p >= 0x80) fail("%s: only characters of the keyboard can be typed", what);
        keystroke(char_sym(*p), what);
    }
}

/* A chord such as ctrl+shift+s: modifiers down in order, key, then all up in reverse. */
void chord(const char* text) {
    char buf[256];
    if (strlen(text) >= sizeof buf) fail("chord too long: %s", text);
    strcpy(buf, text);
    uint32_t syms[16];
    uint32_t codes[16];
    int n = 0;
    bool has_shift = false;
    char* save = NULL;
    /* "+" alone names the plus key; inside a chord write "plus". */
    for (char* part = strtok_r(buf, "+", &save); part; part = strtok_r(NULL, "+", &save)) {
        if (n == 16) fail("chord with too many keys: %s", text);
        syms[n] = name_sym(part);
        codes[n] = code_for(syms[n], part, NULL);
        if (syms[n] == KEYSYM_SHIFT_L || syms[n] == KEYSYM_SHIFT_R) has_shift = true;
        ++n;
    }
    if (n == 0) {
        syms[0] = KEYSYM_PLUS;
        codes[0] = code_for(KEYSYM_PLUS, "plus", NULL);
        n = 1;
    }
    bool shift = false;
    /* Only the last key is checked for Shift. "ctrl+S" becomes Shift_L, Control_L and the s key,
       while "ctrl+shift+s" already has its Shift and stays as written. */
    code_for(syms[n - 1], "key", &shift);
    if (shift && !has_shift) {
        /* The last key needs Shift (a capital): hold it as a keyboard would. */
        if (n == 16) fail("chord with too many keys: %s", text);
        memmove(syms + 1, syms, sizeof syms[0] * (size_t)n);
        memmove(codes + 1, codes, sizeof codes[0] * (size_t)n);
        syms[0] = KEYSYM_SHIFT_L;
        codes[0] = code_for(KEYSYM_SHIFT_L, "Shift_L", NULL);
        ++n;
    }
    /* All presses share one deadline, and with a hold of 0 the releases share it too, so their
       order rests on seq alone. */
    for (int i = 0; i < n; ++i)
        add(cursor_ns, syms[i], codes[i], true);
    for (int i = n - 1; i >= 0; --i)
        add(cursor_ns + hold_ns, syms[i], codes[i], false);
    cursor_ns += gap_ns;
}

void chords(const char* text) {
    /* strtok_r writes into its input, so the caller's text is copied first. */
    char* copy = strdup(text);
    if (!copy) fail("out of memory");
    char* save = NULL;
    for (char* c = strtok_r(copy, " ", &save); c; c = strtok_r(NULL, " ", &save))
        chord(c);
    free(copy);
}

int64_t parse_ms(const char* text) {
    char* end = NULL;
    errno = 0;
    double ms = strtod(text, &end);
    if (errno || end == text || *end || ms < 0 || ms > 3600e3) fail("not a time in ms: %s", text);
    /* Fractions are kept: "1.5" gives 1500000 ns. */
    return (int64_t)(ms * 1e6);
}

/* Leaves the cursor where it is, so a following line acts at the same instant unless a wait comes
   between. No Shift is added for a symbol that needs one. */
static void low_level(const char* key, bool press) {
    uint32_t sym = name_sym(key);
    add(cursor_ns, sym, code_for(sym, key, NULL), press);
}

/* Events get their times as the line is read, so gap and hold affect later lines only. An unknown
   command is returned as a pointer into the line itself, with its argument already cut off. */
const char* script_line(char* line) {
    size_t len = strlen(line);
    while (len && (line[len - 1] == '\n' || line[len - 1] == '\r'))
        line[--len] = 0;
    char* p = line;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!*p || *p == '#') return NULL;
    char* arg = strchr(p, ' ');
    if (arg)
        *arg++ = 0;
    else
        arg = p + strlen(p);
    /* A command without an argument gets an empty string, which parse_ms refuses. */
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
        return p;
    return NULL;
}

int64_t now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void on_signal(int sig) {
    (void)sig;
    stop_requested = 1;
}

void stop_on_signals(void) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    /* With no SA_RESTART flag set, an interrupted wait returns EINTR and its loop can look at
       stop_requested. */
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);
}

void ask_for_realtime(void) {
    struct sched_param sp = {.sched_priority = 10};
    (void)sched_setscheduler(0, SCHED_FIFO, &sp);
}

static int cmp_events(const void* a, const void* b) {
    const Event* x = a;
    const Event* y = b;
    /* Compared, not subtracted, because a 64-bit difference may not fit the int that qsort takes. */
    if (x->at_ns != y->at_ns) return x->at_ns < y->at_ns ? -1 : 1;
    return x->seq < y->seq ? -1 : x->seq > y->seq;
}

static void key(uint32_t code, bool press, int64_t at_ns) {
    send_key(code, press, at_ns);
    pressed[code] = press;
}

int64_t run_events(int64_t start, FILE* report) {
    qsort(events, n_events, sizeof events[0], cmp_events);
    int64_t worst_ns = 0;
    for (unsigned i = 0; i < n_events && !stop_requested; ++i) {
        const int64_t due = start + events[i].at_ns;
        struct timespec ts = {(time_t)(due / 1000000000LL), (long)(due % 1000000000LL)};
        /* The deadline is absolute, so a sleep cut short is simply repeated with the same value,
           and a deadline already past returns at once. Lateness in one batch therefore does not
           add to the next. */
        while (!stop_requested &&
               clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, NULL) == EINTR) {
        }
        if (stop_requested) break;
        /* Every event due at this instant goes out before the flush. */
        unsigned j = i;
        for (; j < n_events && events[j].at_ns == events[i].at_ns; ++j)
            key(events[j].code, events[j].press, due);
        const int64_t sent = flush_keys();
        if (sent - due > worst_ns) worst_ns = sent - due;
        /* The report is written after the flush, so printing cannot delay the batch it describes. */
        for (unsigned k = i; k < j && report; ++k) {
            char name[64];
            fprintf(report, "%.3f %.3f %s %s\n", (double)events[k].at_ns / 1e6,
                    (double)(sent - start) / 1e6, events[k].press ? "down" : "up",
                    keysym_name(events[k].sym, name, sizeof name));
        }
        /* The loop's own increment then lands on j, the first event of the next batch. */
        i = j - 1;
    }
    return worst_ns;
}

void release_all(void) {
    /* key() clears each entry as it releases it, so a second call sends nothing more. */
    for (uint32_t kc = 0; kc < MAX_CODES; ++kc)
        if (pressed[kc]) key(kc, false, now_ns());
}
