#pragma once
// The operator's guide in a window of the program's own: the HTML page in
// the program folder shown in a text browser, so help works on a machine
// without a desktop browser. Help from the menu opens it beside the main
// window; the Help button of a modal dialog opens it over that dialog (a
// window the dialog owns, so the dialog's modality does not shut it out),
// at the dialog's section of the guide. F1 does the same over whatever
// window is in front, at that window's section.

#include <QDialog>
#include <QObject>
#include <QString>
#include <filesystem>

class QTextBrowser;

class CHelpWindow final : public QDialog {
    Q_OBJECT
public:
    explicit CHelpWindow(QWidget* parent);

    // Shows the guide at the section (an anchor of the page; empty for its top).
    bool ShowSection(const std::filesystem::path& guide, const QString& section);
    QTextBrowser* Browser() const { return browser_; }

private:
    QTextBrowser* browser_ = nullptr;
};

// The guide the program shows; set at start-up, cleared at exit.
void SetHelpFile(const std::filesystem::path& guide);
const std::filesystem::path& HelpFile();

// Opens (or brings forward) the guide for the window that asks, at the
// section. A guide that is missing gets a box that says where it was looked
// for. Returns the window, or null when none could be shown.
CHelpWindow* ShowHelp(QWidget* asking, const QString& section = QString());

// The guide's section (an anchor) that tells of the window. A window without
// one is told of where the window it belongs to is.
void SetHelpSection(QWidget* window, const char* section);
QString HelpSection(const QWidget* window);

// F1 in any window of the program, modal dialogs included, for as long as the
// object lives: the guide opens over the window in front at its section.
class CHelpKey final : public QObject {
public:
    explicit CHelpKey(QObject* parent);
    ~CHelpKey() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
