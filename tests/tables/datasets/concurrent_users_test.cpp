// Several users of one table acting at the same moment right after the
// writer of a transaction died, at every point of its commit in turn.
//
// Table T holds records with a number, a name and a memo (a chain of
// blocks in the QE file), tagged by number and by name. Two to four users
// (shared, read-only, or a mix) open it and read it, then a writer runs a
// transaction over it (edits that move keys and give new memos, appends,
// deletions) and is killed before its k-th file operation. Then every user
// at once walks the table along a tag, looks keys up, counts the records
// and (a shared user) posts a record of its own in a transaction. Each read
// must show the table wholly as it was or wholly as the transaction left it
// (every record with its own memo), all users the same one, or a read-only
// user is told to open the table for writing once; a shared user is never
// refused. The next open shows that same state with every acknowledged
// post, and tags that list exactly its records.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "child_process.h"
#include "data_set_test_support.h"
#include "foundation/retry.h"
#include "foundation/scope_guards.h"
#include "foundation/transaction_file.h"
#include "platform/files.h"
#include "tables/storage/storage_messages.h"

// Names of their own: the data set tests compile as one unit.
namespace qx::concurrent_users {
namespace {

using test::ChildProcess;
namespace fs = std::filesystem;
using platform::TVariant;

std::string Name(std::int64_t n) {
  std::string digits = std::to_string(n);
  return "N" + std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
}

// The memo of a record's version: its length and bytes follow from the
// number and the version, so a memo that is not the record's own shows.
std::string Memo(std::int64_t num, std::int64_t version) {
  const std::string unit = "m" + std::to_string(num) + "v" + std::to_string(version) + "-";
  const std::size_t n = unit.size() + static_cast<std::size_t>((num * 7 + version * 31) % 110);
  std::string s;
  while (s.size() < n) s += unit;
  s.resize(n);
  return s;
}

// The version a memo is of when it is the memo of record num; -1 when not.
std::int64_t MemoVersion(std::int64_t num, const std::string& memo) {
  const std::string head = "m" + std::to_string(num) + "v";
  if (!memo.starts_with(head)) return -1;
  const std::size_t dash = memo.find('-', head.size());
  if (dash == std::string::npos || dash == head.size()) return -1;
  std::int64_t v = 0;
  for (std::size_t i = head.size(); i < dash; ++i) {
    if (memo[i] < '0' || memo[i] > '9' || v > 100000000) return -1;
    v = v * 10 + (memo[i] - '0');
  }
  return memo == Memo(num, v) ? v : -1;
}

// Numbers of the records a user posts: far above the table's own.
constexpr std::int64_t kPostBase = 100000;

void CreateMemoTable(const std::string& folder) {
  std::vector<std::pair<std::int64_t, std::string>> rows;
  for (int i = 1; i <= 40; ++i) rows.emplace_back(i * 10, Name(i * 10));
  test::CreateTwoTagTable(folder, rows, [](std::int64_t num) { return Memo(num, 0); });
}

void OpenT(TQXDataSet& ds, const std::string& dir, bool readOnly = false) {
  ds.SetReadOnly(readOnly);
  ds.SetLocation(dir);
  ds.SetTableName("T");
  ds.SetExclusive(false);
  ds.OpenTable();
}

// The transaction: keys of a quarter of the records moved with new memos,
// six records appended, two marked deleted (40 visible before, 44 after).
void Change(TQXDataSet& ds) {
  for (int r = 1; r <= 40; r += 4) {
    ds.GotoRecordNo(r);
    ds.Edit();
    ds.SetFieldInteger("NUM", -1, 1000 - r);
    ds.SetFieldString("NAME", Name(1000 - r), -1);
    ds.SetFieldLongMemo("MEMO", Memo(1000 - r, 1), -1);
    ds.Post();
  }
  for (int i = 1; i <= 6; ++i) {
    ds.Append();
    ds.SetFieldInteger("NUM", -1, 5 + i * 100);
    ds.SetFieldString("NAME", Name(5 + i * 100), -1);
    ds.SetFieldLongMemo("MEMO", Memo(5 + i * 100, 1), -1);
    ds.Post();
  }
  for (int r : {4, 12}) {
    ds.GotoRecordNo(r);
    ds.Delete();
  }
}

// Posts the record being edited or appended as record num of that
// version: its number, its name and its memo.
void PostRecord(TQXDataSet& ds, std::int64_t num, std::int64_t version) {
  ds.SetFieldInteger("NUM", -1, num);
  ds.SetFieldString("NAME", Name(num), -1);
  ds.SetFieldLongMemo("MEMO", Memo(num, version), -1);
  ds.Post();
}

// The current record as "num name memo-version", or "torn ..." when its
// name or memo is not its own. A user's post carries version 0.
std::string RecordText(TQXDataSet& ds) {
  std::int64_t num = 0;
  std::string name, memo;
  ds.GetFieldInteger("NUM", num, -1);
  ds.GetFieldString("NAME", name, -1);
  ds.GetFieldLongMemo("MEMO", memo, -1);
  if (name != Name(num)) return "torn " + std::to_string(num) + " name " + name;
  const std::int64_t v = MemoVersion(num, memo);
  if (v >= 0) return std::to_string(num) + " " + name + " " + std::to_string(v);
  return "torn " + std::to_string(num) + " memo " + memo.substr(0, 24);
}

bool IsPost(const std::string& record) { return !record.starts_with("torn") && std::stoll(record) >= kPostBase; }

// The visible records along a tag, posts left out (listed in posts).
std::vector<std::string> Walk(TQXDataSet& ds, const std::string& tag, std::vector<std::string>* posts = nullptr) {
  ds.SetIndexName(tag);
  std::vector<std::string> seen;
  for (ds.First(); !ds.GetEof(); ds.Next()) {
    std::string r = RecordText(ds);
    if (IsPost(r)) {
      if (posts) posts->push_back(r);
    } else {
      seen.push_back(std::move(r));
    }
  }
  return seen;
}

// Keys looked up along BY_NUM: only in the old table, in both, only in the
// new one, in neither.
const std::int64_t kProbes[] = {10, 20, 50, 990, 105, 605, 12345};

std::vector<std::string> Probe(TQXDataSet& ds) {
  ds.SetIndexName("BY_NUM");
  std::vector<std::string> out;
  for (const std::int64_t key : kProbes) {
    if (!ds.FindKey({{TVariant(key), qftLongInt}})) {
      out.push_back(std::to_string(key) + " absent");
      continue;
    }
    std::string r = RecordText(ds);
    out.push_back(std::to_string(key) + (r.starts_with(std::to_string(key) + " ") ? " " : " wrong ") + r);
  }
  return out;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "|";
  return s;
}

// What a state of the table reads as, found by a user that reads it alone.
struct TExpected {
  std::string walk, byName, probes;
  std::int64_t count = 0;
};

TExpected ReadExpected(const std::string& dir) {
  TQXDataSet ds;
  OpenT(ds, dir);
  TExpected e;
  e.walk = Joined(Walk(ds, "BY_NUM"));
  e.byName = Joined(Walk(ds, "BY_NAME"));
  e.probes = Joined(Probe(ds));
  e.count = ds.GetRecordCount();
  ds.CloseTable(true);
  return e;
}

class ConcurrentUsers : public test::DataSetTest, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string Orig() const { return Dir() + "/orig"; }
  std::string Work() const { return Dir() + "/work"; }

