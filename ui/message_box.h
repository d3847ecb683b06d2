#pragma once

#include <QString>

#include "ui/application.h"

class QMessageBox;

namespace ui {

// The system's error and warning sounds; the program plays one before most
// error boxes and some questions.
void ErrorSound();
void WarningSound();

// Shows a modal message box and returns the button chosen (closing the box
// counts as Cancel, or as the only button when it has just one). An empty
// caption takes the type's own: "Error", "Warning", "Information", "Confirm".
TModalResult MessageDlg(const QString& text, TMsgType type, TMsgButtons buttons,
                        const QString& caption = {}, int helpContext = 0);

// The box as it appears on screen, not yet shown (the screenshot tool
// renders it).
QMessageBox* MakeMessageBox(const TMessageRequest& request);

// The usual shapes: an error box (after the error sound), an information
// box, and Yes/No questions.
void ShowError(const QString& text, const QString& caption = {});
void ShowWarning(const QString& text, const QString& caption = {});
void ShowInformation(const QString& text, const QString& caption = {});
bool AskYesNo(const QString& text, TMsgType type = TMsgType::Confirmation,
              const QString& caption = {});

}  // namespace ui
