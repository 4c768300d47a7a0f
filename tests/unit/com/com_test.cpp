/*
 * Exercises the basic COM layer: text conversion, BSTR and VARIANT ownership, argument fetching
 * and class creation. The argument tests build a DISPPARAMS through Args, which reverses the
 * values and frees them, and then read it back by call position with DispGetParam. The ownership
 * tests use a counting object that never deletes itself, so its count can be read after the last
 * release. Class registration outlives a single call, so the test that registers a class also
 * removes it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/com.h"

using vxo::com::Bstr;
using vxo::com::Variant;

TEST(Text, Utf8AndUtf16RoundTrip) {
  const std::string samples[] = {"", "ascii", "发生错误：\nNO:MAIN001", "维克索工作室", "smile \xF0\x9F\x98\x80 end"};
  for (const auto& s : samples) {
    std::u16string w = Utf8ToUtf16(s);
    EXPECT_EQ(Utf16ToUtf8(w), s);
  }
  // A character above U+FFFF is four bytes in UTF-8 and two units in UTF-16.
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);  // a surrogate pair
  EXPECT_EQ(Utf8ToUtf16("维").size(), 1u);
}

// Each byte that cannot be decoded gives one U+FFFD: two for the overlong pair, three for the
// encoded surrogate, two for the sequence cut short. Good text around a bad byte survives. The
// first literal is split because a hex escape would otherwise take the following b as another
// digit.
TEST(Text, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong "/"
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xE7\xBB", u"\uFFFD\uFFFD"},           // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
  // Half a surrogate pair has no UTF-8 form; the expected bytes are U+FFFD encoded.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Bstr, LengthPrefixAndEmbeddedZeros) {
  // The zero in the middle must count as text, so the length cannot come from searching for a
  // terminator.
  const char16_t text[] = {u'a', 0, u'b'};
  BSTR b = SysAllocStringLen(text, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  // A terminator follows the three units and is not part of the length.
  EXPECT_EQ(b[3], 0);
  std::uint32_t bytes;
  // The four bytes before the text hold its length in bytes: 3 units of 2 bytes make 6. memcpy
  // reads them without treating text memory as an integer object.
  std::memcpy(&bytes, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(bytes, 6u);
  SysFreeString(b);
  // A null BSTR stands for the empty string, and freeing it is allowed.
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(BstrToUtf8(nullptr), "");
  SysFreeString(nullptr);
  Bstr s("宋体");
  EXPECT_EQ(SysStringLen(s.get()), 2u);
  EXPECT_EQ(s.Utf8(), "宋体");
}

// Arguments as a script engine passes them: the last one first.
struct Args {
  std::vector<VARIANT> v;
  DISPPARAMS dp{};
  // Takes over the values: the caller must not clear them as well. Call order (4, text) is stored
  // as rgvarg[0] = text and rgvarg[1] = 4. dp points into v, so v must not grow afterwards.
  explicit Args(std::vector<VARIANT> inCallOrder) : v(inCallOrder.rbegin(), inCallOrder.rend()) {
    dp.rgvarg = v.data();
    dp.cArgs = static_cast<UINT>(v.size());
  }
  ~Args() {
    for (auto& x : v) VariantClear(&x);
  }
};

TEST(DispGetParam, FetchesByPositionFromTheReversedArray) {
  Args a({MakeI4(4), MakeBstr("VXO://106|")});
  Variant code, text;
  // A marker value, to tell whether DispGetParam wrote the error index.
  UINT err = 99;
  ASSERT_EQ(DispGetParam(&a.dp, 0, VT_I4, &code, &err), S_OK);
  EXPECT_EQ(code.get().vt, VT_I4);
  EXPECT_EQ(code.get().lVal, 4);
  ASSERT_EQ(DispGetParam(&a.dp, 1, VT_BSTR, &text, &err), S_OK);
  EXPECT_EQ(BstrToUtf8(text.get().bstrVal), "VXO://106|");
  Variant missing;
  EXPECT_EQ(DispGetParam(&a.dp, 2, VT_BSTR, &missing, &err), DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(err, 99u);  // untouched for a missing argument
}

TEST(DispGetParam, ConversionsAndFailureCodes) {
  struct Case {
    VARIANT arg;
    VARTYPE to;
    HRESULT hr;
    LONG i4;          // expected for VT_I4
    const char* text;  // expected for VT_BSTR
  };
  // Text converts only if it is wholly a decimal number, blanks around it allowed. True becomes
  // -1, the value of VARIANT_TRUE, and False becomes a word rather than 0.
  std::vector<Case> cases = {
      {MakeBstr(" 201 "), VT_I4, S_OK, 201, nullptr},
      {MakeBstr("-7"), VT_I4, S_OK, -7, nullptr},
      {MakeBstr("abc"), VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {MakeBstr("0x10"), VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {MakeBstr("99999999999"), VT_I4, DISP_E_OVERFLOW, 0, nullptr},
      {MakeBool(true), VT_I4, S_OK, -1, nullptr},
      {MakeI4(65737), VT_I4, S_OK, 65737, nullptr},
      {MakeI4(42), VT_BSTR, S_OK, 0, "42"},
      {MakeBool(false), VT_BSTR, S_OK, 0, "False"},
      {MakeMissing(), VT_I4, DISP_E_PARAMNOTFOUND, 0, nullptr},
  };
  VARIANT r8;
  VariantInit(&r8);
  r8.vt = VT_R8;
  r8.dblVal = 2.5;  // rounds to even
  cases.push_back({r8, VT_I4, S_OK, 2, nullptr});
  VARIANT null;
  VariantInit(&null);
  null.vt = VT_NULL;
  cases.push_back({null, VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr});
  for (auto& c : cases) {
    // The value under test comes last in the call, so it sits at rgvarg[0]. Asking for position 1
    // while expecting error index 0 tells the two numberings apart. Args now owns the value and
    // frees it at the end of each round.
    Args a({MakeI4(1), c.arg});
    Variant out;
    UINT err = 77;
    HRESULT hr = DispGetParam(&a.dp, 1, c.to, &out, &err);
    EXPECT_EQ(hr, c.hr) << "vt " << c.arg.vt;
    if (hr == S_OK && c.to == VT_I4) {
      EXPECT_EQ(out.get().lVal, c.i4);
    }
    if (hr == S_OK && c.to == VT_BSTR) {
      EXPECT_EQ(BstrToUtf8(out.get().bstrVal), c.text);
    }
    if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW) {
      EXPECT_EQ(err, 0u);  // index in rgvarg
    }
  }
}

TEST(DispGetParam, FollowsByReferenceArguments) {
  LONG status = INET_E_RESOURCE_NOT_FOUND;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_I4 | VT_BYREF;
  ref.plVal = &status;
  // One positional argument and no named ones. Args is not used, because the variant only points
  // at status and there is nothing to reverse.
  DISPPARAMS dp{&ref, nullptr, 1, 0};
  Variant out;
  ASSERT_EQ(DispGetParam(&dp, 0, VT_I4, &out, nullptr), S_OK);
  EXPECT_EQ(out.get().lVal, status);
  VariantClear(&ref);  // by-reference: owns nothing
  EXPECT_EQ(status, INET_E_RESOURCE_NOT_FOUND);
}

TEST(Variant, CopyAndClearOwnTheirBstr) {
  VARIANT a = MakeBstr("hello");
  VARIANT b;
  VariantInit(&b);
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  // The copy has its own string, so clearing a below must leave b readable.
  EXPECT_NE(a.bstrVal, b.bstrVal);
  VariantClear(&a);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_EQ(BstrToUtf8(b.bstrVal), "hello");
  VariantClear(&b);
}

namespace {
// Lives on the stack, so Release only counts and never deletes.
class Counted final : public IDispatch {
 public:
  int refs = 0;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return S_OK; }
};
}  // namespace

TEST(Variant, DispatchReferencesAreCounted) {
  Counted obj;
  // MakeDispatch adds a reference of its own; the copy adds a second, and each VariantClear gives
  // one back.
  VARIANT v = MakeDispatch(&obj);
  EXPECT_EQ(obj.refs, 1);
  VARIANT c;
  VariantInit(&c);
  VariantCopy(&c, &v);
  EXPECT_EQ(obj.refs, 2);
  VariantClear(&v);
  VariantClear(&c);
  EXPECT_EQ(obj.refs, 0);
}

TEST(Classes, CreateRegisteredClassOnly) {
  const CLSID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  Counted obj;
  // A non-null start value shows that a failed creation sets the pointer to null.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(out, nullptr);
  // The factory refers to the local obj, so it has to be unregistered before this test returns.
  CoRegisterClass(other, [&](REFIID riid, void** ppv) { return obj.QueryInterface(riid, ppv); });
  // Several contexts may be allowed at once; the registered class is found all the same.
  EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IDispatch*>(&obj));
  EXPECT_EQ(obj.refs, 1);
  // A non-null outer object asks for aggregation, which is refused even for a registered class.
  EXPECT_EQ(CoCreateInstance(other, &obj, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  // A null factory removes the registration.
  CoRegisterClass(other, nullptr);
  EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
}

