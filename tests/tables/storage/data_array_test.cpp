// Lifecycle of a data array: create, open with its password and identity
// test, close, drop, rename, copy, empty; the header lock, the table lock,
// the memory device and the header flags.
#include <filesystem>

#include "platform/application.h"
#include "platform/files.h"
#include "tests/tables/storage/data_array_test_support.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

// ID at index 0 is the AutoInc field. The slots take 4, 20 and 2 bytes, so with the two leading
// bytes a record is 28 bytes long, and the structure file has to agree with that number. None of
// the fields is a blob.
const std::vector<FieldSpec> kPeople = {
    {"ID", qftAutoInc32},
    {"Name", qftLongString, 20},
    {"AGE", qftSmallInt},
};

TEST_F(DataArrayTest, CreateWritesOnlyTheStructureFile) {
  TQXDataArray da;
  da.SetLocation(dir);
  // The name argument takes effect here because the array has no table name yet. The structure is
  // written with no field descriptors, which is why the open below is refused.
  da.CreateTable(qcpWindows1251, "T", dir);
  EXPECT_EQ(fs::file_size(Base("T") + ".QS"), 825u);  // header + empty password
  EXPECT_FALSE(fs::exists(Base("T") + ".QD"));
  EXPECT_FALSE(fs::exists(Base("T") + ".QE"));
  // A table without fields cannot be opened.
  EXPECT_NE(RaisedText([&] { da.OpenTable(); }).find("Table fields are unknown"), std::string::npos);
  // A second create of the same name is refused by the file layer.
  TQXDataArray again;
  again.SetLocation(dir);
  EXPECT_NE(RaisedText([&] { again.CreateTable(qcpDefault, "T", dir); }).find("File already exists"), std::string::npos);
}

TEST_F(DataArrayTest, CreateKeepsANameAlreadySet) {
  TQXDataArray da;
  da.SetLocation(dir);
  da.SetTableName("FIRST");
  // A name set beforehand wins over the argument, so the files are named after FIRST.
  da.CreateTable(qcpDefault, "SECOND", dir);
  EXPECT_TRUE(fs::exists(Base("FIRST") + ".QS"));
  EXPECT_FALSE(fs::exists(Base("SECOND") + ".QS"));
}

TEST_F(DataArrayTest, OpenLoadsTheStructure) {
  MakeTable("P", kPeople);
  TQXDataArray da;
  Open(da, "P");
  EXPECT_TRUE(da.GetActive());
  EXPECT_EQ(da.GetFieldsCount(), 3);
  EXPECT_EQ(da.GetAutoIncField(), 0);
  // Field names are matched without regard to case: "name" finds Name and "Age" finds AGE. An
  // unknown name gives -1 and raises nothing.
  EXPECT_EQ(da.IndexOfFields("name"), 1);
  EXPECT_EQ(da.IndexOfFields("Age"), 2);
  EXPECT_EQ(da.IndexOfFields("missing"), -1);
  EXPECT_EQ(da.GetRecordSize(), 2 + 4 + 20 + 2);
  EXPECT_TRUE(da.IsEmpty());
  EXPECT_EQ(da.GetState(), qdsBrowse);
  da.SetActive(false);
  EXPECT_FALSE(da.GetActive());
  EXPECT_EQ(da.GetState(), qdsInactive);
}

TEST_F(DataArrayTest, PasswordAndIdentityTests) {
  MakeTable("S", kPeople, "secret");
  {
    TQXDataArray da;
    Open(da, "S", "secret");
    EXPECT_TRUE(da.GetActive());
  }
  {
    TQXDataArray da;
    // The password differs from the stored one in case alone, so the comparison is case-sensitive,
    // unlike the lookup of field names.
    EXPECT_NE(RaisedText([&] { Open(da, "S", "SECRET"); }).find("Password incorrect! Access denied"),
              std::string::npos);
    EXPECT_FALSE(da.GetActive());
  }
  // A table without a stored password opens with any password.
  MakeTable("OPEN", kPeople);
  {
    TQXDataArray da;
    Open(da, "OPEN", "whatever");
    EXPECT_TRUE(da.GetActive());
  }
  // A QD file of version 1.3 that belongs to another table is refused.
  auto qd = ReadAll(Base("OPEN") + ".QD");
  // Byte 7 lies behind the two flag bytes at 5 and 6 and takes part in the identity test that ties
  // the QD file to its QS file. A mismatch raises the same text as a wrong password, although this
  // table has none.
  qd[7] ^= 0x5A;
  WriteAll(Base("OPEN") + ".QD", qd);
  TQXDataArray da;
  EXPECT_NE(RaisedText([&] { Open(da, "OPEN"); }).find("Password incorrect! Access denied"), std::string::npos);
  EXPECT_FALSE(da.GetActive());
}

