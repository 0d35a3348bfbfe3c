/*
 * Serves one client connection on the server: it copies shared settings, confines location texts
 * to the server's folders, moves frames over the socket while counting the memory they take, calls
 * back to the client in the middle of a request, and keeps the objects that handles address.
 * Settings are read under their shared lock, which is released before the caller uses the result.
 * A callback is built in the objects manager's analyser, travels through Callback and Transact,
 * and its answer lands in the same buffer, so whatever is still needed from that buffer must be
 * read before a callback begins. Handles are indexes into one table, and freeing an object first
 * tells the others that may refer to it.
 */
#include "network/server_managers.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "foundation/byte_order.h"
#include "foundation/raw_memory.h"
#include "foundation/value_conversions.h"
#include "network/database_agent.h"
#include "network/field_agents.h"
#include "network/table_agent.h"
#include "network/protocol.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/files.h"

namespace qx {

namespace {

constexpr char kLocationOutside[] = "Location \"%s\" is outside the data folder";
constexpr char kNotAFileName[] = "Name \"%s\" is not a file name";

}  // namespace

// The caller owns the copy and can read it without the lock; later changes to the settings do not
// reach it.
std::unique_ptr<TQXEnvVariables> GetServerEnvVariables(const TQXServerSettings& settings) {
  auto copy = std::make_unique<TQXEnvVariables>();
  std::shared_lock lock(settings.Lock);
  copy->Assign(settings.EnvVariables);
  return copy;
}

std::unique_ptr<TQXSafeLibrarian> GetServerLibrarian(const TQXServerSettings& settings) {
  auto copy = std::make_unique<TQXSafeLibrarian>();
  std::shared_lock lock(settings.Lock);
  copy->Assign(settings.Librarian);
  return copy;
}

std::int64_t GetServerMaxFrameLength(const TQXServerSettings& settings) {
  std::shared_lock lock(settings.Lock);
  return settings.MaxFrameLength;
}

std::uint32_t GetServerLargeFrameLimit(const TQXServerSettings& settings) {
  std::shared_lock lock(settings.Lock);
  return settings.LargeFrameLimit;
}

// The data folder comes first when one is set, then the value of every environment variable, so
// defining an alias also opens its folder to RealFolderAllowed.
std::vector<std::string> GetServerFolders(const TQXServerSettings& settings) {
  std::vector<std::string> folders;
  std::shared_lock lock(settings.Lock);
  if (!settings.DataFolder.empty()) folders.push_back(settings.DataFolder);
  for (std::int16_t i = 0; i < settings.EnvVariables.Count(); ++i) {
    TQXEnvVariable alias;
    settings.EnvVariables.GetItem(i, alias);
    folders.push_back(platform::WideToAnsi(alias.Value));
  }
  return folders;
}

namespace {

// A folder that exists must lie, links resolved, in one of the server's
// folders; one that does not exist holds nothing to reach.
bool RealFolderAllowed(const TQXServerSettings& settings, const std::string& folder) {
  const std::string real = platform::RealPathName(folder);
  if (real.empty()) return true;
  for (const std::string& allowed : GetServerFolders(settings)) {
    const std::string realAllowed = platform::RealPathName(allowed);
    // An allowed folder that cannot be resolved is skipped, so it never admits anything.
    if (!realAllowed.empty() && platform::PathWithinFolder(real, realAllowed)) return true;
  }
  return false;
}

}  // namespace

// Turns a location text into a path. A text without a backslash that names an environment variable
// yields that variable's value as it stands; anything else is taken as relative to the data
// folder. With the data folder "/srv/data/", the text "a\.\b//c" becomes "/srv/data/a/b/c": empty
// and "." parts drop out, both separators count, and the folder's closing slash is removed before
// joining.
std::string ResolveServerLocation(const TQXServerSettings& settings, const std::string& text, const char* operation) {
  auto outside = [&] { RaiseQXErrorFmt(operation, nullptr, kLocationOutside, {text}); };
  if (text.find('\\') == std::string::npos) {
    std::unique_ptr<TQXEnvVariables> variables = GetServerEnvVariables(settings);
    std::int16_t i = variables->IndexOfName(text);
    if (i >= 0) {
      TQXEnvVariable alias;
      variables->GetItem(i, alias);
      return platform::WideToAnsi(alias.Value);
    }
  }
  std::string folder;
  {
    std::shared_lock lock(settings.Lock);
    folder = settings.DataFolder;
  }
  bool drive = text.size() >= 2 && text[1] == ':';
  // Without a data folder nothing relative can be resolved, and a drive prefix or leading
  // separator would make the text absolute; all of these are refused before the text is split.
  if (folder.empty() || drive || (!text.empty() && (text[0] == '/' || text[0] == '\\'))) outside();
  std::string relative;
  std::size_t start = 0;
  // The bound includes text.size(), so an empty text or one ending in a separator gives a last
  // empty part, which is dropped; start then passes the size and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start);
    // Only a whole part equal to ".." is refused; a name such as "a..b" passes.
    if (name == "..") outside();
    for (char c : name) {
      // The cast keeps bytes above 127 from turning negative where char is signed, which would
      // refuse accented letters as control characters.
      if (static_cast<unsigned char>(c) < 32) outside();
    }
    if (!name.empty() && name != ".") relative += "/" + name;
    start = end + 1;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string resolved = folder + relative;
  // The checks above see only the text. This one follows links, so a link inside the data folder
  // that leads out of every allowed folder is refused too.
  if (!RealFolderAllowed(settings, resolved)) outside();
  return resolved;
}

// Accepts a single name without any path: separators, a colon, control characters, "." and ".."
// all raise, as does an empty name.
void CheckServerFileName(const std::string& name, const char* operation) {
  bool plain = !name.empty() && name != "." && name != "..";
  for (char c : name)
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 32) plain = false;
  if (!plain) RaiseQXErrorFmt(operation, nullptr, kNotAFileName, {name});
}

