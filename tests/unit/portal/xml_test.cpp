// Escaping for the quote service's answers and reading SOAP requests.
#include "portal/src/xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vxo::portal {
namespace {

// Checks the escaping of text for XML and the reading of SOAP calls, both as plain function calls
// without a server. The escaping cases show that a character XML cannot hold, or a byte that is
// not valid UTF-8, becomes U+FFFD, one for each bad byte: the cut-off pair E4 B8 gives two. The
// reading cases compare the method, namespace and parameters, or expect an empty result for bad
// input.
TEST(PortalXmlTest, EscapeKeepsTextAndRefusesWhatXmlCannotHold) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{{"plain", "plain"},
                                         {"<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;"},
                                         {"中文", "中文"},
                                         {"tab\tline\ncr\r", "tab\tline\ncr\r"},
                                         {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx"},
                                         {"\x01", "\xEF\xBF\xBD"},
                                         {"bad\xFFutf", "bad\xEF\xBF\xBDutf"},
                                         {"\xE4\xB8", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                                         {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"}}) {
    EXPECT_EQ(XmlEscape(c.in), c.out) << c.in;
  }
}

TEST(PortalXmlTest, ReadsCallsWhateverThePrefixes) {
  const auto call = ParseSoapCall(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- a comment -->"
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:q='urn:q'>"
      "<SOAP-ENV:Header/><SOAP-ENV:Body>\n  <q:getStockMulPrice>"
      "<q:apikey>k&amp;&#x4E2D;&#25991;</q:apikey><keyword><![CDATA[600519,<b>]]></keyword>"
      "</q:getStockMulPrice></SOAP-ENV:Body></SOAP-ENV:Envelope>\n");
  ASSERT_TRUE(call);
  // Names lose their prefix, while the namespace is the one bound to q on the outer element.
  EXPECT_EQ(call->method, "getStockMulPrice");
  EXPECT_EQ(call->nameSpace, "urn:q");
  ASSERT_EQ(call->params.size(), 2u);
  // The hexadecimal and the decimal character reference both become UTF-8 text.
  EXPECT_EQ(call->params[0], (std::pair<std::string, std::string>{"apikey", "k&中文"}));
  EXPECT_EQ(call->params[1], (std::pair<std::string, std::string>{"keyword", "600519,<b>"}));
}

TEST(PortalXmlTest, RefusesWhatIsNotAWellFormedEnvelope) {
  // This envelope is well formed, so only its 100 nested elements can cause the refusal.
  std::string deep = "<soap:Envelope xmlns:soap=\"s\"><soap:Body>";
  for (int i = 0; i < 100; ++i) deep += "<a>";
  for (int i = 0; i < 100; ++i) deep += "</a>";
  deep += "</soap:Body></soap:Envelope>";
  for (const std::string& xml : std::vector<std::string>{
           "", "text", "<Envelope>", "<Envelope><Body><m/></Body>",
           "<Envelope><Body><m></n></Body></Envelope>",
           "<Envelope><Body></Body></Envelope>",
           "<Other><Body><m/></Body></Other>",
           "<Envelope><Body><m>&bogus;</m></Body></Envelope>",
           "<Envelope><Body><m>&#0;</m></Body></Envelope>",
           "<Envelope><Body><m a='1' a='2'/></Body></Envelope>",
           "<!DOCTYPE Envelope><Envelope><Body><m/></Body></Envelope>",
           "<Envelope><Body><m/></Body></Envelope><Envelope/>",
           "<Envelope><Body><m/></Body></Envelope>trailing",
           deep}) {
    EXPECT_FALSE(ParseSoapCall(xml)) << xml.substr(0, 80);
  }
  // The plainest valid envelope passes, so the cases above fail through their defects and not for
  // lack of a namespace or parameters.
  EXPECT_TRUE(ParseSoapCall("<Envelope><Body><m/></Body></Envelope>"));
}

}  // namespace
}  // namespace vxo::portal
