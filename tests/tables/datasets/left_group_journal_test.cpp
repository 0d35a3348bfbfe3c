// Group journals that a dead commit left beside a table, whole, damaged,
// cut short, empty, huge or crafted. Whatever the journal, the open that
// finds it either finishes it (the records and tags wholly new) or drops it
// (the records wholly old, the tags rebuilt when the files' own journals
// show that a write-back may have begun), touches no file outside the
// table, and keeps its memory bounded. A reader that may not write never
// reads a change half written.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "child_process.h"
#include "data_set_test_support.h"
#include "foundation/byte_order.h"
#include "platform/files.h"
#include "tables/storage/storage_messages.h"

namespace qx {
namespace left_journal_test {

namespace fs = std::filesystem;
using test::ChildProcess;

// The journal's layout written out independently of the engine's encoder:
// "QUG", version 1, the length, 'F' and 'B' records, 'E', CRC-32 (bitwise,
// reflected EDB88320h) of everything before it.
struct TCraftedFile {
  std::string Name;
  std::int64_t NewSize = 0;
  std::int64_t SizeBefore = 0;
  std::vector<std::pair<std::int64_t, std::string>> Ranges;
};

std::uint32_t BitwiseCrc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void AppendLE(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string CraftJournal(const std::vector<TCraftedFile>& files) {
  std::string j = "QUG";
  j.push_back(1);
  AppendLE(j, 0, 8);
  for (const TCraftedFile& f : files) {
    j.push_back('F');
    AppendLE(j, f.Name.size(), 2);
    j += f.Name;
    AppendLE(j, static_cast<std::uint64_t>(f.NewSize), 8);
    AppendLE(j, static_cast<std::uint64_t>(f.SizeBefore), 8);
    for (const auto& [offset, bytes] : f.Ranges) {
      j.push_back('B');
      AppendLE(j, static_cast<std::uint64_t>(offset), 8);
      AppendLE(j, bytes.size(), 8);
      j += bytes;
    }
  }
  j.push_back('E');
  std::string length;
  AppendLE(length, j.size() + 4, 8);
  j.replace(4, 8, length);
  AppendLE(j, BitwiseCrc32(j), 4);
  return j;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// (NUM, NAME) of every record in record order.
using TRows = std::vector<std::pair<std::int64_t, std::string>>;

std::string RowName(std::int64_t n) { return "R" + std::to_string(n); }

TRows OldRows() {
  TRows rows;
  for (int i = 1; i <= 30; ++i) rows.emplace_back(i * 10, RowName(i * 10));
  return rows;
}

// What the transaction below makes of OldRows.
TRows NewRows() {
  TRows rows = OldRows();
  for (std::size_t r = 0; r < rows.size(); r += 3) rows[r] = {2000 + static_cast<std::int64_t>(r), RowName(2000 + r)};
  rows.emplace_back(5, RowName(5));
  rows.emplace_back(7777, RowName(7777));
  return rows;
}

class LeftGroupJournal : public test::DataSetTest {
 protected:
  std::string Table() const { return Dir() + "/t"; }
  std::string Journal() const { return Table() + "/T.QD.QG"; }

  void Open(TQXDataSet& ds, bool readOnly = false) {
    ds.SetLocation(Table());
    ds.SetTableName("T");
    ds.SetReadOnly(readOnly);
    ds.OpenTable();
  }

  void SetUp() override {
    fs::create_directory(Table());
    test::CreateTwoTagTable(Table(), OldRows());
  }

  // A shared user commits the change to NewRows and is killed at the first
  // file operation after its group journal's decision is on the disk: the
  // journal and the files' own journals stay, the files untouched.
  void LeaveDecidedJournal() {
    ChildProcess child([&](ChildProcess&) {
      TQXDataSet ds;
      Open(ds);
      ds.SetIndexName("BY_NUM");
      bool decided = false;
      platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
        if (decided) raise(SIGKILL);
        decided = std::string(op) == "flush" && name.ends_with(".QG");
        return platform::FileFault{};
      });
      if (!ds.StartTransaction(false)) return 2;
      MakeNewRows(ds);
      ds.CommitTransaction();
      return 0;
    });
    ASSERT_EQ(child.Join(), -SIGKILL);
    ASSERT_TRUE(test::GroupJournalPending(Journal()));
    ASSERT_TRUE(fs::exists(Table() + "/T.QD.QT"));
  }

  // Inside a transaction: OldRows become NewRows.
  static void MakeNewRows(TQXDataSet& ds) {
    const TRows rows = NewRows();
    for (std::size_t r = 0; r < 30; r += 3) {
      ds.GotoRecordNo(static_cast<std::int64_t>(r + 1));
      ds.Edit();
      ds.SetFieldInteger("NUM", -1, rows[r].first);
      ds.SetFieldString("NAME", rows[r].second, -1);
      ds.Post();
    }
    for (std::size_t r = 30; r < rows.size(); ++r) {
      ds.Append();
      ds.SetFieldInteger("NUM", -1, rows[r].first);
      ds.SetFieldString("NAME", rows[r].second, -1);
      ds.Post();
    }
  }

  // The records and tags a fresh open (exclusive, finishing what was left)
  // finds; the tags must list the records.
  TRows RowsAtNextOpen() {
    TQXDataSet ds;
    ds.SetExclusive(true);
    Open(ds);
    const TRows rows = Rows(ds);
    test::ExpectTagsConsistent(ds);
    ds.CloseTable(true);
    return rows;
  }

  static TRows Rows(TQXDataSet& ds) {
    TRows rows;
    for (std::int64_t r = 1; r <= ds.GetFileRecordCount(true); ++r) {
      ds.GotoPhysicalRecNo(r);
      rows.emplace_back(Int(ds, "NUM"), Str(ds, "NAME"));
    }
    return rows;
  }
};

struct TJournalCase {
  const char* What;
  // Makes the left (decided) journal into the case's journal.
  std::function<void(const std::string& journal, const std::string& table)> Spoil;
  bool Finished;  // the change is applied (else dropped)
  bool Reported;  // dropped beside the files' own journals: tags rebuilt, table reported
  bool RecordsNew = false;  // the records were written back before the damage
};

TEST_F(LeftGroupJournal, EveryJournalIsFinishedOrDroppedWithoutTearingTheTableOrTouchingAnotherFile) {
  const std::int64_t big = std::int64_t{1} << 40;
  const std::string finished = Dir() + "/finished";
  const std::vector<TJournalCase> cases = {
      {"whole", [](const std::string&, const std::string&) {}, true, false},
      {"zero length", [](const std::string& j, const std::string&) { fs::resize_file(j, 0); }, false, false},
      {"cut inside its header", [](const std::string& j, const std::string&) { fs::resize_file(j, 7); }, false,
       false},
      {"cut short", [](const std::string& j, const std::string&) { fs::resize_file(j, fs::file_size(j) - 9); },
       false, true},
      {"a byte changed",
       [](const std::string& j, const std::string&) {
         std::string bytes = ReadAll(j);
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
         WriteAll(j, bytes);
       },
       false, true},
      {"a length of 1 TB in its header",
       [&](const std::string& j, const std::string&) {
         std::string bytes = ReadAll(j);
         std::string length;
         AppendLE(length, static_cast<std::uint64_t>(big), 8);
         bytes.replace(4, 8, length);
         WriteAll(j, bytes);
       },
       false, true},
      {"a sparse file of 3 GB that its header matches",
       [](const std::string& j, const std::string&) {
         const std::uintmax_t size = std::uintmax_t{3} << 30;
         std::string head = ReadAll(j).substr(0, 12);
         std::string length;
         AppendLE(length, size, 8);
         head.replace(4, 8, length);
         WriteAll(j, head);
         fs::resize_file(j, size);
       },
       false, true},
      // The journal was whole and the records written back when it was
      // damaged: the tags are old, and the open rebuilds them from the
      // records.
      {"cut short after the records were written back",
       [&](const std::string& j, const std::string& t) {
         fs::copy_file(finished + "/T.QD", t + "/T.QD", fs::copy_options::overwrite_existing);
         fs::resize_file(j, fs::file_size(j) - 9);
       },
       false, true, true},
      {"a file outside the folder",
       [](const std::string& j, const std::string&) {
         WriteAll(j, CraftJournal({{"../outside.txt", 4, 4, {{0, "GONE"}}}}));
       },
       false, true},
      {"a file in a subfolder",
       [](const std::string& j, const std::string&) { WriteAll(j, CraftJournal({{"sub/T.QD", 8, 8, {{0, "X"}}}})); },
       false, true},
      {"a file that is not the table's",
       [](const std::string& j, const std::string& t) {
         const auto qs = static_cast<std::int64_t>(fs::file_size(t + "/T.QS"));
         WriteAll(j, CraftJournal({{"T.QS", qs, qs, {{0, "XXXX"}}}}));
       },
       false, true},
      {"an offset of 1 TB",
       [&](const std::string& j, const std::string& t) {
         const auto qd = static_cast<std::int64_t>(fs::file_size(t + "/T.QD"));
         WriteAll(j, CraftJournal({{"T.QD", qd, qd, {{big, "XXXX"}}}}));
       },
       false, true},
      {"a size of 1 TB",
       [&](const std::string& j, const std::string& t) {
         const auto qd = static_cast<std::int64_t>(fs::file_size(t + "/T.QD"));
         WriteAll(j, CraftJournal({{"T.QD", big, qd, {{0, "X"}}}}));
       },
       false, true},
      {"a range past the size it gives",
       [](const std::string& j, const std::string& t) {
         const auto qd = static_cast<std::int64_t>(fs::file_size(t + "/T.QD"));
         WriteAll(j, CraftJournal({{"T.QD", qd, qd, {{qd - 2, "XXXX"}}}}));
       },
       false, true},
  };
  const std::string outside = Dir() + "/outside.txt";
  const std::string saved = Dir() + "/saved";
  LeaveDecidedJournal();
  fs::copy(Table(), saved);
  {
    TQXDataSet ds;
    Open(ds);
  }
  fs::copy(Table(), finished);
  for (const TJournalCase& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(Table());
    fs::copy(saved, Table());
    WriteAll(outside, "KEEP");
    const auto qdSize = fs::file_size(Table() + "/T.QD");
    c.Spoil(Journal(), Table());
    // The open runs in a process of its own, whose memory is measured.
    const std::string report = Dir() + "/report.txt";
    ChildProcess opener([&](ChildProcess&) {
      rusage before{}, after{};
      getrusage(RUSAGE_SELF, &before);
      std::string note;
      {
        TQXDataSet ds;
        Open(ds);
        note = ds.GetRecoveryNote();
        ds.CloseTable(true);
      }
      getrusage(RUSAGE_SELF, &after);
      std::ofstream(report) << (after.ru_maxrss - before.ru_maxrss) / 1024 << "\n" << note << "\n";
      return 0;
    });
    ASSERT_EQ(opener.Join(), 0);
    std::ifstream in(report);
    long grewMB = 0;
    std::string note;
    in >> grewMB;
    in.ignore();
    std::getline(in, note);
    EXPECT_LT(grewMB, 64);
    EXPECT_EQ(note, c.Finished ? kMsgLeftChangeFinished : c.Reported ? kMsgMaybeDamaged : "");
    EXPECT_FALSE(test::GroupJournalPending(Journal()));
    EXPECT_EQ(ReadAll(outside), "KEEP");
    EXPECT_FALSE(fs::exists(Table() + "/sub"));
    if (!c.Finished && !c.RecordsNew) {
      EXPECT_EQ(fs::file_size(Table() + "/T.QD"), qdSize);
    }
    // The next open finds the records wholly old or wholly new, and the
    // tags listing them (rebuilt at the open that reported the table).
    TQXDataSet ds;
    ds.SetExclusive(true);
    Open(ds);
    EXPECT_EQ(ds.GetRecoveryNote(), "");
    EXPECT_EQ(Rows(ds), c.Finished || c.RecordsNew ? NewRows() : OldRows());
    test::ExpectTagsConsistent(ds);
    ds.CloseTable(true);
    EXPECT_EQ(test::IndexStateFlagOnDisk(Table() + "/T.QD"), 0);
    for (const auto& e : fs::directory_iterator(Table()))
      EXPECT_NE(e.path().extension(), ".QT") << e.path().filename();
    if (HasFailure()) return;
  }
}

// A read-only open cannot finish a left change: it reads the old records
// where nothing was decided, and refuses the table with a clear error where
// a decided (or damaged) journal may have been written in part; once a
// writer's open has finished it, the reader reads the new records.
TEST_F(LeftGroupJournal, AReadOnlyOpenNeverReadsAChangeHalfWritten) {
  LeaveDecidedJournal();
  const std::string saved = Dir() + "/saved";
  fs::copy(Table(), saved);
  auto readOnlyOpen = [&](TRows& rows) -> std::string {
    try {
      TQXDataSet ds;
      Open(ds, true);
      rows = Rows(ds);
      ds.CloseTable(false);
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  };
  TRows rows;
  for (const bool damage : {false, true}) {
    SCOPED_TRACE(damage ? "damaged" : "whole");
    fs::remove_all(Table());
    fs::copy(saved, Table());
    if (damage) fs::resize_file(Journal(), fs::file_size(Journal()) - 1);
    const std::string journal = ReadAll(Journal());
    EXPECT_TRUE(test::Mentions(readOnlyOpen(rows), kMsgOpenForWritingOnce));
    // Nothing was touched by the refused reader.
    EXPECT_EQ(ReadAll(Journal()), journal);
    {
      TQXDataSet writer;
      Open(writer);
    }
    EXPECT_EQ(readOnlyOpen(rows), "");
    EXPECT_EQ(rows, damage ? OldRows() : NewRows());
  }
  // Nothing decided: the reader reads the old records.
  fs::remove_all(Table());
  fs::copy(saved, Table());
  fs::resize_file(Journal(), 0);
  EXPECT_EQ(readOnlyOpen(rows), "");
  EXPECT_EQ(rows, OldRows());
}

// Another user has the table open when a commit's process dies past its
// decision. That user's next post, transaction or refresh finishes the
// dead one's change first, so that it is never written over the later
// change: the next open shows both. Also when that user committed just
// before (its own done mark still waiting for the disk when the dead one
// wrote over the journal).
TEST_F(LeftGroupJournal, ALiveUserFinishesADeadUsersDecidedChangeBeforeItsOwn) {
  const std::string saved = Dir() + "/saved";
  fs::copy(Table(), saved);
  for (const std::string action : {"post", "transaction", "refresh", "post after its own commit"}) {
    SCOPED_TRACE(action);
    fs::remove_all(Table());
    fs::copy(saved, Table());
    TQXDataSet b;
    Open(b);
    TRows expected = NewRows();
    if (action == "post after its own commit") {
      ASSERT_TRUE(b.StartTransaction(false));
      b.GotoRecordNo(30);
      b.Edit();
      b.SetFieldInteger("NUM", -1, 4343);
      b.SetFieldString("NAME", "B4343", -1);
      b.Post();
      b.CommitTransaction();
      expected[29] = {4343, "B4343"};
    }
    b.GotoRecordNo(1);
    LeaveDecidedJournal();
    if (action == "refresh") {
      b.Refresh();
      b.GotoRecordNo(1);
      EXPECT_EQ(Int(b, "NUM"), expected[0].first);
    } else {
      const bool inTransaction = action == "transaction";
      if (inTransaction) {
        ASSERT_TRUE(b.StartTransaction(false));
      }
      // Record 1 is one the dead user changed too: the later change wins.
      b.GotoRecordNo(1);
      b.Edit();
      b.SetFieldInteger("NUM", -1, 4242);
      b.SetFieldString("NAME", "B4242", -1);
      b.Post();
      expected[0] = {4242, "B4242"};
      if (inTransaction) b.CommitTransaction();
    }
    EXPECT_EQ(b.GetRecoveryNote(), kMsgLeftChangeFinished);
    EXPECT_FALSE(test::GroupJournalPending(Journal()));
    EXPECT_EQ(Rows(b), expected);
    b.CloseTable(true);
    EXPECT_EQ(RowsAtNextOpen(), expected);
    if (HasFailure()) return;
  }
}

// A transaction whose every change was refused wrote nothing: its commit
// waits for no disk (no flush of a file or a folder) and leaves no journal
// to finish; one that wrote flushes its group journal before any file.
TEST_F(LeftGroupJournal, ATransactionThatWroteNothingCommitsWithoutAFlush) {
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "wrote" : "wrote nothing");
    TQXDataSet ds;
    Open(ds);
    ds.SetIndexName("BY_NUM");
    ASSERT_TRUE(ds.StartTransaction(false));
    if (write) {
      ds.GotoRecordNo(2);
      ds.Edit();
      ds.SetFieldInteger("NUM", -1, 4321);
      ds.Post();
    }
    std::vector<std::string> flushes;
    platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
      if (std::string(op) == "flush" || std::string(op) == "dirflush") flushes.push_back(fs::path(name).filename());
      return platform::FileFault{};
    });
    ds.CommitTransaction();
    platform::SetFileFaultHook(nullptr);
    EXPECT_FALSE(ds.InTransaction());
    if (write) {
      ASSERT_FALSE(flushes.empty());
      EXPECT_EQ(flushes.front(), "T.QD.QG");
    } else {
      EXPECT_EQ(flushes, std::vector<std::string>{});
    }
    for (const auto& e : fs::directory_iterator(Table()))
      EXPECT_NE(e.path().extension(), ".QT") << e.path().filename();
    EXPECT_FALSE(test::GroupJournalPending(Journal()));
    ds.CloseTable(true);
    TRows expected = OldRows();
    if (write) expected[1].first = 4321;
    EXPECT_EQ(RowsAtNextOpen(), expected);
  }
}

