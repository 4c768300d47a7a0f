/*
 * Translates between a container's automation calls and the page shown by the control. A script
 * function is reached in two steps, from name to number and from number to call, and the script
 * object's tables tie the two together. The view is fetched from the control on each call, since
 * it may be missing or go away while the loop runs during a request to the page. Event handlers
 * set on the window or the document are stored in the control under their event type.
 */
#include "platform/webview/control_document.h"

#include <cstdint>

namespace vxo::webview::detail {

// ------------------------------------------------------------------ values <-> variants
VARIANT ToVariant(const Value& v) {
  VARIANT r;
  VariantInit(&r);
  switch (v.type) {
    case Value::Type::Empty: break;
    case Value::Type::Null: r.vt = VT_NULL; break;
    case Value::Type::Boolean: r = MakeBool(v.b); break;
    case Value::Type::Int:
      // LONG has 32 bits: 2147483647 stays VT_I4, while 2147483648 becomes VT_R8. A double is
      // exact for whole numbers up to 2^53; larger ones may be rounded.
      if (v.i >= INT32_MIN && v.i <= INT32_MAX) {
        r = MakeI4(static_cast<LONG>(v.i));
      } else {
        r.vt = VT_R8;
        r.dblVal = static_cast<double>(v.i);
      }
      break;
    case Value::Type::Double: r.vt = VT_R8; r.dblVal = v.d; break;
    case Value::Type::Text: r = MakeBstr(v.s); break;
  }
  return r;
}

Value FromVariant(const VARIANT& in) {
  const VARIANT* v = &in;
  // Script engines often pass a variable as a reference to another VARIANT; one such level is
  // followed.
  if (v->vt == (VT_VARIANT | VT_BYREF) && v->pvarVal) v = v->pvarVal;
  // The type and the by-reference flag share one field: VT_BYREF | VT_I4 splits into base VT_I4
  // and ref true, and the number is then read through the pointer.
  VARTYPE base = v->vt & VT_TYPEMASK;
  bool ref = (v->vt & VT_BYREF) != 0;
  switch (base) {
    case VT_EMPTY: return Value::Empty();
    case VT_NULL: return Value::Null();
    case VT_I2: return Value::Int(ref ? *static_cast<std::int16_t*>(v->byref) : v->iVal);
    case VT_I4: return Value::Int(ref ? *v->plVal : v->lVal);
    case VT_R8: return Value::Double(ref ? *static_cast<double*>(v->byref) : v->dblVal);
    // VARIANT_TRUE is -1, so the test is for non-zero and not for 1.
    case VT_BOOL: return Value::Boolean((ref ? *v->pboolVal : v->boolVal) != 0);
    case VT_BSTR: return Value::Text(BstrToUtf8(ref ? *v->pbstrVal : v->bstrVal));
    // A type with no counterpart, such as an object, reaches the page as an empty value and does
    // not fail the call.
    default: return Value::Empty();
  }
}

// ------------------------------------------------------------------ elements and events
ComPtr<Element> Element::FromDescription(const std::string& d) {
  // "DIV#main" gives tag DIV and id main; "DIV" alone gives the whole text as tag and an empty id.
  // The description carries no size, hence the zeros.
  if (d.empty()) return nullptr;
  auto hash = d.find('#');
  return Make<Element>(d.substr(0, hash), hash == std::string::npos ? "" : d.substr(hash + 1), 0, 0);
}

HRESULT EventObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) {
  if (!names || !ids || n == 0) return E_INVALIDARG;
  std::string name = names[0] ? Utf16ToUtf8(names[0]) : "";
  for (std::size_t k = 0; k < props.size(); ++k)
    if (props[k].first == name) {
      // Numbers start at 1 because 0 is DISPID_VALUE, the default member. Invoke subtracts the 1
      // again.
      ids[0] = static_cast<DISPID>(k + 1);
      return S_OK;
    }
  ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT EventObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) {
  // The first test also catches negative numbers such as DISPID_UNKNOWN before the cast to an
  // unsigned type.
  if (id < 1 || static_cast<std::size_t>(id) > props.size()) return DISP_E_MEMBERNOTFOUND;
  if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
  // VariantCopy clears its target first, so the caller must pass an initialised VARIANT. It gets a
  // copy of its own to clear.
  if (result) VariantCopy(result, &props[static_cast<std::size_t>(id - 1)].second);
  return S_OK;
}

// ------------------------------------------------------------------ the script object
DISPID ScriptObject::IdOf(const std::string& name) {
  auto it = ids_.find(name);
  if (it == ids_.end()) {
    // The name is added first, so the new size is its number: the first name gets 1 and Invoke
    // finds it at names_[0].
    names_.push_back(name);
    it = ids_.emplace(name, static_cast<DISPID>(names_.size())).first;
  }
  return it->second;
}

