// The compressor catalogue against fake compressors in the video compressor category (its
// stock entries set aside unless a test says otherwise): FindVideoCompressor's exact name
// match and its results, and nativeGetVideoCompressorNames filling Java lists of a real JVM,
// with the JNI calls each makes counted through a recording JNIEnv.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "binding/native_methods.h"
#include "binding/thread_attach.h"
#include "fixtures/counting_jni.h"
#include "fixtures/device_category_aside.h"
#include "fixtures/fake_compressor.h"
#include "fixtures/graph_harness.h"
#include "fixtures/jvm_fixture.h"
#include "platform/com/class_registry.h"
#include "platform/filters/device_moniker.h"
#include "platform/filters/system_device_enum.h"
#include "platform/media/media_guids.h"
#include "writer/compressor_catalogue.h"

namespace {

using Calls = std::vector<std::string>;
using Names = std::vector<std::u16string>;

// The JNI calls of adding one name of `length` units to a list that takes it.
Calls AddCalls(size_t length) {
  return {"NewString " + std::to_string(length), "CallBooleanMethodV", "DeleteLocalRef", "ExceptionCheck false"};
}

Calls Concat(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Calls kListLookup = {"GetObjectClass", "GetMethodID add (Ljava/lang/Object;)Z"};
const Calls kNameCopy = {"GetStringLength", "GetStringChars", "ReleaseStringChars"};

CLSID ClassOf(IBaseFilter* filter) {
  CLSID clsid = GUID_NULL;
  filter->GetClassID(&clsid);
  return clsid;
}

// Takes one class out of the registry while it lives.
class ClassAside {
 public:
  explicit ClassAside(REFCLSID clsid) {
    for (const ClassEntry& entry : CoRegisteredClasses(0)) {
      if (entry.clsid == clsid) entry_ = std::make_unique<ClassEntry>(entry);
    }
    if (entry_) CoRevokeClassEntry(clsid);
  }
  ~ClassAside() {
    if (entry_) CoRegisterClassEntry(*entry_);
  }
  bool found() const { return entry_ != nullptr; }

 private:
  std::unique_ptr<ClassEntry> entry_;
};

class CompressorCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = TestJniEnv();
    ASSERT_NE(nullptr, env_);
    ASSERT_EQ(S_OK, EnterNativeMethod()) << "the test thread joins an apartment as a Java thread does";
    env_->PushLocalFrame(64);
  }
  void TearDown() override {
    if (env_ == nullptr) return;
    EXPECT_FALSE(env_->ExceptionCheck());
    env_->ExceptionClear();
    env_->PopLocalFrame(nullptr);
    EXPECT_EQ(monikersBefore_, DeviceMonikerObjectsAlive()) << "a moniker or property bag was leaked";
    EXPECT_EQ(enumeratorsBefore_, DeviceEnumeratorsAlive()) << "an enumerator was leaked";
  }

  jstring JavaString(const std::u16string& units) {
    return env_->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
  }

  // FindVideoCompressor through a counting JNIEnv; *filter holds what it handed out.
  HRESULT Find(jstring name, ComPtr<IBaseFilter>* filter, Calls* calls = nullptr) {
    CountingJniEnv counting(env_);
    IBaseFilter* found = reinterpret_cast<IBaseFilter*>(0x1);  // must be overwritten
    const HRESULT hr = FindVideoCompressor(counting.env(), name, &found);
    *filter = ComPtr<IBaseFilter>::Adopt(found);
    if (calls) *calls = counting.calls();
    return hr;
  }
  HRESULT Find(const std::u16string& name, ComPtr<IBaseFilter>* filter) { return Find(JavaString(name), filter); }

  jobject NewList() { return NewJavaObject(env_, "java/util/ArrayList"); }

  // nativeGetVideoCompressorNames(list) through a counting JNIEnv; the JNI calls it made.
  Calls ListNames(jobject list) {
    CountingJniEnv counting(env_);
    Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeGetVideoCompressorNames(counting.env(), nullptr, list);
    return counting.calls();
  }

