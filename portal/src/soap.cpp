// The stock-quote service under /quotes/: SOAP 1.1 (document/literal) with a
// WSDL, the address discovery probe, the methods getStockPrice and
// getStockMulPrice; and the chart pictures under /charts/ drawn from the
// same quotes.
#include <ctime>
#include <string>

#include "portal/src/charts.h"
#include "portal/src/portal.h"
#include "portal/src/xml.h"

namespace vxo::portal {
namespace {

// Used as the WSDL's target namespace, the start of each soapAction and the namespace of the
// answers. These must agree, or a client generated from the WSDL will not recognise the answers.
constexpr const char kNamespace[] = "http://velmora.invalid/StockService/";
// Serves both as the route and as the address announced in the WSDL, so the two cannot drift
// apart.
constexpr const char kServicePath[] = "/quotes/StockService/Service";
constexpr const char kEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";

// Must hold the same names in the same order as Quote::Figures: the schema declares them as an
// xsd:sequence, in which order counts.
const char* const kFigureNames[] = {"code", "name", "price", "closed", "open", "high", "low",
                                    "updownprice", "updownscale", "transhand", "profrate",
                                    "nvol", "vol", "invol", "outvol", "date", "time"};

// Builds the document for each request because the service address in it depends on `base`. The
// loops over the two method names write the matching elements, messages, operations and bindings,
// which refer to each other by name; a new method has to be added to each loop.
std::string Wsdl(const std::string& base) {
  std::string figures;
  for (const char* f : kFigureNames) {
    figures += std::string("        <xsd:element name=\"") + f + "\" type=\"xsd:string\" minOccurs=\"0\"/>\n";
  }
  const std::string ns = kNamespace;
  std::string w =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\"\n"
      "    xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\"\n"
      "    xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"\n"
      "    xmlns:tns=\"" + ns + "\" targetNamespace=\"" + ns + "\">\n"
      "  <wsdl:types>\n"
      "    <xsd:schema elementFormDefault=\"qualified\" targetNamespace=\"" + ns + "\">\n"
      "      <xsd:complexType name=\"StockQuote\"><xsd:sequence>\n" + figures +
      "      </xsd:sequence></xsd:complexType>\n"
      "      <xsd:complexType name=\"StockPriceResult\"><xsd:sequence>\n"
      "        <xsd:element name=\"flag\" type=\"xsd:string\"/>\n"
      "        <xsd:element name=\"info\" type=\"xsd:string\"/>\n"
      "        <xsd:element name=\"data\" type=\"tns:StockQuote\" minOccurs=\"0\"/>\n"
      "      </xsd:sequence></xsd:complexType>\n"
      "      <xsd:complexType name=\"StockMulPriceResult\"><xsd:sequence>\n"
      "        <xsd:element name=\"flag\" type=\"xsd:string\"/>\n"
      "        <xsd:element name=\"info\" type=\"xsd:string\"/>\n"
      "        <xsd:element name=\"fullInfo\" type=\"tns:StockQuote\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n"
      "      </xsd:sequence></xsd:complexType>\n";
  for (const char* m : {"getStockPrice", "getStockMulPrice"}) {
    const std::string method = m;
    // The single call's result holds at most one `data` element, the multiple call's any number of
    // `fullInfo` elements.
    const std::string result = method == "getStockPrice" ? "StockPriceResult" : "StockMulPriceResult";
    w += "      <xsd:element name=\"" + method + "\"><xsd:complexType><xsd:sequence>\n"
         "        <xsd:element name=\"apikey\" type=\"xsd:string\" minOccurs=\"0\"/>\n"
         "        <xsd:element name=\"keyword\" type=\"xsd:string\" minOccurs=\"0\"/>\n"
         "      </xsd:sequence></xsd:complexType></xsd:element>\n"
         "      <xsd:element name=\"" + method + "Response\"><xsd:complexType><xsd:sequence>\n"
         "        <xsd:element name=\"" + method + "Result\" type=\"tns:" + result + "\"/>\n"
         "      </xsd:sequence></xsd:complexType></xsd:element>\n";
  }
  w += "    </xsd:schema>\n  </wsdl:types>\n";
  for (const char* m : {"getStockPrice", "getStockMulPrice"}) {
    const std::string method = m;
    w += "  <wsdl:message name=\"" + method + "SoapIn\"><wsdl:part name=\"parameters\" element=\"tns:" +
         method + "\"/></wsdl:message>\n"
         "  <wsdl:message name=\"" + method + "SoapOut\"><wsdl:part name=\"parameters\" element=\"tns:" +
         method + "Response\"/></wsdl:message>\n";
  }
  w += "  <wsdl:portType name=\"StockServiceSoap\">\n";
  for (const char* m : {"getStockPrice", "getStockMulPrice"}) {
    const std::string method = m;
    w += "    <wsdl:operation name=\"" + method + "\"><wsdl:input message=\"tns:" + method +
         "SoapIn\"/><wsdl:output message=\"tns:" + method + "SoapOut\"/></wsdl:operation>\n";
  }
  w += "  </wsdl:portType>\n"
       "  <wsdl:binding name=\"StockServiceSoap\" type=\"tns:StockServiceSoap\">\n"
       "    <soap:binding transport=\"http://schemas.xmlsoap.org/soap/http\"/>\n";
  for (const char* m : {"getStockPrice", "getStockMulPrice"}) {
    const std::string method = m;
    w += "    <wsdl:operation name=\"" + method + "\">\n"
         "      <soap:operation soapAction=\"" + ns + method + "\" style=\"document\"/>\n"
         "      <wsdl:input><soap:body use=\"literal\"/></wsdl:input>\n"
         "      <wsdl:output><soap:body use=\"literal\"/></wsdl:output>\n"
         "    </wsdl:operation>\n";
  }
  w += "  </wsdl:binding>\n"
       "  <wsdl:service name=\"StockService\">\n"
       "    <wsdl:port name=\"StockServiceSoap\" binding=\"tns:StockServiceSoap\">\n"
       "      <soap:address location=\"" + XmlEscape(base + std::string(kServicePath).substr(1)) + "\"/>\n"
       "    </wsdl:port>\n"
       "  </wsdl:service>\n"
       "</wsdl:definitions>\n";
  return w;
}

// Inserts `body` as finished XML, so callers must have escaped any text in it.
std::string Envelope(const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") +
         "<soap:Envelope xmlns:soap=\"" + kEnvelopeNs +
         "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>" +
         body + "</soap:Body></soap:Envelope>\n";
}

// SOAP 1.1 over HTTP requires status 500 for a fault. Faults are kept for requests that cannot be
// understood; a wrong key or an unknown stock is reported by a flag in an ordinary answer.
void SendFault(httplib::Response& res, const std::string& code, const std::string& text) {
  res.status = 500;
  res.set_content(Envelope("<soap:Fault><faultcode>soap:" + code + "</faultcode><faultstring>" +
                           XmlEscape(text) + "</faultstring></soap:Fault>"),
                  "text/xml; charset=utf-8");
}

std::string QuoteElements(const Quote& q) {
  std::string out;
  // The names come from the fixed list in Figures and can stand as tags; only the values need
  // escaping.
  for (const auto& [name, value] : q.Figures()) out += "<" + name + ">" + XmlEscape(value) + "</" + name + ">";
  return out;
}

// The trade date: today in Beijing time, or the Friday before a weekend.
std::string TradeDate() {
  // Shifting by eight hours and splitting the result as UTC gives Beijing time whatever the
  // server's own time zone is.
  std::time_t t = std::time(nullptr) + 8 * 3600;
  std::tm tm{};
  gmtime_r(&t, &tm);
  if (tm.tm_wday == 0 || tm.tm_wday == 6) {
    // Sunday goes back two days and Saturday one. The date is split again from the changed
    // seconds, so a step over the start of a month or year comes out right.
    t -= (tm.tm_wday == 0 ? 2 : 1) * 86400;
    gmtime_r(&t, &tm);
  }
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Compares without an early exit (the key is a secret of the service).
bool KeyMatches(const std::string& expected, const std::string& given) {
  // With no key configured every call is refused, even one that sends an empty key.
  if (expected.empty()) return false;
  // The loop runs over the expected key only, so the length has to be recorded here; otherwise
  // "abcd" would match an expected "abc".
  unsigned char diff = expected.size() == given.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // A shorter given key is filled up with zeros, which avoids reading past its end while the
    // number of rounds stays the same.
    diff |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
  }
  return diff == 0;
}

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// `info` is escaped here, but `content` must already be XML and `method` one of the known names.
// The default namespace on the outer element covers the children too, as the schema's qualified
// elements demand.
std::string Answer(const std::string& method, const std::string& flag, const std::string& info,
                   const std::string& content) {
  return Envelope("<" + method + "Response xmlns=\"" + kNamespace + "\"><" + method + "Result><flag>" +
                  flag + "</flag><info>" + XmlEscape(info) + "</info>" + content + "</" + method +
                  "Result></" + method + "Response>");
}

// Answers one call in stages: parse, check the method, check the key, check the keyword, then look
// up. The flag tells the client how it ended: 0 for data, 1 for a wrong key, 2 for no stock found,
// 3 for a blank keyword.
void HandleCall(Portal& portal, const httplib::Request& req, httplib::Response& res) {
  auto call = ParseSoapCall(req.body);
  if (!call) return SendFault(res, "Client", "The request is not a SOAP 1.1 envelope.");
  std::string apikey, keyword;
  // Unknown parameters are ignored and a repeated one keeps its last value. A missing one stays
  // empty and is refused by the key or keyword check below.
  for (const auto& [name, value] : call->params) {
    if (name == "apikey") apikey = value;
    if (name == "keyword") keyword = value;
  }
  const bool single = call->method == "getStockPrice";
  if (!single && call->method != "getStockMulPrice") {
    return SendFault(res, "Client", "Unknown method: " + call->method);
  }
  auto send = [&](const std::string& flag, const std::string& info, const std::string& content) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(Answer(call->method, flag, info, content), "text/xml; charset=utf-8");
  };
  // Checked before the keyword, so a caller without the key gets flag 1 whatever was asked for.
  if (!KeyMatches(portal.config().quotesApiKey, apikey)) {
    return send("1", "API密钥无效，请检查设置。", "");
  }
  if (Trim(keyword).empty()) return send("3", "请输入股票代码或者名称。", "");
  // Date and minute are read once, so all the stocks in one answer show the same moment even if
  // the clock moves on meanwhile.
  const std::string date = TradeDate();
  const int minute = TradingMinuteOf(portal.injection().quotesClock);
  if (single) {
    const StockInfo* s = portal.quotes().Find(keyword);
    if (!s) return send("2", "没有找到股票：" + Trim(keyword), "");
    return send("0", "", "<data>" + QuoteElements(QuoteBook::Make(*s, date, minute)) + "</data>");
  }
  // Several stocks, separated by half- or full-width commas.
  std::string list = keyword;
  // The full-width comma takes three bytes in UTF-8, hence the length of 3. Each round removes
  // one, so the loop ends.
  for (std::size_t p; (p = list.find("，")) != std::string::npos;) list.replace(p, 3, ",");
  std::string content;
  int found = 0, asked = 0;
  std::size_t start = 0;
  // At most 30 stocks are looked up for one call; blank items do not count. A start equal to the
  // size is allowed: after the trailing comma in "600519," substr yields an empty item, which is
  // skipped.
  while (start <= list.size() && asked < 30) {
    const auto comma = list.find(',', start);
    const std::string item = Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!item.empty()) {
      ++asked;
      // Unknown items are left out without a message, and a stock named twice is answered twice.
      if (const StockInfo* s = portal.quotes().Find(item)) {
        content += "<fullInfo>" + QuoteElements(QuoteBook::Make(*s, date, minute)) + "</fullInfo>";
        ++found;
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Reached with flag 2 only if nothing matched; one hit is enough for a normal answer.
  if (found == 0) return send("2", "没有查询到股票的数据，请确认股票代码是否正确！", "");
  send("0", "", content);
}

void HandleChart(Portal& portal, const httplib::Request& req, httplib::Response& res) {
  const std::string kind = req.matches[1];
  const std::string code = req.matches[2];
  // Cuts off the market suffix, so "600519.sh" is looked up as "600519". The length test below is
  // needed because Find also matches parts of names, and a short text could hit a stock that way.
  const StockInfo* s = portal.quotes().Find(code.substr(0, 6));
  if (!s || code.size() < 6) {
    res.status = 404;
    res.set_content("no such stock", "text/plain; charset=utf-8");
    return;
  }
  const Quote q = QuoteBook::Make(*s, TradeDate(), TradingMinuteOf(portal.injection().quotesClock));
  // These defaults serve the kind "r"; the branches below change them for the other three.
  ChartKind k = ChartKind::kIntraday;
  int height = 160;
  if (kind == "rv") {
    k = ChartKind::kIntradayVolume;
    height = 80;
  } else if (kind == "k") {
    k = ChartKind::kDaily;
  } else if (kind == "kv") {
    k = ChartKind::kDailyVolume;
    height = 80;
  }
  // Quotes move in whole minutes, so a picture may be reused for one minute, whereas the SOAP
  // answers are marked no-store.
  res.set_header("Cache-Control", "max-age=60");
  res.set_content(DrawChart(q, k, 330, height), "image/png");
}

}  // namespace

void RegisterQuoteRoutes(httplib::Server& server, Portal& portal) {
  auto wsdl = [&portal](const httplib::Request& req, httplib::Response& res) {
    res.set_content(Wsdl(portal.BaseAddress(req)), "text/xml; charset=utf-8");
  };
  // The path is matched as a regular expression, so the dot is escaped to stand for itself.
  const std::string wsdlPattern = "/quotes/StockService/StockService\\.wsdl";
  server.Get(wsdlPattern, wsdl);
  // The address discovery posts a probe to the WSDL's address and reads the
  // service address from the answer: the WSDL itself.
  server.Post(wsdlPattern, wsdl);
  // On the service address a GET returns the description and a POST makes a call.
  server.Get(kServicePath, wsdl);
  server.Post(kServicePath, [&portal](const httplib::Request& req, httplib::Response& res) {
    HandleCall(portal, req, res);
  });
  // In the pattern "/+" means one or more slashes, so "/charts/stock/r/p3/600519.png" and
  // "/charts//stock/r/p3/600519.png" both match. The first group is the chart kind, the second the
  // code, in the order HandleChart reads them.
  server.Get("/charts/+stock/(r|rv)/p3/([A-Za-z0-9.]+)\\.png",
             [&portal](const auto& req, auto& res) { HandleChart(portal, req, res); });
  server.Get("/charts/+stock/(k|kv)/d3/([A-Za-z0-9.]+)\\.png",
             [&portal](const auto& req, auto& res) { HandleChart(portal, req, res); });
}

}  // namespace vxo::portal
