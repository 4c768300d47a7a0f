// The stock-quote SOAP service and the chart pictures, against a running
// portal.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "portal/src/quotes.h"
#include "portal/src/xml.h"
#include "tests/unit/portal/portal_fixture.h"

namespace vxo::portal::testing {
namespace {

constexpr char kKey[] = "0123456789abcdef0123456789abcdef";
// The request element, the SOAPAction header and the WSDL's targetNamespace all use this text, so
// it has to match the namespace that the portal writes.
constexpr char kNs[] = "http://velmora.invalid/StockService/";

// Portals started with the default configuration have no key and refuse every quote, so tests that
// expect figures start from this one.
PortalConfig WithKey() {
  PortalConfig cfg;
  cfg.quotesApiKey = kKey;
  return cfg;
}

// The request body the pages' SOAP client writes.
std::string Envelope(const std::string& method, const std::string& apikey, const std::string& keyword) {
  // Key and keyword are escaped, so a keyword such as <&>"' still makes a well-formed request and
  // reaches the lookup. The method becomes an element name and is inserted as it is.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body><" +
         method + " xmlns=\"" + kNs + "\"><apikey>" + XmlEscape(apikey) + "</apikey><keyword>" +
         XmlEscape(keyword) + "</keyword></" + method + "></soap:Body></soap:Envelope>";
}

// Text of every element named `name` (no nesting inside), in order.
std::vector<std::string> All(const std::string& xml, const std::string& name) {
  std::vector<std::string> out;
  // The whole tag is matched, with its brackets, so a search for "vol" does not stop at "nvol" or
  // "invol". An element with attributes or in the short form <name/> is not found.
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  for (std::size_t p = 0; (p = xml.find(open, p)) != std::string::npos;) {
    const auto end = xml.find(close, p);
    if (end == std::string::npos) break;
    out.push_back(xml.substr(p + open.size(), end - p - open.size()));
    // Going on from the closing tag is enough, since it cannot match the opening one. In
    // "<a>1</a><a>2</a>" the first pass takes "1" and sets p to 4, and the next search finds the
    // second element at 8.
    p = end;
  }
  return out;
}

std::string First(const std::string& xml, const std::string& name) {
  auto all = All(xml, name);
  // The marker keeps an absent element apart from one that is present but empty.
  return all.empty() ? std::string("<missing>") : all.front();
}

// gtest builds a new fixture for each test, so each gets a portal of its own on a free port,
// stopped again when the fixture is destroyed.
class QuoteServiceTest : public ::testing::Test {
 protected:
  httplib::Result Call(const std::string& method, const std::string& apikey, const std::string& keyword) {
    auto c = server_.Client();
    // The query string imitates a page that adds a changing number to the address; the route must
    // match without regard to it. The method is named twice, in the header and in the body.
    return c.Post("/quotes/StockService/Service?random_download_url=42",
                  {{"SOAPAction", std::string(kNs) + method}}, Envelope(method, apikey, keyword),
                  "text/xml; charset=utf-8");
  }
  PortalServer server_{WithKey()};
};

TEST_F(QuoteServiceTest, DiscoveryFindsTheServiceAddress) {
  auto c = server_.Client();
  auto wsdl = c.Get("/quotes/StockService/StockService.wsdl?wsdl");
  ASSERT_TRUE(wsdl);
  ASSERT_EQ(wsdl->status, 200);
  EXPECT_NE(wsdl->body.find("xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\""), std::string::npos);
  EXPECT_NE(wsdl->body.find("xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\""), std::string::npos);
  EXPECT_NE(wsdl->body.find(std::string("targetNamespace=\"") + kNs + "\""), std::string::npos);

  // The probe: any method, posted to the WSDL's own address.
  auto probe = c.Post("/quotes/StockService/StockService.wsdl?random_download_url=7",
                      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><vexo "
                      "xmlns=\"http://vexo.invalid/\"><Sender>vexo.invalid</Sender></vexo></soap:Body>"
                      "</soap:Envelope>",
                      "text/xml; charset=utf-8");
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->status, 200);
  // The port is chosen when the server binds, so the address in the WSDL can only be right if the
  // portal was told its bound port. base() already ends in a slash.
  const std::string service = server_.base() + "quotes/StockService/Service";
  EXPECT_NE(probe->body.find("<soap:address location=\"" + service + "\"/>"), std::string::npos)
      << probe->body;
  // The service address answers its own WSDL.
  auto again = c.Get("/quotes/StockService/Service?wsdl");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, wsdl->body);
}

