// The browser engine of the program (WebKitGTK) against the portal's Basic
// authentication: a local page with universal access from file URLs, as the
// bundle's pages run, hands the account to XMLHttpRequest.open() only. The
// engine must answer the 401 challenge with it, a wrong password must end in
// the error answer, and the engine must never ask for a password itself.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>

#include "support/pump_loop.h"
#include "tests/unit/portal/portal_fixture.h"

namespace vxo::portal::testing {
namespace {

// The test loads a small page into an offscreen WebKitGTK view and runs a script there that signs
// in to the portal server four times. Its callbacks report through this one struct: the load
// handler sets loaded, the authenticate handler counts prompts, and the script's completion
// handler fills result. The main loop is pumped until loaded is set, only then is the script
// started, and it is pumped again until result is no longer empty.
struct PageState {
  bool loaded = false;
  int authenticatePrompts = 0;
  std::string result;
};

constexpr int kLoadTimeoutMs = 60000;

TEST(PortalWebKitTest, LocalPageSignsInThroughTheChallenge) {
  PortalServer server;
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (runs under gui-session.sh)";
  PageState run;

  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Returning TRUE marks the request as handled, so WebKit opens no password dialog of its own.
  // Cancelling ends a challenge that does get here at once instead of leaving it waiting for
  // input.
  g_signal_connect(view, "authenticate",
                   G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) -> gboolean {
                     ++static_cast<PageState*>(data)->authenticatePrompts;
                     webkit_authentication_request_cancel(request);
                     return TRUE;
                   }),
                   &run);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<PageState*>(data)->loaded = true;
                   }),
                   &run);
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  // The base URI gives the HTML string a file origin, which is what the two file access settings
  // above apply to.
  webkit_web_view_load_html(view, "<!DOCTYPE html><html><body>x</body></html>", "file:///tmp/vxo-portal-auth.html");
  ASSERT_TRUE(vxo::testing::PumpUntil([&] { return run.loaded; }, kLoadTimeoutMs)) << "the page did not load";

  // The text becomes the body of an async function, so await and return work at its top level.
  // onloadend fires for refused requests too, and each attempt is reduced to a short text such as
  // "200:demo" or "401:error".
  const std::string script =
      "function one(u, p) { return new Promise(function (resolve) {"
      "  var x = new XMLHttpRequest();"
      "  x.open('GET', '" + server.base() + "api/account/verify_credentials.json', true, u, p);"
      "  x.onloadend = function () {"
      "    var name = ''; try { name = JSON.parse(x.responseText).name || ''; } catch (e) {}"
      "    resolve(x.status + (x.responseText.indexOf('\"error\":') >= 0 ? ':error' : ':' + name)); };"
      "  x.send(); }); }"
      "var out = [];"
      "out.push(await one('demo', 'bad'));"
      "out.push(await one('demo', 'demo'));"
      "out.push(await one('lina', 'lina1'));"
      "out.push(await one('lina', 'wrong'));"
      "return out.join(' ');";
  webkit_web_view_call_async_javascript_function(
      view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<PageState*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          char* text = jsc_value_to_string(value);
          r->result = text;
          g_free(text);
          g_object_unref(value);
        } else {
          // A failed script also fills result, so the wait below ends and the comparison shows the
          // message.
          r->result = std::string("script failed: ") + error->message;
          g_error_free(error);
        }
      },
      &run);
  ASSERT_TRUE(vxo::testing::PumpUntil([&] { return !run.result.empty(); }, kLoadTimeoutMs)) << "the script did not finish";
  // The last attempt repeats an account that has just succeeded, so a login remembered from the
  // third one would show up as 200:lina.
  EXPECT_EQ(run.result, "401:error 200:demo 200:lina 401:error");
  EXPECT_EQ(run.authenticatePrompts, 0) << "the engine never asks for a password";

  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace vxo::portal::testing
