#pragma once
// The person at the keyboard while the program runs its modal windows. A
// test lists the windows it expects, in order, each with what the person
// does in it; a timer watches the window in front and hands each new one to
// the next step. A window no step expects fails the test and is closed, a
// window left open for long fails it too, and a step no window came for
// fails it when the script ends: nothing waits for ever.
//
// A window a step answered comes back on top when a box it opened closes:
// it is the same window, not the next one; an Again step answers it there.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/QtMain.h"

namespace apptest {

class ModalScript {
public:
    using Action = std::function<void(QWidget*)>;

    ModalScript() {
        TestApplication();
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start();
    }
    ~ModalScript() {
        timer_.stop();
        if (!steps_.empty())
            ADD_FAILURE() << steps_.size() << " expected windows never opened, first "
                          << steps_.front().title.toStdString();
    }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    // The next window, which carries this title.
    ModalScript& Expect(const QString& title, Action action) { return Add(Kind::Title, title, std::move(action)); }
    ModalScript& Expect(const char* title, Action action) {
        return Expect(QString::fromUtf8(title), std::move(action));
    }
    // The next window is a message box, whatever its caption.
    ModalScript& ExpectBox(Action action) { return Add(Kind::Box, QStringLiteral("a message box"), std::move(action)); }
    // The next window that is not a message box.
    ModalScript& ExpectDialog(Action action) {
        return Add(Kind::Dialog, QStringLiteral("a dialog"), std::move(action));
    }
    // The next window, whatever it is.
    ModalScript& Next(Action action) { return Add(Kind::Any, QStringLiteral("a window"), std::move(action)); }
    // The window of this title that an earlier step answered, back on top
    // after the box it opened was answered.
    ModalScript& Again(const QString& title, Action action) { return Add(Kind::Again, title, std::move(action)); }
    ModalScript& Again(const char* title, Action action) { return Again(QString::fromUtf8(title), std::move(action)); }

    // Message boxes that come while no step expects one are answered with
    // this button (else the box's default) instead of failing the test; for
    // runs whose questions and notices are not the point.
    void AnswerOtherBoxes(QMessageBox::StandardButton button) { otherBoxes_ = button; }

    bool Done() const { return steps_.empty(); }
    // The titles of the windows that came in front, in order.
    const QStringList& Seen() const { return seen_; }
    std::string SeenText() const { return seen_.join(QLatin1Char(',')).toStdString(); }
    // The texts of the message boxes that came in front, in order.
    const std::vector<std::string>& BoxTexts() const { return boxTexts_; }
    void ClearBoxTexts() { boxTexts_.clear(); }

private:
    enum class Kind { Title, Box, Dialog, Any, Again };
    struct Step {
        Kind kind;
        QString title;
        Action action;
    };

    ModalScript& Add(Kind kind, QString title, Action action) {
        steps_.push_back({kind, std::move(title), std::move(action)});
        return *this;
    }

    bool Fits(const Step& step, QWidget* window) const {
        switch (step.kind) {
            case Kind::Title:
            case Kind::Again:
                return window->windowTitle() == step.title;
            case Kind::Box:
                return qobject_cast<QMessageBox*>(window) != nullptr;
            case Kind::Dialog:
                return qobject_cast<QMessageBox*>(window) == nullptr;
            case Kind::Any:
                return true;
        }
        return false;
    }

    // The step runs after this tick: a step that opens a box of its own
    // waits in that box's loop, and the script must go on meanwhile (Qt
    // does not fire a timer again while its slot runs).
    void Run(QWidget* window) {
        QPointer<QWidget> target(window);
        QTimer::singleShot(0, window, [action = std::move(steps_.front().action), target] {
            if (target) action(target);
        });
        steps_.pop_front();
    }

    static void Close(QWidget* window) {
        QPointer<QWidget> target(window);
        // Deferred: the window may still be starting its own loop.
        QTimer::singleShot(0, window, [target] {
            if (!target) return;
            if (auto* dialog = qobject_cast<QDialog*>(target.data()))
                dialog->reject();
            else
                target->close();
        });
    }

