// Component object basics: result codes, GUIDs, IUnknown and IDispatch,
// automation strings (BSTR, UTF-16), VARIANTs, DISPPARAMS and the argument
// fetch the event handlers use, task memory and class creation.
// Plain C++ without a display; everything here runs on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/win/windef.h"

// ---------------------------------------------------------------- results
using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using ULONG = std::uint32_t;
using LCID = std::uint32_t;
using DISPID = std::int32_t;
using MEMBERID = DISPID;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

constexpr HRESULT MakeHResult(std::uint32_t v) { return static_cast<HRESULT>(v); }
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
constexpr HRESULT E_ABORT = MakeHResult(0x80004004u);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHResult(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHResult(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = MakeHResult(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000Au);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000Eu);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
constexpr HRESULT OLECMDERR_E_NOTSUPPORTED = MakeHResult(0x80040100u);
constexpr HRESULT OLECMDERR_E_UNKNOWNGROUP = MakeHResult(0x80040104u);
constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHResult(0x80040200u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHResult(0x80040202u);
constexpr HRESULT INET_E_INVALID_URL = MakeHResult(0x800C0002u);
constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = MakeHResult(0x800C0005u);
constexpr HRESULT INET_E_DOWNLOAD_FAILURE = MakeHResult(0x800C0008u);

// ---------------------------------------------------------------- GUIDs
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

constexpr bool IsEqualGUID(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
constexpr bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }
constexpr bool IsEqualIID(const IID& a, const IID& b) { return IsEqualGUID(a, b); }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string GuidToString(const GUID& g);

inline constexpr IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// ---------------------------------------------------------------- interfaces
// Every interface names its own IID (`kIid`) and the interface it extends
// (`Base`), so that QueryInterface tables and ComPtr::As need no IID beside
// the type. An interface states both by deriving from InterfaceOf.
class IUnknown {
 public:
  static constexpr const IID& kIid = IID_IUnknown;
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects go by Release, never by delete through an interface
};

// The IID and the extended interface of the interface deriving from this;
// it adds nothing to the object's layout.
template <const IID& Id, class Extends>
class InterfaceOf : public Extends {
 public:
  static constexpr const IID& kIid = Id;
  using Base = Extends;

 protected:
  ~InterfaceOf() = default;
};

struct DISPPARAMS;
struct VARIANT;
using VARIANTARG = VARIANT;

struct EXCEPINFO {
  WORD wCode = 0;
  WORD wReserved = 0;
  BSTR bstrSource = nullptr;
  BSTR bstrDescription = nullptr;
  BSTR bstrHelpFile = nullptr;
  DWORD dwHelpContext = 0;
  void* pvReserved = nullptr;
  void* pfnDeferredFillIn = nullptr;
  SCODE scode = 0;
};

class ITypeInfo;  // never implemented: type information is not offered

class IDispatch : public InterfaceOf<IID_IDispatch, IUnknown> {
 public:
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;

 protected:
  ~IDispatch() = default;
};

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

// ---------------------------------------------------------------- BSTR
// A BSTR points at UTF-16 text preceded by its length in bytes (4 bytes) and
// followed by a terminating zero. Null is the empty string.
BSTR SysAllocString(const OLECHAR* s);
BSTR SysAllocStringLen(const OLECHAR* s, UINT len);
void SysFreeString(BSTR s);
UINT SysStringLen(BSTR s);

// UTF-8 <-> UTF-16. Malformed input becomes U+FFFD; nothing is dropped silently.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// New BSTR from UTF-8 text (caller frees), and a BSTR's text as UTF-8.
BSTR BstrFromUtf8(std::string_view s);
std::string BstrToUtf8(BSTR s);

// ---------------------------------------------------------------- VARIANT
enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    LONG lVal;
    std::int16_t iVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    LONG* plVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    void* byref;
  };
};

struct DISPPARAMS {
  VARIANTARG* rgvarg;        // arguments, the last one first
  DISPID* rgdispidNamedArgs;  // identifiers of the named ones
  UINT cArgs;
  UINT cNamedArgs;
};

