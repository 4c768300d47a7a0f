// The WebKitGTK view and its page bridge in plain GTK windows.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>

#include "integration/browser/page_folder.h"
#include "integration/browser/silent_server.h"
#include "integration/browser/view_window.h"
#include "platform/webview/webview.h"

using vxo::testing::PageFolder;
using vxo::testing::Run;
using namespace vxo::webview;

namespace {

// Upper bound in milliseconds for waits that should succeed; it is used up only when a test is
// failing. Waits for something that must not happen carry their own short limits, such as 1500 or
// 300.
constexpr int kLoadTimeoutMs = 30000;

// Plays the view's owner: it records what the view reports in order of arrival and lets a test
// steer the replies through `answer` and `allowNavigate`. Declare it before the TestWindow, since
// locals are destroyed in reverse order and the view must go before the client it was given.
struct RecordingClient : WebViewClient {
  struct Call {
    std::string name;
    std::vector<Value> args;
  };
  std::vector<Call> calls;
  // When empty, external calls succeed with 0 and leave the result untouched. When set, it runs
  // while the page's script waits for the reply, so it may call back into the view or run a nested
  // loop.
  std::function<std::int32_t(const Call&, Value*)> answer;
  std::vector<std::string> errors;
  bool OnBeforeNavigate(const std::string& url, bool) override {
    // Recorded before the decision is returned, so refused addresses are in the list too.
    navigations.push_back(url);
    return allowNavigate;
  }
  std::int32_t OnExternalCall(const std::string& name, const std::vector<Value>& args, Value* result) override {
    // The call is stored first because `answer` receives a reference into `calls`. A nested
    // external call may grow the vector and invalidate that reference, so a handler must read its
    // arguments before it runs a loop or calls the page.
    calls.push_back({name, args});
    return answer ? answer(calls.back(), result) : 0;
  }
  bool OnScriptError(int line, int, const std::string& message, const std::string&) override {
    errors.push_back(std::to_string(line) + ":" + message);
    return true;
  }
  std::vector<std::string> navigations;
  bool allowNavigate = true;
};

using TestWindow = vxo::testing::ViewWindow;

class WebViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_init(nullptr, nullptr); }
  // Both settings live outside the fixture and tests change them (one declares "Other" instead),
  // so they are set afresh for each test, before a view loads a page.
  void SetUp() override {
    SetExternalMembers({"VXO_HTMLCUSTIOMEVENT"});
    SetTrustedFolder(folder.path());
  }
  // Pages added here count as bundle pages. A test that needs a foreign page makes a second, local
  // PageFolder, which is not the trusted one.
  PageFolder folder;
};

const char kScript[] =
    "<script>function ext(){return window.external.VXO_HTMLCUSTIOMEVENT.apply(window.external, arguments);}"
    "function log(s){ext(7, s);}</script>";

}  // namespace

