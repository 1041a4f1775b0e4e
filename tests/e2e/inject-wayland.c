/* vlm-inject-wayland: key events on a Wayland compositor at exact times, from
 * one virtual keyboard (zwp_virtual_keyboard_v1) that lasts the whole session.
 *
 * A headless compositor's seat has no keyboard until a client makes one. A tool
 * that makes a new keyboard with a small keymap of its own on every call gets
 * text through, but GTK's accelerators never match its keys. Here one keyboard
 * with the standard keymap (evdev rules, pc105, us) serves every script of the
 * session, and every event has an absolute deadline on the monotonic clock, as
 * in vlm-inject (the X11 injector), and carries it as its time, so a 10 ms gap
 * stays 10 ms as the page sees it. A capital gets a Shift press and release of
 * its own, modifier state and all, as a scanner sends it.
 *
 *   vlm-inject-wayland --serve SOCKET
 *       makes the keyboard, then runs each script sent to SOCKET; prints
 *       "ready" once SOCKET takes scripts; ends when the compositor goes
 *   vlm-inject-wayland --socket SOCKET [--report] [--delay MS] [--gap MS] [--hold MS]
 *                      (--type TEXT | --enter | --keys CHORDS | --wait MS | --script FILE)...
 *       sends one script to a serving injector and waits until it has run
 *   vlm-inject-wayland --activation-token
 *       prints a new xdg-activation token, as a launcher gets one for a program
 *       it starts: from a window of its own that has the keyboard focus, with
 *       the serial of that focus, which compositors ask of a token that may
 *       move the focus (Debian 13's sway 1.10; Debian 12's 1.7 takes any token)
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
#include "inject-script.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <errno.h>
#include <poll.h>
#include <setjmp.h>
#include <signal.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

enum { MAX_SCRIPT = 1 << 20 };

_Static_assert(KEYSYM_SHIFT_L == XKB_KEY_Shift_L && KEYSYM_SHIFT_R == XKB_KEY_Shift_R &&
                   KEYSYM_RETURN == XKB_KEY_Return && KEYSYM_TAB == XKB_KEY_Tab &&
                   KEYSYM_PLUS == XKB_KEY_plus,
               "xkbcommon keeps X11's keysym numbering");

static bool report;

static struct wl_display* display;
static struct wl_registry* display_registry;
static struct wl_seat* seat;
static struct zwp_virtual_keyboard_manager_v1* keyboard_manager;
static struct xdg_activation_v1* activation;
static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct xdg_wm_base* wm_base;
static struct zwp_virtual_keyboard_v1* keyboard;
static struct xkb_keymap* keymap;
static struct xkb_state* xkb;

/* While a script runs for a client, a failure goes back to it instead of ending us. */
static jmp_buf* failure_jump;
static char failure_text[512];

_Noreturn void fail(const char* fmt, ...) {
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
    else if (strcmp(interface, wl_compositor_interface.name) == 0)
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 1);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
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
    display_registry = wl_display_get_registry(display);
    wl_registry_add_listener(display_registry, &registry_listener, NULL);
    if (wl_display_roundtrip(display) < 0) fail("the compositor hung up");
}

