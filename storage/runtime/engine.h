// Engine start-up and shutdown, and the process-wide state they make: the
// engine library's shared objects and the process-wide engine session.
#pragma once

#include <functional>
#include <mutex>

namespace storage {

class TDataSession;

// Process-wide objects other engine modules own register how they are made
// and freed. InitEngineLibrary makes them stage by stage in this order;
// DoneEngineLibrary frees them in the reverse order.
enum class TEngineLibraryStage {
  kExpressionNodePool,  // TExpTokenStack
  kRecordsBitmapPool,   // TRecordsBitmapStack
  kCollationMapCache,   // TLanguageCharMapsList, made by this module
  kFileList,            // TFileList
};
using TEngineLibraryHook = std::function<void()>;

// Registers a pair of hooks; hooks of one stage run in registration order
// (their done hooks in reverse). A pair registered while the library is up
// runs its init hook at once. Returns true, so a module can register from
// a static initialiser: `const bool kRegistered = RegisterEngineLibraryHook(...)`.
bool RegisterEngineLibraryHook(TEngineLibraryStage stage, TEngineLibraryHook init, TEngineLibraryHook done);

// How the session module makes and frees an engine session; the process-wide
// session exists only when a factory is registered.
struct TEngineSessionFactory {
  std::function<TDataSession*(bool host)> Create;
  std::function<void(TDataSession*)> Free;
};
// Returns true, for use from a static initialiser.
bool RegisterEngineSessionFactory(TEngineSessionFactory factory);
// Installs a factory and returns the one it replaces (tests put fakes in).
TEngineSessionFactory ExchangeEngineSessionFactory(TEngineSessionFactory factory);

// Nothing when started; else makes the library and the process-wide session,
// which becomes the current one.
void StartEngine();
// Nothing when stopped; else frees the process-wide session and the library.
void StopEngine();
bool EngineStarted();

void InitEngineLibrary();
void DoneEngineLibrary();

// Raises 10758 while the engine is not started.
TDataSession* CurrentEngineSession();
void SetCurrentEngineSession(TDataSession* session);
// A session independent of the process-wide one; the caller frees it.
TDataSession* NewEngineSession(bool host);
void FreeEngineSession(TDataSession* session);

// Set only on an old platform whose case mapping needs a copy buffer;
// never on this one.
bool OldPlatform();

// The engine's critical sections. A thread may enter one it holds again.
using TCriticalSection = std::recursive_mutex;
inline TCriticalSection* AllocSection() { return new TCriticalSection; }
inline void InitSection(TCriticalSection*) {}
inline void EnterSection(TCriticalSection* section) { section->lock(); }
inline void LeaveSection(TCriticalSection* section) { section->unlock(); }
inline void DoneSection(TCriticalSection*) {}
inline void FreeSection(TCriticalSection*& section) {
  delete section;
  section = nullptr;
}

}  // namespace storage