TEST_F(WebViewTest, ExternalCallCarriesTypedArgumentsAndFailuresThrow) {
  RecordingClient client;
  client.answer = [](const RecordingClient::Call& c, Value* r) -> std::int32_t {
    // 0x80020004 has its top bit set, so as an int32 it is negative, a failure, and the page's
    // call throws. The type is checked before `i` is read, because the first argument may be of
    // another type.
    if (!c.args.empty() && c.args[0].type == Value::Type::Int && c.args[0].i == 99) return static_cast<std::int32_t>(0x80020004u);
    *r = Value::Int(42);
    return 0;
  };
  // The script makes four calls in a fixed order: calls[0] is the typed one, calls[1] the failing
  // ext(99), calls[2] the lower-case name and the last one the log.
  std::string page = folder.Add("a.html", std::string("<html><head>") + kScript +
      "</head><body><script>var r = ext(4, 'x', 2.5, true, null, -3, '发');"
      "var caught = 'no'; try { ext(99); } catch (e) { caught = 'yes'; }"
      "var lower = 'no'; try { window.external.vxo_htmlcustiomevent(1); } catch (e) { lower = 'yes'; }"
      "log('r=' + r + ' caught=' + caught);</script></body></html>");
  TestWindow w(&client);
  ASSERT_TRUE(w.Load(page));
  ASSERT_GE(client.calls.size(), 3u);
  const auto& first = client.calls[0];
  EXPECT_EQ(first.name, "VXO_HTMLCUSTIOMEVENT");
  ASSERT_EQ(first.args.size(), 7u);
  // JavaScript has a single number type, so the bridge chooses by value: 4 and -3 arrive as Int,
  // 2.5 as Double.
  EXPECT_EQ(first.args[0], Value::Int(4));
  EXPECT_EQ(first.args[1], Value::Text("x"));
  EXPECT_EQ(first.args[2], Value::Double(2.5));
  EXPECT_EQ(first.args[3], Value::Boolean(true));
  EXPECT_EQ(first.args[4], Value::Null());
  EXPECT_EQ(first.args[5], Value::Int(-3));
  EXPECT_EQ(first.args[6], Value::Text("发"));
  EXPECT_EQ(client.calls[2].name, "vxo_htmlcustiomevent");  // the host decides what exists
  // One string proves both ways back: 42 is the result the client stored, and "yes" shows that the
  // failed status was caught as an exception.
  EXPECT_EQ(client.calls.back().args[1], Value::Text("r=42 caught=yes"));
  EXPECT_TRUE(w.view.bridged());
}

TEST_F(WebViewTest, PagesOutsideTheTrustedFolderGetNoBridge) {
  RecordingClient client;
  PageFolder other;
  std::string page = other.Add("b.html", "<html><body><script>document.title = typeof window.external + '/' + typeof window.createPopup;</script></body></html>");
  TestWindow w(&client);
  ASSERT_TRUE(w.Load(page));
  // The title is waited for separately, because a complete document does not by itself prove that
  // its title has reached the view.
  WebView::RunUntil([&] { return !w.view.Title().empty(); }, kLoadTimeoutMs);
  EXPECT_EQ(w.view.Title(), "undefined/undefined");
  EXPECT_FALSE(w.view.bridged());
  // NoPage differs from NotFound, which a bridged page gives for a function it does not have.
  EXPECT_EQ(w.view.CallFunction("anything", {}).status, bridge::CallStatus::NoPage);
}

TEST_F(WebViewTest, APageOpenedWithAQueryAndFragmentGetsTheBridge) {
  // the dialog page is opened as "WBDialgos.html?t=#&pageindex=5"
  RecordingClient client;
  std::string page = folder.Add("d.html", "<html><body><script>document.title = typeof window.external + '/' + location.hash;</script></body></html>");
  TestWindow w(&client);
  // The '#' ends the query, so the page sees "?t=" and the fragment "#&pageindex=5". Trust must
  // therefore be decided on the file's path without either part.
  ASSERT_TRUE(w.Load(page + "?t=#&pageindex=5"));
  WebView::RunUntil([&] { return !w.view.Title().empty(); }, kLoadTimeoutMs);
  EXPECT_EQ(w.view.Title(), "object/#&pageindex=5");
  EXPECT_TRUE(w.view.bridged());
}

