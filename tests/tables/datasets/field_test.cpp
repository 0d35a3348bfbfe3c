// The field base: the edit and display template of every type code under
// the fixed locale, the modify decision, the binding checks and the error
// details.
#include "tables/datasets/field.h"

#include <gtest/gtest.h>

#include <memory>

#include "data_set_test_support.h"
#include "platform/locale_settings.h"
#include "tables/datasets/data_fields.h"

namespace qx {
namespace {

using test::RaisedText;
using test::Mentions;

// Pairs one type code with what GetFieldTypeFormat must write for it. chars is turned into a set
// before the comparison, so a repeated letter does no harm: the Boolean row names E and e twice.
struct FormatCase {
  TQXFieldType type;
  const char* chars;  // the valid characters, any order
  std::uint8_t alignment;
  std::uint16_t maxLength;
  const char* mask;
  std::uint16_t dataSize;
};

// Under the default locale: thousand separator A0h, decimal ",", date ".",
// time ":", short date "dd.MM.yyyy" (10), long time "H:mm:ss" (7), currency
// "\xF0." ("р.").
const FormatCase kFormats[] = {
    {qftByte, "\b+0123456789", taRightJustify, 3, "!999;0; ", 1},
    {qftWord, "\b+0123456789\xA0", taRightJustify, 5, "!99999;0; ", 2},
    {qftLongWord, "\b+0123456789\xA0", taRightJustify, 10, "!9999999999;0; ", 4},
    {qftShortInt, "\b+-0123456789", taRightJustify, 4, "!999;0; ", 1},
    {qftSmallInt, "\b+-0123456789\xA0", taRightJustify, 6, "!99999;0; ", 2},
    {qftLongInt, "\b+-0123456789\xA0", taRightJustify, 11, "!9999999999;0; ", 4},
    {qftInt64, "\b+-0123456789\xA0", taRightJustify, 20, "", 8},
    {qftUInt64, "\b+0123456789\xA0", taRightJustify, 20, "", 8},
    {qftDate, "\b0123456789.", taLeftJustify, 10, "!99/99/00;1;_", 8},
    {qftTime, "\b ,0123456789:", taLeftJustify, 12, "!90:00:00;1;_", 8},
    {qftSmallTime, "\b0123456789:", taLeftJustify, 8, "!90:00:00;1;_", 8},
    {qftDateTime, "\b ,0123456789.:", taLeftJustify, 23, "", 8},
    {qftSmallDateTime, "\b0123456789.:", taLeftJustify, 18, "", 8},
    {qftSingle, "\b+-0123456789Ee\xA0,", taRightJustify, 22, "", 4},
    {qftReal48, "\b+-0123456789Ee\xA0,", taRightJustify, 22, "", 6},
    {qftDouble, "\b+-0123456789Ee\xA0,", taRightJustify, 22, "", 8},
    {qftExtended, "\b+-0123456789Ee\xA0,", taRightJustify, 22, "", 10},
    {qftComp, "\b+-0123456789Ee\xA0,", taRightJustify, 22, "", 8},
    {qftCurrency, "\b+-0123456789\xA0,\xF0.", taRightJustify, 21, "!9999999999999999.9999;1; ", 8},
    {qftBoolean, "TRUEtrueFALSEfalse", taLeftJustify, 5, "", 1},
    {qftLongMemo, "", taLeftJustify, 0, "", 0},
    {qftVarBytes, "", taLeftJustify, 0, "", 0},
    {qftBitmap, "", taLeftJustify, 0, "", 0},
    {qftFmtText, "", taLeftJustify, 0, "", 0},
    {qftWideMemo, "", taLeftJustify, 0, "", 0},
    {qftGUID, "-0123456789ABCDEFabcdef{}", taLeftJustify, 36, "", 16},
    // Auto-increment types outside advanced mode: nothing may be typed.
    {qftAutoInc64, "", taRightJustify, 20, "", 8},
    {qftAutoInc32, "", taRightJustify, 11, "", 4},
    {qftAutoInc16, "", taRightJustify, 6, "", 2},
    {qftAutoInc8, "", taRightJustify, 4, "", 1},
};

// The scoped settings pin the locale, because the separators and the date and time lengths in
// kFormats hold for the default settings alone.
TEST(FieldTypeFormat, EveryTypeUnderTheFixedLocale) {
  platform::ScopedFormatSettings locale(platform::DefaultFormatSettings());
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(FieldTypeName(c.type));
    TQXCharSet chars;
    // No row expects 777 or "x", so an output that the call leaves unwritten fails its comparison
    // instead of passing by chance.
    std::uint8_t alignment = 99;
    std::uint16_t maxLength = 777, dataSize = 777;
    std::string mask = "x";
    bool visible = true;
    ASSERT_TRUE(GetFieldTypeFormat(c.type, chars, alignment, maxLength, mask, visible, dataSize, false));
    // Both sides go through CharSetToStr, which gives them the same character order and lets a
    // failure print the characters themselves.
    EXPECT_EQ(CharSetToStr(chars), CharSetToStr(StrToCharSet(c.chars)));
    EXPECT_EQ(alignment, c.alignment);
    EXPECT_EQ(maxLength, c.maxLength);
    EXPECT_EQ(mask, c.mask);
    EXPECT_EQ(dataSize, c.dataSize);
    EXPECT_TRUE(visible);  // written only for type 0
  }
}

// The last argument switches advanced mode on. The same four types with false appear in kFormats
// with no valid characters and no mask; with true they must match what the plain signed type
// yields, so the expectation is computed, not spelled out.
TEST(FieldTypeFormat, AutoIncrementTypesInAdvancedModeTakeTheSignedTemplateOfTheirWidth) {
  platform::ScopedFormatSettings locale(platform::DefaultFormatSettings());
  const struct {
    TQXFieldType autoInc, plain;
    // The longest decimal text of the signed type, minus sign included: -128 takes 4 characters,
    // -32768 takes 6, -2147483648 takes 11 and -9223372036854775808 takes 20.
    std::uint16_t width;
  } cases[] = {{qftAutoInc64, qftInt64, 20}, {qftAutoInc32, qftLongInt, 11},
               {qftAutoInc16, qftSmallInt, 6}, {qftAutoInc8, qftShortInt, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(FieldTypeName(c.autoInc));
    TQXCharSet a, p;
    std::uint8_t alA, alP;
    std::uint16_t lenA = 0, lenP = 0, sizeA, sizeP;
    std::string maskA, maskP;
    bool visible = true;
    GetFieldTypeFormat(c.autoInc, a, alA, lenA, maskA, visible, sizeA, true);
    GetFieldTypeFormat(c.plain, p, alP, lenP, maskP, visible, sizeP, false);
    EXPECT_EQ(a, p);
    EXPECT_EQ(maskA, maskP);
    EXPECT_EQ(lenA, c.width);
    EXPECT_EQ(sizeA, sizeP);
  }
}

// For these types maxLength is an input as well: the caller brings the length from the table
// structure and the data size is derived from it. One variable runs through all the calls, so each
// also shows that the one before left the 30 alone.
TEST(FieldTypeFormat, StructureSizedTypesKeepTheirLengthAndTypeZeroIsInvisible) {
  TQXCharSet chars;
  std::uint8_t alignment;
  std::uint16_t maxLength = 30, dataSize = 0;
  std::string mask;
  bool visible = true;
  ASSERT_TRUE(GetFieldTypeFormat(qftWideString, chars, alignment, maxLength, mask, visible, dataSize, false));
  EXPECT_EQ(maxLength, 30);
  // Two bytes per wide character: 30 * 2 = 60. The string and byte types below take one byte each
  // and stay at 30.
  EXPECT_EQ(dataSize, 60);
  ASSERT_TRUE(GetFieldTypeFormat(qftLongString, chars, alignment, maxLength, mask, visible, dataSize, false));
  EXPECT_EQ(dataSize, 30);
  ASSERT_TRUE(GetFieldTypeFormat(qftBytes, chars, alignment, maxLength, mask, visible, dataSize, false));
  EXPECT_EQ(dataSize, 30);
  // Type 0 is refused, yet its outputs are still written: visible turns false, the length drops
  // from 30 to 0 and the character set is emptied.
  EXPECT_FALSE(GetFieldTypeFormat(qftUnknown, chars, alignment, maxLength, mask, visible, dataSize, false));
  EXPECT_FALSE(visible);
  EXPECT_EQ(maxLength, 0);
  EXPECT_EQ(CharSetToStr(chars), "");
}

// Each call must read the settings in force at that moment; a template remembered from the default
// locale would still accept ':' and give the old lengths.
TEST(FieldTypeFormat, FollowsTheLocaleOfTheMomentTheTemplateIsComputed) {
  platform::TFormatSettings fs = platform::DefaultFormatSettings();
  fs.LongTimeFormat = "HH:mm:ss tt";  // 11 characters
  fs.ShortDateFormat = "d/M/yy";      // 6
  fs.TimeSeparator = '-';
  platform::ScopedFormatSettings locale(fs);
  TQXCharSet chars;
  std::uint8_t alignment;
  std::uint16_t maxLength = 0, dataSize;
  std::string mask;
  bool visible = true;
  GetFieldTypeFormat(qftTime, chars, alignment, maxLength, mask, visible, dataSize, false);
  // The time field is five characters wider than the long time format: 7 + 5 = 12 under the
  // default locale, 11 + 5 = 16 here.
  EXPECT_EQ(maxLength, 16);
  EXPECT_TRUE(chars.Contains('-'));
  EXPECT_FALSE(chars.Contains(':'));
  GetFieldTypeFormat(qftSmallTime, chars, alignment, maxLength, mask, visible, dataSize, false);
  // The small time takes the length of the format itself, but at least 8, so 11 passes through
  // while the default format of 7 is raised to 8.
  EXPECT_EQ(maxLength, 11);
  GetFieldTypeFormat(qftSmallDateTime, chars, alignment, maxLength, mask, visible, dataSize, false);
  // Date, one space between, and time. The default locale follows the same sum, 10 + 1 + 7 = 18,
  // so the time part here does not get the minimum of 8.
  EXPECT_EQ(maxLength, 6 + 1 + 11);
  fs.LongTimeFormat = "H:m";  // shorter than 8: the small time stays 8 wide
  platform::ScopedFormatSettings shorter(fs);
  GetFieldTypeFormat(qftSmallTime, chars, alignment, maxLength, mask, visible, dataSize, false);
  EXPECT_EQ(maxLength, 8);
}

// ---------------------------------------------------------------------------
// The field object without a table

TEST(Field, ACreatedFieldIsReadOnlyInvisibleAndAcceptsNothing) {
  TQXField f;
  EXPECT_TRUE(f.GetReadOnly());
  EXPECT_FALSE(f.Visible);
  EXPECT_EQ(f.MaxLength, 0);
  EXPECT_EQ(f.FieldType, qftUnknown);
  // The counter is an int because a char could not count to 256; the cast then covers every byte
  // value, those above 7Fh included.
  for (int c = 0; c < 256; ++c) EXPECT_FALSE(f.IsValidChar(static_cast<char>(c)));
  EXPECT_FALSE(f.HasDefaultValue());
  EXPECT_FALSE(f.IsDefined());
  // No table: nothing refuses a change.
  f.SetReadOnly(false);
  EXPECT_TRUE(f.CanModify());
}

// Creation by class name needs the class registered first. The object must come out with the type
// and size its own class set, while the -1 given to the factory ends up in Handle.
TEST(Field, TheVirtualConstructorKeepsWhatTheClassSet) {
  RegisterQXClass<TQXCurrencyDataField>();
  std::unique_ptr<TQXObject> object(CreateQXObject(ClassRefOf<TQXCurrencyDataField>().Name, -1));
  // f only looks into the object, which the unique_ptr owns. The dynamic cast gives null for a
  // wrong class, and the ASSERT then stops the test before f is used.
  auto* f = dynamic_cast<TQXCurrencyDataField*>(object.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Handle, -1);
  EXPECT_EQ(f->FieldKind, qfkData);
  EXPECT_EQ(f->FieldType, qftCurrency);
  EXPECT_EQ(f->DataSize, 8);
  EXPECT_EQ(f->FieldNo, -1);
  EXPECT_TRUE(f->GetReadOnly());
  EXPECT_TRUE(static_cast<bool>(f->OnDefinitionChange));
}

TEST(Field, InvertedValidCharsAndTheGUIDAndBooleanSets) {
  TQXField text;
  text.SetFieldType(qftLongMemo);
  // A memo's own set is empty, so inversion turns "accepts nothing" into "accepts all 256 byte
  // values".
  text.InvertValidChars = true;
  for (int c = 0; c < 256; ++c) EXPECT_TRUE(text.IsValidChar(static_cast<char>(c)));

  TQXGUIDDataField guid;
  // Filled in rising byte order, so the expected text has to stand in that order too: the hyphen,
  // digits, capitals, small letters, then braces.
  std::string accepted;
  for (int c = 0; c < 256; ++c)
    if (guid.IsValidChar(static_cast<char>(c))) accepted += static_cast<char>(c);
  EXPECT_EQ(accepted, "-0123456789ABCDEFabcdef{}");
  // Backspace belongs to the numeric and date sets but not to the GUID and Boolean ones.
  EXPECT_FALSE(guid.IsValidChar('\b'));
  TQXBooleanDataField boolean;
  EXPECT_FALSE(boolean.IsValidChar('\b'));
  EXPECT_TRUE(boolean.IsValidChar('f'));
  EXPECT_FALSE(boolean.IsValidChar('1'));
  TQXByteDataField byte;
  EXPECT_FALSE(byte.IsValidChar('\xA0'));  // no thousand separator
  EXPECT_FALSE(byte.IsValidChar('-'));     // unsigned
  TQXShortIntDataField shortInt;
  EXPECT_FALSE(shortInt.IsValidChar('\xA0'));
  EXPECT_TRUE(shortInt.IsValidChar('-'));
}

TEST(Field, OnCanModifyAnswersFalseUnlessTheHandlerAllows) {
  TQXField f;
  // A created field is read-only; lifting that first leaves the handler as the one thing that
  // decides the answer.
  f.SetReadOnly(false);
  int asked = 0;
  // This handler never touches its argument, so the refusal shows that the flag reaches it as
  // false and must be set to allow the change.
  f.OnCanModify = [&](bool&) { ++asked; };
  EXPECT_FALSE(f.CanModify());
  f.OnCanModify = [&](bool& allow) {
    ++asked;
    allow = true;
  };
  EXPECT_TRUE(f.CanModify());
  EXPECT_EQ(asked, 2);
}

TEST(Field, AutoIncrementFieldsStayReadOnlyOutsideAdvancedMode) {
  TQXAutoInc32DataField f;
  EXPECT_TRUE(f.GetReadOnly());
  f.SetReadOnly(false);
  EXPECT_TRUE(f.GetReadOnly());
  EXPECT_EQ(f.Alignment, taRightJustify);
  EXPECT_EQ(f.MaxLength, 11);
  EXPECT_EQ(f.Mask, "");
  EXPECT_FALSE(f.IsValidChar('1'));
  // The control: the same call on a plain integer field does take effect, so the refusal above
  // comes from the auto-increment type.
  TQXLongIntDataField plain;
  plain.SetReadOnly(false);
  EXPECT_FALSE(plain.GetReadOnly());
}

TEST(Field, ErrorsWithoutATableNameTheFieldAlone) {
  TQXLongIntDataField f;
  f.SetName("PRC_ID");
  const std::string text = RaisedText([&] { f.GetAsInteger(); });
  EXPECT_TRUE(Mentions(text, "FieldCheck")) << text;
  EXPECT_TRUE(Mentions(text, "Table unknown!..")) << text;
  // A carriage return on either side shows that the name stands on a line of its own, with no
  // table name joined to it.
  EXPECT_TRUE(Mentions(text, "\rPRC_ID\r")) << text;
}

TEST(Field, TheBaseOffersNoValueOperations) {
  TQXField f;
  f.SetName("X");
  // The text must carry both the operation's name and the field's, since the base class answers
  // for whatever field lacks the operation.
  const std::string text = RaisedText([&] { f.SetAsFloat(1); });
  EXPECT_TRUE(Mentions(text, "SetAsFloat")) << text;
  EXPECT_TRUE(Mentions(text, "Field \"X\" and value has incompatible types")) << text;
}

TEST(Field, AssignCopiesTheDefinitionOfAFieldOfTheSameKind) {
  TQXCurrencyDataField a, b;
  b.SetName("PRICE");
  b.Alias = "Price";
  b.Visible = true;
  b.DefaultValue = 5;
  b.Mask = "m";
  a.Assign(b);
  EXPECT_EQ(a.Name(), "PRICE");
  EXPECT_EQ(a.Alias, "Price");
  EXPECT_TRUE(a.Visible);
  EXPECT_TRUE(a.HasDefaultValue());
  EXPECT_EQ(a.Mask, "m");
  TQXField other;
  // A source of another kind raises an error instead of being copied in part; a is a data field.
  other.FieldKind = qfkCalculated;
  EXPECT_TRUE(Mentions(RaisedText([&] { a.Assign(other); }), "Types mismatch"));
}

}  // namespace
}  // namespace qx
