// Structure trees and their streamed images.
#include <gtest/gtest.h>

#include <string>

#include "foundation/byte_order.h"
#include "foundation/object.h"
#include "network/structures.h"

namespace qx {
namespace {

// True only for a TQXException whose text contains the message. No exception or another text gives
// false, and an exception of another type passes through and fails the test by itself.
bool Fails(const std::function<void()>& f, const std::string& message) {
  try {
    f();
  } catch (const TQXException& e) {
    return std::string(e.what()).find(message) != std::string::npos;
  }
  return false;
}

TEST(StructuresTest, EmptyImageIs84Bytes) {
  TQXStreamedStructure s;
  std::string image = s.WriteToString();
  // The image is a 69-byte header followed by a 15-byte root record. The length at offset 8 covers
  // only what follows the header, 84 - 69 = 15, and with no children it equals the root record's
  // own length at offset 69.
  ASSERT_EQ(image.size(), 84u);
  EXPECT_EQ(s.GetStreamSize(), 84);
  const auto* p = reinterpret_cast<const std::uint8_t*>(image.data());
  EXPECT_EQ(image.substr(0, 6), "QUBstm");
  EXPECT_EQ(p[6], 1);
  EXPECT_EQ(p[7], 0);
  EXPECT_EQ(GetLE32(p + 8), 15u);
  EXPECT_EQ(p[12], 0);
  EXPECT_EQ(image.substr(13, 56), std::string(56, '\0'));
  EXPECT_EQ(GetLE32(p + 69), 15u);
  EXPECT_EQ(GetLEI16(p + 73), 4);
  EXPECT_EQ(GetLEI16(p + 75), 2);
  EXPECT_EQ(GetLEI16(p + 77), -1);
  EXPECT_EQ(GetLEI16(p + 79), -1);
  EXPECT_EQ(GetLE16(p + 81), 0);
  EXPECT_EQ(p[83], 0);
}

TEST(StructuresTest, BooleanFieldRecord) {
  TQXStreamedStructure s(7);
  auto* f = new TQXStructureField(3, false, &s);
  s.Add(f);
  f->SetAsBoolean(true);
  std::string image = s.WriteToString();
  // The field's record adds 19 bytes: a 15-byte record header, one byte 6, a 16-bit size of 1 and
  // one byte of value. The comparison starts at the header's last byte, and the literal needs its
  // explicit length of 5 because it contains zeros.
  ASSERT_EQ(image.size(), 84u + 19);
  std::string rec = image.substr(84);
  EXPECT_EQ(GetLE32(reinterpret_cast<const std::uint8_t*>(rec.data())), 19u);
  EXPECT_EQ(rec.substr(14), std::string("\0\x06\x01\0\x01", 5));
}

// Builds a root with a long string, which gives the compressor something to shrink, and a
// sub-structure of two fields. The nodes go to their parents through Add and are not deleted here.
std::unique_ptr<TQXStreamedStructure> Sample() {
  auto s = std::make_unique<TQXStreamedStructure>(1);
  auto* a = new TQXStructureField(10, false, s.get());
  s->Add(a);
  a->SetAsString(std::string(3000, 'r'));
  auto* sub = new TQXStructure(11, false, s.get());
  s->Add(sub);
  auto* b = new TQXStructureField(12, false, sub);
  sub->Add(b);
  b->SetAsInteger(-42);
  auto* c = new TQXStructureField(13, false, sub);
  sub->Add(c);
  c->SetAsWideString(u"Жук");
  // Set after the value, because the setters refuse a read-only field.
  c->ReadOnly = true;
  return s;
}

TEST(StructuresTest, CompressedImageRoundTrip) {
  auto s = Sample();
  std::string plain = s->SaveToString(false);
  std::string packed = s->SaveToString(true);
  ASSERT_LT(packed.size(), plain.size());
  EXPECT_EQ(packed[12], 1);
  EXPECT_EQ(packed.substr(8, 4), plain.substr(8, 4));  // the plain body length
  TQXStreamedStructure back(1);
  // The answer is the size of the plain image, not the number of packed bytes that were read.
  EXPECT_EQ(back.LoadFromBuffer(packed.data(), packed.size()), static_cast<std::int64_t>(plain.size()));
  EXPECT_EQ(back.WriteToString(), plain);
  auto* sub = dynamic_cast<TQXStructure*>(back.Items(1));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(dynamic_cast<TQXStructureField*>(sub->Items(0))->AsInteger(), -42);
  EXPECT_TRUE(sub->Items(1)->ReadOnly);

  // Reading again refills the nodes that are there instead of adding more.
  back.LoadFromBuffer(plain.data(), plain.size());
  // The pointer taken before the second load is still used here, which holds only because loading
  // refills the existing nodes and does not replace them.
  EXPECT_EQ(back.Count(), 2);
  EXPECT_EQ(sub->Count(), 2);

  // Assign copies the tree.
  TQXStreamedStructure copy(1);
  copy.Assign(*s);
  EXPECT_EQ(copy.WriteToString(), plain);
}

TEST(StructuresTest, HostileImagesAreRefused) {
  std::string plain = Sample()->WriteToString();
  TQXStreamedStructure s(1);
  std::string other = plain;
  other[0] = 'X';
  EXPECT_TRUE(Fails([&] { s.ReadFromBuffer(other.data(), other.size()); }, "Unknown format"));
  // Every cut of the image is refused, none reads past it.
  for (std::size_t n = 0; n < plain.size(); n += 7) {
    // A fresh tree for each cut, since a refused read may already have filled some nodes.
    TQXStreamedStructure t(1);
    EXPECT_THROW(t.ReadFromBuffer(plain.data(), n), TQXException) << n;
  }
  // A root of another Id.
  TQXStreamedStructure wrongRoot(2);
  EXPECT_TRUE(Fails([&] { wrongRoot.ReadFromBuffer(plain.data(), plain.size()); }, "Unknown format"));
  // A record length shorter than its own header.
  std::string shortRecord = plain;
  // Offset 69 is the root record's length field. A length of 3 does not even cover the four bytes
  // of that field.
  PutLE32(reinterpret_cast<std::uint8_t*>(shortRecord.data()) + 69, 3);
  EXPECT_TRUE(Fails([&] { s.ReadFromBuffer(shortRecord.data(), shortRecord.size()); }, "Unknown format"));
  // A version 2.0 image is read all the same by the base classes.
  std::string v2 = plain;
  v2[6] = 2;
  TQXStreamedStructure u(1);
  EXPECT_NO_THROW(u.ReadFromBuffer(v2.data(), v2.size()));
}

TEST(StructuresTest, UnknownClassesAreSkippedWithTheirSubtree) {
  auto s = Sample();
  std::string plain = s->WriteToString();
  // Record 2 (the sub-structure at offset 69 + 15 + 18 + 3000) gets an
  // unknown class and fallback: it and its two fields vanish.
  std::size_t sub = 69 + 15 + 18 + 3000;
  auto* p = reinterpret_cast<std::uint8_t*>(plain.data());
  // The class is stored 4 bytes into the record and its fallback 6 bytes in. Both must be unknown,
  // since a known fallback would still let the record be read. Only the string field then remains
  // under the root.
  PutLE16(p + sub + 4, 99);
  PutLE16(p + sub + 6, 98);
  TQXStreamedStructure back(1);
  back.ReadFromBuffer(plain.data(), plain.size());
  EXPECT_EQ(back.Count(), 1);
}

TEST(StructuresTest, ValueSettersConvertIntoTheFieldsKind) {
  TQXStructureField f;
  // The first value fixes the kind of an empty field and later setters convert into it: "12"
  // becomes 12, and 3.7 is rounded to 4, not cut to 3. Even an empty string is enough to make a
  // field textual.
  f.SetAsInteger(1);
  f.SetAsString("12");
  EXPECT_EQ(f.Kind(), qsfInteger);
  EXPECT_EQ(f.AsInteger(), 12);
  f.SetAsFloat(3.7L);
  EXPECT_EQ(f.AsInteger(), 4);
  TQXStructureField text;
  text.SetAsString("");
  text.SetAsInteger(-5);
  EXPECT_EQ(text.AsString(), "-5");
  TQXStructureField p;
  p.SetAsPointer(&f);
  auto before = p.Data();
  // A pointer field ignores a number: its bytes stay as they were.
  p.SetAsFloat(1.5L);
  EXPECT_EQ(p.Data(), before);
  TQXStructureField bytes;
  bytes.SetAsBytes("abc", 3);
  // A bytes field keeps its kind but not its size: the integer replaces the three bytes with
  // eight.
  bytes.SetAsInteger(7);
  EXPECT_EQ(bytes.Size(), 8u);
  EXPECT_EQ(bytes.Kind(), qsfBytes);
  TQXStructureField ro(1, true);
  EXPECT_TRUE(Fails([&] { ro.SetAsBoolean(true); }, "Cannot modify a read-only object"));
  TQXStructureField big;
  // A record stores the size of its value in 16 bits, so 70000 bytes cannot fit.
  EXPECT_TRUE(Fails([&] { big.SetAsString(std::string(70000, 'x')); }, "Value is too large"));
}

TEST(StructuresTest, RegistryRefusesDoubles) {
  EXPECT_EQ(StructuresRegistry().IdOfClass(&TQXRemoteProcedureParameters::Class), 6);
  EXPECT_EQ(StructuresRegistry().ClassById(-1), nullptr);
  TQXStructuresRegistry r;
  r.Register(TQXStructureField::Class, 1);
  // The registry must be unique both ways: the first call repeats a class under a free number, the
  // second a taken number for another class.
  EXPECT_TRUE(Fails([&] { r.Register(TQXStructureField::Class, 9); }, "Identifier \"TQXStructureField\" already exists"));
  EXPECT_TRUE(Fails([&] { r.Register(TQXStructure::Class, 1); }, "Identifier \"1\" already exists"));
}

}  // namespace
}  // namespace qx
