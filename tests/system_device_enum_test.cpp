// The system device enumerator over the device catalogue: what a category's enumerator hands
// out and in which order, the monikers' binding, property bags, display names and equality,
// revocation, and the fake compressor that other tests enter into the catalogue. The stock
// entries of the video compressor category are set aside, so each test sees only its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/bounded.h"
#include "fixtures/device_category_aside.h"
#include "fixtures/fake_compressor.h"
#include "fixtures/graph_harness.h"
#include "fixtures/video_types.h"
#include "platform/com/item_moniker.h"
#include "platform/com/property_bag.h"
#include "platform/com/task_memory.h"
#include "platform/filters/device_catalogue.h"
#include "platform/filters/device_moniker.h"
#include "platform/filters/system_device_enum.h"
#include "platform/media/capture_interfaces.h"
#include "platform/media/media_guids.h"

namespace {

constexpr CLSID kTestCategory = {0x0C47E501, 0x7A2B, 0x4C3D, {0x9E, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
// A class id that no class is registered under.
constexpr CLSID kUnregistered = {0x6A3F1234, 0x2C41, 0x4E8B, {0xA1, 0x5D, 0x3C, 0x77, 0x09, 0xE2, 0x4B, 0x10}};
const char16_t* const kNoName = u"<no friendly name>";

ComPtr<ICreateDevEnum> MakeDeviceEnum() {
  ComPtr<ICreateDevEnum> deviceEnum;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                   deviceEnum.put_void()));
  return deviceEnum;
}

ComPtr<IEnumMoniker> Enumerate(REFCLSID category, HRESULT* hr = nullptr) {
  ComPtr<IEnumMoniker> monikers;
  ComPtr<ICreateDevEnum> deviceEnum = MakeDeviceEnum();
  if (!deviceEnum) return monikers;
  const HRESULT result = deviceEnum->CreateClassEnumerator(category, monikers.put(), 0);
  if (hr) *hr = result;
  return monikers;
}

std::vector<ComPtr<IMoniker>> AllMonikers(IEnumMoniker* monikers) {
  std::vector<ComPtr<IMoniker>> all;
  IMoniker* moniker = nullptr;
  while (monikers && monikers->Next(1, &moniker, nullptr) == S_OK) all.push_back(ComPtr<IMoniker>::Adopt(moniker));
  return all;
}

ComPtr<IPropertyBag> BagOf(IMoniker* moniker) {
  ComPtr<IPropertyBag> bag;
  EXPECT_EQ(S_OK, moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void()));
  return bag;
}

// The property as a string, or kNoName when the bag answers E_INVALIDARG.
std::u16string ReadString(IMoniker* moniker, const char16_t* property) {
  ComPtr<IPropertyBag> bag = BagOf(moniker);
  if (!bag) return u"<no bag>";
  VARIANT value;
  VariantInit(&value);
  const HRESULT hr = bag->Read(property, &value, nullptr);
  if (hr == E_INVALIDARG) return kNoName;
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(VT_BSTR, value.vt);
  std::u16string text = value.vt == VT_BSTR && value.bstrVal ? std::u16string(value.bstrVal) : u"<not a string>";
  VariantClear(&value);
  return text;
}

std::vector<std::u16string> FriendlyNames(REFCLSID category) {
  std::vector<std::u16string> names;
  for (const ComPtr<IMoniker>& moniker : AllMonikers(Enumerate(category).get())) {
    names.push_back(ReadString(moniker.get(), u"FriendlyName"));
  }
  return names;
}

CLSID ClassOf(IUnknown* object) {
  CLSID clsid = GUID_NULL;
  ComPtr<IPersist> persist = Query<IPersist>(object, IID_IPersist);
  if (persist) persist->GetClassID(&clsid);
  return clsid;
}

std::u16string DisplayName(IMoniker* moniker) {
  LPOLESTR name = nullptr;
  EXPECT_EQ(S_OK, moniker->GetDisplayName(nullptr, nullptr, &name));
  std::u16string text = name ? std::u16string(name) : u"";
  CoTaskMemFree(name);
  return text;
}

