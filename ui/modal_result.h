#pragma once

namespace ui {

// What a modal window or a message box ended with. mrNone keeps a modal
// window open; any other value set while it is shown closes it.
enum TModalResult {
  mrNone = 0,
  mrOk,
  mrCancel,
  mrAbort,
  mrRetry,
  mrIgnore,
  mrYes,
  mrNo,
  mrYesToAll,
  mrNoToAll,
};

const char* ModalResultName(TModalResult result);

}  // namespace ui
