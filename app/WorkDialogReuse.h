#pragma once
// Progress windows built once. An operation opens a progress dialog per step
// (programming, verifying, ...) and the core frees it after the step;
// building and showing a new window each time costs more than a fast step
// itself. While a CWorkDialogReuse lives, closing a progress dialog only
// hides its window, and the next dialog of the same form and pin count shows
// that window again, renewed so that it looks exactly as a new one. Without
// a scope every dialog is freed when the core closes it.

#include <memory>

#include "foundation/ShellInterfaces.h"

class QWidget;

class CWorkDialogReuse {
public:
    CWorkDialogReuse();
    ~CWorkDialogReuse();
    CWorkDialogReuse(const CWorkDialogReuse&) = delete;
    CWorkDialogReuse& operator=(const CWorkDialogReuse&) = delete;
};

// The progress dialog the shell's factory hands to the core: a kept window
// of this owner and pin count when one waits, else a new one.
std::unique_ptr<shell::ProgressDialog> MakeWorkDialog(const char* title, int pinCount, QWidget* owner);
