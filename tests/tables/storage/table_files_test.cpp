/*
 * Checks the byte layouts of a table's structure file, record file header and blob file header,
 * entirely on images in memory. Most tests encode a value, compare bytes at fixed offsets, then
 * decode the image and compare again, so both directions have to agree on one layout. The
 * structure tests share one sample, which is also cut short, altered byte by byte and damaged at
 * random to see that decoding refuses it with TQXException. The remaining tests cover the stored
 * password, record offsets and counts, and the references and links that tie blob blocks together.
 */
#include "tables/storage/table_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/object.h"

namespace qx {
namespace {

// Sixteen distinct, nonzero bytes, A0 to AF, so a shifted or partly copied identity can't compare
// equal.
TQXTableIdentity SomeIdentity() {
  TQXTableIdentity id;
  for (int i = 0; i < 16; ++i) id[i] = static_cast<std::uint8_t>(0xA0 + i);
  return id;
}

// Several tests compute offsets from this sample: the password is 4 bytes long, the fields come in
// this order with these names, and the single tag ends the file. Changing any of these moves the
// bytes they look at.
TQSFile SampleStructure() {
  TQSFile f;
  f.StoredPassword = StorePassword("pass");
  // The header gets the same stored password as the file, because the round-trip test expects byte
  // 310 to be the check byte of that string.
  f.Header = TQSHeader::MakeNew(1036399, SomeIdentity(), 1, f.StoredPassword);
  f.Fields = {
      {'I', true, 4, false, 0, "ID"},
      {'S', true, 30, false, 0, "NAME"},
      {'O', false, 128, false, 0, "NOTES"},
      {'+', true, 8, true, 0, "AUTO"},
  };
  TQSIndexDesc tag;
  tag.CreationDate = 1036399;
  tag.KeySize = 34;
  tag.Options = 0x15;
  tag.Setting1 = 3;
  // Nonzero on purpose: the older-format test can only show that this setting reads as zero if it
  // wasn't zero before.
  tag.Setting2 = 7;
  tag.StripChars = " -.";
  tag.TagName = "BYNAME";
  tag.FileName = "ORDERS.QI";
  tag.KeyExpression = "NAME+STR(ID,4)";
  f.Tags = {tag};
  return f;
}

// Only TQXException is turned into text; another exception type leaves the helper and fails the
// test. The fallback "no error" contains none of the fragments callers search for, so an accepted
// bad image fails too.
template <class F>
std::string MessageOf(F&& f) {
  ClearFirstError();  // an earlier raise would otherwise lend its text
  try {
    f();
  } catch (const TQXException& e) {
    return e.Message();
  }
  return "no error";
}

// 825 is the 824 bytes before the password plus one length byte, zero here. The creation date
// 1036399 is 0x0FD06F, hence 6F D0 0F 00 in little-endian order.
TEST(TableFiles, NewStructureFileIs825Bytes) {
  TQSFile f;
  f.Header = TQSHeader::MakeNew(1036399, {}, 0, "");
  std::vector<std::uint8_t> bytes = f.Encode();
  ASSERT_EQ(bytes.size(), 825u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "QUB");
  EXPECT_EQ(bytes[3], 1);
  EXPECT_EQ(bytes[4], 5);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 5, bytes.begin() + 9),
            (std::vector<std::uint8_t>{0x6F, 0xD0, 0x0F, 0x00}));
  EXPECT_EQ(bytes[17], 2);  // record size of a table without fields
  EXPECT_EQ(bytes[310], 0);
  EXPECT_EQ(bytes[824], 0);  // empty stored password
  TQSFile back = TQSFile::Decode(bytes);
  EXPECT_EQ(back.Header.Permutation, f.Header.Permutation);
  EXPECT_EQ(back.Header.Filler, f.Header.Filler);
  EXPECT_DOUBLE_EQ(back.Header.Version(), 1.5);
  EXPECT_TRUE(back.Fields.empty());
}

