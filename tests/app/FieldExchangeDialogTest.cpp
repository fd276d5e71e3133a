// The dialogs' shared field exchange, on a small dialog of four fields typed
// into and confirmed the way an operator does it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "app/Application.h"
#include "app/ShellDialogs.h"
#include "foundation/ui/FieldExchange.h"
#include "tests/app/ModalScript.h"
#include "tests/app/QtMain.h"

namespace {

// Types into a small dialog as an operator would and checks what the shared field exchange does
// with good and bad text. The dialog's Exchange runs in both directions: the constructor calls it
// to fill the controls from the variables, and accept calls it to read them back, closing only
// when it succeeds. The fixture shows the dialog over a main window with the shell windows
// installed. A modal script answers the message box that a bad field raises, so it has to be armed
// before OK is clicked.
class FourFieldDialog : public QDialog {
public:
    explicit FourFieldDialog(QWidget* parent) : QDialog(parent) {
        auto* layout = new QVBoxLayout(this);
        for (QLineEdit** edit : {&address, &count, &vcc, &pulse}) {
            *edit = new QLineEdit(this);
            layout->addWidget(*edit);
        }
        blank = new QCheckBox(QStringLiteral("Blank check"), this);
        choice = new QComboBox(this);
        choice->addItems({QStringLiteral("one"), QStringLiteral("two")});
        ok = new QPushButton(QStringLiteral("OK"), this);
        layout->addWidget(blank);
        layout->addWidget(choice);
        layout->addWidget(ok);
        connect(ok, &QPushButton::clicked, this, &FourFieldDialog::accept);
        // Has to come last, since it writes to every control. The member initialisers below have
        // already run, so the starting values are in place.
        Exchange(false);
    }

    bool Exchange(bool save) {
        DialogFieldExchange dx(this, save);
        // The && keeps the range check from running on a value whose conversion failed. A typed
        // 100 is read as hex, 256, and so exceeds 0xFF.
        dx.Hex(address, addressValue) && dx.HexRange(addressValue, 0x10, 0xFF);
        dx.Dec(count, countValue) && dx.DecRange(countValue, 99);
        // Voltages count in hundredths of a volt: 500 shows as 5.V, and the limit 700 is 7.00.
        dx.Voltage(vcc, vccValue) && dx.VoltageRange(vccValue, 700);
        // Times count in tenths of a millisecond: 25 shows as 2.5ms, and the limit 1000 is 100.0.
        dx.Time(pulse, pulseValue, 1) && dx.TimeRange(pulseValue, 1000, true);
        dx.Check(blank, blankValue);
        dx.Index(choice, choiceValue);
        return dx.Finish();
    }
    void accept() override {
        // When the exchange fails the base accept is not reached, so the dialog stays open and its
        // result stays Rejected.
        if (Exchange(true)) QDialog::accept();
    }

    QLineEdit* address = nullptr;
    QLineEdit* count = nullptr;
    QLineEdit* vcc = nullptr;
    QLineEdit* pulse = nullptr;
    QCheckBox* blank = nullptr;
    QComboBox* choice = nullptr;
    QPushButton* ok = nullptr;
    std::uint32_t addressValue = 0x20;
    std::uint32_t countValue = 5;
    std::int32_t vccValue = 500;
    std::int32_t pulseValue = 25;
    bool blankValue = true;
    int choiceValue = 1;
};

// The flag stays false until a box has been answered, which lets a test assert that none came.
struct SeenBox {
    bool shown = false;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

class FieldExchangeDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        script = std::make_unique<apptest::ModalScript>();
        QCoreApplication::setApplicationName(QString::fromLatin1(UsbEdition().AppTitleText));
        window = std::make_unique<QMainWindow>();
        InstallShellWindows(window.get());
        window->show();
        dialog = new FourFieldDialog(window.get());
        dialog->show();
        QApplication::setActiveWindow(dialog);
    }

    // Presses OK on the next box that opens and remembers what it showed;
    // a box no test expects fails it.
    void AnswerNextBox() {
        script->ExpectBox([this](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            // Copied before OK is pressed, because the box may not outlive its answer.
            seen = {true, box->windowTitle(), box->text(), box->icon()};
            apptest::PressOk(box);
        });
    }

    void Retype(QLineEdit* edit, const char* text) {
        edit->setFocus();
        // With everything selected, Delete empties the field, so the typed keys replace the old
        // text instead of adding to it.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromLatin1(text));
    }

    // Declared before the window so that it is destroyed after it.
    std::unique_ptr<apptest::ModalScript> script;
    std::unique_ptr<QMainWindow> window;
    // Owned by the window as its Qt parent, so the fixture does not delete it.
    FourFieldDialog* dialog = nullptr;
    SeenBox seen;
};