class SystemDeviceEnum : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(monikersBefore_, DeviceMonikerObjectsAlive()) << "a moniker or property bag was leaked";
    EXPECT_EQ(enumeratorsBefore_, DeviceEnumeratorsAlive()) << "an enumerator was leaked";
  }

  ScopedApartment apartment_;
  DeviceCategoryAside stock_{CLSID_VideoCompressorCategory};
  const long monikersBefore_ = DeviceMonikerObjectsAlive();
  const long enumeratorsBefore_ = DeviceEnumeratorsAlive();
};

TEST_F(SystemDeviceEnum, CreateClassEnumerator_HandsEntriesOutInTheOrderTheyWereAdded) {
  FakeCompressor b(u"B codec");
  FakeCompressor a(u"A codec");
  FakeCompressor unnamed(nullptr);
  FakeCompressor c(u"C codec");
  const DWORD otherCategory = RegisterDeviceEntry(kTestCategory, kUnregistered, u"elsewhere");

  EXPECT_EQ((std::vector<std::u16string>{u"B codec", u"A codec", kNoName, u"C codec"}),
            FriendlyNames(CLSID_VideoCompressorCategory));
  EXPECT_EQ(std::vector<std::u16string>{u"elsewhere"}, FriendlyNames(kTestCategory));
  RevokeDeviceEntry(otherCategory);
}

TEST_F(SystemDeviceEnum, CreateClassEnumerator_OnAnEmptyOrUnknownCategory_AnswersSFalseAndNoEnumerator) {
  for (const CLSID* category : {&CLSID_VideoCompressorCategory, &kTestCategory}) {
    HRESULT hr = E_FAIL;
    ComPtr<IEnumMoniker> monikers = Enumerate(*category, &hr);
    EXPECT_EQ(S_FALSE, hr);
    EXPECT_FALSE(monikers);
  }
  ComPtr<ICreateDevEnum> deviceEnum = MakeDeviceEnum();
  EXPECT_EQ(E_POINTER, deviceEnum->CreateClassEnumerator(kTestCategory, nullptr, 0));
}

TEST_F(SystemDeviceEnum, Enumerator_KeepsItsCopyWhileTheCategoryChanges) {
  auto first = std::make_unique<FakeCompressor>(u"first");
  ComPtr<IEnumMoniker> before = Enumerate(CLSID_VideoCompressorCategory);
  FakeCompressor second(u"second");
  first.reset();

  std::vector<ComPtr<IMoniker>> old = AllMonikers(before.get());
  ASSERT_EQ(1u, old.size());
  EXPECT_EQ(u"first", ReadString(old[0].get(), u"FriendlyName")) << "a revoked entry stays in an older enumerator";
  EXPECT_EQ(std::vector<std::u16string>{u"second"}, FriendlyNames(CLSID_VideoCompressorCategory));
}

