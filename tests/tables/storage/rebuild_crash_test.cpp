// Every structural change of a table, killed with SIGKILL right before its
// k-th write, flush, cut, creation, rename, deletion or folder flush, for
// every k until one run finishes. After each death the table is opened
// again (which finishes or discards what the dead process left) and must be
// exactly the old table or exactly the new one, every record readable; the
// new one once the switch had begun.
#include <signal.h>

#include <filesystem>
#include <functional>
#include <tuple>

#include "platform/files.h"
#include "tables/storage/mark_data_array.h"
#include "tests/child_process.h"
#include "tests/tables/storage/data_array_test_support.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "pass";

// What a table holds, as a user of it sees it.
struct TableState {
  std::vector<std::string> Fields;
  std::uint8_t CodePage = 0;
  double Version = 0;
  std::string Password;
  std::array<std::uint8_t, 16> Identity{};
  // Every record, marked ones too: mark, name, number, memo.
  std::vector<std::tuple<bool, std::string, std::int64_t, std::string>> Records;
  bool operator==(const TableState&) const = default;
};

std::string Describe(const TableState& s) {
  std::string out = "fields";
  for (const std::string& f : s.Fields) out += " " + f;
  out += "; code page " + std::to_string(s.CodePage) + "; version " + std::to_string(s.Version) + "; password " +
         s.Password + "; " + std::to_string(s.Records.size()) + " records";
  return out;
}

int FieldOf(TQXDataArray& da, const std::string& name) {
  for (int i = 0; i < da.GetLoadedFieldCount(); ++i)
    if (da.FieldRecord(i).Name == name) return i;
  return -1;
}

// Opens the table (with whichever of the passwords fits) and reads it whole;
// a record that does not read back raises.
TableState ReadTable(const std::string& dir, const std::string& name, const std::vector<std::string>& passwords) {
  TQXMarkDataArray da;
  da.SetCodePage(qcpWindows1251);
  da.SetLocation(dir);
  da.SetTableName(name);
  TableState s;
  da.SetDeletedRecords(true);
  // The open finishes a pending switch first: the password that fits is
  // the one of the table it leaves.
  for (std::size_t i = 0; i < passwords.size() && !da.GetActive(); ++i) {
    da.SetPassword(passwords[i]);
    try {
      da.OpenTable();
      s.Password = passwords[i];
    } catch (const TQXException& e) {
      ClearFirstError();
      if (i + 1 == passwords.size() || std::string(e.what()).find("Password incorrect") == std::string::npos) throw;
    }
  }
  for (int i = 0; i < da.GetLoadedFieldCount(); ++i) s.Fields.push_back(da.FieldRecord(i).Name);
  s.CodePage = da.GetStoredCodePage();
  s.Version = da.GetFormatVersion();
  s.Identity = da.GetGUID().ToBytes();
  const int nameField = FieldOf(da, "NAME") >= 0 ? FieldOf(da, "NAME") : FieldOf(da, "TITLE");
  const int numField = FieldOf(da, "NUM"), memoField = FieldOf(da, "MEMO");
  da.First();
  while (!da.GetEof()) {
    std::string title, memo;
    std::int64_t num = 0;
    da.GetFieldString("", title, nameField);
    if (numField >= 0) da.GetFieldInteger("", num, numField);
    if (memoField >= 0) da.GetFieldMemo("", memo, memoField);
    s.Records.emplace_back(da.GetDeleted(), title, num, memo);
    da.Next();
  }
  da.CloseTable(false);
  return s;
}

// The old table: text with upper-half (Cyrillic) bytes, so that a new code
// page changes the stored bytes; memos over several blocks; marked records.
void BuildTable(const std::string& dir, const std::string& name, std::uint8_t minorVersion) {
  {
    TQXMarkDataArray da;
    da.SetCodePage(qcpWindows1251);
    da.SetLocation(dir);
    da.SetPassword(kPassword);
    da.SetTableName(name);
    da.CreateTable(qcpWindows1251, name, dir);
    da.AddField("NAME", qftLongString, 16, true, false, 0);
    da.AddField("NUM", qftLongInt, 0, true, false, 0);
    da.AddField("MEMO", qftLongMemo, 40, true, false, 0);
    da.SetExclusive(true);
    da.OpenTable();
    for (int i = 1; i <= 30; ++i) {
      da.Append();
      da.SetFieldString("", "\xC7\xE0\xEF\xE8\xF1\xFC " + std::to_string(i), 0);
      da.SetFieldInteger("", 1, i * 7);
      if (i % 2 == 0) da.SetFieldMemo("", std::string(static_cast<size_t>(20 + i * 5), static_cast<char>(0xC0 + i % 32)), 2);
      da.Post();
      if (i % 4 == 0) da.Delete();
    }
    da.CloseTable(true);
  }
  if (minorVersion != 5) {
    const std::string qs = dir + "/" + name + ".QS";
    std::vector<std::uint8_t> bytes = ReadAll(qs);
    bytes[qs_offset::Minor] = minorVersion;
    WriteAll(qs, bytes);
  }
}