TEST(TableFiles, StructureRoundTripsAtTheStatedOffsets) {
  TQSFile f = SampleStructure();
  std::vector<std::uint8_t> bytes = f.Encode();
  std::int64_t recordSize;
  // Copied rather than read through a pointer, since offset 17 is not aligned for a 64-bit
  // integer.
  std::memcpy(&recordSize, &bytes[17], 8);
  // The memo adds its 16-byte slot, not its block size of 128; the leading 2 is what a table
  // without fields already has. The sum is 60.
  EXPECT_EQ(recordSize, 2 + 4 + 30 + 16 + 8);
  EXPECT_EQ(bytes[25], 4);  // field count
  EXPECT_EQ(bytes[31], 1);  // tag count
  EXPECT_EQ(0, std::memcmp(&bytes[36], SomeIdentity().data(), 16));
  EXPECT_EQ(bytes[311], 1);
  EXPECT_EQ(bytes[310], PasswordCheckByte(f.StoredPassword));
  // The first field descriptor follows the password string.
  std::size_t at = 824 + 1 + f.StoredPassword.size();
  EXPECT_EQ(bytes[at], 'I');
  EXPECT_EQ(bytes[at + 1], 1);
  EXPECT_EQ(bytes[at + 2], 4);
  // The name's length sits at offset 71 and the name follows, so this descriptor takes 72 + 2 = 74
  // bytes.
  EXPECT_EQ(bytes[at + 71], 2);
  EXPECT_EQ(std::string(bytes.begin() + at + 72, bytes.begin() + at + 74), "ID");
  // The tag descriptor: options one byte per bit, then the key length.
  std::size_t tagAt = bytes.size() - f.Tags[0].EncodedSize();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + tagAt + 12, bytes.begin() + tagAt + 17),
            (std::vector<std::uint8_t>{1, 0, 1, 0, 1}));
  // The tag is last in the file and its key expression last in the tag, which is why both are
  // located from the end.
  EXPECT_EQ(bytes[tagAt + 17], 14);
  EXPECT_EQ(std::string(bytes.end() - 14, bytes.end()), "NAME+STR(ID,4)");

  TQSFile back = TQSFile::Decode(bytes);
  ASSERT_EQ(back.Fields.size(), 4u);
  EXPECT_EQ(back.Fields[2].FieldType(), qftLongMemo);
  EXPECT_EQ(back.Fields[2].Size, 128);
  EXPECT_EQ(back.Fields[2].SlotSize(), 16);
  EXPECT_TRUE(back.Fields[3].Required);
  EXPECT_EQ(back.Fields[1].Name, "NAME");
  ASSERT_EQ(back.Tags.size(), 1u);
  EXPECT_EQ(back.Tags[0].Options, 0x15);
  EXPECT_EQ(back.Tags[0].Setting2, 7);
  EXPECT_EQ(back.Tags[0].FileName, "ORDERS.QI");
  EXPECT_EQ(back.Tags[0].KeyExpression, "NAME+STR(ID,4)");
  // Encoding again catches a loss in parts not compared above, such as the strip characters.
  EXPECT_EQ(back.Encode(), bytes);
}

TEST(TableFiles, OlderFormatReadsSecondSettingAsZero) {
  TQSFile f = SampleStructure();
  f.Header.Minor = 4;
  TQSFile back = TQSFile::Decode(f.Encode());
  EXPECT_EQ(back.Tags[0].Setting1, 3);
  EXPECT_EQ(back.Tags[0].Setting2, 0);
}

// Every cut of a valid structure file is refused with an error, never
// read past its end.
TEST(TableFiles, EveryTruncationIsAnError) {
  std::vector<std::uint8_t> bytes = SampleStructure().Encode();
  // Starts at 0, the empty image, and stops one byte short of the full file, the only length that
  // must decode.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    std::span<const std::uint8_t> cut(bytes.data(), n);
    EXPECT_THROW(TQSFile::Decode(cut), TQXException) << n;
  }
  EXPECT_NE(MessageOf([&] { TQSFile::Decode(std::span<const std::uint8_t>(bytes.data(), 100)); }).find("truncated"),
            std::string::npos);
}