  void SetUp() override {
    fs::create_directory(Orig());
    CreateMemoTable(Orig());
  }

  void Restore() {
    fs::remove_all(Work());
    fs::create_directory(Work());
    for (const auto& e : fs::directory_iterator(Orig())) fs::copy_file(e.path(), Work() / e.path().filename());
  }

  // The transaction in a child killed before its k-th file operation in the
  // table's folder (0: never).
  int RunKilled(int k) {
    ChildProcess child([&](ChildProcess&) {
      TQXDataSet ds;
      OpenT(ds, Work());
      ds.SetIndexName("BY_NUM");
      int ops = 0;
      const std::string dir = Work();
      platform::SetFileFaultHook([&](const char*, const std::string& name, std::int64_t) {
        if (k > 0 && name.rfind(dir, 0) == 0 && ++ops == k) raise(SIGKILL);
        return platform::FileFault{};
      });
      if (!ds.StartTransaction(false)) return 2;
      Change(ds);
      ds.CommitTransaction();
      platform::SetFileFaultHook(nullptr);
      ds.CloseTable(true);
      return 0;
    });
    return child.Join();
  }
};

class ConcurrentUsersSoak : public test::DataSetTest {
 protected:
  std::string Orig() const { return Dir() + "/orig"; }
  void SetUp() override {
    fs::create_directory(Orig());
    CreateMemoTable(Orig());
  }
};

// One user's part: open and read the table, wait for the word, then walk,
// look up, count and (shared) post. Each line of its report is one action:
// "walk <records>", "find <answers>", "count <n>", "posted <num>", or
// "refused <action>: <error>".
int UserBody(ChildProcess& self, const std::string& dir, bool readOnly, int user, const std::string& report) {
  // A read-only user with nobody to finish a dead writer's change is
  // refused after its wait: half a second here. A shared user waits for
  // another's transaction as long as it takes.
  TransactionCheckTries = readOnly ? 8 : 200;
  TransactionCheckDelay = 50;
  NetworkAccessTries = 60;
  std::ofstream out(report);
  TQXDataSet ds;
  try {
    OpenT(ds, dir, readOnly);
    Walk(ds, "BY_NUM");
  } catch (const std::exception& e) {
    out << "refused open: " << e.what() << "\n";
    self.Send();
    return 0;
  }
  self.Send();
  if (self.Receive(240000) == 0) return 3;
  auto act = [&](const char* what, const std::function<std::string()>& f) {
    try {
      // A refusal (a closing error) closes the table: it is opened again.
      if (!ds.GetActive()) OpenT(ds, dir, readOnly);
      const std::string value = f();
      out << what << " " << value << std::endl;
    } catch (const std::exception& e) {
      out << "refused " << what << ": " << e.what() << std::endl;
    }
  };
  act("walk", [&] { return Joined(Walk(ds, user % 2 ? "BY_NAME" : "BY_NUM")) + (user % 2 ? " BY_NAME" : ""); });
  act("find", [&] { return Joined(Probe(ds)); });
  act("count", [&] {
    ds.SetIndexName("BY_NUM");
    return std::to_string(ds.GetRecordCount());
  });
  if (!readOnly) {
    act("posted", [&] {
      const std::int64_t num = kPostBase + user;
      if (!ds.StartTransaction(false)) throw std::runtime_error("no transaction");
      ds.Append();
      ds.SetFieldInteger("NUM", -1, num);
      ds.SetFieldString("NAME", Name(num), -1);
      ds.SetFieldLongMemo("MEMO", Memo(num, 0), -1);
      ds.Post();
      ds.CommitTransaction();
      return std::to_string(num);
    });
  }
  if (ds.GetActive()) ds.CloseTable(!readOnly);
  return 0;
}

TEST_P(ConcurrentUsers, EveryUserReadsWhollyOldOrWhollyNewAndNoPostIsLost) {
  const std::string users = GetParam();
  Restore();
  const TExpected old = ReadExpected(Work());
  ASSERT_EQ(RunKilled(0), 0);
  const TExpected fresh = ReadExpected(Work());
  ASSERT_NE(old.walk, fresh.walk);
  ASSERT_EQ(old.count, 40);
  ASSERT_EQ(fresh.count, 44);
  int finished = 0, sawOld = 0, sawNew = 0, refusals = 0;
  for (int k = 1; k < 1000 && !finished; ++k) {
    SCOPED_TRACE("writer killed before its file operation " + std::to_string(k) + ", users " + users);
    Restore();
    std::vector<std::unique_ptr<ChildProcess>> procs;
    std::vector<std::string> reports;
    for (std::size_t u = 0; u < users.size(); ++u) {
      reports.push_back(Dir() + "/user" + std::to_string(u) + ".txt");
      const bool readOnly = users[u] == 'R';
      const std::string report = reports.back(), dir = Work();
      procs.push_back(std::make_unique<ChildProcess>(
          [=](ChildProcess& self) { return UserBody(self, dir, readOnly, static_cast<int>(u), report); }));
    }
    for (auto& p : procs) ASSERT_NE(p->Receive(240000), 0);
    const int rc = RunKilled(k);
    ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "rc=" << rc;
    if (rc == 0) finished = k;
    for (auto& p : procs) p->Send();
    for (auto& p : procs) EXPECT_EQ(p->Join(), 0);
    // What every user read, each action by itself.
    std::set<std::string> states;
    std::vector<std::int64_t> acknowledged;
    const int sharedUsers = static_cast<int>(std::count(users.begin(), users.end(), 'S'));
    for (std::size_t u = 0; u < users.size(); ++u) {
      std::ifstream in(reports[u]);
      for (std::string line; std::getline(in, line);) {
        const std::string who = "user " + std::to_string(u) + " (" + users[u] + "): " + line.substr(0, 300);
        if (line.starts_with("refused ")) {
          ++refusals;
          EXPECT_EQ(users[u], 'R') << who;
          EXPECT_NE(line.find(kMsgOpenForWritingOnce), std::string::npos) << who;
          continue;
        }
        const std::string what = line.substr(0, line.find(' '));
        const std::string value = line.substr(what.size() + 1);
        if (what == "walk") {
          const bool byName = value.ends_with(" BY_NAME");
          const std::string walked = byName ? value.substr(0, value.size() - 8) : value;
          const TExpected* match = walked == (byName ? old.byName : old.walk)     ? &old
                                   : walked == (byName ? fresh.byName : fresh.walk) ? &fresh
                                                                                    : nullptr;
          EXPECT_NE(match, nullptr) << who;
          if (match) states.insert(match == &old ? "old" : "new");
        } else if (what == "find") {
          EXPECT_TRUE(value == old.probes || value == fresh.probes) << who;
          if (value == old.probes || value == fresh.probes) states.insert(value == old.probes ? "old" : "new");
        } else if (what == "count") {
          // Other users' posts may be in already.
          const std::int64_t n = std::stoll(value);
          const bool isOld = n >= old.count && n <= old.count + sharedUsers;
          const bool isNew = n >= fresh.count && n <= fresh.count + sharedUsers;
          EXPECT_TRUE(isOld || isNew) << who;
          if (isOld != isNew) states.insert(isOld ? "old" : "new");
        } else if (what == "posted") {
          acknowledged.push_back(std::stoll(value));
        }
      }
    }
    EXPECT_LE(states.size(), 1u) << "users read different states";
    // The next open: the same state, every acknowledged post, tags that
    // list the records.
    const std::string report = Dir() + "/after.txt";
    ChildProcess after([&](ChildProcess&) {
      std::ofstream out(report);
      try {
        TQXDataSet ds;
        OpenT(ds, Work());
        std::vector<std::string> posts, postsByName;
        const std::string walked = Joined(Walk(ds, "BY_NUM", &posts));
        const std::string byName = Joined(Walk(ds, "BY_NAME", &postsByName));
        out << (walked == old.walk && byName == old.byName     ? "old"
                : walked == fresh.walk && byName == fresh.byName ? "new"
                                                                 : "mixed " + walked)
            << "\n";
        out << (posts.size() == postsByName.size() ? "" : "tags list different posts") << "\n";
        for (const std::string& p : posts) out << p << "\n";
        ds.SetDeletedRecords(true);
        const std::int64_t n = ds.GetFileRecordCount(true);
        for (std::int64_t r = 1; r <= n; ++r) {
          ds.GotoPhysicalRecNo(r);
          const std::string text = RecordText(ds);
          if (text.starts_with("torn")) out << text << "\n";
        }
        ds.CloseTable(true);
      } catch (const std::exception& e) {
        out << "open failed: " << e.what() << "\n";
      }
      return 0;
    });
    EXPECT_EQ(after.Join(), 0);
    std::ifstream in(report);
    std::string state, tagProblem;
    std::getline(in, state);
    std::getline(in, tagProblem);
    EXPECT_TRUE(state == "old" || state == "new") << state.substr(0, 300);
    EXPECT_EQ(tagProblem, "");
    if (!states.empty()) {
      EXPECT_EQ(*states.begin(), state) << "the users read another state than the next open shows";
    }
    (state == "old" ? sawOld : sawNew) += 1;
    std::vector<std::int64_t> present;
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      if (line.starts_with("torn")) {
        ADD_FAILURE() << line;
        continue;
      }
      present.push_back(std::stoll(line));
    }
    for (const std::int64_t num : acknowledged)
      EXPECT_NE(std::find(present.begin(), present.end(), num), present.end()) << "post " << num << " lost";
    if (HasFailure()) return;
  }
  EXPECT_GT(finished, 10);
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
  if (users.find('S') == std::string::npos) {
    EXPECT_GT(refusals, 0) << "read-only users alone never waited in vain for a dead writer's change";
  }
}

