// What the control reports: the view's news as DWebBrowserEvents2 events to
// the connected sinks, and the page's requests (external calls, script
// errors, message boxes, context menus, element events) to the site.
#include <utility>

#include "platform/webview/control_document.h"
#include "platform/win/msgbox.h"

namespace vxo::webview::detail {

// Turns what the view reports into calls on the container. News goes through Fire, which sends one
// event to the connected sinks; the page's requests look up an interface on the site and fall back
// to a fixed answer when it has none. Events that want an answer carry pointers to the caller's
// locals, so the calls must finish before the method reads them. Script errors and element events
// also put their event in currentEvent_ for the length of the call. A sink or the site may release
// the control while it runs, so methods that touch the control afterwards hold a reference to it.
void WebBrowserControl::Fire(DISPID id, std::vector<VARIANT> args) {
  ComPtr<WebBrowserControl> keep(this);
  // DISPPARAMS lists arguments last first: {progress, max} goes out as {max, progress}. The copies
  // are shallow and share their strings and pointers with `args`, so only `args` is cleared at the
  // end; clearing both would free them twice.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  auto copy = point_->sinks();  // a handler may unadvise
  for (auto& [cookie, sink] : copy) {
    vxo::com::Variant result;
    sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  }
  for (auto& a : args) VariantClear(&a);
}

namespace {
// An argument the handler writes through: `target` is a `vt`.
VARIANT ByRef(VARTYPE vt, void* target) {
  VARIANT r;
  VariantInit(&r);
  // The result only borrows `target`: VariantClear leaves what a VT_BYREF variant points to alone,
  // so the target must outlive the Fire call and its owner frees it.
  r.vt = vt | VT_BYREF;
  r.byref = target;
  return r;
}
VARIANT Ref(VARIANT* target) { return ByRef(VT_VARIANT, target); }
VARIANT BoolRef(VARIANT_BOOL* target) { return ByRef(VT_BOOL, target); }
}  // namespace

bool WebBrowserControl::OnBeforeNavigate(const std::string& url, bool) {
  vxo::com::Variant u(MakeBstr(url)), flags(MakeI4(0)), frame(MakeBstr("")), post, headers(MakeBstr(""));
  // The sinks share this one flag, so the last one to write it decides. Whatever differs from
  // VARIANT_FALSE stops the navigation, so a handler that writes 1 instead of VARIANT_TRUE (-1)
  // also cancels.
  VARIANT_BOOL cancel = VARIANT_FALSE;
  Fire(DISPID_BEFORENAVIGATE2, {MakeDispatch(Self()), Ref(&u.get()), Ref(&flags.get()), Ref(&frame.get()), Ref(&post.get()),
                                Ref(&headers.get()), BoolRef(&cancel)});
  return cancel == VARIANT_FALSE;
}

void WebBrowserControl::OnNavigateComplete(const std::string& url) {
  // Comes before the event, so that a handler calling into the new page does not rely on function
  // names the old page answered.
  document_->NewPage();
  vxo::com::Variant u(MakeBstr(url));
  Fire(DISPID_NAVIGATECOMPLETE2, {MakeDispatch(Self()), Ref(&u.get())});
}

void WebBrowserControl::OnDocumentComplete(const std::string& url) {
  // Handlers set on the previous page's document went with it.
  for (auto& [type, handler] : handlers_)
    if (view_) view_->Hook(type, true);
  vxo::com::Variant u(MakeBstr(url));
  Fire(DISPID_DOCUMENTCOMPLETE, {MakeDispatch(Self()), Ref(&u.get())});
}

bool WebBrowserControl::OnNavigateError(const std::string& url, std::int32_t status) {
  vxo::com::Variant u(MakeBstr(url)), frame(MakeBstr("")), code(MakeI4(status));
  VARIANT_BOOL cancel = VARIANT_FALSE;
  Fire(DISPID_NAVIGATEERROR, {MakeDispatch(Self()), Ref(&u.get()), Ref(&frame.get()), Ref(&code.get()), BoolRef(&cancel)});
  // The opposite sense to OnBeforeNavigate: true here means a handler cancelled.
  return cancel != VARIANT_FALSE;
}

void WebBrowserControl::OnTitleChange(const std::string& title) { Fire(DISPID_TITLECHANGE, {MakeBstr(title)}); }
void WebBrowserControl::OnStatusTextChange(const std::string& text) { Fire(DISPID_STATUSTEXTCHANGE, {MakeBstr(text)}); }
void WebBrowserControl::OnProgressChange(int progress, int progressMax) {
  Fire(DISPID_PROGRESSCHANGE, {MakeI4(progress), MakeI4(progressMax)});
}
void WebBrowserControl::OnCommandStateChange(int command, bool enable) {
  Fire(DISPID_COMMANDSTATECHANGE, {MakeI4(command), MakeBool(enable)});
}

bool WebBrowserControl::OnNewWindow(const std::string&) {
  ComPtr<IDispatch> newWindow;  // no window object is taken from the handler
  VARIANT_BOOL cancel = VARIANT_FALSE;
  Fire(DISPID_NEWWINDOW2, {ByRef(VT_DISPATCH, newWindow.Put()), BoolRef(&cancel)});
  return cancel == VARIANT_FALSE;
}

void WebBrowserControl::OnWindowClosing() {
  VARIANT_BOOL cancel = VARIANT_FALSE;
  Fire(DISPID_WINDOWCLOSING, {MakeBool(false), BoolRef(&cancel)});
}

bool WebBrowserControl::OnFileDownload() {
  VARIANT_BOOL cancel = VARIANT_FALSE;
  Fire(DISPID_FILEDOWNLOAD, {MakeBool(true), BoolRef(&cancel)});
  return true;
}

std::int32_t WebBrowserControl::OnExternalCall(const std::string& name, const std::vector<Value>& args, Value* result) {
  auto ui = Site<IDocHostUIHandler>();
  ComPtr<IDispatch> external;
  // Without an external object the call ends here with a failing status, and *result stays as the
  // caller had it.
  if (!ui || FAILED(ui->GetExternal(external.Put())) || !external) return DISP_E_UNKNOWNNAME;
  std::u16string wide = Utf8ToUtf16(name);
  LPOLESTR names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = external->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> reversed;
  // Last argument first, as in Fire: a call with (1, 2) goes out as {2, 1}. These variants are
  // made here, so they are cleared here after the call.
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(ToVariant(*it));
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  VARIANT out;
  VariantInit(&out);
  EXCEPINFO info{};
  UINT argErr = 0;
  ComPtr<WebBrowserControl> keep(this);
  hr = external->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &out, &info, &argErr);
  *result = FromVariant(out);
  VariantClear(&out);
  for (auto& v : reversed) VariantClear(&v);
  // The callee allocates these strings and the caller frees them; those it left null are harmless
  // to free.
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  return hr;
}

