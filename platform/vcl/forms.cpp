// Forms, the application object and the screen object on the window layer.
#include "platform/vcl/forms.h"

#include <cxxabi.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "platform/win/instance_channel.h"
#include "platform/win/loop.h"
#include "platform/win/msgbox.h"
#include "platform/win/system.h"
#include "platform/win/window_internal.h"

namespace {

// The name of a class as written in the source, without namespaces.
std::string PlainClassName(const std::type_info& type) {
  // The demangler allocates its result with malloc, so the pointer is released through std::free.
  // The status is 0 only on success; otherwise the raw type name is used.
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  std::string name = (status == 0 && demangled) ? demangled.get() : type.name();
  // Keeps what follows the last "::", so "app::ui::TMainForm" becomes "TMainForm"; a name without
  // "::" stays whole.
  if (auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
  return name;
}

// Posted to a form to delete it once the current message is handled. A
// registered number: the single-instance channel never passes those.
UINT ReleaseMessage() {
  // Registered on the first call and kept, so the number Release posts is the one the window
  // procedure compares with.
  static const UINT number = RegisterWindowMessage("vxo.TForm.Release");
  return number;
}

// bsNone counts as sizeable although it gets no WS_THICKFRAME: a borderless form has the
// constraints as its limits instead of being pinned to its current size.
bool Sizeable(TBorderStyle style) { return style == bsSizeable || style == bsSizeToolWin || style == bsNone; }

TApplication g_application;
TScreen g_screen;

}  // namespace

// These are constant addresses, valid even before the constructors of the two objects have run.
TApplication* const Application = &g_application;
TScreen* const Screen = &g_screen;

// ---------------------------------------------------------------------------
// TForm

TForm::TForm(TComponent* AOwner) : TComponent(AOwner) {}

// By now the derived class is already destroyed, so virtual calls made from here reach TForm's own
// versions, not its overrides.
TForm::~TForm() {
  FireEvent(OnDestroy);
  // Owned components go first, while this window still exists: they may
  // still send it messages on their way out.
  DestroyComponents();
  if (FHandle) {
    // The member is cleared first, so a message arriving during the destruction finds no window in
    // WndProc: it updates no geometry and does not reach DefWindowProc.
    HWND handle = FHandle;
    FHandle = nullptr;
    DestroyWindow(handle);
  }
  if (Application->FMainForm == this) Application->FMainForm = nullptr;
}

// The window is made here and not in the constructor because CreateHandle relies on the
// most-derived class, both for the virtual CreateParams and for the class name.
void TForm::AfterConstruction() {
  CreateHandle();
  FCreated = true;
  FireEvent(OnCreate);
}

// Asking for the handle creates the window when there is none; code that must not do so tests
// FHandle instead. While CreateHandle is still at work, a nested call gets null.
HWND TForm::Handle() {
  if (!FHandle) CreateHandle();
  return FHandle;
}

void TForm::CreateParams(TCreateParams& Params) {
  Params.Caption = FCaption;
  Params.X = FLeft;
  Params.Y = FTop;
  // Width and height are client sizes, without the frame.
  Params.Width = FClientWidth;
  Params.Height = FClientHeight;
  Params.Style = FBorderStyle == bsNone ? WS_POPUP : (WS_CAPTION | WS_SYSMENU);
  if (FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin) Params.Style |= WS_THICKFRAME;
  if (FBorderIcons & biMinimize) Params.Style |= WS_MINIMIZEBOX;
  if (FBorderIcons & biMaximize) Params.Style |= WS_MAXIMIZEBOX;
  Params.ExStyle = FFormStyle == fsStayOnTop ? WS_EX_TOPMOST : 0;
  if (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) Params.ExStyle |= WS_EX_TOOLWINDOW;
  Params.WndParent = Application->Handle();
}

void TForm::CreateHandle() {
  // CreateParams and the calls below may ask for Handle() again; the second flag keeps such a
  // nested call from creating another window.
  if (FHandle || FCreatingHandle) return;
  FCreatingHandle = true;
  Application->Initialize();
  FParams = TCreateParams{};
  CreateParams(FParams);
  // typeid of a polymorphic object gives its most-derived class, so each form class gets a window
  // class of its own unless CreateParams has named one.
  if (FParams.WinClassName.empty()) FParams.WinClassName = PlainClassName(typeid(*this));
  auto procedure = [this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    // Handled ahead of WndProc, so overrides never see this message. After the delete nothing of
    // the form may be touched, hence the immediate return.
    if (msg == ReleaseMessage()) {
      delete this;  // the loop holds the window's record until we return
      return 0;
    }
    TMessage message{msg, wParam, lParam, 0};
    // A handler's exception stops here and is displayed, so it does not unwind into the code that
    // called the window procedure. The result stays at what WndProc had set so far, 0 at first.
    try {
      WndProc(message);
    } catch (...) {
      Application->HandleException(this);
    }
    return message.Result;
  };
  HWND handle = vxo::platform::CreateTopLevelWindow(FParams.WinClassName.c_str(), FParams.Caption.c_str(), procedure,
                                     FParams.Style, FParams.ExStyle);
  FCreatingHandle = false;
  if (!handle) throw Exception("Cannot create the window of " + FParams.WinClassName + ": no display");
  FHandle = handle;
  if (GtkWidget* widget = vxo::platform::GetWindowWidget(handle)) {
    // Border icons act through the window manager's functions, set once the
    // window exists on the server.
    g_signal_connect_after(widget, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                             static_cast<TForm*>(self)->ApplyBorder();
                             (void)w;
                           }),
                           this);
  }
  // Before the widget is realized it has no GdkWindow, so this call sets only the GtkWindow
  // properties and the size limits; the realize handler above repeats it for the rest.
  ApplyBorder();
  // Changes the two fields in place, so the MoveWindow below already uses a size within the
  // constraints.
  ClampSize(FClientWidth, FClientHeight);
  MoveWindow(FHandle, FLeft, FTop, FClientWidth, FClientHeight, TRUE);
  // Another copy of the program finds this window by its class.
  vxo::platform::ServeWindowClass(FHandle, FParams.WinClassName, FParams.RemoteMessages);
  // FVisible is already true when DoShow creates the window through Handle(). OnShow is not fired
  // from here.
  if (FVisible) ShowWindow(FHandle, SW_SHOW);
}

