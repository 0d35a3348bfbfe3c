#include "network/login_throttle.h"

#include <algorithm>
#include <random>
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

TQXLoginThrottle::TQXLoginThrottle(const Policy& policy) : policy_(policy) {
  std::random_device device;
  salt_ = (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

std::uint64_t TQXLoginThrottle::PairHash(const std::string& name, const std::string& address) const {
  // FNV-1a over the salt, the name and the address; the salt is the
  // process's own, so the kept values say nothing without it.
  std::uint64_t h = 14695981039346656037ull ^ salt_;
  const auto mix = [&h](const std::string& text) {
    for (unsigned char c : text) {
      h ^= c;
      h *= 1099511628211ull;
    }
    h ^= 0xFF;
    h *= 1099511628211ull;
  };
  mix(name.substr(0, kMaxKeyLength));
  mix(address.substr(0, kMaxKeyLength));
  return h;
}

bool TQXLoginThrottle::IsKnown(std::uint64_t pair, Clock::time_point now) {
  auto it = known_.find(pair);
  if (it == known_.end()) return false;
  if (now - it->second < policy_.KnownFor) return true;
  known_.erase(it);
  return false;
}

TQXLoginThrottle::Try TQXLoginThrottle::Begin(const std::string& name, const std::string& address,
                                              Clock::time_point now) {
  std::lock_guard guard(lock_);
  const bool known = IsKnown(PairHash(name, address), now);
  Entry* entries[] = {&At(Key(kPair, name, address), now), &At(Key(kAddress, name, address), now),
                      &At(Key(kName, name, address), now)};
  // Finished failures alone cost a wait: tries under way take their turns
  // (each starts after the one before it on the same entry) but make no
  // entry's wait longer. A known pair waits on its own failures only.
  const Millis delays[] = {DelayAfter(entries[kPair]->Failures, policy_.FreeFailures),
                           known ? Millis{0} : DelayAfter(entries[kAddress]->Failures, policy_.AddressFreeFailures),
                           known ? Millis{0} : DelayAfter(entries[kName]->Failures, policy_.NameFreeFailures)};
  Clock::time_point start = now;
  for (int k : {kPair, kAddress, kName})
    if (delays[k] > Millis{0}) start = std::max(start, std::max(now, entries[k]->Next) + delays[k]);
  const auto wait = std::chrono::ceil<Millis>(start - now);
  if (wait > policy_.MaxWait) return Try(this, name, address, wait, true, known);
  for (int k : {kPair, kAddress, kName}) {
    ++entries[k]->Pending;
    // A known pair's try takes no turn of the address or the name: the
    // tries of others do not wait behind it, as it waits behind none.
    if (!known || k == kPair) entries[k]->Next = std::max(entries[k]->Next, start);
  }
  if (entries_.size() > policy_.MaxEntries) ForgetOldest();
  return Try(this, name, address, wait, false, known);
}

void TQXLoginThrottle::Finish(const std::string& name, const std::string& address, bool succeeded, bool known,
                              Clock::time_point now) {
  std::lock_guard guard(lock_);
  Entry* entries[3] = {};
  for (int k : {kPair, kAddress, kName}) entries[k] = &At(Key(static_cast<Kind>(k), name, address), now);
  for (int k : {kPair, kAddress, kName}) {
    Entry* e = entries[k];
    if (e->Pending > 0) --e->Pending;
    if (!succeeded) e->Last = now;
    // The next delayed try starts its wait when this one has ended.
    if (!known || k == kPair) e->Next = std::max(e->Next, now);
  }
  // Counting stops where the wait stops growing.
  const auto count = [](int& failures, int free) { failures = std::min(failures + 1, std::min(free, kNoWait) + 64); };
  if (succeeded) {
    // The address keeps its failures: a guesser's own account must not
    // clear what it costs to spray other names. Nor does the name lose
    // what other addresses owe on it: the customer's success from here
    // says nothing of the guesses from elsewhere.
    entries[kPair]->Failures = 0;
    known_[PairHash(name, address)] = now;
    if (known_.size() > policy_.MaxKnown) ForgetOldestKnown();
  } else {
    count(entries[kPair]->Failures, policy_.FreeFailures);
    count(entries[kAddress]->Failures, policy_.AddressFreeFailures);
    count(entries[kName]->Failures, policy_.NameFreeFailures);
  }
}

std::size_t TQXLoginThrottle::EntriesKept() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

std::size_t TQXLoginThrottle::KnownKept() const {
  std::lock_guard guard(lock_);
  return known_.size();
}

void TQXLoginThrottle::ForgetOldestKnown() {
  // Rare: one pass that drops the older half of the known pairs.
  std::vector<Clock::time_point> times;
  times.reserve(known_.size());
  for (const auto& [pair, when] : known_) times.push_back(when);
  auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
  std::nth_element(times.begin(), middle, times.end());
  const Clock::time_point cut = *middle;
  std::erase_if(known_, [&](const auto& item) { return item.second <= cut; });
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
      refused_(other.refused_),
      known_(other.known_) {}

TQXLoginThrottle::Try::~Try() {
  try {
    Finish(false, Clock::now());
  } catch (...) {
  }
}

void TQXLoginThrottle::Try::Finish(bool succeeded, Clock::time_point now) {
  if (!owner_ || refused_) return;
  TQXLoginThrottle* owner = std::exchange(owner_, nullptr);
  owner->Finish(name_, address_, succeeded, known_, now);
}

TQXHashSlots::Hold::Hold(TQXHashSlots& slots, bool first) : slots_(slots) {
  std::unique_lock guard(slots_.lock_);
  if (first) {
    ++slots_.firstWaiting_;
    slots_.freed_.wait(guard, [&] { return slots_.free_ > 0; });
    --slots_.firstWaiting_;
  } else {
    slots_.freed_.wait(guard, [&] { return slots_.free_ > 0 && slots_.firstWaiting_ == 0; });
  }
  --slots_.free_;
}

TQXHashSlots::Hold::~Hold() {
  {
    std::lock_guard guard(slots_.lock_);
    ++slots_.free_;
  }
  // Every waiter looks: one that goes first must not sleep on while the
  // one woken is one that yields to it.
  slots_.freed_.notify_all();
}

}  // namespace qx