TEST_F(QuoteServiceTest, SingleStockAnswersEveryFigure) {
  // One stock is asked for by bare code, by code with an upper-case market suffix, by full name,
  // and by part of the name with spaces around it.
  for (const char* keyword : {"600519", "600519.SH", "贵州茅台", " 茅台 "}) {
    SCOPED_TRACE(keyword);
    auto r = Call("getStockPrice", kKey, keyword);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    // ParseSoapCall is the portal's parser for requests. Here it serves to check that the answer
    // is well-formed before the plain text searches below.
    ASSERT_TRUE(ParseSoapCall(r->body)) << "well-formed envelope";
    EXPECT_EQ(First(r->body, "flag"), "0");
    EXPECT_EQ(All(r->body, "data").size(), 1u);
    for (const char* f : {"code", "name", "price", "closed", "open", "high", "low", "updownprice",
                          "updownscale", "transhand", "profrate", "nvol", "vol", "invol", "outvol",
                          "date", "time"}) {
      EXPECT_NE(First(r->body, f), "<missing>") << f;
    }
    // Just the six digits are compared, so the answer may carry a market suffix after them.
    EXPECT_EQ(First(r->body, "code").substr(0, 6), "600519");
    EXPECT_EQ(First(r->body, "name"), "贵州茅台");
  }
}

TEST_F(QuoteServiceTest, RisingAndFallingStocksHaveConsistentFigures) {
  struct Case {
    std::string code;
    bool rising;
  };
  // Two stocks that rise and two that fall, so that the signs of the change and of the percentage
  // are checked both ways.
  for (const Case& k : std::vector<Case>{{"600519", true}, {"300750", true}, {"000858", false}, {"600276", false}}) {
    SCOPED_TRACE(k.code);
    auto r = Call("getStockPrice", kKey, k.code);
    ASSERT_TRUE(r);
    const double price = std::stod(First(r->body, "price")), closed = std::stod(First(r->body, "closed"));
    const double high = std::stod(First(r->body, "high")), low = std::stod(First(r->body, "low"));
    const double open = std::stod(First(r->body, "open"));
    const double change = std::stod(First(r->body, "updownprice"));
    const double pct = std::stod(First(r->body, "updownscale"));
    EXPECT_EQ(price > closed, k.rising);
    // The figures are parsed from rounded text. The tolerance allows a difference of one in the
    // second decimal, with a little room for floating point.
    EXPECT_NEAR(change, price - closed, 0.011);
    EXPECT_NEAR(pct, (price - closed) / closed * 100, 0.011);
    // The day's high must cover both the opening and the current price, and the low must lie at or
    // under both.
    EXPECT_GE(high, std::max(price, open));
    EXPECT_LE(low, std::min(price, open));
    // These are whole numbers and must add up exactly, so no tolerance is used.
    EXPECT_EQ(std::stol(First(r->body, "vol")),
              std::stol(First(r->body, "invol")) + std::stol(First(r->body, "outvol")));
    // The same stock answers the same figures again.
    auto again = Call("getStockPrice", kKey, k.code);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, r->body);
  }
}

TEST(QuoteClockTest, TradingMinutesOfTheClock) {
  // Minutes count trading time only. 10:00 is 30, the morning ends at 120 and stays there over the
  // break until 13:00, and 14:00 is 120 + 60 = 180. Times before the opening give 0 and times
  // after the close 240. Anything but "close", "live" or a valid two-digit HH:MM gives -1.
  struct Case {
    const char* clock;
    int minute;
  } cases[] = {{"close", 240}, {"09:00", 0},  {"09:30", 0},   {"10:00", 30},  {"11:30", 120}, {"12:15", 120},
               {"13:00", 120}, {"14:00", 180}, {"15:00", 240}, {"23:59", 240}, {"9:30", -1},   {"24:00", -1},
               {"10:60", -1},  {"10:00x", -1}, {"", -1},       {"noon", -1}};
  for (const Case& c : cases) EXPECT_EQ(TradingMinuteOf(c.clock), c.minute) << c.clock;
  const int live = TradingMinuteOf("live");
  // "live" depends on when the test runs, so only its range can be checked.
  EXPECT_TRUE(live >= 0 && live <= 240);
}

