#pragma once
// A modal sheet of pages with OK and Cancel, the form the option and
// parameter dialogs take. A page builds its controls the first time it is
// shown and loads its values each time it becomes the current page; leaving
// a page saves and checks its values, and a failed check keeps the operator
// on that page. OK does the same for the current page. Pages the operator
// never opened keep the values they were given. A page taller than the
// screen scrolls under OK and Cancel.

#include <QDialog>
#include <QWidget>
#include <vector>

class QTabWidget;

class CSheetPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Loads (save false) or saves and checks (save true) the page's values;
    // the first call builds the controls. False when a check failed.
    virtual bool DoDataExchange(bool save) = 0;
    bool Shown() const { return shown_; }

private:
    friend class CSheetDialog;
    bool shown_ = false;
};

class CSheetDialog : public QDialog {
    Q_OBJECT
public:
    // The pages are owned by the dialog from here on; their tabs read "Page 1", "Page 2", ...
    CSheetDialog(const QString& caption, const std::vector<CSheetPage*>& pages, QWidget* parent);

    void accept() override;
    QTabWidget* Tabs() const { return tabs_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Activate(int index);
    void FitToScreen();
    void OnCurrentChanged(int index);

    QTabWidget* tabs_ = nullptr;
    std::vector<CSheetPage*> pages_;
    int current_ = -1;
    bool switching_ = false;
};

// The window the shell's modal dialogs belong to: the main frame when there is one.
QWidget* MainWindowForDialogs();