void VariantInit(VARIANT* v);
// Frees what the variant owns (BSTR, interface reference) and empties it.
HRESULT VariantClear(VARIANT* v);
// Deep copy: a new BSTR, one more interface reference.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts `src` (by-reference variants are followed) to `vt` into `dest`,
// which is cleared first. Supported targets: VT_I4, VT_BSTR, VT_BOOL, VT_R8.
// DISP_E_TYPEMISMATCH when the value has no such form, DISP_E_OVERFLOW when a
// number does not fit.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, WORD flags, VARTYPE vt);

// Fetches the argument at `position` (0 = the first one the caller wrote) as
// type `vtTarg`. DISP_E_PARAMNOTFOUND when it is missing (or passed as the
// "missing" VT_ERROR); DISP_E_TYPEMISMATCH / DISP_E_OVERFLOW when it cannot
// be converted, with the argument's index in `puArgErr`.
HRESULT DispGetParam(DISPPARAMS* params, UINT position, VARTYPE vtTarg, VARIANT* pvarResult, UINT* puArgErr);

// Value helpers for building variants.
VARIANT MakeI4(LONG v);
VARIANT MakeBool(bool v);
VARIANT MakeBstr(std::string_view utf8);  // owns a new BSTR
VARIANT MakeMissing();                    // VT_ERROR with DISP_E_PARAMNOTFOUND
VARIANT MakeDispatch(IDispatch* d);       // adds a reference when d is not null

// ---------------------------------------------------------------- memory
void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* p);

// ---------------------------------------------------------------- classes
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;

// Makes one new object of a class and answers `riid` on it.
using ClassFactoryFn = std::function<HRESULT(REFIID riid, void** ppv)>;
// Registers the class behind `clsid` (replacing one registered before; an
// empty function removes it). Returns the function that was registered.
ClassFactoryFn CoRegisterClass(REFCLSID clsid, ClassFactoryFn make);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** ppv);

// Apartment bookkeeping: counts, nothing else (there is one UI thread).
HRESULT OleInitialize(void* reserved);
void OleUninitialize();
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

namespace vxo::com {

// An owning interface pointer: AddRef on copy, Release on destruction and
// reassignment.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a reference of its own; with addRef = false it adopts the caller's.
  explicit ComPtr(T* p, bool addRef = true) : p_(p) {
    if (p_ && addRef) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(o.Detach()) {}
  // From a pointer to a derived class (an object to one of its interfaces).
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& o) : ComPtr(o.Get()) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(ComPtr<U>&& o) noexcept : p_(o.Detach()) {}
  ~ComPtr() { Reset(); }
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  // Releases the interface; the pointer is null before the Release runs,
  // which may call back into code that looks at it.
  void Reset() {
    if (T* p = Detach()) p->Release();
  }
  // Adopts one reference the caller hands over.
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  // Hands the reference over to the caller.
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Out-parameter for a call that hands over one reference.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  // Writes a new reference into an interface out-parameter.
  template <class U>
  HRESULT CopyTo(U** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }
  // Another interface of the same object, through QueryInterface; null when
  // the object does not have it.
  template <class U>
  ComPtr<U> As() const {
    ComPtr<U> out;
    if (p_) p_->QueryInterface(U::kIid, out.PutVoid());
    return out;
  }

 private:
  T* p_ = nullptr;
};

// "Class::Method" out of a compiler's full function name (GCC's and Clang's
// __PRETTY_FUNCTION__: return type, namespaces, parameters), so a trace can
// name the method it is in without writing the name again.
std::string MethodName(std::string_view prettyFunction);

// A VARIANT that clears itself.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  explicit Variant(const VARIANT& owned) : v_(owned) {}
  ~Variant() { VariantClear(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* operator&() { return &v_; }
  VARIANT& get() { return v_; }
  const VARIANT& get() const { return v_; }

 private:
  VARIANT v_;
};

// A BSTR that frees itself.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view utf8) : s_(BstrFromUtf8(utf8)) {}
  ~Bstr() { SysFreeString(s_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return s_; }
  BSTR* Put() {
    SysFreeString(s_);
    s_ = nullptr;
    return &s_;
  }
  std::string Utf8() const { return BstrToUtf8(s_); }

 private:
  BSTR s_ = nullptr;
};

}  // namespace vxo::com