TEST(TableFiles, ImpossibleStructuresAreRefused) {
  const std::vector<std::uint8_t> good = SampleStructure().Encode();
  // The stored password is 4 bytes, so the first field starts at 829. The blob case skips two
  // descriptors of 74 and 76 bytes and adds 2 to reach the memo's size at 981, turning 128 into 8.
  const std::size_t field0 = 824 + 1 + 4;
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
    const char* message;
  } cases[] = {
      {"tag", 0, 'X', "no library tag"},
      {"permutation", 54, 0, "invalid permutation"},  // duplicates whichever value 54 held
      {"record size", 17, 1, "record size"},
      {"field type code", field0, '?', "unknown field type"},
      {"fixed size", field0 + 2, 5, "size 5"},
      {"blob block size", field0 + 71 + 3 + 71 + 5 + 2, 8, "block size 8"},
  };
  for (const Case& c : cases) {
    // Each case starts from an undamaged copy, so the message can only come from its own change.
    std::vector<std::uint8_t> bad = good;
    if (c.at == 54) bad[54] = bad[55];
    else bad[c.at] = c.value;
    std::string err = MessageOf([&] { TQSFile::Decode(bad); });
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
  }
}

// Damaged structure files decode or raise the library's error; nothing is
// read past the image (the sanitizer build watches the reads).
TEST(TableFiles, RandomDamageNeverReadsPastTheImage) {
  const std::vector<std::uint8_t> good = SampleStructure().Encode();
  // The fixed seed makes a failing round repeatable.
  std::mt19937 gen(99);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> bad = good;
    int hits = 1 + static_cast<int>(gen() % 4);
    for (int h = 0; h < hits; ++h) {
      // Mostly the counts, sizes and lengths after the header.
      std::size_t at = gen() % 3 ? 824 + gen() % (bad.size() - 824) : gen() % bad.size();
      bad[at] = static_cast<std::uint8_t>(gen());
    }
    // About a third of the rounds also lose their tail, combining wrong counts with missing bytes.
    if (gen() % 3 == 0) bad.resize(gen() % bad.size());
    try {
      TQSFile f = TQSFile::Decode(bad);
      // An image that still decodes must deliver as many fields as its header claims.
      EXPECT_EQ(f.Fields.size(), f.Header.FieldCount);
    } catch (const TQXException&) {
    }
  }
}

TEST(TableFiles, PasswordTest) {
  std::string stored = StorePassword("Key");
  std::uint8_t check = PasswordCheckByte(stored);
  EXPECT_EQ(stored.size(), 3u);
  EXPECT_NE(stored, "Key");
  EXPECT_TRUE(PasswordMatches(stored, check, "Key"));
  EXPECT_FALSE(PasswordMatches(stored, check, "key"));
  EXPECT_FALSE(PasswordMatches(stored, check, ""));
  EXPECT_FALSE(PasswordMatches(stored, static_cast<std::uint8_t>(check ^ 1), "Key"));
  EXPECT_TRUE(PasswordMatches("", 0, "anything"));
  EXPECT_FALSE(PasswordMatches("", 5, "anything"));
  // Longer passwords are cut to 255, the most a one-byte length can state.
  EXPECT_EQ(StorePassword(std::string(300, 'a')).size(), 255u);
}

