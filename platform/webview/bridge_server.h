// The program's end of the page bridge: the socket the web processes
// connect to, their connections, and the program's requests into pages.
// Internal to platform/webview.
#pragma once

#include <glib.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/webview/bridge_message.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace vxo::webview {

// A view as the server sees it: the page it shows and what it answers to
// that page's calls. One method per kind a page sends; the server decodes.
class PageEndpoint {
 public:
  virtual ~PageEndpoint() = default;
  virtual std::uint64_t PageId() const = 0;
  // The page's script window was (re)made.
  virtual void OnPageReady(const bridge::PageReady& ready) = 0;
  // The page's calls. Only a bundle page with the bridge may call; the
  // server refuses others (E_ACCESSDENIED) before any of these.
  virtual bool AcceptsCalls() const = 0;
  virtual bridge::Reply OnExternalCall(const bridge::ExternalCall& call) = 0;
  virtual bridge::Reply OnScriptError(const bridge::ScriptError& error) = 0;
  virtual bridge::Reply OnPopup(const bridge::Popup& popup) = 0;
  virtual bridge::Reply OnElementEvent(const bridge::ElementEvent& event) = 0;
};

struct Connection;

class BridgeServer {
 public:
  static BridgeServer& Get();

  // Listens and has the web processes load the extension; once.
  void Start();
  void Add(PageEndpoint* endpoint) { endpoints_.insert(endpoint); }
  void Remove(PageEndpoint* endpoint);
  // The bridge's configuration, all of it here. The trusted folder and the
  // names of window.external reach every web process (now, and each new
  // one with its Hello); they apply to pages set up from then on.
  void SetTrustedFolder(const std::string& folder);
  void SetExternalMembers(std::vector<std::string> names);
  const bridge::Config& config() const { return config_; }
  // True when `address` (file: address or local path) is a bundle page.
  bool IsTrusted(const std::string& address) const;
  void SetPageCallTimeLimit(int milliseconds);  // 0 or less: the default
  int pageCallTimeLimit() const { return pageCallLimitMs_; }
  // Where the web processes load the extension from.
  static std::string ExtensionDirectory();

  // Sends a request (a payload's message: Lookup, CallFunction, Hook,
  // Title, BodySize) and waits for its answer (the loop runs meanwhile).
  // NoPage when no web process has the page, TimedOut when the page stays
  // silent past the page call time limit.
  bridge::Result Request(bridge::Message request);

  long PidOf(std::uint64_t page) const;
  // Where the web processes connect (empty before Start).
  const std::string& socketPath() const { return path_; }

 private:
  BridgeServer() = default;
  static void OnInitializeExtensions(WebKitWebContext* context, gpointer self);
  static gboolean OnAccept(gint fd, GIOCondition condition, gpointer self);
  static gboolean OnReadable(gint fd, GIOCondition condition, gpointer data);
  void WaitForReply(Connection* c, std::uint64_t seq);
  void Handle(Connection* c, bridge::Message m);
  // A call of a page: `answer(endpoint)` when the page may call.
  template <class Answer>
  void AnswerCall(Connection* c, const bridge::Message& m, Answer answer);
  PageEndpoint* EndpointOf(std::uint64_t page) const;
  void Close(Connection* c);
  void MaybeDelete(Connection* c);
  bool Write(Connection* c, const bridge::Message& m);
  void RemoveSocket();
  void BroadcastConfig();

  bool started_ = false;
  std::string dir_, path_;
  std::uint64_t seq_ = 0;
  std::set<Connection*> connections_;
  std::map<std::uint64_t, Connection*> pageConnection_;
  std::set<PageEndpoint*> endpoints_;
  bridge::Config config_;  // the trusted folder as its TrustedPrefix
  int pageCallLimitMs_ = bridge::kDefaultPageCallLimitMs;
};

}  // namespace vxo::webview
