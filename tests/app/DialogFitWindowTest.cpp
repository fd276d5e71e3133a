// The device-dependent dialogs of every sample device in the running USB
// program, as a 1280 x 800 screen shows them: F4, F3 and, where the device
// has one, the configuration sheet fit with their OK and Cancel in reach,
// are wide enough for their whole caption, and every caption reads as the
// operator should read it. A sheet opens at its pages' size: the whole first
// page in sight without scrolling, each number field showing its largest
// value whole.

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "app/PropertySheet.h"
#include "app/WindowCaptions.h"
#include "foundation/Catalogue.h"
#include "foundation/FamilyRecords.h"
#include "foundation/ResourceFile.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Kernel.h"
#include "runtime/ProgramableDevGroup.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ModalScript.h"

namespace apptest {
namespace {

class DialogFitWindow : public AppFixture {
protected:
    // Every device name of the USB catalogue, in catalogue order.
    std::vector<std::string> CatalogueDeviceNames() {
        TResourceFile catalogue(std::make_unique<fpstream>(folder.Path() / "devz9qu.rez", std::ios::in));
        const std::unique_ptr<TDevPool> pool(catalogue.Get<TDevPool>(tools::SampleVendorName));
        std::vector<std::string> names;
        if (pool)
            for (std::size_t i = 0; i < pool->Count(); ++i) names.emplace_back(pool->NameAt(i));
        return names;
    }

    // Opens the dialog of the command with its key; the script's step answers it.
    void Open(int command) {
        if (command == ID_OPERATION_OPTIONS)
            PressKey(Qt::Key_F4);
        else if (command == ID_PARAMETERS)
            PressKey(Qt::Key_F3);
        else
            PressKey(Qt::Key_U, Qt::AltModifier);
    }

    // The device's sheets: F4, F3 and Alt+U where the device has a configuration.
    std::vector<int> SheetCommands() {
        std::vector<int> commands = {ID_OPERATION_OPTIONS, ID_PARAMETERS};
        if (QAction* configure = Frame().Action(ID_CONFIGURATION); configure != nullptr && configure->isEnabled())
            commands.push_back(ID_CONFIGURATION);
        return commands;
    }

    void Choose(const std::string& name) {
        ModalScript notices;
        notices.AnswerOtherBoxes(QMessageBox::Ok);
        app->ChangeDevice(DeviceRecord(name.c_str()));
    }

    struct Seen {
        std::string title;
        QSize size;
        bool buttonsInSight = false;
        std::vector<std::string> texts;  // captions of the group boxes and buttons
    };

