// Forms, the application object and the screen object of the form framework,
// on GTK 3 (see platform/win/window.h for the windows underneath).
//
// A form is a top-level window with a window procedure (WndProc, virtual),
// properties kept by the form (readable and writable before its window
// exists) and events. Its window is created when first needed, at the
// latest in AfterConstruction, so the window class (the X11 WM_CLASS, and
// the class FindWindow finds it by) is the most-derived form class's name
// unless CreateParams sets another.
//
// Creation order: make forms with Application->CreateForm (the main form) or
// CreateComponent<TMyForm>(owner); both construct the form and then run
// OnCreate, so OnCreate runs after the constructor has finished.
//
// Library: vxo_vcl (needs VELMORA_WITH_GUI).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/classes.h"
#include "platform/vcl/exception.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "platform/win/windef.h"

// A message as a form's window procedure sees it; Result is the answer.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

// Border icons, combined with | (biSystemMenu gives the close button).
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TBorderIcons = unsigned;

enum TFormStyle { fsNormal, fsStayOnTop };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

// Size limits of a form's outer size in pixels; 0 means no limit. A size
// outside them is brought inside, whether the program or the user sets it.
struct TSizeConstraints {
  int MinWidth = 0;
  int MinHeight = 0;
  int MaxWidth = 0;
  int MaxHeight = 0;
};

// What a form's window is created with; CreateParams may change it.
struct TCreateParams {
  std::string Caption;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  int X = 0, Y = 0, Width = 0, Height = 0;
  HWND WndParent = nullptr;
  // WindowClass.style: CS_* flags, recorded (see window.h).
  struct {
    UINT style = 0;
  } WindowClass;
  // The class name; empty means the form class's own name.
  std::string WinClassName;
  // Messages another copy of the program may send the window (found by its
  // class name); none by default.
  std::vector<UINT> RemoteMessages;
};

class TForm : public TComponent {
 public:
  explicit TForm(TComponent* AOwner);
  // Destroys the window (OnDestroy first) and the owned components.
  ~TForm() override;

  // Creates the window (if not yet) and runs OnCreate.
  void AfterConstruction() override;

  // The window; created on first use.
  HWND Handle();
  bool HandleAllocated() const { return FHandle != nullptr; }

  // ---- properties ----
  std::string Caption() const { return FCaption; }
  void SetCaption(const std::string& value);

  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle value);
  TBorderIcons BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons value);
  TFormStyle FormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle value);

  // Outer position and size (for a framed form the frame is included once
  // the window manager has reported it; for bsNone outer == client).
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const;
  int Height() const;
  void SetLeft(int value);
  void SetTop(int value);
  void SetWidth(int value);
  void SetHeight(int value);
  // Moves and sizes in one step; the constraints apply to the size.
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  int ClientWidth() const { return FClientWidth; }
  int ClientHeight() const { return FClientHeight; }
  void SetClientWidth(int value);
  void SetClientHeight(int value);

  // Changing the constraints re-applies them to the current size at once.
  const TSizeConstraints& Constraints() const { return FConstraints; }
  void SetConstraints(const TSizeConstraints& value);

  // Whether the window shows (also after a ShowWindow on its handle).
  bool Visible() const;
  void SetVisible(bool value);
  // Visible and brought to the front (raised and activated).
  void Show();
  void Hide();
  // Close: OnCloseQuery may refuse; OnClose may change the action, which
  // starts as caHide. Closing the application's main form with any action but caNone terminates the
  // application; otherwise caHide hides, caMinimize iconifies, caFree
  // releases the form (deleted from the loop, after the current message).
  void Close();
  // Deletes the form from the loop once the current message is handled.
  void Release();
  void BringToFront();
  void SetFocus();
  bool Active() const;

  TWindowState WindowState() const { return FWindowState; }
  void SetWindowState(TWindowState value);

  // ---- events (run with this form as Sender) ----
  TNotifyEvent OnCreate;   // after construction
  TNotifyEvent OnShow;     // each time the form becomes visible, before it maps
  TNotifyEvent OnHide;     // each time it becomes hidden
  TNotifyEvent OnResize;   // after each change of the client size
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnDestroy;  // when the form is destroyed, before its window
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

  // Sends a message to this form's window procedure (creates the window).
  LRESULT Perform(UINT Msg, WPARAM WParam, LPARAM LParam);

 protected:
  // The window procedure. Overrides call TForm::WndProc(Message) for the
  // inherited processing (which handles WM_CLOSE by Close, WM_MOVE, WM_SIZE,
  // WM_ACTIVATE and passes the rest to DefWindowProc).
  virtual void WndProc(TMessage& Message);
  // The window's creation parameters; overrides call the inherited version
  // first and then change what they need (WindowClass.style |= CS_SAVEBITS).
  virtual void CreateParams(TCreateParams& Params);

 private:
  friend class TApplication;
  friend struct TFormAccess;
  void CreateHandle();
  void ApplyBorder();
  void ApplyConstraintsToWindow();
  void ClampSize(int& width, int& height) const;
  void MoveAndSize(int left, int top, int clientWidth, int clientHeight, bool fromWindowManager);
  void DoShow(bool show);
  void HandleConfigure(int left, int top, int clientWidth, int clientHeight);
  void HandleFocusChange(bool focused, bool byClick);
  void FireEvent(const TNotifyEvent& event);
  int FrameWidth() const;
  int FrameHeight() const;

  HWND FHandle = nullptr;
  bool FCreatingHandle = false;
  std::string FCaption;
  TBorderStyle FBorderStyle = bsSizeable;
  TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
  TFormStyle FFormStyle = fsNormal;
  TWindowState FWindowState = wsNormal;
  int FLeft = 0, FTop = 0;
  int FClientWidth = 0, FClientHeight = 0;
  int FFrameLeft = 0, FFrameRight = 0, FFrameTop = 0, FFrameBottom = 0;
  TSizeConstraints FConstraints;
  bool FVisible = false;
  bool FCreated = false;
  bool FReleasing = false;
  TCreateParams FParams;
};