INSTANTIATE_TEST_SUITE_P(Users, ConcurrentUsers, ::testing::Values("SS", "RR", "SR", "SSR", "SRR", "SSRR"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// One read along a tag, of four kinds: a walk forward along BY_NUM, a walk
// backward along BY_NAME, the keys looked up, and the count of a range
// (set up before, by Prepare).
constexpr int kTagReadKinds = 4;

void PrepareTagRead(TQXDataSet& ds, int kind) {
  if (kind != 3) return;
  ds.SetIndexName("BY_NUM");
  ds.EditRangeStart();
  ds.SetFieldInteger("NUM", -1, 15);
  ds.EditRangeEnd();
  ds.SetFieldInteger("NUM", -1, 995);
  ds.ApplyRange();
}

std::string TagRead(TQXDataSet& ds, int kind) {
  switch (kind) {
    case 0:
      return Joined(Walk(ds, "BY_NUM"));
    case 1: {
      ds.SetIndexName("BY_NAME");
      std::vector<std::string> seen;
      for (ds.Last(); !ds.GetBof(); ds.Prior()) seen.push_back(RecordText(ds));
      return Joined(seen);
    }
    case 2:
      return Joined(Probe(ds));
    default:
      return "count " + std::to_string(ds.GetRecordCount());
  }
}

// A shared user starts a read along a tag while a writer holds its commit's
// locks, past its decision, and waits; the writer is killed at that point
// of its write-back, one point after another. The lock goes with the
// writer, and the read that waited for it must not take the files as the
// writer left them: what it reads is what the next open shows (the change
// finished), wholly.
TEST_F(ConcurrentUsers, ATagReadThatWaitedForACommitterThatDiedReadsWhatTheNextOpenShows) {
  Restore();
  ASSERT_EQ(RunKilled(0), 0);
  std::vector<std::string> fresh;
  {
    TQXDataSet ds;
    OpenT(ds, Work());
    for (int kind = 0; kind < kTagReadKinds; ++kind) {
      PrepareTagRead(ds, kind);
      fresh.push_back(TagRead(ds, kind));
      ds.CancelRange();
    }
    ds.CloseTable(true);
  }
  int waited = 0;
  for (int kind = 0; kind < kTagReadKinds; ++kind) {
    int finished = 0;
    for (int k = 1; k < 200 && !finished; ++k) {
      SCOPED_TRACE("read " + std::to_string(kind) + ", writer killed at its operation " + std::to_string(k) +
                   " after its decision");
      Restore();
      const std::string report = Dir() + "/reader.txt", dir = Work(), done = Dir() + "/read", seen = Dir() + "/waited";
      fs::remove(done);
      fs::remove(seen);
      ChildProcess reader([&](ChildProcess& self) {
        std::ofstream out(report);
        TQXDataSet ds;
        OpenT(ds, dir);
        Walk(ds, "BY_NUM");
        PrepareTagRead(ds, kind);
        self.Send();
        if (self.Receive(240000) == 0) return 3;
        try {
          out << TagRead(ds, kind) << std::endl;
        } catch (const std::exception& e) {
          out << "refused " << e.what() << std::endl;
        }
        std::ofstream(done) << "read";
        return 0;
      });
      ASSERT_NE(reader.Receive(240000), 0);
      ChildProcess writer([&](ChildProcess& self) {
        TQXDataSet ds;
        OpenT(ds, dir);
        ds.SetIndexName("BY_NUM");
        // Handles of its own on the table's files, to see the reader wait.
        std::vector<platform::TFileHandle> watched;
        for (const char* name : {"T.QD", "T.QE", "TNUM.QI", "TNAME.QI"})
          watched.push_back(platform::OpenFileHandle(dir + "/" + name, platform::kAccessRead, platform::kShareDenyNone));
        int since = 0;
        bool decided = false;
        platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
          if (decided && ++since == k) {
            // Killed once the reader waits for this commit's locks, or has
            // read (the files are no longer locked at this point).
            self.Send();
            for (;;) {
              bool waiting = false;
              for (const platform::TFileHandle h : watched) waiting = waiting || platform::OthersWaiting(h);
              if (waiting) std::ofstream(seen) << "waited";
              if (waiting || fs::exists(done)) break;
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            raise(SIGKILL);
          }
          decided = decided || (std::string(op) == "flush" && name.ends_with(".QG"));
          return platform::FileFault{};
        });
        if (!ds.StartTransaction(false)) return 2;
        Change(ds);
        ds.CommitTransaction();
        platform::SetFileFaultHook(nullptr);
        self.Send();
        ds.CloseTable(true);
        return 0;
      });
      ASSERT_NE(writer.Receive(240000), 0);
      reader.Send();
      const int rc = writer.Join();
      ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "rc=" << rc;
      if (rc == 0) finished = k;
      waited += fs::exists(seen);
      EXPECT_EQ(reader.Join(), 0);
      std::string read;
      std::getline(std::ifstream(report), read);
      std::string next;
      {
        TQXDataSet ds;
        OpenT(ds, Work());
        PrepareTagRead(ds, kind);
        next = TagRead(ds, kind);
        ds.CloseTable(true);
      }
      EXPECT_EQ(next, fresh[static_cast<std::size_t>(kind)]);
      EXPECT_EQ(read, next);
      if (HasFailure()) return;
    }
    EXPECT_GT(finished, 3);
  }
  EXPECT_GT(waited, 4 * kTagReadKinds) << "the reader waited for the writer's locks too seldom";
}

// A soak of the same table: three writers that run transactions back to
// back (each edits memos of its own records and appends records) and are
// killed at random and started again, beside a shared reader and a
// read-only one that walk the table along a tag and look keys up all the
// time. No read is ever torn (a record with a memo not its own), no change
// a writer saw committed is lost by the next open, and nothing fails but
// with a clear error of another user's lock or change after its retries.
// QX_SOAK_SECONDS sets how long it runs (20 s by default).
bool ClearContention(const std::string& text) {
  for (const char* part : {kMsgHeaderLocked, kMsgTransactionStarted, kMsgOpenForWritingOnce, "Network access",
                           "Transactions conflict"})
    if (text.find(part) != std::string::npos) return true;
  return false;
}

int SoakWriter(const std::string& dir, int w, unsigned seed, const std::string& log) {
  std::ofstream out(log, std::ios::app);
  std::mt19937 rnd(seed);
  TQXDataSet ds;
  try {
    OpenT(ds, dir);
  } catch (const std::exception& e) {
    out << "failed open: " << e.what() << std::endl;
    return 0;
  }
  ds.SetIndexName("BY_NUM");
  for (std::int64_t seq = 1;; ++seq) {
    std::vector<std::string> changes;
    try {
      if (!ds.StartTransaction(false)) continue;
      const int edits = 1 + static_cast<int>(rnd() % 3);
      for (int e = 0; e < edits; ++e) {
        // Writer w edits the records whose number is w modulo 3 only.
        const std::int64_t num = (3 * static_cast<std::int64_t>(rnd() % 13) + w + 1) * 10;
        if (!ds.FindKey({{TVariant(num), qftLongInt}})) throw std::runtime_error("record " + std::to_string(num) + " not found");
        const std::int64_t version = seed % 1000 * 100000 + seq * 10 + e;
        ds.Edit();
        ds.SetFieldLongMemo("MEMO", Memo(num, version), -1);
        ds.Post();
        changes.push_back("edit " + std::to_string(num) + " " + std::to_string(version));
      }
      if (rnd() % 2) {
        const std::int64_t num = 200000 + w * 100000 + static_cast<std::int64_t>(seed % 1000) * 1000 + seq;
        ds.Append();
        ds.SetFieldInteger("NUM", -1, num);
        ds.SetFieldString("NAME", Name(num), -1);
        ds.SetFieldLongMemo("MEMO", Memo(num, 0), -1);
        ds.Post();
        changes.push_back("append " + std::to_string(num));
      }
      ds.CommitTransaction();
      for (const std::string& c : changes) out << c << "\n";
      out.flush();
    } catch (const std::exception& e) {
      out << "failed " << e.what() << std::endl;
      try {
        if (ds.GetActive() && ds.InTransaction()) ds.RollbackTransaction();
        if (!ds.GetActive()) OpenT(ds, dir);
        ds.SetIndexName("BY_NUM");
      } catch (...) {
        ClearFirstError();
        return 0;
      }
    }
  }
}

int SoakReader(const std::string& dir, bool readOnly, const std::string& log, const std::string& stop) {
  std::ofstream out(log);
  TQXDataSet ds;
  int rounds = 0;
  while (!fs::exists(stop)) {
    try {
      if (!ds.GetActive()) OpenT(ds, dir, readOnly);
      for (const std::string& r : Walk(ds, rounds % 2 ? "BY_NAME" : "BY_NUM"))
        if (r.starts_with("torn")) out << "torn walk " << r << std::endl;
      for (const std::int64_t key : {30, 40, 200, 400}) {
        ds.SetIndexName("BY_NUM");
        if (!ds.FindKey({{TVariant(key), qftLongInt}})) {
          out << "torn find " << key << " absent" << std::endl;
          continue;
        }
        const std::string r = RecordText(ds);
        if (!r.starts_with(std::to_string(key) + " ")) out << "torn find " << key << ": " << r << std::endl;
      }
      ++rounds;
    } catch (const std::exception& e) {
      out << "failed " << e.what() << std::endl;
    }
  }
  out << "rounds " << rounds << std::endl;
  return 0;
}

TEST_F(ConcurrentUsersSoak, WritersKilledAtRandomLoseNothingAndReadersReadNothingTorn) {
  const char* env = std::getenv("QX_SOAK_SECONDS");
  const int seconds = env && std::atoi(env) > 0 ? std::atoi(env) : 20;
  const std::string stop = Dir() + "/stop";
  std::vector<std::string> writerLogs;
  for (int w = 0; w < 3; ++w) writerLogs.push_back(Dir() + "/writer" + std::to_string(w) + ".txt");
  const std::string dir = Orig();
  std::vector<std::unique_ptr<ChildProcess>> readers;
  for (const bool readOnly : {false, true}) {
    const std::string log = Dir() + (readOnly ? "/ro.txt" : "/shared.txt");
    readers.push_back(std::make_unique<ChildProcess>([=](ChildProcess&) {
      TransactionCheckTries = 20;
      TransactionCheckDelay = 100;
      return SoakReader(dir, readOnly, log, stop);
    }));
  }
  std::mt19937 rnd(78);
  std::vector<std::unique_ptr<ChildProcess>> writers(3);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  unsigned started = 0;
  int kills = 0;
  while (std::chrono::steady_clock::now() < until) {
    for (int w = 0; w < 3; ++w) {
      if (writers[w] && rnd() % 6 != 0) continue;
      if (writers[w]) {
        writers[w]->Kill();
        writers[w]->Join();
        ++kills;
      }
      const unsigned seed = ++started;
      const std::string log = writerLogs[static_cast<std::size_t>(w)];
      writers[w] = std::make_unique<ChildProcess>([=](ChildProcess&) { return SoakWriter(dir, w, seed, log); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + rnd() % 400));
  }
  for (auto& w : writers) {
    w->Kill();
    w->Join();
  }
  std::ofstream(stop) << "stop";
  for (auto& r : readers) EXPECT_EQ(r->Join(), 0);
  // What the writers saw committed.
  std::map<std::int64_t, std::int64_t> lastEdit;
  std::set<std::int64_t> appended;
  int commits = 0;
  for (const std::string& log : writerLogs) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string what;
      words >> what;
      if (what == "edit") {
        std::int64_t num = 0, version = 0;
        words >> num >> version;
        // One writer at a time edits a record, each run with versions above
        // the last run's.
        lastEdit[num] = std::max(lastEdit[num], version);
        ++commits;
      } else if (what == "append") {
        std::int64_t num = 0;
        words >> num;
        appended.insert(num);
      } else {
        EXPECT_TRUE(ClearContention(line)) << "a writer: " << line;
      }
    }
  }
  for (const char* name : {"/shared.txt", "/ro.txt"}) {
    std::ifstream in(Dir() + name);
    int rounds = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("rounds ")) {
        rounds = std::stoi(line.substr(7));
      } else {
        EXPECT_FALSE(line.starts_with("torn")) << name << ": " << line;
        if (line.starts_with("failed")) {
          EXPECT_TRUE(ClearContention(line)) << name << ": " << line;
        }
      }
    }
    EXPECT_GT(rounds, 0) << name;
    std::cout << name << ": " << rounds << " rounds\n";
  }
  std::cout << commits << " edits committed, " << appended.size() << " appends, " << kills << " writers killed\n";
  EXPECT_GT(commits, 0);
  // The next open.
  TQXDataSet ds;
  OpenT(ds, Orig());
  std::vector<std::string> posts;
  const std::vector<std::string> walked = Walk(ds, "BY_NUM", &posts);
  std::map<std::int64_t, std::int64_t> versions;
  for (const std::vector<std::string>* list : {&walked, static_cast<const std::vector<std::string>*>(&posts)})
    for (const std::string& r : *list) {
      ASSERT_FALSE(r.starts_with("torn")) << r;
      std::istringstream words(r);
      std::int64_t num = 0, version = 0;
      std::string name;
      words >> num >> name >> version;
      versions[num] = version;
    }
  for (const auto& [num, version] : lastEdit) EXPECT_GE(versions[num], version) << "record " << num;
  for (const std::int64_t num : appended) EXPECT_TRUE(versions.count(num)) << "appended " << num << " lost";
  ds.CloseTable(true);
}

