/*
 * Holds a row of owned cells in a vector where a null entry means a missing cell, and sorts,
 * searches, reorders and serialises that row. Cells are made through CreateCell: on demand in
 * GetCell, while Sort exchanges values and while an image is read. Assign writes the source's
 * image to a temporary buffer and reads it back, so the size, write and read code must agree on
 * the format.
 */
#include "foundation/cells_set.h"

#include <algorithm>
#include <limits>

#include "foundation/memory_sheet.h"

namespace qx {

TQXMemoryCellsSet::TQXMemoryCellsSet(TQXMemorySheet* sheet) : Sheet(sheet) {}

TQXMemoryCellsSet::~TQXMemoryCellsSet() = default;

TQXMemoryCellPtr TQXMemoryCellsSet::CreateCell() const {
  if (Sheet) return Sheet->CreateCell();
  return std::make_unique<TQXMemoryCell>();
}

void TQXMemoryCellsSet::CheckIndex(std::int32_t index, const char* method) const {
  if (index < 0 || index >= GetCount()) {
    RaiseQXErrorFmt(method, this, "Index out of bounds: %d (count %d)", {index, GetCount()});
  }
}

void TQXMemoryCellsSet::AllocateCell(std::int32_t index) {
  CheckIndex(index, "AllocateCell");
  auto& entry = Cells[static_cast<std::size_t>(index)];
  if (!entry) entry = CreateCell();
}

std::int64_t TQXMemoryCellsSet::GetEmptyCellSize() const { return CreateCell()->GetStreamSize(); }

// Must match WriteToBuffer byte for byte, because Assign allocates exactly this much and
// WriteToBuffer has no bound of its own. Two missing entries take 4 + 3 + 3 = 10 bytes.
std::int64_t TQXMemoryCellsSet::GetStreamSize() const {
  std::int64_t size = 4;
  for (const auto& c : Cells) size += c ? c->GetStreamSize() : kCellImageHeader;
  return size;
}

// Only grows: new entries are null, and an index below the count, such as -1 from SetCount(0),
// changes nothing.
void TQXMemoryCellsSet::EnsureIndex(std::int32_t index) {
  if (index >= GetCount()) Cells.resize(static_cast<std::size_t>(index) + 1);
}

void TQXMemoryCellsSet::Clear() { Cells.clear(); }

void TQXMemoryCellsSet::ClearValues() {
  for (auto& c : Cells) {
    if (c) c->Clear();
  }
}

// Growing fills the gap with nulls: GetCell(5) on an empty set leaves six entries, only the last
// with a cell. The set keeps ownership of the cell it returns.
TQXMemoryCell* TQXMemoryCellsSet::GetCell(std::int32_t index) {
  if (index < 0) RaiseQXErrorFmt("GetCell", this, "Index out of bounds: %d (count %d)", {index, GetCount()});
  EnsureIndex(index);
  AllocateCell(index);
  return Cells[static_cast<std::size_t>(index)].get();
}

void TQXMemoryCellsSet::FreeCell(std::int32_t index) {
  if (index >= 0 && index < GetCount()) Cells[static_cast<std::size_t>(index)].reset();
}

bool TQXMemoryCellsSet::HasValues() const {
  return std::any_of(Cells.begin(), Cells.end(), [](const TQXMemoryCellPtr& c) { return c && !c->IsEmpty(); });
}

void TQXMemoryCellsSet::Exchange(std::int32_t i, std::int32_t j) {
  CheckIndex(i, "Exchange");
  CheckIndex(j, "Exchange");
  std::swap(Cells[static_cast<std::size_t>(i)], Cells[static_cast<std::size_t>(j)]);
}

int TQXMemoryCellsSet::CompareEntries(const TQXMemoryCell* a, const TQXMemoryCell* b) {
  return CompareCells(a, b, true);
}

void TQXMemoryCellsSet::SortByValue(std::int32_t lo, std::int32_t hi) { Sort(lo, hi, CompareEntries); }

// In-place quicksort over the inclusive range lo..hi; equal values may change their relative
// order. The comparer is handed null for missing entries.
void TQXMemoryCellsSet::Sort(std::int32_t lo, std::int32_t hi, const TQXCellsCompare& compare) {
  if (lo >= hi) return;
  CheckIndex(lo, "Sort");
  CheckIndex(hi, "Sort");
  // The pivot is a copy: values move between the cells while it is in use.
  TQXMemoryCellPtr pivot;
  if (const TQXMemoryCell* mid = Entry(lo + (hi - lo) / 2)) {
    pivot = CreateCell();
    pivot->Assign(mid);
  }
  // Exchanges values, not cell objects: each cell stays at its index.
  auto exchangeValues = [&](std::int32_t x, std::int32_t y) {
    auto& ex = Cells[static_cast<std::size_t>(x)];
    auto& ey = Cells[static_cast<std::size_t>(y)];
    TQXMemoryCellPtr copy;
    // The value at x is saved first because the next step overwrites it; a missing side is carried
    // across by freeing the opposite cell.
    if (ex) {
      copy = CreateCell();
      copy->Assign(ex.get());
    }
    if (ey) {
      if (!ex) ex = CreateCell();
      ex->Assign(ey.get());
    } else {
      ex.reset();
    }
    if (copy) {
      if (!ey) ey = CreateCell();
      ey->Assign(copy.get());
    } else {
      ey.reset();
    }
  };
  std::int32_t i = lo, j = hi;
  do {
    while (i < hi && compare(Entry(i), pivot.get()) < 0) ++i;
    while (j > lo && compare(Entry(j), pivot.get()) > 0) --j;
    // Both indexes step even when they meet, otherwise the loop would not end. For 3, 1, 2 the
    // pivot is 1: 3 and 1 swap, i becomes 1 and j 0, and only 1..2 is sorted further.
    if (i <= j) {
      if (i != j) exchangeValues(i, j);
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) Sort(lo, j, compare);
  if (i < hi) Sort(i, hi, compare);
}

// Bounds are inclusive and clamped to the set. With sorted true the range must already be in
// SortByValue order, and among equal entries the one probed first is returned, not necessarily the
// lowest.
std::int32_t TQXMemoryCellsSet::IndexOfValue(std::int32_t lo, std::int32_t hi, const TVariant& value, bool sorted) {
  TQXMemoryCellPtr probe = CreateCell();
  probe->SetAsVariant(value);
  lo = std::max(lo, 0);
  hi = std::min(hi, GetCount() - 1);
  if (!sorted) {
    for (std::int32_t i = lo; i <= hi; ++i) {
      if (CompareCells(probe.get(), Entry(i), true) == 0) return i;
    }
    return -1;
  }
  while (lo <= hi) {
    std::int32_t m = lo + (hi - lo) / 3;
    int r = CompareCells(probe.get(), Entry(m), true);
    if (r == 0) return m;
    if (r < 0) {
      hi = m - 1;
    } else {
      lo = m + 1;
    }
  }
  return -1;
}

// Binary search that needs the range ascending in the comparer's own order. A miss returns a place
// for the key; an empty range gives -1 before the bounds are checked, so an empty set may be
// searched.
std::int32_t TQXMemoryCellsSet::FindPosition(std::int32_t lo, std::int32_t hi, const void* key, bool& found,
                                             const TQXKeyCompare& compare) {
  found = false;
  if (lo > hi) return -1;
  CheckIndex(lo, "FindPosition");
  CheckIndex(hi, "FindPosition");
  const std::int32_t givenHi = hi;
  const int nullResult = compare(key, TVariant());
  std::int32_t m = lo;
  int r = 0;
  while (lo <= hi) {
    m = lo + (hi - lo) / 3;
    const TQXMemoryCell* entry = Entry(m);
    r = entry ? compare(key, entry->GetAsVariant()) : nullResult;
    if (r == 0) {
      found = true;
      return m;
    }
    if (r < 0) {
      hi = m - 1;
    } else {
      lo = m + 1;
    }
  }
  // m is the last entry probed, so the key belongs at m or just after it: between entries 1 and 2
  // the answer is 2, above the last it is the last index + 1. Below entry 0 of a longer range it
  // is -1, not 0.
  if (m == givenHi) return r > 0 ? m + 1 : m;
  if (m == 0) return r < 0 ? -1 : 1;
  return r > 0 ? m + 1 : m;
}

// Duplicates become missing entries and the count stays: 5, 5, 7 ends as 5, missing, 7.
void TQXMemoryCellsSet::RemoveDuplicates() {
  if (GetCount() < 2) return;
  SortByValue(0, GetCount() - 1);
  // From the end, so that each entry meets its predecessor as it stood.
  for (std::int32_t i = GetCount() - 1; i >= 1; --i) {
    if (CompareCells(Entry(i), Entry(i - 1), true) == 0) FreeCell(i);
  }
}

// Erases only the nulls in front of the first present cell, so it depends on the comparison
// placing missing entries first.
void TQXMemoryCellsSet::SortAndPack() {
  if (GetCount() == 0) return;
  SortByValue(0, GetCount() - 1);
  auto firstPresent = std::find_if(Cells.begin(), Cells.end(), [](const TQXMemoryCellPtr& c) { return c != nullptr; });
  if (firstPresent == Cells.end()) return;
  Cells.erase(Cells.begin(), firstPresent);
}

// Rotates the stretch between the two indexes: A B C D moved from 0 to 2 becomes B C A D.
// Out-of-range indexes are ignored, whereas Exchange raises.
void TQXMemoryCellsSet::MoveCell(std::int32_t from, std::int32_t to) {
  if (from == to || from < 0 || to < 0 || from >= GetCount() || to >= GetCount()) return;
  auto f = Cells.begin() + from, t = Cells.begin() + to;
  if (from < to) {
    std::rotate(f, f + 1, t + 1);
  } else {
    std::rotate(t, f, f + 1);
  }
}

// Frees one end of i..j and closes the gap, so the missing entry appears at the other end: A B C
// becomes B C missing with deleteFirst, otherwise missing A B.
void TQXMemoryCellsSet::ShiftCells(std::int32_t i, std::int32_t j, bool deleteFirst) {
  if (i > j) std::swap(i, j);
  if (i == j || i < 0 || j >= GetCount()) return;
  auto first = Cells.begin() + i, last = Cells.begin() + j;
  if (deleteFirst) {
    first->reset();
    std::rotate(first, first + 1, last + 1);
  } else {
    last->reset();
    std::rotate(first, last, last + 1);
  }
}

// Reading the image destroys the old cells and makes new ones with this set's own CreateCell, so
// pointers obtained earlier from GetCell become invalid.
void TQXMemoryCellsSet::Assign(const TQXMemoryCellsSet* source) {
  if (!source) {
    ClearValues();
    return;
  }
  if (source == this) return;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(source->GetStreamSize()));
  source->WriteToBuffer(image.data());
  ReadFromBuffer(image.data(), static_cast<std::int64_t>(image.size()));
}

std::int64_t TQXMemoryCellsSet::WriteToBuffer(void* p) const {
  if (!p) return 0;
  auto* b = static_cast<std::uint8_t*>(p);
  PutLE32(b, static_cast<std::uint32_t>(GetCount()));
  b += 4;
  for (const auto& c : Cells) {
    if (c) {
      b += c->WriteToBuffer(b);
    } else {
      b = WriteEmptyCellImage(b);
    }
  }
  return b - static_cast<std::uint8_t*>(p);
}

// The first byte decides: 0 means empty, and the little-endian length after it must then be 0 too.
// Need comes first because Current checks nothing.
bool SkipEmptyCellImage(TQXByteReader& r) {
  r.Need(kCellImageHeader, "cell image");
  const std::uint8_t* at = r.Current();
  if (at[0] != 0) return false;
  if (at[1] != 0 || at[2] != 0) ImageFail(r, "an empty cell image with %d bytes", {GetLE16(at + 1)});
  r.Skip(kCellImageHeader, "cell image");
  return true;
}

void ReadCellEntry(TQXByteReader& r, TQXMemoryCellPtr& entry, const std::function<TQXMemoryCellPtr()>& make) {
  if (SkipEmptyCellImage(r)) {
    entry.reset();
    return;
  }
  if (!entry) entry = make();
  // Flags are not in the image: the cell keeps the string kind it was made
  // with (its sheet's).
  const TQXStringKind kind = entry->GetStringKind();
  const std::int64_t n = entry->ReadFromBuffer(r.Current(), static_cast<std::int64_t>(r.Remaining()));
  entry->SetStringKind(kind);
  r.Skip(static_cast<std::size_t>(n), "cell image");
}

std::int64_t TQXMemoryCellsSet::ReadFromBuffer(const void* p, std::int64_t available) {
  Clear();
  if (!p) return 0;
  TQXByteReader r = OpenImage(p, available, this);
  try {
    const std::int32_t n = r.I32("cells count");
    const auto left = static_cast<std::int64_t>(r.Remaining());
    // Checked before the resize, so a corrupt count cannot force a huge allocation: 1000 entries
    // need at least 3000 bytes. The 64-bit product cannot overflow.
    if (n < 0 || static_cast<std::int64_t>(n) * kCellImageHeader > left) {
      ImageFail(r, "cells count %d does not fit %d bytes", {n, left});
    }
    Cells.resize(static_cast<std::size_t>(n));
    const auto make = [this] { return CreateCell(); };
    for (auto& entry : Cells) ReadCellEntry(r, entry, make);
  } catch (...) {
    Clear();
    throw;
  }
  return static_cast<std::int64_t>(r.Position());
}

void TQXMemoryCellsSet::WriteAndAdvance(std::int64_t& total, std::uint8_t*& p) const {
  std::int64_t n = WriteToBuffer(p);
  p += n;
  total += n;
}

void TQXMemoryCellsSet::ReadAndAdvance(std::int64_t& total, const std::uint8_t*& p, std::int64_t& available) {
  std::int64_t n = ReadFromBuffer(p, available);
  p += n;
  available -= n;
  total += n;
}

}  // namespace qx