TEST_F(SystemDeviceEnum, Next_Skip_Reset_Clone_WalkOneSnapshot) {
  FakeCompressor a(u"a");
  FakeCompressor b(u"b");
  FakeCompressor c(u"c");
  ComPtr<IEnumMoniker> monikers = Enumerate(CLSID_VideoCompressorCategory);
  ASSERT_TRUE(monikers);

  IMoniker* batch[4] = {};
  ULONG fetched = 99;
  EXPECT_EQ(S_OK, monikers->Next(2, batch, &fetched));
  EXPECT_EQ(2u, fetched);
  EXPECT_EQ(u"a", ReadString(batch[0], u"FriendlyName"));
  EXPECT_EQ(u"b", ReadString(batch[1], u"FriendlyName"));
  for (IMoniker*& m : batch) {
    if (m) m->Release();
    m = nullptr;
  }

  ComPtr<IEnumMoniker> clone;
  ASSERT_EQ(S_OK, monikers->Clone(clone.put()));
  EXPECT_EQ(S_FALSE, monikers->Next(4, batch, &fetched)) << "fewer were left than asked for";
  EXPECT_EQ(1u, fetched);
  EXPECT_EQ(u"c", ReadString(batch[0], u"FriendlyName"));
  batch[0]->Release();
  EXPECT_EQ(S_FALSE, monikers->Next(1, batch, nullptr));
  EXPECT_EQ(E_POINTER, monikers->Next(2, batch, nullptr)) << "a count is needed for more than one";

  std::vector<ComPtr<IMoniker>> rest = AllMonikers(clone.get());
  ASSERT_EQ(1u, rest.size()) << "the clone starts where the original was";
  EXPECT_EQ(u"c", ReadString(rest[0].get(), u"FriendlyName"));

  EXPECT_EQ(S_OK, monikers->Reset());
  EXPECT_EQ(S_OK, monikers->Skip(2));
  EXPECT_EQ(std::vector<std::u16string>{u"c"}, [&] {
    std::vector<std::u16string> names;
    for (const ComPtr<IMoniker>& m : AllMonikers(monikers.get())) names.push_back(ReadString(m.get(), u"FriendlyName"));
    return names;
  }());
  EXPECT_EQ(S_OK, monikers->Reset());
  EXPECT_EQ(S_FALSE, monikers->Skip(5));
  EXPECT_EQ(S_FALSE, monikers->Next(1, batch, nullptr));
}

TEST_F(SystemDeviceEnum, BindToObject_CreatesTheEntrysClassOrAnswersItsFailure) {
  FakeCompressor working(u"works");
  FakeCompressorOptions failing;
  failing.createAnswer = E_OUTOFMEMORY;
  FakeCompressor broken(u"broken", failing);
  const DWORD orphan = RegisterDeviceEntry(CLSID_VideoCompressorCategory, kUnregistered, u"no class");

  std::vector<ComPtr<IMoniker>> monikers = AllMonikers(Enumerate(CLSID_VideoCompressorCategory).get());
  ASSERT_EQ(3u, monikers.size());

  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(S_OK, monikers[0]->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void()));
  ASSERT_TRUE(filter);
  EXPECT_EQ(working.clsid(), ClassOf(filter.get()));
  EXPECT_EQ(1, working.Created());
  EXPECT_EQ(1u, RefCount(filter.get())) << "the caller holds the only reference";
  filter.reset();
  EXPECT_EQ(0, working.Alive());

  const struct {
    size_t index;
    REFIID iid;
    HRESULT expected;
  } failures[] = {
      {0, IID_IMoniker, E_NOINTERFACE},      // the class has no such interface
      {1, IID_IBaseFilter, E_OUTOFMEMORY},   // the class's own failure
      {2, IID_IBaseFilter, REGDB_E_CLASSNOTREG},
  };
  for (const auto& failure : failures) {
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(failure.expected, monikers[failure.index]->BindToObject(nullptr, nullptr, failure.iid, &object))
        << "entry " << failure.index;
    EXPECT_EQ(nullptr, object) << "entry " << failure.index;
  }
  EXPECT_EQ(2, working.Created()) << "made again for the interface it lacks";
  EXPECT_EQ(0, working.Alive()) << "and deleted when the query failed";
  RevokeDeviceEntry(orphan);
}

TEST_F(SystemDeviceEnum, BindToObject_AfterTheClassWasRevoked_FailsAsTheRegistryDoes) {
  auto fake = std::make_unique<FakeCompressor>(u"short-lived");
  std::vector<ComPtr<IMoniker>> monikers = AllMonikers(Enumerate(CLSID_VideoCompressorCategory).get());
  ASSERT_EQ(1u, monikers.size());
  fake.reset();
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, monikers[0]->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void()));
  EXPECT_EQ(u"short-lived", ReadString(monikers[0].get(), u"FriendlyName")) << "the moniker keeps its entry";
}

