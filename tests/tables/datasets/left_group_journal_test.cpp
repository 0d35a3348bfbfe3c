// Group journals that a dead commit left beside a table, whole, damaged,
// cut short, empty, huge or crafted. Whatever the journal, the open that
// finds it either finishes it (the records and tags wholly new) or drops it
// (the records wholly old, the tags rebuilt when the files' own journals
// show that a write-back may have begun), touches no file outside the
// table, and keeps its memory bounded. A reader that may not write never
// reads a change half written.
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "child_process.h"
#include "data_set_test_support.h"
#include "foundation/byte_order.h"
#include "foundation/scope_guards.h"
#include "platform/files.h"
#include "tables/storage/storage_messages.h"

namespace qx {
namespace left_journal_test {

namespace fs = std::filesystem;
using test::ChildProcess;

// The journal's layout written out independently of the engine's encoder:
// "QUG", the version, the length; from version 2 the state ('D' decided),
// from version 3 the stamp the commit gives T.QD (unsigned 64-bit); 'F' and
// 'B' records, 'E', CRC-32 (bitwise, reflected EDB88320h) of everything
// before it but the state.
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

std::string CraftJournal(const std::vector<TCraftedFile>& files, int version = 1, std::uint64_t stamp = 0) {
  std::string j = "QUG";
  j.push_back(static_cast<char>(version));
  AppendLE(j, 0, 8);
  if (version >= 2) j.push_back('D');
  if (version >= 3) AppendLE(j, stamp, 8);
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
  std::string summed = j;
  if (version >= 2) summed.erase(12, 1);
  AppendLE(j, BitwiseCrc32(summed), 4);
  return j;
}

// The commit stamp a QD file holds: bytes 23-30 of its header,
// little-endian.
std::uint64_t StampOf(const std::string& qdPath) {
  std::ifstream in(qdPath, std::ios::binary);
  in.seekg(23);
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(in.get())) << (8 * i);
  return v;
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

  // Opens the table in ds (shared) and commits the change to NewRows with
  // the k-th file operation of the commit failing with error (no byte of a
  // write lands; atFault runs at that moment); hit says whether the commit
  // came that far. Whether the commit reported success.
  bool CommitNewRowsWithFault(TQXDataSet& ds, int k, int error, bool& hit,
                              const std::function<void()>& atFault = {}) {
    Open(ds);
    StartNewRows(ds);
    return CommitWithFault(ds, k, error, hit, atFault);
  }
  // Inside a transaction it starts: OldRows become NewRows.
  static void StartNewRows(TQXDataSet& ds) {
    ds.SetIndexName("BY_NUM");
    if (!ds.StartTransaction(false)) throw std::runtime_error("no transaction");
    MakeNewRows(ds);
  }
  // The commit of ds's transaction alone, failing likewise.
  static bool CommitWithFault(TQXDataSet& ds, int k, int error, bool& hit, const std::function<void()>& atFault) {
    int ops = 0;
    hit = false;
    platform::SetFileFaultHook([&](const char*, const std::string&, std::int64_t) {
      if (++ops != k) return platform::FileFault{};
      hit = true;
      if (atFault) atFault();
      return platform::FileFault{0, error};
    });
    bool done = false;
    try {
      ds.CommitTransaction();
      done = true;
    } catch (const std::exception&) {
      ClearFirstError();
    }
    platform::SetFileFaultHook(nullptr);
    return done;
  }