void TForm::ApplyBorder() {
  GtkWidget* widget = FHandle ? vxo::platform::GetWindowWidget(FHandle) : nullptr;
  if (!widget) return;
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_decorated(window, FBorderStyle != bsNone);
  gtk_window_set_deletable(window, (FBorderIcons & biSystemMenu) != 0);
  const bool tool = FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin;
  gtk_window_set_type_hint(window, tool ? GDK_WINDOW_TYPE_HINT_UTILITY : GDK_WINDOW_TYPE_HINT_NORMAL);
  if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
    // The mask is built up from single functions without GDK_FUNC_ALL, because with that bit set
    // GDK takes the listed functions away instead of granting them.
    int functions = GDK_FUNC_MOVE;
    if (Sizeable(FBorderStyle)) functions |= GDK_FUNC_RESIZE;
    if (FBorderIcons & biSystemMenu) functions |= GDK_FUNC_CLOSE;
    if (FBorderIcons & biMinimize) functions |= GDK_FUNC_MINIMIZE;
    // Maximising needs both the icon and a sizeable border: a bsToolWindow form with biMaximize
    // set does not get it.
    if ((FBorderIcons & biMaximize) && Sizeable(FBorderStyle)) functions |= GDK_FUNC_MAXIMIZE;
    gdk_window_set_functions(gdk, GdkWMFunction(functions));
    // The frame offers only what the window can do: a window manager that
    // draws its buttons from these hints (openbox) shows no maximise button
    // on a window that cannot be resized.
    if (FBorderStyle != bsNone) {
      int decorations = GDK_DECOR_BORDER | GDK_DECOR_TITLE;
      if (Sizeable(FBorderStyle)) decorations |= GDK_DECOR_RESIZEH;
      if (FBorderIcons & biSystemMenu) decorations |= GDK_DECOR_MENU;
      if (FBorderIcons & biMinimize) decorations |= GDK_DECOR_MINIMIZE;
      if ((FBorderIcons & biMaximize) && Sizeable(FBorderStyle)) decorations |= GDK_DECOR_MAXIMIZE;
      gdk_window_set_decorations(gdk, GdkWMDecoration(decorations));
    }
  }
  // The size limits depend on the border style, so they are renewed with every border change.
  ApplyConstraintsToWindow();
}

