#include "platform/com/com.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

#include "platform/text/text.h"

// ---------------------------------------------------------------- GUIDs
std::string GuidToString(const GUID& g) {
  // The text takes 38 characters, 36 for digits and dashes and 2 for the braces, so 40 bytes also
  // hold the terminator.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// ---------------------------------------------------------------- text
std::u16string Utf8ToUtf16(std::string_view s) { return vxo::platform::text::Utf8ToUtf16(s); }

std::string Utf16ToUtf8(std::u16string_view s) { return vxo::platform::text::Utf16ToUtf8(s); }

// ---------------------------------------------------------------- BSTR
BSTR SysAllocStringLen(const OLECHAR* s, UINT len) {
  // The prefix stores the byte count in 32 bits, so the length is bounded before it is doubled.
  // Subtracting 8 also leaves room for the 4-byte prefix and the 2-byte terminator.
  if (len > (std::numeric_limits<std::uint32_t>::max() - 8) / sizeof(OLECHAR)) return nullptr;
  std::size_t bytes = std::size_t(len) * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  std::uint32_t n = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &n, sizeof n);
  auto* text = reinterpret_cast<OLECHAR*>(block + sizeof n);
  // Without a source the text is zeroed, which gives the caller a buffer of the asked length to
  // fill.
  if (s)
    std::memcpy(text, s, bytes);
  else
    std::memset(text, 0, bytes);
  text[len] = 0;
  return text;
}

BSTR SysAllocString(const OLECHAR* s) {
  if (!s) return nullptr;
  // Counts up to the first zero; text with embedded zeros needs SysAllocStringLen with an explicit
  // length.
  UINT n = 0;
  while (s[n]) ++n;
  return SysAllocStringLen(s, n);
}

void SysFreeString(BSTR s) {
  if (!s) return;
  // A page's text may carry a password: nothing of it stays in freed memory.
  unsigned char* block = reinterpret_cast<unsigned char*>(s) - sizeof(std::uint32_t);
  explicit_bzero(block, sizeof(std::uint32_t) + SysStringLen(s) * sizeof(OLECHAR) + sizeof(OLECHAR));
  std::free(block);
}

// Reads the stored byte count instead of searching for a terminator, so embedded zeros count: a
// prefix of 6 means 3 characters.
UINT SysStringLen(BSTR s) {
  if (!s) return 0;
  std::uint32_t n;
  std::memcpy(&n, reinterpret_cast<unsigned char*>(s) - sizeof n, sizeof n);
  return n / sizeof(OLECHAR);
}

BSTR BstrFromUtf8(std::string_view s) {
  std::u16string w = Utf8ToUtf16(s);
  BSTR b = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  explicit_bzero(w.data(), w.size() * sizeof w[0]);
  return b;
}

std::string BstrToUtf8(BSTR s) {
  if (!s) return {};
  return Utf16ToUtf8(std::u16string_view(s, SysStringLen(s)));
}

// ---------------------------------------------------------------- VARIANT
void VariantInit(VARIANT* v) {
  // Overwrites without freeing, so use it on fresh storage; a variant that already owns something
  // goes through VariantClear.
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  // A by-reference variant only points at somebody else's value, so nothing is freed or released
  // for it; the variant itself is just emptied.
  if (!(v->vt & VT_BYREF)) {
    switch (v->vt) {
      case VT_BSTR:
        SysFreeString(v->bstrVal);
        break;
      case VT_DISPATCH:
        if (v->pdispVal) v->pdispVal->Release();
        break;
      case VT_UNKNOWN:
        if (v->punkVal) v->punkVal->Release();
        break;
      default:
        break;
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  // The copy is completed before `dest` is cleared. A failed allocation thus leaves `dest` intact,
  // and an object held by both variants gains its new reference before the old one is released.
  VARIANT tmp = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt == VT_BSTR && src->bstrVal) {
      tmp.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
      if (!tmp.bstrVal) return E_OUTOFMEMORY;
    } else if (src->vt == VT_DISPATCH && src->pdispVal) {
      src->pdispVal->AddRef();
    } else if (src->vt == VT_UNKNOWN && src->punkVal) {
      src->punkVal->AddRef();
    }
  }
  VariantClear(dest);
  *dest = tmp;
  return S_OK;
}