// Four shared users open the table at the same moment right after the
// writer died (at every third point of its commit): none fails, whoever
// finishes the dead writer's change, and all read the same whole state.
TEST_F(ConcurrentUsers, UsersOpeningAtOnceAfterAWriterDiedAllOpenAndReadOneWholeState) {
  Restore();
  const TExpected old = ReadExpected(Work());
  ASSERT_EQ(RunKilled(0), 0);
  const TExpected fresh = ReadExpected(Work());
  int finished = 0;
  for (int k = 1; k < 1000 && !finished; k += 3) {
    SCOPED_TRACE("writer killed before its file operation " + std::to_string(k));
    Restore();
    const int rc = RunKilled(k);
    ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "rc=" << rc;
    if (rc == 0) finished = k;
    std::vector<std::unique_ptr<ChildProcess>> procs;
    std::vector<std::string> reports;
    for (int u = 0; u < 4; ++u) {
      reports.push_back(Dir() + "/opener" + std::to_string(u) + ".txt");
      const std::string report = reports.back(), dir = Work();
      procs.push_back(std::make_unique<ChildProcess>([=](ChildProcess& self) {
        self.Send();
        if (self.Receive(240000) == 0) return 3;
        std::ofstream out(report);
        try {
          TQXDataSet ds;
          OpenT(ds, dir);
          out << Joined(Walk(ds, "BY_NUM")) << "\n";
          ds.CloseTable(true);
        } catch (const std::exception& e) {
          out << "failed " << e.what() << "\n";
        }
        return 0;
      }));
    }
    for (auto& p : procs) ASSERT_NE(p->Receive(240000), 0);
    for (auto& p : procs) p->Send();
    for (auto& p : procs) EXPECT_EQ(p->Join(), 0);
    std::set<std::string> seen;
    for (const std::string& report : reports) {
      std::string line;
      std::getline(std::ifstream(report), line);
      EXPECT_TRUE(line == old.walk || line == fresh.walk) << line.substr(0, 300);
      seen.insert(line);
    }
    EXPECT_EQ(seen.size(), 1u);
    if (HasFailure()) return;
  }
  EXPECT_GT(finished, 10);
}