  // One round of a commit that fails at its k-th file operation with an
  // I/O error while another process, a shared user that read the table
  // before, reads it again from that moment (read, through a data set that
  // open opened); the writer keeps the table open until the reader has
  // read. What the commit reported (Done, and whether it left its change
  // for the next open) and what the reader read.
  struct TFailedCommitRound {
    int Hit = 0, Done = 0, Left = 0;
    std::string Read;
  };
  TFailedCommitRound ReadWhileACommitFails(int k, const std::function<void(TQXDataSet&)>& open,
                                           const std::function<std::string(TQXDataSet&)>& read,
                                           const std::function<void(TQXDataSet&)>& change) {
    const std::string report = Dir() + "/writer.txt", seen = Dir() + "/reader.txt";
    ChildProcess reader([&](ChildProcess& self) {
      TQXDataSet ds;
      open(ds);
      read(ds);
      self.Send();
      if (self.Receive(240000) == 0) return 3;
      std::ofstream out(seen);
      try {
        out << read(ds) << "\n";
      } catch (const std::exception& e) {
        out << "failed " << e.what() << "\n";
      }
      return 0;
    });
    ChildProcess writer([&](ChildProcess& self) {
      TQXDataSet ds;
      open(ds);
      change(ds);
      bool hit = false;
      // The reader starts reading at the failure, while the commit goes on.
      const bool done = CommitWithFault(ds, k, EIO, hit, [&] { self.Send(); });
      if (!hit) self.Send();
      std::ofstream(report) << (hit ? 1 : 0) << " " << (done ? 1 : 0) << " "
                            << (ds.GetRecoveryNote() == kMsgCommitLeftForOpen) << "\n";
      if (self.Receive(240000) == 0) return 3;
      try {
        if (!done) ds.RollbackTransaction();
        ds.CloseTable(true);
      } catch (const std::exception&) {
        ClearFirstError();
      }
      return 0;
    });
    TFailedCommitRound round;
    EXPECT_NE(reader.Receive(240000), 0);
    EXPECT_NE(writer.Receive(240000), 0);
    reader.Send();
    EXPECT_EQ(reader.Join(), 0);
    writer.Send();
    EXPECT_EQ(writer.Join(), 0);
    std::ifstream(report) >> round.Hit >> round.Done >> round.Left;
    std::getline(std::ifstream(seen), round.Read);
    return round;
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

// Journals that are well formed but not this table's, not of a size one
// of its commits can make, or not of its time, crafted in the layout this
// build writes with the stamp its next commit would give. Each is refused
// (dropped, nothing of it written) or, when of another time than the
// files, set aside (marked done, never replayed), with a note saying so.
// Each is crafted in an older build's layout too (version 2, no stamp),
// which is bounded alike and otherwise taken as before. The control cases
// show the same crafting accepted where nothing is wrong. No file outside
// the table's own is touched, and its files keep their sizes.
struct TForeignCase {
  const char* What;
  // The journal, given the stamp T.QD holds and the layout's version.
  std::function<std::string(std::uint64_t stamp, int version)> Journal;
  const char* Note;
  bool Applied;      // its bytes are in T.QD (a control case)
  bool StampedOnly;  // a case of the stamp: the current layout only
};

TEST_F(LeftGroupJournal, ForeignOversizedUndersizedAndStaleJournalsAreRefusedOrSetAsideWithANote) {
  TRows expected = OldRows();
  auto commitName = [&](std::int64_t recNo, const std::string& name) {
    TQXDataSet ds;
    Open(ds);
    ds.SetIndexName("BY_NUM");
    ASSERT_TRUE(ds.StartTransaction(false));
    ds.GotoRecordNo(recNo);
    ds.Edit();
    ds.SetFieldString("NAME", name, -1);
    ds.Post();
    ds.CommitTransaction();
    ds.CloseTable(true);
    expected[static_cast<std::size_t>(recNo - 1)].second = name;
  };
  const std::uint64_t stamp0 = StampOf(Table() + "/T.QD");
  commitName(1, "FIRST");
  // The first commit's journal as a backup taken before its done mark
  // would hold it.
  std::string first = ReadAll(Journal());
  ASSERT_GT(first.size(), 13u);
  first[12] = 'D';
  commitName(2, "SECOND");
  const std::uint64_t stamp = StampOf(Table() + "/T.QD");
  // Every commit moves the stamp on by one.
  ASSERT_EQ(stamp, stamp0 + 2);
  const std::string other = Table() + "/OTHER.QI", stray = Table() + "/TOLD.QI";
  WriteAll(other, std::string(700, 'O'));
  WriteAll(stray, std::string(700, 'S'));
  const std::string saved = Dir() + "/saved";
  fs::copy(Table(), saved);
  const auto qd = static_cast<std::int64_t>(fs::file_size(Table() + "/T.QD"));
  const auto qi = static_cast<std::int64_t>(fs::file_size(Table() + "/TNUM.QI"));
  auto le = [](std::uint64_t v) {
    std::string bytes;
    AppendLE(bytes, v, 8);
    return bytes;
  };
  // T.QD given a stamp: a change that is sound on its own.
  auto stampQD = [&](std::uint64_t value, std::int64_t newSize = -1) {
    return TCraftedFile{"T.QD", newSize < 0 ? qd : newSize, qd, {{23, le(value)}}};
  };
  const std::vector<TForeignCase> cases = {
      {"control: a journal of the next commit",
       [&](std::uint64_t s, int v) { return CraftJournal({stampQD(s + 1)}, v, s + 1); },
       kMsgLeftChangeFinished, true, false},
      {"control: the last commit's journal again (its done mark lost)",
       [&](std::uint64_t s, int v) { return CraftJournal({stampQD(s)}, v, s); },
       kMsgLeftChangeFinished, false, false},
      {"another table's index file",
       [&](std::uint64_t s, int v) {
         return CraftJournal({stampQD(s + 1), {"OTHER.QI", 700, 700, {{0, "GONE"}}}}, v, s + 1);
       },
       kMsgDamagedJournalDropped, false, false},
      {"an index file no tag of the table names",
       [&](std::uint64_t s, int v) {
         return CraftJournal({stampQD(s + 1), {"TOLD.QI", 700, 700, {{0, "GONE"}}}}, v, s + 1);
       },
       kMsgDamagedJournalDropped, false, false},
      {"T.QD made 256 GB",
       [&](std::uint64_t s, int v) {
         return CraftJournal({stampQD(s + 1, std::int64_t{1} << 38)}, v, s + 1);
       },
       kMsgDamagedJournalDropped, false, false},
      {"T.QD one byte longer than the bytes written into it reach",
       [&](std::uint64_t s, int v) { return CraftJournal({stampQD(s + 1, qd + 1)}, v, s + 1); },
       kMsgDamagedJournalDropped, false, false},
      {"T.QD cut below its header",
       [&](std::uint64_t s, int v) { return CraftJournal({stampQD(s + 1, 31)}, v, s + 1); },
       kMsgDamagedJournalDropped, false, false},
      {"a tag file cut below its header",
       [&](std::uint64_t s, int v) {
         return CraftJournal({stampQD(s + 1), {"TNUM.QI", 100, qi, {{0, std::string(100, 'Q')}}}}, v, s + 1);
       },
       kMsgDamagedJournalDropped, false, false},
      {"the first commit's decided journal put back after the second",
       [&](std::uint64_t, int) { return first; }, kMsgStaleJournalSetAside, false, true},
      {"a journal of a time the files have not reached",
       [&](std::uint64_t s, int v) { return CraftJournal({stampQD(s + 2)}, v, s + 2); },
       kMsgStaleJournalSetAside, false, true},
  };
  for (const int version : {3, 2}) {
    for (const TForeignCase& c : cases) {
      if (c.StampedOnly && version != 3) continue;
      SCOPED_TRACE(std::string(c.What) + ", layout " + std::to_string(version));
      fs::remove_all(Table());
      fs::copy(saved, Table());
      WriteAll(Journal(), c.Journal(stamp, version));
      const std::string journal = ReadAll(Journal());
      std::string note;
      {
        TQXDataSet ds;
        Open(ds);
        note = ds.GetRecoveryNote();
        ds.CloseTable(true);
      }
      EXPECT_EQ(note, c.Note);
      EXPECT_FALSE(test::GroupJournalPending(Journal()));
      if (std::string(c.Note) == kMsgStaleJournalSetAside) {
        // Set aside: its bytes stay until the next commit writes over them.
        std::string kept = ReadAll(Journal());
        ASSERT_EQ(kept.size(), journal.size());
        kept[12] = journal[12];
        EXPECT_EQ(kept, journal);
      }
      EXPECT_EQ(StampOf(Table() + "/T.QD"), c.Applied ? stamp + 1 : stamp);
      EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(Table() + "/T.QD")), qd);
      EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(Table() + "/TNUM.QI")), qi);
      EXPECT_EQ(ReadAll(other), std::string(700, 'O'));
      EXPECT_EQ(ReadAll(stray), std::string(700, 'S'));
      EXPECT_EQ(RowsAtNextOpen(), expected);
      EXPECT_EQ(test::IndexStateFlagOnDisk(Table() + "/T.QD"), 0);
      if (HasFailure()) return;
    }
  }
}

