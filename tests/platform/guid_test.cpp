// New GUIDs: random version-4 GUIDs with the RFC 4122 variant, each one
// different, whose text reads back as the same GUID.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/guid.h"

namespace qx::platform {
namespace {

TEST(CreateGUID, MakesDistinctVersionFourGUIDsThatReadBack) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const TGUID g = CreateGUID();
    EXPECT_EQ(g.D3 >> 12, 4) << i;
    EXPECT_EQ(g.D4[0] & 0xC0, 0x80) << i;
    const std::string text = GUIDToString(g);
    // "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}": the version digit and the
    // variant digit stand where readers of the text look for them.
    ASSERT_EQ(text.size(), 38u);
    EXPECT_EQ(text[15], '4') << text;
    EXPECT_NE(std::string("89AB").find(text[20]), std::string::npos) << text;
    EXPECT_EQ(StringToGUID(text), g);
    EXPECT_TRUE(seen.insert(text).second) << "a GUID made twice: " << text;
  }
}

}  // namespace
}  // namespace qx::platform