TEST_F(DataArrayTest, DamagedStructureFilesAreRefused) {
  MakeTable("D", kPeople);
  std::string qs = Base("D") + ".QS";
  const auto good = ReadAll(qs);
  // The damage is aimed at fixed offsets in the kPeople structure. Byte 825 is the type code of
  // ID, the first field, and cutting the file to 830 bytes leaves 5 bytes of its descriptor. Byte
  // 17 belongs to the record size, which should say 28, and bytes 25 and 26 to the field count.
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* message;
  } cases[] = {
      // The first field descriptor follows the header and the empty password.
      {"unknown type code", [](auto& b) { b[825] = '?'; }, "Field type not implemented"},
      {"truncated descriptors", [](auto& b) { b.resize(830); }, "Table structure is damaged"},
      {"record size disagrees", [](auto& b) { b[17] = 99; }, "Table structure is damaged"},
      {"field count beyond the file", [](auto& b) { b[25] = 0xFF; b[26] = 0xFF; }, "Table structure is damaged"},
      {"short header", [](auto& b) { b.resize(100); }, "Table structure is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Damage is applied to a fresh copy of the good bytes, so the cases do not add up and their
    // order does not matter.
    auto bytes = good;
    c.damage(bytes);
    WriteAll(qs, bytes);
    TQXDataArray da;
    EXPECT_NE(RaisedText([&] { Open(da, "D"); }).find(c.message), std::string::npos);
    EXPECT_FALSE(da.GetActive());
  }
}

TEST_F(DataArrayTest, SetTableNameWithAFolderMovesTheTable) {
  std::string sub = dir + "/sub";
  fs::create_directory(sub);
  TQXDataArray da;
  da.SetLocation(dir);
  // A path in the name is split: the folder replaces the location set just before, and the last
  // part becomes the table name. CreateTable then finds both set and uses neither of its own
  // arguments.
  da.SetTableName(sub + "/X");
  EXPECT_EQ(da.GetLocation(), sub);
  EXPECT_EQ(da.GetTableName(), "X");
  da.CreateTable(qcpDefault, "ignored", "ignored");
  EXPECT_TRUE(fs::exists(sub + "/X.QS"));
}

TEST_F(DataArrayTest, DropRenameCopyEmpty) {
  // The memo field gives the table a QE file, so the operations below have three files to handle.
  MakeTable("A", {{"ID", qftAutoInc32}, {"M", qftLongMemo, 64}}, "pw");
  {
    TQXDataArray da;
    Open(da, "A", "pw");
    da.Append();
    da.Post();
    da.Append();
    da.Post();
    EXPECT_EQ(da.GetRecordCount(), 2);
    // Structural operations need a closed table.
    EXPECT_NE(RaisedText([&] { da.EmptyTable(); }).find("Table must not be active"), std::string::npos);
  }
  TQXDataArray da;
  da.SetLocation(dir);
  da.SetPassword("pw");
  da.SetTableName("A");
  EXPECT_EQ(da.GetFileNames(), (std::vector<std::string>{"A.QS", "A.QD", "A.QE"}));

  // The copy takes the password along: the attempt to drop B with a wrong one is refused further
  // down.
  da.CopyTable(Base("B"));
  for (const char* ext : {".QS", ".QD", ".QE"}) EXPECT_TRUE(fs::exists(Base("B") + ext)) << ext;
  // Copying over existing files fails and leaves them.
  auto before = ReadAll(Base("B") + ".QD");
  EXPECT_NE(RaisedText([&] { da.CopyTable(Base("B")); }).find("Uncertain file error"), std::string::npos);
  EXPECT_EQ(ReadAll(Base("B") + ".QD"), before);

  da.EmptyTable();
  // What remains is the bare headers, 38 bytes for QD and 133 for QE. The two records and any blob
  // data are gone, while the structure stays usable.
  EXPECT_EQ(fs::file_size(Base("A") + ".QD"), 38u);
  EXPECT_EQ(fs::file_size(Base("A") + ".QE"), 133u);

  // The rename moves the files and also updates the array's own name, so the OpenTable below finds
  // C without another SetTableName.
  da.RenameTable("C");
  EXPECT_EQ(da.GetTableName(), "C");
  EXPECT_FALSE(fs::exists(Base("A") + ".QS"));
  EXPECT_TRUE(fs::exists(Base("C") + ".QS"));
  da.OpenTable();
  EXPECT_EQ(da.GetRecordCount(), 0);
  da.SetActive(false);

  // Dropping needs the password; a wrong one leaves the files.
  TQXDataArray wrong;
  wrong.SetLocation(dir);
  wrong.SetTableName("B");
  wrong.SetPassword("nope");
  EXPECT_NE(RaisedText([&] { wrong.DropTable(); }).find("Password incorrect"), std::string::npos);
  EXPECT_TRUE(fs::exists(Base("B") + ".QS"));
  // By now da stands for table C and still holds the right password, so C is dropped while B stays
  // on disk.
  da.DropTable();
  EXPECT_FALSE(fs::exists(Base("C") + ".QS"));
  EXPECT_FALSE(fs::exists(Base("C") + ".QD"));
  EXPECT_FALSE(fs::exists(Base("C") + ".QE"));
}