// A change after the last commit that no journal carries (a pack, a field
// added, the records emptied, a post, a deletion or a recall outside a
// transaction, shared or on the table held exclusively) moves the commit
// stamp on, so that the last commit's decided journal put back after it is
// set aside, not written over the later change.
TEST_F(LeftGroupJournal, AJournalPutBackAfterALaterChangeIsSetAside) {
  const std::string saved = Dir() + "/saved", qd = Table() + "/T.QD";
  fs::copy(Table(), saved);
  for (const std::string change : {"pack", "add a field", "empty", "post", "post alone", "delete", "delete alone",
                                   "recall", "recall alone"}) {
    SCOPED_TRACE(change);
    fs::remove_all(Table());
    fs::copy(saved, Table());
    {
      TQXDataSet ds;
      Open(ds);
      ds.SetIndexName("BY_NUM");
      ASSERT_TRUE(ds.StartTransaction(false));
      ds.GotoRecordNo(3);
      ds.Delete();
      ds.GotoRecordNo(1);
      ds.Edit();
      ds.SetFieldString("NAME", "FIRST", -1);
      ds.Post();
      ds.CommitTransaction();
      ds.CloseTable(true);
    }
    std::string journal = ReadAll(Journal());
    ASSERT_GT(journal.size(), 13u);
    journal[12] = 'D';
    const std::uint64_t before = StampOf(qd);
    {
      TQXDataSet ds;
      ds.SetLocation(Table());
      ds.SetTableName("T");
      if (change == "pack") {
        ds.SetExclusive(true);
        ds.OpenTable();
        ds.PackTable();
        ds.CloseTable(true);
      } else if (change == "add a field") {
        ds.AddField("EXTRA", qftLongInt, 0, false, false, 0);
      } else if (change == "empty") {
        ds.EmptyTable();
      } else {
        ds.SetExclusive(change.ends_with("alone"));
        ds.OpenTable();
        if (change.starts_with("post")) {
          ds.GotoRecordNo(2);
          ds.Edit();
          ds.SetFieldString("NAME", "LATER", -1);
          ds.Post();
        } else if (change.starts_with("delete")) {
          ds.GotoRecordNo(2);
          ds.Delete();
        } else {
          // The record the committed transaction deleted.
          ds.SetDeletedRecords(true);
          ds.GotoRecordNo(3);
          ASSERT_TRUE(ds.GetDeleted());
          ds.Recall();
        }
        ds.CloseTable(true);
      }
    }
    // A shared change moves it once more after its write (for the users
    // that keep what they read while the stamp holds).
    EXPECT_GE(StampOf(qd), before + 1);
    const std::string rebuilt = ReadAll(qd);
    WriteAll(Journal(), journal);
    {
      TQXDataSet ds;
      Open(ds);
      EXPECT_EQ(ds.GetRecoveryNote(), kMsgStaleJournalSetAside);
      ds.CloseTable(true);
    }
    EXPECT_EQ(ReadAll(qd), rebuilt);
    EXPECT_FALSE(test::GroupJournalPending(Journal()));
    if (HasFailure()) return;
  }
}