namespace {

// The plain value behind a by-reference variant; false for an unknown type.
bool Deref(const VARIANT* src, VARIANT* out) {
  // The result is a shallow copy that borrows the source's string or interface. It must not be
  // cleared, or the source's value would be freed under it.
  VariantInit(out);
  if (!(src->vt & VT_BYREF)) {
    *out = *src;
    return true;
  }
  if (!src->byref) return false;
  // Strips the by-reference flag to leave the plain type: 0x4003 becomes 3, VT_I4.
  VARTYPE base = src->vt & VT_TYPEMASK;
  switch (base) {
    case VT_I4: out->lVal = *src->plVal; break;
    case VT_I2: out->iVal = *static_cast<std::int16_t*>(src->byref); break;
    case VT_R8: out->dblVal = *static_cast<double*>(src->byref); break;
    case VT_BOOL: out->boolVal = *src->pboolVal; break;
    case VT_ERROR: out->scode = *static_cast<SCODE*>(src->byref); break;
    case VT_BSTR: out->bstrVal = *src->pbstrVal; break;
    case VT_DISPATCH: out->pdispVal = *src->ppdispVal; break;
    case VT_UNKNOWN: out->punkVal = *static_cast<IUnknown**>(src->byref); break;
    // The variant pointed at may itself be by-reference, so it is followed in turn.
    case VT_VARIANT: return Deref(src->pvarVal, out);
    default: return false;
  }
  out->vt = base;
  return true;
}

// Parses a number text as the automation conversions do: blanks around,
// an optional sign, digits with an optional fraction and exponent.
bool ParseNumber(const std::string& text, double* out) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  if (b == e) return false;
  std::string t = text.substr(b, e - b);
  // Only the characters of a decimal number: no hex, inf or nan forms.
  for (char c : t)
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return false;
  char* end = nullptr;
  // The character filter still admits forms such as "1-2"; strtod stops at the "-" there, and the
  // end check rejects the text. "1e999" is consumed whole but becomes infinite, so the finite
  // check rejects it.
  double d = std::strtod(t.c_str(), &end);
  if (!end || *end != '\0' || !std::isfinite(d)) return false;
  *out = d;
  return true;
}

// Rounds half to even, as the automation conversions do.
HRESULT DoubleToI4(double d, LONG* out) {
  double r = std::nearbyint(d);
  // Settles ties without relying on the current rounding mode: 2.5 gives 2 * round(1.25) = 2, and
  // 3.5 gives 2 * round(1.75) = 4.
  if (std::fabs(d - std::trunc(d)) == 0.5) r = 2.0 * std::round(d / 2.0);
  // Tests the rounded value, so 2147483647.4 still fits while 2147483647.5 rounds up and
  // overflows. The negated form also catches NaN, for which both comparisons are false.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return DISP_E_OVERFLOW;
  *out = static_cast<LONG>(r);
  return S_OK;
}

std::string FormatDouble(double d) {
  char buf[40];
  // Fifteen significant digits hide binary noise and drop trailing zeros: 0.1 prints as "0.1" and
  // 2.0 as "2".
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

}  // namespace

