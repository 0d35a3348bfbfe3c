// A second process runs a transaction and is killed with SIGKILL right
// before its k-th write, flush, cut, deletion or directory flush, for every
// k until one run finishes. After each death the file is reopened, the
// left-over journal finished, and the file must be exactly the old image or
// exactly the new one; the new one once the decision was durable.
#include <signal.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "child_process.h"
#include "file_test_support.h"
#include "foundation/file.h"

namespace qx {
namespace {

using test::ChildProcess;
using test::FileFixture;
using test::ReadBytes;
using test::WriteBytes;

using test::kBS;

struct Scenario {
  const char* title;
  // Runs inside the transaction on the open file.
  std::function<void(TQXFile&)> change;
  // The same change applied to the old image.
  std::function<std::string(std::string)> expect;
  // Journal bytes gathered in memory before they are written out; 0 keeps
  // the default, which no scenario here reaches.
  std::int64_t gatherLimit = 0;
  // Held exclusively, the file takes what grows it in place.
  std::uint32_t mode = kOpenReadWriteShared;
};

std::string Old() {
  std::string s(4 * kBS + 300, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('A' + i % 23);
  return s;
}

void WriteAt(TQXFile& f, std::int64_t pos, const std::string& s) {
  f.SetPosition(pos);
  f.WriteRawString(s);
}

// Changes bytes through the page the journal holds instead of writing them;
// a page not held so ends the run unlike any kill (the test then fails).
void ChangeHeld(TQXFile& f, std::int64_t pos, const std::string& s) {
  std::uint8_t* bytes = f.HeldBytes(pos, static_cast<std::int64_t>(s.size()), true);
  if (!bytes) std::abort();
  std::memcpy(bytes, s.data(), s.size());
}

const Scenario kScenarios[] = {
    {"overwrite and extend",
     [](TQXFile& f) {
       WriteAt(f, 5, "first block");
       WriteAt(f, 3 * kBS - 4, "across two blocks");
       WriteAt(f, 4 * kBS + 300 + 1000, "appended");
     },
     [](std::string s) {
       s.replace(5, 11, "first block");
       s.replace(3 * kBS - 4, 17, "across two blocks");
       s += std::string(1000, '\0') + "appended";
       return s;
     }},
    {"cut and overwrite",
     [](TQXFile& f) {
       f.SetSize(kBS + 17);
       WriteAt(f, kBS, "last");
       WriteAt(f, 0, "head");
     },
     [](std::string s) {
       s.resize(kBS + 17);
       s.replace(kBS, 4, "last");
       s.replace(0, 4, "head");
       return s;
     }},
    {"spilled past the gather limit",
     [](TQXFile& f) {
       // Nine blocks changed with two held in memory: the journal is written
       // out several times before the commit, and blocks written out are
       // read back and changed again.
       for (int b = 0; b < 9; ++b) WriteAt(f, b * kBS + 7, "block " + std::to_string(b));
       WriteAt(f, 7, "again");
       WriteAt(f, 2 * kBS + 7, "again");
     },
     [](std::string s) {
       for (int b = 0; b < 9; ++b) {
         const std::string text = "block " + std::to_string(b);
         if (s.size() < std::size_t(b * kBS + 7) + text.size()) s.resize(b * kBS + 7 + text.size(), '\0');
         s.replace(b * kBS + 7, text.size(), text);
       }
       s.replace(7, 5, "again");
       s.replace(2 * kBS + 7, 5, "again");
       return s;
     },
     2 * kBS},
    {"overwrite and extend in place",
     [](TQXFile& f) {
       WriteAt(f, 5, "first block");
       WriteAt(f, 4 * kBS + 200, std::string(3 * kBS, 'n'));
       WriteAt(f, 9 * kBS + 1000, "appended");
       WriteAt(f, 6 * kBS, "back into what went in place");
     },
     [](std::string s) {
       s.replace(5, 11, "first block");
       s.resize(4 * kBS + 200);
       s += std::string(3 * kBS, 'n');
       s.resize(9 * kBS + 1000);
       s += "appended";
       s.replace(6 * kBS, 28, "back into what went in place");
       return s;
     },
     0, kOpenReadWriteExclusive},
    {"grow in place cut and grow again",
     [](TQXFile& f) {
       // Two pages held: the growth reaches the file before the cut, which
       // then cuts the file itself.
       WriteAt(f, 4 * kBS + 300, std::string(5 * kBS, 'g'));
       WriteAt(f, 10 * kBS, "far");
       f.SetSize(6 * kBS + 11);
       WriteAt(f, 8 * kBS, "again");
     },
     [](std::string s) {
       s += std::string(2 * kBS - 300 + 11, 'g');
       s.resize(8 * kBS);
       return s + "again";
     },
     2 * kBS, kOpenReadWriteExclusive},
    {"changed where the journal holds it",
     [](TQXFile& f) {
       // A block of the file copied into the journal and a block past its
       // end written in place, each changed through the page held. The
       // copy's page is written out first and stays held unchanged: the
       // change through it alone must bring it to the journal again.
       WriteAt(f, kBS + 3, "copy");
       f.Manager()->WriteOut();
       ChangeHeld(f, kBS + 40, "through the copy");
       WriteAt(f, 6 * kBS + 9, std::string(100, 'g'));
       ChangeHeld(f, 6 * kBS + 30, "through the page in place");
       ChangeHeld(f, kBS + 60, "the copy again");
     },
     [](std::string s) {
       s.replace(kBS + 3, 4, "copy");
       s.replace(kBS + 40, 16, "through the copy");
       s.resize(6 * kBS + 9);
       s += std::string(100, 'g');
       s.replace(6 * kBS + 30, 25, "through the page in place");
       s.replace(kBS + 60, 14, "the copy again");
       return s;
     },
     0, kOpenReadWriteExclusive},
    {"changed in place past the gather limit",
     [](TQXFile& f) {
       // Two pages held: a page changed through its pointer is written out
       // when others push it away, and read back and changed again. (The
       // head is copied, for the write-back a recovery has to finish.)
       WriteAt(f, 3, "head");
       for (int b = 5; b < 10; ++b) {
         WriteAt(f, b * kBS + 1, std::string(39, char('0' + b)));
         ChangeHeld(f, b * kBS + 20, "held " + std::to_string(b));
       }
       // Read back, the page is held unchanged: the change through it
       // alone must bring it to the file.
       std::string back;
       f.SetPosition(5 * kBS + 100);
       f.ReadRawString(back, 4);
       if (back != std::string(4, '\0')) std::abort();
       ChangeHeld(f, 5 * kBS + 200, "changed again");
     },
     [](std::string s) {
       s.replace(3, 4, "head");
       for (int b = 5; b < 10; ++b) {
         s.resize(b * kBS + 1);
         s += std::string(39, char('0' + b));
         s.replace(b * kBS + 20, 6, "held " + std::to_string(b));
       }
       s.replace(5 * kBS + 200, 13, "changed again");
       return s;
     },
     2 * kBS, kOpenReadWriteExclusive},
};

struct CrashTest : FileFixture, ::testing::WithParamInterface<int> {};

TEST_P(CrashTest, FileIsTheOldOrTheNewImageAfterAKillAtAnyPoint) {
  const Scenario& sc = kScenarios[GetParam()];
  const std::string name = Path("C.QD");
  const std::string journal = name + ".QT";
  const std::string old = Old();
  const std::string fresh = sc.expect(old);
  int finished = 0, sawOld = 0, sawNew = 0;
  for (int k = 1; k < 500 && !finished; ++k) {
    WriteBytes(name, old);
    TQXFile writer;
    const auto open = [&] {
      writer.SetJournalBlockSize(kBS);
      if (sc.gatherLimit > 0) writer.SetJournalGatherLimit(sc.gatherLimit);
      writer.SetFullFileName(name);
      writer.OpenNamed(sc.mode);
    };
    const test::KilledRun run = test::RunKilledBefore(k, journal, open, [&] {
      writer.StartTransaction(false);
      sc.change(writer);
      writer.CommitTransaction();
    });
    const int rc = run.ExitCode;
    const bool decided = run.Decided;
    ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "k=" << k << " rc=" << rc;
    if (rc == 0) finished = k;

    TQXFile f;
    f.SetFullFileName(name);
    f.OpenNamed(kOpenReadWriteShared);
    f.FinalizeTransaction();
    f.CloseFile();
    EXPECT_FALSE(platform::FileExistsName(journal)) << "k=" << k;
    EXPECT_TRUE(platform::ListDirectory(ExtractFileDir(journal), "C.QD.QT.~*").empty())
        << "k=" << k << ": a journal killed while it was built is left";
    const std::string now = ReadBytes(name);
    if (decided || rc == 0) {
      EXPECT_EQ(now, fresh) << sc.title << ": killed before operation " << k << " after the decision";
    } else {
      EXPECT_TRUE(now == old || now == fresh) << sc.title << ": killed before operation " << k;
    }
    sawOld += now == old;
    sawNew += now == fresh;
  }
  EXPECT_GT(finished, 10) << "the commit runs through many operations";
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 1);
}

// A commit decided and then interrupted is finished by the next open; that
// finishing is killed too, at every point, and the open after it must still
// end with the new image.
TEST_P(CrashTest, InterruptedRecoveryIsFinishedByTheNextOpen) {
  const Scenario& sc = kScenarios[GetParam()];
  const std::string name = Path("R.QD");
  const std::string old = Old();
  const std::string fresh = sc.expect(old);
  int finished = 0;
  for (int j = 1; j < 200 && !finished; ++j) {
    WriteBytes(name, old);
    ChildProcess first([&](ChildProcess&) {
      TQXFile f;
      f.SetJournalBlockSize(kBS);
      if (sc.gatherLimit > 0) f.SetJournalGatherLimit(sc.gatherLimit);
      f.SetFullFileName(name);
      f.OpenNamed(sc.mode);
      f.StartTransaction(false);
      sc.change(f);
      f.PrepareTransaction(2);
      raise(SIGKILL);
      return 0;
    });
    ASSERT_EQ(first.Join(), -SIGKILL);
    ChildProcess second([&](ChildProcess&) {
      int ops = 0;
      platform::SetFileFaultHook([&](const char*, const std::string&, std::int64_t) {
        if (++ops == j) raise(SIGKILL);
        return platform::FileFault{};
      });
      TQXFile f;
      f.SetFullFileName(name);
      f.OpenNamed(kOpenReadWriteShared);
      f.FinalizeTransaction();
      platform::SetFileFaultHook(nullptr);
      return 0;
    });
    const int rc = second.Join();
    ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "j=" << j;
    if (rc == 0) finished = j;
    TQXFile f;
    f.SetFullFileName(name);
    f.OpenNamed(kOpenReadWriteShared);
    f.FinalizeTransaction();
    f.CloseFile();
    EXPECT_EQ(ReadBytes(name), fresh) << sc.title << ": recovery killed before operation " << j;
    EXPECT_FALSE(platform::FileExistsName(name + ".QT"));
  }
  EXPECT_GT(finished, 3);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CrashTest, ::testing::Range(0, static_cast<int>(std::size(kScenarios))), [](const ::testing::TestParamInfo<int>& info) {
  std::string name = kScenarios[info.param].title;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
}  // namespace qx
