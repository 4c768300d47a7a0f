// The page bridge's contract: every message the program (the host) and the
// web-process extension exchange over their private Unix stream socket, and
// the typed payloads both sides read and write. platform/webview/README.md
// tells who sends what and when.
//
// A frame is an 8-byte length (little endian) followed by that many bytes:
//   kind (1 byte), page id (8), sequence (8), name (text), argument count (4),
//   arguments. A text is a 4-byte length and UTF-8 bytes. An argument is a tag
//   byte and its value: empty, null, boolean (1 byte), integer (8 bytes),
//   number (8-byte IEEE double), text.
// All integers are little endian. Decoding checks every length against the
// frame, so a damaged or hostile frame is refused, never read past its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxo::webview::bridge {

enum class Kind : std::uint8_t {
  // extension -> host
  Hello = 1,         // no args (the host knows the process from the socket). Answer: Config
  PageReady = 2,     // PageReady: the page's script window was (re)made
  ExternalCall = 3,  // external.<name>(args...): name and the script's arguments. Answer: Reply
  ScriptError = 4,   // ScriptError: an error no script handled. Answer: Reply
  Popup = 5,         // Popup. Answer: Reply (State: the popup is shown)
  ElementEvent = 6,  // ElementEvent: a hooked document event. Answer: Reply
  Result = 7,        // Result: the answer to Lookup / CallFunction / Hook / Title / BodySize
  // host -> extension
  Config = 20,        // Config
  Reply = 21,         // Reply: the answer to a call of the extension
  Lookup = 22,        // is `name` a function of the page's script window?
  CallFunction = 23,  // call the page's global function `name` with args
  // 24 was a free-form evaluation; retired.
  Hook = 25,          // name: "mouseover" | "mouseout" | "beforeunload"; args: on (bool)
  Title = 26,         // the document's title: Result value text
  BodySize = 27,      // the body's size: BodySize values, or an empty Result when there is no body
  KeysSeen = 28,      // key presses the page's document has had: Result value int
};

// A typed value as script and automation both know it.
struct Value {
  enum class Type : std::uint8_t { Empty = 0, Null = 1, Boolean = 2, Int = 3, Double = 4, Text = 5 };
  Value() = default;
  Value(const Value&) = default;
  Value(Value&&) = default;
  Value& operator=(const Value&) = default;
  Value& operator=(Value&&) = default;
  // A page's text may carry a password: its bytes go with it.
  ~Value();
  Type type = Type::Empty;
  bool b = false;
  std::int64_t i = 0;
  double d = 0;
  std::string s;

  static Value Empty() { return {}; }
  static Value Null() { Value v; v.type = Type::Null; return v; }
  static Value Boolean(bool x) { Value v; v.type = Type::Boolean; v.b = x; return v; }
  static Value Int(std::int64_t x) { Value v; v.type = Type::Int; v.i = x; return v; }
  static Value Double(double x) { Value v; v.type = Type::Double; v.d = x; return v; }
  static Value Text(std::string x) { Value v; v.type = Type::Text; v.s = std::move(x); return v; }
  bool operator==(const Value& o) const;
};

struct Message {
  Kind kind = Kind::Hello;
  std::uint64_t page = 0;
  std::uint64_t seq = 0;
  std::string name;
  std::vector<Value> args;
};

// Status values carried in Result.
// TimedOut is the host's own: the page did not answer in time.
enum class CallStatus : std::int64_t { Ok = 0, NotFound = 1, Exception = 2, NoPage = 3, TimedOut = 4 };

// How long a request of the program waits for a page that neither answers
// nor calls the program (held in a modal dialog, a hung web process).
inline constexpr int kDefaultPageCallLimitMs = 10000;

// Page-made popups are script windows named kPopupPrefix + "<page>_<n>",
// opened at "about:blank#" + that name.
inline constexpr char kPopupPrefix[] = "__vxo_popup_";
// Set in the program's environment (and so its web processes') when pages
// must ask the program where their window is (Popup::Op::Origin): the
// display system tells views nothing of their place on the screen.
inline constexpr char kOriginFromHostVariable[] = "VXO_PAGE_ORIGIN_FROM_HOST";
inline constexpr char kPopupAddressStart[] = "about:blank#";
// The window-name prefix of the popups of one page.
std::string PopupNamePrefix(std::uint64_t page);
// The popup number `n` when `address` is "about:blank#<prefix of page>n",
// n > 0; nothing otherwise.
std::optional<int> PopupNumber(std::string_view address, std::uint64_t page);

// ---------------------------------------------------------------- payloads
// One payload per kind, named after it. Each reads itself from a message of
// its kind (From) and writes one (ToMessage: for the page `page`, or as the
// answer to `call`). Reading is lenient where the sender is the extension's
// own script (a missing or mistyped field takes its default); Popup refuses
// an operation it does not know. Adding a kind: platform/webview/README.md.

// Hello: no args.
struct Hello {
  Message ToMessage() const;
  static Hello From(const Message& m);
};

// Config: args: trusted folder (text; empty trusts nothing), then the names
// the page may call on window.external (texts; `name in external` is true
// for these only; every name still goes to the host).
struct Config {
  std::string trustedFolder;
  std::vector<std::string> externalMembers;
  Message ToMessage() const;
  static Config From(const Message& m);
};

