// CMediaType and the AM_MEDIA_TYPE helpers: deep copies, ownership of the format block and
// pUnk, comparison and partial matching.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/video_types.h"
#include "platform/com/task_memory.h"
#include "platform/media/media_guids.h"
#include "platform/media/media_type.h"

namespace {

// An IUnknown that only counts references.
class CountedUnknown : public IUnknown {
 public:
  // Clears the out pointer before refusing, as COM asks of a failed query.
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Does not delete at zero: the tests keep these objects on the stack and read refs after the
  // last release.
  ULONG Release() override { return --refs; }
  // Starts at 1 for the test's own reference, so a test that balances its references ends at 1
  // again.
  ULONG refs = 1;
};

// An empty type already counts as fixed-size with one-byte samples, so IsFixedSize alone does not
// show that a size was ever set.
TEST(CMediaType, StartsEmpty) {
  CMediaType type;
  EXPECT_FALSE(type.IsValid());
  EXPECT_EQ(type.majortype, GUID_NULL);
  EXPECT_EQ(type.FormatLength(), 0u);
  EXPECT_EQ(type.Format(), nullptr);
  EXPECT_TRUE(type.IsFixedSize());
  EXPECT_EQ(type.GetSampleSize(), 1u);
  EXPECT_TRUE(type.IsPartiallySpecified());
}

TEST(CMediaType, CopiesOwnTheirFormatBlockAndReferencePunk) {
  // Declared before the media types, so it is destroyed after them and their destructors can still
  // release it.
  CountedUnknown unk;
  CMediaType original = MakeVideoType();
  // Assigning pUnk directly takes no reference, so the AddRef that follows supplies the one
  // original will give back.
  original.pUnk = &unk;
  unk.AddRef();
  {
    CMediaType copy(original);
    CMediaType assigned;
    assigned = original;
    CMediaType fromPlain(static_cast<const AM_MEDIA_TYPE&>(original));
    // One for the test, one for original and one for each of the three copies: 1 + 1 + 3 = 5.
    EXPECT_EQ(unk.refs, 5u);
    for (CMediaType* c : {&copy, &assigned, &fromPlain}) {
      EXPECT_TRUE(*c == original);
      EXPECT_NE(c->pbFormat, original.pbFormat) << "each copy has its own block";
      EXPECT_EQ(c->pUnk, &unk);
    }
    // Flips the first byte of the copy's block. Equality compares the bytes of the blocks, not
    // their addresses, so the two were equal until now.
    copy.pbFormat[0] ^= 0xFF;
    EXPECT_FALSE(copy == original) << "changing a copy leaves the original";
    // An assignment that freed its own block before copying would have nothing left to copy from
    // here.
    assigned = assigned;  // self-assignment keeps the block
    EXPECT_TRUE(assigned == original);
  }
  EXPECT_EQ(unk.refs, 2u) << "destroyed copies release pUnk";
  // Frees by hand so the results can be checked. The cleared fields matter too: original's
  // destructor still runs afterwards and must not free the block or release pUnk again.
  FreeMediaType(original);
  EXPECT_EQ(unk.refs, 1u);
  EXPECT_EQ(original.pbFormat, nullptr);
  EXPECT_EQ(original.cbFormat, 0u);
  EXPECT_EQ(original.pUnk, nullptr);
}

TEST(CMediaType, EqualityIgnoresSampleSizeFields) {
  CMediaType a = MakeVideoType();
  CMediaType b = MakeVideoType();
  // Makes b variable-size and temporally compressed while its GUIDs and block stay the same, so it
  // still equals a.
  b.SetSampleSize(0);
  b.SetTemporalCompression(TRUE);
  EXPECT_TRUE(a == b);
  VideoTypeSpec wider;
  wider.width = 8;
  EXPECT_TRUE(a != MakeVideoType(wider)) << "format blocks differ";
  VideoTypeSpec argb;
  argb.subtype = MEDIASUBTYPE_ARGB32;
  EXPECT_TRUE(a != MakeVideoType(argb));
  CMediaType shorter = MakeVideoType();
  // Reallocating keeps the leading bytes, so the shorter block is a prefix of a's and only the
  // length tells them apart.
  shorter.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER) - 4);
  EXPECT_TRUE(a != shorter) << "block lengths differ";
}

// There is no separate call to make a type variable-size: setting 0 does it, and GetSampleSize
// then answers 0.
TEST(CMediaType, SampleSizeZeroMeansVariable) {
  CMediaType type;
  type.SetSampleSize(1000);
  EXPECT_TRUE(type.IsFixedSize());
  EXPECT_EQ(type.GetSampleSize(), 1000u);
  type.SetSampleSize(0);
  EXPECT_FALSE(type.IsFixedSize());
  EXPECT_EQ(type.GetSampleSize(), 0u);
}

