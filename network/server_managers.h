// The server side of one client connection: the table of server objects
// (agents) the client created, addressed by handle; the callback managers
// through which server code asks the client something in the middle of a
// request (a dialog, a procedure error, a confirmation, a progress step);
// the frame routines that mirror the client socket's; and the server
// settings every connection reads under one multi-read exclusive-write lock.
//
// A callback is a complete exchange inside the request being served: it
// overwrites the connection's message buffer with the callback, sends it,
// and reads the client's answer into the same buffer. A request's own reply
// is therefore built only after its last callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "foundation/identifiers_storage.h"
#include "foundation/library_loader.h"
#include "foundation/object.h"
#include "foundation/object_array.h"
#include "network/frame_coding.h"
#include "network/message_manager.h"
#include "network/protocol.h"
#include "network/sockets.h"
#include "platform/conversion_error.h"

namespace qx {

// Settings shared by every connection of a server. Readers take the shared
// lock only while they copy; whoever changes them takes it exclusively.
class TQXServerSettings : public platform::TObject {
 public:
  mutable std::shared_mutex Lock;
  // Named values the agents use as location aliases.
  TQXEnvVariables EnvVariables;
  // Procedure libraries by name.
  TQXSafeLibrarian Librarian;
  // The longest frame read (its four length bytes included), and the
  // largest decoded message.
  std::int64_t MaxFrameLength = kDefaultMaxFrameLength;
  // Frames longer than the large length of a read must also stay below
  // this limit and the memory available.
  std::uint32_t LargeFrameLimit = 0xFFFFFFFFu;
  // The folder under which the locations clients name must lie; empty: a
  // client may name aliases only.
  std::string DataFolder;
  // The most bytes the answers of remote calls may hold, over all
  // sessions, while they wait for their clients to read them (0: no
  // bound), and what they hold now.
  std::int64_t MaxAnswerMemory = 0;
  std::atomic<std::int64_t> AnswerMemoryHeld{0};
  // The same for the requests being read and decoded.
  std::int64_t MaxRequestMemory = 0;
  std::atomic<std::int64_t> RequestMemoryHeld{0};
  // Set when a share larger than TQXAnswerHold::kAlwaysHeld is given back:
  // the server then asks the system allocator to give freed memory back to
  // the system (the data server's acceptor does, a few times a second at
  // most).
  std::atomic<bool> LargeShareFreed{false};
};

// A share of one of the server's memory budgets (TQXServerSettings): an
// answer's until its client has read it, a request's while it is read and
// decoded. Reserve takes the bytes when they fit the bound; Release (and
// the destructor) gives them back.
//
// A share of no more than kAlwaysHeld bytes is counted but never refused:
// every session may take that much whatever the others hold (the sessions'
// cap bounds it), so that a customer's small request is served while
// large ones fill the budget; what it counts makes the large ones that
// follow wait for it.
class TQXAnswerHold {
 public:
  static constexpr std::int64_t kAlwaysHeld = kKeptFrameRoom;
  enum Budget { kAnswers, kRequests };
  explicit TQXAnswerHold(TQXServerSettings& settings, Budget budget = kAnswers)
      : bound_(budget == kAnswers ? settings.MaxAnswerMemory : settings.MaxRequestMemory),
        total_(budget == kAnswers ? settings.AnswerMemoryHeld : settings.RequestMemoryHeld),
        freed_(settings.LargeShareFreed) {}
  ~TQXAnswerHold() { Release(); }
  TQXAnswerHold(const TQXAnswerHold&) = delete;
  TQXAnswerHold& operator=(const TQXAnswerHold&) = delete;
  // Gives back what is held, then takes bytes; false (nothing held) when
  // they would pass the bound.
  bool Reserve(std::int64_t bytes);
  // Gives back what is held past bytes (never fails).
  void ShrinkTo(std::int64_t bytes);
  void Release();
  std::int64_t Held() const { return held_; }

