/*
 * Keeps finished progress windows in two slots, so that the next step can show one again.
 * MakeWorkDialog takes a matching window out of its slot or builds one, and wraps it in a handle;
 * the handle's destructor puts the window back while a scope is open and deletes it otherwise. The
 * slots and the scope count are unlocked globals, and the windows are widgets, so all of this
 * belongs on the GUI thread.
 */
#include "app/WorkDialogReuse.h"

#include <QPointer>
#include <QWidget>

#include "app/WorkDialog.h"

namespace {

// Scopes may nest: only the end of the outermost one, when the count is back at 0, empties the
// slots.
int reuseDepth = 0;
// The hidden windows, one of each form (single bar, gang); the owner frees
// them with its other children if it goes first.
QPointer<CWorkDialog> keptDialogs[2];

QPointer<CWorkDialog>& KeptDialog(int pinCount) {
    return keptDialogs[pinCount != 0 ? 1 : 0];
}

void FreeKeptDialog(QPointer<CWorkDialog>& kept) {
    delete kept.data();
    kept = nullptr;
}

// What the core holds: the window, handed back on close.
class CWorkDialogHandle final : public shell::ProgressDialog {
public:
    CWorkDialogHandle(CWorkDialog* dialog, const char* title, int pinCount, QWidget* owner)
        : dialog_(dialog), title_(title != nullptr ? title : ""), pinCount_(pinCount), owner_(owner) {}
    ~CWorkDialogHandle() override {
        if (!dialog_) return;
        if (reuseDepth > 0 && dialog_->isVisible()) {
            // Another handle may have filled this slot meanwhile; its window is freed first, since
            // a slot holds one.
            QPointer<CWorkDialog>& kept = KeptDialog(dialog_->PinCount());
            FreeKeptDialog(kept);
            dialog_->Retire();
            kept = dialog_;
        } else {
            delete dialog_.data();
        }
    }
    CWorkDialogHandle(const CWorkDialogHandle&) = delete;
    CWorkDialogHandle& operator=(const CWorkDialogHandle&) = delete;

    bool CreateDialogWindow(bool gangForm) override {
        // The pointer clears itself when the owner destroys the window, so this check also keeps
        // owner_ from being used after that.
        if (!dialog_) return false;
        if (dialog_->CreateDialogWindow(gangForm)) return true;
        // A kept window of the other form: a new one takes its place.
        delete dialog_.data();
        dialog_ = new CWorkDialog(title_.c_str(), pinCount_, owner_);
        return dialog_->CreateDialogWindow(gangForm);
    }
    void SetTitle(const char* title) override {
        if (dialog_) dialog_->SetTitle(title);
    }
    void SetWorkProgress(int percent) override {
        if (dialog_) dialog_->SetWorkProgress(percent);
    }
    bool EscapeKeyDown() override { return dialog_ && dialog_->EscapeKeyDown(); }
    void SetBreak() override {
        if (dialog_) dialog_->SetBreak();
    }
    bool BreakRequested() const override { return dialog_ && dialog_->BreakRequested(); }
    void DispatchOneMessage() override {
        if (dialog_) dialog_->DispatchOneMessage();
    }
    void DispatchWhileWaiting() override {
        if (dialog_) dialog_->DispatchWhileWaiting();
    }

private:
    QPointer<CWorkDialog> dialog_;
    std::string title_;
    int pinCount_;
    QWidget* owner_;
};

}  // namespace

CWorkDialogReuse::CWorkDialogReuse() {
    ++reuseDepth;
}

CWorkDialogReuse::~CWorkDialogReuse() {
    if (--reuseDepth == 0) {
        for (QPointer<CWorkDialog>& kept : keptDialogs) FreeKeptDialog(kept);
    }
}

std::unique_ptr<shell::ProgressDialog> MakeWorkDialog(const char* title, int pinCount, QWidget* owner) {
    QPointer<CWorkDialog>& kept = KeptDialog(pinCount);
    CWorkDialog* dialog = nullptr;
    if (kept && kept->parentWidget() == owner && kept->PinCount() == pinCount) {
        dialog = kept.data();
        // The slot lets go of the window before it is used again; otherwise a later FreeKeptDialog
        // could delete it under its handle.
        kept = nullptr;
        dialog->Renew(title);
    } else {
        // Pin counts 4 and 8 share slot 1, so a kept 4-pin window is freed here when 8 is asked
        // for.
        FreeKeptDialog(kept);
        dialog = new CWorkDialog(title, pinCount, owner);
    }
    return std::make_unique<CWorkDialogHandle>(dialog, title, pinCount, owner);
}
