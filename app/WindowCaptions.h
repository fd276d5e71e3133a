#pragma once
// Every dialog and message box of the program is at least as wide as its
// caption needs, so the window manager shows the whole title ("Programming
// Parameters", "Select Active Buffer", "Orbelin-Vantu") with its buttons
// beside it instead of eliding it.

#include <QObject>
#include <QString>

// The width a window needs to show this caption in its title bar.
int CaptionWidth(const QString& caption);

// Watches the program's windows while the owner lives.
class CCaptionFit final : public QObject {
public:
    explicit CCaptionFit(QObject* owner);
    ~CCaptionFit() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
