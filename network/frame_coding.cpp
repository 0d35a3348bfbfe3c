#include "network/frame_coding.h"

#include <limits>
#include <vector>

#include "foundation/byte_order.h"
#include "network/zlib_stream.h"
#include "tables/storage/block_codec.h"

namespace qx {

bool IsPermutation(const std::uint8_t* table) {
  std::array<bool, 256> seen{};
  for (int i = 0; i < 256; ++i) {
    if (seen[table[i]]) return false;
    seen[table[i]] = true;
  }
  return true;
}

void TQXFrameCoding::Reset() {
  SubstituteBytes = false;
  CompressFrames = false;
}

bool TQXFrameCoding::SetFromAnswer(const TQXGreetingAnswer& answer) {
  if (!IsPermutation(answer.data() + 2)) return false;
  SubstituteBytes = answer[0] != 0;
  CompressFrames = answer[1] != 0;
  std::copy(answer.begin() + 2, answer.end(), SubstitutionTable.begin());
  InvertPermutation(SubstitutionTable.data(), InverseTable.data());
  return true;
}

void TQXFrameCoding::Choose(bool substitute, bool compress, const std::array<std::uint8_t, 256>& table) {
  SubstituteBytes = substitute;
  CompressFrames = compress;
  SubstitutionTable = table;
  InvertPermutation(SubstitutionTable.data(), InverseTable.data());
}

TQXGreetingAnswer TQXFrameCoding::Answer() const {
  TQXGreetingAnswer a{};
  a[0] = SubstituteBytes ? 1 : 0;
  a[1] = CompressFrames ? 1 : 0;
  std::copy(SubstitutionTable.begin(), SubstitutionTable.end(), a.begin() + 2);
  return a;
}

bool TQXFrameCoding::EncodeFrame(TQXDynamicBuffer& buffer, std::int64_t& frameLength) const {
  std::int64_t n = buffer.GetPosition();
  if (CompressFrames) {
    std::vector<std::uint8_t> packed = ZlibCompress(buffer.GetDataStart(), static_cast<std::size_t>(n));
    n = static_cast<std::int64_t>(packed.size());
    buffer.SetSize(n);
    buffer.SetEndOffset(n);
    buffer.Write(packed.data(), n);
  }
  if (SubstituteBytes) TranslateBytes(buffer.GetDataStart(), SubstitutionTable.data(), static_cast<std::size_t>(n));
  if (n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()) - kFrameLengthSize) return false;
  frameLength = n + kFrameLengthSize;
  PutLE32(buffer.Block(), static_cast<std::uint32_t>(frameLength));
  return true;
}

bool TQXFrameCoding::DecodeBody(TQXDynamicBuffer& buffer, std::int64_t bodyLength, std::int64_t maxMessage) const {
  if (SubstituteBytes) {
    TranslateBytes(buffer.GetDataStart(), InverseTable.data(), static_cast<std::size_t>(bodyLength));
  }
  if (!CompressFrames) {
    buffer.SetEndOffset(bodyLength);
    buffer.Rewind();
    buffer.Skip(bodyLength);
    return true;
  }
  std::vector<std::uint8_t> message;
  if (!ZlibInflate(buffer.GetDataStart(), static_cast<std::size_t>(bodyLength), static_cast<std::size_t>(maxMessage),
                   message)) {
    return false;
  }
  std::int64_t m = static_cast<std::int64_t>(message.size());
  buffer.SetSize(m);
  buffer.SetEndOffset(m);
  buffer.Write(message.data(), m);
  return true;
}

}  // namespace qx