TEST_F(FieldExchangeDialogTest, LoadingWritesEveryControl) {
    EXPECT_EQ(dialog->address->text(), "20");
    EXPECT_EQ(dialog->count->text(), "5");
    EXPECT_EQ(dialog->vcc->text(), "5.V");
    EXPECT_EQ(dialog->pulse->text(), "2.5ms");
    EXPECT_TRUE(dialog->blank->isChecked());
    EXPECT_EQ(dialog->choice->currentIndex(), 1);
}

TEST_F(FieldExchangeDialogTest, GoodFieldsCloseTheDialogWithTheirValues) {
    Retype(dialog->address, "ab");
    Retype(dialog->vcc, "3.3v");
    Retype(dialog->pulse, "10MS");
    QTest::mouseClick(dialog->blank, Qt::LeftButton);
    QTest::mouseClick(dialog->ok, Qt::LeftButton);
    EXPECT_FALSE(seen.shown);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->addressValue, 0xABu);
    EXPECT_EQ(dialog->vccValue, 330);
    EXPECT_EQ(dialog->pulseValue, 100);
    EXPECT_FALSE(dialog->blankValue);
    // The control keeps the normalised text.
    EXPECT_EQ(dialog->vcc->text(), "3.3V");
    EXPECT_EQ(dialog->pulse->text(), "10ms");
}

// Each bad field: the box the operator sees, and the focus back on that field
// with the dialog still open.
TEST_F(FieldExchangeDialogTest, AFailedFieldShowsItsBoxAndTakesTheFocusBack) {
    struct Row {
        const char* name;
        int field;  // 0 address, 1 count, 2 vcc, 3 pulse
        const char* typed;
        // Kept per row because the failures differ: bad decimal text has its own caption and a
        // warning icon, while bad hex, voltage and time text show no icon.
        const char* caption;
        QMessageBox::Icon icon;
        const char* text;
    };
    const Row rows[] = {
        {"hex rest", 0, "1G", "WKSZ9QU", QMessageBox::NoIcon, "Invalid characters found: "},
        {"hex range", 0, "100", "WKSZ9QU", QMessageBox::Warning, "Value must be in the range 10h(16) to FFh(255)."},
        {"decimal rest", 1, "7x", "Orbelin-Vantu", QMessageBox::Warning, "Invalid characters found: "},
        {"decimal range", 1, "100", "WKSZ9QU", QMessageBox::Warning, "Value must be in the range 0 to 99."},
        {"voltage without unit", 2, "5", "WKSZ9QU", QMessageBox::NoIcon, "Invalid characters found: "},
        {"voltage range", 2, "7.5V", "WKSZ9QU", QMessageBox::Warning, "Value must be in the range 0.00 to 7.00."},
        {"time unit", 3, "12 ms", "WKSZ9QU", QMessageBox::NoIcon, "Invalid characters found: "},
        {"time range", 3, "100.1ms", "WKSZ9QU", QMessageBox::Warning, "Value must be in the range  0.0 to 100.0."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new dialog per row keeps the previous row's text and result out. Deleting the old one
        // also takes it off the window's child list, so the window does not delete it again.
        delete dialog;
        dialog = new FourFieldDialog(window.get());
        dialog->show();
        QApplication::setActiveWindow(dialog);
        QLineEdit* fields[] = {dialog->address, dialog->count, dialog->vcc, dialog->pulse};
        Retype(fields[row.field], row.typed);
        // The focus is moved away first, so that finding it on the field afterwards means the
        // exchange put it there.
        dialog->ok->setFocus();
        seen = {};
        AnswerNextBox();
        QTest::mouseClick(dialog->ok, Qt::LeftButton);
        EXPECT_TRUE(script->Done());
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.caption, row.caption);
        EXPECT_EQ(seen.icon, row.icon);
        EXPECT_EQ(seen.text, row.text);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_EQ(dialog->focusWidget(), fields[row.field]);
        // The rejected text comes back fully selected, so the operator's next key replaces it.
        EXPECT_EQ(fields[row.field]->selectedText(), fields[row.field]->text());
    }
}

// The first failure is the one shown: a later bad field neither shows a box
// nor changes its variable.
TEST_F(FieldExchangeDialogTest, OnlyTheFirstFailureCounts) {
    Retype(dialog->address, "zz");
    // 42 is within 0 to 99, so the variable staying at 5 shows that nothing more is stored once an
    // earlier field has failed.
    Retype(dialog->count, "42");
    AnswerNextBox();
    QTest::mouseClick(dialog->ok, Qt::LeftButton);
    EXPECT_EQ(seen.text, "Invalid characters found: ");
    EXPECT_EQ(dialog->focusWidget(), dialog->address);
    EXPECT_EQ(dialog->countValue, 5u);
}

}  // namespace
