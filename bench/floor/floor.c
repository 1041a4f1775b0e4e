/* vlm-floor: the least a WebKitGTK window can do, as a yardstick for the
 * program's start-up, memory and invoke round trip on the same machine.
 *
 *   vlm-floor --url URL [--cert PEM --host HOST] [--handler] [--world NAME]
 *             [--script FILE [--args JSON]] [--hardware never|always|on-demand]
 *             [--cache-model viewer|browser] [--menu] [--automation]
 *
 * One GtkWindow of the program's default size with one WebKitWebView, nothing
 * else. With VELMORA_TRACE_LOADS set it reports each finished main-frame load on
 * stderr exactly as the program does. --handler registers a main-world script
 * message handler "floor" that answers every message at once with a JSON text,
 * so a page's round trip through it is WebKit's IPC alone; with --world the
 * handler is registered in that private script world and --script runs there
 * too. --script runs the body of an async function from FILE in the page once
 * the first load has finished (with `args` bound to the parsed --args), prints
 * the JSON text it resolves to on stdout and quits. --automation lets
 * WebKitWebDriver drive it.
 *
 * Its view stays out of sight until the first load has committed, as the
 * program's does until its first page has loaded: a view drawn before its web
 * process has painted once asks that process for a frame and blocks the main
 * loop for up to 500 ms, while the process may be waiting on the main loop for
 * the first navigation's policy decision. Drawn at once, about one start in
 * three stalled ~480 ms before its first request. */

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static struct {
    const char* url;
    const char* cert;
    const char* host;
    const char* script_file;
    const char* script_args;
    const char* hardware;
    const char* cache_model;
    const char* world;
    gboolean handler;
    gboolean menu;
    gboolean automation;
    GtkWidget* view;
    gboolean trace;
    gboolean script_started;
    int status;
} opt = {.status = 0};

/* With VLM_FLOOR_PHASES set, the moments of start-up on stderr, monotonic µs. */
static void phase(const char* what) {
    static int on = -1;
    if (on < 0) on = g_getenv("VLM_FLOOR_PHASES") != NULL;
    if (on) fprintf(stderr, "floor: phase %" G_GINT64_FORMAT " %s\n", g_get_monotonic_time(), what);
}

static void fail(const char* what, const char* detail) {
    fprintf(stderr, "vlm-floor: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    exit(2);
}

static gboolean on_reply_message(WebKitUserContentManager* manager, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer data) {
    (void)manager;
    (void)data;
    if (jsc_value_is_object(value)) {
        /* A request record, read as a bridge would read it. */
        static const char* const names[] = {"cmd", "url", "args"};
        for (int i = 0; i < 3; i++) {
            JSCValue* member = jsc_value_object_get_property(value, names[i]);
            char* text = jsc_value_to_string(member);
            g_free(text);
            g_object_unref(member);
        }
    }
    JSCContext* context = jsc_value_get_context(value);
    JSCValue* answer = jsc_value_new_from_json(context, "\"1.0.0\"");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

static void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
    (void)data;
    GError* error = NULL;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (!value) {
        fprintf(stderr, "vlm-floor: the script failed: %s\n", error ? error->message : "?");
        if (error) g_error_free(error);
        opt.status = 1;
    } else {
        char* text = jsc_value_to_string(value);
        printf("%s\n", text);
        fflush(stdout);
        g_free(text);
        g_object_unref(value);
    }
    gtk_main_quit();
}

static void run_script(WebKitWebView* view) {
    gchar* body = NULL;
    GError* error = NULL;
    if (!g_file_get_contents(opt.script_file, &body, NULL, &error))
        fail("cannot read the script", error->message);
    /* The body sees `args`, the parsed --args; its result goes back as JSON text. */
    gchar* wrapped = g_strdup_printf("const args = JSON.parse(argsText);\n"
                                     "const result = await (async () => {\n%s\n})();\n"
                                     "return JSON.stringify(result);",
                                     body);
    GVariantDict dict;
    g_variant_dict_init(&dict, NULL);
    g_variant_dict_insert(&dict, "argsText", "s", opt.script_args ? opt.script_args : "{}");
    webkit_web_view_call_async_javascript_function(view, wrapped, -1, g_variant_dict_end(&dict),
                                                   opt.world, NULL, NULL, on_script_done, NULL);
    g_free(wrapped);
    g_free(body);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)data;
    static const char* const names[] = {"load-started", "load-redirected", "load-committed",
                                        "load-finished"};
    phase(names[event]);
    if (event == WEBKIT_LOAD_COMMITTED && !gtk_widget_get_child_visible(GTK_WIDGET(view))) {
        /* Its web process needs nothing more from this one to paint the page. */
        gtk_widget_set_child_visible(GTK_WIDGET(view), TRUE);
        gtk_widget_grab_focus(GTK_WIDGET(view));
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (opt.trace) {
        fprintf(stderr, "velmora: load-finished %" G_GINT64_FORMAT " %s\n", g_get_monotonic_time(),
                webkit_web_view_get_uri(view));
    }
    if (opt.script_file && !opt.script_started) {
        opt.script_started = TRUE;
        run_script(view);
    }
}

static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                               GError* error, gpointer data) {
    (void)view;
    (void)event;
    (void)data;
    fprintf(stderr, "vlm-floor: cannot load %s: %s\n", uri, error ? error->message : "?");
    return FALSE;
}

