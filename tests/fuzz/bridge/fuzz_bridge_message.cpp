// libFuzzer target for the page bridge's message decoder, the one parser fed
// by another process (a web process, which runs page script). Each input is
// decoded as a frame body; a message that decodes must encode back to the
// same body. The same bytes, read as a stream of frames, go through the
// incremental reader in one piece and in small pieces: both must give the
// same messages and the same verdict. Every typed payload read from a
// decoded message must read back the same from the message it writes.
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

void CheckPayloads(const bridge::Message& m) {
  auto config = bridge::Config::From(m);
  auto config2 = bridge::Config::From(config.ToMessage());
  if (config2.trustedFolder != config.trustedFolder || config2.externalMembers != config.externalMembers) std::abort();
  auto ready = bridge::PageReady::From(m);
  auto ready2 = bridge::PageReady::From(ready.ToMessage(m.page));
  if (ready2.address != ready.address || ready2.installed != ready.installed) std::abort();
  auto call = bridge::ExternalCall::From(m);
  auto call2 = bridge::ExternalCall::From(call.ToMessage(m.page));
  if (call2.name != call.name || call2.args != call.args) std::abort();
  auto function = bridge::CallFunction::From(m);
  auto function2 = bridge::CallFunction::From(function.ToMessage(m.page));
  if (function2.name != function.name || function2.args != function.args) std::abort();
  if (bridge::Lookup::From(bridge::Lookup::From(m).ToMessage(m.page)).name != m.name) std::abort();
  auto hook = bridge::Hook::From(m);
  auto hook2 = bridge::Hook::From(hook.ToMessage(m.page));
  if (hook2.type != hook.type || hook2.on != hook.on) std::abort();
  auto error = bridge::ScriptError::From(m);
  auto error2 = bridge::ScriptError::From(error.ToMessage(m.page));
  if (error2.line != error.line || error2.column != error.column || error2.message != error.message ||
      error2.address != error.address)
    std::abort();
  auto event = bridge::ElementEvent::From(m);
  auto event2 = bridge::ElementEvent::From(event.ToMessage(m.page));
  if (event2.type != event.type || event2.source != event.source || event2.related != event.related) std::abort();
  if (auto popup = bridge::Popup::From(m)) {
    auto popup2 = bridge::Popup::From(popup->ToMessage(m.page));
    if (!popup2 || popup2->op != popup->op || popup2->id != popup->id || popup2->x != popup->x ||
        popup2->y != popup->y || popup2->width != popup->width || popup2->height != popup->height ||
        popup2->relative != popup->relative || popup2->elementX != popup->elementX ||
        popup2->elementY != popup->elementY)
      std::abort();
  }
  auto reply = bridge::Reply::From(m);
  auto reply2 = bridge::Reply::From(reply.ToMessage(m));
  if (reply2.status != reply.status || !(reply2.value == reply.value) || reply2.text != reply.text) std::abort();
  auto answer = bridge::Result::From(m);
  auto answer2 = bridge::Result::From(answer.ToMessage(m));
  if (answer2.status != answer.status || answer2.values != answer.values) std::abort();
  if (auto size = bridge::BodySize::From(answer.values)) {
    auto size2 = bridge::BodySize::From(size->ToValues());
    if (!size2 || size2->width != size->width || size2->height != size->height) std::abort();
  }
  (void)bridge::PopupNumber(m.name, m.page);
}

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
    CheckPayloads(*m);
  }
  Read whole = ReadStream(body, body.size() ? body.size() : 1);
  Read pieces = ReadStream(body, 1 + (size % 7));
  if (whole.broken != pieces.broken || whole.messages.size() != pieces.messages.size()) std::abort();
  for (std::size_t k = 0; k < whole.messages.size(); ++k)
    if (!Same(whole.messages[k], pieces.messages[k])) std::abort();
  return 0;
}