// Send may take fewer bytes than offered, so the loop goes on from where it stopped, offering at
// most INT_MAX at a time because Send counts in int. On false, part of the data may already have
// gone out.
bool TQXServerSocket::SendAll(const void* data, std::int64_t count) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    int want = count > INT_MAX ? INT_MAX : static_cast<int>(count);
    int sent = Send(p, want);
    if (sent <= 0) return false;
    p += sent;
    count -= sent;
  }
  return true;
}

// Sets this hold to the given amount, replacing what it held before instead of adding to it.
// Amounts up to kAlwaysHeld are counted but never refused; a larger one must fit the bound. After
// a refusal the hold is empty.
bool TQXAnswerHold::Reserve(std::int64_t bytes) {
  Release();
  if (bytes <= kAlwaysHeld) {
    // One add, no loop: the common small request costs no more.
    if (bytes > 0) total_.fetch_add(bytes, std::memory_order_relaxed);
    held_ = bytes > 0 ? bytes : 0;
    return true;
  }
  const std::int64_t bound = bound_;
  std::int64_t held = total_.load();
  do {
    // A bound of 0 or less means no limit. Were the bound 1000 with 900 already counted, 100 more
    // would pass and 150 would not. A failed exchange reloads held, so the test is repeated
    // against the current total.
    if (bound > 0 && held + bytes > bound) return false;
  } while (!total_.compare_exchange_weak(held, held + bytes));
  held_ = bytes;
  return true;
}

// Only ever lowers the hold; a larger amount is ignored and needs Reserve. The freed_ flag is
// raised only when a single step gives back more than kAlwaysHeld.
void TQXAnswerHold::ShrinkTo(std::int64_t bytes) {
  if (bytes >= held_) return;
  if (held_ - bytes > kAlwaysHeld) freed_.store(true, std::memory_order_relaxed);
  total_ -= held_ - bytes;
  held_ = bytes;
}

void TQXAnswerHold::Release() {
  // Makes a repeated release harmless: the amount leaves total_ only once.
  if (held_ == 0) return;
  if (held_ > kAlwaysHeld) freed_.store(true, std::memory_order_relaxed);
  total_ -= held_;
  held_ = 0;
}