  // The strings of a java.util.Collection, in its iteration order (read through toArray).
  Names Items(jobject collection) {
    jclass clazz = env_->GetObjectClass(collection);
    jmethodID toArray = env_->GetMethodID(clazz, "toArray", "()[Ljava/lang/Object;");
    auto array = static_cast<jobjectArray>(env_->CallObjectMethod(collection, toArray));
    Names items;
    for (jsize i = 0; i < env_->GetArrayLength(array); ++i) {
      auto item = static_cast<jstring>(env_->GetObjectArrayElement(array, i));
      const jchar* chars = env_->GetStringChars(item, nullptr);
      items.emplace_back(reinterpret_cast<const char16_t*>(chars), env_->GetStringLength(item));
      env_->ReleaseStringChars(item, chars);
      env_->DeleteLocalRef(item);
    }
    env_->DeleteLocalRef(array);
    env_->DeleteLocalRef(clazz);
    return items;
  }

  void Add(jobject list, const std::u16string& item) {
    jclass clazz = env_->GetObjectClass(list);
    env_->CallBooleanMethod(list, env_->GetMethodID(clazz, "add", "(Ljava/lang/Object;)Z"), JavaString(item));
  }

  JNIEnv* env_ = nullptr;
  const long monikersBefore_ = DeviceMonikerObjectsAlive();
  const long enumeratorsBefore_ = DeviceEnumeratorsAlive();
};

// Most tests see only their own fakes.
class CompressorCatalogueOwnEntries : public CompressorCatalogue {
 protected:
  DeviceCategoryAside stock_{CLSID_VideoCompressorCategory};
};

TEST_F(CompressorCatalogueOwnEntries, Find_NullName_AnswersSOkWithoutOpeningTheCatalogue) {
  FakeCompressor fake(u"fake");
  ClassAside noDeviceEnum(CLSID_SystemDeviceEnum);
  ASSERT_TRUE(noDeviceEnum.found());

  ComPtr<IBaseFilter> filter;
  Calls calls;
  EXPECT_EQ(S_OK, Find(nullptr, &filter, &calls)) << "the device enumerator is not even created";
  EXPECT_FALSE(filter);
  EXPECT_EQ(Calls{}, calls);

  EXPECT_EQ(REGDB_E_CLASSNOTREG, Find(JavaString(u"fake"), &filter, &calls))
      << "a name opens the catalogue, and a catalogue that cannot be opened gives its failure";
  EXPECT_FALSE(filter);
  EXPECT_EQ(kNameCopy, calls);
}

struct NameCase {
  const char* label;
  std::u16string name;
  int expected;  // index of the fake found, or -1 for none
};