TEST(TableFiles, RecordAndBlobFileHeaders) {
  TQDHeader qd;
  qd.Identity = SomeIdentity();
  qd.TransactionFlag = 1;
  std::vector<std::uint8_t> bytes = qd.Encode();
  ASSERT_EQ(bytes.size(), 38u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), std::string("QUB\x01\x03", 5));
  EXPECT_EQ(bytes[5], 1);
  EXPECT_EQ(bytes[6], 0);
  EXPECT_EQ(bytes[7], 0xA0);
  // The commit stamp: bytes 23-30, little-endian; zero in a new header as
  // in every header older builds wrote.
  EXPECT_EQ(std::string(bytes.begin() + 23, bytes.begin() + 31), std::string(8, '\0'));
  bytes[23] = 0x02;
  bytes[30] = 0x01;
  bytes[35] = 0x77;  // the reserved tail survives a rewrite
  TQDHeader back = TQDHeader::Decode(bytes);
  // Byte 23 is the lowest and byte 30 the highest, so 02 and 01 land at opposite ends of the
  // value.
  EXPECT_EQ(back.CommitStamp, 0x0100000000000002u);
  EXPECT_TRUE(back.CarriesIdentity());
  EXPECT_EQ(back.Identity, SomeIdentity());
  EXPECT_EQ(back.Encode(), bytes);
  // Minor version 3 carries an identity and 2 does not, even though the identity bytes are still
  // set.
  back.Minor = 2;
  EXPECT_FALSE(back.CarriesIdentity());
  EXPECT_THROW(TQDHeader::Decode(std::span<const std::uint8_t>(bytes.data(), 37)), TQXException);

  // Record numbers start at 1 and the first record follows the 38-byte header: record 3 is at 38 +
  // 2 * 60 = 158.
  EXPECT_EQ(QDRecordOffset(1, 60), 38);
  EXPECT_EQ(QDRecordOffset(3, 60), 158);
  EXPECT_EQ(QDRecordCount(38, 60), 0);
  // A partial record at the end is not counted: 119 bytes hold one whole record of 60.
  EXPECT_EQ(QDRecordCount(38 + 119, 60), 1);
  EXPECT_EQ(QDRecordCount(38 + 120, 60), 2);

  std::vector<std::uint8_t> qe = TQEHeader().Encode();
  ASSERT_EQ(qe.size(), 133u);
  EXPECT_EQ(std::string(qe.begin(), qe.begin() + 5), std::string("QUB\x01\x01", 5));
  qe[1] = 'X';
  EXPECT_THROW(TQEHeader::Decode(qe), TQXException);
}

TEST(TableFiles, BlobChainsAndReferences) {
  EXPECT_EQ(BlobBlockCount(0, 64), 0);
  EXPECT_EQ(BlobBlockCount(56, 64), 1);
  EXPECT_EQ(BlobBlockCount(3 * 56, 64), 3);
  // A 64-byte block holds 56 bytes of data after its 8-byte link, so 169 bytes need a fourth
  // block. A block of 8 would have no room for data and is refused.
  EXPECT_EQ(BlobBlockCount(3 * 56 + 1, 64), 4);
  EXPECT_THROW(BlobBlockCount(10, 8), TQXException);

  std::uint8_t ref[16];
  TQXBlobRef{133, 500}.EncodeTo(ref);
  TQXBlobRef back = TQXBlobRef::Decode(ref);
  EXPECT_EQ(back.Position, 133);
  EXPECT_EQ(back.Length, 500);
  std::memset(ref, 0, 16);
  // All zeros means no blob and is accepted, although position 0 would otherwise lie inside the
  // header.
  EXPECT_TRUE(TQXBlobRef::Decode(ref).IsEmpty());
  TQXBlobRef{40, 5}.EncodeTo(ref);  // inside the QE header
  EXPECT_THROW(TQXBlobRef::Decode(ref), TQXException);
  TQXBlobRef{200, -1}.EncodeTo(ref);
  EXPECT_THROW(TQXBlobRef::Decode(ref), TQXException);

  std::uint8_t block[64];
  WriteQEBlockLink(block, kQEEndOfChain);
  EXPECT_EQ(ReadQEBlockLink(block), -1);
  WriteQEBlockLink(block, kQEFreeBlock);
  EXPECT_EQ(ReadQEBlockLink(block), -2);
  // Links are a negative marker or a file position; 197 is 133 + 64, the second block. Position 7
  // falls inside the QE header and is refused, as is a span too short for the 8-byte link.
  WriteQEBlockLink(block, 197);
  EXPECT_EQ(ReadQEBlockLink(block), 197);
  WriteQEBlockLink(block, 7);
  EXPECT_THROW(ReadQEBlockLink(block), TQXException);
  EXPECT_THROW(ReadQEBlockLink(std::span<const std::uint8_t>(block, 7)), TQXException);
}

}  // namespace
}  // namespace qx