bool ServerWriteFrame(const TQXServerSettings&, TQXDynamicBuffer& buffer, TQXServerSocket& socket) {
  if (!socket.Active()) return false;
  // The frame goes out through SendAll, so a partial send by the socket does not cut it short.
  return socket.Coding.WriteFrame(
      buffer, [&socket](const void* data, std::int64_t count) { return socket.SendAll(data, count); });
}

int ServerReadFrame(const TQXServerSettings& settings, TQXDynamicBuffer& buffer, TQXServerSocket& socket,
                    std::int64_t minLength, std::int64_t largeLength, std::int64_t maxLength,
                    TQXAnswerHold* requestHold) {
  if (!socket.Active()) return kFrameConnectionGone;
  const std::int64_t serverMax = GetServerMaxFrameLength(settings);
  // The caller can tighten the server's limit but not widen it: with a server limit of 1000,
  // asking for 5000 or 0 gives 1000, and asking for 200 gives 200.
  maxLength = maxLength > 0 ? std::min(maxLength, serverMax) : serverMax;
  auto admit = [&](std::int64_t length) {
    if (minLength > 0 && length < minLength) return false;
    // A frame above largeLength must also fit the physical memory available now and the server's
    // large frame limit. A minLength or largeLength of 0 switches its test off.
    if (largeLength > 0 && length > largeLength) {
      if (static_cast<std::uint64_t>(length) > GetAvailPhysMemory()) return false;
      if (length > static_cast<std::int64_t>(GetServerLargeFrameLimit(settings))) return false;
    }
    return true;
  };
  // A body that inflates too far, or is no zlib stream, is refused like a
  // length out of bounds.
  // Every frame counts, small ones too (TQXAnswerHold never refuses those).
  auto decline = [&](std::int64_t length) { return requestHold && !requestHold->Reserve(length); };
  // A body that inflates takes its room as it grows (the body, the room
  // and its copy together); past the bound the message is dropped unread
  // like a frame declined.
  auto mayHold = [&](std::int64_t bytes) {
    // Room already covered by the hold needs no new reservation; Reserve gets the whole new
    // amount, since it replaces the old one.
    if (!requestHold || bytes <= requestHold->Held()) return true;
    return requestHold->Reserve(bytes);
  };
  switch (socket.Coding.ReadFrame(socket, buffer, maxLength, admit, decline, mayHold)) {
    case TQXFrameReadResult::Read:
      // What stays is the message in the buffer: the block, when it was
      // grown for this frame, else the message within the kept room.
      if (requestHold) {
        const std::int64_t held = buffer.Size() > kKeptFrameRoom ? buffer.Size() : buffer.EndOffset();
        // The buffer may need more than was reserved while reading, so a message that was read in
        // full can still be declined here. Otherwise the hold is lowered to what really stays.
        if (held > requestHold->Held() && !requestHold->Reserve(held)) return kFrameDeclined;
        requestHold->ShrinkTo(held);
      }
      return kFrameRead;
    case TQXFrameReadResult::Declined:
      return kFrameDeclined;
    case TQXFrameReadResult::ConnectionGone:
      return kFrameConnectionGone;
    default:
      return kFrameRefused;
  }
}

// ---- callback managers ------------------------------------------------------

TQXRPCManager::TQXRPCManager(TQXRPCCollection& collection, std::string name)
    : Collection(collection), Name(std::move(name)) {
  Reset();
}

TQXRPCManager::~TQXRPCManager() {
  // The collection may still point at this manager as the one transferring; clearing that keeps it
  // from being left with a dangling pointer.
  if (Collection.Transferring == this) Collection.Transferring = nullptr;
}

void TQXRPCManager::Reset() {
  Calls = 0;
  Steps = 0;
  Text.clear();
  Handle = -1;
  Time = 0;
}

