// Several processes on one shared table for a bounded time: plain appends,
// edits under record locks, and transactions (committed or rolled back)
// that append and edit, every record carrying a memo. Afterwards no
// committed record is lost or torn, no rolled-back one is there, AutoInc
// values are unique and increasing, every memo chain reads back as written,
// and the independent python reader of the tests reads the same records.
// Along the way each worker checks after every step that the data file has
// not shrunk and that the record it stands on is in it outside a
// transaction; the first time either fails, its last steps (the file's size
// on the disk, its record, the size it last read) fail the test.
//
// QX_SOAK_SECONDS (default 3) sets how long the workers run and
// QX_SOAK_PROCESSES (default 3) how many there are; CI keeps the defaults.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "foundation/retry.h"
#include "foundation/transaction_file.h"
#include "tables/storage/safe_data_array.h"
#include "test_paths.h"
#include "tests/child_process.h"
#include "tests/tables/storage/data_array_test_support.h"

namespace qx::test {
namespace {

int EnvOr(const char* name, int fallback) {
  const char* v = std::getenv(name);
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

// The memo of a record version: its length and bytes follow from who wrote
// it, its number and its version, so a torn or mixed-up memo shows.
std::string MemoOf(std::int64_t who, std::int64_t seq, std::int64_t ver) {
  const std::int64_t n = (who * 131 + seq * 17 + ver * 29) % 300;
  if (n % 7 == 0) return "";
  std::string s(static_cast<std::size_t>(n), ' ');
  for (std::int64_t i = 0; i < n; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>('A' + (who * 7 + seq + ver + i) % 26);
  return s;
}

enum { kId, kWho, kSeq, kVer, kMemo };

class SoakTest : public DataArrayTest {
 protected:
  void SetUp() override {
    DataArrayTest::SetUp();
    MakeTable("SOAK", {{"ID", qftAutoInc32}, {"WHO", qftLongInt}, {"SEQ", qftLongInt}, {"VER", qftLongInt},
                       {"MEMO", qftLongMemo, 40}});
  }
};

// What one worker did: its committed records (number to version) and the
// errors other users' locks and transactions gave it.
struct WorkerResult {
  std::map<std::int64_t, std::int64_t> committed;
  std::map<std::string, int> refusals;
  int transactions = 0, rollbacks = 0, appends = 0, edits = 0;
};

// A refusal that contention gives: another user holds the record, the
// header or a transaction. Anything else is a fault.
bool IsContention(const std::string& text) {
  for (const char* part : {"locked", "Transactions conflict", "another user", "Transaction started", "Network access"})
    if (text.find(part) != std::string::npos) return true;
  return false;
}

// The last steps of a worker, for the log when something goes wrong: what
// it did, the data file's size on the disk after it, the record it stood on
// and the file size the table last read.
class Trail {
 public:
  struct Step {
    std::string what;
    std::int64_t diskSize = -1, recNo = -1, readSize = -1;
    bool inTransaction = false;
  };

  void Add(Step step) {
    steps_[total_ % steps_.size()] = std::move(step);
    ++total_;
  }

  void Print(std::ostream& out) const {
    const std::size_t n = std::min(total_, steps_.size());
    for (std::size_t i = total_ - n; i < total_; ++i) {
      const Step& s = steps_[i % steps_.size()];
      out << "  #" << i << " " << s.what << ": disk " << s.diskSize << ", record " << s.recNo << ", read size "
          << s.readSize << (s.inTransaction ? ", in a transaction" : "") << "\n";
    }
  }

 private:
  std::array<Step, 40> steps_;
  std::size_t total_ = 0;
};

class Worker {
 public:
  Worker(const std::string& dir, int who, std::chrono::steady_clock::time_point until)
      : who_(who), until_(until), rng_(static_cast<unsigned>(1000 + who)), qdName_(dir + "/SOAK.QD"),
        trace_(dir + "/W" + std::to_string(who) + ".trace") {
    table_.SetCollisionQuery(false);
    table_.SetLocation(dir);
    table_.SetTableName("SOAK");
    table_.SetExclusive(false);
  }

  // The first fault ends the run with its text.
  std::string Run() {
    const std::string opening = Retry([&] { table_.OpenTable(); });
    if (!opening.empty()) return "opening: " + opening;
    while (std::chrono::steady_clock::now() < until_) {
      const unsigned dice = rng_() % 10;
      try {
        if (dice < 5)
          Append(result_.committed);
        else if (dice < 7)
          EditUnderLock();
        else
          Transaction();
        Note("done");
      } catch (const std::exception& e) {
        const std::string text = e.what();
        Note("refused in " + step_ + ": " + text.substr(0, 80));
        if (!IsContention(text)) {
          Report("fault");
          return step_ + ": " + text;
        }
        ++result_.refusals[text.substr(0, 60)];
        pending_.clear();
        const std::string recovery = Retry([&] {
          if (table_.GetActive() && table_.InTransaction()) table_.RollbackTransaction();
          if (table_.GetActive() && table_.GetState() != qdsBrowse) table_.Cancel();
          if (!table_.GetActive()) table_.OpenTable();
        });
        Note("recovered");
        if (!recovery.empty()) return "recovering: " + recovery;
      }
    }
    return Retry([&] { table_.CloseTable(true); });
  }

  const WorkerResult& Result() const { return result_; }

  // Runs a step again while other users' locks refuse it; the text of a
  // fault, or of the last refusal when it never went through.
  template <class F>
  std::string Retry(F&& step) {
    std::string last;
    for (int attempt = 0; attempt < 100; ++attempt) {
      try {
        step();
        return "";
      } catch (const std::exception& e) {
        last = e.what();
        if (!IsContention(last)) return last;
      }
    }
    return last;
  }

 private:
  std::int64_t DiskSize() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(qdName_, error);
    return error ? -1 : static_cast<std::int64_t>(size);
  }

  // Notes a step in the trail. Outside a transaction the data file only
  // grows, and the record the worker stands on is in it: the first time
  // either fails the trail goes to the trace file.
  void Note(std::string what) {
    Trail::Step step;
    step.what = std::move(what);
    const bool active = table_.GetActive();
    step.inTransaction = active && table_.InTransaction();
    if (active) {
      step.recNo = table_.GetState() == qdsBrowse ? table_.GetRecordNo() : -1;
      step.readSize = table_.GetQDSize();
    }
    step.diskSize = DiskSize();
    const std::int64_t recordSize = active ? table_.GetRecordSize() : 0;
    const bool shrank = step.diskSize >= 0 && step.diskSize < largestSize_;
    largestSize_ = std::max(largestSize_, step.diskSize);
    const bool past = active && !step.inTransaction && recordSize > 0 && step.recNo > 0 && step.diskSize >= 0 &&
                      step.recNo > (step.diskSize - kQDHeaderBytes) / recordSize;
    trail_.Add(std::move(step));
    if (shrank && !shrinkReported_) {
      shrinkReported_ = true;
      Report("the data file shrank");
    }
    if (past && !pastReported_) {
      pastReported_ = true;
      Report("standing past the end of the data file");
    }
  }

  void Report(const std::string& what) {
    trace_ << who_ << ": " << what << " (largest size seen " << largestSize_ << ")\n";
    trail_.Print(trace_);
    trace_.flush();
  }

  void Write(std::int64_t seq, std::int64_t ver) {
    table_.SetFieldInteger("", kWho, who_);
    table_.SetFieldInteger("", kSeq, seq);
    table_.SetFieldInteger("", kVer, ver);
    table_.SetFieldLongMemo("", MemoOf(who_, seq, ver), kMemo);
  }

  void Append(std::map<std::int64_t, std::int64_t>& into) {
    const std::int64_t seq = nextSeq_++;
    step_ = "append";
    table_.Append();
    Write(seq, 0);
    step_ = "append's post";
    table_.Post();
    recNo_[seq] = table_.GetRecordNo();
    Note("appended " + std::to_string(seq));
    into[seq] = 0;
    ++result_.appends;
  }

  // Moves to one of this worker's records; false when it has none. The
  // record must still hold what the worker wrote there.
  bool GotoOwnRecord(std::int64_t& seq, std::int64_t& ver) {
    if (result_.committed.empty()) return false;
    auto it = result_.committed.begin();
    std::advance(it, static_cast<long>(rng_() % result_.committed.size()));
    seq = it->first;
    ver = pending_.count(seq) ? pending_[seq] : it->second;
    step_ = "going to record " + std::to_string(recNo_.at(seq)) + " of " +
            std::to_string(table_.GetRecordCount()) + (table_.InTransaction() ? " in a transaction" : "");
    table_.GotoRecordNo(recNo_.at(seq));
    Note("went to " + std::to_string(seq));
    std::int64_t who = 0, stored = 0;
    table_.GetFieldInteger("", who, kWho);
    table_.GetFieldInteger("", stored, kSeq);
    if (who != who_ || stored != seq)
      throw std::runtime_error("record " + std::to_string(recNo_.at(seq)) + " no longer holds " +
                               std::to_string(who_) + "/" + std::to_string(seq));
    return true;
  }

  void EditUnderLock() {
    std::int64_t seq = 0, ver = 0;
    if (!GotoOwnRecord(seq, ver)) return;
    if (!table_.LockRecord()) {
      ++result_.refusals["record lock refused"];
      return;
    }
    try {
      step_ = "edit under lock";
      table_.Edit();
      Write(seq, ver + 1);
      table_.Post();
    } catch (...) {
      // A held record lock would refuse every later commit over the range,
      // this worker's own included.
      if (table_.GetState() != qdsBrowse) table_.Cancel();
      table_.UnlockRecord();
      throw;
    }
    table_.UnlockRecord();
    result_.committed[seq] = ver + 1;
    ++result_.edits;
  }

  void Transaction() {
    step_ = "start";
    if (!table_.StartTransaction(true)) {
      ++result_.refusals["transaction start refused"];
      return;
    }
    ++result_.transactions;
    Note("started");
    std::map<std::int64_t, std::int64_t> appended;
    const int steps = 1 + static_cast<int>(rng_() % 3);
    for (int i = 0; i < steps; ++i) {
      std::int64_t seq = 0, ver = 0;
      if (rng_() % 2 == 0 || !GotoOwnRecord(seq, ver)) {
        Append(appended);
        continue;
      }
      step_ = "edit in a transaction";
      table_.Edit();
      Write(seq, ver + 1);
      table_.Post();
      pending_[seq] = ver + 1;
    }
    if (rng_() % 5 == 0) {
      step_ = "rollback";
      table_.RollbackTransaction();
      ++result_.rollbacks;
      Note("rolled back");
      for (const auto& a : appended) recNo_.erase(a.first);
    } else {
      step_ = "commit";
      table_.CommitTransaction();
      Note("committed");
      for (const auto& a : appended) result_.committed[a.first] = a.second;
      for (const auto& p : pending_) result_.committed[p.first] = p.second;
    }
    pending_.clear();
  }

  int who_;
  std::chrono::steady_clock::time_point until_;
  std::mt19937 rng_;
  TQXSafeDataArray table_;
  WorkerResult result_;
  std::int64_t nextSeq_ = 1;
  std::map<std::int64_t, std::int64_t> recNo_;
  // Versions edited inside the running transaction.
  std::map<std::int64_t, std::int64_t> pending_;
  // What the worker was doing, for the text of a fault.
  std::string step_;
  std::string qdName_;
  std::ofstream trace_;
  Trail trail_;
  std::int64_t largestSize_ = -1;
  bool shrinkReported_ = false, pastReported_ = false;
};

std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h.push_back(digits[c >> 4]);
    h.push_back(digits[c & 15]);
  }
  return h;
}

TEST_F(SoakTest, SharedUseWithLocksTransactionsAndMemosLosesNothing) {
  const int seconds = EnvOr("QX_SOAK_SECONDS", 3);
  const int processes = EnvOr("QX_SOAK_PROCESSES", 3);
  const std::uint16_t tries = TransactionCheckTries, delay = TransactionCheckDelay;
  const std::uint16_t netTries = NetworkAccessTries, netDelay = NetworkAccessDelay;
  // Waits for other users stay short: a refusal is counted and the worker
  // goes on.
  TransactionCheckTries = 3;
  TransactionCheckDelay = 5;
  NetworkAccessTries = 3;
  NetworkAccessDelay = 5;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<std::unique_ptr<ChildProcess>> workers;
  for (int who = 1; who <= processes; ++who) {
    workers.push_back(std::make_unique<ChildProcess>([&, who](ChildProcess&) {
      std::ofstream out(Base("W" + std::to_string(who) + ".log"));
      std::unique_ptr<Worker> worker;
      std::string fault;
      try {
        worker = std::make_unique<Worker>(dir, who, until);
        fault = worker->Run();
      } catch (const std::exception& e) {
        fault = std::string("outside an operation: ") + e.what();
      }
      if (!fault.empty()) {
        out << "fault " << fault << "\n";
        return 1;
      }
      const WorkerResult& r = worker->Result();
      out << "stats " << r.appends << " " << r.edits << " " << r.transactions << " " << r.rollbacks << "\n";
      for (const auto& [text, n] : r.refusals) out << "refused " << n << " " << text << "\n";
      for (const auto& [seq, ver] : r.committed) out << "record " << seq << " " << ver << "\n";
      return 0;
    }));
    ASSERT_TRUE(workers.back()->Started());
  }
  bool allFinished = true;
  for (std::size_t i = 0; i < workers.size(); ++i) {
    const int status = workers[i]->Join(seconds * 1000 + 120000);
    EXPECT_EQ(status, 0) << "worker " << i + 1;
    allFinished = allFinished && status == 0;
  }
  TransactionCheckTries = tries;
  TransactionCheckDelay = delay;
  NetworkAccessTries = netTries;
  NetworkAccessDelay = netDelay;

  // What each worker says it committed.
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> expected;
  int appends = 0, edits = 0, transactions = 0, rollbacks = 0;
  for (int who = 1; who <= processes; ++who) {
    std::ifstream in(Base("W" + std::to_string(who) + ".log"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      if (kind == "fault") ADD_FAILURE() << "worker " << who << ": " << line;
      if (kind == "refused") std::printf("worker %d %s\n", who, line.c_str());
      if (kind == "stats") {
        int a, e, t, r;
        words >> a >> e >> t >> r;
        appends += a;
        edits += e;
        transactions += t;
        rollbacks += r;
      }
      if (kind == "record") {
        std::int64_t seq, ver;
        words >> seq >> ver;
        expected[{who, seq}] = ver;
      }
    }
  }
  // What the workers saw go wrong, with their last steps.
  for (int who = 1; who <= processes; ++who) {
    std::ifstream in(Base("W" + std::to_string(who) + ".trace"));
    const std::string trace{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!trace.empty()) ADD_FAILURE() << "worker " << who << " " << trace;
  }
  ASSERT_TRUE(allFinished) << "a worker failed or did not finish";
  std::printf("%d processes, %d s: %d appends, %d edits, %d transactions (%d rolled back), %zu records\n",
              processes, seconds, appends, edits, transactions, rollbacks, expected.size());
  EXPECT_GT(transactions, 0);

  // The table as the library reads it.
  TQXSafeDataArray table;
  table.SetLocation(dir);
  table.SetTableName("SOAK");
  table.OpenTable();
  std::ostringstream ours;
  std::set<std::pair<std::int64_t, std::int64_t>> seen;
  std::int64_t lastId = 0;
  const std::int64_t count = table.GetRecordCount();
  for (std::int64_t r = 1; r <= count; ++r) {
    table.GotoRecordNo(r);
    std::int64_t id = 0, who = 0, seq = 0, ver = 0;
    std::string memo;
    table.GetFieldInteger("", id, kId);
    table.GetFieldInteger("", who, kWho);
    table.GetFieldInteger("", seq, kSeq);
    table.GetFieldInteger("", ver, kVer);
    table.GetFieldLongMemo("", memo, kMemo);
    SCOPED_TRACE("record " + std::to_string(r));
    EXPECT_GT(id, lastId) << "AutoInc values must be unique and increasing";
    lastId = id;
    EXPECT_TRUE(seen.insert({who, seq}).second) << who << "/" << seq << " twice";
    auto it = expected.find({who, seq});
    if (it == expected.end()) {
      ADD_FAILURE() << who << "/" << seq << " was never committed";
    } else {
      EXPECT_EQ(ver, it->second) << who << "/" << seq;
    }
    EXPECT_EQ(memo, MemoOf(who, seq, ver)) << who << "/" << seq << " version " << ver;
    ours << id << " " << who << " " << seq << " " << ver << " " << Hex(memo) << "\n";
  }
  table.CloseTable(true);
  EXPECT_EQ(seen.size(), expected.size()) << "committed records are missing";
  for (const auto& [key, ver] : expected)
    if (!seen.count(key)) ADD_FAILURE() << key.first << "/" << key.second << " committed but lost";

  // The same records through the python reader, blob chains included.
  const std::string filter =
      "import json,sys\n"
      "for r in json.load(sys.stdin)['records']:\n"
      "  v = r['values']\n"
      "  print(v[0], v[1] or 0, v[2] or 0, v[3] or 0, v[4]['data'] if v[4] else '')\n";
  const CommandResult py = RunCommand(std::string(QX_PYTHON3) + " " + QX_TEST_SOURCE_DIR +
                                      "/tables/storage/qtable.py dump " + ShellQuote(Base("SOAK")) + " | " +
                                      QX_PYTHON3 + " -c " + ShellQuote(filter));
  ASSERT_EQ(py.Status, 0) << py.Output;
  EXPECT_EQ(py.Output, ours.str());
}

}  // namespace
}  // namespace qx::test
