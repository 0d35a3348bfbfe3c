#include "server/login_throttle.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace qx {

namespace {

// A name or address longer than any is kept by its first characters: the
// table must not grow by what a guesser chooses to send.
constexpr std::size_t kMaxKeyLength = 64;

}  // namespace

std::string TQXLoginThrottle::Key(Kind kind, const std::string& name, const std::string& address) {
  const std::string n = name.substr(0, kMaxKeyLength), a = address.substr(0, kMaxKeyLength);
  switch (kind) {
    case kPair: return "P" + a + std::string(1, '\0') + n;
    case kAddress: return "A" + a;
    default: return "N" + n;
  }
}

TQXLoginThrottle::Millis TQXLoginThrottle::DelayAfter(int failures, int free) const {
  const int past = failures - free;
  if (past <= 0) return Millis{0};
  Millis delay = policy_.FirstDelay;
  for (int i = 1; i < past && delay < policy_.MaxDelay; ++i) delay *= 2;
  return std::min(delay, policy_.MaxDelay);
}

TQXLoginThrottle::Entry& TQXLoginThrottle::At(const std::string& key, Clock::time_point now) {
  auto [it, added] = entries_.try_emplace(key);
  Entry& e = it->second;
  // Failures this old start again from nothing; a try under way keeps them.
  if (!added && e.Pending == 0 && now - e.Last >= policy_.Forget) e = Entry{};
  if (added) e.Last = now;
  return e;
}

TQXLoginThrottle::Try TQXLoginThrottle::Begin(const std::string& name, const std::string& address,
                                              Clock::time_point now) {
  std::lock_guard guard(lock_);
  Entry* entries[] = {&At(Key(kPair, name, address), now), &At(Key(kAddress, name, address), now),
                      &At(Key(kName, name, address), now)};
  // The tries under way count as failures for the pair and the address,
  // so that many connections trying at once take their turns; the name's
  // wait over every address counts finished failures only, so that the
  // tries one address has under way cost no other address a wait.
  const Millis delays[] = {
      DelayAfter(entries[kPair]->Failures + entries[kPair]->Pending, policy_.FreeFailures),
      DelayAfter(entries[kAddress]->Failures + entries[kAddress]->Pending, policy_.AddressFreeFailures),
      DelayAfter(entries[kName]->Failures, policy_.NameFreeFailures)};
  Clock::time_point start = now;
  for (int k : {kPair, kAddress, kName})
    if (delays[k] > Millis{0}) start = std::max(start, std::max(now, entries[k]->Next) + delays[k]);
  const auto wait = std::chrono::ceil<Millis>(start - now);
  if (wait > policy_.MaxWait) return Try(this, name, address, wait, true);
  for (Entry* e : entries) {
    ++e->Pending;
    e->Next = std::max(e->Next, start);
  }
  if (entries_.size() > policy_.MaxEntries) ForgetOldest();
  return Try(this, name, address, wait, false);
}

void TQXLoginThrottle::Finish(const std::string& name, const std::string& address, bool succeeded,
                              Clock::time_point now) {
  std::lock_guard guard(lock_);
  Entry* entries[3] = {};
  for (int k : {kPair, kAddress, kName}) entries[k] = &At(Key(static_cast<Kind>(k), name, address), now);
  for (Entry* e : entries) {
    if (e->Pending > 0) --e->Pending;
    if (!succeeded) e->Last = now;
    // The next delayed try starts its wait when this one has ended.
    e->Next = std::max(e->Next, now);
  }
  // Counting stops where the wait stops growing.
  const auto count = [](int& failures, int free) { failures = std::min(failures + 1, free + 64); };
  if (succeeded) {
    // The address keeps its failures: a guesser's own account must not
    // clear what it costs to spray other names.
    entries[kPair]->Failures = 0;
    entries[kName]->Failures = 0;
  } else {
    count(entries[kPair]->Failures, policy_.FreeFailures);
    count(entries[kAddress]->Failures, policy_.AddressFreeFailures);
    if (entries[kPair]->Failures <= policy_.FreeFailures) count(entries[kName]->Failures, policy_.NameFreeFailures);
  }
}

std::size_t TQXLoginThrottle::EntriesKept() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

void TQXLoginThrottle::ForgetOldest() {
  // Rare (the table is full): one pass that drops the older half or more
  // (ties go too) of the entries no try is under way on, so that the next
  // many entries cost no pass.
  std::vector<Clock::time_point> times;
  times.reserve(entries_.size());
  for (const auto& [key, entry] : entries_)
    if (entry.Pending == 0) times.push_back(entry.Last);
  if (times.empty()) return;
  auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
  std::nth_element(times.begin(), middle, times.end());
  const Clock::time_point cut = *middle;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.Pending == 0 && it->second.Last <= cut)
      it = entries_.erase(it);
    else
      ++it;
  }
}

TQXLoginThrottle::Try::Try(Try&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      name_(std::move(other.name_)),
      address_(std::move(other.address_)),
      wait_(other.wait_),
      refused_(other.refused_) {}

TQXLoginThrottle::Try::~Try() {
  try {
    Finish(false, Clock::now());
  } catch (...) {
  }
}

void TQXLoginThrottle::Try::Finish(bool succeeded, Clock::time_point now) {
  if (!owner_ || refused_) return;
  TQXLoginThrottle* owner = std::exchange(owner_, nullptr);
  owner->Finish(name_, address_, succeeded, now);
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