// A shared user keeps the records it read while nobody changes the table
// (the commit stamp in the QD header holds, no transaction runs) and moves
// on through them without reading them again. Two such users stand on the
// fourth record, one in record order and one along a tag, having read the
// records after it; another process then changes those records by each way
// the table can be changed while they stay open: a transaction, a post of
// an edit, a deletion, a recall, a post of an appended record, a strict
// append. The walk in record order on from where it stood shows exactly
// what a user opening the table afresh reads past that point; every record
// the walk along the tag reads is as such a user reads it. A record
// another user locks is still refused to a user that kept it, as before.
TEST_F(ConcurrentUsers, AUserThatKeptWhatItReadSeesEveryChangeOfAnother) {
  Restore();
  const std::string dir = Work();
  // The records as "recno:text", in record order or along BY_NUM (the
  // number in the text), from the current one on.
  auto rest = [](TQXDataSet& ds) {
    std::vector<std::pair<std::int64_t, std::string>> seen;
    for (; !ds.GetEof(); ds.Next()) seen.emplace_back(ds.GetRawRecordNo(), RecordText(ds));
    return seen;
  };
  auto fresh = [&](const std::string& tag) {
    TQXDataSet ds;
    OpenT(ds, dir);
    ds.SetIndexName(tag);
    ds.First();
    auto all = rest(ds);
    ds.CloseTable(true);
    return all;
  };
  // Every record of the file (deleted ones too) by number, read afresh.
  auto freshRecords = [&] {
    TQXDataSet ds;
    OpenT(ds, dir);
    ds.SetDeletedRecords(true);
    std::map<std::int64_t, std::string> all;
    for (ds.First(); !ds.GetEof(); ds.Next()) all[ds.GetRawRecordNo()] = RecordText(ds);
    ds.CloseTable(true);
    return all;
  };
  auto text = [](const std::vector<std::pair<std::int64_t, std::string>>& rows) {
    std::string s;
    for (const auto& [rec, t] : rows) s += std::to_string(rec) + ":" + t + "|";
    return s;
  };
  // Each change but the transaction's is made to record 8, which the user
  // in record order has read ahead and kept when it stands on record 6.
  using TChange = std::function<void(TQXDataSet&, std::int64_t)>;
  const std::vector<std::pair<std::string, TChange>> changes = {
      {"transaction",
       [](TQXDataSet& ds, std::int64_t) {
         ds.SetIndexName("BY_NUM");
         if (!ds.StartTransaction(false)) throw std::runtime_error("no start");
         Change(ds);
         ds.CommitTransaction();
       }},
      {"post of an edit",
       [](TQXDataSet& ds, std::int64_t target) {
         ds.GotoRecordNo(target);
         ds.Edit();
         PostRecord(ds, 7777, 3);
       }},
      {"deletion",
       [](TQXDataSet& ds, std::int64_t target) {
         ds.GotoRecordNo(target);
         ds.Delete();
       }},
      {"recall",
       [](TQXDataSet& ds, std::int64_t target) {
         ds.SetDeletedRecords(true);
         ds.GotoRecordNo(target);
         if (!ds.GetDeleted()) throw std::runtime_error("not deleted");
         ds.Recall();
       }},
      {"post of an append",
       [](TQXDataSet& ds, std::int64_t) {
         ds.Append();
         PostRecord(ds, 3333, 0);
       }},
      {"strict append",
       [](TQXDataSet& ds, std::int64_t) {
         ds.SetStrictAppend(true);
         ds.Append();
         PostRecord(ds, 4444, 0);
       }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    TQXDataSet byRecord, byTag;
    OpenT(byRecord, dir);
    OpenT(byTag, dir);
    byTag.SetIndexName("BY_NUM");
    // Each walks the table whole, then stands on record 6 (in record order)
    // or its sixth record (along the tag), with a few after it read ahead.
    for (TQXDataSet* ds : {&byRecord, &byTag}) {
      const auto before = text(fresh(ds == &byTag ? "BY_NUM" : ""));
      ds->First();
      EXPECT_EQ(text(rest(*ds)), before);
      ds->First();
      for (int i = 0; i < 5 && (ds == &byTag || ds->GetRawRecordNo() < 6); ++i) ds->Next();
    }
    const std::int64_t standsOn = byRecord.GetRawRecordNo();
    ASSERT_EQ(standsOn, 6);
    ChildProcess other([&, change = change](ChildProcess&) {
      TQXDataSet ds;
      OpenT(ds, dir);
      change(ds, 8);
      ds.CloseTable(true);
      return 0;
    });
    ASSERT_EQ(other.Join(), 0);
    byRecord.Next();
    byTag.Next();
    auto expected = fresh("");
    std::erase_if(expected, [&](const auto& row) { return row.first <= standsOn; });
    EXPECT_EQ(text(rest(byRecord)), text(expected));
    // The tag's walk goes on from the item it stood on in the index as
    // that user last read it; every record it reads shows what the file
    // holds now.
    const auto now = freshRecords();
    for (const auto& [rec, t] : rest(byTag)) EXPECT_EQ(t, now.at(rec)) << "record " << rec;
    if (HasFailure()) return;
  }
  // Another user locks record 5 (and holds it) while a reader has kept
  // what it read of it: the reader's move onto it is refused, as its read
  // would be; once the lock is gone it reads it.
  TQXDataSet reader;
  OpenT(reader, dir);
  reader.SetCollisionQuery(false);
  reader.First();
  reader.Next();
  ChildProcess locker([&](ChildProcess& self) {
    TQXDataSet ds;
    OpenT(ds, dir);
    ds.GotoRecordNo(5);
    if (!ds.LockRecord()) return 1;
    self.Send();
    self.Receive();
    ds.UnlockRecord();
    ds.CloseTable(true);
    return 0;
  });
  ASSERT_NE(locker.Receive(), 0);
  {
    TQXScopedValue<std::uint16_t> tries(NetworkAccessTries, 2);
    TQXScopedValue<std::uint16_t> delay(NetworkAccessDelay, 10);
    EXPECT_NE(test::RaisedText([&] {
                while (reader.GetRawRecordNo() < 5) reader.Next();
              }),
              "");
    EXPECT_LT(reader.GetRawRecordNo(), 5);
  }
  locker.Send();
  ASSERT_EQ(locker.Join(), 0);
  reader.GotoRecordNo(5);
  EXPECT_EQ(reader.GetRawRecordNo(), 5);
  reader.CloseTable(true);
}

// Three writers commit transactions back to back while a reader opens the
// table and walks it, and a read-only one walks it, over and over. Every
// wait is cut to a few seconds: a user that waited that long for the others
// would fail. Nobody fails: each waiting user gets its turn between two
// commits (a writer lets those who wait go first), writers among writers
// too.
TEST_F(ConcurrentUsersSoak, UsersAmongBackToBackWritersAllGetTheirTurn) {
  const std::string dir = Orig(), stop = Dir() + "/stop";
  // Six seconds for a read or a lock, nine for another's transaction
  // (20 s and 45 s by default): starved users would fail.
  auto cutWaits = [] {
    NetworkAccessTries = 60;
    TransactionCheckTries = 40;
  };
  using TClock = std::chrono::steady_clock;
  auto ms = [](TClock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  std::vector<std::unique_ptr<ChildProcess>> writers, readers;
  for (int w = 0; w < 3; ++w) {
    const std::string log = Dir() + "/writer" + std::to_string(w) + ".txt";
    writers.push_back(std::make_unique<ChildProcess>([=](ChildProcess&) {
      cutWaits();
      std::ofstream out(log);
      try {
        TQXDataSet ds;
        OpenT(ds, dir);
        ds.SetIndexName("BY_NUM");
        long long longest = 0;
        for (int t = 0; t < 40; ++t) {
          const std::int64_t num = (3 * (t % 13) + w + 1) * 10;
          const auto asked = TClock::now();
          if (!ds.StartTransaction(false)) throw std::runtime_error("no transaction");
          longest = std::max<long long>(longest, ms(TClock::now() - asked));
          if (!ds.FindKey({{TVariant(num), qftLongInt}})) throw std::runtime_error("not found");
          ds.Edit();
          ds.SetFieldLongMemo("MEMO", Memo(num, 100 + t), -1);
          ds.Post();
          ds.CommitTransaction();
        }
        ds.CloseTable(true);
        out << "done\n" << "longest start " << longest << " ms\n";
      } catch (const std::exception& e) {
        out << "failed " << e.what() << "\n";
      }
      return 0;
    }));
  }
  for (const bool readOnly : {false, true}) {
    const std::string log = Dir() + (readOnly ? "/ro.txt" : "/reader.txt");
    readers.push_back(std::make_unique<ChildProcess>([=](ChildProcess&) {
      cutWaits();
      std::ofstream out(log);
      int rounds = 0;
      long long longest = 0;
      while (!fs::exists(stop)) {
        try {
          const auto asked = TClock::now();
          TQXDataSet ds;
          OpenT(ds, dir, readOnly);
          for (const std::string& r : Walk(ds, "BY_NUM"))
            if (r.starts_with("torn")) out << "torn " << r << std::endl;
          ds.CloseTable(!readOnly);
          longest = std::max<long long>(longest, ms(TClock::now() - asked));
          ++rounds;
        } catch (const std::exception& e) {
          out << "failed " << e.what() << std::endl;
        }
      }
      out << "rounds " << rounds << std::endl << "longest round " << longest << " ms" << std::endl;
      return 0;
    }));
  }
  for (auto& w : writers) EXPECT_EQ(w->Join(), 0);
  std::ofstream(stop) << "stop";
  for (auto& r : readers) EXPECT_EQ(r->Join(), 0);
  for (int w = 0; w < 3; ++w) {
    std::ifstream in(Dir() + "/writer" + std::to_string(w) + ".txt");
    std::string line, longest;
    std::getline(in, line);
    std::getline(in, longest);
    EXPECT_EQ(line, "done") << "writer " << w;
    std::cout << "writer " << w << ": " << longest << "\n";
  }
  for (const char* name : {"/reader.txt", "/ro.txt"}) {
    std::ifstream in(Dir() + name);
    int rounds = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("rounds "))
        rounds = std::stoi(line.substr(7));
      else if (line.starts_with("longest "))
        std::cout << name << ": " << line << "\n";
      else
        ADD_FAILURE() << name << ": " << line;
    }
    EXPECT_GT(rounds, 0) << name;
  }
}

}  // namespace
}  // namespace qx::concurrent_users