// `v` only borrows from `src`, and `result` is filled separately, so `dest` may be the same
// variant as `src`: the old value is cleared after it has been read.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, WORD /*flags*/, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  VARIANT v;
  if (!Deref(src, &v)) return DISP_E_BADVARTYPE;
  VARIANT result;
  VariantInit(&result);
  result.vt = vt;
  switch (vt) {
    case VT_I4:
      switch (v.vt) {
        case VT_EMPTY: result.lVal = 0; break;
        case VT_I4: result.lVal = v.lVal; break;
        case VT_I2: result.lVal = v.iVal; break;
        // True becomes -1, not 1, in line with VARIANT_TRUE.
        case VT_BOOL: result.lVal = v.boolVal ? -1 : 0; break;
        case VT_R8: {
          HRESULT hr = DoubleToI4(v.dblVal, &result.lVal);
          if (FAILED(hr)) return hr;
          break;
        }
        case VT_BSTR: {
          double d;
          if (!ParseNumber(BstrToUtf8(v.bstrVal), &d)) return DISP_E_TYPEMISMATCH;
          HRESULT hr = DoubleToI4(d, &result.lVal);
          if (FAILED(hr)) return hr;
          break;
        }
        default: return DISP_E_TYPEMISMATCH;
      }
      break;
    case VT_R8:
      switch (v.vt) {
        case VT_EMPTY: result.dblVal = 0; break;
        case VT_I4: result.dblVal = v.lVal; break;
        case VT_I2: result.dblVal = v.iVal; break;
        case VT_BOOL: result.dblVal = v.boolVal ? -1 : 0; break;
        case VT_R8: result.dblVal = v.dblVal; break;
        case VT_BSTR:
          if (!ParseNumber(BstrToUtf8(v.bstrVal), &result.dblVal)) return DISP_E_TYPEMISMATCH;
          break;
        default: return DISP_E_TYPEMISMATCH;
      }
      break;
    case VT_BOOL:
      switch (v.vt) {
        case VT_EMPTY: result.boolVal = VARIANT_FALSE; break;
        case VT_I4: result.boolVal = v.lVal ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_I2: result.boolVal = v.iVal ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_R8: result.boolVal = v.dblVal != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_BOOL: result.boolVal = v.boolVal ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_BSTR: {
          std::string t = BstrToUtf8(v.bstrVal);
          double d;
          // The words are matched exactly, with no trimming or other spellings: "TRUE" fails as a
          // type mismatch, while " 2 " passes through ParseNumber and counts as true.
          if (t == "True" || t == "true" || t == "#TRUE#") result.boolVal = VARIANT_TRUE;
          else if (t == "False" || t == "false" || t == "#FALSE#") result.boolVal = VARIANT_FALSE;
          else if (ParseNumber(t, &d)) result.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
          else return DISP_E_TYPEMISMATCH;
          break;
        }
        default: return DISP_E_TYPEMISMATCH;
      }
      break;
    case VT_BSTR: {
      std::string t;
      switch (v.vt) {
        case VT_EMPTY: break;
        case VT_I4: t = std::to_string(v.lVal); break;
        case VT_I2: t = std::to_string(v.iVal); break;
        case VT_R8: t = FormatDouble(v.dblVal); break;
        case VT_BOOL: t = v.boolVal ? "True" : "False"; break;
        case VT_BSTR:
          // Copies the UTF-16 units directly, which keeps embedded zeros and malformed surrogates
          // that a trip through UTF-8 would replace. A null source yields a newly allocated empty
          // string.
          result.bstrVal = SysAllocStringLen(v.bstrVal, SysStringLen(v.bstrVal));
          if (!result.bstrVal) return E_OUTOFMEMORY;
          VariantClear(dest);
          *dest = result;
          return S_OK;
        default: return DISP_E_TYPEMISMATCH;
      }
      result.bstrVal = BstrFromUtf8(t);
      if (!result.bstrVal) return E_OUTOFMEMORY;
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  VariantClear(dest);
  *dest = result;
  return S_OK;
}

HRESULT DispGetParam(DISPPARAMS* params, UINT position, VARTYPE vtTarg, VARIANT* pvarResult, UINT* puArgErr) {
  if (!params || !pvarResult) return E_INVALIDARG;
  if (position >= params->cArgs || !params->rgvarg) return DISP_E_PARAMNOTFOUND;
  // Arguments are stored last first: with three of them, position 0 is found at index 2.
  UINT index = params->cArgs - 1 - position;
  const VARIANT& arg = params->rgvarg[index];
  if (arg.vt == VT_ERROR && arg.scode == DISP_E_PARAMNOTFOUND) return DISP_E_PARAMNOTFOUND;
  // The conversion clears its destination, so the result is initialised first to keep it from
  // freeing stray bits. An owned value already in `pvarResult` would be lost, so pass an empty
  // one.
  VariantInit(pvarResult);
  HRESULT hr = VariantChangeType(pvarResult, &arg, 0, vtTarg);
  if (FAILED(hr)) {
    // Reports the index within the reversed array, not the caller's position.
    if (puArgErr) *puArgErr = index;
    if (hr == DISP_E_BADVARTYPE) hr = DISP_E_TYPEMISMATCH;
    return hr;
  }
  return S_OK;
}

VARIANT MakeI4(LONG v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}

VARIANT MakeBool(bool v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BOOL;
  r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return r;
}

VARIANT MakeBstr(std::string_view utf8) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BSTR;
  r.bstrVal = BstrFromUtf8(utf8);
  return r;
}

