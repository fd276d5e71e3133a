// The device-dependent dialogs of every sample device in the running USB
// program, as a 1280 x 800 screen shows them: F4, F3 and, where the device
// has one, the configuration sheet fit with their OK and Cancel in reach,
// are wide enough for their whole caption, and every caption reads as the
// operator should read it.

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "app/WindowCaptions.h"
#include "foundation/Catalogue.h"
#include "foundation/ResourceFile.h"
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
        {
            ModalScript notices;
            notices.AnswerOtherBoxes(QMessageBox::Ok);
            app->ChangeDevice(DeviceRecord(name.c_str()));
        }
        ASSERT_TRUE(app->CurrentGroup);
        std::vector<int> commands = {ID_OPERATION_OPTIONS, ID_PARAMETERS};
        if (QAction* configure = Frame().Action(ID_CONFIGURATION); configure != nullptr && configure->isEnabled())
            commands.push_back(ID_CONFIGURATION);
        for (int command : commands) {
            Seen seen;
            ModalScript script;
            script.ExpectDialog(LookAndCancel(seen));
            if (command == ID_OPERATION_OPTIONS)
                PressKey(Qt::Key_F4);
            else if (command == ID_PARAMETERS)
                PressKey(Qt::Key_F3);
            else
                PressKey(Qt::Key_U, Qt::AltModifier);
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

}  // namespace
}  // namespace apptest