struct Change {
  const char* title;
  std::uint8_t minorVersion;  // of the old table
  std::function<void(TQXMarkDataArray&)> run;
  std::function<TableState(TableState)> expect;
};

const platform::TGUID kNewIdentity = platform::TGUID::FromBytes(
    std::array<std::uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}.data());

const Change kChanges[] = {
    {"AddField", 5, [](TQXMarkDataArray& da) { da.AddField("EXTRA", qftLongInt, 0, true, false, 0); },
     [](TableState s) {
       s.Fields.push_back("EXTRA");
       return s;
     }},
    {"DropField", 5, [](TQXMarkDataArray& da) { da.DropField("MEMO"); },
     [](TableState s) {
       s.Fields.pop_back();
       for (auto& r : s.Records) std::get<3>(r).clear();
       return s;
     }},
    {"AlterField", 5,
     [](TQXMarkDataArray& da) { da.AlterField("NAME", "TITLE", qftLongString, 24, true, false, 0); },
     [](TableState s) {
       s.Fields[0] = "TITLE";
       return s;
     }},
    {"AlterTable code page", 5,
     [](TQXMarkDataArray& da) { da.AlterTable(qcpKOI8_UNI, da.GetTableName(), kPassword, da.GetGUID()); },
     [](TableState s) {
       s.CodePage = qcpKOI8_UNI;
       return s;
     }},
    {"AlterTable identity and password", 5,
     [](TQXMarkDataArray& da) { da.AlterTable(qcpWindows1251, da.GetTableName(), "other", kNewIdentity); },
     [](TableState s) {
       s.Password = "other";
       s.Identity = kNewIdentity.ToBytes();
       return s;
     }},
    {"PackTable", 5,
     [](TQXMarkDataArray& da) {
       da.SetExclusive(true);
       da.OpenTable();
       da.PackTable();
       da.CloseTable(true);
     },
     [](TableState s) {
       std::erase_if(s.Records, [](const auto& r) { return std::get<0>(r); });
       return s;
     }},
    {"UpdateVersion", 4, [](TQXMarkDataArray& da) { da.UpdateVersion(); },
     [](TableState s) {
       s.Version = 1.5;
       return s;
     }},
};

struct RebuildCrash : DataArrayTest, ::testing::WithParamInterface<int> {
  std::vector<std::string> Leftovers() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().find("###") != std::string::npos) out.push_back(e.path().filename());
    return out;
  }
  void Restore(const std::string& from, const std::string& to) {
    for (const char* ext : {".QS", ".QD", ".QE", ".QR"}) {
      fs::remove(Base(to + ext));
      fs::remove(Base(to + "###" + ext));
      if (fs::exists(Base(from + ext))) fs::copy_file(Base(from + ext), Base(to + ext));
    }
  }
  // Runs the change in a child killed before its k-th file operation (0:
  // never); 'D' when the switch had begun.
  int RunKilled(const Change& c, int k, bool& switching) {
    ChildProcess child([&](ChildProcess& self) {
      TQXMarkDataArray da;
      da.SetCodePage(qcpWindows1251);
      da.SetLocation(dir);
      da.SetPassword(kPassword);
      da.SetTableName("T");
      int ops = 0;
      bool told = false;
      platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
        if (++ops == k) raise(SIGKILL);
        if (!told && std::string(op) == "rename" && name.find("###") != std::string::npos) {
          told = true;
          self.Send('D');
        }
        return platform::FileFault{};
      });
      c.run(da);
      platform::SetFileFaultHook(nullptr);
      return 0;
    });
    const int rc = child.Join();
    switching = child.Receive(0) == 'D';
    return rc;
  }
};

