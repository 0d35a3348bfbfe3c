// What a customer's login costs a guesser. Every installed orders client
// holds the connection credentials, so anyone can reach USERLOGIN and try
// passwords: each try costs the server a password hash (a deliberately slow
// one), and nothing else stops a guesser from trying as fast as the server
// answers.
//
// TQXLoginThrottle keeps, per login name and per connection, how many
// tries failed in a row, and answers how long the next try on that name or
// that connection waits before its password is even looked at: nothing
// for the first few (people mistype), then doubling up to a ceiling. The
// wait is spent on the trying connection's own thread, outside every lock,
// so the other customers are served meanwhile; a customer whose name is
// being guessed still logs in with the right password, only later. The
// names are those tried, known or not, so the waits tell nothing of which
// names exist.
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

namespace qx {

class TQXLoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  using Millis = std::chrono::milliseconds;

  struct Policy {
    // Failures in a row that cost nothing yet.
    int FreeFailures = 3;
    // The wait after the first failure past those; each further one doubles it.
    Millis FirstDelay{250};
    Millis MaxDelay{4000};
    // A name whose last failure is this old starts again from nothing.
    std::chrono::seconds Forget{15 * 60};
    // Names remembered at most; past it the oldest failures are forgotten
    // first (a guesser who sprays names still meets the connection's wait).
    std::size_t MaxNames = 20000;
  };

  TQXLoginThrottle() = default;
  explicit TQXLoginThrottle(const Policy& policy) : policy_(policy) {}

  // The wait before a try on name from a connection that has failed
  // connectionFailures times in a row.
  Millis DelayFor(const std::string& name, int connectionFailures, Clock::time_point now = Clock::now());
  // The try on name failed, or succeeded (which clears the name).
  void Failed(const std::string& name, Clock::time_point now = Clock::now());
  void Succeeded(const std::string& name);

  // The wait after failures failures in a row.
  Millis DelayAfter(int failures) const;
  std::size_t NamesKept() const;

 private:
  struct Entry {
    int Failures = 0;
    Clock::time_point Last;
  };
  static std::string Key(const std::string& name);
  void ForgetOldest();

  Policy policy_;
  mutable std::mutex lock_;
  std::map<std::string, Entry> names_;
};

// A counting gate: at most Count holders at once, the others wait in turn.
class TQXHashSlots {
 public:
  explicit TQXHashSlots(int count) : free_(count < 1 ? 1 : count) {}
  class Hold {
   public:
    explicit Hold(TQXHashSlots& slots);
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
};

}  // namespace qx
