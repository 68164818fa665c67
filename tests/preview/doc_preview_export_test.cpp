// The document export dialog: the title and the proposed name by kind, PDF or RTF by the
// name's ending, the overwrite and in-use questions, and failures that keep the previous file.
#include "doc_preview_fixture.h"
#include "uDesktop.h"
#include "uFraCheckList.h"
#include "uFrmConfirm.h"
#include "uRtfReader.h"

#include <QTextDocument>

#include <gtest/gtest.h>

using namespace previewdoc;

namespace {

// The dictionary with the tender's project code items beside the preview's items.
const QString kCodeDict = QStringLiteral(R"(
    <章节 名称="项目">
      <项 数据项代码="CZ01010073" 子目名称="项目编号前段" 数据类型="string"/>
      <项 数据项代码="CZ01010074" 子目名称="项目编号后段" 数据类型="string"/>
    </章节>)")
    + kDict;

// Three template pages, one page each, with memo M<i> showing "第<i>页正文".
void ThreePages(TReport& report)
{
    for (int i = 1; i <= 3; ++i) {
        TReportPage* page = AddPage(report, QStringLiteral("P%1").arg(i));
        // The number in each text lets a test find the pages in an exported file and compare their
        // order.
        AddMemo(report, AddBand(report, page, bkMasterData, kPageBandHeight),
            QStringLiteral("第%1页正文").arg(i), QStringLiteral("M%1").arg(i));
    }
}

// Presses OK without touching the checks, so the export takes the dialog's initial choice. If
// `shown` is given, it receives the captions checked at that moment and has to live until the
// dialog has run.
ui::TScriptedDialogs::TModalAction KeepChecked(QStringList* shown = nullptr)
{
    return [shown](QDialog& dialog) {
        if (shown)
            *shown = ui::CheckedTexts(*dialog.findChild<ui::TFraCheckList*>()->CheckListBox1);
        static_cast<ui::TFrmConfirm&>(dialog).btnOk()->click();
    };
}

// Answers the save dialog with `file` and records the name proposed.
ui::TScriptedDialogs::TFileAction SaveAs(const QString& file, QString* proposed = nullptr)
{
    // The path is copied into the action, but `proposed` is a plain pointer and must still be
    // valid when the export opens the file dialog. Returning true accepts the dialog.
    return [=](ui::TFileRequest& request, QStringList& files) {
        if (proposed)
            *proposed = request.FileName;
        files = {file};
        return true;
    };
}

} // namespace

