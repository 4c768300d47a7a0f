#include "portal/src/xml.h"

#include <cstdlib>
#include <map>
#include <memory>

namespace vxo::portal {
namespace {

void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the valid UTF-8 sequence at `i`, or 0.
std::size_t ValidSequence(const std::string& s, std::size_t i, unsigned long& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  static const unsigned long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return len;
}

struct Element {
  std::string name;  // qualified name as written
  std::map<std::string, std::string> attributes;
  std::vector<std::unique_ptr<Element>> children;
  std::string text;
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

  std::unique_ptr<Element> Parse() {
    std::unique_ptr<Element> root;
    Element* current = nullptr;
    int depth = 0;
    while (pos_ < s_.size()) {
      if (s_[pos_] != '<') {
        const auto lt = s_.find('<', pos_);
        const std::string raw = s_.substr(pos_, lt == std::string::npos ? std::string::npos : lt - pos_);
        std::string text;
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
      if (s_.compare(pos_, 4, "<!--") == 0) {
        const auto end = s_.find("-->", pos_ + 4);
        if (end == std::string::npos) return nullptr;
        pos_ = end + 3;
      } else if (s_.compare(pos_, 9, "<![CDATA[") == 0) {
        const auto end = s_.find("]]>", pos_ + 9);
        if (end == std::string::npos || !current) return nullptr;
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
      if (el.attributes.count(attr)) return false;
      el.attributes[attr] = value;
      pos_ = end + 1;
    }
  }

  static bool Decode(const std::string& raw, std::string& out) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '<') return false;
      if (raw[i] != '&') {
        out += raw[i];
        continue;
      }
      const auto semi = raw.find(';', i);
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
        if (*end != '\0' || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        AppendUtf8(out, cp);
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
    unsigned long cp = 0;
    const std::size_t len = ValidSequence(text, i, cp);
    if (len == 0 || (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF) {
      out += "\xEF\xBF\xBD";
      i += len == 0 ? 1 : len;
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
  for (const auto& p : method->children) call.params.push_back({LocalName(p->name), p->text});
  return call;
}

}  // namespace vxo::portal
