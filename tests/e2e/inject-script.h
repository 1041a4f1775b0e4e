/* The part the two key injectors share: scripts and command-line keystrokes
 * made into a schedule of key events, each with an absolute deadline, and the
 * schedule run on the monotonic clock.
 *
 * Keysyms are X11's numbering, which xkbcommon keeps, so a uint32_t carries
 * either. Each injector defines the functions declared at the end: its failure,
 * the keysym names of its library, and how a key goes out.
 */
#ifndef VLM_INJECT_SCRIPT_H
#define VLM_INJECT_SCRIPT_H

#include <signal.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

enum {
    MAX_EVENTS = 65536,
    MAX_CODES = 256,
    KEYSYM_NONE = 0,
    KEYSYM_PLUS = 0x2b,
    KEYSYM_TAB = 0xff09,
    KEYSYM_RETURN = 0xff0d,
    KEYSYM_SHIFT_L = 0xffe1,
    KEYSYM_SHIFT_R = 0xffe2,
};

typedef struct {
    int64_t at_ns; /* offset from the start */
    unsigned seq;  /* keeps the written order among events of the same time */
    uint32_t code;
    bool press;
    uint32_t sym;
} Event;

extern Event events[MAX_EVENTS];
extern unsigned n_events;
extern int64_t cursor_ns; /* deadline of the next keystroke */
extern int64_t gap_ns;
extern int64_t hold_ns;
/* Shift around a typed capital as a key report of its own, GAP ms before and
 * after the key (as a scanner sends it), instead of at the key's own times. */
extern bool shift_apart;
/* Level 1 and 2 of the first layout, by keycode; filled by the injector. */
extern uint32_t key_syms[MAX_CODES][2];
extern volatile sig_atomic_t stop_requested;

/* An empty schedule with the default gap (10 ms) and hold (0). */
void script_reset(void);
/* The keysym of a key name: an alias (ctrl, enter, pageup...), one character,
 * or a keysym name. */
uint32_t name_sym(const char* name);
/* One keystroke of `sym` at the cursor; `what` names it in an error. */
void keystroke(uint32_t sym, const char* what);
void type_text(const char* text);
void chord(const char* text);
void chords(const char* text);
int64_t parse_ms(const char* text);
/* One script line, changed in place. Returns NULL, or the command word when it
 * is none of the shared commands, for the injector to take or refuse. */
const char* script_line(char* line);

int64_t now_ns(void);
/* SIGINT and SIGTERM set stop_requested, which ends run_events early. */
void stop_on_signals(void);
/* Best effort: a busy two-core machine should not push a key late. */
void ask_for_realtime(void);
/* Sorts the events and sends each at `start` (monotonic ns) plus its offset, a
 * line per event to `report` unless it is NULL. Returns the latest any batch
 * went out after its deadline. */
int64_t run_events(int64_t start, FILE* report);
/* Releases every key the events left pressed (without a flush). */
void release_all(void);

/* ---- defined by each injector */

_Noreturn void fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/* The keysym of a keysym name, KEYSYM_NONE if there is none. */
uint32_t keysym_from_name(const char* name);
/* The name of a keysym in `buf`, or "?". */
const char* keysym_name(uint32_t sym, char* buf, size_t size);
/* Queues a key event. `at_ns` (monotonic) is its time as a keyboard's driver
 * would stamp it: the moment it is due, however late this process gets to it.
 * An injector whose protocol carries no time leaves the stamp to the server. */
void send_key(uint32_t code, bool press, int64_t at_ns);
/* Sends what send_key queued; returns the time the batch counts as sent. */
int64_t flush_keys(void);

#endif
