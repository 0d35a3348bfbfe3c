// The data client's remote procedure calls: value lists (mode 102), one
// block each way (103), and blocks moved in chunks (108 to 110).
//
// A transfer sends the input block's tail (size mod chunk size) with the
// call, then its full chunks from the front, then the end message; the
// answer comes back the same way: its size, piece count and tail in the
// reply to the end message, then one full piece per acknowledgement. Every
// size the server announces is checked before a byte is copied, and the
// answer block is allocated once at its full size.
#include <limits>

#include "foundation/raw_memory.h"
#include "network/client.h"
#include "platform/abort_error.h"

namespace qx {

namespace {

constexpr char kOperation[] = "RemoteCall";
constexpr char kBadChunkSize[] = "Chunk size must be above 0";
// A frame's length travels in 32 bits, its own four bytes included.
constexpr std::int64_t kMaxCallMessage = std::numeric_limits<std::uint32_t>::max() - 4;

// The input block of a call: it belongs to the call, which frees it on
// every path (and may free it earlier).
class InputBlock {
 public:
  InputBlock(void*& data, std::int64_t& size) : data_(data), size_(size) {}
  ~InputBlock() { Free(); }
  InputBlock(const InputBlock&) = delete;
  InputBlock& operator=(const InputBlock&) = delete;
  void Free() {
    if (!owned_) return;
    FreeMemBlock(data_);
    size_ = 0;
    owned_ = false;
  }

 private:
  void*& data_;
  std::int64_t& size_;
  bool owned_ = true;
};

// An answer block being filled; freed unless released to the caller.
class AnswerBlock {
 public:
  explicit AnswerBlock(std::int64_t size) : data_(GetMemBlock(size)) {}
  ~AnswerBlock() { FreeMemBlock(data_); }
  AnswerBlock(const AnswerBlock&) = delete;
  AnswerBlock& operator=(const AnswerBlock&) = delete;
  std::uint8_t* Bytes() const { return static_cast<std::uint8_t*>(data_); }
  void* Release() {
    void* p = data_;
    data_ = nullptr;
    return p;
  }