TEST_F(DataArrayTest, DropRefusesATableInUse) {
  MakeTable("U", kPeople);
  TQXDataArray user;
  Open(user, "U");
  TQXDataArray dropper;
  dropper.SetLocation(dir);
  dropper.SetTableName("U");
  // Any message will do: the refusal is tested, not its wording. The table has no password, so the
  // open array is what stands in the way.
  EXPECT_NE(RaisedText([&] { dropper.DropTable(); }), "");
  EXPECT_TRUE(fs::exists(Base("U") + ".QS"));
}

TEST_F(DataArrayTest, HeaderLockNests) {
  MakeTable("H", kPeople);
  Exposed<TQXDataArray> da;
  Open(da, "H");
  // Counts the byte ranges locked on the QD handle, which shows whether the file lock itself
  // follows the nesting or just the array's own state.
  auto held = [&] { return platform::HeldRanges(da.QDFile().Handle()).size(); };
  EXPECT_TRUE(da.LockHeader());
  EXPECT_TRUE(da.LockHeader());
  EXPECT_TRUE(da.UnlockHeader());
  EXPECT_TRUE(da.IsHeaderLocked());
  // Two locks take a single range, and the first release gives nothing back. The range goes with
  // the second release, when the locks and releases balance.
  EXPECT_EQ(held(), 1u);
  EXPECT_TRUE(da.UnlockHeader());
  EXPECT_FALSE(da.IsHeaderLocked());
  EXPECT_EQ(held(), 0u);
  EXPECT_TRUE(da.UnlockHeader());  // a third release does nothing
  EXPECT_FALSE(da.IsHeaderLocked());
}

TEST_F(DataArrayTest, UnlockTableReleasesExactlyTheLockedRange) {
  MakeTable("L", kPeople);
  Exposed<TQXDataArray> da;
  Open(da, "L");
  da.Append();
  da.Post();
  da.LockTable();
  ASSERT_TRUE(da.IsTableLocked());
  auto& qd = da.QDFile();
  auto ranges = platform::HeldRanges(qd.Handle());
  ASSERT_EQ(ranges.size(), 1u);
  // The file grows under the table lock (a record appended by this user).
  std::vector<std::uint8_t> tail(static_cast<size_t>(da.GetRecordSize()), 0);
  // The record is written straight through the file object instead of by Append and Post. The
  // unlock must still give back the range as it was taken, whatever the file size is by then; a
  // range worked out anew from the longer file could leave a lock behind.
  qd.Seek(2, 0);
  qd.WriteBuffer(tail.data(), da.GetRecordSize());
  da.UnlockTable();
  EXPECT_FALSE(da.IsTableLocked());
  EXPECT_TRUE(platform::HeldRanges(qd.Handle()).empty());
  da.SetActive(false);
  EXPECT_NE(RaisedText([&] { da.LockTable(); }).find("Table must be active"), std::string::npos);
}

