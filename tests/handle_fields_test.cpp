// Handle-field operations on a real DSSampleGrabber in the test process's JVM: values stored and
// read back, and the exact JNI calls each operation makes, counted through a recording JNIEnv.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "binding/handle_fields.h"
#include "fixtures/counting_jni.h"
#include "fixtures/counting_unknown.h"
#include "fixtures/jvm_fixture.h"
#include "platform/media/media_guids.h"
#include "platform/media/media_type.h"

namespace {

using Calls = std::vector<std::string>;

// The log of one pointer-field read. Each operation looks up the class and the field ID again, so
// caching the ID would change the log and fail these tests. ReadCalls("_buffer") gives
// "GetObjectClass", "GetFieldID _buffer J", "GetLongField".
Calls ReadCalls(const char* field) { return {"GetObjectClass", std::string("GetFieldID ") + field + " J", "GetLongField"}; }

// The log of emptying a field: a second full lookup, then a write whose logged value is 0.
// Appended to ReadCalls, it makes the six calls expected of a release that found something.
Calls WriteZeroCalls(const char* field) {
  return {"GetObjectClass", std::string("GetFieldID ") + field + " J", "SetLongField 0"};
}

Calls Concat(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Setup and checks go through real_, the operation under test through a CountingJniEnv around it,
// so the log holds the operation's own calls and none of the test's.
class HandleFields : public ::testing::Test {
 protected:
  void SetUp() override {
    real_ = TestJniEnv();
    ASSERT_NE(real_, nullptr);
    // The frame collects the local references a test makes, and TearDown drops them together.
    // Without it they would pile up over the cases, as no return to Java frees them here.
    real_->PushLocalFrame(32);
    reader_ = NewJavaObject(real_, "dolvek/varnesk2/filters/DSSampleGrabber");
    ASSERT_NE(reader_, nullptr);
  }
  void TearDown() override {
    // gtest runs TearDown even after a failed assertion in SetUp, so real_ may still be null here.
    // If only the object creation failed, the frame is already pushed and must still be popped.
    if (real_) real_->PopLocalFrame(nullptr);
  }

  JNIEnv* real_ = nullptr;
  jobject reader_ = nullptr;
};

TEST_F(HandleFields, PointerValues_RoundTripUnchangedAtPointerWidth) {
  // Values that a detour through a narrower or differently signed type would change. With a 64-bit
  // intptr_t, 0x80000000 is 2147483648; squeezed through a 32-bit int it would come back as
  // -2147483648.
  const intptr_t values[] = {
      1,
      0x7FFFFFFF,
      static_cast<intptr_t>(0x80000000u),        // top bit of a 32-bit value
      static_cast<intptr_t>(0xFFFFFFFFu),
      static_cast<intptr_t>(0x00007F0012345678),  // a typical heap address
      static_cast<intptr_t>(0xFFFF800000001000),  // top bit set: a negative Java long
      INTPTR_MIN,
      -1,
  };
  for (intptr_t value : values) {
    SCOPED_TRACE(value);
    CountingJniEnv counting(real_);
    SetPointerFieldByName(counting.env(), reader_, "_graphBuilder", value);
    // Read through real_, which keeps this check out of the log and independent of the getter
    // tested next.
    EXPECT_EQ(ReadLongField(real_, reader_, "_graphBuilder"), static_cast<jlong>(value));
    EXPECT_EQ(GetPointerFieldByName(counting.env(), reader_, "_graphBuilder"), value);
    // Three calls for the write, then three for the read. The value is logged as a signed decimal,
    // so -1 appears as "SetLongField -1".
    EXPECT_EQ(counting.calls(),
              Concat({"GetObjectClass", "GetFieldID _graphBuilder J", "SetLongField " + std::to_string(value)},
                     ReadCalls("_graphBuilder")));
  }

  // The typed forms take and return object pointers; a null pointer must be stored as 0, the value
  // the release operations treat as empty.
  int object = 0;
  SetPointerFieldByName(real_, reader_, "_transARGB32", &object);
  EXPECT_EQ(GetPointerFieldByName<int>(real_, reader_, "_transARGB32"), &object);
  SetPointerFieldByName(real_, reader_, "_transARGB32", nullptr);
  EXPECT_EQ(ReadLongField(real_, reader_, "_transARGB32"), 0);
}

TEST_F(HandleFields, ValueFields_AreWrittenWithTheirOwnSignature) {
  CountingJniEnv counting(real_);
  SetIntFieldByName(counting.env(), reader_, "_width", -640);
  SetLongFieldByName(counting.env(), reader_, "_duration", 1234567890123LL);
  EXPECT_EQ(ReadIntField(real_, reader_, "_width"), -640);
  EXPECT_EQ(ReadLongField(real_, reader_, "_duration"), 1234567890123LL);
  EXPECT_EQ(counting.calls(), (Calls{"GetObjectClass", "GetFieldID _width I", "SetIntField -640", "GetObjectClass",
                                     "GetFieldID _duration J", "SetLongField 1234567890123"}));
}

TEST_F(HandleFields, ReleaseInterfaceField_ReleasesOnceAndEmptiesTheField) {
  // The count starts at 0. Two AddRefs make it 2, one of them for the field, so a single release
  // leaves 1; a second release by mistake would show as 0.
  CountingUnknown object;
  object.AddRef();
  object.AddRef();  // the test's own reference
  // The field is a bare number with no type to convert by, so the address stored must already be
  // that of the IUnknown part of the object.
  SetPointerFieldByName(real_, reader_, "_mediaControl", static_cast<IUnknown*>(&object));

  CountingJniEnv counting(real_);
  ReleaseInterfaceField(counting.env(), reader_, "_mediaControl");
  EXPECT_EQ(object.refs(), 1u);
  EXPECT_EQ(ReadLongField(real_, reader_, "_mediaControl"), 0);
  // The log holds JNI calls alone, so it proves one read and one write of 0 but not whether
  // Release came before or after that write.
  EXPECT_EQ(counting.calls(), Concat(ReadCalls("_mediaControl"), WriteZeroCalls("_mediaControl")));

  // The second call finds 0, so it must neither release nor write: the count stays 1 and the log
  // holds just the read.
  counting.Clear();
  ReleaseInterfaceField(counting.env(), reader_, "_mediaControl");
  EXPECT_EQ(object.refs(), 1u);
  EXPECT_EQ(counting.calls(), ReadCalls("_mediaControl"));
}

TEST_F(HandleFields, ReleaseInterfaceField_OnEmptyField_ReadsOnly) {
  CountingJniEnv counting(real_);
  ReleaseInterfaceField(counting.env(), reader_, "_graphBuilder");
  EXPECT_EQ(counting.calls(), ReadCalls("_graphBuilder"));
}

TEST_F(HandleFields, FreeBufferField_FreesTheBlockOnce) {
  // Once stored, the block belongs to the field. The test never frees it, and it comes from malloc
  // to match how FreeBufferField gives it back.
  void* buffer = std::malloc(4096);
  SetPointerFieldByName(real_, reader_, "_buffer", buffer);

  CountingJniEnv counting(real_);
  FreeBufferField(counting.env(), reader_);
  EXPECT_EQ(ReadLongField(real_, reader_, "_buffer"), 0);
  EXPECT_EQ(counting.calls(), Concat(ReadCalls("_buffer"), WriteZeroCalls("_buffer")));

  counting.Clear();
  FreeBufferField(counting.env(), reader_);  // a second free would be a double free
  EXPECT_EQ(counting.calls(), ReadCalls("_buffer"));
}

TEST_F(HandleFields, FreeMediaTypeField_DeletesTheRecordWithWhatItOwns) {
  for (const bool withFormat : {false, true}) {
    SCOPED_TRACE(withFormat ? "with a format block" : "without a format block");
    CountingUnknown unk;
    // Made with new because FreeMediaTypeField deletes the record; a stack object would not do
    // here.
    auto* type = new CMediaType(&MEDIATYPE_Video);
    if (withFormat) {
      ASSERT_NE(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)), nullptr);  // ASan: freed with the record
    }
    // Raises the count from 0 to 1 on the record's behalf, so 0 after the free shows that the
    // destructor ran and released pUnk once.
    unk.AddRef();
    type->pUnk = &unk;  // the record's own reference, given back by its destructor
    SetPointerFieldByName(real_, reader_, "_mediaType", type);

    CountingJniEnv counting(real_);
    FreeMediaTypeField(counting.env(), reader_);
    EXPECT_EQ(unk.refs(), 0u);
    EXPECT_EQ(ReadLongField(real_, reader_, "_mediaType"), 0);
    EXPECT_EQ(counting.calls(), Concat(ReadCalls("_mediaType"), WriteZeroCalls("_mediaType")));

    counting.Clear();
    FreeMediaTypeField(counting.env(), reader_);
    EXPECT_EQ(counting.calls(), ReadCalls("_mediaType"));
  }
}

