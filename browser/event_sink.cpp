// CEventSink: the control's events, by the sink's tables of event ids and
// the owner's slots.
#include <utility>

#include "browser/VXOWebBrowser.h"

namespace VXOLIB {

namespace {
// The argument at reversed position `k` (0 = the event's first).
VARIANT* Arg(DISPPARAMS* p, UINT k) {
  // Automation hands over arguments last first, so the index is turned round: with the 7 of
  // BeforeNavigate2, k = 1 (URL) reads rgvarg[5] and k = 6 (Cancel) reads rgvarg[0]. A position
  // past cArgs gives null, which the readers below accept, so a call with too few arguments still
  // reaches its handler, with defaults.
  if (!p || !p->rgvarg || k >= p->cArgs) return nullptr;
  return &p->rgvarg[p->cArgs - 1 - k];
}
// Null when the argument is missing or passed by value, since there is then no caller's flag to
// write to. Handlers therefore test the pointer before setting it.
VARIANT_BOOL* BoolRef(VARIANT* v) { return v && (v->vt & VT_BYREF) ? v->pboolVal : nullptr; }
// Takes the flag by value or by reference. A missing argument, a null reference or another type
// reads as false; nothing is converted.
VARIANT_BOOL BoolVal(VARIANT* v) {
  if (!v) return VARIANT_FALSE;
  if (v->vt == (VT_BOOL | VT_BYREF)) return v->pboolVal ? *v->pboolVal : VARIANT_FALSE;
  return v->vt == VT_BOOL ? v->boolVal : VARIANT_FALSE;
}
LONG LongVal(VARIANT* v) {
  if (!v) return 0;
  // Only a 32-bit integer is read, direct or by reference; a VT_I2, for instance, gives 0 and is
  // not widened.
  if (v->vt == (VT_I4 | VT_BYREF)) return v->plVal ? *v->plVal : 0;
  return v->vt == VT_I4 ? v->lVal : 0;
}
// The string is borrowed from the event's arguments, without a copy: a handler that wants it after
// returning has to copy it.
BSTR BstrVal(VARIANT* v) { return v && v->vt == VT_BSTR ? v->bstrVal : nullptr; }
IDispatch* DispVal(VARIANT* v) { return v && v->vt == VT_DISPATCH ? v->pdispVal : nullptr; }
// Unwraps one level of reference, so handlers see the inner value whether the sender passed the
// variant itself or a pointer to one. Any other type, and null, comes back as it is.
VARIANT* VarRef(VARIANT* v) { return v && v->vt == (VT_VARIANT | VT_BYREF) ? v->pvarVal : v; }


// Events of one handler shape each, by their ids: each runs its slot, if set,
// with arguments read the same way.
using PlainSlot = OwnerCallback<void()> CEventSink::*;
using FlagSlot = OwnerCallback<void(VARIANT_BOOL)> CEventSink::*;
using TextSlot = OwnerCallback<void(BSTR)> CEventSink::*;
using DocumentSlot = OwnerCallback<void(IDispatch*, VARIANT*)> CEventSink::*;

// An id belongs in one table or in the switch of Invoke, not in both: the tables are tried first,
// and a match there ends the search.
const std::pair<DISPID, PlainSlot> kPlainEvents[] = {{DISPID_DOWNLOADBEGIN, &CEventSink::OnDownloadBegin},
                                                     {DISPID_DOWNLOADCOMPLETE, &CEventSink::OnDownloadComplete},
                                                     {DISPID_ONQUIT, &CEventSink::OnQuit}};
const std::pair<DISPID, FlagSlot> kFlagEvents[] = {
    {DISPID_ONVISIBLE, &CEventSink::OnVisible},         {DISPID_ONTOOLBAR, &CEventSink::OnToolBar},
    {DISPID_ONMENUBAR, &CEventSink::OnMenuBar},         {DISPID_ONSTATUSBAR, &CEventSink::OnStatusBar},
    {DISPID_ONFULLSCREEN, &CEventSink::OnFullScreen},   {DISPID_ONTHEATERMODE, &CEventSink::OnTheaterMode},
    {DISPID_PRIVACYIMPACTEDSTATECHANGE, &CEventSink::OnPrivacyImpactedStateChange}};
const std::pair<DISPID, TextSlot> kTextEvents[] = {{DISPID_STATUSTEXTCHANGE, &CEventSink::OnStatusTextChange},
                                                   {DISPID_TITLECHANGE, &CEventSink::OnTitleChange},
                                                   {DISPID_PROPERTYCHANGE, &CEventSink::OnPropertyChange}};
// pDisp, URL
const std::pair<DISPID, DocumentSlot> kDocumentEvents[] = {
    {DISPID_NAVIGATECOMPLETE2, &CEventSink::OnNavigateComplete2}, {DISPID_DOCUMENTCOMPLETE, &CEventSink::OnDocumentComplete}};

// Runs the slot `table` has for `id`; false when it has none.
template <class Slot, std::size_t N, class... Args>
bool Fire(CEventSink& sink, const std::pair<DISPID, Slot> (&table)[N], DISPID id, Args... args) {
  // A known id with an empty slot still returns true: the event counts as handled, and Invoke
  // looks no further.
  for (const auto& [event, slot] : table) {
    if (event != id) continue;
    if (sink.*slot) (sink.*slot)(args...);
    return true;
  }
  return false;
}

}  // namespace

// The tables are tried in turn, and || stops at the first that knows the id. Each later call reads
// the arguments in its own table's shape before the id is compared, so the readers must bear
// arguments of the wrong type: for BeforeNavigate2, BoolVal meets a dispatch pointer and just
// yields false.
HRESULT CEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) {
  if (Fire(*this, kPlainEvents, id) || Fire(*this, kFlagEvents, id, BoolVal(Arg(p, 0))) ||
      Fire(*this, kTextEvents, id, BstrVal(Arg(p, 0))) ||
      Fire(*this, kDocumentEvents, id, DispVal(Arg(p, 0)), VarRef(Arg(p, 1))))
    return S_OK;
  // What remains are events whose argument lists fit none of the shared shapes.
  switch (id) {
    case DISPID_BEFORENAVIGATE2:  // pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel
      if (OnBeforeNavigate2) OnBeforeNavigate2(VarRef(Arg(p, 1)), BoolRef(Arg(p, 6)));
      break;
    case DISPID_WINDOWCLOSING:  // IsChildWindow, Cancel
      if (OnWindowClosing) OnWindowClosing(BoolVal(Arg(p, 0)), BoolRef(Arg(p, 1)));
      break;
    case DISPID_NEWWINDOW2: {  // ppDisp, Cancel
      VARIANT* slot = Arg(p, 0);
      // The handler may store another browser's dispatch pointer through this. It is null if the
      // argument has another type, and the slot runs all the same.
      IDispatch** pp = slot && slot->vt == (VT_DISPATCH | VT_BYREF) ? slot->ppdispVal : nullptr;
      if (OnNewWindow2) OnNewWindow2(pp, BoolRef(Arg(p, 1)));
      break;
    }
    case DISPID_PROGRESSCHANGE:
      if (OnProgressChange) OnProgressChange(LongVal(Arg(p, 0)), LongVal(Arg(p, 1)));
      break;
    case DISPID_COMMANDSTATECHANGE:
      if (OnCommandStateChange) OnCommandStateChange(LongVal(Arg(p, 0)), BoolVal(Arg(p, 1)));
      break;
    case DISPID_SETSECURELOCKICON:
      if (OnSetSecureLockIcon) OnSetSecureLockIcon(LongVal(Arg(p, 0)));
      break;
    case DISPID_FILEDOWNLOAD:  // ActiveDocument, Cancel
      if (OnFileDownload) OnFileDownload(BoolVal(Arg(p, 0)), BoolRef(Arg(p, 1)));
      break;
    case DISPID_NAVIGATEERROR:  // pDisp, URL, Frame, StatusCode, Cancel
      if (OnNavigateError)
        OnNavigateError(DispVal(Arg(p, 0)), VarRef(Arg(p, 1)), VarRef(Arg(p, 2)), VarRef(Arg(p, 3)), BoolRef(Arg(p, 4)));
      break;
    default:
      break;
  }
  // Unknown ids and unset slots succeed too, so the control never sees a failure from an event
  // nobody wants.
  return S_OK;
}

}  // namespace VXOLIB
