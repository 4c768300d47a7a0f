// The network proxy of every view: WebKit's proxy settings of the default
// web context's data manager (every view and popup of the program uses it),
// and the proxy's credentials for its authentication requests (WebKit asks
// every view through "authenticate" when the proxy answers 407, for page
// loads and XMLHttpRequest alike).
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/webview/engine_environment.h"
#include "platform/webview/webview.h"
#include "platform/webview/webview_impl.h"

namespace vxo::webview {
namespace {

NetworkProxy g_proxy;
// Credentials written into http_proxy or https_proxy
// (http://user:password@host:port), and that proxy's address.
NetworkProxy g_environmentCredentials;

std::string Environment(const char* lower, const char* upper) {
  const char* value = std::getenv(lower);
  if (!value || !*value) value = std::getenv(upper);
  std::string text = value ? value : "";
  // "host:port" as many tools write it is an http proxy.
  if (!text.empty() && text.find("://") == std::string::npos) text = "http://" + text;
  return text;
}

// An environment proxy address without its user information, which goes to
// `credentials` (decoded) instead: libsoup 3 would send requests to the
// proxy's own address after answering its challenge from the address.
std::string WithoutCredentials(const std::string& address, NetworkProxy& credentials) {
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_HAS_PASSWORD, nullptr);
  if (!uri || !g_uri_get_user(uri)) {
    if (uri) g_uri_unref(uri);
    return address;
  }
  gchar* bare = g_uri_join(G_URI_FLAGS_NONE, g_uri_get_scheme(uri), nullptr, g_uri_get_host(uri), g_uri_get_port(uri),
                           "", nullptr, nullptr);
  std::string result = bare ? bare : address;
  if (credentials.user.empty()) {  // GUri hands them back decoded
    credentials.user = g_uri_get_user(uri);
    credentials.password = g_uri_get_password(uri) ? g_uri_get_password(uri) : "";
    credentials.address = result;  // they are this proxy's, and no other's
  }
  g_free(bare);
  g_uri_unref(uri);
  return result;
}

// no_proxy: names separated by commas (blanks around them ignored).
std::vector<std::string> IgnoredHosts() {
  std::string list = Environment("no_proxy", "NO_PROXY");
  if (list.compare(0, 7, "http://") == 0) list.erase(0, 7);  // added above to a bare value
  std::vector<std::string> hosts;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string host = list.substr(start, end - start);
    host.erase(0, host.find_first_not_of(" \t"));
    host.erase(host.find_last_not_of(" \t") + 1);
    if (!host.empty()) hosts.push_back(host);
    start = end + 1;
  }
  return hosts;
}

// The settings for `mode` custom: the manual proxy, or the environment's.
WebKitNetworkProxySettings* CustomSettings(const NetworkProxy& proxy) {
  // The address goes without user information: libsoup 3 would send the
  // request to the proxy's own address after answering its challenge from
  // it. The credentials answer the views' "authenticate" signal instead.
  if (!proxy.address.empty()) return webkit_network_proxy_settings_new(proxy.address.c_str(), nullptr);
  g_environmentCredentials = {};
  std::string http = WithoutCredentials(Environment("http_proxy", "HTTP_PROXY"), g_environmentCredentials);
  std::string https = WithoutCredentials(Environment("https_proxy", "HTTPS_PROXY"), g_environmentCredentials);
  if (http.empty() && https.empty()) return nullptr;
  std::vector<std::string> ignored = IgnoredHosts();
  std::vector<const char*> names;
  for (const std::string& host : ignored) names.push_back(host.c_str());
  names.push_back(nullptr);
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(nullptr, names.data());
  if (!http.empty()) webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", http.c_str());
  if (!https.empty()) webkit_network_proxy_settings_add_proxy_for_scheme(settings, "https", https.c_str());
  return settings;
}

}  // namespace

void SetNetworkProxy(const NetworkProxy& proxy) {
  g_proxy = proxy;
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(EngineContext());
  if (WebKitNetworkProxySettings* settings = CustomSettings(proxy)) {
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
  } else {
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);
  }
}

namespace {

// True when the challenge comes from the proxy at `address` ("http://host:port";
// an address without a port is at 80).
bool FromProxyAt(WebKitAuthenticationRequest* request, const std::string& address) {
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const char* host = g_uri_get_host(uri);
  const int port = g_uri_get_port(uri) > 0 ? g_uri_get_port(uri) : 80;
  const char* asking = webkit_authentication_request_get_host(request);
  const bool same = host && asking && g_ascii_strcasecmp(host, asking) == 0 &&
                    static_cast<int>(webkit_authentication_request_get_port(request)) == port;
  g_uri_unref(uri);
  return same;
}

}  // namespace

gboolean AnswerProxyAuthentication(WebKitAuthenticationRequest* request) {
  if (!webkit_authentication_request_is_for_proxy(request)) return FALSE;
  // Credentials the proxy refused once are not offered again (that would
  // loop); the request then fails like any refused one. libsoup keeps that
  // one answer for the proxy for the rest of the run: it asks no more.
  // They answer their own proxy only: another proxy (the environment may
  // name one per scheme) or anything else that says 407 gets nothing.
  const NetworkProxy& from = g_proxy.address.empty() ? g_environmentCredentials : g_proxy;
  if (from.user.empty() || webkit_authentication_request_is_retry(request) || !FromProxyAt(request, from.address)) {
    webkit_authentication_request_cancel(request);
    return TRUE;
  }
  WebKitCredential* credential = webkit_credential_new(from.user.c_str(), from.password.c_str(),
                                                       WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
  webkit_authentication_request_authenticate(request, credential);
  webkit_credential_free(credential);
  return TRUE;
}

}  // namespace vxo::webview