// A read-only open cannot finish a left change: it reads the old records
// where nothing was decided, and refuses the table with a clear error where
// a decided (or damaged) journal may have been written in part; once a
// writer's open has finished it, the reader reads the new records.
TEST_F(LeftGroupJournal, AReadOnlyOpenNeverReadsAChangeHalfWritten) {
  // A read-only open waits for a writer to finish the change before it is
  // refused: briefly here, where none comes.
  TQXScopedValue<std::uint16_t> tries(TransactionCheckTries, 2);
  TQXScopedValue<std::uint16_t> delay(TransactionCheckDelay, 10);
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
        // The journal, the data file and the tag it changed.
        EXPECT_EQ(flushed, (std::vector<std::string>{"T.QD.QG", "T.QD", "TNUM.QI", "TNAME.QI"})) << round;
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
      bool hit = false;
      const bool done = CommitNewRowsWithFault(ds, k, ENOSPC, hit);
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

// What a user reads of the table: the records along each tag, a few keys
// looked up (in the old table only, in both, in the new one only, in
// neither) and the count.
std::string TableAsRead(TQXDataSet& ds) {
  std::string seen;
  for (const char* tag : {"BY_NUM", "BY_NAME"}) {
    ds.SetIndexName(tag);
    for (ds.First(); !ds.GetEof(); ds.Next())
      seen += std::to_string(LeftGroupJournal::Int(ds, "NUM")) + ":" + LeftGroupJournal::Str(ds, "NAME") + " ";
    seen += "| ";
  }
  ds.SetIndexName("BY_NUM");
  for (const std::int64_t key : {10, 20, 2000, 5, 7777, 999}) {
    if (ds.FindKey({{platform::TVariant(key), qftLongInt}}))
      seen += std::to_string(key) + "=" + LeftGroupJournal::Str(ds, "NAME") + " ";
    else
      seen += std::to_string(key) + " absent ";
  }
  return seen + "| " + std::to_string(ds.GetRecordCount());
}

// An I/O error at one operation of a commit, one after another until a
// commit meets none, while a second shared user (which read the table
// before) reads it from that moment on. Past the decision the commit
// reports success with its change left for the next open, and until then
// its files are torn: the reader must never read them so. Every read is
// the old table or the new one whole, the one the commit reported, and the
// next open shows the same.
TEST_F(LeftGroupJournal, AReaderNeverReadsACommitWhoseWriteBackFailedHalfWrittenBack) {
  const std::string saved = Dir() + "/saved";
  fs::copy(Table(), saved);
  std::string oldRead, newRead;
  {
    TQXDataSet ds;
    Open(ds);
    oldRead = TableAsRead(ds);
    ds.SetIndexName("BY_NUM");
    ASSERT_TRUE(ds.StartTransaction(false));
    MakeNewRows(ds);
    ds.CommitTransaction();
    newRead = TableAsRead(ds);
    ds.CloseTable(true);
  }
  ASSERT_NE(oldRead, newRead);
  int faultless = 0, failed = 0, leftForOpen = 0;
  for (int k = 1; k < 400 && !faultless; ++k) {
    SCOPED_TRACE("operation " + std::to_string(k) + " of the commit fails with an I/O error");
    fs::remove_all(Table());
    fs::copy(saved, Table());
    const TFailedCommitRound round =
        ReadWhileACommitFails(k, [&](TQXDataSet& ds) { Open(ds); }, TableAsRead, StartNewRows);
    const int done = round.Done;
    if (!round.Hit) faultless = k;
    EXPECT_EQ(round.Read, done ? newRead : oldRead) << "the commit reported " << (done ? "success" : "failure");
    EXPECT_EQ(RowsAtNextOpen(), done ? NewRows() : OldRows());
    failed += !done;
    leftForOpen += round.Left;
    if (HasFailure()) return;
  }
  EXPECT_GT(faultless, 5);
  EXPECT_GT(failed, 0);
  EXPECT_GT(leftForOpen, 0);
}

// The same for a table without tags, whose commit writes back its blob
// file and then its data file under their own journals: a blob file whose
// write-back failed must not be read by another user while its records
// point into it, nor after the commit's end.
TEST_F(LeftGroupJournal, AReaderNeverReadsAPlainCommitWhoseWriteBackFailedHalfWrittenBack) {
  const std::string plain = Dir() + "/plain", saved = Dir() + "/plain-saved";
  auto open = [&](TQXDataSet& ds) {
    ds.SetLocation(plain);
    ds.SetTableName("P");
    ds.OpenTable();
  };
  auto memo = [](std::int64_t num, int version) {
    std::string m;
    while (m.size() < 70 + static_cast<std::size_t>(num % 50))
      m += "m" + std::to_string(num) + "v" + std::to_string(version) + "-";
    return m;
  };
  auto put = [&](TQXDataSet& ds, std::int64_t num, int version) {
    ds.SetFieldInteger("NUM", -1, num);
    ds.SetFieldAsStringByName("MEMO", memo(num, version));
    ds.Post();
  };
  // Every record as "num:memo's version", "torn" for a memo not its own.
  auto asRead = [&](TQXDataSet& ds) {
    std::string seen;
    for (std::int64_t r = 1; r <= ds.GetFileRecordCount(true); ++r) {
      ds.GotoPhysicalRecNo(r);
      std::string m;
      ds.GetFieldAsStringByName("MEMO", m);
      const std::int64_t num = Int(ds, "NUM");
      seen += std::to_string(num) + (m == memo(num, 0) ? ":0 " : m == memo(num, 1) ? ":1 " : ":torn ");
    }
    return seen;
  };
  fs::create_directory(plain);
  {
    TQXDataSet ds;
    ds.SetLocation(plain);
    ds.SetTableName("P");
    ds.CreateTable(qcpWindows1251, "P", plain);
    ds.AddField("NUM", qftLongInt, 0, true, false, 0);
    ds.AddField("MEMO", qftLongMemo, 32, false, false, 0);
    ds.SetExclusive(true);
    ds.OpenTable();
    for (int i = 1; i <= 20; ++i) {
      ds.Append();
      put(ds, i, 0);
    }
    ds.CloseTable(true);
  }
  fs::copy(plain, saved);
  // The change: new memos for every third record, two records appended.
  auto change = [&](TQXDataSet& ds) {
    if (!ds.StartTransaction(false)) throw std::runtime_error("no transaction");
    for (std::int64_t r = 1; r <= 20; r += 3) {
      ds.GotoPhysicalRecNo(r);
      ds.Edit();
      put(ds, r, 1);
    }
    for (const std::int64_t num : {21, 22}) {
      ds.Append();
      put(ds, num, 1);
    }
  };
  std::string oldRead, newRead;
  {
    TQXDataSet ds;
    open(ds);
    oldRead = asRead(ds);
    change(ds);
    ds.CommitTransaction();
    newRead = asRead(ds);
    ds.CloseTable(true);
  }
  ASSERT_EQ(newRead.find("torn"), std::string::npos);
  int faultless = 0, leftForOpen = 0;
  for (int k = 1; k < 400 && !faultless; ++k) {
    SCOPED_TRACE("operation " + std::to_string(k) + " of the commit fails with an I/O error");
    fs::remove_all(plain);
    fs::copy(saved, plain);
    const TFailedCommitRound round = ReadWhileACommitFails(k, open, asRead, change);
    if (!round.Hit) faultless = k;
    const std::string& expected = round.Done ? newRead : oldRead;
    EXPECT_EQ(round.Read, expected) << "the commit reported " << (round.Done ? "success" : "failure");
    TQXDataSet ds;
    ds.SetExclusive(true);
    open(ds);
    EXPECT_EQ(asRead(ds), expected) << "at the next open";
    ds.CloseTable(true);
    leftForOpen += round.Left;
    if (HasFailure()) return;
  }
  EXPECT_GT(faultless, 5);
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

// A commit whose end cannot lower the transaction flag (its write fails
// here; under contention the header lock it needs may be held past its
// wait) has written every file back and marks its journal done all the
// same. The flag it leaves up must not read as a commit torn: that would
// raise the index flag, which refuses every later post inside a
// transaction ("Network access") while live writers keep the table open.
TEST_F(LeftGroupJournal, AFlagTheCommitCouldNotLowerIsNotTakenForATornCommit) {
  const std::string saved = Dir() + "/saved";
  fs::copy(Table(), saved);
  // The commit's operations, in order (the same on the same table).
  auto commit = [&](const std::function<platform::FileFault(const std::string&, const std::string&)>& hook) {
    fs::remove_all(Table());
    fs::copy(saved, Table());
    TQXDataSet ds;
    Open(ds);
    ds.SetIndexName("BY_NUM");
    ASSERT_TRUE(ds.StartTransaction(false));
    MakeNewRows(ds);
    platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
      return hook(op, fs::path(name).filename().string());
    });
    ds.CommitTransaction();
    platform::SetFileFaultHook(nullptr);
    EXPECT_FALSE(ds.InTransaction());
    ds.CloseTable(true);
  };
  std::vector<std::pair<std::string, std::string>> ops;
  commit([&](const std::string& op, const std::string& file) {
    ops.emplace_back(op, file);
    return platform::FileFault{};
  });
  // The last write into T.QD before the journal's done mark: the flag's
  // lowering at the end.
  std::size_t doneMark = ops.size(), lowering = ops.size();
  for (std::size_t i = ops.size(); i-- > 0 && doneMark == ops.size();)
    if (ops[i] == std::pair<std::string, std::string>{"write", "T.QD.QG"}) doneMark = i;
  for (std::size_t i = doneMark; i-- > 0 && lowering == ops.size();)
    if (ops[i] == std::pair<std::string, std::string>{"write", "T.QD"}) lowering = i;
  ASSERT_LT(lowering, ops.size());
  std::size_t at = 0;
  commit([&](const std::string&, const std::string&) {
    return at++ == lowering ? platform::FileFault{0, 28} : platform::FileFault{};
  });
  auto headerByte = [&](int offset) { return static_cast<int>(ReadAll(Table() + "/T.QD").at(offset)); };
  // Bytes 5 and 6 of the QD header: the transaction flag, the index flag.
  EXPECT_NE(headerByte(5), 2) << "a decided flag left behind a whole commit";
  EXPECT_EQ(headerByte(6), 0);
  {
    // Another user's open, and a change of its own inside a transaction.
    TQXDataSet ds;
    Open(ds);
    ds.SetIndexName("BY_NUM");
    EXPECT_EQ(ds.GetRecoveryNote(), "");
    EXPECT_EQ(headerByte(6), 0);
    ASSERT_TRUE(ds.StartTransaction(false));
    ds.GotoRecordNo(2);
    ds.Edit();
    ds.SetFieldString("NAME", "R20b", -1);
    ds.Post();
    ds.CommitTransaction();
    ds.CloseTable(true);
  }
  TRows expected = NewRows();
  expected[1].second = "R20b";
  EXPECT_EQ(RowsAtNextOpen(), expected);
}