TEST_F(WebViewTest, HostCallsNestInsideThePagesOwnCall) {
  RecordingClient client;
  // The handler is written before the window exists, so it reaches the view through this pointer.
  // It must be set before Load, since the page calls the host from its onload.
  TestWindow* win = nullptr;
  std::string nested;
  client.answer = [&](const RecordingClient::Call& c, Value*) -> std::int32_t {
    if (c.args.size() > 1 && c.args[1] == Value::Text("login")) {
      // Here the page's script is still inside ext(4, 'login'). The host calls App_SetInfo in that
      // same page and gets its answer before the outer call returns.
      CallResult r = win->view.CallFunction("App_SetInfo", {Value::Text("user"), Value::Int(5)});
      nested = r.ok() ? r.value.s : "failed";
    }
    return 0;
  };
  std::string page = folder.Add("c.html", std::string("<html><head>") + kScript +
      "<script>var got = ''; function App_SetInfo(u, n){ got = u + ':' + (typeof n) + n; return 'set ' + got; }"
      "function Throw(){ throw new Error('boom'); }"
      "window.onload = function(){ ext(4, 'login'); document.title = 'after ' + got; };</script></head><body></body></html>");
  TestWindow w(&client);
  win = &w;
  ASSERT_TRUE(w.Load(page));
  // Int(5) reaches the page as a number, so `typeof n` + n gives "number5", and the function's own
  // return value comes back as text.
  EXPECT_EQ(nested, "set user:number5");
  // The title is set after ext returns, so it shows that the nested call's change to `got` was
  // already visible to the waiting script.
  EXPECT_EQ(w.view.Title(), "after user:number5");
  CallResult missing = w.view.CallFunction("NoSuchFunction", {});
  EXPECT_EQ(missing.status, bridge::CallStatus::NotFound);
  CallResult thrown = w.view.CallFunction("Throw", {});
  EXPECT_EQ(thrown.status, bridge::CallStatus::Exception);
  // For an exception, `value` carries the error's text instead of a result.
  EXPECT_NE(thrown.value.s.find("boom"), std::string::npos);
}

TEST_F(WebViewTest, TheBodySizeAndTheDeclaredMembersComeFromThePage) {
  RecordingClient client;
  const char* body =
      "<body style='margin:0'><div style='width:123px;height:45px'></div><script>"
      "document.title = ('VXO_HTMLCUSTIOMEVENT' in window.external) + '/' + ('Other' in window.external);"
      "</script></body></html>";
  // The document type matters for the height: in standards mode the body is as tall as its
  // content, 45, while in quirks mode it would stretch to the window.
  std::string page = folder.Add("s.html", std::string("<!DOCTYPE html><html><head><style>body{width:123px}</style></head>") + body);
  TestWindow w(&client);
  ASSERT_TRUE(w.Load(page));
  EXPECT_EQ(w.view.Title(), "true/false");
  auto size = w.view.BodySize();
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 123);
  EXPECT_EQ(size->height, 45);

  // The members come with the configuration: a page set up afterwards has the new ones.
  SetExternalMembers({"Other"});
  // The same view is used again, so the new title shows that the member list is taken up per page
  // and not fixed when the view is made.
  ASSERT_TRUE(w.Load(folder.Add("s2.html", std::string("<html><head></head>") + body)));
  EXPECT_EQ(w.view.Title(), "false/true");

  // A page without the bridge has no size to tell.
  PageFolder other;
  ASSERT_TRUE(w.Load(other.Add("f.html", std::string("<html><head></head>") + body)));
  // Only the size is checked here: without the bridge window.external is undefined, so the
  // script's `in` throws before it can set a title.
  EXPECT_FALSE(w.view.BodySize());
}

TEST_F(WebViewTest, ASecondViewLoadsWhileTheFirstPageWaits) {
  RecordingClient client, second;
  // Kept outside the handler so that the second window outlives the call that opens it and its
  // process id can be compared at the end.
  std::unique_ptr<TestWindow> other;
  bool otherLoaded = false;
  client.answer = [&](const RecordingClient::Call& c, Value*) -> std::int32_t {
    if (c.args.size() > 1 && c.args[1] == Value::Text("open")) {
      other = std::make_unique<TestWindow>(&second, 400, 300, 420, 0);
      // A nested load: it runs to completion while a.html's script is held in ext(4, 'open').
      // b.html must already be on disk, which is why it is added before the first page loads.
      otherLoaded = other->Load(folder.path() + "/b.html");
    }
    return 0;
  };
  folder.Add("b.html", std::string("<html><head>") + kScript + "</head><body><script>ext(7, 'b runs');</script></body></html>");
  std::string a = folder.Add("a.html", std::string("<html><head>") + kScript + "</head><body><script>ext(4, 'open');</script></body></html>");
  TestWindow w(&client);
  ASSERT_TRUE(w.Load(a));
  EXPECT_TRUE(otherLoaded);
  ASSERT_EQ(second.calls.size(), 1u);
  // Separate processes are what make this work, as a web process whose script is waiting for the
  // host could not run the other page's script.
  EXPECT_NE(w.view.webProcessId(), other->view.webProcessId());
}

