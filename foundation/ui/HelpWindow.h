#pragma once
// The operator's guide in a window of the program's own: the HTML page in
// the program folder shown in a text browser, so help works on a machine
// without a desktop browser. Help from the menu opens it beside the main
// window; the Help button of a modal dialog opens it over that dialog (a
// window the dialog owns, so the dialog's modality does not shut it out),
// at the dialog's section of the guide.

#include <QDialog>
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