HRESULT ScriptObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) {
  if (!names || !ids || n == 0) return E_INVALIDARG;
  std::string name = names[0] ? Utf16ToUtf8(names[0]) : "";
  ids[0] = DISPID_UNKNOWN;
  WebView* v = control_ ? control_->view() : nullptr;
  if (!v || !v->bridged()) return DISP_E_UNKNOWNNAME;
  if (!functions_.count(name)) {
    unsigned page = page_;
    // The loop runs while the page answers: the view may be gone after.
    if (!v->Lookup(name).ok()) return DISP_E_UNKNOWNNAME;
    // If page_ changed during the wait, the answer came from an earlier page and is not
    // remembered. The name still gets its number, and Invoke learns whether the present page has
    // the function.
    if (page == page_) functions_.insert(name);
  }
  ids[0] = IdOf(name);
  return S_OK;
}

HRESULT ScriptObject::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                             UINT*) {
  if (id < 1 || static_cast<std::size_t>(id) > names_.size()) return DISP_E_MEMBERNOTFOUND;
  if (!control_) return E_FAIL;
  // The page may call the program back, which may let the control go.
  ComPtr<WebBrowserControl> keep(control_);
  WebView* v = control_->view();
  if (!v) return E_FAIL;
  std::vector<Value> args;
  // Automation passes arguments last first: for f(1, 2) rgvarg holds 2, 1, and counting down
  // restores 1, 2. The test comes before the decrement takes effect, so zero arguments end the
  // loop at once.
  if (params)
    for (UINT k = params->cArgs; k-- > 0;) args.push_back(FromVariant(params->rgvarg[k]));
  // A copy, because a nested GetIDsOfNames may add to names_ while the page is answering.
  const std::string name = names_[static_cast<std::size_t>(id - 1)];
  unsigned page = page_;
  CallResult r = v->CallFunction(name, args);
  // Forgetting the name makes the next GetIDsOfNames ask the page again. Its number stays valid,
  // as names_ is left alone.
  if (r.status == bridge::CallStatus::NotFound && page == page_) functions_.erase(name);
  if (r.status == bridge::CallStatus::TimedOut) return E_ABORT;
  if (r.status == bridge::CallStatus::Exception) {
    if (info) {
      *info = EXCEPINFO{};
      // The description now belongs to the caller, who has to free it.
      info->bstrDescription = BstrFromUtf8(r.value.s);
      info->scode = DISP_E_EXCEPTION;
    }
    return DISP_E_EXCEPTION;
  }
  if (!r.ok()) return DISP_E_MEMBERNOTFOUND;
  if (result) {
    VariantClear(result);
    *result = ToVariant(r.value);
  }
  return S_OK;
}

// ------------------------------------------------------------------ window
HRESULT HtmlWindow::get_event(IHTMLEventObj** p) {
  if (!p) return E_POINTER;
  // Without a current event the pointer comes back null, and the call reports failure.
  control_->currentEvent().CopyTo(p);
  return *p ? S_OK : E_FAIL;
}

HRESULT HtmlWindow::put_onbeforeunload(VARIANT v) {
  control_->SetHandler("beforeunload", v);
  return S_OK;
}

HRESULT HtmlWindow::get_onbeforeunload(VARIANT* p) {
  if (!p) return E_POINTER;
  *p = control_->Handler("beforeunload");
  return S_OK;
}

// ------------------------------------------------------------------ document
HRESULT Document::get_Script(IDispatch** p) {
  if (!p) return E_POINTER;
  *p = nullptr;
  if (!control_) return E_FAIL;
  // Made on first use and then kept, so that numbers handed out by GetIDsOfNames still fit the
  // object a later get_Script returns.
  if (!script_) script_ = Make<ScriptObject>(control_);
  return script_.CopyTo(p);
}

HRESULT Document::get_body(IHTMLElement** p) {
  if (!p) return E_POINTER;
  *p = nullptr;
  WebView* v = view();
  // A page that cannot be asked is an error, whereas one that gives no size yields S_OK and a null
  // body. The size is a snapshot, taken anew on each call.
  if (!v || !v->bridged()) return E_FAIL;
  auto size = v->BodySize();
  if (!size) return S_OK;
  *p = Make<Element>("BODY", "", static_cast<LONG>(size->width), static_cast<LONG>(size->height)).Detach();
  return S_OK;
}

HRESULT Document::get_title(BSTR* p) {
  WebView* v = view();
  return AnswerText(p, v ? v->Title() : "");
}

HRESULT Document::get_URL(BSTR* p) {
  WebView* v = view();
  return AnswerText(p, v ? v->LocationUrl() : "");
}

// Each call makes a new window object, so two results cannot be compared by pointer. Handlers set
// through one are seen through another because the control stores them.
HRESULT Document::get_parentWindow(IHTMLWindow2** p) {
  if (!p) return E_POINTER;
  *p = control_ ? Make<HtmlWindow>(control_, this).Detach() : nullptr;
  return *p ? S_OK : E_FAIL;
}

HRESULT Document::Set(const std::string& type, const VARIANT& v) {
  if (!control_) return E_FAIL;
  control_->SetHandler(type, v);
  return S_OK;
}

HRESULT Document::Get(const std::string& type, VARIANT* p) {
  if (!p) return E_POINTER;
  // An out parameter may hold garbage on entry, so it is initialised and not cleared. Without a
  // control the answer stays VT_NULL with S_OK, while Set fails in that case.
  VariantInit(p);
  p->vt = VT_NULL;
  if (control_) *p = control_->Handler(type);
  return S_OK;
}

}  // namespace vxo::webview::detail
