// AddField, DropField, AlterField, header rewriting and the switch to a
// rebuilt table, including processes killed in the middle of a rebuild.
#include <cstring>
#include <filesystem>

#include "platform/codepage.h"
#include "platform/files.h"
#include "tables/storage/field_restructuring.h"
#include "tables/storage/mark_data_array.h"
#include "tables/storage/packed_datetime.h"
#include "tests/child_process.h"
#include "tests/tables/storage/data_array_test_support.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

// Each test builds a small table in the fixture's folder, closes it, restructures it and then
// checks the result twice over: in the raw file bytes and through a fresh open that reads the
// records back. Closing comes first because AddField refuses an active table. The helpers look at
// the files themselves, so a change that is right only inside the object under test is still
// noticed.
class RestructureTest : public DataArrayTest {
 protected:
  // A table created empty and given its fields by AddField.
  void Create(TQXEditDataArray& da, const std::string& name,
              const std::vector<std::tuple<std::string, TQXFieldType, int>>& fields) {
    da.SetLocation(dir);
    da.SetTableName(name);
    da.CreateTable(qcpWindows1251, name, dir);
    // Fields go in one call at a time, in list order, so a field's position in the list is the
    // index the tests later use to read it. CreateTable leaves the table closed, which AddField
    // needs.
    for (const auto& [n, t, s] : fields) da.AddField(n, t, static_cast<std::uint16_t>(s), true, false, 0);
  }
  // Gives -1 for a file that does not exist, which keeps a missing file distinct from an empty
  // one.
  std::int64_t FileSize(const std::string& name) {
    return fs::exists(Base(name)) ? static_cast<std::int64_t>(fs::file_size(Base(name))) : -1;
  }
  // Decodes the structure from the bytes on disk, not from the state of an open table object.
  TQSFile Structure(const std::string& name) { return TQSFile::Decode(ReadAll(Base(name) + ".QS")); }
  // Collects the files of a rebuild that carry "###" in their names; an empty list means the
  // rebuild was either completed or discarded whole.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().find("###") != std::string::npos) out.push_back(e.path().filename());
    return out;
  }
  // Sets field 0 alone, so other fields of the new records stay unset. The table is closed again
  // at the end, ready for a restructuring call.
  void AddRows(TQXMarkDataArray& da, const std::vector<std::string>& names) {
    da.OpenTable();
    for (const std::string& n : names) {
      da.Append();
      da.SetFieldString("", n, 0);
      da.Post();
    }
    da.CloseTable(true);
  }
};

TEST_F(RestructureTest, AddFieldSizesSlotsAndFiles) {
  TQXEditDataArray da;
  Create(da, "T", {});
  // A table without fields has no QD file yet; it appears once fields are added.
  EXPECT_EQ(FileSize("T.QD"), -1);
  struct Case {
    TQXFieldType type;
    int size;
    std::int64_t grows;
  } cases[] = {{qftLongString, 20, 20}, {qftWideString, 20, 40}, {qftLongInt, 99, 4}, {qftLongMemo, 0, 16}};
  // A record starts with two bytes, its mark and its check byte, before any slot. The sizes then
  // run 22, 62, 66 and 82: a wide character takes two bytes, an integer takes 4 whatever size is
  // asked for (99 here), and a memo slot takes 16.
  std::int64_t size = 2;
  int n = 0;
  for (const Case& c : cases) {
    da.AddField("F" + std::to_string(n++), c.type, static_cast<std::uint16_t>(c.size), false, false, 7);
    size += c.grows;
    EXPECT_EQ(Structure("T").Header.RecordSize, size) << FieldTypeName(c.type);
  }
  // With no records the QD file is just its 38-byte header, and the memo field has brought a QE
  // file that holds only its own header.
  EXPECT_EQ(FileSize("T.QD"), 38);
  EXPECT_EQ(FileSize("T.QE"), static_cast<std::int64_t>(kQEHeaderSize));
  TQSFile s = Structure("T");
  EXPECT_GT(s.Fields[3].Size, 8);  // the disk's block size stands in for 0
  EXPECT_EQ(s.Fields[3].Precision, 7);
  EXPECT_NE(s.Header.ChangeDate, 0u);
  EXPECT_TRUE(Leftovers().empty());
  da.OpenTable();
  EXPECT_EQ(da.GetLoadedFieldCount(), 4);
}

