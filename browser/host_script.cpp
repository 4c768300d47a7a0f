// The container and page script: the external object the page calls, and
// the program's calls into the page.
#include <vector>

#include "browser/VXOWebBrowser.h"

namespace VXOLIB {

// ------------------------------------------------------------------ IDispatch: external object
HRESULT VXOWebBrowser::GetTypeInfoCount(UINT* pctinfo) {
  TraceMethod(__PRETTY_FUNCTION__);
  // Zero announces that there is no type information, so callers have to find members by name
  // through GetIDsOfNames.
  if (pctinfo) *pctinfo = 0;
  return S_OK;
}

HRESULT VXOWebBrowser::GetTypeInfo(UINT, LCID, ITypeInfo** pp) {
  TraceMethod(__PRETTY_FUNCTION__);
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}

HRESULT VXOWebBrowser::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  TraceMethod(__PRETTY_FUNCTION__);
  if (!ids || !names || count == 0) return E_INVALIDARG;
  std::string first = names[0] ? Utf16ToUtf8(names[0]) : std::string();
  // The comparison is case-sensitive, so a page that spells the member with different capitals
  // gets an unknown name.
  if (first == kCustomEventMember) {
    ids[0] = DISPID_VXO_HTMLCUSTIOMEVENT;
    return S_OK;
  }
  ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT VXOWebBrowser::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO*, UINT* argErr) {
  TraceMethod(__PRETTY_FUNCTION__);
  // Method call, property get, put and put-by-reference are the values 1, 2, 4 and 8, so a bit
  // above the low four is not a valid kind of call. A combined 3 passes, 0x10 is refused.
  if (flags & 0xFFF0) return E_INVALIDARG;
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  UINT localArgErr = 0;
  VARIANT localResult;
  VariantInit(&localResult);
  if (!argErr) argErr = &localArgErr;
  if (!result) result = &localResult;
  if (id == DISPID_AMBIENT_DLCONTROL) {
    VariantClear(result);
    result->vt = VT_I4;
    // The control asks for this ambient property to learn what a page may load. Images, videos and
    // background sounds are allowed, and since the no-scripts flag is absent, scripts run too.
    result->lVal = DLCTL_DLIMAGES | DLCTL_VIDEOS | DLCTL_BGSOUNDS;
    return S_OK;
  }
  if (id == DISPID_VXO_HTMLCUSTIOMEVENT) {
    if (!OnExternalCall) return S_OK;
    vxo::com::ComPtr<VXOWebBrowser> self(this);  // the owner may shut this container down from inside the call
    return OnExternalCall(params, argErr);
  }
  // Other ids succeed without effect, so an ambient property or event that is not handled here
  // does not become an error.
  return S_OK;
}

// ------------------------------------------------------------------ page calls
vxo::com::ComPtr<IDispatch> VXOWebBrowser::PageScript(const std::string& name, DISPID* id) {
  auto document = HtmlDocument();
  vxo::com::ComPtr<IDispatch> script;
  // Every failure, here or in the name lookup below, comes back as a null pointer. Callers
  // therefore test only the pointer, and the id means something only when it is not null.
  if (!document || FAILED(document->get_Script(script.Put())) || !script) return nullptr;
  std::u16string wide = Utf8ToUtf16(name);
  LPOLESTR names[] = {wide.data()};
  if (FAILED(script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, id))) return nullptr;
  return script;
}

bool VXOWebBrowser::CallPageFunction(const std::string& name, VARIANT* result) {
  // Set to empty before the first early return, so callers can clear the result even when the
  // function was not found, as TranslateAccelerator does.
  if (result) VariantInit(result);
  DISPID id = DISPID_UNKNOWN;
  auto script = PageScript(name, &id);
  if (!script) return false;
  HRESULT hr = S_OK;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  try {
    hr = script->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, result, nullptr, nullptr);
  } catch (...) {
    // swallowed: the outcome stays the lookup's
  }
  return SUCCEEDED(hr);
}

bool VXOWebBrowser::CallPageFunctionWithArgs(const std::string& name, const PageArg* args, int count, VARIANT* result) {
  if (result) VariantInit(result);
  if (count < 0 || (count > 0 && !args)) return false;
  std::vector<VARIANT> converted(static_cast<std::size_t>(count));
  // Each entry is a valid empty variant from the start, so freeAll can run when only some of them
  // have been filled.
  for (auto& v : converted) VariantInit(&v);
  auto freeAll = [&] {
    for (auto& v : converted) VariantClear(&v);
  };
  // The last argument goes first: automation's order.
  for (int k = 0; k < count; ++k) {
    // With three arguments, k = 0 takes args[2] and k = 2 takes args[0].
    const PageArg& a = args[count - 1 - k];
    VARIANT& v = converted[static_cast<std::size_t>(k)];
    switch (a.kind) {
      case PageArg::Kind::Integer: v = MakeI4(a.i); break;
      case PageArg::Kind::Boolean: v = MakeBool(a.b); break;
      case PageArg::Kind::Text:
      case PageArg::Kind::Character: v = MakeBstr(a.text); break;
      case PageArg::Kind::WideText:
      case PageArg::Kind::WideCharacter:
        v.vt = VT_BSTR;
        // The length is passed explicitly, so a null character inside the text does not cut it
        // short.
        v.bstrVal = SysAllocStringLen(a.wide.data(), static_cast<UINT>(a.wide.size()));
        break;
      default:
        freeAll();
        return false;
    }
  }
  DISPID id = DISPID_UNKNOWN;
  auto script = PageScript(name, &id);
  if (!script) {
    freeAll();
    return false;
  }
  DISPPARAMS params{converted.empty() ? nullptr : converted.data(), nullptr, static_cast<UINT>(count), 0};
  EXCEPINFO info{};
  UINT argErr = 0xFFFFFFFFu;
  HRESULT hr = S_OK;
  try {
    hr = script->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, &info, &argErr);
  } catch (...) {
  }
  // A callee that raises an exception leaves these strings for the caller to free. The structure
  // starts zeroed and SysFreeString accepts null, so no test is needed after a successful call.
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  // Arguments remain the caller's property under automation rules, so they are freed here whether
  // the call worked or not.
  freeAll();
  return SUCCEEDED(hr);
}

}  // namespace VXOLIB
