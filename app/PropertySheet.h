#pragma once
// A modal sheet of pages with OK and Cancel, the form the option and
// parameter dialogs take. A page builds its controls the first time it is
// shown and loads its values each time it becomes the current page; leaving
// a page saves and checks its values, and a failed check keeps the operator
// on that page. OK does the same for the current page. Pages the operator
// never opened keep the values they were given.
//
// Each page has the size of its template, in dialog units of the sheet's
// font; the sheet opens with its first page built, at least that size and
// large enough for the page's controls, within the screen. A page taller
// than the screen scrolls under OK and Cancel.

#include <QDialog>
#include <QSize>
#include <QWidget>
#include <vector>

class QTabWidget;

class CSheetPage : public QWidget {
    Q_OBJECT
public:
    // templateUnits: the page's size in dialog units.
    explicit CSheetPage(QSize templateUnits) : templateUnits_(templateUnits) {}
    // Loads (save false) or saves and checks (save true) the page's values;
    // the first call builds the controls. False when a check failed.
    virtual bool DoDataExchange(bool save) = 0;
    bool Shown() const { return shown_; }
    // The template's size in pixels of the page's font.
    QSize TemplateSize() const;

private:
    friend class CSheetDialog;
    QSize templateUnits_;
    bool shown_ = false;
};

class CSheetDialog : public QDialog {
    Q_OBJECT
public:
    // The pages are owned by the dialog from here on; their tabs read "Page 1", "Page 2", ...
    CSheetDialog(const QString& caption, const std::vector<CSheetPage*>& pages, QWidget* parent);

    void accept() override;
    // Builds and sizes the first page before the sheet first shows.
    void setVisible(bool visible) override;
    QTabWidget* Tabs() const { return tabs_; }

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