// PageReady: args: the document's address, the bridge installed (bool).
struct PageReady {
  std::string address;
  bool installed = false;
  Message ToMessage(std::uint64_t page) const;
  static PageReady From(const Message& m);
};

// A call by name with the script's values: the payload of ExternalCall and
// of CallFunction.
template <Kind K>
struct NamedCall {
  std::string name;
  std::vector<Value> args;
  Message ToMessage(std::uint64_t page) const;
  static NamedCall From(const Message& m);
};

// ExternalCall: name: the member of window.external; args: the script's arguments.
using ExternalCall = NamedCall<Kind::ExternalCall>;

// ScriptError: args: line, column (integers), message, address (texts).
struct ScriptError {
  int line = 0;
  int column = 0;
  std::string message;
  std::string address;
  Message ToMessage(std::uint64_t page) const;
  static ScriptError From(const Message& m);
};

// ElementEvent: name: the event type; args: source and related element
// ("TAG#id" texts, or null).
struct ElementEvent {
  std::string type;
  std::string source;
  std::string related;
  Message ToMessage(std::uint64_t page) const;
  static ElementEvent From(const Message& m);
};

// Popup: name: "show" | "hide" | "state"; args: popup number, then for show
// x, y, width, height, relative (bool), element x, element y. Coordinates
// are clamped to +-100000, the size to 4096.
struct Popup {
  // Origin: the page window's place on the screen, x (id 0) or y (id 1).
  enum class Op { Show, Hide, State, Origin };
  Op op = Op::Hide;
  int id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool relative = false;  // x and y count from the element at (elementX, elementY) of the view
  int elementX = 0, elementY = 0;
  Message ToMessage(std::uint64_t page) const;
  static std::optional<Popup> From(const Message& m);
};

// Reply: name: the failure's text (may be empty); args: status (an HRESULT),
// value.
struct Reply {
  std::int32_t status = 0;
  Value value;
  std::string text;
  Message ToMessage(const Message& call) const;
  static Reply From(const Message& m);
};

// Lookup: name: the function asked about; no args.
struct Lookup {
  std::string name;
  Message ToMessage(std::uint64_t page) const;
  static Lookup From(const Message& m);
};

// CallFunction: name: the page's global function; args: its arguments.
using CallFunction = NamedCall<Kind::CallFunction>;

// Hook: name: the event type; args: on (bool).
struct Hook {
  std::string type;
  bool on = false;
  Message ToMessage(std::uint64_t page) const;
  static Hook From(const Message& m);
};

// Title: no args; the Result's value is the title.
struct Title {
  Message ToMessage(std::uint64_t page) const;
  static Title From(const Message& m);
};

// KeysSeen: no args; the Result's value is the number of keydown events the
// document had since it was made.
struct KeysSeen {
  Message ToMessage(std::uint64_t page) const;
};

// BodySize: the request has no args; the Result's values are width and
// height (integers), or none when the page has no body.
struct BodySize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  Message ToMessage(std::uint64_t page) const;
  std::vector<Value> ToValues() const { return {Value::Int(width), Value::Int(height)}; }
  static std::optional<BodySize> From(const std::vector<Value>& values);
};

// Result: args: status (CallStatus), then the values (one for Lookup,
// CallFunction, Hook and Title: the result or the exception's text).
struct Result {
  CallStatus status = CallStatus::NoPage;
  std::vector<Value> values;
  Message ToMessage(const Message& request) const;
  static Result From(const Message& m);
};

// ---------------------------------------------------------------- frames
// Largest frame either side accepts. The largest real message carries one
// page text of at most 1 MiB (a stored text, the drafts), which grows up to
// three times where invalid UTF-8 in it is replaced.
constexpr std::uint64_t kMaxFrame = 4u << 20;
// Most arguments one message carries (the program's calls have six at most;
// a page's script its own handful).
constexpr std::uint32_t kMaxArguments = 64;
// What one frame can make is bounded whatever it claims: at most
// kMaxArguments values, none nested (an object travels as its text), and
// no more text than the frame's own bytes.

// The whole frame (length prefix included).
std::string Encode(const Message& m);
// Decodes a frame body (without the length prefix). Nothing on malformed
// input, and nothing for more than kMaxArguments arguments.
std::optional<Message> Decode(std::string_view body);
// True when the other side takes `m`: within kMaxArguments and kMaxFrame.
// A message that does not fit is never sent; it would end the connection.
bool Fits(const Message& m);

// Blocking frame I/O on a socket; false when the peer is gone or sent
// something malformed. EINTR is retried.
bool WriteFrame(int fd, const Message& m);
bool ReadFrame(int fd, Message* m);

// Incremental reader for a non-blocking socket: feed what arrived, take out
// whole messages. A malformed frame marks the stream broken. The bytes of a
// message taken out are wiped (a page's call may carry a password).
class FrameReader {
 public:
  FrameReader() = default;
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;
  ~FrameReader();
  void Feed(const char* data, std::size_t n);
  // The next whole message, if any.
  std::optional<Message> Next();
  bool broken() const { return broken_; }

 private:
  std::string buf_;
  std::size_t pos_ = 0;
  bool broken_ = false;
};

}  // namespace vxo::webview::bridge