// The name becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores.
struct JavaStringCase {
  const char* name;
  std::u16string units;
};

// HandleFields is already a gtest Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CopyJavaString : public HandleFields, public ::testing::WithParamInterface<JavaStringCase> {};

TEST_P(CopyJavaString, CopiesEveryUnitAndAddsOneTerminator) {
  const std::u16string& units = GetParam().units;
  // NewString takes UTF-16 units with an explicit length, so an embedded NUL and a lone surrogate
  // reach Java unchanged.
  jstring string = real_->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));

  CountingJniEnv counting(real_);
  WCHAR* copy = CopyJavaStringW(counting.env(), string);
  ASSERT_NE(copy, nullptr);
  // Built with the length, not up to the first NUL: otherwise "ab\0cd" would be compared as "ab"
  // and a copy cut short there would go unnoticed.
  EXPECT_EQ(std::u16string(copy, units.size()), units);
  EXPECT_EQ(copy[units.size()], 0);
  EXPECT_EQ(counting.calls(), (Calls{"GetStringLength", "GetStringChars", "ReleaseStringChars"}));
  // The caller owns the copy and must give it back with free.
  std::free(copy);
}

// The explicit 5 keeps the units after the NUL, which the plain literal constructor would drop.
// Lengths count units, not characters: the case outside the BMP has four characters but six units.
INSTANTIATE_TEST_SUITE_P(Strings, CopyJavaString,
                         ::testing::Values(JavaStringCase{"Empty", u""},
                                           JavaStringCase{"Path", u"C:\\movies\\clip.avi"},
                                           JavaStringCase{"EmbeddedNul", std::u16string(u"ab\0cd", 5)},
                                           JavaStringCase{"OutsideTheBmp", u"x\U0001F3A5y\U00010000"},  // held as surrogate pairs
                                           JavaStringCase{"LoneSurrogate", std::u16string(1, u'\xDC00')}),
                         [](const ::testing::TestParamInfo<JavaStringCase>& info) { return info.param.name; });

}  // namespace