// A table T with a memo beside its two tags; a transaction changes keys,
// names and memos of a third of its records and appends two, and is killed
// at every file operation that follows its group journal's decision (the
// blob file's write-back, the data file's, the tags', the journals'
// removal). The decided journal is then damaged in each way below. The
// open after it either finishes the change (a whole journal) or finds the
// records wholly old, or says the table may be damaged, rebuilding the
// tags: never records torn or with foreign memos, or tags older than the
// records, and nothing said.
// Whenever the data file's flag says decided (byte 5: 2) and the journal
// cannot be read whole, it says so.
struct TSweep;

class DamagedAfterWriteBack : public LeftGroupJournal {
 protected:

  // NUM, NAME, MEMO of every record in record order; a memo that cannot be
  // read reads "?".
  struct TRow {
    std::int64_t Num;
    std::string Name, Memo;
    bool operator==(const TRow&) const = default;
  };
  static std::string MemoOf(std::int64_t num) {
    std::string memo;
    while (memo.size() < 90) memo += "m" + std::to_string(num) + "-";
    return memo;
  }
  static std::vector<TRow> Old() {
    std::vector<TRow> rows;
    for (const auto& [num, name] : OldRows()) rows.push_back({num, name, MemoOf(num)});
    return rows;
  }
  static std::vector<TRow> New() {
    std::vector<TRow> rows;
    for (const auto& [num, name] : NewRows()) rows.push_back({num, name, MemoOf(num)});
    return rows;
  }