// The client rectangle starts at 0, so its right edge is its width: an outer window from 100 to
// 508 with a client width of 400 has a frame of 8. Without a window the frame counts as 0.
int TForm::FrameWidth() const {
  if (!FHandle) return 0;
  RECT outer{}, client{};
  GetWindowRect(FHandle, &outer);
  GetClientRect(FHandle, &client);
  return std::max(0, static_cast<int>((outer.right - outer.left) - client.right));
}

int TForm::FrameHeight() const {
  if (!FHandle) return 0;
  RECT outer{}, client{};
  GetWindowRect(FHandle, &outer);
  GetClientRect(FHandle, &client);
  return std::max(0, static_cast<int>((outer.bottom - outer.top) - client.bottom));
}

// Brings a client size inside the constraints (which limit the outer size).
void TForm::ClampSize(int& clientWidth, int& clientHeight) const {
  // Works on outer sizes and converts back: with a frame of 8, a client width of 300 and MaxWidth
  // 250, 308 is cut to 250 and the client width becomes 242. A maximum of 0 means no limit. The
  // minimum is applied last, so it wins over a smaller maximum.
  const int fw = FrameWidth(), fh = FrameHeight();
  int w = clientWidth + fw, h = clientHeight + fh;
  if (FConstraints.MaxWidth > 0) w = std::min(w, FConstraints.MaxWidth);
  if (FConstraints.MaxHeight > 0) h = std::min(h, FConstraints.MaxHeight);
  w = std::max(w, FConstraints.MinWidth);
  h = std::max(h, FConstraints.MinHeight);
  clientWidth = std::max(0, w - fw);
  clientHeight = std::max(0, h - fh);
}

// Tells the window manager the sizes the user may give the window: the
// constraints for a sizeable border, the current size for a fixed one.
void TForm::ApplyConstraintsToWindow() {
  GtkWidget* widget = FHandle ? vxo::platform::GetWindowWidget(FHandle) : nullptr;
  if (!widget) return;
  const int fw = FrameWidth(), fh = FrameHeight();
  GdkGeometry geometry{};
  if (Sizeable(FBorderStyle)) {
    // The hints count client sizes, so the frame is taken off: MinWidth 200 with a frame of 8
    // gives 192. Both hints are passed on every call, so a missing maximum needs a value too, here
    // SHRT_MAX.
    geometry.min_width = std::max(1, FConstraints.MinWidth - fw);
    geometry.min_height = std::max(1, FConstraints.MinHeight - fh);
    geometry.max_width = FConstraints.MaxWidth > 0 ? std::max(1, FConstraints.MaxWidth - fw) : SHRT_MAX;
    geometry.max_height = FConstraints.MaxHeight > 0 ? std::max(1, FConstraints.MaxHeight - fh) : SHRT_MAX;
  } else {
    geometry.min_width = geometry.max_width = std::max(1, FClientWidth);
    geometry.min_height = geometry.max_height = std::max(1, FClientHeight);
  }
  // The program places its forms itself: the window manager keeps that place
  // when the form first shows (without the hint a framed form goes wherever
  // the manager's own placement puts it).
  gtk_window_set_geometry_hints(GTK_WINDOW(widget), nullptr, &geometry,
                                GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE | GDK_HINT_USER_POS));
}

// The setters for place and size all end here. Without a window the values are simply stored; with
// one, the fields normally follow from the messages the move causes, so they show what the window
// really got.
void TForm::MoveAndSize(int left, int top, int clientWidth, int clientHeight, bool) {
  ClampSize(clientWidth, clientHeight);
  if (!FHandle) {
    FLeft = left;
    FTop = top;
    FClientWidth = clientWidth;
    FClientHeight = clientHeight;
    return;
  }
  // Worked out before the fields change, since the test after MoveWindow needs the comparison with
  // the old size.
  const bool resized = clientWidth != FClientWidth || clientHeight != FClientHeight;
  if (resized && !Sizeable(FBorderStyle)) {
    // A fixed border allows exactly the new size.
    FClientWidth = clientWidth;
    FClientHeight = clientHeight;
    // Must come before MoveWindow: the old limits have minimum equal to maximum and would still
    // demand the previous size.
    ApplyConstraintsToWindow();
  }
  // WM_MOVE and WM_SIZE come back through WndProc, which takes the values.
  MoveWindow(FHandle, left, top, clientWidth, clientHeight, TRUE);
  // A fixed border took the new size above, so the WM_SIZE that follows sees
  // no change: the form hears of it here (its children follow the size).
  if (resized && !Sizeable(FBorderStyle)) FireEvent(OnResize);
}