 private:
  const std::int64_t& bound_;
  std::atomic<std::int64_t>& total_;
  std::atomic<bool>& freed_;
  std::int64_t held_ = 0;
};

// Copies (the caller owns them) and values, each taken under the read lock.
std::unique_ptr<TQXEnvVariables> GetServerEnvVariables(const TQXServerSettings& settings);
std::unique_ptr<TQXSafeLibrarian> GetServerLibrarian(const TQXServerSettings& settings);
std::int64_t GetServerMaxFrameLength(const TQXServerSettings& settings);
std::uint32_t GetServerLargeFrameLimit(const TQXServerSettings& settings);

// The folder a location a client sent stands for. A text without a
// backslash that names an environment variable is an alias: the variable's
// value, as the server's settings give it. Any other text is a folder
// relative to the data folder (backslashes and slashes both separate
// names); an absolute path, a drive, a ".." name, a control character, or
// any text when there is no data folder, raises "Location \"%s\" is outside
// the data folder" under operation, so that no client reaches files
// elsewhere on the server.
//
// The folder is then checked by its real path: when it exists and a
// symbolic link on the way leads out of the data folder and every alias's
// folder, it raises the same error. (The files in it are guarded by the
// session's file-name confinement, GetServerFolders.)
std::string ResolveServerLocation(const TQXServerSettings& settings, const std::string& text, const char* operation);
// The folders a session's files must lie in: the data folder (when set)
// and every alias's folder.
std::vector<std::string> GetServerFolders(const TQXServerSettings& settings);
// A table or index file name a client sent must name a file in the folder
// it is used in: an empty name, one with a path separator, a drive, a control character,
// "." or ".." raises "Name \"%s\" is not a file name" under operation.
void CheckServerFileName(const std::string& name, const char* operation);

// The server's end of a connection: an accepted handle with the coding the
// greeting chose.
class TQXServerSocket : public TQXBaseSocket {
 public:
  TQXServerSocket() = default;
  explicit TQXServerSocket(platform::TSocketHandle accepted) { Attach(accepted); }
  // Every byte, continuing after partial sends; false on any failure.
  bool SendAll(const void* data, std::int64_t count);

  TQXFrameCoding Coding;
};

// Codes the message held in the buffer (data start to position) and sends
// it as one frame; true only when every byte went out.
bool ServerWriteFrame(const TQXServerSettings& settings, TQXDynamicBuffer& buffer, TQXServerSocket& socket);

// Results of ServerReadFrame.
enum : int { kFrameRead = 0, kFrameConnectionGone = 1, kFrameRefused = 2, kFrameDeclined = 3 };
// Reads one frame and decodes it (the message at the data start, the
// position after it). kFrameConnectionGone when not even the length could
// be read; kFrameRefused for a length below 4, below minLength (when above
// 0) or above the maximum frame length, for a length above largeLength
// (when above 0) that passes the memory available or the large-frame limit,
// for a body cut short, and for a body that does not decode within the
// maximum length. A maxLength above 0 lowers that maximum for this read,
// for the frame and for the message it inflates to alike.
//
// With requestHold, every frame takes its length, and what it inflates
// to, from the server's request memory: when that does not fit, the frame
// is received and dropped unread (kFrameDeclined) and the session goes on.
int ServerReadFrame(const TQXServerSettings& settings, TQXDynamicBuffer& buffer, TQXServerSocket& socket,
                    std::int64_t minLength, std::int64_t largeLength, std::int64_t maxLength = 0,
                    TQXAnswerHold* requestHold = nullptr);

class TQXObjectsManager;
class TQXRPCCollection;

// The state of a transfer in progress on a connection (one at a time): the
// input block being filled chunk by chunk, then the answer handed out piece
// by piece.
struct TQXRPCTransfer {
  std::string Module;
  std::string Procedure;
  std::string Qualifier;
  TQXValues Params;
  std::int64_t ChunkSize = 0;
  std::int32_t Chunks = 0;          // full chunks announced
  std::int32_t ChunksReceived = 0;
  // The input grows chunk by chunk as it arrives (never to the size merely
  // announced); its tail, sent first, waits apart until the last chunk.
  // Then the answer.
  std::vector<std::uint8_t> Block;
  std::vector<std::uint8_t> Tail;
  // The bytes its values took in the first message: what they hold, as
  // copies, until the transfer ends.
  std::int64_t ValuesBytes = 0;
  bool Answering = false;
  bool Success = false;
  std::int32_t Pieces = 0;          // full pieces of the answer
  std::int32_t Acknowledged = 0;    // acknowledgements received
};

// The context of one named remote procedure on a connection.
class TQXRPCManager : public platform::TObject {
 public:
  TQXRPCManager(TQXRPCCollection& collection, std::string name);
  ~TQXRPCManager() override;
  TQXRPCManager(const TQXRPCManager&) = delete;
  TQXRPCManager& operator=(const TQXRPCManager&) = delete;

  void Reset();
  // Callbacks to the client. A failed exchange answers -1 (dialog, error)
  // or true (progress: nobody is left to wait for).
  std::int32_t SendDialog(const std::string& text, const std::string& caption, std::int32_t flags);
  std::int32_t SendError(const std::string& text, std::int32_t code);
  // True when the client asks to terminate.
  bool SendProgress(std::int32_t step);

