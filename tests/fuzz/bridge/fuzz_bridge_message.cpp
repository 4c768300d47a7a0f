// libFuzzer target for the page bridge's message decoder, the one parser fed
// by another process (a web process, which runs page script). Each input is
// decoded as a frame body; a message that decodes must encode back to the
// same body. The same bytes, read as a stream of frames, go through the
// incremental reader in one piece and in small pieces: both must give the
// same messages and the same verdict.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview/bridge_message.h"

namespace bridge = vxo::webview::bridge;

namespace {

bool Same(const bridge::Message& a, const bridge::Message& b) {
  return a.kind == b.kind && a.page == b.page && a.seq == b.seq && a.name == b.name && a.args == b.args;
}

struct Read {
  std::vector<bridge::Message> messages;
  bool broken = false;
};

Read ReadStream(std::string_view bytes, std::size_t piece) {
  Read out;
  bridge::FrameReader reader;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    std::string_view part = bytes.substr(at, piece);
    reader.Feed(part.data(), part.size());
    while (auto m = reader.Next()) out.messages.push_back(std::move(*m));
    if (reader.broken()) break;
  }
  out.broken = reader.broken();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto m = bridge::Decode(body)) {
    std::string frame = bridge::Encode(*m);
    if (frame.size() != size + 8 || frame.compare(8, std::string::npos, body) != 0) std::abort();
  }
  Read whole = ReadStream(body, body.size() ? body.size() : 1);
  Read pieces = ReadStream(body, 1 + (size % 7));
  if (whole.broken != pieces.broken || whole.messages.size() != pieces.messages.size()) std::abort();
  for (std::size_t k = 0; k < whole.messages.size(); ++k)
    if (!Same(whole.messages[k], pieces.messages[k])) std::abort();
  return 0;
}
