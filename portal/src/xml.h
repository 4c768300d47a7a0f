// The little XML the quote service needs: escaping text for output, and
// reading the method and parameters out of a SOAP 1.1 request envelope.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vxo::portal {

// Escapes &, <, >, " and ' and replaces what XML 1.0 cannot hold (invalid
// UTF-8, control characters other than tab, CR and LF) by U+FFFD.
std::string XmlEscape(const std::string& text);

struct SoapCall {
  std::string method;     // local name of the Body's first child element
  std::string nameSpace;  // its namespace URI, as declared in the document
  std::vector<std::pair<std::string, std::string>> params;  // local name, text
};

// Reads a SOAP envelope (any prefixes). Nothing when the text is not a
// well-formed envelope with a Body holding an element.
std::optional<SoapCall> ParseSoapCall(const std::string& xml);

}  // namespace vxo::portal