// The kept journal's done mark is written without a flush. A crash that
// loses it leaves a decided journal, which the next open writes again: no
// harm while the files hold what it wrote, so no later write may reach a
// file of the table before the mark is on the disk. Watched through the
// file hook over commits in a row, a post, a deletion and a commit of
// another user in between, exclusive and shared: no write into T.QD or a
// tag file while the journal was written since its last flush, unless its
// state says done and known on the disk ('S', written after a flush). A
// commit after the first writes over the journal: it flushes no folder,
// only the journal and the files it wrote.
TEST_F(LeftGroupJournal, ADoneMarkIsOnTheDiskBeforeAnyLaterWriteIntoTheTable) {
  const std::string saved = Dir() + "/saved";
  fs::copy(Table(), saved);
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    fs::remove_all(Table());
    fs::copy(saved, Table());
    bool unflushed = false;
    std::vector<std::string> early, flushed;
    auto state = [&] {
      std::ifstream in(Journal(), std::ios::binary);
      in.seekg(12);
      return static_cast<char>(in.get());
    };
    platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
      const std::string file = fs::path(name).filename();
      if (file == "T.QD.QG") {
        if (std::string(op) == "write") unflushed = true;
        if (std::string(op) == "flush") unflushed = false;
      } else if (std::string(op) == "write" && (file == "T.QD" || file.ends_with(".QI")) && unflushed &&
                 state() != 'S') {
        early.push_back(file);
      }
      if (std::string(op) == "flush" || std::string(op) == "dirflush") flushed.push_back(file);
      return platform::FileFault{};
    });
    TQXDataSet ds;
    ds.SetExclusive(exclusive);
    Open(ds);
    ds.SetIndexName("BY_NUM");
    TRows expected = OldRows();
    auto edit = [&](TQXDataSet& user, std::int64_t recNo, std::int64_t num) {
      user.GotoRecordNo(recNo);
      user.Edit();
      user.SetFieldInteger("NUM", -1, num);
      user.SetFieldString("NAME", RowName(num), -1);
      user.Post();
      expected[static_cast<std::size_t>(recNo - 1)] = {num, RowName(num)};
    };
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(ds.StartTransaction(false));
      edit(ds, 2, 100 + round);
      flushed.clear();
      ds.CommitTransaction();
      if (round > 0) {
        // The journal, the data file's decided flag (on the disk before any
        // file is written back), the data file and the tags.
        EXPECT_EQ(flushed, (std::vector<std::string>{"T.QD.QG", "T.QD", "T.QD", "TNUM.QI", "TNAME.QI"})) << round;
      }
      edit(ds, 3, 200 + round);
    }
    ds.GotoRecordNo(5);
    ds.Delete();
    if (!exclusive) {
      TQXDataSet other;
      Open(other);
      other.SetIndexName("BY_NUM");
      ASSERT_TRUE(other.StartTransaction(false));
      edit(other, 4, 300);
      other.CommitTransaction();
      edit(ds, 6, 400);
      edit(other, 7, 500);
      other.CloseTable(true);
    }
    ASSERT_TRUE(ds.StartTransaction(false));
    edit(ds, 8, 600);
    ds.CommitTransaction();
    ds.CloseTable(true);
    platform::SetFileFaultHook(nullptr);
    EXPECT_EQ(early, std::vector<std::string>{});
    TRows rows = RowsAtNextOpen();
    expected.erase(expected.begin() + 4);
    rows.erase(rows.begin() + 4);
    EXPECT_EQ(rows, expected);
    if (HasFailure()) return;
  }
}