TEST_F(SystemDeviceEnum, PropertyBag_AnswersFriendlyNameAndClsidAsStrings) {
  const DWORD named = RegisterDeviceEntry(kTestCategory, kUnregistered, u"Caf\u00E9 \U0001F3A5");
  const DWORD unnamed = RegisterDeviceEntry(kTestCategory, kUnregistered, nullptr);
  const DWORD empty = RegisterDeviceEntry(kTestCategory, kUnregistered, u"");
  std::vector<ComPtr<IMoniker>> monikers = AllMonikers(Enumerate(kTestCategory).get());
  ASSERT_EQ(3u, monikers.size());

  EXPECT_EQ(u"Caf\u00E9 \U0001F3A5", ReadString(monikers[0].get(), u"FriendlyName"));
  EXPECT_EQ(kNoName, ReadString(monikers[1].get(), u"FriendlyName")) << "no friendly name: E_INVALIDARG";
  EXPECT_EQ(u"", ReadString(monikers[2].get(), u"FriendlyName")) << "an empty name is a name";
  for (const ComPtr<IMoniker>& moniker : monikers) {
    EXPECT_EQ(u"{6A3F1234-2C41-4E8B-A15D-3C7709E24B10}", ReadString(moniker.get(), u"CLSID"));
  }
  for (DWORD cookie : {named, unnamed, empty}) RevokeDeviceEntry(cookie);
}

TEST_F(SystemDeviceEnum, PropertyBag_Read_OfEachVariantKindAndName) {
  const DWORD cookie = RegisterDeviceEntry(kTestCategory, kUnregistered, u"Name");
  std::vector<ComPtr<IMoniker>> monikers = AllMonikers(Enumerate(kTestCategory).get());
  ASSERT_EQ(1u, monikers.size());
  ComPtr<IPropertyBag> bag = BagOf(monikers[0].get());
  ASSERT_TRUE(bag);

  // A variant that already holds a string gets the new one; the old is freed (the address
  // sanitizer sees a leak otherwise).
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(u"old");
  EXPECT_EQ(S_OK, bag->Read(u"FriendlyName", &value, nullptr));
  ASSERT_EQ(VT_BSTR, value.vt);
  EXPECT_EQ(u"Name", std::u16string(value.bstrVal));
  VariantClear(&value);

  // Another kind is not converted: E_FAIL, and the variant is left as it was.
  value.vt = VT_I4;
  value.lVal = 42;
  EXPECT_EQ(E_FAIL, bag->Read(u"FriendlyName", &value, nullptr));
  EXPECT_EQ(VT_I4, value.vt);
  EXPECT_EQ(42, value.lVal);

  const struct {
    const char16_t* name;
    HRESULT expected;
  } names[] = {
      {u"friendlyname", E_INVALIDARG},  // names match exactly, case included
      {u"FriendlyName ", E_INVALIDARG},
      {u"Description", E_INVALIDARG},
      {u"", E_INVALIDARG},
      {nullptr, E_POINTER},
  };
  for (const auto& c : names) {
    VariantInit(&value);
    EXPECT_EQ(c.expected, bag->Read(c.name, &value, nullptr)) << (c.name ? std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) : "null");
    EXPECT_EQ(VT_EMPTY, value.vt);
  }
  EXPECT_EQ(E_POINTER, bag->Read(u"FriendlyName", nullptr, nullptr));

  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(u"new");
  EXPECT_EQ(E_ACCESSDENIED, bag->Write(u"FriendlyName", &value)) << "the catalogue is read-only here";
  VariantClear(&value);
  EXPECT_EQ(u"Name", ReadString(monikers[0].get(), u"FriendlyName"));

  void* storage = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(E_NOINTERFACE, monikers[0]->BindToStorage(nullptr, nullptr, IID_IMoniker, &storage));
  EXPECT_EQ(nullptr, storage);
  RevokeDeviceEntry(cookie);
}

