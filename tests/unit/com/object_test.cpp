/*
 * Tests reference counting, interface lookup and smart pointers on small made-up interfaces, and
 * the shortening of compiler-made function names. Disc combines two interface chains and sets a
 * flag in its destructor, so a test can see both which face answered and when the object went.
 * Most tests hold objects through ComPtr and compare RefCount after each step; a few use raw
 * pointers to pin down who owns a reference. The flag is written on destruction, so it is declared
 * before the pointers and outlives them.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/object.h"

using vxo::com::ComObject;
using vxo::com::ComPtr;
using vxo::com::DispatchObject;
using vxo::com::Make;

namespace {

// Test interface number N, extending B. Number() tells the face a call came
// in on.
template <int N>
struct Face {};
template <int N, class B>
class ITest : public B {
 public:
  // Only the last byte varies, so each N must be used for just one interface.
  static constexpr IID kIid = {0x1, 0x2, 0x3, {1, 2, 3, 4, 5, 6, 7, N}};
  using Base = B;
  // The tag parameter gives each face its own overload. With the same signature throughout, one
  // override would serve all faces and the answer could not tell them apart.
  virtual int Number(Face<N>) = 0;

 protected:
  // Protected and not virtual: nobody can delete an object through an interface pointer, only
  // Release ends it.
  ~ITest() = default;
};
using IShape = ITest<1, IUnknown>;
using ICircle = ITest<2, IShape>;
using ILabel = ITest<3, IDispatch>;
using IOther = ITest<4, IUnknown>;

// A labelled circle; tells its test when it is gone.
class Disc final : public DispatchObject<ICircle, ILabel> {
 public:
  explicit Disc(bool* gone) : gone_(gone) {}
  int Number(Face<1>) override { return 1; }
  int Number(Face<2>) override { return 2; }
  int Number(Face<3>) override { return 3; }

 private:
  // Private, so a Disc cannot live on the stack or be deleted by a test; it goes when its last
  // reference does.
  ~Disc() override { *gone_ = true; }
  bool* gone_;
};

// Has one interface and no IDispatch, for the queries that must fail.
class Plain final : public ComObject<IShape> {
 public:
  int Number(Face<1>) override { return 1; }
};

TEST(ComObject, LastReleaseDeletes) {
  bool gone = false;
  auto* disc = new Disc(&gone);
  // A new object starts at 0, so whoever creates it with plain new must add the first reference.
  EXPECT_EQ(disc->RefCount(), 0u);  // nobody holds it yet
  EXPECT_EQ(disc->AddRef(), 1u);
  EXPECT_EQ(disc->AddRef(), 2u);
  EXPECT_EQ(disc->Release(), 1u);
  EXPECT_FALSE(gone);
  // The object is deleted here; from now on only the flag may be read, not disc.
  EXPECT_EQ(disc->Release(), 0u);
  EXPECT_TRUE(gone);
}

TEST(ComObject, QueryInterfaceAnswersListedFacesAndWhatTheyExtend) {
  bool gone = false;
  ComPtr<Disc> disc = Make<Disc>(&gone);
  ASSERT_EQ(disc->RefCount(), 1u);
  // The expected addresses come from static casts. IUnknown can be reached through both ICircle
  // and ILabel, so those casts name the path, and the path through the first listed interface is
  // the one expected.
  struct Case {
    const IID& iid;
    void* expected;
  } cases[] = {
      {ICircle::kIid, static_cast<ICircle*>(disc.Get())},
      {IShape::kIid, static_cast<IShape*>(static_cast<ICircle*>(disc.Get()))},
      {ILabel::kIid, static_cast<ILabel*>(disc.Get())},
      {IID_IDispatch, static_cast<IDispatch*>(static_cast<ILabel*>(disc.Get()))},
      {IID_IUnknown, static_cast<IUnknown*>(static_cast<ICircle*>(disc.Get()))},
  };
  for (const auto& c : cases) {
    void* out = nullptr;
    EXPECT_EQ(disc->QueryInterface(c.iid, &out), S_OK) << GuidToString(c.iid);
    EXPECT_EQ(out, c.expected) << GuidToString(c.iid);
    // One reference is held by disc and one by out; the Release below returns the count to 1 for
    // the next case.
    EXPECT_EQ(disc->RefCount(), 2u) << "one reference per answer";
    disc->Release();
  }
  // The faces really are the object's.
  EXPECT_EQ(disc.As<IShape>()->Number(Face<1>{}), 1);
  EXPECT_EQ(disc.As<ICircle>()->Number(Face<2>{}), 2);
  EXPECT_EQ(disc.As<ILabel>()->Number(Face<3>{}), 3);
  EXPECT_EQ(disc->RefCount(), 1u);
  EXPECT_FALSE(gone);
}

// COM compares objects by their IUnknown pointer. Disc contains more than one IUnknown base, at
// different addresses, so every face must answer with the same one.
TEST(ComObject, IUnknownIsTheSameWhicheverFaceIsAsked) {
  bool gone = false;
  ComPtr<Disc> disc = Make<Disc>(&gone);
  ComPtr<IUnknown> fromCircle = ComPtr<ICircle>(disc).As<IUnknown>();
  ComPtr<IUnknown> fromLabel = ComPtr<ILabel>(disc).As<IUnknown>();
  ComPtr<IUnknown> fromDispatch = ComPtr<ILabel>(disc).As<IDispatch>().As<IUnknown>();
  ASSERT_TRUE(fromCircle);
  EXPECT_EQ(fromCircle.Get(), fromLabel.Get());
  EXPECT_EQ(fromCircle.Get(), fromDispatch.Get());
}

TEST(ComObject, UnknownInterfaceAndMissingOutParameter) {
  bool gone = false;
  ComPtr<Disc> disc = Make<Disc>(&gone);
  // A non-null start value shows that the refused query clears the pointer.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(disc->QueryInterface(IOther::kIid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(disc->QueryInterface(IShape::kIid, nullptr), E_POINTER);
  // Neither failed query may leave a reference behind.
  EXPECT_EQ(disc->RefCount(), 1u);
  // A single face answers only itself and IUnknown.
  ComPtr<Plain> plain = Make<Plain>();
  EXPECT_TRUE(plain.As<IShape>());
  EXPECT_TRUE(plain.As<IUnknown>());
  EXPECT_FALSE(plain.As<IDispatch>());
  EXPECT_EQ(plain->RefCount(), 1u);
}

TEST(ComObject, DispatchWithoutMembers) {
  bool gone = false;
  // The temporary pointer from Make is gone after this line, so d holds the only reference and its
  // Reset below ends the object.
  ComPtr<IDispatch> d = Make<Disc>(&gone).As<IDispatch>();
  ASSERT_TRUE(d);
  UINT count = 9;
  EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  std::u16string name = u"Radius";
  // Two names are passed to check that every id is overwritten, not just the first.
  LPOLESTR names[] = {name.data(), name.data()};
  DISPID ids[] = {5, 6};
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  // The null parameter block must not be touched, since no member exists to receive it.
  EXPECT_EQ(d->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  d.Reset();
  EXPECT_TRUE(gone);
}

TEST(ComPtr, CopiesCountAndDestructionReleases) {
  bool gone = false;
  {
    ComPtr<Disc> a = Make<Disc>(&gone);
    ComPtr<Disc> b = a;
    EXPECT_EQ(a->RefCount(), 2u);
    ComPtr<ICircle> face = a;  // to an interface of the object
    EXPECT_EQ(a->RefCount(), 3u);
    // A move hands the reference over, so the count stays at 3 and b ends up empty.
    ComPtr<Disc> moved = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(a->RefCount(), 3u);
    moved = a;  // same object: no change
    EXPECT_EQ(a->RefCount(), 3u);
    // Going through a reference makes the next line a true self-assignment, which must leave both
    // pointer and count alone.
    ComPtr<Disc>& same = moved;
    moved = same;
    EXPECT_EQ(a->RefCount(), 3u);
    face = nullptr;
    EXPECT_EQ(a->RefCount(), 2u);
  }
  EXPECT_TRUE(gone);
}

TEST(ComPtr, AttachDetachAndOutParameters) {
  bool gone = false;
  auto* raw = new Disc(&gone);
  // This is the reference that Attach takes over; Detach later gives it back without releasing it.
  raw->AddRef();
  ComPtr<Disc> p;
  p.Attach(raw);  // adopts the reference
  EXPECT_EQ(raw->RefCount(), 1u);
  Disc* back = p.Detach();
  EXPECT_FALSE(p);
  EXPECT_EQ(back->RefCount(), 1u);
  // False means the pointer takes the existing reference instead of adding one, so the count stays
  // at 1.
  ComPtr<Disc> adopted(back, false);
  EXPECT_EQ(back->RefCount(), 1u);

  // Put releases what was held before the call fills it.
  bool otherGone = false;
  // The only reference to a second Disc, so its flag shows the moment PutVoid lets go of it.
  ComPtr<IShape> shape = Make<Disc>(&otherGone);
  EXPECT_EQ(adopted->QueryInterface(IShape::kIid, shape.PutVoid()), S_OK);
  EXPECT_TRUE(otherGone);
  // One reference for adopted and one for shape, which now points at the first Disc.
  EXPECT_EQ(back->RefCount(), 2u);

  IShape* copy = nullptr;
  EXPECT_EQ(shape.CopyTo(&copy), S_OK);
  EXPECT_EQ(copy, shape.Get());
  EXPECT_EQ(back->RefCount(), 3u);
  copy->Release();
  // The cast gives the null pointer the type of a real out parameter.
  EXPECT_EQ(shape.CopyTo(static_cast<IShape**>(nullptr)), E_POINTER);
  shape.Reset();
  adopted.Reset();
  EXPECT_TRUE(gone);
}

TEST(ComPtr, AsOnNothingIsNothing) {
  // There is no object to ask, so As has to return an empty pointer instead of calling through
  // null.
  ComPtr<IShape> none;
  EXPECT_FALSE(none.As<IUnknown>());
}

namespace names {
// Feeds real compiler output to MethodName, including the template form, where the compiler
// appends the type arguments.
struct Probe {
  std::string Method(int, const char*) const { return vxo::com::MethodName(__PRETTY_FUNCTION__); }
  template <class T>
  std::string Templated(T) { return vxo::com::MethodName(__PRETTY_FUNCTION__); }
};
}  // namespace names

TEST(MethodName, ClassAndMethodOutOfTheCompilersName) {
  names::Probe probe;
  EXPECT_EQ(probe.Method(1, "x"), "Probe::Method");
  EXPECT_EQ(probe.Templated(2), "Probe::Templated");
  // Spellings from different compilers. The class and method have to be found despite colons in
  // the return type and template arguments, parentheses in the anonymous namespace, and a trailing
  // list of template types. A function outside any class keeps just its name.
  const std::pair<const char*, const char*> cases[] = {
      {"virtual HRESULT VXOLIB::VXOWebBrowser::GetHostInfo(DOCHOSTUIINFO*)", "VXOWebBrowser::GetHostInfo"},
      {"virtual HRESULT vxo::(anonymous namespace)::Site::Exec(const GUID *, DWORD)", "Site::Exec"},
      {"ULONG vxo::com::Holder<T>::Release() [with T = std::map<int, int>]", "Holder<T>::Release"},
      {"std::map<int, int> a::Box<std::pair<int, int> >::Get(int)", "Box<std::pair<int, int> >::Get"},
      {"void Free()", "Free"},
  };
  for (auto& [pretty, expected] : cases) EXPECT_EQ(vxo::com::MethodName(pretty), expected) << pretty;
}

}  // namespace
