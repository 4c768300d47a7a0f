/*
 * Turns messages into length-prefixed binary frames and back, for exchange over a file descriptor.
 * A frame is an 8-byte body length followed by the body: kind, page, seq, name, argument count,
 * then one tagged value per argument, with all integers little-endian. WriteFrame and ReadFrame
 * move whole frames over a descriptor, while FrameReader collects chunks of any size through Feed
 * and hands out finished messages through Next. Both readers leave the parsing to Decode, which
 * accepts a body only if it is consumed exactly. Encoded frames and buffered bytes are overwritten
 * with zeros after use, because they can hold a message's contents.
 */
#include "platform/webview/bridge_message.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace vxo::webview::bridge {

// Growing the string to its capacity first lets the wipe also cover bytes that a longer, earlier
// text left past the current end. It needs no reallocation, so the buffer wiped is the one that
// held the text.
Value::~Value() {
  s.resize(s.capacity());
  explicit_bzero(s.data(), s.size());
}

// Only the member selected by the type is compared. Two NaN doubles count as equal, unlike with
// plain ==, so a value always equals its own copy.
bool Value::operator==(const Value& o) const {
  if (type != o.type) return false;
  switch (type) {
    case Type::Empty:
    case Type::Null: return true;
    case Type::Boolean: return b == o.b;
    case Type::Int: return i == o.i;
    case Type::Double: return d == o.d || (d != d && o.d != o.d);
    case Type::Text: return s == o.s;
  }
  return false;
}