TEST_F(WebViewTest, UnhandledScriptErrorsAreReportedHandledOnesAreNot) {
  RecordingClient client;
  // The timers set the order: at 0 ms an error nobody handles, at 50 ms one that window.onerror
  // handles by returning true, at 200 ms the log. Once the log arrives both errors have happened,
  // so a count of one is final.
  std::string page = folder.Add("e.html", std::string("<html><head>") + kScript +
      "</head><body><script>setTimeout(function(){ undefinedFunction(); }, 0);"
      "setTimeout(function(){ window.onerror = function(){ return true; }; alsoMissing(); }, 50);"
      "setTimeout(function(){ log('done'); }, 200);</script></body></html>");
  TestWindow w(&client);
  ASSERT_TRUE(w.Load(page));
  ASSERT_TRUE(WebView::RunUntil([&] { return !client.calls.empty(); }, kLoadTimeoutMs));
  ASSERT_EQ(client.errors.size(), 1u);
  EXPECT_NE(client.errors[0].find("undefinedFunction"), std::string::npos);
  // RecordingClient writes errors as "line:message", and the page is a single line of text, hence
  // "1:".
  EXPECT_EQ(client.errors[0].substr(0, 2), "1:");
}

TEST_F(WebViewTest, NavigationsWaitForTheOwnersDecision) {
  RecordingClient client;
  std::string a = folder.Add("a.html", "<html><head><title>A</title></head><body><a id='l' href='VXO://106|'>x</a></body></html>");
  TestWindow w(&client);
  ASSERT_TRUE(w.Load(a));
  EXPECT_EQ(client.navigations.back(), a);  // local files as paths
  client.allowNavigate = false;
  w.view.Navigate(a + "?q=1");
  // First wait until the owner has been asked, then for Complete. The state read after that
  // belongs to the refused navigation, which leaves the old document, and its address without
  // "?q=1", in place.
  ASSERT_TRUE(WebView::RunUntil([&] { return client.navigations.back() == a + "?q=1"; }, kLoadTimeoutMs));
  ASSERT_TRUE(WebView::RunUntil([&] { return w.view.readyState() == ReadyState::Complete; }, kLoadTimeoutMs));
  EXPECT_EQ(w.view.LocationUrl(), a);
}

TEST_F(WebViewTest, ACrashedWebProcessIsReportedAndItsPageReloaded) {
  struct Client : RecordingClient {
    int terminated = 0;
    void OnProcessTerminated() override { ++terminated; }
  } client;
  std::string page = folder.Add("k.html", std::string("<html><head>") + kScript + "</head><body><script>log('loaded');</script></body></html>");
  TestWindow w(&client);
  ASSERT_TRUE(w.Load(page));
  long pid = w.view.webProcessId();
  // Must hold before the kill below: a pid of 0 would signal the test's own process group.
  ASSERT_GT(pid, 0);
  ASSERT_EQ(client.calls.size(), 1u);
  vxo::testing::Run("kill -9 " + std::to_string(pid));
  // The second call is the reloaded page's own log('loaded'); the test itself does not navigate
  // again.
  ASSERT_TRUE(WebView::RunUntil([&] { return client.terminated == 1 && client.calls.size() == 2; }, kLoadTimeoutMs));
  // The reload counts only if it runs in a new process with the bridge in place. The call to `log`
  // then shows that the page's functions can be reached again.
  EXPECT_TRUE(WebView::RunUntil([&] { return w.view.bridged() && w.view.webProcessId() != pid; }, kLoadTimeoutMs));
  EXPECT_EQ(w.view.CallFunction("log", {Value::Text("again")}).status, bridge::CallStatus::Ok);
}