TEST(CMediaType, FormatBufferCalls) {
  CMediaType type;
  const BYTE bytes[] = {1, 2, 3, 4};
  ASSERT_TRUE(type.SetFormat(bytes, 4));
  EXPECT_EQ(std::memcmp(type.Format(), bytes, 4), 0);

  // Asking for the current length returns the existing block with its bytes, so callers cannot
  // count on a fresh or zeroed block.
  BYTE* same = type.AllocFormatBuffer(4);
  EXPECT_EQ(same, type.Format()) << "same length keeps the block";
  EXPECT_EQ(std::memcmp(same, bytes, 4), 0);

  // Growing from 4 to 8 bytes may move the block, so pointers taken earlier must not be used after
  // this.
  BYTE* grown = type.ReallocFormatBuffer(8);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(type.FormatLength(), 8u);
  EXPECT_EQ(std::memcmp(grown, bytes, 4), 0) << "realloc keeps the leading bytes";
  for (int i = 4; i < 8; ++i) EXPECT_EQ(grown[i], 0) << "new bytes are zero";

  ASSERT_NE(type.AllocFormatBuffer(1128), nullptr);
  EXPECT_EQ(type.FormatLength(), 1128u);

  // Null with length 0 is a valid way to empty the block; null with any other length is refused.
  EXPECT_TRUE(type.SetFormat(nullptr, 0));
  EXPECT_EQ(type.FormatLength(), 0u);
  EXPECT_EQ(type.Format(), nullptr);
  EXPECT_FALSE(type.SetFormat(nullptr, 4)) << "no bytes to copy";

  type.SetFormatType(&FORMAT_VideoInfo);
  type.AllocFormatBuffer(16);
  type.ResetFormatBuffer();
  EXPECT_EQ(type.FormatLength(), 0u);
  EXPECT_EQ(*type.FormatType(), FORMAT_VideoInfo) << "reset keeps the format type";
}

// In the partial type GUID_NULL stands for "any", and a part that is set must be equal. The full
// type is the one asked, the partial one the argument.
TEST(CMediaType, MatchesPartial) {
  const CMediaType full = MakeVideoType();
  struct Case {
    const char* name;
    GUID major, sub, format;
    bool withBlock;
    bool matches;
  };
  const Case cases[] = {
      {"nothing set", GUID_NULL, GUID_NULL, GUID_NULL, false, true},
      {"major only", MEDIATYPE_Video, GUID_NULL, GUID_NULL, false, true},
      {"other major", MEDIATYPE_Audio, GUID_NULL, GUID_NULL, false, false},
      {"major and subtype", MEDIATYPE_Video, MEDIASUBTYPE_RGB32, GUID_NULL, false, true},
      {"other subtype", MEDIATYPE_Video, MEDIASUBTYPE_ARGB32, GUID_NULL, false, false},
      {"format type, no block", GUID_NULL, GUID_NULL, FORMAT_VideoInfo, false, true},
      {"other format type", GUID_NULL, GUID_NULL, FORMAT_VideoInfo2, false, false},
      {"everything with the same block", MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMediaType partial;
    partial.SetType(&c.major);
    partial.SetSubtype(&c.sub);
    partial.SetFormatType(&c.format);
    // Without this the partial type has a format type but no block, and then the block is not
    // compared: "format type, no block" matches.
    if (c.withBlock) partial.SetFormat(full.Format(), full.FormatLength());
    EXPECT_EQ(full.MatchesPartial(&partial) != FALSE, c.matches);
  }
  VideoTypeSpec wider;
  wider.width = 8;
  // Same GUIDs as full but a width of 8, so the block alone makes the match fail.
  CMediaType otherBlock = MakeVideoType(wider);
  EXPECT_FALSE(full.MatchesPartial(&otherBlock)) << "a partial type's block must match too";
  EXPECT_FALSE(full.IsPartiallySpecified());
}

// The count is 2 before the helpers run: one for the test, one for source. Each copy adds one and
// each free takes it back.
TEST(MediaTypeHelpers, CreateCopyAndDelete) {
  CountedUnknown unk;
  CMediaType source = MakeVideoType();
  source.pUnk = &unk;
  unk.AddRef();

  AM_MEDIA_TYPE* created = CreateMediaType(&source);
  ASSERT_NE(created, nullptr);
  EXPECT_NE(created->pbFormat, source.pbFormat);
  EXPECT_EQ(std::memcmp(created->pbFormat, source.pbFormat, source.cbFormat), 0);
  EXPECT_EQ(created->lSampleSize, source.lSampleSize);
  EXPECT_EQ(unk.refs, 3u);
  DeleteMediaType(created);
  EXPECT_EQ(unk.refs, 2u);

  // Gets no initial values, so CopyMediaType must overwrite every field without freeing what was
  // there, and the copy must be freed by hand.
  AM_MEDIA_TYPE plain;
  ASSERT_EQ(CopyMediaType(&plain, &source), S_OK);
  EXPECT_EQ(plain.cbFormat, source.cbFormat);
  EXPECT_EQ(unk.refs, 3u);
  FreeMediaType(plain);
  FreeMediaType(plain);  // a second free finds nothing to free
  EXPECT_EQ(unk.refs, 2u);

  // Null arguments: copying reports E_POINTER for either side, creating answers null, and deleting
  // does nothing.
  EXPECT_EQ(CopyMediaType(nullptr, &source), E_POINTER);
  EXPECT_EQ(CopyMediaType(&plain, nullptr), E_POINTER);
  EXPECT_EQ(CreateMediaType(nullptr), nullptr);
  DeleteMediaType(nullptr);
  // Source is freed before its destructor would do it, so the last count can be checked: only the
  // test's own reference is left.
  FreeMediaType(source);
  EXPECT_EQ(unk.refs, 1u);
}

}  // namespace