TEST_F(RestructureTest, AddFieldErrors) {
  TQXEditDataArray da;
  // The name is given in lower case but kept in upper case, which is why adding "Abc" further down
  // is refused as a duplicate of "ABC".
  Create(da, "T", {{"abc", qftLongInt, 0}});
  struct Case {
    std::string name;
    TQXFieldType type;
    int size;
    const char* message;
  } cases[] = {
      {"S", qftLongString, 65535, "Field size must be less 65534"},
      {"W", qftWideString, 32768, "Field size must be less 32767"},
      {"Z", qftLongString, 0, "Field size must be greater 0"},
      {"X", qftUnknown, 1, "Field type not implemented"},
      {"", qftLongInt, 1, "Field parameters are not defined"},
      {"Abc", qftLongInt, 0, "Field duplicated: \"ABC\""},
  };
  // The casts keep the limits intact: 65535 is the largest value 16 bits can hold, so each size
  // reaches AddField as written.
  for (const Case& c : cases)
    EXPECT_NE(RaisedText([&] { da.AddField(c.name, c.type, static_cast<std::uint16_t>(c.size), false, false, 0); })
                  .find(c.message),
              std::string::npos)
        << c.message;
  da.AddField("ID", qftAutoInc32, 0, false, false, 0);
  // One AutoInc field per table, whatever its width.
  EXPECT_NE(RaisedText([&] { da.AddField("ID2", qftAutoInc16, 0, false, false, 0); }).find("AutoInc field already exists"),
            std::string::npos);
  da.AddField(std::string(40, 'q'), qftByte, 0, false, false, 0);
  TQSFile s = Structure("T");
  // A name of 40 characters is cut to 31 and put in upper case.
  EXPECT_EQ(s.Fields.back().Name, std::string(31, 'Q'));
  // Index 1 is ID, straight after ABC, which also shows that none of the refused fields above was
  // left in the structure.
  EXPECT_TRUE(s.Fields[1].Required);  // AutoInc is always required
  da.OpenTable();
  EXPECT_NE(RaisedText([&] { da.AddField("Y", qftByte, 0, false, false, 0); }).find("Table must not be active"),
            std::string::npos);
}

