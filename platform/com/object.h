// The one implementation of IUnknown: a reference count and a
// QueryInterface answered from the list of interfaces an object declares.
//
//   class Element final : public vxo::com::ComObject<IHTMLElement> { ... };
//   ComPtr<Element> e = vxo::com::Make<Element>(...);
//
// QueryInterface answers, in the order listed, each interface's IID and the
// IIDs of the interfaces it extends (IHTMLElement also answers IDispatch;
// IOleInPlaceObject also IOleWindow); IUnknown is always the first listed
// interface, so it is the same pointer whichever face is asked. The count
// starts at zero: whoever takes the object from `new` takes its first
// reference (Make does). The last Release deletes the object.
#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

#include "platform/com/com.h"

namespace vxo::com {

namespace detail {

// `face` when `riid` names Face or an interface Face extends (IUnknown
// excepted: the object answers that once, for all its faces).
template <class Face>
void* Answer(Face* face, REFIID riid) {
  if (riid == Face::kIid) return face;
  if constexpr (std::is_same_v<typename Face::Base, IUnknown>)
    return nullptr;
  else
    return Answer<typename Face::Base>(face, riid);
}

template <class First, class... Rest>
struct FirstOf {
  using type = First;
};

}  // namespace detail

template <class... Interfaces>
class ComObject : public Interfaces... {
  static_assert(sizeof...(Interfaces) > 0, "an object has at least one interface");

 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    void* face = nullptr;
    if (riid == IID_IUnknown)
      face = static_cast<IUnknown*>(static_cast<typename detail::FirstOf<Interfaces...>::type*>(this));
    else
      ((face = detail::Answer<Interfaces>(static_cast<Interfaces*>(this), riid)) || ...);
    *ppv = face;
    if (!face) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  // For tests and checks; never a reason to Release.
  ULONG RefCount() const { return refs_; }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 private:
  std::atomic<ULONG> refs_{0};
};

// An object implementing IDispatch (or an interface extending it) without
// type information. Members by name are the object's own: by default none.
template <class... Interfaces>
class DispatchObject : public ComObject<Interfaces...> {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
    for (UINT k = 0; ids && k < count; ++k) ids[k] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

// A new object, held by the pointer returned.
template <class T, class... Args>
ComPtr<T> Make(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace vxo::com
