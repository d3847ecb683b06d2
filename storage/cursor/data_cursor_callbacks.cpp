/*
 * Keeps one slot per kind of callback, each a procedure with its owner, and calls through it when
 * the engine has something to ask or report. The setters replace the whole slot, so owner and
 * procedure stay paired, and each call passes that owner and the cursor on. An empty slot is
 * skipped, and ClearCallbacks empties them all.
 */
#include "storage/cursor/data_cursor.h"

namespace storage {

void TDataCursor::SetPasswordCallback(void* owner, TPasswordProc proc) { PasswordSlot = {owner, proc}; }

void TDataCursor::SetSteppedProgressCallback(void* owner, TSteppedProgressProc proc) {
  SteppedProgressSlot = {owner, proc};
}

void TDataCursor::SetLogCallback(void* owner, TLogProc proc) { LogSlot = {owner, proc}; }

void TDataCursor::SetRestructureProgressCallback(void* owner, TRestructureProgressProc proc) {
  RestructureProgressSlot = {owner, proc};
}

void TDataCursor::SetDataLostCallback(void* owner, TDataLostProc proc) { DataLostSlot = {owner, proc}; }

bool TDataCursor::AskPassword() {
  // Without a procedure there is nobody to ask, which counts as no password given.
  if (PasswordSlot.Proc == nullptr) return false;
  return PasswordSlot.Proc(PasswordSlot.Owner, this);
}

void TDataCursor::DoSteppedProgress(const std::string& text, int32_t percent) {
  if (SteppedProgressSlot.Proc != nullptr) SteppedProgressSlot.Proc(SteppedProgressSlot.Owner, this, text, percent);
}

void TDataCursor::DoLog(const std::string& message) {
  if (LogSlot.Proc != nullptr) LogSlot.Proc(LogSlot.Owner, this, message);
}

void TDataCursor::DoIndexProgress(int32_t percent) {
  if (IndexProgressSlot.Proc != nullptr) IndexProgressSlot.Proc(IndexProgressSlot.Owner, this, percent);
}

void TDataCursor::DoRestructureProgress(int32_t percent) {
  if (RestructureProgressSlot.Proc != nullptr)
    RestructureProgressSlot.Proc(RestructureProgressSlot.Owner, this, percent);
}

// The two flags are in and out: the procedure may change them, and with an empty slot they keep
// the caller's values, which thus serve as the defaults.
void TDataCursor::DoDataLost(int32_t cause, const std::string& contextText, bool& proceed, bool& stopAsking) {
  if (DataLostSlot.Proc != nullptr)
    DataLostSlot.Proc(DataLostSlot.Owner, this, cause, contextText, proceed, stopAsking);
}

void TDataCursor::ClearCallbacks() {
  PasswordSlot.Clear();
  SteppedProgressSlot.Clear();
  LogSlot.Clear();
  IndexProgressSlot.Clear();
  RestructureProgressSlot.Clear();
  DataLostSlot.Clear();
}

}  // namespace storage