bool WebBrowserControl::OnScriptError(int line, int column, const std::string& message, const std::string& url) {
  auto target = Site<IOleCommandTarget>();
  if (!target) return false;
  auto event = Make<EventObject>();
  event->type = "error";
  event->props = {{"errorLine", MakeI4(line)},
                  {"errorCharacter", MakeI4(column)},
                  {"errorCode", MakeI4(0)},
                  {"errorMessage", MakeBstr(message)},
                  {"errorUrl", MakeBstr(url)}};
  // The handler reads the error through the window's event. The earlier event is kept and put
  // back, so an error raised while another event is being handled does not lose that one.
  ComPtr<IHTMLEventObj> previous = std::exchange(currentEvent_, event);
  vxo::com::Variant in, out;
  in.get().vt = VT_UNKNOWN;
  // CopyTo hands over a counted reference, which `in` releases when it goes out of scope.
  ComPtr<IHTMLDocument2>(document_).CopyTo(&in.get().punkVal);
  ComPtr<WebBrowserControl> keep(this);
  HRESULT hr = target->Exec(&CGID_DocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, 0, &in, &out);
  currentEvent_ = previous;
  // Only S_OK counts as handled; S_FALSE is a success code but gives false.
  return hr == S_OK;
}

bool WebBrowserControl::OnScriptMessage(const std::string& text, bool confirm, bool* ok) {
  auto show = Site<IDocHostShowUI>();
  if (!show) return false;
  std::u16string t = Utf8ToUtf16(text);
  std::u16string caption = u"Message from webpage";
  // Starts at 0, which is not IDOK, so a site that returns S_OK without setting a result counts as
  // not confirmed.
  LRESULT r = 0;
  ComPtr<WebBrowserControl> keep(this);
  HRESULT hr = show->ShowMessage(inner_, t.data(), caption.data(),
                                 confirm ? (MB_OKCANCEL | MB_ICONQUESTION) : (MB_OK | MB_ICONWARNING), nullptr, 0, &r);
  if (hr != S_OK) return false;
  *ok = r == IDOK;
  return true;
}

bool WebBrowserControl::OnContextMenu(int kind, int x, int y) {
  auto ui = Site<IDocHostUIHandler>();
  if (!ui) return false;
  POINT pt{x, y};
  // S_OK means the site took care of the menu; S_FALSE and failures give false.
  return ui->ShowContextMenu(static_cast<DWORD>(kind), &pt, nullptr, nullptr) == S_OK;
}

void WebBrowserControl::OnElementEvent(const std::string& type, const std::string& source, const std::string& related) {
  auto it = handlers_.find(type);
  if (it == handlers_.end()) return;
  // A reference of its own, since the handler may replace or clear itself while it runs, which
  // changes the map entry.
  ComPtr<IDispatch> handler = it->second;
  auto event = Make<EventObject>();
  event->type = type;
  event->source = Element::FromDescription(source);
  event->related = Element::FromDescription(related);
  ComPtr<IHTMLEventObj> previous = std::exchange(currentEvent_, event);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  vxo::com::Variant result;
  ComPtr<WebBrowserControl> keep(this);
  // Handlers are called through their default member with no arguments; they find the type and
  // elements in the window's event, valid there only until the line below restores the earlier
  // one.
  handler->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
  currentEvent_ = previous;
}


}  // namespace vxo::webview::detail