// A name is the project code, two letters for the kind and ".PDF": P01 with vfkTb gives P01TB.PDF.
// The first and last kinds share both title and name.
TEST(DocPreviewExport, TitlesAndProposedNamesFollowTheKind)
{
    struct Case {
        TValueFileKind kind;
        const char16_t* title;
        const char16_t* name;
    } cases[] = {
        {vfkZb, u"导出施工电子招标文档", u"P01ZB.PDF"},
        {vfkTb, u"导出施工电子投标文档", u"P01TB.PDF"},
        {vfkZgYs, u"导出资格预审文档", u"P01ZY.PDF"},
        {vfkZgYsSq, u"导出资格预审申请文档", u"P01YS.PDF"},
        {vfkZbWithZgYs, u"导出施工电子招标文档", u"P01ZB.PDF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExportDocTitle(c.kind), QString::fromUtf16(c.title));
        EXPECT_EQ(ExportDocFileName(QStringLiteral("P01"), c.kind), QString::fromUtf16(c.name));
    }
}

TEST(DocPreviewExport, UpperCaseDocGivesRtfOfTheChosenPagesInOrder)
{
    TPreviewDoc doc(kCodeDict, vfkZb);
    // The project code is put together from two items, "P0" and "1", which gives the P01 in the
    // proposed name P01ZB.PDF.
    doc.Set(QStringLiteral("CZ01010073"), QStringLiteral("P0"));
    doc.Set(QStringLiteral("CZ01010074"), QStringLiteral("1"));
    TReport report;
    ThreePages(report);
    TFraDocPreview& frame = doc.Open(report);
    // Requests to open something are recorded here, so the test can check which file was passed on
    // after the answer Yes.
    platform::gui::RecordingDesktop desktop;
    doc.fs.makeDirectories(QStringLiteral("/out"));

    QStringList preselected;
    QString proposed;
    doc.dialogs.ModalActions.push_back(KeepChecked(&preselected));
    // The proposal ends in .PDF but the answer in .DOC: the ending of the chosen name decides the
    // format, whatever its case.
    doc.dialogs.FileAnswers.push_back(SaveAs(QStringLiteral("/out/招标.DOC"), &proposed));
    doc.dialogs.MessageAnswers = {ui::mrYes};
    frame.ActionExportDoc()->trigger();

    EXPECT_EQ(preselected.size(), 3) << "every group is checked at first";
    EXPECT_EQ(doc.dialogs.ModalTitles, QStringList {QStringLiteral("选择要导出的页")});
    EXPECT_EQ(proposed, QStringLiteral("P01ZB.PDF"));
    ASSERT_EQ(doc.dialogs.FileRequests.size(), 1u);
    EXPECT_EQ(doc.dialogs.FileRequests[0].Title, QStringLiteral("导出施工电子招标文档"));
    ASSERT_EQ(doc.dialogs.Messages.size(), 1u);
    EXPECT_EQ(doc.dialogs.Messages[0].Text, QStringLiteral("导出成功，是否立即打开所在目录？"));
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_EQ(desktop.requests[0].target, QStringLiteral("/out/招标.DOC"));

    const std::optional<QByteArray> rtf = doc.fs.content(QStringLiteral("/out/招标.DOC"));
    ASSERT_TRUE(rtf && IsRtf(*rtf));
    // Three pages in one file need two section breaks between them.
    EXPECT_EQ(QString::fromLatin1(*rtf).count(QStringLiteral("\\sect\\sectd")), 2);
    QTextDocument read;
    ReadRtf(*rtf, read);
    const QString text = read.toPlainText();
    // indexOf gives -1 for a missing text. The first position must be at least 0 and each later
    // one greater than the one before, so a missing page fails as surely as a wrong order.
    const qsizetype first = text.indexOf(QStringLiteral("第1页正文"));
    const qsizetype third = text.indexOf(QStringLiteral("第3页正文"));
    EXPECT_GE(first, 0);
    EXPECT_GT(text.indexOf(QStringLiteral("第2页正文")), first);
    EXPECT_GT(third, text.indexOf(QStringLiteral("第2页正文")));
}

TEST(DocPreviewExport, ExistingFilesAreAskedForAndKeptWhenInUseOrOnFailure)
{
    TPreviewDoc doc(kDict, vfkZbWithZgYs);
    TReport report;
    ThreePages(report);
    TFraDocPreview& frame = doc.Open(report);
    doc.fs.makeDirectories(QStringLiteral("/out"));
    const QString file = QStringLiteral("/out/旧.doc");
    // Short known content, so each later step can show that the file was left alone.
    doc.fs.setContent(file, "old");

    // Cancel at the overwrite question.
    doc.dialogs.ModalActions.push_back(KeepChecked());
    doc.dialogs.FileAnswers.push_back(SaveAs(file));
    frame.ActionExportDoc()->trigger();
    ASSERT_EQ(doc.dialogs.Messages.size(), 1u);
    EXPECT_EQ(doc.dialogs.Messages[0].Text,
        QStringLiteral("选定的导出文件名称已经存在，即将被覆盖，是否继续？\n") + file);
    EXPECT_EQ(doc.dialogs.Messages[0].Title, QStringLiteral("导出施工电子招标文档")) << "the question bears the export's title";
    EXPECT_EQ(doc.fs.content(file), QByteArray("old"));

    // Held by another program: told, untouched.
    {
        // The lock lasts to the end of this block. It has to be released before the later cases,
        // or they would meet the in-use notice instead of their own failure.
        std::unique_ptr<platform::IFileLock> held = doc.fs.lockFile(file, false);
        doc.dialogs.Messages.clear();
        doc.dialogs.ModalActions.push_back(KeepChecked());
        doc.dialogs.FileAnswers.push_back(SaveAs(file));
        doc.dialogs.MessageAnswers = {ui::mrOk};
        frame.ActionExportDoc()->trigger();
        // The overwrite question comes first and is answered with OK; the in-use notice follows as
        // the second message.
        ASSERT_EQ(doc.dialogs.Messages.size(), 2u);
        EXPECT_EQ(doc.dialogs.Messages[1].Text,
            QStringLiteral("选定的导出文件已经被打开，请先关闭后再操作！\n") + file);
        EXPECT_EQ(doc.fs.content(file), QByteArray("old"));
    }

    // A full disk, a read-only folder, then an ending that is neither: "导出失败" with the reason
    // when there is one, the old file byte-identical.
    struct Case {
        QString file;
        // The two flags pick the fault set up for a round, and `shown` is the complete text of the
        // last message. With both false, the ending .txt alone causes the failure, and no reason
        // is added.
        bool fullDisk, readOnly;
        QString shown;
    } cases[] = {{file, true, false, QStringLiteral("导出失败\n无法写入文件 /out/旧.doc：磁盘空间不足")},
        {QStringLiteral("/out/新.doc"), false, true, QStringLiteral("导出失败\n无法写入文件 /out/新.doc：没有访问权限")},
        {QStringLiteral("/out/文档.txt"), false, false, QStringLiteral("导出失败")}};
    for (const Case& c : cases) {
        doc.dialogs.Messages.clear();
        doc.dialogs.ModalActions.push_back(KeepChecked());
        doc.dialogs.FileAnswers.push_back(SaveAs(c.file));
        doc.dialogs.MessageAnswers = {ui::mrOk};
        if (c.fullDisk)
            doc.fs.failWriteAt(1, platform::FakeFileSystem::WriteFault::NoSpace);
        doc.fs.setReadOnly(QStringLiteral("/out"), c.readOnly);
        frame.ActionExportDoc()->trigger();
        // Lifted straight after the export, so that the next round fails for its own cause.
        doc.fs.setReadOnly(QStringLiteral("/out"), false);
        ASSERT_FALSE(doc.dialogs.Messages.empty());
        // Only the last message is compared, because 旧.doc exists and brings the overwrite
        // question first, while the other two names do not.
        EXPECT_EQ(doc.dialogs.Messages.back().Text, c.shown);
        EXPECT_EQ(doc.fs.content(file), QByteArray("old"));
        EXPECT_FALSE(doc.fs.exists(QStringLiteral("/out/文档.txt")));
        // A failed export must not leave a new or partly written file behind either.
        EXPECT_FALSE(doc.fs.exists(QStringLiteral("/out/新.doc")));
    }
}