TEST_F(DataArrayTest, HeaderFlags) {
  MakeTable("F", kPeople);
  Exposed<TQXDataArray> da;
  Open(da, "F");
  // The two setters and the two getters are mixed on purpose: flag 0 is stored in byte 5 of the QD
  // header and flag 1 in byte 6. Both show up in the file while the table is still open.
  da.WriteHeaderFlag(0, 1);
  da.SetHeaderFlag(1, 1);
  EXPECT_EQ(da.ReadHeaderFlag(0), 1);
  EXPECT_EQ(da.GetHeaderFlag(1), 1);
  EXPECT_EQ(da.ReadHeaderFlag(2), 0);  // no such flag
  auto qd = ReadAll(Base("F") + ".QD");
  EXPECT_EQ(qd[5], 1);
  EXPECT_EQ(qd[6], 1);
  da.WriteHeaderFlag(0, 0);
  EXPECT_EQ(ReadAll(Base("F") + ".QD")[5], 0);
  // A header lock left over from writing a flag would keep other users waiting, so none may
  // remain.
  EXPECT_FALSE(da.IsHeaderLocked());
}

TEST_F(DataArrayTest, MemoryDeviceKeepsImagesUntilClose) {
  MakeTable("M", {{"ID", qftAutoInc32}, {"N", qftLongString, 10}});
  TQXDataArray da;
  // The device is chosen before the open, since the open is what loads the files into memory
  // images.
  da.SetDevice(qdtMemory);
  Open(da, "M");
  da.Append();
  da.SetFieldString("", "in memory", 1);
  da.Post();
  // Nothing reached the disk yet.
  EXPECT_EQ(fs::file_size(Base("M") + ".QD"), 38u);
  da.SetActive(false);
  // Closing writes the image back: the 38-byte header and one record of 2 + 4 + 10 = 16 bytes.
  EXPECT_EQ(fs::file_size(Base("M") + ".QD"), 38u + 16u);
  // A table without blob fields writes no QE file.
  EXPECT_FALSE(fs::exists(Base("M") + ".QE"));
  // This array keeps the default device, so it reads what the close really put on disk.
  TQXDataArray disk;
  Open(disk, "M");
  EXPECT_EQ(Str(disk, 1), "in memory");
}

TEST_F(DataArrayTest, CreateOnTheMemoryDevice) {
  Exposed<TQXDataArray> da;
  da.SetDevice(qdtMemory);
  da.SetLocation(dir);
  da.CreateTable(qcpWindows1251, "MEM", dir);
  // The structure lives in the memory image only.
  EXPECT_FALSE(fs::exists(Base("MEM") + ".QS"));
  // The image has the same 825 bytes that a newly created structure file has on disk.
  EXPECT_EQ(da.QSFile().MemorySize(), 825);
  EXPECT_EQ(da.GetFieldsCount(), 0);
  EXPECT_NE(RaisedText([&] { da.OpenTable(); }).find("Table fields are unknown"), std::string::npos);
  // Dropping frees the image; there is no file to delete.
  da.DropTable();
  EXPECT_EQ(da.QSFile().MemorySize(), 0);
  EXPECT_FALSE(fs::exists(Base("MEM") + ".QS"));
}

