// The browser control's page calls under Xvfb: the script object's names
// follow the page, through the container as the windows call and straight
// through the document's script object.
#include "integration/browser/container_fixture.h"

using namespace vxo::testing;
using vxo::com::ComPtr;
using vxo::com::Variant;

namespace {

std::string Page(const std::string& script) {
  return std::string(PageHead()) + "<script>" + script + "</script></head><body>p</body></html>";
}

class ControlTest : public ContainerTest {
 protected:
  ComPtr<IDispatch> Script() {
    ComPtr<IHTMLDocument2> document;
    ComPtr<IDispatch> script;
    if (browser->Document()) browser->Document()->QueryInterface(IID_IHTMLDocument2, document.PutVoid());
    if (document) document->get_Script(script.Put());
    return script;
  }
  static HRESULT IdOf(IDispatch* script, std::u16string name, DISPID* id) {
    LPOLESTR names[] = {name.data()};
    return script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, id);
  }
  static HRESULT Call(IDispatch* script, DISPID id, VARIANT* result) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return script->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &none, result, nullptr, nullptr);
  }
};

}  // namespace

TEST_F(ControlTest, PageFunctionNamesFollowThePage) {
  Load("a.html", Page("function F(){ return 1; } function Spoil(){ F = 1; return 0; }"));
  ComPtr<IDispatch> script = Script();
  ASSERT_TRUE(script);
  DISPID f = DISPID_UNKNOWN, g = DISPID_UNKNOWN;
  ASSERT_EQ(IdOf(script.Get(), u"F", &f), S_OK);
  Variant result;
  ASSERT_EQ(Call(script.Get(), f, &result), S_OK);
  EXPECT_EQ(result.get().lVal, 1);
  EXPECT_EQ(IdOf(script.Get(), u"Missing", &g), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(g, DISPID_UNKNOWN);

  // The page turns F into a number: the known id finds no function, and
  // from then on the name is unknown.
  ASSERT_TRUE(browser->CallPageFunction("Spoil", nullptr));
  Variant none;
  EXPECT_EQ(Call(script.Get(), f, &none), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(IdOf(script.Get(), u"F", &g), DISP_E_UNKNOWNNAME);
  EXPECT_FALSE(browser->CallPageFunction("F", nullptr));

  // A new page knows none of the old one's functions.
  Load("b.html", Page("function G(){ return 2; }"));
  EXPECT_EQ(Script().Get(), script.Get()) << "one script object for the control's document";
  EXPECT_EQ(IdOf(script.Get(), u"F", &g), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(Call(script.Get(), f, &none), DISP_E_MEMBERNOTFOUND);
  Variant two;
  EXPECT_TRUE(browser->CallPageFunction("G", &two));
  EXPECT_EQ(two.get().lVal, 2);

  // Back on the first page the name is a function again, with its old id.
  Load("a.html", Page("function F(){ return 3; }"));
  DISPID again = DISPID_UNKNOWN;
  ASSERT_EQ(IdOf(script.Get(), u"F", &again), S_OK);
  EXPECT_EQ(again, f);
  Variant three;
  EXPECT_TRUE(browser->CallPageFunction("F", &three));
  EXPECT_EQ(three.get().lVal, 3);
}

// The script object keeps the names a document answered as functions: a
// known name is not looked up again until the next document, or until a
// call finds it gone.
TEST_F(ControlTest, AFunctionNameIsLookedUpOncePerDocument) {
  Load("a.html", Page("function F(){ return 1; } function DropF(){ F = 1; return 0; }"
                      "function MakeF(){ window.F = function () { return 1; }; return 0; }"));
  ComPtr<IDispatch> script = Script();
  ASSERT_TRUE(script);
  DISPID f = DISPID_UNKNOWN, g = DISPID_UNKNOWN;
  EXPECT_EQ(IdOf(script.Get(), u"F", &f), S_OK);
  EXPECT_EQ(IdOf(script.Get(), u"G", &g), DISP_E_UNKNOWNNAME);
  // The page replaces its function by a number: the known name still
  // answers, the call finds nothing, and from then on the name is unknown.
  ASSERT_TRUE(browser->CallPageFunction("DropF", nullptr));
  EXPECT_EQ(IdOf(script.Get(), u"F", &f), S_OK);
  Variant none;
  EXPECT_EQ(Call(script.Get(), f, &none), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(IdOf(script.Get(), u"F", &g), DISP_E_UNKNOWNNAME);
  // A new document knows none of the old one's names.
  ASSERT_TRUE(browser->CallPageFunction("MakeF", nullptr));
  EXPECT_EQ(IdOf(script.Get(), u"F", &f), S_OK);
  Load("b.html", Page("function G(){ return 1; }"));
  EXPECT_EQ(IdOf(script.Get(), u"F", &g), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(IdOf(script.Get(), u"G", &g), S_OK);
}