// Bundle pages declare XHTML 1.0 Transitional, which the desktop's MIME
// sniffing takes for XML; they must still be parsed as HTML (lenient
// innerHTML), under their own address with its query.
TEST_F(WebViewTest, LocalPagesWithAnXhtmlDocumentTypeAreHtml) {
  RecordingClient client;
  // The markup given to innerHTML is not well-formed XML: a bare '&', an unquoted attribute, and
  // br and font left open. An XML document would throw and leave "threw".
  std::string page = folder.Add(
      "x.html",
      "\xEF\xBB\xBF<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>" + std::string(kScript) +
          "</head><body><div id='d'></div><script>"
          "var d = document.getElementById('d');"
          "try { d.innerHTML = 'a & b<br><font size=3>c'; } catch (e) { d.textContent = 'threw'; }"
          "log(document.contentType + '|' + d.textContent + '|' + location.search);"
          "</script></body></html>");
  TestWindow w(&client);
  ASSERT_TRUE(w.Load(page + "?t=1"));
  ASSERT_TRUE(WebView::RunUntil([&] { return !client.calls.empty(); }, kLoadTimeoutMs));
  ASSERT_EQ(client.calls[0].args.size(), 2u);
  // Parsed as HTML, the br adds no text, so 'a & b<br><font size=3>c' reads back as "a & bc".
  EXPECT_EQ(client.calls[0].args[1].s, "text/html|a & bc|?t=1");
  EXPECT_EQ(w.view.LocationUrl(), page + "?t=1");
  EXPECT_TRUE(w.view.bridged());
}

// The program's own navigation is the top document's: a frame's refused
// navigation must not give the old document's ready state back while the
// new page is still on its way.
TEST_F(WebViewTest, ARefusedFrameNavigationLeavesTheTopDocumentLoading) {
  struct Client : RecordingClient {
    int refused = 0;
    bool OnBeforeNavigate(const std::string& url, bool) override {
      navigations.push_back(url);
      // Only the frame's addresses contain "refused"; the page itself and the server's never.html
      // are let through.
      if (url.find("refused") == std::string::npos) return true;
      ++refused;
      return false;
    }
  } client;
  vxo::testing::SilentServer server;  // keeps the new page loading
  ASSERT_TRUE(server.listening());
  // Every 20 ms the frame gets a new address, as the counter changes the query, so refusals keep
  // coming for as long as the old page's script runs.
  std::string page = folder.Add("frames.html",
                                "<html><body><iframe id='f'></iframe><script>var n = 0;"
                                "setInterval(function(){ document.getElementById('f').src = 'refused.html?' + (++n); }, 20);"
                                "</script></body></html>");
  TestWindow w(&client);
  ASSERT_TRUE(w.Load(page));
  ASSERT_TRUE(WebView::RunUntil([&] { return client.refused > 0; }, kLoadTimeoutMs));
  w.view.Navigate(server.Address("never.html"));
  int before = client.refused;
  // This wait is meant to run out. In 1500 ms the 20 ms timer has time for dozens of refusals, and
  // none of them may turn the state back to Complete.
  bool completed = WebView::RunUntil([&] { return w.view.readyState() == ReadyState::Complete; }, 1500);
  // Guards against an empty pass: without refusals after Navigate, the state would have stayed
  // Loading for no telling reason.
  EXPECT_GT(client.refused, before) << "the old page's frame went on navigating meanwhile";
  EXPECT_FALSE(completed) << "ready before the new page arrived";
  EXPECT_EQ(w.view.readyState(), ReadyState::Loading);
  w.view.Stop();
}