// A done mark lost to a power failure (the last commit's journal found
// decided) is written again by the next open: the records and tags are the
// ones that commit left. A journal of the first layout, removed by its
// commit, that an older build left decided is still finished.
TEST_F(LeftGroupJournal, ALostDoneMarkAndAnOlderBuildsJournalAreFinishedAtTheOpen) {
  {
    TQXDataSet ds;
    Open(ds);
    ds.SetIndexName("BY_NUM");
    ASSERT_TRUE(ds.StartTransaction(false));
    MakeNewRows(ds);
    ds.CommitTransaction();
    ds.CloseTable(true);
  }
  ASSERT_FALSE(test::GroupJournalPending(Journal()));
  std::string bytes = ReadAll(Journal());
  ASSERT_GT(bytes.size(), 13u);
  bytes[12] = 'D';
  WriteAll(Journal(), bytes);
  ASSERT_TRUE(test::GroupJournalPending(Journal()));
  {
    TQXDataSet ds;
    Open(ds);
    EXPECT_EQ(ds.GetRecoveryNote(), kMsgLeftChangeFinished);
    EXPECT_EQ(Rows(ds), NewRows());
    test::ExpectTagsConsistent(ds);
  }
  EXPECT_FALSE(test::GroupJournalPending(Journal()));
  // The first layout: the same ranges under version 1, no state byte, and
  // the checksum over all of it; written by the crafting encoder above from
  // what the kept journal holds for T.QD.
  const std::string qd = ReadAll(Table() + "/T.QD");
  WriteAll(Journal(), CraftJournal({{"T.QD", static_cast<std::int64_t>(qd.size()),
                                     static_cast<std::int64_t>(qd.size()), {{0, qd.substr(0, 64)}}}}));
  {
    TQXDataSet ds;
    Open(ds);
    EXPECT_EQ(ds.GetRecoveryNote(), kMsgLeftChangeFinished);
    EXPECT_EQ(Rows(ds), NewRows());
  }
  // Finished and removed, as that build did.
  EXPECT_FALSE(fs::exists(Journal()));
}