  void SetUp() override {
    fs::create_directory(Table());
    TQXDataSet ds;
    ds.SetLocation(Table());
    ds.SetTableName("T");
    ds.CreateTable(qcpWindows1251, "T", Table());
    ds.AddField("NUM", qftLongInt, 0, true, false, 0);
    ds.AddField("NAME", qftLongString, 12, true, false, 0);
    ds.AddField("MEMO", qftLongMemo, 32, false, false, 0);
    ds.SetExclusive(true);
    ds.OpenTable();
    ds.AddIndex("TNUM", "BY_NUM", "NUM", 0, {}, 0, 0);
    ds.AddIndex("TNAME", "BY_NAME", "NAME", kTagDescending, {}, 0, 0);
    for (const TRow& row : Old()) {
      ds.Append();
      ds.SetFieldInteger("NUM", -1, row.Num);
      ds.SetFieldString("NAME", row.Name, -1);
      ds.SetFieldAsStringByName("MEMO", row.Memo);
      ds.Post();
    }
    ds.CloseTable(true);
  }

  static void Put(TQXDataSet& ds, const TRow& row) {
    ds.SetFieldInteger("NUM", -1, row.Num);
    ds.SetFieldString("NAME", row.Name, -1);
    ds.SetFieldAsStringByName("MEMO", row.Memo);
    ds.Post();
  }