// Local files may reach other files only from a bundle page.
TEST_F(WebViewTest, OnlyBundlePagesReadOtherLocalFiles) {
  RecordingClient client;
  PageFolder other;
  std::string secret = other.Add("secret.txt", "hidden");
  // The same page text is used in both folders, so only its location can make the difference. The
  // title begins as "start", which lets the waits below tell a finished script from one that has
  // not run.
  std::string reader =
      "<html><head><title>start</title></head><body><script>"
      "try { var x = new XMLHttpRequest(); x.open('GET', 'file://" + secret + "', false); x.send();"
      "  document.title = 'read:' + x.responseText; } catch (e) { document.title = 'refused'; }"
      "</script></body></html>";
  TestWindow w(&client);
  ASSERT_TRUE(w.Load(other.Add("foreign.html", reader)));
  ASSERT_TRUE(WebView::RunUntil([&] { return w.view.Title() == "refused" || w.view.Title().rfind("read:", 0) == 0; }, kLoadTimeoutMs));
  EXPECT_EQ(w.view.Title(), "refused");
  ASSERT_TRUE(w.Load(folder.Add("bundle.html", reader)));
  ASSERT_TRUE(WebView::RunUntil([&] { return w.view.Title() == "refused" || w.view.Title().rfind("read:", 0) == 0; }, kLoadTimeoutMs));
  EXPECT_EQ(w.view.Title(), "read:hidden");
  // The view goes from foreign to bundle and back to foreign, so file access has to be withdrawn
  // as well as granted.
  ASSERT_TRUE(w.Load(other.path() + "/foreign.html"));
  ASSERT_TRUE(WebView::RunUntil([&] { return w.view.Title() == "refused" || w.view.Title().rfind("read:", 0) == 0; }, kLoadTimeoutMs));
  EXPECT_EQ(w.view.Title(), "refused") << "the rights went with the bundle page";
}

// A page's popups navigate under the page's policy; a foreign page's
// navigations reach the owner only for addresses a view loads.
TEST_F(WebViewTest, PopupsAskTheOwnerAndForeignPagesSendNoCommands) {
  struct Client : RecordingClient {
    bool OnBeforeNavigate(const std::string& url, bool) override {
      navigations.push_back(url);
      // The length test comes first because size() - 6 is unsigned and would wrap on a shorter
      // address. "fp.html" also ends in "p.html", so the foreign page loads, while "refused.html"
      // ends in "d.html" and is refused.
      return url.size() > 6 && url.compare(url.size() - 6, 6, "p.html") == 0;  // only the test's pages load
    }
  } client;
  // The second click is delayed by 100 ms to fix the order: navigations[0] is the page, [1] the
  // popup's command link and [2] its file link, resolved against the page's folder.
  std::string page = folder.Add("p.html", std::string("<html><head>") + kScript +
      "</head><body><script>var p = window.createPopup();"
      "p.document.write(\"<a id='c' href='VXO://106|'>c</a><a id='f' href='refused.html'>f</a>\"); p.document.close();"
      "p.document.getElementById('c').click(); setTimeout(function(){ p.document.getElementById('f').click(); }, 100);"
      "</script></body></html>");
  TestWindow w(&client);
  ASSERT_TRUE(w.Load(page));
  ASSERT_TRUE(WebView::RunUntil([&] { return client.navigations.size() >= 3; }, kLoadTimeoutMs));
  EXPECT_EQ(client.navigations[1], "VXO://106|");
  EXPECT_EQ(client.navigations[2], folder.path() + "/refused.html");

  PageFolder other;
  // The file link comes last, at 400 ms, and serves as a marker: when it reaches the owner, the
  // command at 50 ms and the mail address at 200 ms have had their turn.
  std::string foreign = other.Add("fp.html",
      "<html><body><script>setTimeout(function(){ location.href = 'VXO://106|'; }, 50);"
      "setTimeout(function(){ location.href = 'mailto:a@b.example'; }, 200);"
      "setTimeout(function(){ location.href = 'refused.html'; }, 400);</script></body></html>");
  client.navigations.clear();
  ASSERT_TRUE(w.Load(foreign));
  ASSERT_TRUE(WebView::RunUntil([&] { return client.navigations.size() >= 2; }, kLoadTimeoutMs));
  // Lets 300 ms pass so that a late arrival would still spoil the exact comparison below.
  WebView::RunUntil([] { return false; }, 300);
  EXPECT_EQ(client.navigations, (std::vector<std::string>{foreign, other.path() + "/refused.html"}));
}

