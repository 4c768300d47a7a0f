// Messages of the page bridge between the program (the host) and the
// web-process extension, over a private Unix stream socket.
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
  Hello = 1,        // args: process id. The host answers with Config.
  PageReady = 2,    // the page's script window was (re)made; args: address, bridge installed (bool)
  ExternalCall = 3, // external.<name>(args...); the host answers Reply
  ScriptError = 4,  // an error no script handled; args: line, column, message, address. Answer: Reply
  Popup = 5,        // popup operation; name: "show" | "hide" | "state"; args below. Answer: Reply
  ElementEvent = 6, // a hooked document event; name: event type; args: source, related element descriptions. Answer: Reply
  Result = 7,       // answer to Lookup / CallFunction / Evaluate / Hook: args[0] = status, args[1] = value
  // host -> extension
  Config = 20,      // args: trusted folder (text; empty trusts nothing)
  Reply = 21,       // answer to a call of the extension: args[0] = status (HRESULT), args[1] = value
  Lookup = 22,      // is `name` a function of the page's script window?
  CallFunction = 23,// call the page's global function `name` with args
  Evaluate = 24,    // evaluate the expression `name` in the page
  Hook = 25,        // name: "mouseover" | "mouseout" | "beforeunload"; args: on (bool)
};

// A typed value as script and automation both know it.
struct Value {
  enum class Type : std::uint8_t { Empty = 0, Null = 1, Boolean = 2, Int = 3, Double = 4, Text = 5 };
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

// Largest frame either side accepts.
constexpr std::uint64_t kMaxFrame = 64u << 20;

// The whole frame (length prefix included).
std::string Encode(const Message& m);
// Decodes a frame body (without the length prefix). Nothing on malformed input.
std::optional<Message> Decode(std::string_view body);

// Blocking frame I/O on a socket; false when the peer is gone or sent
// something malformed. EINTR is retried.
bool WriteFrame(int fd, const Message& m);
bool ReadFrame(int fd, Message* m);

// Incremental reader for a non-blocking socket: feed what arrived, take out
// whole messages. A malformed frame marks the stream broken.
class FrameReader {
 public:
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