/* Under WebDriver the session drives the one view, as it drives the program's. */
static WebKitWebView* on_automation_view(WebKitAutomationSession* session, gpointer data) {
    (void)session;
    (void)data;
    return WEBKIT_WEB_VIEW(opt.view);
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                  gpointer data) {
    (void)context;
    (void)data;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "vlm-floor");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), NULL);
}

static WebKitHardwareAccelerationPolicy hardware_policy(const char* name) {
    if (strcmp(name, "never") == 0) return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    if (strcmp(name, "always") == 0) return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    if (strcmp(name, "on-demand") == 0) return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
    fail("unknown --hardware", name);
    return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
}

static void parse_args(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const char** value = NULL;
        if (strcmp(a, "--handler") == 0) {
            opt.handler = TRUE;
            continue;
        }
        if (strcmp(a, "--menu") == 0) {
            opt.menu = TRUE;
            continue;
        }
        if (strcmp(a, "--automation") == 0) {
            opt.automation = TRUE;
            continue;
        }
        if (strcmp(a, "--url") == 0)
            value = &opt.url;
        else if (strcmp(a, "--cert") == 0)
            value = &opt.cert;
        else if (strcmp(a, "--host") == 0)
            value = &opt.host;
        else if (strcmp(a, "--script") == 0)
            value = &opt.script_file;
        else if (strcmp(a, "--args") == 0)
            value = &opt.script_args;
        else if (strcmp(a, "--hardware") == 0)
            value = &opt.hardware;
        else if (strcmp(a, "--cache-model") == 0)
            value = &opt.cache_model;
        else if (strcmp(a, "--world") == 0)
            value = &opt.world;
        else
            fail("unknown argument", a);
        if (++i >= argc) fail("missing value of", a);
        *value = argv[i];
    }
    if (!opt.url) fail("--url is required", NULL);
}

int main(int argc, char** argv) {
    phase("main");
    gtk_init(&argc, &argv);
    phase("gtk-init");
    parse_args(argc, argv);
    opt.trace = g_getenv("VELMORA_TRACE_LOADS") != NULL;

    /* Site data in the user's directories, as a real program keeps it. */
    gchar* data = g_build_filename(g_get_user_data_dir(), "vlm-floor", NULL);
    gchar* cache = g_build_filename(g_get_user_cache_dir(), "vlm-floor", NULL);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data, "base-cache-directory", cache, NULL);
    g_free(data);
    g_free(cache);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    if (opt.cache_model) {
        if (strcmp(opt.cache_model, "viewer") == 0)
            webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        else if (strcmp(opt.cache_model, "browser") == 0)
            webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
        else
            fail("unknown --cache-model", opt.cache_model);
    }
    if (opt.cert) {
        GError* error = NULL;
        GTlsCertificate* cert = g_tls_certificate_new_from_file(opt.cert, &error);
        if (!cert) fail("cannot read the certificate", error->message);
        webkit_web_context_allow_tls_certificate_for_host(context, cert,
                                                          opt.host ? opt.host : "127.0.0.1");
        g_object_unref(cert);
    }

    phase("context");
    if (opt.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (opt.handler) {
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor",
                                                                               opt.world);
        g_signal_connect(content, "script-message-with-reply-received::floor",
                         G_CALLBACK(on_reply_message), NULL);
    }
    WebKitSettings* settings = webkit_settings_new();
    if (opt.hardware)
        webkit_settings_set_hardware_acceleration_policy(settings, hardware_policy(opt.hardware));
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, "settings", settings,
                                              "is-controlled-by-automation", opt.automation, NULL));
    opt.view = view;
    g_object_unref(settings);
    g_object_unref(content);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "vlm-floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (opt.menu) {
        /* A menu bar of the program's size class, for what GTK's menus cost. */
        GtkWidget* bar = gtk_menu_bar_new();
        for (int m = 0; m < 6; m++) {
            GtkWidget* menu = gtk_menu_new();
            for (int k = 0; k < 6; k++) {
                gchar* label = g_strdup_printf("Item %d.%d", m, k);
                gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label(label));
                g_free(label);
            }
            gchar* title = g_strdup_printf("Menu %d", m);
            GtkWidget* top = gtk_menu_item_new_with_label(title);
            g_free(title);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
            gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
        }
        gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), NULL);

    phase("view");
    gtk_widget_set_child_visible(view, FALSE);
    gtk_widget_show_all(window);
    phase("shown");
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), opt.url);
    phase("load-requested");
    gtk_widget_grab_focus(view);
    gtk_main();
    g_object_unref(context);
    return opt.status;
}