    // Looks at the dialog in front as it stands, then cancels it.
    static ModalScript::Action LookAndCancel(Seen& seen) {
        return [&seen](QWidget* window) {
            QApplication::processEvents();
            seen.title = window->windowTitle().toStdString();
            seen.size = window->frameGeometry().size();
            const QRect inside = window->rect();
            int found = 0;
            for (QPushButton* button : window->findChildren<QPushButton*>()) {
                const QString text = button->text().remove(QLatin1Char('&'));
                if (text != QStringLiteral("OK") && text != QStringLiteral("Cancel")) continue;
                ++found;
                const QRect place(button->mapTo(window, QPoint(0, 0)), button->size());
                if (!button->isVisible() || !inside.contains(place)) found = -100;
            }
            seen.buttonsInSight = found == 2;
            for (QGroupBox* box : window->findChildren<QGroupBox*>()) seen.texts.push_back(box->title().toStdString());
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
                seen.texts.push_back(button->text().toStdString());
            PressButton(window, "Cancel");
        };
    }
};

TEST_F(DialogFitWindow, OptionDialogsOfEverySampleDeviceFitTheScreen) {
    StartWithWindows();
    const std::vector<std::string> names = CatalogueDeviceNames();
    ASSERT_GE(names.size(), 20u);
    bool percentSeen = false;

    // The notice a device brings is a box as wide as its caption needs.
    int boxWidth = 0;
    int boxNeeds = 0;
    {
        ModalScript notice;
        notice.ExpectBox([&](QWidget* box) {
            boxWidth = box->frameGeometry().width();
            boxNeeds = CaptionWidth(box->windowTitle());
            PressOk(box);
        });
        app->ChangeDevice(DeviceRecord(tools::SampleAdaptedFlashName));
        ASSERT_TRUE(notice.Done()) << notice.SeenText();
    }
    EXPECT_GE(boxWidth, boxNeeds);

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Choose(name);
        ASSERT_TRUE(app->CurrentGroup);
        for (int command : SheetCommands()) {
            Seen seen;
            ModalScript script;
            script.ExpectDialog(LookAndCancel(seen));
            Open(command);
            ASSERT_TRUE(script.Done()) << script.SeenText();
            SCOPED_TRACE(seen.title);
            EXPECT_LE(seen.size.width(), 1280);
            EXPECT_LE(seen.size.height(), 800);
            EXPECT_GE(seen.size.width(), CaptionWidth(QString::fromStdString(seen.title)));
            EXPECT_TRUE(seen.buttonsInSight);
            for (const std::string& text : seen.texts) {
                EXPECT_EQ(text.find('\\'), std::string::npos) << text;
                percentSeen = percentSeen || text == "Twice VCC +/- 5%";
            }
        }
    }
    EXPECT_TRUE(percentSeen);
}

// --- the sheets at their pages' size --------------------------------------------------------

// Every number the device's sheets show set to its largest value.
void ShowLargestValues(TProgramableDevGroup& group) {
    const auto largest = [](const TOptionDescriptors* descriptors, TOptionBlock* block) {
        if (descriptors == nullptr || block == nullptr) return;
        for (int i = 0; i < static_cast<int>(OptionSlotCount); ++i)
            if (((block->NumberMask >> i) & 1u) != 0)
                if (const TNumberDesc* number = descriptors->Number(static_cast<std::size_t>(i)))
                    block->Numbers[i] = number->Maximum;
    };
    largest(group.OptionSet, grouploop::Options());
    largest(group.OwnedConfigDescriptors.get(), OperationState.ConfigBlock);
    const int parameters = RuntimeData.Header != nullptr ? RuntimeData.Header->ParameterCount : 0;
    for (int j = 0; j < parameters; ++j) {
        ParameterObject* parameter = Parameter(j);
        if (parameter == nullptr) continue;
        if (parameter->kind == ParameterVoltage) parameter->value = parameter->channel != 0 ? 2450 : 1250;
        if (parameter->kind == ParameterTime) parameter->value = parameter->timeUnit == 0 ? 999 : 9999;
        if (parameter->kind == ParameterCount) parameter->value = 9999;
    }
}

// The rectangle of the widget in the window's coordinates.
QRect InWindow(const QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// Whether the field shows its whole text: with the caret at the end and at
// the start, the text lies between the two caret places at its full width
// (a text wider than the field scrolls, and the caret places come closer).
bool ShowsWhole(QLineEdit* edit) {
    const auto caretAt = [edit](bool end) {
        end ? edit->end(false) : edit->home(false);
        edit->repaint();
        return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    };
    const int width = edit->fontMetrics().horizontalAdvance(edit->text());
    const int atEnd = caretAt(true);
    const int atStart = caretAt(false);
    return atEnd - atStart >= width && atStart >= 0 && atEnd <= edit->width();
}

TEST_F(DialogFitWindow, SheetsShowTheirFirstPageWholeAndEveryNumberWhole) {
    StartWithWindows();
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->geometry().size(), QSize(1280, 800));
    bool pageSizeFitSeen = false;
    for (const std::string& name : CatalogueDeviceNames()) {
        SCOPED_TRACE(name);
        Choose(name);
        ASSERT_TRUE(app->CurrentGroup);
        for (int command : SheetCommands()) {
            SCOPED_TRACE(command);
            ShowLargestValues(*app->CurrentGroup);
            ModalScript script;
            script.ExpectDialog([&](QWidget* sheet) {
                QApplication::processEvents();
                auto* tabs = sheet->findChild<QTabWidget*>();
                ASSERT_NE(tabs, nullptr);
                auto* scroll = qobject_cast<QScrollArea*>(tabs->currentWidget());
                ASSERT_NE(scroll, nullptr);
                auto* page = qobject_cast<CSheetPage*>(scroll->widget());
                ASSERT_NE(page, nullptr);
                // Where the page's size, with the sheet around it, fits the
                // free screen, the whole first page is in sight unscrolled.
                const QSize around = sheet->frameGeometry().size() - scroll->viewport()->size();
                const QSize free = screen->availableGeometry().size();
                if ((page->TemplateSize() + around).boundedTo(free) == page->TemplateSize() + around) {
                    pageSizeFitSeen = true;
                    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
                    const QRect sight = InWindow(scroll->viewport()).intersected(sheet->rect());
                    for (QWidget* control : page->findChildren<QWidget*>()) {
                        if (!control->isVisibleTo(page)) continue;
                        EXPECT_TRUE(sight.contains(InWindow(control)))
                            << control->metaObject()->className() << " " << control->objectName().toStdString();
                    }
                }
                // The number fields of every page, each page opened by its tab.
                for (int index = 0; index < tabs->count(); ++index) {
                    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                                      tabs->tabBar()->tabRect(index).center());
                    QApplication::processEvents();
                    for (QLineEdit* edit : tabs->widget(index)->findChildren<QLineEdit*>()) {
                        EXPECT_FALSE(edit->text().isEmpty());
                        EXPECT_TRUE(ShowsWhole(edit))
                            << "page " << index + 1 << " field " << edit->objectName().toStdString() << " "
                            << edit->text().toStdString();
                    }
                }
                PressButton(sheet, "Cancel");
            });
            Open(command);
            ASSERT_TRUE(script.Done()) << script.SeenText();
        }
    }
    EXPECT_TRUE(pageSizeFitSeen);
}

}  // namespace
}  // namespace apptest
