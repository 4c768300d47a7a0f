// Figures of the browser host: latency of a page->program call and of a
// program->page call (median and 99th percentile), and the memory (PSS) of
// the program with all its WebKit processes with one and with three views.
// Run under a display, e.g.:
//   tests/support/gui-session.sh build/<dir>/tests/bench/browser/browser_bench
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "browser/VXOWebBrowser.h"
#include "integration/browser/page_folder.h"
#include "integration/browser/stand_in_bar.h"
#include "platform/webview/webview.h"
#include "platform/win/loop.h"
#include "platform/win/window.h"

using VXOLIB::VXOWebBrowser;

namespace {

// PSS in kB of `pid` and every process below it.
long TreePss(int root) {
  // The first pass maps each pid to its parent; the second climbs from each pid and adds up those
  // that reach root. A process that ends in between adds nothing.
  std::map<int, int> parent;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      // The command name sits in parentheses and may itself hold blanks or ')', so the fields are
      // read after the last one. "12 (a b) S 7" leaves "S 7": state S, parent 7.
      auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state;
      int ppid;
      rest >> state >> ppid;
      parent[pid] = ppid;
    }
    closedir(d);
  }
  long total = 0;
  for (auto& [pid, pp] : parent) {
    bool below = false;
    // Starts at pid itself, so root is counted too. An unknown parent gives 0, which ends the
    // climb.
    for (int p = pid; p > 1; p = parent.count(p) ? parent[p] : 0)
      if (p == root) {
        below = true;
        break;
      }
    if (!below) continue;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value;
    std::string unit;
    while (rollup >> key) {
      // The whole key is compared, so Pss_Anon: and the like are passed over; ignore drops the
      // rest of such a line.
      if (key == "Pss:") {
        rollup >> value >> unit;
        total += value;
        break;
      }
      rollup.ignore(1 << 20, '\n');
    }
  }
  return total;
}

struct Window {
  HWND parent;
  VXOWebBrowser* browser;
};

// The handler is in place before Navigate, so it can take calls from the page's first script on.
// Returning only after WaitUntilReady lets main call page functions at once.
Window Open(const std::string& page, int x, std::function<HRESULT(DISPPARAMS*, UINT*)> onCall) {
  Window w;
  w.parent = vxo::platform::CreateTopLevelWindow("TFunForm", "bench", nullptr, WS_POPUP);
  MoveWindow(w.parent, x, 0, 400, 200, TRUE);
  ShowWindow(w.parent, SW_SHOW);
  w.browser = new VXOWebBrowser(nullptr);
  w.browser->OnExternalCall = std::move(onCall);
  w.browser->CreateBrowser(w.parent);
  w.browser->SetBounds(0, 0, 400, 200);
  w.browser->Navigate(page);
  w.browser->WaitUntilReady();
  return w;
}

// Takes its own copy to sort, and needs at least one sample. With 2000 samples the median is
// element 1000 and the 99th percentile element 1980 of the sorted list, counted from 0.
void Print(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  std::printf("%-44s n=%zu median=%.1f us p99=%.1f us max=%.1f us\n", what, us.size(), us[us.size() / 2],
              us[us.size() * 99 / 100], us.back());
}

}  // namespace

int main() {
  if (!vxo::platform::InitializeDesktop()) {
    std::fprintf(stderr, "browser_bench: no display\n");
    return 1;
  }
  vxo::testing::PageFolder folder;
  VXOLIB::PrepareBrowserControl(folder.path());
  vxo::testing::StandInBar noBar;  // no key routing

  const int n = 2000;
  // The page's clock is too coarse for single calls; the program times the
  // gap between consecutive calls of a page that does nothing else, which is
  // one whole call as the page sees it.
  std::vector<double> pageToHost;
  std::chrono::steady_clock::time_point last{};
  std::string page = folder.Add(
      "bench.html",
      "<!DOCTYPE html><html><head><script>"
      "function ext(){ return window.external.VXO_HTMLCUSTIOMEVENT.apply(window.external, arguments); }"
      "function Noop(i){ return i; }"
      "function Run(n){ for (var i = 0; i < n; i++) ext(1, i); }"
      "</script></head><body style='margin:0;width:400px;height:200px'>bench</body></html>");
  // Holds pageToHost and last by reference, so both must outlive the views that carry a copy of
  // it. Code 1 comes from Run; other codes are answered without being timed.
  auto onCall = [&](DISPPARAMS* p, UINT* e) -> HRESULT {
    vxo::com::Variant code;
    HRESULT hr = DispGetParam(p, 0, VT_I4, &code, e);
    if (FAILED(hr)) return hr;
    if (code.get().lVal == 1) {
      auto now = std::chrono::steady_clock::now();
      vxo::com::Variant i;
      DispGetParam(p, 1, VT_I4, &i, e);
      // Call 0 has no predecessor and only sets last, so 2000 calls give 1999 samples.
      if (i.get().lVal > 0) pageToHost.push_back(std::chrono::duration<double, std::micro>(now - last).count());
      last = now;
    }
    return S_OK;
  };
  Window a = Open(page, 0, onCall);
  // The condition is never true, so only the limit ends this wait; the same wait comes before both
  // memory readings.
  vxo::platform::RunLoopUntil([] { return false; }, 1000);
  long pss1 = TreePss(getpid());

  // page -> program
  VXOWebBrowser::PageArg count[] = {VXOWebBrowser::PageArg::Int(n)};
  a.browser->CallPageFunctionWithArgs("Run", count, 1, nullptr);
  // The samples are read right after the call, which counts on Run having reported by then. Print
  // cannot take an empty list.
  if (pageToHost.empty()) {
    std::fprintf(stderr, "browser_bench: the page reported nothing\n");
    return 1;
  }
  Print("page -> program (external call)", pageToHost);

  // program -> page
  std::vector<double> hostToPage;
  for (int i = 0; i < n; ++i) {
    VXOWebBrowser::PageArg arg[] = {VXOWebBrowser::PageArg::Int(i)};
    // The clock starts after the argument is built, so only the call itself is timed.
    auto t0 = std::chrono::steady_clock::now();
    a.browser->CallPageFunctionWithArgs("Noop", arg, 1, nullptr);
    hostToPage.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  Print("program -> page (CallPageFunctionWithArgs)", hostToPage);

  Window b = Open(page, 420, onCall);
  Window c = Open(page, 840, onCall);
  vxo::platform::RunLoopUntil([] { return false; }, 1000);
  long pss3 = TreePss(getpid());
  std::printf("memory (PSS, program and its WebKit processes): one view %.1f MB, three views %.1f MB\n", pss1 / 1024.0,
              pss3 / 1024.0);
  // Each browser is destroyed before the window it sits in.
  for (Window* w : {&a, &b, &c}) {
    w->browser->DestroyBrowser();
    DestroyWindow(w->parent);
  }
  return 0;
}