/* Lets go of the globals and the registry, then of the display. */
static void disconnect_display(void) {
    if (wm_base) xdg_wm_base_destroy(wm_base);
    if (activation) xdg_activation_v1_destroy(activation);
    if (keyboard_manager) zwp_virtual_keyboard_manager_v1_destroy(keyboard_manager);
    if (shm) wl_shm_destroy(shm);
    if (compositor) wl_compositor_destroy(compositor);
    if (seat) wl_seat_destroy(seat);
    wl_registry_destroy(display_registry);
    wl_display_disconnect(display);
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
                key_syms[kc][level] = syms[0];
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

uint32_t keysym_from_name(const char* name) {
    xkb_keysym_t sym = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    return sym != XKB_KEY_NoSymbol ? sym : xkb_keysym_from_name(name, XKB_KEYSYM_CASE_INSENSITIVE);
}

const char* keysym_name(uint32_t sym, char* buf, size_t size) {
    if (xkb_keysym_get_name(sym, buf, size) < 0) strcpy(buf, "?");
    return buf;
}

/* ---- scripts */

static void parse_script(char* text) {
    script_reset();
    report = false;
    int lineno = 0;
    char* save = NULL;
    for (char* line = strtok_r(text, "\n", &save); line; line = strtok_r(NULL, "\n", &save)) {
        ++lineno;
        const char* unknown = script_line(line);
        if (unknown && strcmp(unknown, "report") == 0)
            report = true;
        else if (unknown)
            fail("line %d: unknown command '%s'", lineno, unknown);
    }
}

/* ---- sending */

/* A key as a keyboard reports it: the key, then the modifier state it leaves
 * (the compositor takes a virtual keyboard's modifiers from its client). The
 * time is the key's deadline on the monotonic clock, as libinput's are: the
 * kernel stamps a real keyboard's report when it comes in, so a busy machine
 * may hand a burst on late but never changes its gaps. */
void send_key(uint32_t code, bool press, int64_t at_ns) {
    uint32_t ms = (uint32_t)(at_ns / 1000000);
    zwp_virtual_keyboard_v1_key(keyboard, ms, code - 8,
                                press ? WL_KEYBOARD_KEY_STATE_PRESSED
                                      : WL_KEYBOARD_KEY_STATE_RELEASED);
    enum xkb_state_component changed =
        xkb_state_update_key(xkb, code, press ? XKB_KEY_DOWN : XKB_KEY_UP);
    if (changed & (XKB_STATE_MODS_EFFECTIVE | XKB_STATE_LAYOUT_EFFECTIVE))
        zwp_virtual_keyboard_v1_modifiers(
            keyboard, xkb_state_serialize_mods(xkb, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(xkb, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(xkb, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(xkb, XKB_STATE_LAYOUT_EFFECTIVE));
}

int64_t flush_keys(void) {
    const int64_t sent = now_ns();
    if (wl_display_flush(display) < 0) fail("the compositor hung up: %s", strerror(errno));
    return sent;
}

/* Runs the parsed events; the report (if asked for) goes to `out`. */
static void run_parsed(FILE* out) {
    (void)run_events(now_ns(), report ? out : NULL);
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
        run_parsed(out);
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
    ask_for_realtime();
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

/* Dispatches the compositor's events until *done, for at most 10 s. */
static void dispatch_until(const bool* done, const char* what) {
    const int64_t deadline = now_ns() + 10 * 1000000000LL;
    while (!*done) {
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0) fail("the compositor hung up");
        if (*done) {
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) fail("the compositor hung up");
        const int64_t left = deadline - now_ns();
        if (left <= 0) {
            wl_display_cancel_read(display);
            fail("timed out waiting for %s", what);
        }
        struct pollfd fd = {wl_display_get_fd(display), POLLIN, 0};
        int ready = poll(&fd, 1, (int)(left / 1000000) + 1);
        if (ready < 0 && errno != EINTR) {
            wl_display_cancel_read(display);
            fail("poll: %s", strerror(errno));
        }
        if (ready > 0) {
            if (wl_display_read_events(display) < 0) fail("the compositor hung up");
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0) fail("the compositor hung up");
    }
}

struct launcher {
    struct wl_surface* surface;
    bool configured, focused, has_token;
    uint32_t configure_serial, focus_serial;
    char* token;
};

static void wm_ping(void* data, struct xdg_wm_base* base, uint32_t serial) {
    (void)data;
    xdg_wm_base_pong(base, serial);
}

static const struct xdg_wm_base_listener wm_listener = {wm_ping};

static void surface_configure(void* data, struct xdg_surface* surface, uint32_t serial) {
    struct launcher* l = data;
    (void)surface;
    l->configure_serial = serial;
    l->configured = true;
}

static const struct xdg_surface_listener surface_listener = {surface_configure};

static void toplevel_configure(void* data, struct xdg_toplevel* toplevel, int32_t width,
                               int32_t height, struct wl_array* states) {
    (void)data, (void)toplevel, (void)width, (void)height, (void)states;
}

static void toplevel_close(void* data, struct xdg_toplevel* toplevel) {
    (void)data, (void)toplevel;
}

/* Named: later versions of the protocol add events, which version 1 never sends. */
static const struct xdg_toplevel_listener toplevel_listener = {.configure = toplevel_configure,
                                                               .close = toplevel_close};

static void key_keymap(void* data, struct wl_keyboard* kb, uint32_t format, int32_t fd,
                       uint32_t size) {
    (void)data, (void)kb, (void)format, (void)size;
    close(fd);
}

static void key_enter(void* data, struct wl_keyboard* kb, uint32_t serial,
                      struct wl_surface* surface, struct wl_array* keys) {
    struct launcher* l = data;
    (void)kb, (void)keys;
    if (surface == l->surface) {
        l->focus_serial = serial;
        l->focused = true;
    }
}

static void key_leave(void* data, struct wl_keyboard* kb, uint32_t serial,
                      struct wl_surface* surface) {
    (void)data, (void)kb, (void)serial, (void)surface;
}

static void key_key(void* data, struct wl_keyboard* kb, uint32_t serial, uint32_t time,
                    uint32_t key, uint32_t state) {
    (void)data, (void)kb, (void)serial, (void)time, (void)key, (void)state;
}

static void key_modifiers(void* data, struct wl_keyboard* kb, uint32_t serial, uint32_t depressed,
                          uint32_t latched, uint32_t locked, uint32_t group) {
    (void)data, (void)kb, (void)serial, (void)depressed, (void)latched, (void)locked, (void)group;
}

static void key_repeat(void* data, struct wl_keyboard* kb, int32_t rate, int32_t delay) {
    (void)data, (void)kb, (void)rate, (void)delay;
}

static const struct wl_keyboard_listener keyboard_listener = {
    key_keymap, key_enter, key_leave, key_key, key_modifiers, key_repeat};

static void token_done(void* data, struct xdg_activation_token_v1* token, const char* text) {
    (void)token;
    struct launcher* l = data;
    l->token = strdup(text);
    l->has_token = true;
}

static const struct xdg_activation_token_v1_listener token_listener = {token_done};

/* A small window's buffer, in one colour. */
static struct wl_buffer* plain_buffer(int32_t width, int32_t height) {
    const int32_t stride = width * 4, size = stride * height;
    int fd = memfd_create("vlm-launcher", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) < 0) fail("cannot make a buffer: %s", strerror(errno));
    uint32_t* pixels = mmap(NULL, (size_t)size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) fail("cannot map a buffer: %s", strerror(errno));
    for (int32_t i = 0; i < width * height; ++i)
        pixels[i] = 0xff336699;
    munmap(pixels, (size_t)size);
    struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    struct wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

static int activation_token(void) {
    connect_display();
    if (!activation) fail("the compositor offers no xdg_activation_v1");
    if (!seat || !compositor || !shm || !wm_base)
        fail("the compositor offers no seat, wl_compositor, wl_shm or xdg_wm_base");
    struct launcher l = {0};
    xdg_wm_base_add_listener(wm_base, &wm_listener, NULL);
    struct wl_keyboard* kb = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(kb, &keyboard_listener, &l);

    /* The launcher's window, which the compositor focuses as it maps it. */
    l.surface = wl_compositor_create_surface(compositor);
    struct xdg_surface* xs = xdg_wm_base_get_xdg_surface(wm_base, l.surface);
    xdg_surface_add_listener(xs, &surface_listener, &l);
    struct xdg_toplevel* top = xdg_surface_get_toplevel(xs);
    xdg_toplevel_add_listener(top, &toplevel_listener, &l);
    xdg_toplevel_set_title(top, "Launcher");
    xdg_toplevel_set_app_id(top, "com.example.VelmoraBench.Launcher");
    wl_surface_commit(l.surface);
    dispatch_until(&l.configured, "the launcher's window to be configured");
    xdg_surface_ack_configure(xs, l.configure_serial);
    struct wl_buffer* buffer = plain_buffer(64, 64);
    wl_surface_attach(l.surface, buffer, 0, 0);
    wl_surface_commit(l.surface);
    dispatch_until(&l.focused, "the launcher's window to have the keyboard focus");

    struct xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(activation);
    xdg_activation_token_v1_add_listener(token, &token_listener, &l);
    xdg_activation_token_v1_set_serial(token, l.focus_serial, seat);
    xdg_activation_token_v1_set_surface(token, l.surface);
    xdg_activation_token_v1_commit(token);
    dispatch_until(&l.has_token, "the compositor's token");
    printf("%s\n", l.token);
    free(l.token);
    xdg_activation_token_v1_destroy(token);
    /* The launcher goes, as one does once it has started the program. */
    xdg_toplevel_destroy(top);
    xdg_surface_destroy(xs);
    wl_surface_destroy(l.surface);
    wl_buffer_destroy(buffer);
    wl_keyboard_destroy(kb);
    if (wl_display_roundtrip(display) < 0) fail("the compositor hung up");
    disconnect_display();
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--serve") == 0) return serve(argv[2]);
    if (argc == 2 && strcmp(argv[1], "--activation-token") == 0) return activation_token();
    if (argc < 3) usage();
    return client(argc, argv);
}