  TQXRPCCollection& Collection;
  std::int32_t Handle = -1;  // the connection's client handle during a call
  std::string Name;          // trimmed and upper-cased
  std::string Text;          // the qualifier of the last call
  double Time = 0;           // when the last call started
  std::int32_t Calls = 0;    // calls since the last reset
  std::int32_t Steps = 0;    // progress steps sent since the last reset
  // Objects a procedure keeps between its calls on this connection.
  TQXIdentObjectArray IdentObjects;
  // What a procedure remembers about this connection (who logged in, say):
  // owned here, so it goes with the connection however the connection ends
  // and a later connection never finds it.
  std::unique_ptr<platform::TObject> State;
  std::unique_ptr<TQXRPCTransfer> Transfer;

 private:
  template <class Items>
  std::int32_t AskInteger(std::uint8_t messageType, Items&& items);
};

class TQXRPCCollection : public platform::TObject {
 public:
  explicit TQXRPCCollection(TQXObjectsManager& manager) : Manager(manager) {}
  TQXRPCCollection(const TQXRPCCollection&) = delete;
  TQXRPCCollection& operator=(const TQXRPCCollection&) = delete;

  std::int32_t GetCount() const { return static_cast<std::int32_t>(Managers.size()); }
  // The manager of that name (trimmed, upper-cased), made on first use.
  TQXRPCManager& GetManager(const std::string& name);
  TQXMessageAnalyser& GetMessageAnalyser() const;
  TQXMessageManager& GetMessageManager() const;

  TQXObjectsManager& Manager;
  std::vector<std::unique_ptr<TQXRPCManager>> Managers;
  // The manager whose transfer is in progress, or nullptr.
  TQXRPCManager* Transferring = nullptr;
};

// An object that holds pointers to other objects of its connection: told
// before one of them is freed, so that it never reaches it afterwards.
class TQXObjectReferrer {
 public:
  virtual ~TQXObjectReferrer() = default;
  virtual void ForgetObject(const TQXObject& gone) = 0;
};

class TQXObjectsManager : public TQXObject {
 public:
  explicit TQXObjectsManager(std::int32_t handle);
  ~TQXObjectsManager() override;
  TQXObjectsManager(const TQXObjectsManager&) = delete;
  TQXObjectsManager& operator=(const TQXObjectsManager&) = delete;

  std::int32_t GetCount() const { return static_cast<std::int32_t>(Objects.size()); }
  // "Index out of bounds" for a handle outside the table.
  void CheckHandle(std::int32_t handle) const;
  // The object of a handle; nullptr for a free slot.
  TQXObject* GetObject(std::int32_t handle) const;
  // The object of a handle that a request names as a T: "Index out of
  // bounds" outside the table, "Undefined object handle" for a free slot,
  // platform::EInvalidCast for an object of another class. Nothing is
  // taken on trust.
  template <class T>
  T& GetObjectAs(std::int32_t handle, const char* operation) const {
    TQXObject* object = GetObject(handle);
    if (!object) RaiseError(operation, kUndefinedObjectHandle);
    T* typed = dynamic_cast<T*>(object);
    if (!typed) throw platform::EInvalidCast();
    return *typed;
  }
  // Every referrer among the other objects forgets the object first.
  void FreeObject(std::int32_t handle);
  void FreeAgent(std::int32_t handle);
  void FreeAll();
  void Clear();
  // A new object of a registered class in the lowest free slot, whose
  // index is its handle.
  TQXObject* CreateAgent(const std::string& className);
  // Sends the message prepared in the analyser and reads the next frame
  // into it; true when both succeeded.
  bool Transact();
  // The confirmation callback: true when the user chose OK.
  bool Confirm(const std::string& prompt, const std::string& argument);
  // One callback exchange of the given type: true when the client's answer
  // of the same type has arrived (the analyser then reads it).
  bool Callback(std::uint8_t messageType);

  TQXServerSettings* ServerSettings = nullptr;
  // The client's address, as the server accepted it.
  std::string RemoteHost;
  std::vector<std::unique_ptr<TQXObject>> Objects;
  TQXMessageAnalyser* Analyser = nullptr;
  TQXServerSocket* Socket = nullptr;
  // The share of the request memory the client's answer to a callback
  // takes, as the request's frame it replaces in the buffer did (none: not
  // counted).
  TQXAnswerHold* RequestHold = nullptr;
  std::unique_ptr<TQXRPCCollection> RPCCollection;
};

// Holds one object for the table agent, which hands a copied link or master
// list from one table to another through it.
class TQXStoredObject : public TQXObject, public TQXObjectReferrer {
 public:
  // Passed on to what it holds.
  void ForgetObject(const TQXObject& gone) override;
  std::unique_ptr<platform::TObject> Held;
};

// Registers the server-side classes by name, once per process.
void RegisterServerClasses();

}  // namespace qx