// Through the day a stock moves along its seeded series (the same in every
// run) and reaches its trend at the close; high, low and volume grow.
TEST(QuoteClockTest, PricesMoveDuringTheDayTheSameEveryRun) {
  PortalConfig cfg = WithKey();
  // This test moves the clock through /portal-control while the portal runs. The second portal
  // below has its time set before it starts and leaves this switch alone.
  cfg.control = true;
  cfg.quotesClock = "09:30";
  PortalServer server{cfg};
  auto c = server.Client();
  auto quote = [&](const std::string& code) {
    auto r = c.Post("/quotes/StockService/Service", {{"SOAPAction", std::string(kNs) + "getStockPrice"}},
                    Envelope("getStockPrice", kKey, code), "text/xml; charset=utf-8");
    // An ASSERT cannot be used in a lambda that returns a value. After a failed request the empty
    // text makes First return "<missing>", and std::stod then throws, so the test does not go on
    // with invented figures.
    EXPECT_TRUE(r);
    return r ? r->body : std::string();
  };
  const std::string open = quote("300750");
  EXPECT_EQ(First(open, "time"), "09:30:00");
  EXPECT_LT(std::abs(std::stod(First(open, "updownscale"))), 1.0) << "near the close at the open";
  std::vector<double> prices;
  for (const char* at : {"10:15", "11:00", "13:30", "14:30", "15:00"}) {
    // The clock is changed before the quote is asked for, so each price belongs to the time
    // checked below.
    ASSERT_EQ(c.Get(std::string("/portal-control/injection?quotes_clock=") + at)->status, 200);
    const std::string q = quote("300750");
    prices.push_back(std::stod(First(q, "price")));
    EXPECT_EQ(First(q, "time"), std::string(at) + ":00");
    // Volume and high are compared with their values at the opening, not with those of the step
    // before.
    EXPECT_GE(std::stol(First(q, "vol")), std::stol(First(open, "vol")));
    EXPECT_GE(std::stod(First(q, "high")), std::stod(First(open, "high")));
  }
  EXPECT_NE(prices.front(), prices.back()) << "the price moves";
  // Compared as text, which also fixes the two decimals of the figure.
  EXPECT_EQ(First(quote("300750"), "updownscale"), "7.30") << "the seeded trend at the close";
  // The control address refuses a time that TradingMinuteOf does not accept.
  EXPECT_EQ(c.Get("/portal-control/injection?quotes_clock=noon")->status, 400);
  // Another portal started at the same time of day answers the same.
  PortalConfig again = WithKey();
  again.quotesClock = "13:30";
  PortalServer other{again};
  auto r = other.Client().Post("/quotes/StockService/Service", {{"SOAPAction", std::string(kNs) + "getStockPrice"}},
                               Envelope("getStockPrice", kKey, "300750"), "text/xml; charset=utf-8");
  ASSERT_TRUE(r);
  // Index 2 is the price taken at 13:30, after those of 10:15 and 11:00. Both numbers are parsed
  // from printed text, so an exact comparison is fair.
  EXPECT_EQ(std::stod(First(r->body, "price")), prices[2]);
}

TEST_F(QuoteServiceTest, ComparisonAnswersOneFullInfoPerKnownStockInOrder) {
  // The keywords are split at the ASCII comma and at the full-width one, and spaces around them do
  // not matter. The unknown fourth keyword is skipped without an error: four keywords give three
  // answers and flag 0.
  auto r = Call("getStockMulPrice", kKey, "600519, 000001，比亚迪,nothing");
  ASSERT_TRUE(r);
  EXPECT_EQ(First(r->body, "flag"), "0");
  EXPECT_EQ(All(r->body, "fullInfo").size(), 3u);
  EXPECT_EQ(All(r->body, "name"), (std::vector<std::string>{"贵州茅台", "平安银行", "比亚迪"}));
}

TEST_F(QuoteServiceTest, RefusalsCarryANonZeroFlagAndAnInfoText) {
  struct Case {
    std::string method, key, keyword;
  };
  // The first three cases have a key that does not match. The others have the right key but a
  // keyword that finds no stock, including one made of markup characters and one of spaces only.
  for (const Case& k : std::vector<Case>{{"getStockPrice", "ffffffffffffffffffffffffffffffff", "600519"},
                                         {"getStockPrice", "", "600519"},
                                         {"getStockMulPrice", "wrong", "600519,000001"},
                                         {"getStockPrice", kKey, "999999"},
                                         {"getStockPrice", kKey, "<&>\"'"},
                                         {"getStockPrice", kKey, "   "},
                                         {"getStockMulPrice", kKey, "nothing,none"}}) {
    SCOPED_TRACE(k.method + " " + k.key + " " + k.keyword);
    auto r = Call(k.method, k.key, k.keyword);
    ASSERT_TRUE(r);
    // A refusal is an ordinary answer with status 200, and a client has to read the flag. Requests
    // that cannot be understood get a fault with status 500 instead.
    EXPECT_EQ(r->status, 200);
    ASSERT_TRUE(ParseSoapCall(r->body)) << "still well-formed: " << r->body;
    EXPECT_NE(First(r->body, "flag"), "0");
    EXPECT_NE(First(r->body, "info"), "");
    EXPECT_TRUE(All(r->body, "data").empty());
    EXPECT_TRUE(All(r->body, "fullInfo").empty());
  }
}