// Creates a form of type T owned by `AOwner` and runs its OnCreate.
template <class T>
T* CreateForm(TComponent* AOwner) {
  return CreateComponent<T>(AOwner);
}

using TMessageEvent = std::function<void(MSG& Msg, bool& Handled)>;
using TExceptionEvent = std::function<void(TObject* Sender, const Exception& E)>;

// The application object: one per program, reached through `Application`.
class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Opens the display, installs the desktop services (GTK message boxes, the
  // X11 hot keys) and creates the hidden application window. Throws
  // Exception when there is no display. Safe to call more than once.
  void Initialize();

  // The application's own hidden top-level window (class "TApplication").
  // Its text is the title. It is never mapped: ShowWindow on it only records
  // the state (the program's taskbar presence is decided per form).
  HWND Handle();

  std::string Title() const { return FTitle; }
  void SetTitle(const std::string& value);

  // The first form made with CreateForm.
  TForm* MainForm() const { return FMainForm; }
  // Whether Run shows the main form (true by default).
  bool ShowMainForm = true;

  // Constructs a form of type T owned by the application, runs its OnCreate,
  // stores it in `reference`, and makes it the main form if there is none.
  // An exception from the constructor or OnCreate passes to the caller.
  template <class T>
  void CreateForm(T*& reference) {
    T* form = new T(this);
    reference = form;
    if (!FMainForm) FMainForm = form;
    try {
      form->AfterConstruction();
    } catch (...) {
      if (FMainForm == form) FMainForm = nullptr;
      reference = nullptr;
      delete form;
      throw;
    }
  }

  // Shows the main form (when ShowMainForm) and runs the message loop until
  // Terminate. Errors of the application's error class (and any other
  // std::exception) thrown by handlers reaching the loop are shown with
  // ShowException and the loop goes on.
  void Run();
  // Asks the loop to end; Terminated() is true from now on.
  void Terminate();
  bool Terminated() const;
  // Handles every pending message and event, without waiting.
  void ProcessMessages();
  // Waits for one message or event and handles it.
  void HandleMessage();

  // The message hook: sees every message taken from the queue (posted
  // messages and keyboard input) before it is dispatched; Handled = true
  // swallows it.
  void SetOnMessage(TMessageEvent handler);
  const TMessageEvent& OnMessage() const { return FOnMessage; }

  // The standard error display: a message box owned by the application's
  // window with the error's text, the title as caption and an error icon.
  // OnException, when set, replaces it.
  void ShowException(const Exception& E);
  // Shows the current exception (call inside a catch block): errors of the
  // error class with their text, other std::exceptions with theirs, anything
  // else with an empty text.
  void HandleException(TObject* Sender);
  TExceptionEvent OnException;

  // A message box owned by the application's window (text, caption, MB_*).
  int MessageBox(const std::string& Text, const std::string& Caption, UINT Flags);

  // Destroys the forms and components the application owns (the main form
  // among them, so its destructor runs). Run's caller calls it at the end
  // of the program; the destructor does it as well.
  void DestroyComponents();

 private:
  friend class TForm;
  std::string FTitle;
  TForm* FMainForm = nullptr;
  HWND FHandle = nullptr;
  TMessageEvent FOnMessage;
  bool FInitialized = false;
  bool FTerminated = false;
};

// The screen: the primary monitor's size and work area.
class TScreen : public TObject {
 public:
  int Width() const;
  int Height() const;
  int WorkAreaLeft() const;
  int WorkAreaTop() const;
  int WorkAreaWidth() const;
  int WorkAreaHeight() const;
  RECT WorkAreaRect() const;
  // The form whose window is active, or null.
  TForm* ActiveForm() const;
};

// The application object (never null) and the screen object.
extern TApplication* const Application;
extern TScreen* const Screen;