// A callback whose answer is an Integer; -1 when the client gave none.
template <class Items>
std::int32_t TQXRPCManager::AskInteger(std::uint8_t messageType, Items&& items) {
  TQXObjectsManager& owner = Collection.Manager;
  TQXMessageManager& m = Collection.GetMessageManager();
  m.BeginSend(owner.Handle, messageType, kPlainSubcode);
  m.WriteItems([&] { items(m); });
  // The answer is read from the same analyser that carried the question, so it must be fetched
  // before the next message is begun. An answer of -1 from the client looks the same as no answer.
  if (!owner.Callback(messageType)) return -1;
  return Collection.GetMessageAnalyser().ReadInteger();
}

std::int32_t TQXRPCManager::SendDialog(const std::string& text, const std::string& caption, std::int32_t flags) {
  return AskInteger(qnmDialog, [&](TQXMessageManager& m) {
    m.WriteAnsiString(text);
    m.WriteAnsiString(caption);
    m.WriteInteger(flags);
  });
}

std::int32_t TQXRPCManager::SendError(const std::string& text, std::int32_t code) {
  return AskInteger(qnmProcedureError, [&](TQXMessageManager& m) {
    m.WriteAnsiString(text);
    m.WriteInteger(code);
  });
}

bool TQXRPCManager::SendProgress(std::int32_t step) {
  TQXObjectsManager& owner = Collection.Manager;
  TQXMessageManager& m = Collection.GetMessageManager();
  m.BeginSend(owner.Handle, qnmProgress, kPlainSubcode);
  Collection.GetMessageAnalyser().WriteInteger(step);
  // Counted before the exchange, so a step whose answer never arrives still counts.
  ++Steps;
  // A failed exchange reports true, whereas Confirm takes the same failure as false.
  if (!owner.Callback(qnmProgress)) return true;
  return Collection.GetMessageAnalyser().ReadBoolean();
}

// Finds the manager for a name or creates it on first use; names that UpperTrim makes equal share
// one. The list holds pointers, so references handed out earlier stay valid when it grows.
TQXRPCManager& TQXRPCCollection::GetManager(const std::string& name) {
  std::string key = UpperTrim(name);
  for (auto& m : Managers) {
    if (m->Name == key) return *m;
  }
  Managers.push_back(std::make_unique<TQXRPCManager>(*this, key));
  return *Managers.back();
}

TQXMessageAnalyser& TQXRPCCollection::GetMessageAnalyser() const { return *Manager.Analyser; }
TQXMessageManager& TQXRPCCollection::GetMessageManager() const { return Manager.Analyser->Manager(); }

// ---- objects manager ------------------------------------------------------

TQXObjectsManager::TQXObjectsManager(std::int32_t handle)
    : TQXObject(handle), RPCCollection(std::make_unique<TQXRPCCollection>(*this)) {}

// The callback managers go first, while the objects manager they refer to is still whole. Clear
// then frees the objects one by one through FreeObject, so remaining referrers are told of each.
TQXObjectsManager::~TQXObjectsManager() {
  RPCCollection.reset();
  Clear();
}

void TQXObjectsManager::CheckHandle(std::int32_t handle) const {
  if (handle < 0 || handle >= GetCount()) RaiseMsg(kIndexOutOfBounds);
}

// Raises for a handle outside the table, but returns null for a slot whose object was freed, so
// callers must test the result.
TQXObject* TQXObjectsManager::GetObject(std::int32_t handle) const {
  CheckHandle(handle);
  return Objects[static_cast<std::size_t>(handle)].get();
}

// Does nothing for a handle out of range or an empty slot. The slot itself stays, so the handles
// of other objects do not shift.
void TQXObjectsManager::FreeObject(std::int32_t handle) {
  if (handle < 0 || handle >= GetCount()) return;
  std::unique_ptr<TQXObject>& slot = Objects[static_cast<std::size_t>(handle)];
  if (!slot) return;
  for (const auto& other : Objects) {
    if (!other || other == slot) continue;
    // Referrers are told while the object still exists; after the reset below, their pointers to
    // it would dangle.
    if (auto* referrer = dynamic_cast<TQXObjectReferrer*>(other.get())) referrer->ForgetObject(*slot);
  }
  slot.reset();
}