    void Tick() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        std::erase_if(handled_, [](const QPointer<QWidget>& window) { return window.isNull(); });
        const bool answered = std::find(handled_.begin(), handled_.end(), modal) != handled_.end();
        if (modal != active_) {
            if (answered) returned_ = modal;
            active_ = modal;
            since_.restart();
        }
        if (answered) {
            if (returned_ == modal && !steps_.empty() && steps_.front().kind == Kind::Again &&
                Fits(steps_.front(), modal)) {
                returned_ = nullptr;
                since_.restart();
                Run(modal);
                return;
            }
            // A window the step did not close would hold the test for ever.
            if (since_.elapsed() > 20000) {
                ADD_FAILURE() << "window left open: " << modal->windowTitle().toStdString();
                Close(modal);
                since_.restart();
            }
            return;
        }
        handled_.emplace_back(modal);
        seen_ << modal->windowTitle();
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box != nullptr) boxTexts_.push_back(box->text().toStdString());
        if (!steps_.empty() && steps_.front().kind != Kind::Again && Fits(steps_.front(), modal)) {
            Run(modal);
            return;
        }
        if (box != nullptr && otherBoxes_) {
            QAbstractButton* button = box->button(*otherBoxes_);
            if (button == nullptr) button = box->defaultButton();
            if (button == nullptr) button = box->buttons().value(0);
            QPointer<QAbstractButton> target(button);
            QTimer::singleShot(0, box, [target] {
                if (target) QTest::mouseClick(target, Qt::LeftButton);
            });
            return;
        }
        ADD_FAILURE() << "unexpected window " << modal->windowTitle().toStdString()
                      << (box != nullptr ? ": " + box->text().toStdString() : std::string())
                      << (steps_.empty() ? std::string(" (no step left)")
                                         : " (expected " + steps_.front().title.toStdString() + ")");
        Close(modal);
    }

    QTimer timer_;
    std::deque<Step> steps_;
    std::vector<QPointer<QWidget>> handled_;
    QPointer<QWidget> active_;
    QPointer<QWidget> returned_;
    QElapsedTimer since_;
    QStringList seen_;
    std::vector<std::string> boxTexts_;
    std::optional<QMessageBox::StandardButton> otherBoxes_;
};

// OK on a message box or a dialog with a button box.
inline void PressOk(QWidget* window) {
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        ASSERT_NE(ok, nullptr) << box->text().toStdString();
        QTest::mouseClick(ok, Qt::LeftButton);
        return;
    }
    if (auto* buttons = window->findChild<QDialogButtonBox*>();
        buttons != nullptr && buttons->button(QDialogButtonBox::Ok)) {
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return;
    }
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text().remove(QLatin1Char('&')) == QStringLiteral("OK"))
            return QTest::mouseClick(button, Qt::LeftButton);
    ADD_FAILURE() << "no OK in " << window->windowTitle().toStdString();
}

// The button of that text (without its mnemonic mark) clicked.
inline void PressButton(QWidget* window, const char* text) {
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->text().remove(QLatin1Char('&')) == QLatin1String(text))
            return QTest::mouseClick(button, Qt::LeftButton);
    ADD_FAILURE() << "no button " << text << " in " << window->windowTitle().toStdString();
}

// The field's text replaced by what the person types.
inline void Retype(QLineEdit* edit, const char* text) {
    if (edit == nullptr) return;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromLatin1(text));
}

// Picks a list entry by its text, with the arrow keys in the list.
inline void Choose(QWidget* window, const char* list, const char* text) {
    auto* box = window->findChild<QComboBox*>(QString::fromLatin1(list));
    ASSERT_NE(box, nullptr) << list;
    const int index = box->findText(QString::fromLatin1(text));
    ASSERT_GE(index, 0) << text;
    box->setFocus();
    while (box->currentIndex() < index) QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index) QTest::keyClick(box, Qt::Key_Up);
}

// Types the text into a file dialog's name field (a name, or a whole path)
// and clicks Open or Save, as a person does; the name completion's list is
// closed with Esc first.
inline void AcceptFileName(QWidget* window, const QString& text) {
    auto* edit = window->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, text);
    if (QCompleter* completer = edit->completer(); completer != nullptr && completer->popup()->isVisible())
        QTest::keyClick(completer->popup(), Qt::Key_Escape);
    auto* buttons = window->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* accept = buttons->button(QDialogButtonBox::Open);
    if (accept == nullptr) accept = buttons->button(QDialogButtonBox::Save);
    ASSERT_NE(accept, nullptr);
    EXPECT_TRUE(accept->isEnabled()) << edit->text().toStdString();
    QTest::mouseClick(accept, Qt::LeftButton);
}

// A message box's button clicked, its text kept first when asked.
inline ModalScript::Action AnswerBox(QMessageBox::StandardButton which, std::string* text = nullptr) {
    return [which, text](QWidget* window) {
        auto* box = qobject_cast<QMessageBox*>(window);
        ASSERT_NE(box, nullptr) << window->windowTitle().toStdString();
        if (text != nullptr) *text = box->text().toStdString();
        QAbstractButton* button = box->button(which);
        ASSERT_NE(button, nullptr) << box->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    };
}

}  // namespace apptest