// A file operation of the commit fails (a full disk: no byte of a write
// lands, flushes, renames and deletions fail), one operation after another
// until a commit meets none. Whatever the commit reported is what the next
// open shows: an error, the old records; success, the new ones, even when
// a step after the decision failed (the next open finishes it).
TEST_F(LeftGroupJournal, WhatACommitReportsIsWhatTheNextOpenShowsWhicheverOperationFails) {
  const std::string saved = Dir() + "/saved";
  fs::copy(Table(), saved);
  int faultless = 0, reportedFailed = 0, reportedDone = 0, leftForOpen = 0;
  for (int k = 1; k < 400 && !faultless; ++k) {
    SCOPED_TRACE("operation " + std::to_string(k) + " fails");
    fs::remove_all(Table());
    fs::copy(saved, Table());
    const std::string report = Dir() + "/report.txt";
    ChildProcess child([&](ChildProcess&) {
      std::ofstream out(report);
      TQXDataSet ds;
      Open(ds);
      ds.SetIndexName("BY_NUM");
      if (!ds.StartTransaction(false)) return 2;
      MakeNewRows(ds);
      int ops = 0;
      bool hit = false;
      platform::SetFileFaultHook([&](const char*, const std::string&, std::int64_t) {
        if (++ops != k) return platform::FileFault{};
        hit = true;
        return platform::FileFault{0, 28};
      });
      bool done = false;
      try {
        ds.CommitTransaction();
        done = true;
      } catch (const std::exception&) {
        ClearFirstError();
      }
      platform::SetFileFaultHook(nullptr);
      out << (hit ? 1 : 0) << " " << (done ? 1 : 0) << " " << (ds.GetRecoveryNote() == kMsgCommitLeftForOpen) << "\n";
      out.close();
      try {
        if (!done) ds.RollbackTransaction();
        ds.CloseTable(true);
      } catch (const std::exception&) {
        // A file the failure closed; the next open sorts out what is left.
      }
      return 0;
    });
    ASSERT_EQ(child.Join(), 0);
    int hit = 0, done = 0, left = 0;
    std::ifstream(report) >> hit >> done >> left;
    if (!hit) faultless = k;
    EXPECT_EQ(RowsAtNextOpen(), done ? NewRows() : OldRows());
    reportedFailed += !done;
    reportedDone += done && hit;
    leftForOpen += left;
    if (HasFailure()) return;
  }
  EXPECT_GT(faultless, 5);
  EXPECT_GT(reportedFailed, 0);
  EXPECT_GT(reportedDone, 0);
  EXPECT_GT(leftForOpen, 0);
}