  // The transaction, killed before the afterDecision-th file operation
  // that follows the group journal's flush; 0 when it finished. With
  // powerLoss the power fails there instead: every file of the table loses
  // what was written into it since its last flush (the fault hook sees
  // each write before it happens, and keeps what the file held before the
  // first one).
  int CommitKilled(int afterDecision, bool powerLoss = false) {
    ChildProcess child([&](ChildProcess&) {
      TQXDataSet ds;
      Open(ds);
      ds.SetIndexName("BY_NUM");
      int since = 0;
      bool decided = false;
      std::map<std::string, std::string> durable;
      const std::string folder = Table() + "/";
      platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
        const std::string o = op;
        if (decided && ++since >= afterDecision) {
          if (powerLoss)
            for (const auto& [file, bytes] : durable)
              if (fs::exists(file)) WriteAll(file, bytes);
          raise(SIGKILL);
        }
        decided = decided || (o == "flush" && name.ends_with(".QG"));
        if (name.rfind(folder, 0) == 0) {
          if (o == "flush") durable.erase(name);
          if ((o == "write" || o == "truncate") && !durable.count(name)) durable[name] = ReadAll(name);
        }
        return platform::FileFault{};
      });
      if (!ds.StartTransaction(false)) return 2;
      const std::vector<TRow> rows = New();
      for (std::size_t r = 0; r < 30; r += 3) {
        ds.GotoRecordNo(static_cast<std::int64_t>(r + 1));
        ds.Edit();
        Put(ds, rows[r]);
      }
      for (std::size_t r = 30; r < rows.size(); ++r) {
        ds.Append();
        Put(ds, rows[r]);
      }
      ds.CommitTransaction();
      platform::SetFileFaultHook(nullptr);
      ds.CloseTable(true);
      return 0;
    });
    return child.Join();
  }

  TSweep SweepKillPoints(bool powerLoss);

  static std::vector<TRow> Rows(TQXDataSet& ds) {
    std::vector<TRow> rows;
    for (std::int64_t r = 1; r <= ds.GetFileRecordCount(true); ++r) {
      ds.GotoPhysicalRecNo(r);
      TRow row{Int(ds, "NUM"), Str(ds, "NAME"), "?"};
      try {
        ds.GetFieldAsStringByName("MEMO", row.Memo);
      } catch (const std::exception&) {
        ClearFirstError();
      }
      rows.push_back(row);
    }
    return rows;
  }
};

struct TDamage {
  const char* What;
  std::function<void(const std::string& journal)> Apply;
};

std::vector<TDamage> JournalDamages() {
  return {
      {"none", [](const std::string&) {}},
      {"removed", [](const std::string& j) { fs::remove(j); }},
      {"cut to 0 bytes", [](const std::string& j) { fs::resize_file(j, 0); }},
      {"cut to 11 bytes", [](const std::string& j) { fs::resize_file(j, 11); }},
      {"cut short by 9 bytes", [](const std::string& j) { fs::resize_file(j, fs::file_size(j) - 9); }},
      {"a bit flipped in its middle",
       [](const std::string& j) {
         std::string bytes = ReadAll(j);
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
         WriteAll(j, bytes);
       }},
      {"zeroed",
       [](const std::string& j) { WriteAll(j, std::string(static_cast<std::size_t>(fs::file_size(j)), '\0')); }},
      {"its state byte reading done",
       [](const std::string& j) {
         std::string bytes = ReadAll(j);
         bytes[12] = 'F';
         WriteAll(j, bytes);
       }},
      {"zero-filled to 64 GB",
       [](const std::string& j) {
         WriteAll(j, std::string(static_cast<std::size_t>(fs::file_size(j)), '\0'));
         fs::resize_file(j, std::uintmax_t{64} << 30);
       }},
  };
}