TEST_F(RestructureTest, AddFieldKeepsRecordsAndNumbersAutoInc) {
  TQXMarkDataArray da;
  Create(da, "T", {{"NAME", qftLongString, 10}});
  AddRows(da, {"one", "two", "three"});
  da.OpenTable();
  da.GotoRecordNo(2);
  // Delete only marks the record. It keeps its physical place, so the rebuilds below must carry it
  // over with its mark.
  da.Delete();
  da.CloseTable(true);
  da.AddField("ID", qftAutoInc64, 0, true, false, 0);
  da.AddField("NOTE", qftLongString, 5, true, false, 0);
  da.SetDeletedRecords(true);
  da.OpenTable();
  std::vector<std::string> names;
  for (std::int64_t i = 1; i <= 3; ++i) {
    da.GotoPhysicalRecNo(i);  // a bad check byte would raise here
    // Existing records are numbered by physical position, the marked one included: the three
    // records get 1, 2 and 3, with no gap or shift at record 2.
    EXPECT_EQ(Int(da, 1), i);
    EXPECT_TRUE(da.IsEmptyField("", 2));
    names.push_back(Str(da, 0));
    EXPECT_EQ(da.GetDeleted(), i == 2);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three"}));
  // The next append continues after the numbered records.
  da.Append();
  da.SetFieldString("", "four", 0);
  da.Post();
  EXPECT_EQ(Int(da, 1), 4);
}

TEST_F(RestructureTest, DropField) {
  TQXMarkDataArray da;
  Create(da, "T", {{"NAME", qftLongString, 10}, {"QTY", qftLongInt, 0}, {"MEMO", qftLongMemo, 64}});
  da.OpenTable();
  for (int i = 1; i <= 3; ++i) {
    da.Append();
    da.SetFieldString("", "n" + std::to_string(i), 0);
    da.SetFieldInteger("", 1, i * 10);
    // A value of 100 bytes does not fit one block of 64, so the rebuild has to carry over a chain
    // of blocks and not just a single one.
    da.SetFieldMemo("", std::string(100, 'a' + i), 2);
    da.Post();
  }
  da.CloseTable(true);
  EXPECT_NE(RaisedText([&] { da.DropField("NOPE"); }).find("Invalid name"), std::string::npos);
  // The lower-case name finds QTY, as field names are matched without regard to case.
  da.DropField("qty");
  // What is left is the mark and check byte, 10 bytes of NAME and the 16-byte memo slot, 28 in
  // all; the 4 bytes of QTY are gone.
  EXPECT_EQ(Structure("T").Header.RecordSize, 2 + 10 + 16);
  da.OpenTable();
  for (int i = 1; i <= 3; ++i) {
    da.GotoRecordNo(i);
    std::string memo;
    // MEMO was field 2 and moved down to 1 when QTY before it was dropped. Its text must still be
    // found through the moved slot.
    da.GetFieldMemo("", memo, 1);
    EXPECT_EQ(Str(da, 0), "n" + std::to_string(i));
    EXPECT_EQ(memo, std::string(100, 'a' + i));
  }
  da.CloseTable(true);
  da.DropField("MEMO");
  // MEMO was the last blob field, so its QE file goes with it.
  EXPECT_EQ(FileSize("T.QE"), -1);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(RestructureTest, AlterFieldConvertsThroughTypedValues) {
  TQXMarkDataArray da;
  Create(da, "T", {{"CODE", qftLongString, 10}, {"MEMO", qftLongMemo, 32}});
  AddRows(da, {"12345", "-7", ""});
  da.OpenTable();
  da.GotoRecordNo(2);
  da.Delete();
  da.GotoRecordNo(1);
  da.Edit();
  da.SetFieldMemo("", std::string(70, 'm'), 1);
  da.Post();
  da.Edit();  // a second value leaves freed blocks behind
  da.SetFieldMemo("", std::string(40, 'n'), 1);
  da.Post();
  da.CloseTable(true);
  const std::int64_t qeBefore = FileSize("T.QE");
  const TQSFile before = Structure("T");
  // The text is converted value by value, "12345" to 12345 and "-7" to -7, while the field is
  // renamed in the same call. MEMO is not altered, but its values are copied into the new QE file.
  da.AlterField("code", "num", qftLongInt, 0, true, false, 3);
  TQSFile after = Structure("T");
  EXPECT_EQ(after.Fields[0].Name, "NUM");
  EXPECT_EQ(after.Fields[0].FieldType(), qftLongInt);
  // A rebuild writes a new structure file, yet the table keeps the date on which it was first
  // created.
  EXPECT_EQ(after.Header.CreationDate, before.Header.CreationDate);
  EXPECT_LT(FileSize("T.QE"), qeBefore);  // only the live chain was copied
  da.SetDeletedRecords(true);
  da.OpenTable();
  da.GotoPhysicalRecNo(1);
  EXPECT_EQ(Int(da, 0), 12345);
  std::string memo;
  da.GetFieldMemo("", memo, 1);
  EXPECT_EQ(memo, std::string(40, 'n'));
  da.GotoPhysicalRecNo(2);
  EXPECT_EQ(Int(da, 0), -7);
  EXPECT_TRUE(da.GetDeleted());
  da.GotoPhysicalRecNo(3);
  EXPECT_TRUE(da.IsEmptyField("", 0));
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(RestructureTest, AlterFieldRefusesValuesThatDoNotConvert) {
  TQXMarkDataArray da;
  Create(da, "T", {{"CODE", qftLongString, 10}});
  // The first record converts and the second does not, so the failure comes when the rebuild is
  // already under way. The old files must stay byte for byte the same and the half-built ones must
  // go.
  AddRows(da, {"12", "abc"});
  const auto qd = ReadAll(Base("T.QD")), qs = ReadAll(Base("T.QS"));
  EXPECT_NE(RaisedText([&] { da.AlterField("CODE", "CODE", qftLongInt, 0, true, false, 0); }).find("Invalid value"),
            std::string::npos);
  EXPECT_FALSE(da.GetActive());
  EXPECT_EQ(ReadAll(Base("T.QD")), qd);
  EXPECT_EQ(ReadAll(Base("T.QS")), qs);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(RestructureTest, AlterFieldStopsAtADamagedRecord) {
  TQXMarkDataArray da;
  Create(da, "T", {{"CODE", qftLongString, 10}, {"N", qftLongInt, 0}});
  AddRows(da, {"1", "2", "3"});
  auto qd = ReadAll(Base("T.QD"));
  const std::size_t rs = static_cast<std::size_t>(Structure("T").Header.RecordSize);
  // A record here is 2 + 10 + 4 = 16 bytes, so record 2 starts at 38 + 16 = 54 and its check byte,
  // the second byte, is at 55. The text "2" would convert well, so only the check can stop the
  // rebuild.
  qd[38 + rs + 1] ^= 0x5A;  // record 2's check byte
  WriteAll(Base("T.QD"), qd);
  const auto qs = ReadAll(Base("T.QS"));
  EXPECT_NE(RaisedText([&] { da.AlterField("CODE", "CODE", qftLongInt, 0, true, false, 0); }).find("Check sum error"),
            std::string::npos);
  // The copy compared with was taken after the damage, so this shows the rebuild left the damaged
  // file as it found it.
  EXPECT_EQ(ReadAll(Base("T.QD")), qd);
  EXPECT_EQ(ReadAll(Base("T.QS")), qs);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(RestructureTest, AlterFieldIntoAutoIncChecksTheValues) {
  TQXMarkDataArray da;
  Create(da, "T", {{"N", qftLongInt, 0}});
  da.OpenTable();
  // The second 2 repeats the value before it. An AutoInc field cannot take that, and the error
  // names both the value and record 3.
  for (int v : {1, 2, 2}) {
    da.Append();
    da.SetFieldInteger("", 0, v);
    da.Post();
  }
  da.CloseTable(true);
  std::string e = RaisedText([&] { da.AlterField("N", "N", qftAutoInc32, 0, true, false, 0); });
  EXPECT_NE(e.find("Invalid AutoInc value 2, record #\"3\""), std::string::npos) << e;
  // A field that becomes a blob field on a table without a QE file.
  da.AlterField("N", "N", qftLongMemo, 0, true, false, 0);
  // The refused change left N an integer field, so this second change starts from the same three
  // values. It has to create the QE file, and the number 2 becomes the text "2".
  EXPECT_GT(FileSize("T.QE"), 0);
  da.OpenTable();
  std::string text;
  da.GotoRecordNo(3);
  da.GetFieldMemo("", text, 0);
  EXPECT_EQ(text, "2");
}

TEST_F(RestructureTest, AlterTableRewritesHeaderPasswordAndIdentity) {
  TQXMarkDataArray da;
  Create(da, "T", {{"NAME", qftLongString, 10}});
  AddRows(da, {"a"});
  const auto qs = ReadAll(Base("T.QS"));
  da.AlterTable(qcpWindows1251, "T", "", da.GetGUID());
  EXPECT_EQ(ReadAll(Base("T.QS")), qs);  // nothing changed, nothing written

  da.AlterTable(qcpWindows1251, "T", "longer secret", da.GetGUID());
  // The password has 13 characters and the structure file grows by exactly 13 bytes.
  EXPECT_EQ(FileSize("T.QS"), static_cast<std::int64_t>(qs.size()) + 13);
  // A second object knows nothing of the new password, so its open depends on what was written to
  // disk. After the refusal the same object can be given the right password and opened.
  TQXMarkDataArray other;
  other.SetLocation(dir);
  other.SetTableName("T");
  EXPECT_NE(RaisedText([&] { other.OpenTable(); }).find("Password incorrect"), std::string::npos);
  other.SetPassword("longer secret");
  other.OpenTable();
  EXPECT_EQ(Str(other, 0), "a");
  other.CloseTable(true);

  std::uint8_t raw[16] = {0x78, 0x56, 0x34, 0x12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const platform::TGUID id = platform::TGUID::FromBytes(raw);
  da.AlterTable(qcpWindows1251, "U", "longer secret", id);
  // A new table name moves the files: nothing is left under T.
  EXPECT_EQ(FileSize("T.QS"), -1);
  auto qd = ReadAll(Base("U.QD"));
  EXPECT_EQ(qd[3], 1);
  EXPECT_EQ(qd[4], 3);
  // The QD header holds the identity in its bytes 7 to 22, so a change of identity has to reach
  // the data file too.
  EXPECT_EQ(std::memcmp(qd.data() + 7, id.ToBytes().data(), 16), 0);
  // No name or password is set on this object again: AlterTable has moved it to U and to the new
  // password.
  da.OpenTable();
  EXPECT_EQ(Str(da, 0), "a");
}

// A new code page rewrites every record and memo in the new form; a
// reader in the Windows page still sees the same text.
TEST_F(RestructureTest, AlterTableCodePageRewritesRecordsAndMemos) {
  TQXMarkDataArray da;
  da.SetCodePage(qcpWindows1251);
  Create(da, "T", {{"NAME", qftLongString, 12}, {"MEMO", qftLongMemo, 24}});
  const std::string text = platform::Utf8ToAnsi("Привет мир");
  da.OpenTable();
  for (int i = 0; i < 3; ++i) {
    da.Append();
    da.SetFieldString("", text, 0);
    // Three copies of the ten-character text make 30 characters, more than one block of 24, so the
    // conversion has to follow a chain.
    da.SetFieldMemo("", text + text + text, 1);
    da.Post();
  }
  da.GotoRecordNo(2);
  da.Delete();
  da.CloseTable(true);
  const auto qdBefore = ReadAll(Base("T.QD")), qeBefore = ReadAll(Base("T.QE"));
  da.AlterTable(qcpKOI8_UNI, "T", "", da.GetGUID());
  EXPECT_EQ(Structure("T").Header.CodePage, static_cast<std::uint8_t>(qcpKOI8_UNI));
  EXPECT_NE(ReadAll(Base("T.QD")), qdBefore);
  EXPECT_NE(ReadAll(Base("T.QE")), qeBefore);
  TQXMarkDataArray reader;
  reader.SetCodePage(qcpWindows1251);
  // Record 2 is marked; without this the loop would not reach it and the count of 3 below would
  // fail.
  reader.SetDeletedRecords(true);
  reader.SetLocation(dir);
  reader.SetTableName("T");
  reader.OpenTable();
  int n = 0;
  reader.First();
  while (!reader.GetEof()) {
    std::string memo;
    reader.GetFieldMemo("", memo, 1);
    EXPECT_EQ(Str(reader, 0), text);
    EXPECT_EQ(memo, text + text + text);
    ++n;
    reader.Next();
  }
  EXPECT_EQ(n, 3);
}

TEST_F(RestructureTest, UpdateVersionAndCopyStructure) {
  TQXEditDataArray da;
  da.SetPassword("pw");
  Create(da, "T", {{"NAME", qftLongString, 10}, {"M", qftWideMemo, 100}});
  auto qs = ReadAll(Base("T.QS"));
  da.UpdateVersion();
  EXPECT_EQ(ReadAll(Base("T.QS")), qs);  // already current
  // Turns the file into one of an older version: byte 4 is the minor version, and the four bytes
  // from 13 hold a date. UpdateVersion must raise the first to 5 and stamp the second with today's
  // date.
  qs[4] = 4;
  std::memset(qs.data() + 13, 0, 4);
  WriteAll(Base("T.QS"), qs);
  da.UpdateVersion();
  auto now = ReadAll(Base("T.QS"));
  EXPECT_EQ(now[4], 5);
  std::uint32_t date;
  std::memcpy(&date, now.data() + 13, 4);
  EXPECT_EQ(date, EncodePackedDate(platform::Date()));

  // The copy takes over the fields with their sizes, but neither the records nor the password.
  da.CopyStructure("C");
  TQXEditDataArray copy;
  copy.SetLocation(dir);
  copy.SetTableName("C");
  copy.OpenTable();  // no password
  EXPECT_EQ(copy.GetLoadedFieldCount(), 2);
  EXPECT_EQ(copy.FieldRecord(1).DescSize, 100);
  EXPECT_TRUE(copy.IsEmpty());
}

TEST_F(RestructureTest, LeftoversOfAnInterruptedRebuildAreFinishedOrDiscarded) {
  TQXMarkDataArray da;
  Create(da, "T", {{"NAME", qftLongString, 10}});
  AddRows(da, {"old"});
  const auto oldQS = ReadAll(Base("T.QS")), oldQD = ReadAll(Base("T.QD"));
  // A rebuild that never got its ready mark: the old table stays.
  WriteAll(Base("T###.QS"), {1, 2, 3});
  WriteAll(Base("T###.QD"), {4, 5});
  da.OpenTable();
  EXPECT_EQ(Str(da, 0), "old");
  da.CloseTable(true);
  EXPECT_TRUE(Leftovers().empty());
  // A ready rebuild is switched to, even when part of the switch was done.
  TQXMarkDataArray other;
  Create(other, "N", {{"NAME", qftLongString, 10}, {"Q", qftByte, 0}});
  AddRows(other, {"new"});
  fs::rename(Base("N.QS"), Base("T###.QS"));
  fs::rename(Base("N.QD"), Base("T.QD"));  // the QD half already moved
  // The mark needs content to count as ready. With this one byte the switch is finished; the empty
  // mark file in ARunningRebuildIsLeftAlone leads to the rebuild being discarded once its holder
  // is gone.
  WriteAll(Base("T###.QR"), {0});
  da.OpenTable();
  // Two fields show that the waiting structure file was moved in beside the data file that was
  // already in place.
  EXPECT_EQ(da.GetLoadedFieldCount(), 2);
  EXPECT_EQ(Str(da, 0), "new");
  EXPECT_TRUE(Leftovers().empty());
  (void)oldQS;
  (void)oldQD;
}

// A rebuild that is running holds its mark: another process opening the
// table meanwhile leaves its files alone; once the holder is gone without
// deciding, the next open discards them.
TEST_F(RestructureTest, ARunningRebuildIsLeftAlone) {
  TQXMarkDataArray da;
  Create(da, "T", {{"NAME", qftLongString, 10}});
  AddRows(da, {"old"});
  ChildProcess child([&](ChildProcess& self) {
    // The handle stays open until the child exits, and that is what tells a running rebuild from
    // an abandoned one.
    platform::TFileHandle mark = platform::CreateNewFileHandle(Base("T###.QR"));
    WriteAll(Base("T###.QD"), {1, 2, 3});
    // Sent only after both files exist, so the parent cannot open the table too early. The child
    // then waits, keeping the mark held while the parent looks.
    self.Send(mark == platform::kInvalidFileHandle ? 'x' : 'm');
    self.Receive();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'm');
  da.OpenTable();
  EXPECT_EQ(Str(da, 0), "old");
  da.CloseTable(true);
  // The mark and the unfinished QD file are both still there.
  EXPECT_EQ(Leftovers().size(), 2u);
  child.Send();
  // Joining makes sure the child has ended, and its handle with it, before the next open looks at
  // the mark.
  ASSERT_EQ(child.Join(), 0);
  da.OpenTable();
  EXPECT_EQ(Str(da, 0), "old");
  EXPECT_TRUE(Leftovers().empty());
}

// The memory device rebuilds in place: the same operations, no "###" files.
TEST_F(RestructureTest, MemoryDeviceTables) {
  TQXMarkDataArray da;
  da.SetDevice(qdtMemory);
  Create(da, "MEMT", {{"CODE", qftLongString, 8}, {"NOTE", qftLongMemo, 32}});
  da.SetExclusive(true);
  da.OpenTable();
  for (const char* code : {"10", "20", "30"}) {
    da.Append();
    da.SetFieldString("", code, 0);
    da.SetFieldMemo("", std::string(50, code[0]), 1);
    da.Post();
  }
  da.GotoRecordNo(2);
  da.Delete();
  da.PackTable();
  EXPECT_EQ(da.GetRecordCount(), 2);
  da.CloseTable(true);
  // Opens and closes the table around each count, so what is counted is the table as restructuring
  // left it, and the next call finds it closed.
  auto count = [&] {
    da.OpenTable();
    std::int64_t n = da.GetRecordCount();
    da.CloseTable(true);
    return n;
  };
  EXPECT_EQ(count(), 2);
  da.AddField("QTY", qftWord, 0, true, false, 0);
  EXPECT_EQ(count(), 2);
  da.AlterField("CODE", "CODE", qftLongInt, 0, true, false, 0);
  EXPECT_EQ(count(), 2);
  da.DropField("NOTE");
  da.OpenTable();
  EXPECT_EQ(da.GetLoadedFieldCount(), 2);
  std::vector<std::int64_t> codes;
  da.First();
  while (!da.GetEof()) {
    codes.push_back(Int(da, 0));
    // QTY has moved from field 2 to 1 with NOTE gone. It was added after the records were written,
    // so it is empty in each of them.
    EXPECT_TRUE(da.IsEmptyField("", 1));
    da.Next();
  }
  // The record with 20 was marked and then removed by PackTable; the other two keep their order
  // and are now integers.
  EXPECT_EQ(codes, (std::vector<std::int64_t>{10, 30}));
  EXPECT_TRUE(Leftovers().empty());
}

// A memory table that never reached the disk is its images: naming it, or
// its folder, as it is already named must keep them.
TEST_F(RestructureTest, RenamingAMemoryTableToItsOwnNameKeepsIt) {
  TQXEditDataArray da;
  da.SetDevice(qdtMemory);
  Create(da, "SAME", {});
  // Makes sure there is no file to fall back on: if the images were lost below, AddField would
  // have no table to work on.
  ASSERT_FALSE(fs::exists(Base("SAME") + ".QS"));
  da.SetTableName("SAME");
  da.SetLocation(dir);
  da.AddField("CODE", qftLongString, 8, true, false, 0);
  da.OpenTable();
  EXPECT_EQ(da.GetLoadedFieldCount(), 1);
}

// A memory table keeps what restructuring makes in memory: its folder stays
// empty until the table is closed with its files saved.
TEST_F(RestructureTest, MemoryTableRestructuringWritesNoFilesUntilSaved) {
  // Lists everything in the folder, not only "###" names, so a stray file of any kind shows up.
  auto files = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    return out;
  };
  TQXMarkDataArray da;
  da.SetDevice(qdtMemory);
  Create(da, "MEMF", {{"CODE", qftLongString, 8}, {"NOTE", qftLongMemo, 32}, {"QTY", qftWord, 0}});
  EXPECT_EQ(files(), std::vector<std::string>{});
  da.AlterField("QTY", "QTY", qftLongInt, 0, true, false, 0);
  da.DropField("NOTE");
  EXPECT_EQ(files(), std::vector<std::string>{});
  da.OpenTable();
  EXPECT_EQ(da.GetLoadedFieldCount(), 2);
  da.Append();
  da.SetFieldString("", "10", 0);
  da.Post();
  // The close with saving is the step that first writes the table to its folder.
  da.CloseTable(true);
  EXPECT_TRUE(fs::exists(Base("MEMF") + ".QS"));
  EXPECT_TRUE(fs::exists(Base("MEMF") + ".QD"));
}

}  // namespace
}  // namespace qx::test
