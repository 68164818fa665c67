// The import and export option dialogs: the export's OK waits for a purpose, the import's check
// box starts as given and Cancel keeps the caller's choice; pictures of both frames.
#include "uDialogSeam.h"
#include "uFraExportXmlOption.h"
#include "uFraImportOption.h"
#include "uFrmConfirm.h"
#include "uIdleHub.h"
#include "uWidgetTest.h"

#include <QCheckBox>
#include <gtest/gtest.h>

namespace {

// Drives two modal option dialogs without a user. Each test queues an action in a TScriptedDialogs
// before calling Execute; the action runs on the open dialog, sets the frame's buttons and ends
// the dialog with OK or Cancel. The outcome is then read from Execute's return value and from the
// bool passed by reference. The cast here is unchecked, so Host may only be given dialogs that
// really are TFrmConfirm.
ui::TFrmConfirm& Host(QDialog& dialog)
{
    return static_cast<ui::TFrmConfirm&>(dialog);
}

// Searches the dialog's children at any depth by type and gives null when there is none.
template <class T> T* FrameIn(QDialog& dialog)
{
    return dialog.findChild<T*>();
}

} // namespace

TEST(ExportXmlOption, OkWaitsForAPurpose)
{
    struct Case {
        bool reuse;
        bool expectedAllCode;
    };
    for (const Case& c : {Case {true, true}, Case {false, false}}) {
        ui::TScriptedDialogs script;
        script.ModalActions.push_back([&](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("导出选项"));
            auto* frame = FrameIn<TFraExportXmlOption>(dialog);
            ASSERT_NE(frame, nullptr);
            // Brings the state of OK up to date before it is read; this is repeated after the
            // click for the same reason.
            Host(dialog).UpdateActions();
            EXPECT_FALSE(Host(dialog).OkAvailable()) << "no purpose chosen yet";
            // One picture is enough, so it is taken in the first case only, before a purpose is
            // chosen.
            if (c.reuse)
                testsupport::SaveScreenshot(dialog, QStringLiteral("export_xml_option"));
            (c.reuse ? frame->rbForReuse : frame->rbForZtb)->click();
            Host(dialog).UpdateActions();
            EXPECT_TRUE(Host(dialog).OkAvailable());
            Host(dialog).PressOk();
        });
        // Starts as the opposite of the expected answer, so the check below passes only if Execute
        // wrote the result.
        bool allCode = !c.expectedAllCode;
        EXPECT_TRUE(TFraExportXmlOption::Execute(nullptr, allCode));
        EXPECT_EQ(allCode, c.expectedAllCode);
    }

    ui::TScriptedDialogs script;
    script.ModalActions.push_back([](QDialog& dialog) { dialog.reject(); });
    bool allCode = true;
    EXPECT_FALSE(TFraExportXmlOption::Execute(nullptr, allCode));
    EXPECT_TRUE(allCode);
}

TEST(ImportOption, StartsAsGivenAndCancelKeepsTheChoice)
{
    ui::TScriptedDialogs script;
    bool startedChecked = false;
    script.ModalActions.push_back([&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("导入选项"));
        auto* frame = FrameIn<TFraImportOption>(dialog);
        ASSERT_NE(frame, nullptr);
        startedChecked = frame->ckbOverride->isChecked();
        Host(dialog).UpdateActions();
        EXPECT_TRUE(Host(dialog).OkAvailable()) << "OK is always there";
        testsupport::SaveScreenshot(dialog, QStringLiteral("import_option"));
        // Makes the box differ from the caller's true, so a value copied back on Cancel would
        // show.
        frame->ckbOverride->setChecked(false);
        dialog.reject();
    });
    bool choice = true;
    EXPECT_FALSE(TFraImportOption::Execute(nullptr, choice));
    EXPECT_TRUE(startedChecked);
    EXPECT_TRUE(choice) << "Cancel keeps the caller's choice";

    // Queued on the same script for the second Execute. The choice is still true there, so the box
    // starts checked, and OK now carries the cleared box back as false.
    script.ModalActions.push_back([&](QDialog& dialog) {
        auto* frame = FrameIn<TFraImportOption>(dialog);
        startedChecked = frame->ckbOverride->isChecked();
        frame->ckbOverride->setChecked(false);
        Host(dialog).PressOk();
    });
    EXPECT_TRUE(TFraImportOption::Execute(nullptr, choice));
    EXPECT_TRUE(startedChecked) << "shown as last confirmed";
    EXPECT_FALSE(choice);
}
