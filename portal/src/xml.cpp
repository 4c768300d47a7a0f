/*
 * Reads a SOAP request into a method name, its namespace and an ordered parameter list, and
 * escapes text going the other way. ParseSoapCall runs a Parser once over the whole string to
 * build a tree of Elements, then takes the Body's first child and looks up its prefix by climbing
 * the parent links. The parser makes one forward pass with a single cursor, and syntax it does not
 * accept ends the parse with a null root.
 */
#include "portal/src/xml.h"

#include <cstdlib>
#include <map>
#include <memory>

#include "platform/text/text.h"

namespace vxo::portal {
namespace {

struct Element {
  std::string name;  // qualified name as written
  std::map<std::string, std::string> attributes;
  std::vector<std::unique_ptr<Element>> children;
  // The element's own text and CDATA in order; pieces before and after a child element are joined.
  std::string text;
  // Plain back pointer: the parent owns this element through children, so it holds only while the
  // root is alive. Null for the root.
  Element* parent = nullptr;
};

std::string LocalName(const std::string& qname) {
  const auto colon = qname.find(':');
  return colon == std::string::npos ? qname : qname.substr(colon + 1);
}

std::string Prefix(const std::string& qname) {
  const auto colon = qname.find(':');
  return colon == std::string::npos ? std::string() : qname.substr(0, colon);
}

class Parser {
 public:
  explicit Parser(const std::string& s) : s_(s) {}

  // Walks without recursion: current is the innermost open element and is null until the root
  // opens. The result is decided as soon as the root closes, so a parser serves for one call.
  std::unique_ptr<Element> Parse() {
    std::unique_ptr<Element> root;
    Element* current = nullptr;
    int depth = 0;
    while (pos_ < s_.size()) {
      if (s_[pos_] != '<') {
        const auto lt = s_.find('<', pos_);
        const std::string raw = s_.substr(pos_, lt == std::string::npos ? std::string::npos : lt - pos_);
        std::string text;
        // Decoding comes first, so a bad entity fails even outside the root. The blank test below
        // looks at the raw text, so &#32; there is refused though it decodes to a space.
        if (!Decode(raw, text)) return nullptr;
        if (current) {
          current->text += text;
        } else if (raw.find_first_not_of(" \t\r\n") != std::string::npos) {
          return nullptr;  // text outside the root element
        }
        if (lt == std::string::npos) break;
        pos_ = lt;
        continue;
      }
      // Comments and CDATA must be tested before the bare "<!" branch, which would refuse them
      // both.
      if (s_.compare(pos_, 4, "<!--") == 0) {
        const auto end = s_.find("-->", pos_ + 4);
        if (end == std::string::npos) return nullptr;
        pos_ = end + 3;
      } else if (s_.compare(pos_, 9, "<![CDATA[") == 0) {
        const auto end = s_.find("]]>", pos_ + 9);
        if (end == std::string::npos || !current) return nullptr;
        // CDATA is copied undecoded: &lt; in it stays four characters.
        current->text += s_.substr(pos_ + 9, end - pos_ - 9);
        pos_ = end + 3;
      } else if (s_.compare(pos_, 2, "<?") == 0) {
        const auto end = s_.find("?>", pos_ + 2);
        if (end == std::string::npos) return nullptr;
        pos_ = end + 2;
      } else if (s_.compare(pos_, 2, "<!") == 0) {
        return nullptr;  // no document type declarations: no entity games
      } else if (s_.compare(pos_, 2, "</") == 0) {
        const auto end = s_.find('>', pos_);
        if (end == std::string::npos || !current) return nullptr;
        std::string name = s_.substr(pos_ + 2, end - pos_ - 2);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r' ||
                                 name.back() == '\n')) {
          name.pop_back();
        }
        if (name != current->name) return nullptr;
        current = current->parent;
        --depth;
        pos_ = end + 1;
        if (!current) {
          // Only blanks, comments and processing instructions may follow.
          return Trailer() ? std::move(root) : nullptr;
        }
      } else {
        auto el = std::make_unique<Element>();
        bool selfClosing = false;
        if (!Tag(*el, selfClosing)) return nullptr;
        // The root counts as 1 and a self-closing element counts while it is read, so level 65 is
        // refused either way. The cap also bounds the recursion when the nested unique_ptrs are
        // freed.
        if (++depth > 64) return nullptr;
        Element* raw = el.get();
        if (current) {
          el->parent = current;
          current->children.push_back(std::move(el));
        } else if (!root) {
          root = std::move(el);
        } else {
          return nullptr;
        }
        if (selfClosing) {
          --depth;
          if (!current) return Trailer() ? std::move(root) : nullptr;
        } else {
          current = raw;
        }
      }
    }
    return nullptr;  // unclosed elements or no root
  }

