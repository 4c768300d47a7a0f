// TFunForm: the secondary page window.
#include "funfrm/FunFrm.h"

#include <algorithm>

#include "app/Functions.h"
#include "platform/com/webbrowser.h"
#include "platform/win/system.h"
#include "platform/win/window.h"

namespace {
// Between the bar and a window opened above it, as the pages leave below it.
constexpr int kBarGap = 2;
}  // namespace

// Shows a page in a small window that is hidden on closing and can be shown again. FormCreate
// starts the browser, ShowPage loads a page and fits the window to its body, and FormClose returns
// the focus and blanks the page. A release can be requested while ShowPage is still waiting, so
// FShowPageDepth and FReleasePending postpone it until the outermost call has returned.
TFunForm::TFunForm(TComponent* AOwner, VXOLIB::PageEvents* events) : TForm(AOwner), FEvents(events) {
  SetBorderStyle(bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetLeft(0);
  SetTop(0);
  SetClientWidth(134);
  SetClientHeight(66);
  SetCaption("");
  OnCreate = [this](TObject* sender) { FormCreate(sender); };
  OnResize = [this](TObject* sender) { FormResize(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  OleInitialize(nullptr);
}

TFunForm::~TFunForm() {
  // The browser must go before OleUninitialize, which balances the constructor's OleInitialize;
  // its COM objects need OLE while they shut down.
  VXOLIB::ShutDownBrowser(FWebBrowser, FPage);
  OleUninitialize();
}

void TFunForm::CreateParams(TCreateParams& Params) {
  TForm::CreateParams(Params);
  Params.WindowClass.style |= CS_SAVEBITS;
  if (CanUseDropShadow()) Params.WindowClass.style |= CS_DROPSHADOW;
}

void TFunForm::FormCreate(TObject*) {
  VXOLIB::StartBrowser(FWebBrowser, Application->Handle(), Handle(), FEvents, FPage);
  // Leaves a one-pixel margin on each side: a client area of 134 by 66 gives a browser of 132 by
  // 64.
  FWebBrowser->SetBounds(1, 1, ClientWidth() - 2, ClientHeight() - 2);
  FWebBrowser->SetDropTarget(false);
  FWebBrowser->AllowNewWindow = true;
  // Escape closes the window when its page agrees (CanESC answers true), as
  // the title bar's close does; from the loop, not from inside the key.
  FWebBrowser->OnEscapeClose = [this] { PostMessage(Handle(), WM_CLOSE, 0, 0); };
  ShowWindow(Application->Handle(), SW_HIDE);
  // A taskbar button of its own while it shows.
  SetWindowLong(Handle(), GWL_EXSTYLE, GetWindowLong(Handle(), GWL_EXSTYLE) | static_cast<LONG>(WS_EX_APPWINDOW));
}

void TFunForm::FormResize(TObject*) {
  if (FWebBrowser) FWebBrowser->SetBounds(1, 1, ClientWidth() - 2, ClientHeight() - 2);
  // The page sizes its window after it opened (109): still above the bar.
  if (FShowPageDepth == 0) KeepAboveBar();
}

void TFunForm::WndProc(TMessage& Message) {
  TForm::WndProc(Message);
  // The window manager's frame arrives after the window shows: once it is
  // known, the window goes up by its height.
  if (Message.Msg == WM_MOVE && FAboveBar && FShowPageDepth == 0 &&
      OuterHeight(ClientHeight()) - ClientHeight() != FPlacedFrame)
    KeepAboveBar();
}

void TFunForm::KeepAboveBar() {
  if (!FAboveBar) return;
  FPlacedFrame = OuterHeight(ClientHeight()) - ClientHeight();
  const int top = FBarTop - kBarGap - OuterHeight(ClientHeight());
  if (top != Top() && top >= vxo::platform::GetWorkArea().top) SetTop(top);
}

int TFunForm::OuterHeight(int clientHeight) {
  // The frame as far as the window manager has told it (nothing before the
  // window first shows).
  RECT outer{}, client{};
  GetWindowRect(Handle(), &outer);
  GetClientRect(Handle(), &client);
  return clientHeight + std::max(0, static_cast<int>((outer.bottom - outer.top) - client.bottom));
}

void TFunForm::FormClose(TObject*, TCloseAction&) {
  // Focus is handed back only while this window is in front; otherwise closing it would pull the
  // user away from another window. The target may itself have been destroyed or hidden since.
  if (GetForegroundWindow() == Handle() && FReturnFocusTo && IsWindow(FReturnFocusTo) &&
      IsWindowVisible(FReturnFocusTo))
    SetForegroundWindow(FReturnFocusTo);
  FReturnFocusTo = nullptr;
  if (FOnWindowClose) FOnWindowClose();
  // Unloads the page and stops its timers; the window only hides.
  if (FWebBrowser) FWebBrowser->Navigate("about:blank");
}

void TFunForm::SetWindowPosition(int left, int top) {
  SetLeft(left);
  SetTop(top);
}

void TFunForm::PageBodySize(int* width, int* height) {
  *width = 0;
  *height = 0;
  if (!FWebBrowser || !FWebBrowser->Document()) return;
  vxo::com::ComPtr<IHTMLDocument2> document;
  if (FAILED(FWebBrowser->Document()->QueryInterface(IID_IHTMLDocument2, document.PutVoid())) || !document) return;
  vxo::com::ComPtr<IHTMLElement> body;
  if (FAILED(document->get_body(body.Put())) || !body) return;
  LONG h = 0, w = 0;
  if (SUCCEEDED(body->get_offsetHeight(&h))) *height = h;
  if (SUCCEEDED(body->get_offsetWidth(&w))) *width = w;
}

void TFunForm::ShowPage(const std::string& path) {
  // What the user types while the page loads is for this window's input.
  vxo::platform::KeyHoldScope typedAhead;
  ++FShowPageDepth;
  struct Leave {
    TFunForm* form;
    ~Leave() {
      if (--form->FShowPageDepth == 0 && form->FReleasePending) form->Release();
    }
  } leave{this};
  if (FWebBrowser) {
    FWebBrowser->Navigate("about:blank");
    FWebBrowser->WaitUntilReady();
    if (FReleasePending) return;
    FWebBrowser->Navigate(path);
    FWebBrowser->WaitUntilReady();
    if (FReleasePending) return;
  }
  SetCaption(FWebBrowser ? FWebBrowser->GetTitle() : std::string());
  int width = 0, height = 0;
  PageBodySize(&width, &height);
  // Under a bar at the screen's bottom edge there is no room: above it, and
  // kept there while the page sizes its window.
  FAboveBar = false;
  if (FBarTop >= 0) {
    const RECT work = vxo::platform::GetWorkArea();
    const int outer = OuterHeight(height);
    FAboveBar = work.bottom > work.top && Top() + outer > work.bottom && FBarTop - kBarGap - outer >= work.top;
    if (FAboveBar) {
      FPlacedFrame = outer - height;
      SetTop(FBarTop - kBarGap - outer);
    }
  }
  Show();
  SetClientWidth(width);
  SetClientHeight(height);
  KeepAboveBar();
  HWND before = GetForegroundWindow();
  if (before != Handle()) FReturnFocusTo = before;
  SetForegroundWindow(Handle());
}

void TFunForm::ReleaseWhenIdle() {
  FReleasePending = true;
  Hide();
  // With ShowPage still on the stack only the flag is set, and Leave makes this call later.
  if (FShowPageDepth == 0) Release();
}
