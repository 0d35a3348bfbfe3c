/*
 * Pins what a bare TQXBaseArray answers when asked for names and values, and how a TQXBaseField
 * reacts to a new name or to another field's definition.
 */
#include "tables/storage/base_array.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(BaseArray, BaseKnowsNoNames) {
  TQXBaseArray a;
  EXPECT_EQ(a.IndexOfField("PRICE"), -1);
  EXPECT_EQ(a.IndexOfProperty("ACTIVE"), -1);
  EXPECT_EQ(a.IndexOfMethod("FIRST", 0), -1);
  EXPECT_TRUE(a.GetFieldValue(0).IsEmpty());
  EXPECT_TRUE(a.GetPropertyValue(0).IsEmpty());
  EXPECT_EQ(a.GetFieldName(0), "");
  // Starts non-empty so that the check below proves CallMethod cleared the result, not merely left
  // it alone.
  TVariant result = 5;
  a.CallMethod(0, {}, result, -1);
  EXPECT_TRUE(result.IsEmpty());
}

TEST(BaseField, NameAliasCaptionAndEvent) {
  TQXBaseField f;
  int changes = 0;
  f.OnDefinitionChange = [&] { ++changes; };
  EXPECT_FALSE(f.IsDefined());
  f.SetName("A");
  EXPECT_FALSE(f.IsDefined());  // kind and type still unknown
  EXPECT_EQ(f.Alias, "A");
  EXPECT_EQ(f.Caption, "A");
  EXPECT_EQ(changes, 1);
  f.SetName("A");
  EXPECT_EQ(changes, 1);
  f.SetName("a");  // differs in case only: a change
  EXPECT_EQ(f.Name(), "a");
  // The alias does not follow the second name, though the first SetName filled it.
  EXPECT_EQ(f.Alias, "A");
  EXPECT_EQ(changes, 2);
  f.FieldKind = qfkData;
  f.FieldType = qftLongInt;
  EXPECT_TRUE(f.IsDefined());
}

TEST(BaseField, AssignChecksKind) {
  TQXBaseField a, b;
  a.FieldKind = qfkData;
  a.SetName("A");
  b.FieldKind = qfkCalculated;
  b.SetName("B");
  b.FieldType = qftCurrency;
  b.DataSize = 8;
  ClearFirstError();
  try {
    a.Assign(b);
    FAIL() << "no error";
  } catch (const TQXException& e) {
    EXPECT_NE(e.Message().find("Types mismatch"), std::string::npos);
    EXPECT_NE(e.Message().find("CheckAssign"), std::string::npos);
  }
  // The refused Assign left name and type as they were: a kind mismatch must not leave a
  // half-copied field.
  EXPECT_EQ(a.Name(), "A");
  EXPECT_EQ(a.FieldType, qftUnknown);
  EXPECT_NO_THROW(a.Assign(a));
  // With equal kinds the same Assign passes, although the types still differ (qftUnknown against
  // qftCurrency).
  b.FieldKind = qfkData;
  int changes = 0;
  a.OnDefinitionChange = [&] { ++changes; };
  a.Assign(b);
  EXPECT_EQ(a.Name(), "B");
  EXPECT_EQ(a.FieldType, qftCurrency);
  EXPECT_EQ(a.DataSize, 8);
  // Assign took the name from "A" to "B" without raising the event, unlike SetName, so a listener
  // does not hear of a copied definition.
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace qx
