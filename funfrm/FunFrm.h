// TFunForm: the secondary page window. A small framed window that shows one
// page of the bundle in a browser host of its own, sized to the page and
// captioned with its title. The main bar keeps two of them (window types 1
// and 2); their pages' events, navigations and navigation errors go to the
// PageEvents the window is made with (the bar).
//
// Library: vxo_funfrm (needs VELMORA_WITH_GUI).
#pragma once

#include <string>

#include "browser/BrowserPage.h"
#include "browser/VXOWebBrowser.h"
#include "browser/page_host.h"
#include "funfrm/SecondaryWindow.h"
#include "platform/vcl/forms.h"

class TFunForm : public TForm, public vxo::funfrm::SecondaryWindow {
 public:
  // `AOwner` is the main bar window; `events` serves this window's page (it
  // must outlive the window). OnCreate (FormCreate) runs after construction.
  TFunForm(TComponent* AOwner, VXOLIB::PageEvents* events);
  // Shuts the browser host down.
  ~TFunForm() override;

  // Loads `path` (a page file of the unpacked bundle, may carry a query and a
  // fragment) after "about:blank", waits for each, takes the page's title as
  // caption, shows the window at the page body's size and brings it to the
  // foreground. The page's commands run inside the waits.
  void ShowPage(const std::string& path);

  // Hides the window now and frees it once no ShowPage of it is running.
  void ReleaseWhenIdle();

  VXOLIB::VXOWebBrowser* FWebBrowser = nullptr;

  // ---- SecondaryWindow
  bool WindowShowing() const override { return Visible(); }
  int WindowClientWidth() const override { return ClientWidth(); }
  int WindowClientHeight() const override { return ClientHeight(); }
  void SetWindowClientWidth(int value) override { SetClientWidth(value); }
  void SetWindowClientHeight(int value) override { SetClientHeight(value); }
  void SetWindowCaption(const std::string& caption) override { SetCaption(caption); }
  void SetWindowPosition(int left, int top) override;
  void SetWindowBarAbove(int barTop) override { FBarTop = barTop; }
  void SetWindowBorderless() override { SetBorderStyle(bsNone); }
  void ShowPageInWindow(const std::string& path) override { ShowPage(path); }
  VXOLIB::PageHost* WindowPage() override { return FWebBrowser ? &FPage : nullptr; }
  void SetOnWindowClose(std::function<void()> handler) override { FOnWindowClose = std::move(handler); }

 protected:
  void CreateParams(TCreateParams& Params) override;
  void WndProc(TMessage& Message) override;

 private:
  void FormCreate(TObject* Sender);
  void FormResize(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  // The outer height of the window for a client height.
  int OuterHeight(int clientHeight);
  // A window that opened above the bar keeps its bottom edge there.
  void KeepAboveBar();
  // The page body's offset size; 0 x 0 without a document or a body.
  void PageBodySize(int* width, int* height);

  VXOLIB::PageEvents* FEvents;
  VXOLIB::BrowserPage FPage;
  std::function<void()> FOnWindowClose;
  int FShowPageDepth = 0;
  // The window that was active when this one came up: it gets the
  // keyboard back when this one closes while active.
  HWND FReturnFocusTo = nullptr;
  bool FReleasePending = false;
  // The top of the bar this window opens under, or -1; whether it opened
  // above the bar instead (no room below).
  int FBarTop = -1;
  bool FAboveBar = false;
  // The frame height the window was last placed above the bar with.
  int FPlacedFrame = 0;
};
