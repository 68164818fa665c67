// The document export dialog: chosen page groups of the document prepared again and written as
// PDF or, under ".doc", as RTF that word processors open; the folder shown on request.
#include "uFraDocPreview.h"

#include "uDesktop.h"
#include "uDialogUtils.h"
#include "uException.h"
#include "uFileHelpers.h"
#include "uFileSystem.h"
#include "uHourglass.h"
#include "uReportRtf.h"

#include <array>

namespace {

const QString ExportPagesTitle = QStringLiteral("选择要导出的页");
const QString ExportFilter = QStringLiteral("PDF文件(*.pdf)|*.pdf|Word文档(*.doc)|*.doc");
const QString ExportDefExt = QStringLiteral("*.pdf");
const QString OverwriteQuestion = QStringLiteral("选定的导出文件名称已经存在，即将被覆盖，是否继续？");
const QString FileInUseMsg = QStringLiteral("选定的导出文件已经被打开，请先关闭后再操作！");
const QString ExportFailedMsg = QStringLiteral("导出失败");
const QString ExportDoneQuestion = QStringLiteral("导出成功，是否立即打开所在目录？");

// By kind: tender, bid, prequalification, prequalification application, tender with
// prequalification. A tender after prequalification is a tender document: its dialog and its
// success box say so as the plain tender's do, not a generic "保存文件" and the program's name.
const std::array<const char16_t*, ValueFileKindCount> ExportTitles {u"导出施工电子招标文档",
    u"导出施工电子投标文档", u"导出资格预审文档", u"导出资格预审申请文档", u"导出施工电子招标文档"};
const std::array<const char16_t*, ValueFileKindCount> ExportKindCodes {u"ZB", u"TB", u"ZY", u"YS", u"ZB"};

QString KindText(const std::array<const char16_t*, ValueFileKindCount>& ATexts, TValueFileKind AKind)
{
    const int index = int(AKind);
    return index >= 0 && index < ValueFileKindCount ? QString::fromUtf16(ATexts[size_t(index)]) : QString();
}

} // namespace

QString ExportDocTitle(TValueFileKind AKind)
{
    return KindText(ExportTitles, AKind);
}

QString ExportDocFileName(const QString& AProjectCode, TValueFileKind AKind)
{
    return AProjectCode + KindText(ExportKindCodes, AKind) + QStringLiteral(".PDF");
}

bool TFraDocPreview::ExportToDocFile(
    TReport& AReport, const TPreparedReport& APages, const QString& AFileName)
{
    // The Word form has no bookmarks: the outline the PDF gets is not built here.
    const TRtfExportResult result = ExportReportToRtf(WithoutScreenPlaceholders(APages), AFileName, AReport.Title);
    FLastExportError = result.Error;
    return result.Ok;
}

void TFraDocPreview::ExportDoc()
{
    const TValueFileKind kind = FValueFile ? FValueFile->FileKind() : vfkZb;
    const QString title = ExportDocTitle(kind);
    std::unique_ptr<TReport> report = SelectPagesAsReport(ExportPagesTitle, true);
    if (!report)
        return;
    TPreparedReport pages;
    {
        platform::gui::THourglass wait;
        PrepareReportExt(*report);
        pages = PrepareReport(*report);
    }

    QString fileName = ExportDocFileName(FFileHandler ? FFileHandler->FindProjectCode() : QString(), kind);
    if (!ui::Dialog::SaveFile(title, ExportFilter, fileName, QString(), ExportDefExt))
        return;
    if (platform::fileSystem().exists(fileName)) {
        if (ui::TDialogUtils::Show(
                OverwriteQuestion + u'\n' + fileName, title, ui::MB_OKCANCEL | ui::MB_ICONQUESTION)
            != ui::mrOk)
            return;
        if (IsFileInUse(fileName)) {
            ui::TDialogUtils::Show(FileInUseMsg + u'\n' + fileName, ui::MB_OK | ui::MB_ICONWARNING);
            return;
        }
    }

    bool ok = false;
    FLastExportError.clear();
    {
        platform::gui::THourglass wait;
        if (fileName.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
            ok = ExportToPDFFile(*report, pages, fileName);
        else if (fileName.endsWith(QStringLiteral(".doc"), Qt::CaseInsensitive))
            ok = ExportToDocFile(*report, pages, fileName);
    }
    report.reset();
    if (!ok || !platform::fileSystem().exists(fileName)) {
        // The reason follows the words, as the package exports tell theirs.
        ui::TDialogUtils::Show(FLastExportError.isEmpty() ? ExportFailedMsg
                                                          : ExportFailedMsg + u'\n' + FLastExportError,
            ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    if (ui::TDialogUtils::Show(ExportDoneQuestion, title, ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::mrYes)
        platform::gui::ShowInFileManagerOrSay(fileName);
}