 private:
  void* data_;
};

// The three names that open every call; the value-list and block calls add
// the parameter list after them.
void WriteCallHead(TQXMessageManager& m, const std::string& module, const std::string& qualifier,
                   const std::string& procedure) {
  for (const std::string* s : {&module, &qualifier, &procedure}) m.WriteAnsiString(*s);
}

void WriteCall(TQXMessageAnalyser& a, const std::string& module, const std::string& qualifier,
               const std::string& procedure, const TQXValues& params) {
  WriteCallHead(a.Manager(), module, qualifier, procedure);
  a.WriteValues(params);
}

}  // namespace

bool TQXClient::RemoteCall(const std::string& module, const std::string& procedure, const TQXValues& params,
                           TQXValues& results, const std::string& qualifier) {
  DoRPCInitalize(100);
  CheckClientHandle(kOperation);
  TQXMessageManager& m = analyser_.Manager();
  m.BeginSend(Handle, qnmRemoteCall, qrmValues);
  m.WriteItems([&] { WriteCall(analyser_, module, qualifier, procedure, params); });
  try {
    Transact(this, kOperation, false);
  } catch (const platform::EAbort&) {
    return false;
  }
  bool success = analyser_.ReadBoolean();
  results = analyser_.ReadValues();
  return success;
}

bool TQXClient::RemoteCallBuffer(const std::string& module, const std::string& procedure, const TQXValues& params,
                                 void*& data, std::int64_t& size, const std::string& qualifier) {
  {
    InputBlock input(data, size);
    DoRPCInitalize(100);
    CheckClientHandle(kOperation);
    TQXMessageManager& m = analyser_.Manager();
    m.BeginSend(Handle, qnmRemoteCall, qrmBuffer);
    // A buffer item's size travels in 32 bits: a larger block is refused
    // here rather than sent with its size cut short.
    if (size < 0 || size > TQXMessageManager::kMaxItemSize) RaiseError(kOperation, kBlockTooLarge);
    auto items = [&] {
      WriteCall(analyser_, module, qualifier, procedure, params);
      m.WriteBuffer(data, size);
    };
    m.SizeItems(items);
    if (m.ReservedSize() > kMaxCallMessage) RaiseError(kOperation, kBlockTooLarge);
    items();
  }
  try {
    Transact(this, kOperation, false);
  } catch (const platform::EAbort&) {
    return false;
  }
  bool success = analyser_.ReadBoolean();
  data = analyser_.ReadBuffer(size);
  return success;
}

bool TQXClient::RemoteCallTransfer(const std::string& module, const std::string& procedure, const TQXValues& params,
                                   void*& data, std::int64_t& size, std::int64_t chunkSize,
                                   const std::string& qualifier) {
  InputBlock input(data, size);
  if (chunkSize <= 0) RaiseError(kOperation, kBadChunkSize);
  if (size < 0 || chunkSize > TQXMessageManager::kMaxItemSize ||
      size / chunkSize > std::numeric_limits<std::int32_t>::max() - 1) {
    RaiseError(kOperation, kBlockTooLarge);
  }
  std::int64_t rest = 0;
  std::int32_t chunks = 0;
  SplitIntoChunks(size, chunkSize, rest, chunks);
  DoRPCInitalize(chunks > 0 ? chunks + 1 : chunks);
  CheckClientHandle(kOperation);
  auto* bytes = static_cast<std::uint8_t*>(data);
  TQXMessageManager& m = analyser_.Manager();
  m.BeginSend(Handle, qnmRemoteCall, qrmTransferStart);
  // The same items as a value-list call, with the sizes between the list's
  // highest index and its values.
  auto items = [&] {
    WriteCallHead(m, module, qualifier, procedure);
    m.WriteSmallInt(ValuesHighIndex(params));
    m.WriteInt64(size);
    m.WriteInteger(chunks);
    m.WriteInt64(chunkSize);
    for (const auto& v : params) m.WriteVariant(v);
    m.WriteBuffer(bytes ? TailChunkAddress(bytes, size, rest) : nullptr, rest);
  };
  m.SizeItems(items);
  // Both this message and each chunk's must fit a frame.
  std::int64_t chunkMessage = TQXMessageManager::kHeaderSize + 2 * TQXMessageManager::kItemHeaderSize +
                              static_cast<std::int64_t>(module.size()) + chunkSize;
  if (m.ReservedSize() > kMaxCallMessage || chunkMessage > kMaxCallMessage) RaiseError(kOperation, kBlockTooLarge);
  items();
  try {
    Transact(this, kOperation, false);
    if (!analyser_.ReadBoolean()) return false;
    bool terminate = false;
    DoRPCUpdate(terminate, chunks > 0 ? 1 : 0);
    if (terminate) return CancelRemoteTransfer(module);
    for (std::int32_t i = 0; i < chunks; ++i) {
      m.BeginSend(Handle, qnmRemoteCall, qrmTransferChunk);
      m.WriteItems([&] {
        m.WriteAnsiString(module);
        m.WriteBuffer(ChunkAddress(bytes, i, chunkSize), chunkSize);
      });
      Transact(this, kOperation, false);
      terminate = false;
      DoRPCUpdate(terminate, 1);
      if (terminate) return CancelRemoteTransfer(module);
    }
    input.Free();
    SendTransferEnd(module, false);
    return TransferAnswer(data, size);
  } catch (const platform::EAbort&) {
    return false;
  }
}

void TQXClient::SendTransferEnd(const std::string& module, bool cancel) {
  TQXMessageManager& m = analyser_.Manager();
  m.BeginSend(Handle, qnmRemoteCall, qrmTransferEnd);
  m.WriteItems([&] {
    m.WriteAnsiString(module);
    m.WriteBoolean(cancel);
  });
  Transact(this, kOperation, false);
}

bool TQXClient::CancelRemoteTransfer(const std::string& module) {
  SendTransferEnd(module, true);
  return false;
}

bool TQXClient::TransferAnswer(void*& data, std::int64_t& size) {
  auto mismatch = [this]() {
    // The server's pieces do not add up: the rest of its stream cannot be
    // trusted either.
    DropConnection();
    ClientErrorMsg(kOperation, kTransferMismatch);
  };
  bool success = analyser_.ReadBoolean();
  std::int64_t total = analyser_.ReadInt64();
  std::int32_t pieces = analyser_.ReadInteger();
  if (total < 0 || total > MaxTransferSize || pieces < 0 || pieces == std::numeric_limits<std::int32_t>::max()) {
    mismatch();
  }
  DoRPCInitalize(pieces + 1);
  AnswerBlock block(total);
  std::int64_t pieceSize = 0;
  analyser_.ReadBufferTo([&](std::int64_t tail) -> void* {
    if (tail > total || (pieces == 0 && tail != total) || (pieces > 0 && (total - tail) % pieces != 0)) mismatch();
    pieceSize = pieces > 0 ? (total - tail) / pieces : 0;
    return block.Bytes() + (total - tail);
  });
  auto acknowledge = [&]() {
    bool terminate = false;
    DoRPCUpdate(terminate, 1);
    TQXMessageManager& m = analyser_.Manager();
    m.BeginSend(Handle, qnmRemoteCall, qrmTransferChunk);
    analyser_.WriteBoolean(terminate);
    Transact(this, kOperation, false);
    return !terminate;
  };
  // A cancelled answer is no answer: False, and the partial block is freed.
  if (!acknowledge()) return false;
  for (std::int32_t i = 0; i < pieces; ++i) {
    analyser_.ReadBufferTo([&](std::int64_t length) -> void* {
      if (length != pieceSize) mismatch();
      return block.Bytes() + static_cast<std::int64_t>(i) * pieceSize;
    });
    if (!acknowledge()) return false;
  }
  data = block.Release();
  size = total;
  return success;
}

}  // namespace qx