// Every point after the decision, every damage: the counts of points and
// of reports.
struct TSweep {
  int Finished = 0, DecidedPoints = 0, Reported = 0;
};

TSweep DamagedAfterWriteBack::SweepKillPoints(bool powerLoss) {
  const std::vector<TDamage> damages = JournalDamages();
  const std::string saved = Dir() + "/saved", killed = Dir() + "/killed";
  fs::copy(Table(), saved);
  int finished = 0, decidedPoints = 0, reported = 0;
  for (int k = 1; k < 200 && !finished; ++k) {
    fs::remove_all(Table());
    fs::copy(saved, Table());
    const int rc = CommitKilled(k, powerLoss);
    EXPECT_TRUE(rc == 0 || rc == -SIGKILL) << "k=" << k << " rc=" << rc;
    if (rc != 0 && rc != -SIGKILL) return {};
    if (rc == 0) finished = k;
    fs::remove_all(killed);
    fs::copy(Table(), killed);
    // Read as the bytes stand, not through the engine.
    const bool flagDecided = ReadAll(Table() + "/T.QD").at(5) == 2;
    decidedPoints += flagDecided;
    for (const TDamage& d : damages) {
      SCOPED_TRACE(std::string("killed at operation ") + std::to_string(k) + " after the decision, journal " + d.What);
      fs::remove_all(Table());
      fs::copy(killed, Table());
      if (fs::exists(Journal())) d.Apply(Journal());
      std::string note;
      {
        TQXDataSet ds;
        Open(ds);
        note = ds.GetRecoveryNote();
        ds.CloseTable(true);
      }
      const bool whole = std::string(d.What) == "none" || !fs::exists(killed + "/T.QD.QG");
      TQXDataSet ds;
      ds.SetExclusive(true);
      Open(ds);
      const std::vector<TRow> rows = Rows(ds);
      test::ExpectTagsConsistent(ds);
      ds.CloseTable(true);
      EXPECT_EQ(test::IndexStateFlagOnDisk(Table() + "/T.QD"), 0);
      if (whole) {
        EXPECT_EQ(rows, New());
        EXPECT_NE(note, kMsgMaybeDamaged);
        continue;
      }
      reported += note == kMsgMaybeDamaged;
      if (flagDecided) {
        EXPECT_EQ(note, kMsgMaybeDamaged);
      }
      // Unreported, the records are wholly old or wholly new (a journal
      // damaged once its commit was all written back and its flag lowered
      // harms nothing), and the tags list them (checked above).
      if (note != kMsgMaybeDamaged) {
        EXPECT_TRUE(rows == Old() || rows == New()) << note;
      }
      if (HasFailure()) return {finished, decidedPoints, reported};
    }
  }
  return {finished, decidedPoints, reported};
}

TEST_F(DamagedAfterWriteBack, ATornTableIsAlwaysReportedAndItsTagsRebuilt) {
  const TSweep sweep = SweepKillPoints(false);
  EXPECT_GT(sweep.Finished, 5);
  EXPECT_GT(sweep.DecidedPoints, 3);
  EXPECT_GT(sweep.Reported, 10);
}

// The same after a power failure at each point: the files lose what was
// not flushed, the journal is damaged besides. The decided flag costs no
// flush of its own, so it reaches the disk with the data file's flush,
// which must be the first of the write-back: before it, no file of the
// table holds a byte of the change; after it, the flag says the files may
// be torn. A commit flushes the journal and each file once, no more.
TEST_F(DamagedAfterWriteBack, APowerFailureAfterTheDecisionLeavesTheTableWholeOrReported) {
  std::vector<std::string> flushed;
  ASSERT_EQ(CommitKilled(1000, false), 0);
  {
    // The flushes of a commit, counted over a second one.
    TQXDataSet ds;
    Open(ds);
    ds.SetIndexName("BY_NUM");
    ASSERT_TRUE(ds.StartTransaction(false));
    ds.GotoRecordNo(2);
    ds.Edit();
    Put(ds, {3, "R3", MemoOf(3)});
    platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
      if (std::string(op) == "flush" || std::string(op) == "dirflush") flushed.push_back(fs::path(name).filename());
      return platform::FileFault{};
    });
    ds.CommitTransaction();
    platform::SetFileFaultHook(nullptr);
    ds.CloseTable(true);
  }
  EXPECT_EQ(flushed, (std::vector<std::string>{"T.QD.QG", "T.QD", "T.QE", "TNUM.QI", "TNAME.QI"}));
  fs::remove_all(Table());
  SetUp();
  const TSweep sweep = SweepKillPoints(true);
  EXPECT_GT(sweep.Finished, 5);
  EXPECT_GT(sweep.DecidedPoints, 3);
  EXPECT_GT(sweep.Reported, 5);
}

}  // namespace left_journal_test
}  // namespace qx
