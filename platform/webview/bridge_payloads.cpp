// The typed payloads of the bridge's messages (bridge_message.h).
#include <algorithm>
#include <charconv>
#include <cstdint>

#include "platform/webview/bridge_message.h"

namespace vxo::webview::bridge {

namespace {

// The sequence number stays 0 here. BridgeServer::Request numbers the program's requests before
// sending, while Reply and Result copy the number of the message they answer.
Message Make(Kind kind, std::uint64_t page, std::string name, std::vector<Value> args) {
  Message m;
  m.kind = kind;
  m.page = page;
  m.name = std::move(name);
  m.args = std::move(args);
  return m;
}

// Never fails on a short message: a missing argument reads as one shared empty Value, so its
// fields give false, 0 and "". That is how the From methods get their defaults. A reference to a
// real argument lives only as long as the message.
const Value& Arg(const Message& m, std::size_t k) {
  static const Value kMissing;
  return k < m.args.size() ? m.args[k] : kMissing;
}

// An integer argument; a number is cut to an integer; anything else is 0.
int Coordinate(const Value& v) {
  constexpr int kLimit = 100000;
  // Clamped while still 64 bits wide, so 5000000000 becomes 100000 instead of wrapping in the
  // cast.
  if (v.type == Value::Type::Int) return static_cast<int>(std::clamp<std::int64_t>(v.i, -kLimit, kLimit));
  // NaN is not equal to itself, so the test sends it to the 0 below. The clamp must come before
  // the cast, since converting a double outside int's range is undefined. Thus -3.7 gives -3 and
  // infinity gives 100000.
  if (v.type == Value::Type::Double && v.d == v.d) return static_cast<int>(std::clamp<double>(v.d, -kLimit, kLimit));
  return 0;
}

int Integer(const Value& v) { return v.type == Value::Type::Int ? static_cast<int>(v.i) : 0; }

}  // namespace

// The closing underscore keeps pages apart: the prefix of page 1 does not match a popup of page
// 12.
std::string PopupNamePrefix(std::uint64_t page) { return kPopupPrefix + std::to_string(page) + "_"; }

std::optional<int> PopupNumber(std::string_view address, std::uint64_t page) {
  const std::string start = kPopupAddressStart + PopupNamePrefix(page);
  // An address shorter than the prefix yields a shorter piece and fails the comparison, so the
  // next substr never starts past the end.
  if (address.substr(0, start.size()) != start) return std::nullopt;
  std::string_view digits = address.substr(start.size());
  int n = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // For page 7, "about:blank#__vxo_popup_7_3" gives 3. A missing number, one too large for int,
  // zero and negatives give nothing.
  if (error != std::errc() || end == digits.data() || n <= 0) return std::nullopt;
  return n;
}

Message Hello::ToMessage() const { return Make(Kind::Hello, 0, {}, {}); }

Hello Hello::From(const Message&) { return {}; }

Message Config::ToMessage() const {
  // The folder takes the first place even when it is empty, because From reads the names from the
  // second argument on.
  std::vector<Value> args{Value::Text(trustedFolder)};
  for (const std::string& name : externalMembers) args.push_back(Value::Text(name));
  return Make(Kind::Config, 0, {}, std::move(args));
}

Config Config::From(const Message& m) {
  Config c;
  c.trustedFolder = Arg(m, 0).s;
  for (std::size_t k = 1; k < m.args.size(); ++k)
    if (m.args[k].type == Value::Type::Text) c.externalMembers.push_back(m.args[k].s);
  return c;
}

Message PageReady::ToMessage(std::uint64_t page) const {
  return Make(Kind::PageReady, page, {}, {Value::Text(address), Value::Boolean(installed)});
}

PageReady PageReady::From(const Message& m) {
  return {Arg(m, 0).s, Arg(m, 1).type == Value::Type::Boolean && Arg(m, 1).b};
}

template <Kind K>
Message NamedCall<K>::ToMessage(std::uint64_t page) const {
  return Make(K, page, name, args);
}

template <Kind K>
NamedCall<K> NamedCall<K>::From(const Message& m) {
  return {m.name, m.args};
}

// The template bodies live in this source file, so other files can link only to the kinds
// instantiated here. A further NamedCall kind needs its own line.
template struct NamedCall<Kind::ExternalCall>;
template struct NamedCall<Kind::CallFunction>;

Message ScriptError::ToMessage(std::uint64_t page) const {
  return Make(Kind::ScriptError, page, {},
              {Value::Int(line), Value::Int(column), Value::Text(message), Value::Text(address)});
}

ScriptError ScriptError::From(const Message& m) {
  return {Integer(Arg(m, 0)), Integer(Arg(m, 1)), Arg(m, 2).s, Arg(m, 3).s};
}

Message ElementEvent::ToMessage(std::uint64_t page) const {
  return Make(Kind::ElementEvent, page, type, {Value::Text(source), Value::Text(related)});
}

// A null element has no text, so null, missing and "" all arrive as an empty string.
ElementEvent ElementEvent::From(const Message& m) { return {m.name, Arg(m, 0).s, Arg(m, 1).s}; }

Message Popup::ToMessage(std::uint64_t page) const {
  switch (op) {
    case Op::Show:
      // The order must match the argument positions that From reads.
      return Make(Kind::Popup, page, "show",
                  {Value::Int(id), Value::Int(x), Value::Int(y), Value::Int(width), Value::Int(height),
                   Value::Boolean(relative), Value::Int(elementX), Value::Int(elementY)});
    case Op::Hide: return Make(Kind::Popup, page, "hide", {Value::Int(id)});
    case Op::State: return Make(Kind::Popup, page, "state", {Value::Int(id)});
    case Op::Origin: return Make(Kind::Popup, page, "origin", {Value::Int(id)});
  }
  return {};
}

std::optional<Popup> Popup::From(const Message& m) {
  Popup p;
  if (m.name == "show")
    p.op = Op::Show;
  else if (m.name == "hide")
    p.op = Op::Hide;
  else if (m.name == "state")
    p.op = Op::State;
  else if (m.name == "origin")
    p.op = Op::Origin;
  else
    return std::nullopt;
  p.id = Integer(Arg(m, 0));
  // The other operations carry only the number; their place and size stay 0.
  if (p.op != Op::Show) return p;
  p.x = Coordinate(Arg(m, 1));
  p.y = Coordinate(Arg(m, 2));
  // Coordinate limits the value first, then the cap applies: 5000 becomes 4096.
  p.width = std::min(Coordinate(Arg(m, 3)), 4096);
  p.height = std::min(Coordinate(Arg(m, 4)), 4096);
  p.relative = Arg(m, 5).type == Value::Type::Boolean && Arg(m, 5).b;
  p.elementX = Coordinate(Arg(m, 6));
  p.elementY = Coordinate(Arg(m, 7));
  return p;
}

Message Reply::ToMessage(const Message& call) const {
  Message r = Make(Kind::Reply, call.page, text, {Value::Int(status), value});
  r.seq = call.seq;
  return r;
}

Reply Reply::From(const Message& m) {
  // Out of the 32-bit range, a failure stays a failure and a success a success.
  std::int64_t status = std::clamp<std::int64_t>(Arg(m, 0).i, INT32_MIN, INT32_MAX);
  return {static_cast<std::int32_t>(status), Arg(m, 1), m.name};
}

Message Result::ToMessage(const Message& request) const {
  std::vector<Value> args{Value::Int(static_cast<std::int64_t>(status))};
  args.insert(args.end(), values.begin(), values.end());
  Message r = Make(Kind::Result, request.page, {}, std::move(args));
  // The waiting Request finds its answer by this number; the server drops a Result whose number is
  // not awaited.
  r.seq = request.seq;
  return r;
}

Result Result::From(const Message& m) {
  Result a;
  // Without a status the default NoPage stands, and the begin() + 1 below needs at least one
  // argument.
  if (m.args.empty()) return a;
  a.status = static_cast<CallStatus>(m.args[0].i);
  a.values.assign(m.args.begin() + 1, m.args.end());
  return a;
}

Message Lookup::ToMessage(std::uint64_t page) const { return Make(Kind::Lookup, page, name, {}); }

Lookup Lookup::From(const Message& m) { return {m.name}; }

Message Hook::ToMessage(std::uint64_t page) const { return Make(Kind::Hook, page, type, {Value::Boolean(on)}); }

Hook Hook::From(const Message& m) { return {m.name, !m.args.empty() && m.args[0].b}; }

Message Title::ToMessage(std::uint64_t page) const { return Make(Kind::Title, page, {}, {}); }

Title Title::From(const Message&) { return {}; }

Message KeysSeen::ToMessage(std::uint64_t page) const { return Make(Kind::KeysSeen, page, {}, {}); }

Message BodySize::ToMessage(std::uint64_t page) const { return Make(Kind::BodySize, page, {}, {}); }

std::optional<BodySize> BodySize::From(const std::vector<Value>& values) {
  // An empty Result, sent when there is no body, ends here. Doubles are refused, not converted,
  // and values after the second are ignored.
  if (values.size() < 2 || values[0].type != Value::Type::Int || values[1].type != Value::Type::Int) return std::nullopt;
  return BodySize{values[0].i, values[1].i};
}

}  // namespace vxo::webview::bridge