void TQXStoredObject::ForgetObject(const TQXObject& gone) {
  // Passes the notice on to the held object, which has no slot of its own here for FreeObject to
  // find; nothing happens when none is held or it is no referrer.
  if (auto* referrer = dynamic_cast<TQXObjectReferrer*>(Held.get())) referrer->ForgetObject(gone);
}

void TQXObjectsManager::FreeAgent(std::int32_t handle) {
  // Raises on a bad handle, which FreeObject alone would silently ignore.
  CheckHandle(handle);
  FreeObject(handle);
}

void TQXObjectsManager::FreeAll() {
  for (std::int32_t i = 0; i < GetCount(); ++i) FreeObject(i);
}

void TQXObjectsManager::Clear() {
  FreeAll();
  Objects.clear();
}

// Puts the new object in the lowest empty slot, so handles are reused: with 0, 1 and 2 taken and 1
// freed, the next object gets 1. A handle kept after its object was freed may therefore come to
// mean another one.
TQXObject* TQXObjectsManager::CreateAgent(const std::string& className) {
  if (className.empty()) RaiseMsg(kUndefinedClass);
  if (!IsQXClassRegistered(className)) RaiseMsgFmt(kUndefinedClassFmt, {QuotedText(className)});
  std::size_t slot = 0;
  while (slot < Objects.size() && Objects[slot]) ++slot;
  if (slot > static_cast<std::size_t>(INT32_MAX)) RaiseMsg(kIndexOutOfBounds);
  std::unique_ptr<TQXObject> object(CreateQXObject(className, static_cast<int>(slot)));
  if (!object) RaiseMsgFmt(kUndefinedClassFmt, {QuotedText(className)});
  // The table grows only once the object exists, so a failed creation leaves no empty slot behind.
  if (slot == Objects.size()) Objects.emplace_back();
  Objects[slot] = std::move(object);
  return Objects[slot].get();
}

bool TQXObjectsManager::Transact() {
  if (!ServerSettings || !Analyser || !Socket) return false;
  if (!ServerWriteFrame(*ServerSettings, Analyser->Buffer(), *Socket)) return false;
  // The zeros leave only the server's own frame limit in force. The answer is charged to the
  // request's hold, and a declined or refused frame counts as failure just like a lost connection.
  return ServerReadFrame(*ServerSettings, Analyser->Buffer(), *Socket, 0, 0, 0, RequestHold) == kFrameRead;
}

// Expects a message already begun and filled in the analyser. False means no answer came; after
// true, the answer's items are ready to be read in order.
bool TQXObjectsManager::Callback(std::uint8_t messageType) {
  TQXMessageManager& m = Analyser->Manager();
  m.PrepareHeader();
  m.SetTargetHandle(Handle);
  if (!Transact()) return false;
  m.BeginReceive();
  // Anything but the answer means the client no longer follows the
  // exchange: the request ends with an error.
  if (m.MessageType() != messageType) RaiseMsg(kConnectionClosed);
  return true;
}

bool TQXObjectsManager::Confirm(const std::string& prompt, const std::string& argument) {
  TQXMessageManager& m = Analyser->Manager();
  m.BeginSend(Handle, qnmConfirm, kPlainSubcode);
  m.WriteItems([&] {
    m.WriteAnsiString(prompt);
    m.WriteAnsiString(argument);
  });
  if (!Callback(qnmConfirm)) return false;
  return Analyser->ReadBoolean();
}

void RegisterServerClasses() {
  // Further calls, from any thread, register nothing again. CreateAgent accepts only registered
  // class names, so this must run before the first agent is asked for.
  static std::once_flag once;
  std::call_once(once, [] {
    // The agents register here first, in this order, one line each: the
    // table agent, the database agent, the 31 data field agents, the six
    // calculated field agents and the lookup field agent.
    RegisterQXClass<TQXTableAgent>();
    RegisterQXClass<TQXDataBaseAgent>();
    RegisterFieldAgentClasses();
    RegisterQXClass<TQXStoredObject>();
  });
}

}  // namespace qx
