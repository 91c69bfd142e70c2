// BSTRs and variants: the length prefix, embedded NULs, null as the empty string, and what
// VariantClear frees and refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/hresult.h"
#include "platform/com/variant.h"

namespace {

TEST(Bstr, SysAllocStringLen_KeepsTheLengthInFrontAndEveryUnit) {
  const std::u16string units(u"ab\0c\U0001F3A5", 6);  // an embedded NUL and a surrogate pair
  BSTR bstr = SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
  ASSERT_NE(nullptr, bstr);
  EXPECT_EQ(6u, SysStringLen(bstr)) << "the embedded NUL counts";
  EXPECT_EQ(units, std::u16string(bstr, 6));
  EXPECT_EQ(0, bstr[6]) << "terminated after the last unit";
  uint32_t prefix = 0;
  std::memcpy(&prefix, reinterpret_cast<const char*>(bstr) - 4, 4);
  EXPECT_EQ(12u, prefix) << "the four bytes before the string hold its byte length";
  SysFreeString(bstr);

  BSTR zeroed = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(nullptr, zeroed);
  EXPECT_EQ(3u, SysStringLen(zeroed));
  EXPECT_EQ(std::u16string(4, u'\0'), std::u16string(zeroed, 4)) << "no source: zeroed and terminated";
  SysFreeString(zeroed);
}

TEST(Bstr, SysAllocString_StopsAtTheFirstNulAndTreatsNullAsNull) {
  BSTR bstr = SysAllocString(u"FriendlyName");
  ASSERT_NE(nullptr, bstr);
  EXPECT_EQ(12u, SysStringLen(bstr));
  EXPECT_EQ(u"FriendlyName", std::u16string(bstr));
  SysFreeString(bstr);

  BSTR empty = SysAllocString(u"");
  ASSERT_NE(nullptr, empty) << "an empty string is a real BSTR";
  EXPECT_EQ(0u, SysStringLen(empty));
  SysFreeString(empty);

  EXPECT_EQ(nullptr, SysAllocString(nullptr));
  EXPECT_EQ(0u, SysStringLen(nullptr));
  SysFreeString(nullptr);
}

TEST(Variant, VariantClear_FreesAStringAndEmptiesEachKnownKind) {
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(VT_EMPTY, value.vt);
  EXPECT_EQ(S_OK, VariantClear(&value));

  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(u"owned");  // freed by the clear, or the address sanitizer says so
  EXPECT_EQ(S_OK, VariantClear(&value));
  EXPECT_EQ(VT_EMPTY, value.vt);

  value.vt = VT_BSTR;
  value.bstrVal = nullptr;
  EXPECT_EQ(S_OK, VariantClear(&value));

  value.vt = VT_I4;
  value.lVal = -7;
  EXPECT_EQ(S_OK, VariantClear(&value));
  EXPECT_EQ(VT_EMPTY, value.vt);
}

TEST(Variant, VariantClear_RefusesNullAndKindsItDoesNotKnow) {
  EXPECT_EQ(E_INVALIDARG, VariantClear(nullptr));
  VARIANT value;
  VariantInit(&value);
  value.vt = 9;  // an interface pointer elsewhere: not this layer's to release
  EXPECT_EQ(E_INVALIDARG, VariantClear(&value));
  EXPECT_EQ(9, value.vt) << "left as it was";
}

}  // namespace