TEST_P(RebuildCrash, TableIsTheOldOrTheNewOneAfterAKillAtAnyPoint) {
  const Change& c = kChanges[GetParam()];
  BuildTable(dir, "ORIG", c.minorVersion);
  Restore("ORIG", "T");
  const TableState old = ReadTable(dir, "T", {kPassword});
  ASSERT_EQ(old.Records.size(), 30u);
  const TableState fresh = c.expect(old);
  ASSERT_FALSE(fresh == old);
  int finished = 0, sawOld = 0, sawNew = 0;
  for (int k = 1; k < 2000 && !finished; ++k) {
    Restore("ORIG", "T");
    bool switching = false;
    const int rc = RunKilled(c, k, switching);
    ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << c.title << " k=" << k << " rc=" << rc;
    if (rc == 0) finished = k;
    TableState now;
    const std::string err = RaisedText([&] { now = ReadTable(dir, "T", {kPassword, "other"}); });
    ASSERT_EQ(err, "") << c.title << ": killed before operation " << k;
    EXPECT_TRUE(Leftovers().empty()) << c.title << ": killed before operation " << k;
    if (switching || rc == 0) {
      EXPECT_EQ(now, fresh) << c.title << ": killed before operation " << k << " after the switch began\n"
                            << Describe(now);
    } else {
      EXPECT_TRUE(now == old || now == fresh) << c.title << ": killed before operation " << k << "\n"
                                              << Describe(now);
    }
    sawOld += now == old;
    sawNew += now == fresh;
  }
  EXPECT_GT(finished, 3) << c.title << " runs through several file operations";
  EXPECT_GT(sawOld, 0) << c.title;
  EXPECT_GT(sawNew, 0) << c.title;
}

// A switch decided and then interrupted is finished by the next open; that
// finishing is killed too, at every point, and the open after it must
// still give the new table.
TEST_P(RebuildCrash, InterruptedSwitchIsFinishedByTheNextOpen) {
  const Change& c = kChanges[GetParam()];
  BuildTable(dir, "ORIG", c.minorVersion);
  Restore("ORIG", "T");
  const TableState fresh = c.expect(ReadTable(dir, "T", {kPassword}));
  // The first k at which the child dies after the switch began.
  int decidedAt = 0;
  for (int k = 1; k < 2000 && !decidedAt; ++k) {
    Restore("ORIG", "T");
    bool switching = false;
    const int rc = RunKilled(c, k, switching);
    ASSERT_EQ(rc, -SIGKILL) << c.title << ": the change ended before its switch was interrupted";
    if (switching) decidedAt = k;
  }
  ASSERT_GT(decidedAt, 0);
  int finished = 0;
  for (int j = 1; j < 200 && !finished; ++j) {
    Restore("ORIG", "T");
    bool switching = false;
    ASSERT_EQ(RunKilled(c, decidedAt, switching), -SIGKILL);
    ChildProcess recovery([&](ChildProcess&) {
      int ops = 0;
      platform::SetFileFaultHook([&](const char*, const std::string&, std::int64_t) {
        if (++ops == j) raise(SIGKILL);
        return platform::FileFault{};
      });
      ReadTable(dir, "T", {kPassword, "other"});
      platform::SetFileFaultHook(nullptr);
      return 0;
    });
    const int rc = recovery.Join();
    ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "j=" << j;
    if (rc == 0) finished = j;
    TableState now;
    const std::string err = RaisedText([&] { now = ReadTable(dir, "T", {kPassword, "other"}); });
    ASSERT_EQ(err, "") << c.title << ": recovery killed before operation " << j;
    EXPECT_EQ(now, fresh) << c.title << ": recovery killed before operation " << j << "\n" << Describe(now);
    EXPECT_TRUE(Leftovers().empty()) << c.title << ": recovery killed before operation " << j;
  }
  EXPECT_GT(finished, 1);
}

INSTANTIATE_TEST_SUITE_P(Changes, RebuildCrash, ::testing::Range(0, static_cast<int>(std::size(kChanges))),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name = kChanges[info.param].title;
                           std::erase_if(name, [](char ch) { return ch == ' '; });
                           return name;
                         });

}  // namespace
}  // namespace qx::test