TEST_F(SystemDeviceEnum, DisplayNameAndIsEqual_NameTheCategoryAndClass) {
  FakeCompressor fake(u"fake");
  const DWORD sameClass = RegisterDeviceEntry(CLSID_VideoCompressorCategory, fake.clsid(), u"alias");
  const DWORD otherClass = RegisterDeviceEntry(CLSID_VideoCompressorCategory, kUnregistered, u"fake");
  const DWORD otherCategory = RegisterDeviceEntry(kTestCategory, fake.clsid(), u"fake");

  std::vector<ComPtr<IMoniker>> first = AllMonikers(Enumerate(CLSID_VideoCompressorCategory).get());
  std::vector<ComPtr<IMoniker>> again = AllMonikers(Enumerate(CLSID_VideoCompressorCategory).get());
  std::vector<ComPtr<IMoniker>> test = AllMonikers(Enumerate(kTestCategory).get());
  ASSERT_EQ(3u, first.size());
  ASSERT_EQ(3u, again.size());
  ASSERT_EQ(1u, test.size());

  EXPECT_EQ(u"@device:sw:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\{6A3F1234-2C41-4E8B-A15D-3C7709E24B10}",
            DisplayName(first[2].get()));
  EXPECT_EQ(S_OK, first[0]->IsEqual(again[0].get())) << "the same entry from two enumerators";
  EXPECT_EQ(S_OK, first[0]->IsEqual(first[1].get())) << "one class in one category, under two names";
  EXPECT_EQ(S_FALSE, first[0]->IsEqual(first[2].get()));
  EXPECT_EQ(S_FALSE, first[0]->IsEqual(test[0].get()));
  EXPECT_EQ(S_FALSE, first[0]->IsEqual(nullptr));
  ComPtr<IMoniker> item;
  ASSERT_EQ(S_OK, CreateItemMoniker(u"!", DisplayName(first[0].get()).c_str(), item.put()));
  EXPECT_EQ(S_FALSE, first[0]->IsEqual(item.get())) << "another kind of moniker with the same text";
  EXPECT_EQ(E_POINTER, first[0]->GetDisplayName(nullptr, nullptr, nullptr));
  for (DWORD cookie : {sameClass, otherClass, otherCategory}) RevokeDeviceEntry(cookie);
}

TEST_F(SystemDeviceEnum, RegisterAndRevoke_CookiesAreDistinctAndRevokeOnce) {
  const DWORD a = RegisterDeviceEntry(kTestCategory, kUnregistered, u"a");
  const DWORD b = RegisterDeviceEntry(kTestCategory, kUnregistered, u"b");
  EXPECT_NE(0u, a);
  EXPECT_NE(0u, b);
  EXPECT_NE(a, b);
  EXPECT_EQ(S_OK, RevokeDeviceEntry(a));
  EXPECT_EQ(S_FALSE, RevokeDeviceEntry(a));
  EXPECT_EQ(S_FALSE, RevokeDeviceEntry(0));
  EXPECT_EQ(std::vector<std::u16string>{u"b"}, FriendlyNames(kTestCategory));
  EXPECT_EQ(S_OK, RevokeDeviceEntry(b));
  HRESULT hr = E_FAIL;
  EXPECT_FALSE(Enumerate(kTestCategory, &hr));
  EXPECT_EQ(S_FALSE, hr);
}

