// The browser control's document side: the document, its window, the page's
// script object, elements and the current event. Internal to the control.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/webview/control_object.h"

namespace vxo::webview::detail {

// Page values <-> automation values.
VARIANT ToVariant(const Value& v);
Value FromVariant(const VARIANT& in);

// An element, described by the page ("TAG#id") or measured (the body).
class Element final : public DispatchObject<IHTMLElement> {
 public:
  Element(std::string tag, std::string id, LONG w, LONG h) : tag_(std::move(tag)), id_(std::move(id)), w_(w), h_(h) {}
  static ComPtr<Element> FromDescription(const std::string& d);
  HRESULT get_tagName(BSTR* p) override { return AnswerText(p, tag_); }
  HRESULT get_id(BSTR* p) override { return AnswerText(p, id_); }
  HRESULT get_offsetWidth(LONG* p) override { return p ? (*p = w_, S_OK) : E_POINTER; }
  HRESULT get_offsetHeight(LONG* p) override { return p ? (*p = h_, S_OK) : E_POINTER; }

 private:
  std::string tag_, id_;
  LONG w_, h_;
};

// The current event: script errors (errorLine, errorCharacter, errorCode,
// errorMessage, errorUrl, read by name) and hooked element events.
class EventObject final : public DispatchObject<IHTMLEventObj> {
 public:
  std::vector<std::pair<std::string, VARIANT>> props;
  std::string type;
  ComPtr<IHTMLElement> source, related;

  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override;
  HRESULT get_srcElement(IHTMLElement** p) override { return source.CopyTo(p); }
  HRESULT get_toElement(IHTMLElement** p) override { return related.CopyTo(p); }
  HRESULT get_type(BSTR* p) override { return AnswerText(p, type); }

 private:
  ~EventObject() override {
    for (auto& p : props) VariantClear(&p.second);
  }
};

// The page's script window: its members are the page's global functions.
// A name keeps its id for the object's life. The names the current page
// answered as functions are known until the page changes or a call finds
// the name no longer a function: a call by a known name is one round trip
// to the page, the first one of a page two.
class ScriptObject final : public DispatchObject<IDispatch> {
 public:
  explicit ScriptObject(WebBrowserControl* c) : control_(c) {}
  void Disconnect() { control_ = nullptr; }
  // A new document: none of the old one's names are functions any more.
  void NewPage() {
    functions_.clear();
    ++page_;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info, UINT*) override;

 private:
  DISPID IdOf(const std::string& name);

  WebBrowserControl* control_;  // not counted: the control owns the document that owns this
  std::vector<std::string> names_;  // by id - 1
  std::map<std::string, DISPID> ids_;
  std::set<std::string> functions_;
  unsigned page_ = 0;  // counts new documents; an answer that comes after one is not kept
};

class HtmlWindow final : public DispatchObject<IHTMLWindow2> {
 public:
  HtmlWindow(WebBrowserControl* c, IHTMLDocument2* d) : control_(c), doc_(d) {}
  HRESULT get_document(IHTMLDocument2** p) override { return doc_.CopyTo(p); }
  HRESULT get_event(IHTMLEventObj** p) override;
  HRESULT put_onbeforeunload(VARIANT v) override;
  HRESULT get_onbeforeunload(VARIANT* p) override;

 private:
  ComPtr<WebBrowserControl> control_;
  ComPtr<IHTMLDocument2> doc_;
};

// The control's one document object; what it tells is the current page's.
class Document final : public DispatchObject<IHTMLDocument2> {
 public:
  explicit Document(WebBrowserControl* c) : control_(c) {}
  // The control is gone.
  void Disconnect() {
    if (script_) script_->Disconnect();
    control_ = nullptr;
  }
  void NewPage() {
    if (script_) script_->NewPage();
  }
  HRESULT get_Script(IDispatch** p) override;
  HRESULT get_body(IHTMLElement** p) override;
  HRESULT get_title(BSTR* p) override;
  HRESULT get_URL(BSTR* p) override;
  HRESULT get_parentWindow(IHTMLWindow2** p) override;
  HRESULT put_onmouseover(VARIANT v) override { return Set("mouseover", v); }
  HRESULT get_onmouseover(VARIANT* p) override { return Get("mouseover", p); }
  HRESULT put_onmouseout(VARIANT v) override { return Set("mouseout", v); }
  HRESULT get_onmouseout(VARIANT* p) override { return Get("mouseout", p); }

 private:
  HRESULT Set(const std::string& type, const VARIANT& v);
  HRESULT Get(const std::string& type, VARIANT* p);
  WebView* view() const { return control_ ? control_->view() : nullptr; }

  WebBrowserControl* control_;  // not counted: the control owns this
  ComPtr<ScriptObject> script_;
};

}  // namespace vxo::webview::detail