int TForm::Width() const { return FClientWidth + FrameWidth(); }
int TForm::Height() const { return FClientHeight + FrameHeight(); }

void TForm::SetLeft(int value) { MoveAndSize(value, FTop, FClientWidth, FClientHeight, false); }
void TForm::SetTop(int value) { MoveAndSize(FLeft, value, FClientWidth, FClientHeight, false); }
// Takes an outer width: 408 with a frame of 8 asks for a client width of 400. Before the window
// exists the frame is 0, so the whole value becomes the client width.
void TForm::SetWidth(int value) { MoveAndSize(FLeft, FTop, value - FrameWidth(), FClientHeight, false); }
void TForm::SetHeight(int value) { MoveAndSize(FLeft, FTop, FClientWidth, value - FrameHeight(), false); }
void TForm::SetClientWidth(int value) { MoveAndSize(FLeft, FTop, value, FClientHeight, false); }
void TForm::SetClientHeight(int value) { MoveAndSize(FLeft, FTop, FClientWidth, value, false); }

void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  MoveAndSize(ALeft, ATop, AWidth - FrameWidth(), AHeight - FrameHeight(), false);
}

void TForm::SetConstraints(const TSizeConstraints& value) {
  FConstraints = value;
  ApplyConstraintsToWindow();
  // Asking for the current size again sends it through ClampSize, which brings it inside the new
  // limits.
  MoveAndSize(FLeft, FTop, FClientWidth, FClientHeight, false);
}

void TForm::SetCaption(const std::string& value) {
  FCaption = value;
  if (FHandle) SetWindowText(FHandle, value.c_str());
}

void TForm::SetBorderStyle(TBorderStyle value) {
  if (value == FBorderStyle) return;
  FBorderStyle = value;
  if (FHandle) {
    // The bits that depend on the border are cleared first, so none of the previous style remain;
    // the other style bits are kept.
    DWORD style = static_cast<DWORD>(GetWindowLong(FHandle, GWL_STYLE)) & ~(WS_POPUP | WS_CAPTION | WS_THICKFRAME);
    style |= value == bsNone ? WS_POPUP : WS_CAPTION;
    if (value == bsSizeable || value == bsSizeToolWin) style |= WS_THICKFRAME;
    SetWindowLong(FHandle, GWL_STYLE, static_cast<LONG>(style));
    ApplyBorder();
  }
}

void TForm::SetBorderIcons(TBorderIcons value) {
  FBorderIcons = value;
  ApplyBorder();
}