TEST_F(SystemDeviceEnum, Catalogue_UsedFromManyThreadsAtOnce_KeepsEachCategoryInOrder) {
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  std::vector<int> wrong(threads, 0);
  RunOrDie("threads entering and enumerating categories", 60000, [&] {
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([t, &wrong] {
        ScopedApartment apartment;
        CLSID category = kTestCategory;
        category.Data1 += t + 1;
        for (int round = 0; round < 40; ++round) {
          const DWORD cookies[] = {RegisterDeviceEntry(category, kUnregistered, u"x"),
                                   RegisterDeviceEntry(category, kUnregistered, u"y")};
          // The shared category is walked too, while other threads change the table.
          AllMonikers(Enumerate(CLSID_VideoCompressorCategory).get());
          if (FriendlyNames(category) != std::vector<std::u16string>{u"x", u"y"}) ++wrong[t];
          for (DWORD cookie : cookies) RevokeDeviceEntry(cookie);
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
  });
  for (unsigned t = 0; t < threads; ++t) EXPECT_EQ(0, wrong[t]) << "thread " << t;
}

TEST_F(SystemDeviceEnum, CreateInstance_RefusesAggregation) {
  ComPtr<ICreateDevEnum> outer = MakeDeviceEnum();
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CLASS_E_NOAGGREGATION,
            CoCreateInstance(CLSID_SystemDeviceEnum, outer.get(), CLSCTX_INPROC_SERVER, IID_IUnknown, &object));
  EXPECT_EQ(nullptr, object);
}

// The fake compressor, as the writer's tests rely on it.

ComPtr<IBaseFilter> Bind(const char16_t* name) {
  for (const ComPtr<IMoniker>& moniker : AllMonikers(Enumerate(CLSID_VideoCompressorCategory).get())) {
    if (ReadString(moniker.get(), u"FriendlyName") != name) continue;
    ComPtr<IBaseFilter> filter;
    moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void());
    return filter;
  }
  return {};
}

TEST_F(SystemDeviceEnum, FakeCompressor_OffersDialogsOnlyWhenAskedAndCountsThem) {
  FakeCompressor plain(u"plain");
  FakeCompressorOptions options;
  options.dialogs = true;
  options.queryConfigAnswer = S_OK;
  options.configAnswer = E_ABORT;
  FakeCompressor dialogs(u"dialogs", options);

  ComPtr<IBaseFilter> plainFilter = Bind(u"plain");
  ASSERT_TRUE(plainFilter);
  EXPECT_FALSE(Query<IAMVfwCompressDialogs>(plainFilter.get(), IID_IAMVfwCompressDialogs));

  ComPtr<IBaseFilter> dialogFilter = Bind(u"dialogs");
  ComPtr<IAMVfwCompressDialogs> dialog = Query<IAMVfwCompressDialogs>(dialogFilter.get(), IID_IAMVfwCompressDialogs);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(S_OK, dialog->ShowDialog(VfwCompressDialog_QueryConfig, nullptr));
  EXPECT_EQ(E_ABORT, dialog->ShowDialog(VfwCompressDialog_Config, nullptr));
  EXPECT_EQ(S_FALSE, dialog->ShowDialog(VfwCompressDialog_QueryAbout, nullptr));
  EXPECT_EQ(1, dialogs.QueryConfigCalls());
  EXPECT_EQ(1, dialogs.ConfigCalls());
  EXPECT_EQ(0, plain.QueryConfigCalls());
  EXPECT_EQ(dialogs.clsid(), ClassOf(dialog.get())) << "the interface belongs to the filter";
}

TEST_F(SystemDeviceEnum, FakeCompressor_TakesUncompressedFramesUnlessToldToRefuse) {
  FakeCompressor taking(u"taking");
  FakeCompressorOptions refuse;
  refuse.refuseInput = true;
  FakeCompressor refusing(u"refusing", refuse);

  ComPtr<IBaseFilter> takingFilter = Bind(u"taking");
  ComPtr<IBaseFilter> refusingFilter = Bind(u"refusing");
  ASSERT_TRUE(takingFilter && refusingFilter);
  ComPtr<IPin> takingIn = FirstPin(takingFilter.get(), PINDIR_INPUT);
  ComPtr<IPin> refusingIn = FirstPin(refusingFilter.get(), PINDIR_INPUT);
  ASSERT_TRUE(takingIn && refusingIn);
  EXPECT_TRUE(FirstPin(takingFilter.get(), PINDIR_OUTPUT));

  VideoTypeSpec argb;
  argb.subtype = MEDIASUBTYPE_ARGB32;
  argb.height = -2;  // top-down, as the push source sends
  VideoTypeSpec yuv;
  yuv.subtype = MEDIASUBTYPE_YUY2;
  yuv.bitCount = 16;
  const CMediaType rgbType = MakeVideoType();
  const CMediaType argbType = MakeVideoType(argb);
  const CMediaType yuvType = MakeVideoType(yuv);
  EXPECT_EQ(S_OK, takingIn->QueryAccept(&rgbType));
  EXPECT_EQ(S_OK, takingIn->QueryAccept(&argbType));
  EXPECT_NE(S_OK, takingIn->QueryAccept(&yuvType));
  EXPECT_NE(S_OK, refusingIn->QueryAccept(&rgbType));
}

}  // namespace
