// The baseline of the program benchmark: a bare WebKitGTK view, as large as
// the bar (400 x 25, borderless, on top), with the engine settings the bar
// started from (no hardware acceleration, the document-viewer cache model,
// file pages may read files), showing the bar's main page from a copy of the
// unpacked bundle. It has no page bridge: `external` is a stand-in that
// takes every call and does nothing. Once the page has loaded the window
// shows and the page is signed in, so it fetches and scrolls the timeline as
// the bar does.
//
//   bare_view PAGE USER_RECORD_JSON USER PASSWORD
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {

const char kExternal[] =
    "Object.defineProperty(window, 'external', { value: { VXO_HTMLCUSTIOMEVENT: function () { return ''; } },"
    " configurable: false, writable: false });";

// A script string literal (a JSON string is one).
std::string Literal(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct State {
  GtkWidget* window = nullptr;
  std::string signIn;
  bool shown = false;
};

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* s = static_cast<State*>(data);
  if (event != WEBKIT_LOAD_FINISHED || s->shown) return;
  s->shown = true;
  gtk_widget_show_all(s->window);
  webkit_web_view_evaluate_javascript(view, s->signIn.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bare_view PAGE USER_RECORD_JSON USER PASSWORD\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  State state;
  state.signIn = "App_SetUserInfo(" + Literal(argv[2]) + ", " + Literal(argv[3]) + ", " + Literal(argv[4]) +
                 ", \"0\", \"0\", \"0\");";

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
  webkit_settings_set_default_charset(settings, "utf-8");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kExternal, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new("html, body { overflow: hidden !important; }",
                                                            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, sheet);

  state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_wmclass(GTK_WINDOW(state.window), "VelmoraBareView", "VelmoraBareView");
  gtk_window_set_decorated(GTK_WINDOW(state.window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(state.window), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(state.window), 400, 25);
  gtk_window_move(GTK_WINDOW(state.window), 150, 120);
  gtk_window_set_resizable(GTK_WINDOW(state.window), FALSE);
  g_signal_connect(state.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                            "user-content-manager", content, nullptr));
  gtk_widget_set_size_request(view, 400, 25);
  gtk_container_add(GTK_CONTAINER(state.window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), &state);

  // The page is HTML whatever the desktop's type sniffing says about it.
  char* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  char* text = nullptr;
  gsize length = 0;
  if (!uri || !g_file_get_contents(argv[1], &text, &length, nullptr)) {
    std::fprintf(stderr, "bare_view: cannot read %s\n", argv[1]);
    return 1;
  }
  GBytes* bytes = g_bytes_new_take(text, length);
  webkit_web_view_load_bytes(WEBKIT_WEB_VIEW(view), bytes, "text/html", nullptr, uri);
  g_bytes_unref(bytes);
  g_free(uri);
  gtk_main();
  return 0;
}
