// What a login costs a guesser. Every installed orders client holds the
// connection credentials, so anyone can reach the server's logins and try
// passwords: each try costs the server a password hash (a deliberately slow
// one), and nothing else stops a guesser from trying as fast as the server
// answers.
//
// TQXLoginThrottle keeps how many tries failed in a row on a name from an
// address, from an address on any name, and on a name from every address,
// and makes each try wait before its password is even looked at: nothing
// for the first few (people mistype), then doubling up to a ceiling. The
// waits are held by the name and the address, not by the connection: a
// try takes its turn after the tries before it on the same name, address
// and pair, so that neither more connections nor more addresses raise the
// rate of checked tries on a name above one connection's. Only finished
// failures cost a wait: tries under way cost none, so that right logins
// that arrive together (an office starting up behind one router, a client
// opening several connections) are all checked at once.
//
// A name tried from an address where it has logged in before (a success
// within the last weeks, kept as a salted hash of the pair) takes its own
// turn: only that pair's failures make it wait, so that guessing the name
// from other addresses, or other names from its own, never pushes the
// customer back or refuses him. A try from an address the name has not
// logged in from waits for the name's turn as well; the waits are spent on
// the trying connection's own thread, outside every lock, and a try whose
// turn lies further away than a bound is refused without its password
// being looked at. The names and addresses are those tried, known or not,
// so the waits tell nothing of which names exist. The name is the one the
// caller's look-up compares (the caller folds it so: every spelling the
// look-up takes for one customer is one name here).
//
// TQXHashSlots bounds how many password hashes run at once, so that tries
// from many connections take a few cores and not every core the searches
// of the other customers need.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qx {

class TQXLoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  using Millis = std::chrono::milliseconds;

  struct Policy {
    // Failures in a row of a name from one address that cost nothing yet.
    int FreeFailures = 3;
    // The same for an address over every name it tries (a guesser who
    // sprays names), and for a name over every address it is tried from
    // (a guesser who spreads over addresses). kNoWait: no such wait.
    int AddressFreeFailures = 20;
    int NameFreeFailures = 12;
    // The wait after the first failure past those; each further one doubles it.
    Millis FirstDelay{250};
    Millis MaxDelay{4000};
    // A try whose turn is further away than this is refused unchecked.
    Millis MaxWait{60000};
    // Failures are forgotten once the last of them is this old.
    std::chrono::seconds Forget{15 * 60};
    // Entries (names, addresses, pairs of them) remembered at most; past it
    // the oldest failures are forgotten first.
    std::size_t MaxEntries = 30000;
    // A name that logged in from an address is known there this long.
    std::chrono::hours KnownFor{24 * 7 * 6};
    // Known pairs kept at most; past it the oldest successes are forgotten.
    std::size_t MaxKnown = 100000;
  };
  // Free failures that never end: a wait the policy leaves out.
  static constexpr int kNoWait = 1 << 24;

  TQXLoginThrottle() : TQXLoginThrottle(Policy{}) {}
  explicit TQXLoginThrottle(const Policy& policy);

  // One try of a name from an address: Wait() before its password is
  // looked at, then Failed() or Succeeded(); a try given up without either
  // counts as failed. Refused(): its turn is too far away; it holds no
  // turn and its password must not be looked at. Known(): the name has
  // logged in from the address before, and the try took its own turn.
  class Try {
   public:
    Try(Try&& other) noexcept;
    Try& operator=(Try&&) = delete;
    ~Try();
    bool Refused() const { return refused_; }
    bool Known() const { return known_; }
    Millis Wait() const { return wait_; }
    void Failed(Clock::time_point now = Clock::now()) { Finish(false, now); }
    void Succeeded(Clock::time_point now = Clock::now()) { Finish(true, now); }

   private:
    friend class TQXLoginThrottle;
    Try(TQXLoginThrottle* owner, std::string name, std::string address, Millis wait, bool refused, bool known)
        : owner_(owner),
          name_(std::move(name)),
          address_(std::move(address)),
          wait_(wait),
          refused_(refused),
          known_(known) {}
    void Finish(bool succeeded, Clock::time_point now);
    TQXLoginThrottle* owner_;
    std::string name_, address_;
    Millis wait_;
    bool refused_;
    bool known_;
  };

  Try Begin(const std::string& name, const std::string& address, Clock::time_point now = Clock::now());

  // The wait after failures failures in a row past free ones.
  Millis DelayAfter(int failures, int free) const;
  std::size_t EntriesKept() const;
  std::size_t KnownKept() const;

 private:
  struct Entry {
    int Failures = 0;
    int Pending = 0;          // tries begun and not finished
    Clock::time_point Next;   // the earliest start of the next delayed try
    Clock::time_point Last;   // the last failure
  };
  enum Kind { kPair, kAddress, kName };
  static std::string Key(Kind kind, const std::string& name, const std::string& address);
  Entry& At(const std::string& key, Clock::time_point now);
  void Finish(const std::string& name, const std::string& address, bool succeeded, bool known,
              Clock::time_point now);
  void ForgetOldest();
  // The salted hash a known pair is kept by, and whether it is known now.
  std::uint64_t PairHash(const std::string& name, const std::string& address) const;
  bool IsKnown(std::uint64_t pair, Clock::time_point now);
  void ForgetOldestKnown();

  Policy policy_;
  std::uint64_t salt_;
  mutable std::mutex lock_;
  std::map<std::string, Entry> entries_;
  std::unordered_map<std::uint64_t, Clock::time_point> known_;  // pair hash -> last success
};

// A counting gate: at most Count holders at once, the others wait. A
// holder that goes first (a known pair's try) is let in before every one
// that does not, so that a flood of guesses queued for the hash never
// keeps a customer waiting behind it.
class TQXHashSlots {
 public:
  explicit TQXHashSlots(int count) : free_(count < 1 ? 1 : count) {}
  class Hold {
   public:
    explicit Hold(TQXHashSlots& slots, bool first = false);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    TQXHashSlots& slots_;
  };

 private:
  std::mutex lock_;
  std::condition_variable freed_;
  int free_;
  int firstWaiting_ = 0;
};

}  // namespace qx