void TForm::SetFormStyle(TFormStyle value) {
  FFormStyle = value;
  if (FHandle) {
    SetWindowPos(FHandle, value == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

// FVisible is the wanted state; once there is a window, its real state is the answer.
bool TForm::Visible() const { return FHandle ? IsWindowVisible(FHandle) != FALSE : FVisible; }

void TForm::SetVisible(bool value) {
  // Both the real and the wanted state must match before the call is skipped.
  if (value == Visible() && value == FVisible) return;
  DoShow(value);
}

void TForm::DoShow(bool show) {
  // Set before OnShow so that the handler can hide the form again: its Hide() finds FVisible true,
  // runs DoShow(false), which clears the flag and fires OnHide, and the test below then leaves the
  // window unshown.
  FVisible = show;
  if (show) {
    // OnShow runs before the window maps, so it may still place and size it.
    FireEvent(OnShow);
    if (!FVisible) return;  // the handler hid it again
    ShowWindow(Handle(), SW_SHOW);
  } else {
    if (FHandle) ShowWindow(FHandle, SW_HIDE);
    FireEvent(OnHide);
  }
}

void TForm::Show() {
  SetVisible(true);
  BringToFront();
}

void TForm::Hide() { SetVisible(false); }

void TForm::BringToFront() {
  // Show() calls this even when OnShow has hidden the form again; the test keeps such a form in
  // the background.
  if (!Visible()) return;
  SetForegroundWindow(Handle());
}

void TForm::SetFocus() {
  BringToFront();
  ::SetFocus(Handle());
}

// Without the FHandle test, a form with no window would count as active whenever there is no
// foreground window, as null equals null.
bool TForm::Active() const { return FHandle && GetForegroundWindow() == FHandle; }

void TForm::SetWindowState(TWindowState value) {
  FWindowState = value;
  if (!FHandle || !Visible()) return;
  ShowWindow(FHandle, value == wsMinimized ? SW_MINIMIZE : value == wsMaximized ? SW_SHOWMAXIMIZED : SW_RESTORE);
}

void TForm::Close() {
  if (OnCloseQuery) {
    bool canClose = true;
    TCloseQueryEvent query = OnCloseQuery;
    query(this, canClose);
    if (!canClose) return;
  }
  TCloseAction action = caHide;
  if (OnClose) {
    TCloseEvent handler = OnClose;
    handler(this, action);
  }
  if (action == caNone) return;
  // For the main form, any action but caNone ends the application, so caHide and caMinimize have
  // no effect of their own there.
  if (Application->MainForm() == this) {
    Application->Terminate();
  } else if (action == caHide) {
    Hide();
  } else if (action == caMinimize) {
    SetWindowState(wsMinimized);
  } else {
    // Deletion is put off through a message because Close may be running inside one of this form's
    // own handlers.
    Release();
  }
}

void TForm::Release() {
  // A second release message could arrive after the first has deleted the form, so only one is
  // posted.
  if (FReleasing) return;
  FReleasing = true;
  PostMessage(Handle(), ReleaseMessage(), 0, 0);
}

LRESULT TForm::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) { return SendMessage(Handle(), Msg, WParam, LParam); }

void TForm::FireEvent(const TNotifyEvent& event) {
  if (!event) return;
  TNotifyEvent copy = event;  // the handler may replace the event
  copy(this);
}

void TForm::HandleConfigure(int left, int top, int clientWidth, int clientHeight) {
  // The fields are updated before OnResize, so the handler reads the new geometry. A plain move
  // fires nothing.
  FLeft = left;
  FTop = top;
  const bool resized = clientWidth != FClientWidth || clientHeight != FClientHeight;
  FClientWidth = clientWidth;
  FClientHeight = clientHeight;
  if (resized && FHandle) FireEvent(OnResize);
}

void TForm::HandleFocusChange(bool focused, bool) { FireEvent(focused ? OnActivate : OnDeactivate); }

void TForm::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_MOVE:
    case WM_SIZE: {
      RECT outer{}, client{};
      // Both messages read the whole geometry afresh instead of unpacking their parameters: the
      // place is that of the outer window, the size that of the client area. Messages during
      // creation, before FHandle is set, are ignored here.
      if (!FHandle || !GetWindowRect(FHandle, &outer) || !GetClientRect(FHandle, &client)) break;
      HandleConfigure(outer.left, outer.top, client.right, client.bottom);
      break;
    }
    case WM_ACTIVATE:
      HandleFocusChange(LOWORD(Message.WParam) != WA_INACTIVE, LOWORD(Message.WParam) == WA_CLICKACTIVE);
      break;
    case WM_CLOSE:
      Close();
      return;  // never the default (which destroys the window)
    default:
      break;
  }
  if (FHandle) Message.Result = DefWindowProc(FHandle, Message.Msg, Message.WParam, Message.LParam);
}

// ---------------------------------------------------------------------------
// TApplication

TApplication::TApplication() : TComponent(nullptr) {}

// Forms are destroyed here, while the application's members still exist: the form destructor reads
// and clears FMainForm.
TApplication::~TApplication() { DestroyComponents(); }