TEST_F(DataArrayTest, AMissingBlobFileCanBeRecreated) {
  MakeTable("Q", {{"ID", qftAutoInc32}, {"M", qftLongMemo, 32}});
  {
    TQXDataArray da;
    Open(da, "Q");
    // Both records need a memo value, so that they hold references into the QE file that is about
    // to be removed.
    for (int i = 0; i < 2; ++i) {
      da.Append();
      da.SetFieldAsString(1, "a memo value of some length");
      da.Post();
    }
  }
  fs::remove(Base("Q") + ".QE");
  TQXDataArray plain;
  EXPECT_NE(RaisedText([&] { Open(plain, "Q"); }).find("File does not exist"), std::string::npos);

  platform::ScriptedMessageBoxes boxes;
  // The answer is queued before the open, because the question comes up in the middle of it.
  boxes.Answer(platform::IDOK);
  platform::Application::Instance().SetMessageBoxHandler(&boxes);
  TQXDataArray da;
  da.SetAdvancedMode(true);
  Open(da, "Q");
  platform::Application::Instance().SetMessageBoxHandler(nullptr);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, "The QE file is not present. Do you wish to recreate an empty QE file?");
  // The new QE file is a bare header of 133 bytes. The old references would point to blobs that no
  // longer exist, so the records have to be changed as well.
  EXPECT_EQ(fs::file_size(Base("Q") + ".QE"), 133u);
  // Every record's stale blob reference was emptied.
  EXPECT_TRUE(da.GetAdvancedMode());
  for (std::int64_t n = 1; n <= 2; ++n) {
    da.GotoRecNo(n);
    EXPECT_TRUE(da.IsEmptyField("", 1)) << n;
    // Emptying the memo rewrites the record, and the ID must come through that unchanged.
    EXPECT_EQ(Int(da, 0), n);
  }
  EXPECT_FALSE(da.IsHeaderLocked());
}

TEST_F(DataArrayTest, MemoryTableCopyEmptyRenameDrop) {
  MakeTable("MM", {{"ID", qftAutoInc32}, {"N", qftLongString, 10}});
  TQXDataArray da;
  da.SetDevice(qdtMemory);
  Open(da, "MM");
  da.Append();
  da.SetFieldString("", "one", 1);
  da.Post();
  da.SetActive(false);
  // The copy is made from the images.
  da.CopyTable(Base("MC"));
  EXPECT_EQ(fs::file_size(Base("MC") + ".QD"), 38u + 16u);
  EXPECT_FALSE(fs::exists(Base("MC") + ".QE"));
  // Images are never copied over existing files, nor while the table is open.
  const std::vector<std::uint8_t> kept = {'k', 'e', 'p', 't'};
  // A planted file of four bytes stands in the way of the copy, and its content shows whether the
  // copy touched it.
  WriteAll(Base("MC") + ".QD", kept);
  EXPECT_NE(RaisedText([&] { da.CopyTable(Base("MC")); }).find("Uncertain file error"), std::string::npos);
  EXPECT_EQ(ReadAll(Base("MC") + ".QD"), kept);
  // Both targets are cleared so that the next refusal can be due to the open table alone.
  fs::remove(Base("MC") + ".QS");
  fs::remove(Base("MC") + ".QD");
  da.OpenTable();
  EXPECT_NE(RaisedText([&] { da.CopyTable(Base("MC")); }).find("Uncertain file error"), std::string::npos);
  EXPECT_FALSE(fs::exists(Base("MC") + ".QD"));
  // Clears the target whether or not the refused copy left a QS file; std::filesystem::remove
  // returns false for a missing path and does not throw. A leftover file would make the next copy
  // fail.
  fs::remove(Base("MC") + ".QS");
  da.SetActive(false);
  da.CopyTable(Base("MC"));
  TQXDataArray copy;
  Open(copy, "MC");
  EXPECT_EQ(Str(copy, 1), "one");
  copy.SetActive(false);

  // On the memory device, emptying a closed table also reaches the disk: the QD file shrinks from
  // 54 bytes to its 38-byte header.
  da.EmptyTable();
  EXPECT_EQ(fs::file_size(Base("MM") + ".QD"), 38u);
  da.OpenTable();
  EXPECT_EQ(da.GetRecordCount(), 0);
  da.SetActive(false);
  // This table came from disk, so dropping it deletes the files too, not just the images.
  da.DropTable();
  EXPECT_FALSE(fs::exists(Base("MM") + ".QS"));
  EXPECT_FALSE(fs::exists(Base("MM") + ".QD"));
}

TEST_F(DataArrayTest, CloseInInsertStatePostsTheRecord) {
  MakeTable("C", kPeople);
  TQXDataArray da;
  Open(da, "C");
  // There is no Post before the close. A close that discarded the pending record would leave the
  // table empty, so the count of 1 after reopening shows that closing posts it.
  da.Append();
  da.SetFieldString("", "kept", 1);
  da.SetActive(false);
  Open(da, "C");
  EXPECT_EQ(da.GetRecordCount(), 1);
  EXPECT_EQ(Str(da, 1), "kept");
}

}  // namespace
}  // namespace qx::test
