/*
 * Brings the engine up and down for the whole process: StartEngine runs the registered init hooks,
 * then asks the session factory for the process-wide session, and StopEngine undoes both in the
 * opposite order. Hooks, factory and session live in one state object under a recursive lock, so a
 * hook or factory may call back into these functions on the same thread. The started flag and the
 * current session are atomics, read without that lock.
 */
#include "storage/runtime/engine.h"

#include <atomic>
#include <deque>
#include <utility>
#include <vector>

#include "storage/runtime/engine_error.h"
#include "storage/runtime/locale_collation.h"

namespace storage {
namespace {

constexpr uint16_t kNotInitialized = 10758;

struct THookPair {
  TEngineLibraryStage Stage;
  TEngineLibraryHook Init;
  TEngineLibraryHook Done;
};

// Start, stop and registration are rare; one lock keeps the hooks and what
// they made in step.
struct TEngineState {
  std::recursive_mutex Lock;
  std::deque<THookPair> Hooks;         // a deque keeps the pairs in place
  std::vector<const THookPair*> Made;  // pairs whose init hook ran, in order
  bool LibraryUp = false;
  TEngineSessionFactory Sessions;
  TDataSession* EngineSession = nullptr;  // the one StartEngine made
};

TEngineState& State() {
  // Never destroyed: a session freed at exit may still stop the engine.
  static TEngineState& state = *new TEngineState;
  return state;
}

const THookPair kCollationCacheHooks{TEngineLibraryStage::kCollationMapCache, CreateCollationMapCache,
                                     FreeCollationMapCache};

std::atomic<bool> gStarted{false};
std::atomic<TDataSession*> gCurrentSession{nullptr};
bool gOldPlatform = false;

void UnmakeAll(TEngineState& state) {
  while (!state.Made.empty()) {
    const THookPair* pair = state.Made.back();
    // Popped before the done hook runs, so no path can call that hook twice for one init.
    state.Made.pop_back();
    if (pair->Done) pair->Done();
  }
}

}  // namespace

bool RegisterEngineLibraryHook(TEngineLibraryStage stage, TEngineLibraryHook init, TEngineLibraryHook done) {
  TEngineState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.Lock);
  state.Hooks.push_back({stage, std::move(init), std::move(done)});
  if (state.LibraryUp) {
    // Made now, so that its done hook has something to free.
    const THookPair& pair = state.Hooks.back();
    if (pair.Init) pair.Init();
    state.Made.push_back(&pair);
  }
  return true;
}

TEngineSessionFactory ExchangeEngineSessionFactory(TEngineSessionFactory factory) {
  TEngineState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.Lock);
  std::swap(state.Sessions, factory);
  return factory;
}

bool RegisterEngineSessionFactory(TEngineSessionFactory factory) {
  ExchangeEngineSessionFactory(std::move(factory));
  return true;
}

void InitEngineLibrary() {
  TEngineState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.Lock);
  if (state.LibraryUp) return;
  // The old platform is a 16-bit era system this program never runs on.
  gOldPlatform = false;
  // Collected before any hook runs, so a hook that registers another pair cannot invalidate the
  // walk over Hooks.
  std::vector<const THookPair*> order;
  for (auto stage : {TEngineLibraryStage::kExpressionNodePool, TEngineLibraryStage::kRecordsBitmapPool,
                     TEngineLibraryStage::kCollationMapCache, TEngineLibraryStage::kFileList}) {
    // This module's own pair comes ahead of the registered ones of its stage and so is freed after
    // them.
    if (stage == TEngineLibraryStage::kCollationMapCache) order.push_back(&kCollationCacheHooks);
    for (const THookPair& pair : state.Hooks)
      if (pair.Stage == stage) order.push_back(&pair);
  }
  try {
    for (const THookPair* pair : order) {
      if (pair->Init) pair->Init();
      // Recorded only once init has returned: a hook that throws is not undone, while those before
      // it are.
      state.Made.push_back(pair);
    }
  } catch (...) {
    UnmakeAll(state);  // a failed start leaves nothing behind
    throw;
  }
  state.LibraryUp = true;
}

void DoneEngineLibrary() {
  TEngineState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.Lock);
  if (!state.LibraryUp) return;
  UnmakeAll(state);
  state.LibraryUp = false;
}

void StartEngine() {
  TEngineState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.Lock);
  if (gStarted) return;
  InitEngineLibrary();
  try {
    // With no factory the engine still starts, and CurrentEngineSession then returns null, until a
    // session is set, instead of raising.
    state.EngineSession = state.Sessions.Create ? state.Sessions.Create(false) : nullptr;
  } catch (...) {
    // A failed session takes the library down too, and gStarted stays false, so a later start can
    // try again.
    DoneEngineLibrary();
    throw;
  }
  // Stored before gStarted, so a thread that sees the engine started also finds the session.
  gCurrentSession = state.EngineSession;
  gStarted = true;
}

void StopEngine() {
  TEngineState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.Lock);
  if (!gStarted) return;
  // Cleared first, so if freeing the session calls StopEngine again, that call returns at once.
  gStarted = false;
  TDataSession* session = state.EngineSession;
  state.EngineSession = nullptr;
  gCurrentSession = nullptr;
  // The session is freed before the library, the reverse of StartEngine.
  FreeEngineSession(session);
  DoneEngineLibrary();
}

bool EngineStarted() { return gStarted; }

TDataSession* CurrentEngineSession() {
  if (!gStarted) RaiseEngineError(kNotInitialized);
  return gCurrentSession;
}

void SetCurrentEngineSession(TDataSession* session) { gCurrentSession = session; }

TDataSession* NewEngineSession(bool host) {
  TEngineState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.Lock);
  return state.Sessions.Create ? state.Sessions.Create(host) : nullptr;
}

void FreeEngineSession(TDataSession* session) {
  if (session == nullptr) return;
  TEngineState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.Lock);
  if (state.Sessions.Free) state.Sessions.Free(session);
}

bool OldPlatform() { return gOldPlatform; }

}  // namespace storage