void TApplication::Initialize() {
  if (FInitialized) return;
  if (!vxo::platform::InstallDesktopServices()) throw Exception("Cannot open the display");
  // Set only once the desktop services are up, so a failed attempt can be repeated, and before the
  // window is made, so a nested Handle() does not start over.
  FInitialized = true;
  vxo::platform::SetUnhandledExceptionHandler([] { Application->HandleException(Application); });
  FHandle = vxo::platform::CreateTopLevelWindow("TApplication", FTitle.c_str(), nullptr, WS_POPUP, 0);
  vxo::platform::detail::MarkNeverMapped(FHandle);
}

HWND TApplication::Handle() {
  if (!FInitialized) Initialize();
  return FHandle;
}

void TApplication::SetTitle(const std::string& value) {
  FTitle = value;
  if (FHandle) SetWindowText(FHandle, value.c_str());
}

void TApplication::Run() {
  Initialize();
  if (FMainForm && ShowMainForm && !FTerminated) FMainForm->SetVisible(true);
  // The body runs at most once, and not at all when Terminate was called before Run.
  while (!FTerminated) {
    vxo::platform::RunMessageLoop();
    // A PostQuitMessage from elsewhere ends the application as well.
    FTerminated = true;
  }
}

void TApplication::Terminate() {
  // The flag stops a Run that has not started yet; the quit message ends a loop already running.
  FTerminated = true;
  PostQuitMessage(0);
}

bool TApplication::Terminated() const { return FTerminated || vxo::platform::QuitRequested(); }

void TApplication::ProcessMessages() { vxo::platform::ProcessPendingMessages(); }

void TApplication::HandleMessage() { vxo::platform::WaitAndProcessMessages(-1); }

void TApplication::SetOnMessage(TMessageEvent handler) {
  // The copy is kept first, because the next line moves the handler away.
  FOnMessage = handler;
  vxo::platform::SetMessageHook(std::move(handler));
}

void TApplication::ShowException(const Exception& E) {
  if (OnException) {
    TExceptionEvent handler = OnException;
    handler(this, E);
    return;
  }
  ::MessageBox(FHandle, E.Message().c_str(), FTitle.c_str(), MB_OK | MB_ICONERROR);
}

void TApplication::HandleException(TObject*) {
  // Works only while an exception is being handled, that is from inside a catch block; otherwise
  // there is nothing to show and it returns.
  std::exception_ptr current = std::current_exception();
  if (!current) return;
  try {
    std::rethrow_exception(current);
  } catch (const Exception& e) {
    ShowException(e);
  } catch (const std::exception& e) {
    ShowException(Exception(e.what()));
  } catch (...) {
    ShowException(Exception(""));
  }
}

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, UINT Flags) {
  return ::MessageBox(FHandle, Text.c_str(), Caption.c_str(), Flags);
}

void TApplication::DestroyComponents() {
  // The base version is not virtual, so this one runs only when called on a TApplication; it also
  // forgets the main form.
  TComponent::DestroyComponents();
  FMainForm = nullptr;
}

// ---------------------------------------------------------------------------
// TScreen

int TScreen::Width() const { return GetSystemMetrics(SM_CXSCREEN); }
int TScreen::Height() const { return GetSystemMetrics(SM_CYSCREEN); }
RECT TScreen::WorkAreaRect() const { return vxo::platform::GetWorkArea(); }
int TScreen::WorkAreaLeft() const { return WorkAreaRect().left; }
int TScreen::WorkAreaTop() const { return WorkAreaRect().top; }
int TScreen::WorkAreaWidth() const {
  // Both edges come from one reading. With a panel 60 wide at the left of a 1920 screen the result
  // is 1860.
  const RECT r = WorkAreaRect();
  return r.right - r.left;
}
int TScreen::WorkAreaHeight() const {
  const RECT r = WorkAreaRect();
  return r.bottom - r.top;
}

TForm* TScreen::ActiveForm() const {
  HWND active = GetForegroundWindow();
  if (!active) return nullptr;
  // Looks only at forms the application owns directly; for a form owned by another form the result
  // is null. HandleAllocated is asked first because Handle() would create a missing window.
  for (int i = 0; i < Application->ComponentCount(); ++i) {
    if (auto* form = dynamic_cast<TForm*>(Application->Components(i)); form && form->HandleAllocated()) {
      if (form->Handle() == active) return form;
    }
  }
  return nullptr;
}