 private:
  // Called once the root has closed, with pos_ just past it; a second element or any other text
  // makes the document fail.
  bool Trailer() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
      } else if (s_.compare(pos_, 4, "<!--") == 0) {
        const auto end = s_.find("-->", pos_ + 4);
        if (end == std::string::npos) return false;
        pos_ = end + 3;
      } else if (s_.compare(pos_, 2, "<?") == 0) {
        const auto end = s_.find("?>", pos_ + 2);
        if (end == std::string::npos) return false;
        pos_ = end + 2;
      } else {
        return false;
      }
    }
    return true;
  }

  static bool NameChar(char c) {
    return !(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>' || c == '=' ||
             c == '<' || c == '"' || c == '\'');
  }

  void Blanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) {
      ++pos_;
    }
  }

  // Expects pos_ on '<' and leaves it after the closing '>'. The caller must start selfClosing as
  // false, as it is only ever set to true here.
  bool Tag(Element& el, bool& selfClosing) {
    ++pos_;  // '<'
    const std::size_t start = pos_;
    while (pos_ < s_.size() && NameChar(s_[pos_])) ++pos_;
    if (pos_ == start) return false;
    el.name = s_.substr(start, pos_ - start);
    for (;;) {
      Blanks();
      if (pos_ >= s_.size()) return false;
      if (s_[pos_] == '>') {
        ++pos_;
        return true;
      }
      if (s_.compare(pos_, 2, "/>") == 0) {
        pos_ += 2;
        selfClosing = true;
        return true;
      }
      const std::size_t ns = pos_;
      while (pos_ < s_.size() && NameChar(s_[pos_])) ++pos_;
      if (pos_ == ns) return false;
      const std::string attr = s_.substr(ns, pos_ - ns);
      Blanks();
      if (pos_ >= s_.size() || s_[pos_] != '=') return false;
      ++pos_;
      Blanks();
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) return false;
      const char quote = s_[pos_++];
      const auto end = s_.find(quote, pos_);
      if (end == std::string::npos) return false;
      std::string value;
      if (!Decode(s_.substr(pos_, end - pos_), value)) return false;
      // XML allows an attribute name once per element; without this the later value would replace
      // the earlier.
      if (el.attributes.count(attr)) return false;
      el.attributes[attr] = value;
      pos_ = end + 1;
    }
  }

  // Appends to out in one pass, so decoded text is not decoded again: &amp;lt; becomes &lt;, not
  // '<'.
  static bool Decode(const std::string& raw, std::string& out) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '<') return false;
      if (raw[i] != '&') {
        out += raw[i];
        continue;
      }
      const auto semi = raw.find(';', i);
      // At most 11 characters fit between '&' and ';'. The highest code point, &#x10FFFF;, needs
      // 8.
      if (semi == std::string::npos || semi - i > 12) return false;
      const std::string ent = raw.substr(i + 1, semi - i - 1);
      if (ent == "lt") out += '<';
      else if (ent == "gt") out += '>';
      else if (ent == "amp") out += '&';
      else if (ent == "quot") out += '"';
      else if (ent == "apos") out += '\'';
      else if (ent.size() > 1 && ent[0] == '#') {
        char* end = nullptr;
        const bool hex = ent[1] == 'x' || ent[1] == 'X';
        const char* digits = ent.c_str() + (hex ? 2 : 1);
        if (*digits == '\0') return false;
        const unsigned long cp = std::strtoul(digits, &end, hex ? 16 : 10);
        // For &#x41; digits is "41", read in base 16 as 65, giving 'A'. Trailing junk, zero,
        // surrogates and values past the last code point are refused.
        if (*end != '\0' || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        platform::text::AppendUtf8(out, static_cast<char32_t>(cp));
      } else {
        return false;
      }
      i = semi;
    }
    return true;
  }

  const std::string& s_;
  std::size_t pos_ = 0;
};

// The namespace URI bound to `prefix` at `el` ("" for the default).
std::string Resolve(const Element* el, const std::string& prefix) {
  const std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  // Starts at el itself, so the nearest declaration wins over one further out.
  for (; el; el = el->parent) {
    auto it = el->attributes.find(attr);
    if (it != el->attributes.end()) return it->second;
  }
  return {};
}

}  // namespace

std::string XmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const platform::text::Utf8Character ch = platform::text::DecodeUtf8At(text, i);
    const char32_t cp = ch.code;
    const std::size_t len = ch.length;
    // Both paths step by ch.length, so the loop needs DecodeUtf8At to report at least one byte
    // even for invalid input.
    if (!ch.valid || (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF) {
      out += "\xEF\xBF\xBD";
      i += len;
      continue;
    }
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.append(text, i, len);
    }
    i += len;
  }
  return out;
}

std::optional<SoapCall> ParseSoapCall(const std::string& xml) {
  Parser parser(xml);
  std::unique_ptr<Element> root = parser.Parse();
  if (!root || LocalName(root->name) != "Envelope") return std::nullopt;
  const Element* body = nullptr;
  for (const auto& child : root->children) {
    if (LocalName(child->name) == "Body") body = child.get();
  }
  if (!body || body->children.empty()) return std::nullopt;
  const Element* method = body->children.front().get();
  SoapCall call;
  call.method = LocalName(method->name);
  call.nameSpace = Resolve(method, Prefix(method->name));
  // Order and repeated names are kept. Only a parameter's own text is taken, not that of elements
  // nested in it. Everything is copied, so the tree can go on return.
  for (const auto& p : method->children) call.params.push_back({LocalName(p->name), p->text});
  return call;
}

}  // namespace vxo::portal