TEST(QuoteServiceKeyTest, WithoutAConfiguredKeyEveryKeyIsRefused) {
  PortalServer server;  // no key in the configuration
  auto c = server.Client();
  for (const std::string& key : {std::string(), std::string(kKey)}) {
    // No SOAPAction header is sent here, and the service answers with a flag all the same.
    auto r = c.Post("/quotes/StockService/Service", Envelope("getStockPrice", key, "600519"), "text/xml");
    ASSERT_TRUE(r);
    EXPECT_EQ(First(r->body, "flag"), "1");
  }
}

TEST_F(QuoteServiceTest, BrokenRequestsGetASoapFault) {
  auto c = server_.Client();
  // Four ways to fail: no XML at all, tags closed in the wrong order, a document type that
  // declares an entity, and a well-formed envelope whose method does not exist.
  for (const std::string& body :
       {std::string("not xml"), std::string("<a><b></a>"),
        std::string("<!DOCTYPE x [<!ENTITY e \"boom\">]><soap:Envelope xmlns:soap=\"s\"><soap:Body><getStockPrice>"
                    "<keyword>&e;</keyword></getStockPrice></soap:Body></soap:Envelope>"),
        Envelope("dropTables", kKey, "600519")}) {
    SCOPED_TRACE(body);
    auto r = c.Post("/quotes/StockService/Service", body, "text/xml");
    ASSERT_TRUE(r);
    // SOAP 1.1 over HTTP sends a fault with status 500.
    EXPECT_EQ(r->status, 500);
    EXPECT_NE(r->body.find("<soap:Fault><faultcode>soap:Client</faultcode>"), std::string::npos);
  }
}

// Decodes a PNG with cairo (libpng) and returns its size; {-1, -1} when
// the data is no picture.
std::pair<int, int> PngSize(const std::string& png) {
  // cairo asks for the data in pieces, so the position has to survive from one call to the next.
  struct Reader {
    const std::string* data;
    std::size_t pos;
  } reader{&png, 0};
  // A lambda without captures converts to the plain function pointer that cairo takes, which is
  // why the reader comes in through `closure`.
  auto read = [](void* closure, unsigned char* out, unsigned int length) -> cairo_status_t {
    auto* r = static_cast<Reader*>(closure);
    // A request past the end is an error and not a short read, so a truncated picture does not
    // decode.
    if (r->pos + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data->data() + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
  };
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> s(
      cairo_image_surface_create_from_png_stream(read, &reader), cairo_surface_destroy);
  // cairo hands back a surface in an error state instead of a null pointer, so the status must be
  // checked before the size means anything. The unique_ptr releases the surface on both ways out.
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return {-1, -1};
  return {cairo_image_surface_get_width(s.get()), cairo_image_surface_get_height(s.get())};
}

TEST_F(QuoteServiceTest, ChartPicturesDecodeAtTheirSizes) {
  struct Case {
    std::string path;
    int width, height;
  };
  auto c = server_.Client();
  // All pictures are 330 wide. Those under r and k are 160 high, and those under rv and kv 80.
  for (const Case& k : std::vector<Case>{{"/charts/stock/r/p3/600519.png", 330, 160},
                                         {"/charts/stock/rv/p3/600519.png", 330, 80},
                                         {"/charts/stock/k/d3/000001.png", 330, 160},
                                         {"/charts/stock/kv/d3/000001.png", 330, 80},
                                         // G_CHARTPATH ends in "/" and the paths start with one.
                                         {"/charts//stock/r/p3/002594.png", 330, 160}}) {
    SCOPED_TRACE(k.path);
    auto r = c.Get(k.path);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(PngSize(r->body), std::make_pair(k.width, k.height));
  }
  // Rising and falling stocks get different pictures; unknown codes none.
  auto up = c.Get("/charts/stock/r/p3/600519.png"), down = c.Get("/charts/stock/r/p3/000858.png");
  ASSERT_TRUE(up && down);
  // Only a difference in the bytes is checked here, not what the pictures show.
  EXPECT_NE(up->body, down->body);
  auto missing = c.Get("/charts/stock/r/p3/999999.png");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

}  // namespace
}  // namespace vxo::portal::testing