// A start whose operation fails (its journal, the transaction flag in the
// header) leaves no transaction and a data set that goes on working: it
// reads, starts again and commits, and the next open shows that commit.
TEST_F(LeftGroupJournal, AStartThatFailsLeavesTheDataSetUsable) {
  const std::string saved = Dir() + "/saved";
  fs::copy(Table(), saved);
  int faultless = 0, failed = 0;
  for (int k = 1; k < 100 && !faultless; ++k) {
    SCOPED_TRACE("operation " + std::to_string(k) + " fails");
    fs::remove_all(Table());
    fs::copy(saved, Table());
    TQXDataSet ds;
    Open(ds);
    ds.SetIndexName("BY_NUM");
    ds.First();
    int ops = 0;
    bool hit = false;
    platform::SetFileFaultHook([&](const char*, const std::string&, std::int64_t) {
      if (++ops != k) return platform::FileFault{};
      hit = true;
      return platform::FileFault{0, 28};
    });
    bool started = false;
    try {
      started = ds.StartTransaction(false);
    } catch (const std::exception&) {
      ClearFirstError();
    }
    platform::SetFileFaultHook(nullptr);
    if (!hit) faultless = k;
    if (!started) {
      ++failed;
      EXPECT_FALSE(ds.InTransaction());
      EXPECT_EQ(ds.GetTransactionDepth(), 0);
      EXPECT_EQ(ds.GetRecordNo(), 1);
      ASSERT_TRUE(ds.StartTransaction(false));
    }
    MakeNewRows(ds);
    ds.CommitTransaction();
    ds.CloseTable(true);
    EXPECT_EQ(RowsAtNextOpen(), NewRows());
    if (HasFailure()) return;
  }
  EXPECT_GT(faultless, 1);
  EXPECT_GT(failed, 0);
}

}  // namespace left_journal_test
}  // namespace qx