VARIANT MakeMissing() {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_ERROR;
  r.scode = DISP_E_PARAMNOTFOUND;
  return r;
}

// The reference added here is the one VariantClear later releases, so the caller keeps its own.
VARIANT MakeDispatch(IDispatch* d) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_DISPATCH;
  r.pdispVal = d;
  if (d) d->AddRef();
  return r;
}

// ---------------------------------------------------------------- memory
void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* p) { std::free(p); }

// ---------------------------------------------------------------- classes
namespace {

// Byte order serves only to give the map a consistent ordering. GUID has no padding, so two keys
// compare equal exactly when all their fields match.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const {
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
  }
};

// Built on first use, so a registration made during static initialisation elsewhere finds a
// constructed table.
std::map<GUID, ClassFactoryFn, GuidLess>& ClassTable() {
  static std::map<GUID, ClassFactoryFn, GuidLess> table;
  return table;
}

int g_apartment = 0;

}  // namespace

// The previous factory is moved out and handed back, which lets a caller put it back later by
// registering it again.
ClassFactoryFn CoRegisterClass(REFCLSID clsid, ClassFactoryFn make) {
  auto& t = ClassTable();
  ClassFactoryFn old;
  auto it = t.find(clsid);
  if (it != t.end()) {
    old = std::move(it->second);
    t.erase(it);
  }
  if (make) t.emplace(clsid, std::move(make));
  return old;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!(clsctx & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER))) return REGDB_E_CLASSNOTREG;
  auto& t = ClassTable();
  auto it = t.find(clsid);
  if (it == t.end()) return REGDB_E_CLASSNOTREG;
  ClassFactoryFn make = it->second;  // a copy: the factory may re-register
  return make(riid, ppv);
}

// The first call returns S_OK and nested ones S_FALSE, which is also a success, so each call needs
// its own OleUninitialize.
HRESULT OleInitialize(void*) { return g_apartment++ ? S_FALSE : S_OK; }
void OleUninitialize() {
  if (g_apartment > 0) --g_apartment;
}
HRESULT CoInitialize(void* r) { return OleInitialize(r); }
void CoUninitialize() { OleUninitialize(); }

// ---------------------------------------------------------------- trace names
std::string vxo::com::MethodName(std::string_view prettyFunction) {
  std::string s(prettyFunction);
  // These markers go first because the parenthesis and space in "(anonymous namespace)" would
  // otherwise end the scan below too early.
  for (std::string_view anonymous : {"(anonymous namespace)::", "{anonymous}::"})
    for (auto at = s.find(anonymous); at != std::string::npos; at = s.find(anonymous)) s.erase(at, anonymous.size());
  // The qualified name runs from the last space before the parameters (after
  // the return type) to their parenthesis; template arguments may hold both.
  std::size_t begin = 0, end = s.size();
  int depth = 0;
  // For "void ns::Class::Method(int)" the name begins after "void " and ends at the parenthesis.
  // Spaces and parentheses inside template brackets are skipped through `depth`.
  for (std::size_t i = 0; i < s.size() && end == s.size(); ++i) {
    char c = s[i];
    if (c == '<') ++depth;
    else if (c == '>' && depth > 0) --depth;
    else if (depth == 0 && c == ' ') begin = i + 1;
    else if (depth == 0 && c == '(') end = i;
  }
  std::string_view name(s.data() + begin, end - begin);
  // Of "ns::Class::Method" only the last two parts.
  int separators = 0;
  depth = 0;
  // Scans from the right and stops at index 1 so that `name[i - 1]` stays valid. In
  // "vxo::com::Bstr::Put" the second separator found stands before "Bstr", giving "Bstr::Put";
  // with fewer than two separators the whole name is returned.
  for (std::size_t i = name.size(); i-- > 1;) {
    if (name[i] == '>') ++depth;
    else if (name[i] == '<' && depth > 0) --depth;
    else if (depth == 0 && name[i] == ':' && name[i - 1] == ':') {
      if (++separators == 2) return std::string(name.substr(i + 1));
      --i;
    }
  }
  return std::string(name);
}
