#include "server/login_throttle.h"

#include <algorithm>
#include <vector>

namespace qx {

namespace {

// A name longer than any login is kept by its first characters: the table
// of names must not grow by what a guesser chooses to send.
constexpr std::size_t kMaxKeyLength = 64;

}  // namespace

std::string TQXLoginThrottle::Key(const std::string& name) { return name.substr(0, kMaxKeyLength); }

TQXLoginThrottle::Millis TQXLoginThrottle::DelayAfter(int failures) const {
  const int past = failures - policy_.FreeFailures;
  if (past <= 0) return Millis{0};
  Millis delay = policy_.FirstDelay;
  for (int i = 1; i < past && delay < policy_.MaxDelay; ++i) delay *= 2;
  return std::min(delay, policy_.MaxDelay);
}

TQXLoginThrottle::Millis TQXLoginThrottle::DelayFor(const std::string& name, int connectionFailures,
                                                    Clock::time_point now) {
  int nameFailures = 0;
  {
    std::lock_guard guard(lock_);
    auto it = names_.find(Key(name));
    if (it != names_.end()) {
      if (now - it->second.Last >= policy_.Forget)
        names_.erase(it);
      else
        nameFailures = it->second.Failures;
    }
  }
  return std::max(DelayAfter(nameFailures), DelayAfter(connectionFailures));
}

void TQXLoginThrottle::Failed(const std::string& name, Clock::time_point now) {
  std::lock_guard guard(lock_);
  auto [it, added] = names_.try_emplace(Key(name));
  if (!added && now - it->second.Last >= policy_.Forget) it->second.Failures = 0;
  // Counting stops where the wait stops growing.
  it->second.Failures = std::min(it->second.Failures + 1, policy_.FreeFailures + 64);
  it->second.Last = now;
  if (added && names_.size() > policy_.MaxNames) ForgetOldest();
}

void TQXLoginThrottle::Succeeded(const std::string& name) {
  std::lock_guard guard(lock_);
  names_.erase(Key(name));
}

std::size_t TQXLoginThrottle::NamesKept() const {
  std::lock_guard guard(lock_);
  return names_.size();
}

void TQXLoginThrottle::ForgetOldest() {
  // Rare (the table is full): one pass that drops the older half or more
  // (ties go too), so that the next many names cost no pass.
  std::vector<Clock::time_point> times;
  times.reserve(names_.size());
  for (const auto& [name, entry] : names_) times.push_back(entry.Last);
  auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
  std::nth_element(times.begin(), middle, times.end());
  const Clock::time_point cut = *middle;
  for (auto it = names_.begin(); it != names_.end();) {
    if (it->second.Last <= cut)
      it = names_.erase(it);
    else
      ++it;
  }
}

TQXHashSlots::Hold::Hold(TQXHashSlots& slots) : slots_(slots) {
  std::unique_lock guard(slots_.lock_);
  slots_.freed_.wait(guard, [&] { return slots_.free_ > 0; });
  --slots_.free_;
}

TQXHashSlots::Hold::~Hold() {
  {
    std::lock_guard guard(slots_.lock_);
    ++slots_.free_;
  }
  slots_.freed_.notify_one();
}

}  // namespace qx