namespace {

// Shifting makes the byte order independent of the host: the low byte goes first, so 258 (0x0102)
// is stored as 02 01 and then six zero bytes.
void PutU64(std::string& out, std::uint64_t v) {
  for (int k = 0; k < 8; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}
void PutU32(std::string& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}
void PutText(std::string& out, const std::string& s) {
  PutU32(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}

// Reads fields in order from a view it doesn't own, so the bytes must outlive it. p_ never passes
// the end, which keeps the unsigned subtraction s_.size() - p_ from wrapping. A failed Text may
// already have consumed its length, so parsing must stop at the first false.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool U8(std::uint8_t* v) {
    if (s_.size() - p_ < 1) return false;
    *v = static_cast<std::uint8_t>(s_[p_++]);
    return true;
  }
  bool U32(std::uint32_t* v) {
    if (s_.size() - p_ < 4) return false;
    *v = 0;
    // The cast to an unsigned byte comes before widening; where char is signed, 0xFF would
    // otherwise extend into the higher bytes.
    for (int k = 0; k < 4; ++k) *v |= std::uint32_t(static_cast<std::uint8_t>(s_[p_ + k])) << (8 * k);
    p_ += 4;
    return true;
  }
  bool U64(std::uint64_t* v) {
    if (s_.size() - p_ < 8) return false;
    *v = 0;
    for (int k = 0; k < 8; ++k) *v |= std::uint64_t(static_cast<std::uint8_t>(s_[p_ + k])) << (8 * k);
    p_ += 8;
    return true;
  }
  bool Text(std::string* v) {
    std::uint32_t n;
    if (!U32(&n) || s_.size() - p_ < n) return false;
    v->assign(s_.substr(p_, n));
    p_ += n;
    return true;
  }
  std::size_t left() const { return s_.size() - p_; }

 private:
  std::string_view s_;
  std::size_t p_ = 0;
};

// Loops because send and read may transfer less than asked. End of stream, like any error but
// EINTR, gives false, possibly after part of the data has moved. Writing uses send, so that
// descriptor must be a socket.
bool IoFull(int fd, char* p, std::size_t n, bool write) {
  while (n) {
    // A peer that went away fails the write instead of raising SIGPIPE.
    ssize_t r = write ? ::send(fd, p, n, MSG_NOSIGNAL) : ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

// The size of a message's frame body.
static std::uint64_t FrameBodySize(const Message& m) {
  // Kind, page, seq, name length, name and argument count. This sum has to match what Encode
  // appends, since it becomes the length prefix: a message named "ping" with one Boolean has 25 +
  // 4 + 2 = 31 bytes, making a 39-byte frame.
  std::uint64_t size = 1 + 8 + 8 + 4 + m.name.size() + 4;
  for (const Value& v : m.args) {
    size += 1;
    switch (v.type) {
      case Value::Type::Empty:
      case Value::Type::Null: break;
      case Value::Type::Boolean: size += 1; break;
      case Value::Type::Int:
      case Value::Type::Double: size += 8; break;
      case Value::Type::Text: size += 4 + v.s.size(); break;
    }
  }
  return size;
}

std::string Encode(const Message& m) {
  // Made in place at its final size: no copy of what it carries is left
  // behind in memory given back on the way.
  const std::uint64_t size = FrameBodySize(m);
  std::string frame;
  frame.reserve(static_cast<std::size_t>(size) + 8);
  PutU64(frame, size);
  frame.push_back(static_cast<char>(m.kind));
  PutU64(frame, m.page);
  PutU64(frame, m.seq);
  PutText(frame, m.name);
  PutU32(frame, static_cast<std::uint32_t>(m.args.size()));
  for (const Value& v : m.args) {
    frame.push_back(static_cast<char>(v.type));
    switch (v.type) {
      case Value::Type::Empty:
      case Value::Type::Null: break;
      case Value::Type::Boolean: frame.push_back(v.b ? 1 : 0); break;
      case Value::Type::Int: PutU64(frame, static_cast<std::uint64_t>(v.i)); break;
      case Value::Type::Double: {
        std::uint64_t bits;
        // Copies the bit pattern, so NaN payloads and negative zero survive the trip.
        std::memcpy(&bits, &v.d, 8);
        PutU64(frame, bits);
        break;
      }
      case Value::Type::Text: PutText(frame, v.s); break;
    }
  }
  return frame;
}

std::optional<Message> Decode(std::string_view body) {
  Cursor c(body);
  Message m;
  std::uint8_t kind;
  std::uint32_t count;
  if (!c.U8(&kind) || !c.U64(&m.page) || !c.U64(&m.seq) || !c.Text(&m.name) || !c.U32(&count)) return std::nullopt;
  m.kind = static_cast<Kind>(kind);
  // Every argument takes at least one byte; no more are made than a real
  // message has, whatever the count says.
  if (count > kMaxArguments || count > c.left()) return std::nullopt;
  m.args.reserve(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    std::uint8_t tag;
    if (!c.U8(&tag)) return std::nullopt;
    Value v;
    switch (static_cast<Value::Type>(tag)) {
      case Value::Type::Empty: break;
      case Value::Type::Null: v.type = Value::Type::Null; break;
      case Value::Type::Boolean: {
        std::uint8_t b;
        if (!c.U8(&b) || b > 1) return std::nullopt;
        v = Value::Boolean(b == 1);
        break;
      }
      case Value::Type::Int: {
        std::uint64_t u;
        if (!c.U64(&u)) return std::nullopt;
        v = Value::Int(static_cast<std::int64_t>(u));
        break;
      }
      case Value::Type::Double: {
        std::uint64_t u;
        if (!c.U64(&u)) return std::nullopt;
        double d;
        std::memcpy(&d, &u, 8);
        v = Value::Double(d);
        break;
      }
      case Value::Type::Text: {
        std::string s;
        if (!c.Text(&s)) return std::nullopt;
        v = Value::Text(std::move(s));
        break;
      }
      default: return std::nullopt;
    }
    m.args.push_back(std::move(v));
  }
  // Leftover bytes mean the body doesn't match its own counts, so the whole message is refused.
  if (c.left() != 0) return std::nullopt;
  return m;
}

// Applies the limits the reading side enforces, so an oversized message is refused before any byte
// is sent. kMaxFrame bounds the body without its 8-byte prefix.
bool Fits(const Message& m) { return m.args.size() <= kMaxArguments && FrameBodySize(m) <= kMaxFrame; }

bool WriteFrame(int fd, const Message& m) {
  if (!Fits(m)) return false;
  std::string f = Encode(m);
  const bool written = IoFull(fd, f.data(), f.size(), true);  // one write: frames never interleave
  explicit_bzero(f.data(), f.size());
  return written;
}

// Blocks for one whole frame if the descriptor blocks. *m is assigned only on success.
bool ReadFrame(int fd, Message* m) {
  char len[8];
  if (!IoFull(fd, len, 8, false)) return false;
  std::uint64_t n = 0;
  for (int k = 0; k < 8; ++k) n |= std::uint64_t(static_cast<std::uint8_t>(len[k])) << (8 * k);
  // Checked before the allocation below, so a bogus length can't request a huge buffer.
  if (n > kMaxFrame) return false;
  std::string body(n, '\0');
  if (n && !IoFull(fd, body.data(), n, false)) return false;
  auto d = Decode(body);
  explicit_bzero(body.data(), body.size());
  if (!d) return false;
  *m = std::move(*d);
  return true;
}

FrameReader::~FrameReader() { explicit_bzero(buf_.data(), buf_.size()); }

void FrameReader::Feed(const char* data, std::size_t n) {
  // Everything was consumed, and Next has already wiped it, so the storage can be reused from the
  // start.
  if (pos_ > 0 && pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  if (buf_.size() + n > buf_.capacity()) {
    // A larger buffer is made: the old one is wiped before it goes.
    std::string grown;
    grown.reserve(std::max(buf_.capacity() * 2, buf_.size() + n));
    // The consumed prefix is copied along, which keeps pos_ valid in the new buffer.
    grown.append(buf_);
    explicit_bzero(buf_.data(), buf_.size());
    buf_.swap(grown);
  }
  buf_.append(data, n);
}

// An empty result means either that the next frame is still incomplete or that the stream is
// broken. Broken is permanent: after a bad length or body, no later frame is returned. One Feed
// may complete several frames, so call this until it returns nothing.
std::optional<Message> FrameReader::Next() {
  if (broken_) return std::nullopt;
  if (buf_.size() - pos_ < 8) return std::nullopt;
  std::uint64_t n = 0;
  for (int k = 0; k < 8; ++k) n |= std::uint64_t(static_cast<std::uint8_t>(buf_[pos_ + k])) << (8 * k);
  if (n > kMaxFrame) {
    broken_ = true;
    return std::nullopt;
  }
  if (buf_.size() - pos_ - 8 < n) return std::nullopt;
  auto m = Decode(std::string_view(buf_).substr(pos_ + 8, n));
  // Decode has copied what it needs out of the view, so the frame can be wiped here whether or not
  // it parsed.
  explicit_bzero(buf_.data() + pos_, 8 + n);
  pos_ += 8 + n;
  // Compacts only when the consumed part is both large and over half the buffer, so few bytes move
  // per byte freed: with pos_ at 70000, a 100000-byte buffer shifts its last 30000 down, but a
  // 200000-byte one waits.
  if (pos_ > 65536 && pos_ * 2 > buf_.size()) {
    const std::size_t before = buf_.size();
    buf_.erase(0, pos_);
    // What moved down is still where it was, past the new end.
    explicit_bzero(buf_.data() + buf_.size(), before - buf_.size());
    pos_ = 0;
  }
  if (!m) broken_ = true;
  return m;
}

}  // namespace vxo::webview::bridge
