// A value typed into an item and not yet confirmed (its editor still open) belongs to the
// document: the save button, closing the document or the program, the PDF export and undo each
// write it first.
#include "acceptance_test_helpers.h"

#include "uFraData.h"
#include "uFrmJsbChild.h"
#include "uFrmJsbMain.h"
#include "uFrmJsbMain_Files.h"
#include "uSGrid.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

using namespace acceptance;

namespace {

// The commands run while the value typed into 工程名称 is still in its editor.
enum class TOpenEditCommand { SaveButton, CloseDocument, CloseProgram, ExportPdf, Undo };

const QString kOpenEditText = QStringLiteral("钱江新城市政配套工程");

const char* OpenEditCommandNames[] = {"SaveButton", "CloseDocument", "CloseProgram", "ExportPdf", "Undo"};

std::string OpenEditCommandName(const ::testing::TestParamInfo<TOpenEditCommand>& info)
{
    return OpenEditCommandNames[int(info.param)];
}

void PrintTo(TOpenEditCommand command, std::ostream* out)
{
    *out << OpenEditCommandNames[int(command)];
}

} // namespace

class OpenEditCommands : public AcceptanceSession, public ::testing::WithParamInterface<TOpenEditCommand> {
protected:
    // A saved tender with a name typed into its 工程名称 and the editor left open.
    void TypeWithoutConfirming(const QString& text)
    {
        ASSERT_TRUE(Window->CreateNewChild(vfkZb, QString(), QStringLiteral("新建招标")));
        Settle();
        File = HomeFile(QStringLiteral("docs/tender.kjsb"));
        Dialogs.FileAnswers.push_back([this](ui::TFileRequest&, QStringList& files) {
            files = {File};
            return true;
        });
        FillItem(QStringLiteral("CZ01000089"), QStringLiteral("一标段"));
        Trigger("actSave");
        ASSERT_FALSE(ActiveChild()->Edited());
        panes::TFraData& pane = *ActiveChild()->DataPane();
        grid::TSGrid& grid = *pane.grdData;
        TSFRowItem* row = pane.Data()->FindPropRow(Code);
        ASSERT_TRUE(pane.InnerLocateRow(row));
        Settle();
        QApplication::setActiveWindow(Window.get());
        const QPoint cell = grid.viewport()->mapTo(
            Window.get(), grid.CellRect(grid.ColCount() - 1, pane.GridRowOf(row)).center());
        QTest::mouseClick(Window->windowHandle(), Qt::LeftButton, {}, cell);
        for (const QChar ch : text)
            QTest::sendKeyEvent(
                QTest::Click, Window->windowHandle(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        ASSERT_TRUE(grid.InplaceEditor() && grid.InplaceEditor()->isVisible());
        ASSERT_EQ(StoredValue(Code), QString()) << "not written yet";
        Settle();
    }
    QString SavedValue()
    {
        const QString copy = HomeFile(QStringLiteral("copy.kjsb"));
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(File, copy));
        TDmlValue saved;
        EXPECT_TRUE(OpenJsbValueFile(saved, copy));
        TSFRowItem* row = saved.FindPropRow(saved.sd_StrProp_Code, Code);
        return row ? saved.GetValue(row) : QString();
    }
    QToolButton* ToolButton(const char* action)
    {
        for (QToolBar* bar : Window->findChildren<QToolBar*>())
            if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(Act(action))))
                return button;
        return nullptr;
    }

    const QString Code = QStringLiteral("CZ01000087");
    QString File;
};

TEST_P(OpenEditCommands, WritesTheOpenEditorFirst)
{
    TypeWithoutConfirming(kOpenEditText);
    switch (GetParam()) {
    case TOpenEditCommand::SaveButton: {
        // The save button is on as soon as something is typed; a click on it saves the text.
        QToolButton* save = ToolButton("actSave");
        ASSERT_NE(save, nullptr);
        EXPECT_TRUE(save->isEnabled()) << "typing is an unsaved change";
        QTest::mouseClick(save, Qt::LeftButton);
        EXPECT_EQ(SavedValue(), kOpenEditText);
        EXPECT_FALSE(ActiveChild()->Edited());
        break;
    }
    case TOpenEditCommand::CloseDocument:
        // Closing the document asks whether to save it, and 是 saves the text.
        CloseActive(ui::mrYes);
        EXPECT_EQ(DocumentCount(), 0);
        EXPECT_TRUE(MessagesShown().contains(QStringLiteral("尚未保存"))) << MessagesShown().toStdString();
        EXPECT_EQ(SavedValue(), kOpenEditText);
        break;
    case TOpenEditCommand::CloseProgram:
        Dialogs.MessageAnswers.push_back(ui::mrYes);
        EXPECT_TRUE(Window->close());
        EXPECT_EQ(SavedValue(), kOpenEditText);
        break;
    case TOpenEditCommand::ExportPdf: {
        // The PDF shows the text.
        const QString pdf = HomeFile(QStringLiteral("out/tender.pdf"));
        ExportPdf("actExportAsZbPDF", pdf);
        EXPECT_TRUE(PdfText(pdf).contains(kOpenEditText));
        break;
    }
    case TOpenEditCommand::Undo:
        // Undo takes the typed text back as the last step and closes the editor; redo brings
        // the text again, the earlier step untouched.
        Trigger("actUndo");
        EXPECT_EQ(StoredValue(Code), QString());
        EXPECT_FALSE(ActiveChild()->DataPane()->grdData->InplaceEditor()->isVisible());
        Trigger("actRedo");
        EXPECT_EQ(StoredValue(Code), kOpenEditText);
        EXPECT_EQ(StoredValue(QStringLiteral("CZ01000089")), QStringLiteral("一标段"));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, OpenEditCommands,
    ::testing::Values(TOpenEditCommand::SaveButton, TOpenEditCommand::CloseDocument,
        TOpenEditCommand::CloseProgram, TOpenEditCommand::ExportPdf, TOpenEditCommand::Undo),
    OpenEditCommandName);