// A page that never answers (a hung script) makes a host call fail after the
// limit instead of holding the program.
TEST_F(WebViewTest, ACallIntoAHungPageFailsAfterTheLimit) {
  RecordingClient client;
  SetPageCallTimeLimit(1500);
  // The loop starts from a timer, so the document can complete first and Load can return. The log
  // just before it tells the test that the page is about to stop answering.
  std::string page = folder.Add("h.html", std::string("<html><head>") + kScript +
      "<script>function Ping(){ return 1; }</script></head><body><script>"
      "setTimeout(function(){ log('spinning'); for (;;) {} }, 0);</script></body></html>");
  TestWindow w(&client);
  ASSERT_TRUE(w.Load(page));
  ASSERT_TRUE(WebView::RunUntil([&] { return !client.calls.empty(); }, kLoadTimeoutMs));
  auto t0 = std::chrono::steady_clock::now();
  CallResult r = w.view.CallFunction("Ping", {});
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  SetPageCallTimeLimit(0);
  EXPECT_EQ(r.status, bridge::CallStatus::TimedOut);
  // The lower bound, 0.1 s under the 1500 ms limit, shows that the call did wait; the upper one
  // shows that it did not wait for the page, whose loop has no end.
  EXPECT_GE(s, 1.4);
  EXPECT_LT(s, 8.0);
  // The endless script would keep its process busy, so the process is ended here, before the
  // window is torn down.
  webkit_web_view_terminate_web_process(w.view.view());
}

// A page's window.close() stops the view's loads from a task that runs after
// its script. Here the owner holds its decision on the program's next page
// until the page's close has arrived, so the stop always falls on it.
TEST_F(WebViewTest, APageClosingItselfDoesNotLoseTheProgramsNextPage) {
  struct Client : RecordingClient {
    std::string next;
    bool closing = false;
    int held = 0;
    bool OnBeforeNavigate(const std::string& url, bool requested) override {
      // Only the first request for the next page is held, in a nested loop that ends when
      // OnWindowClosing sets the flag. If the same address is asked for again, it passes at once.
      if (url == next && held++ == 0) WebView::RunUntil([&] { return closing; }, 5000);
      return RecordingClient::OnBeforeNavigate(url, requested);
    }
    void OnWindowClosing() override { closing = true; }
  } client;
  client.next = folder.Add("next.html", std::string("<html><head><title>next</title>") + kScript +
                                            "<script>function Ping(){ return 'pong'; }</script></head><body></body></html>");
  // The timer moves the call out of the load event, so the page can become complete while the
  // handler waits for that. window.close() runs only after ext has returned, when the next
  // navigation has already been requested.
  std::string closing = folder.Add("closing.html", std::string("<html><head>") + kScript +
                                                       "</head><body><script>window.onload = function(){ setTimeout("
                                                       "function(){ ext(4, 'leave'); window.close(); }, 0); };"
                                                       "</script></body></html>");
  TestWindow w(&client);
  // Set after the window, which it captures, and before Load, because the page calls the host soon
  // after loading.
  client.answer = [&](const RecordingClient::Call&, Value*) -> std::int32_t {
    // This page is complete before the program moves on.
    WebView::RunUntil([&] { return w.view.readyState() == ReadyState::Complete; }, kLoadTimeoutMs);
    w.view.Navigate(client.next);
    return 0;
  };
  ASSERT_TRUE(w.Load(closing));
  // Complete alone could still be the closing page's state, so the close must have arrived too.
  // The title and the answer from Ping then prove which page is in and that it can be called.
  ASSERT_TRUE(WebView::RunUntil([&] { return client.closing && w.view.readyState() == ReadyState::Complete; },
                                kLoadTimeoutMs));
  EXPECT_EQ(w.view.Title(), "next");
  CallResult r = w.view.CallFunction("Ping", {});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value, Value::Text("pong"));
}