class FindByName : public CompressorCatalogueOwnEntries, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FindByName, MatchesUnitForUnitUpToTheFirstNul) {
  FakeCompressor fakes[] = {FakeCompressor(u"Fake Codec"), FakeCompressor(u"Caf\u00E9"),
                            FakeCompressor(u"\U0001F3A5 clip")};
  ComPtr<IBaseFilter> filter;
  const HRESULT hr = Find(GetParam().name, &filter);
  if (GetParam().expected < 0) {
    EXPECT_EQ(S_FALSE, hr) << "the status the enumeration ended with";
    EXPECT_FALSE(filter);
  } else {
    EXPECT_EQ(S_OK, hr);
    ASSERT_TRUE(filter);
    EXPECT_EQ(fakes[GetParam().expected].clsid(), ClassOf(filter.get()));
    EXPECT_EQ(1u, RefCount(filter.get())) << "the caller owns the one reference";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, FindByName,
    ::testing::Values(NameCase{"Exact", u"Fake Codec", 0}, NameCase{"LowerCase", u"fake codec", -1},
                      NameCase{"UpperCase", u"FAKE CODEC", -1}, NameCase{"TrailingBlank", u"Fake Codec ", -1},
                      NameCase{"LeadingBlank", u" Fake Codec", -1}, NameCase{"Prefix", u"Fake Code", -1},
                      NameCase{"Longer", u"Fake Codecs", -1}, NameCase{"Empty", u"", -1},
                      NameCase{"EmbeddedNulEndsTheName", std::u16string(u"Fake Codec\0tail", 15), 0},
                      NameCase{"Accented", u"Caf\u00E9", 1}, NameCase{"AccentOtherCase", u"CAF\u00C9", -1},
                      NameCase{"DecomposedAccent", u"Cafe\u0301", -1},
                      NameCase{"OutsideTheBmp", u"\U0001F3A5 clip", 2},
                      NameCase{"OtherSurrogatePair", u"\U0001F3A6 clip", -1}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.label; });

TEST_F(CompressorCatalogueOwnEntries, Find_EmptyCategory_AnswersSFalseAndNoCompressor) {
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(S_FALSE, Find(u"anything", &filter));
  EXPECT_FALSE(filter);
  EXPECT_EQ(S_FALSE, Find(u"", &filter));
  EXPECT_FALSE(filter);
}

TEST_F(CompressorCatalogueOwnEntries, Find_EmptyName_FindsOnlyAnEntryNamedEmpty) {
  FakeCompressor unnamed(nullptr);
  FakeCompressor empty(u"");
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(S_OK, Find(u"", &filter));
  ASSERT_TRUE(filter);
  EXPECT_EQ(empty.clsid(), ClassOf(filter.get()));
  EXPECT_EQ(0, unnamed.Created()) << "an entry without a friendly name matches nothing";
}

TEST_F(CompressorCatalogueOwnEntries, Find_DuplicateNames_TakesTheFirstThatBinds) {
  const struct {
    const char* label;
    HRESULT firstCreate;
    HRESULT secondCreate;
    int expected;  // 0 first, 1 second, -1 none
  } cases[] = {
      {"both bind", S_OK, S_OK, 0},
      {"first fails", E_FAIL, S_OK, 1},
      {"both fail", E_FAIL, E_OUTOFMEMORY, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeCompressorOptions first;
    first.createAnswer = c.firstCreate;
    FakeCompressorOptions second;
    second.createAnswer = c.secondCreate;
    FakeCompressor before(u"other");
    FakeCompressor one(u"Twin", first);
    FakeCompressor between(u"twin");
    FakeCompressor two(u"Twin", second);

    ComPtr<IBaseFilter> filter;
    const HRESULT hr = Find(u"Twin", &filter);
    if (c.expected < 0) {
      EXPECT_EQ(S_FALSE, hr) << "a failed binding is not reported; the enumeration's end is";
      EXPECT_FALSE(filter);
    } else {
      EXPECT_EQ(S_OK, hr);
      ASSERT_TRUE(filter);
      EXPECT_EQ((c.expected == 0 ? one : two).clsid(), ClassOf(filter.get()));
    }
    EXPECT_EQ(c.expected == 1 ? 1 : 0, two.Created()) << "the search ends at the first filter made";
    EXPECT_EQ(0, before.Created() + between.Created());
  }
}

TEST_F(CompressorCatalogueOwnEntries, Names_AppendsEveryNamedEntryInOrderAfterWhatTheListHeld) {
  FakeCompressor a(u"A codec");
  FakeCompressor unnamed(nullptr);
  FakeCompressor b(u"B \U0001F3A5");
  FakeCompressor again(u"A codec");
  FakeCompressor empty(u"");
  jobject list = NewList();
  Add(list, u"already there");

  const Calls calls = ListNames(list);
  EXPECT_EQ((Names{u"already there", u"A codec", u"B \U0001F3A5", u"A codec", u""}), Items(list));
  EXPECT_EQ(Concat(Concat(Concat(Concat(kListLookup, AddCalls(7)), AddCalls(4)), AddCalls(7)), AddCalls(0)), calls);

  ListNames(list);
  EXPECT_EQ((Names{u"already there", u"A codec", u"B \U0001F3A5", u"A codec", u"", u"A codec", u"B \U0001F3A5",
                   u"A codec", u""}),
            Items(list))
      << "a second call adds every name again";
  EXPECT_EQ(0, a.Created() + b.Created() + again.Created()) << "listing creates no filter";
}

TEST_F(CompressorCatalogueOwnEntries, Names_EmptyCategory_AddsNothing) {
  jobject list = NewList();
  Add(list, u"kept");
  EXPECT_EQ(kListLookup, ListNames(list));
  EXPECT_EQ(Names{u"kept"}, Items(list));
}

TEST_F(CompressorCatalogueOwnEntries, Names_WhenAddThrows_StopsThereAndLeavesTheExceptionForJava) {
  FakeCompressor x(u"x");
  FakeCompressor y(u"yy");
  FakeCompressor z(u"zzz");
  // A queue of one place: the first add takes the name, the second throws IllegalStateException.
  jclass queueClass = env_->FindClass("java/util/concurrent/ArrayBlockingQueue");
  ASSERT_NE(nullptr, queueClass);
  jobject queue = env_->NewObject(queueClass, env_->GetMethodID(queueClass, "<init>", "(I)V"), 1);
  ASSERT_NE(nullptr, queue);

  const Calls calls = ListNames(queue);
  ASSERT_TRUE(env_->ExceptionCheck()) << "the exception is pending when the method returns";
  jthrowable thrown = env_->ExceptionOccurred();
  env_->ExceptionClear();
  EXPECT_TRUE(env_->IsInstanceOf(thrown, env_->FindClass("java/lang/IllegalStateException")));
  EXPECT_EQ(Concat(Concat(kListLookup, AddCalls(1)),
                   Calls{"NewString 2", "CallBooleanMethodV", "DeleteLocalRef", "ExceptionCheck true"}),
            calls)
      << "no name after the one that threw";
  EXPECT_EQ(Names{u"x"}, Items(queue));
}

TEST_F(CompressorCatalogueOwnEntries, Names_NullListOrObjectWithoutAdd_WalksNothing) {
  FakeCompressor fake(u"fake");
  EXPECT_EQ(Calls{}, ListNames(nullptr));

  jobject notAList = NewJavaObject(env_, "java/lang/Object");
  EXPECT_EQ(kListLookup, ListNames(notAList));
  ASSERT_TRUE(env_->ExceptionCheck()) << "GetMethodID's NoSuchMethodError is left for Java";
  jthrowable thrown = env_->ExceptionOccurred();
  env_->ExceptionClear();
  EXPECT_TRUE(env_->IsInstanceOf(thrown, env_->FindClass("java/lang/NoSuchMethodError")));
}

TEST_F(CompressorCatalogueOwnEntries, Names_FromJava_ReachTheList) {
  FakeCompressor fake(u"from Java");
  jclass writer = env_->FindClass("dolvek/varnesk2/core/DSMovieOutputGraph");
  ASSERT_NE(nullptr, writer);
  jmethodID method = env_->GetStaticMethodID(writer, "nativeGetVideoCompressorNames", "(Ljava/util/List;)V");
  ASSERT_NE(nullptr, method);
  jobject list = NewList();
  env_->CallStaticVoidMethod(writer, method, list);
  ASSERT_FALSE(env_->ExceptionCheck());
  EXPECT_EQ(Names{u"from Java"}, Items(list));
}

// With the stock compressors in place as well: every name listed is found again, and the
// filter found carries that name in the catalogue.
TEST_F(CompressorCatalogue, EveryListedName_IsFoundAgain) {
  FakeCompressor fake(u"fake among the stock ones");
  jobject list = NewList();
  ListNames(list);
  const Names names = Items(list);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(1u, std::count(names.begin(), names.end(), u"fake among the stock ones"));
  for (const std::u16string& name : std::set<std::u16string>(names.begin(), names.end())) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(S_OK, Find(name, &filter));
    EXPECT_TRUE(filter);
  }
  EXPECT_EQ(1, fake.Created());
}

}  // namespace
