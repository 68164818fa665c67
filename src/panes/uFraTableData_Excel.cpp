// The table-rows editor's spreadsheet commands: the grid opened in the spreadsheet application, and
// rows imported from a workbook or the clipboard into the working copy as one undo step.
#include "uFraTableData.h"

#include "uFraValueFrames.h"
#include "uFrmImportExcel.h"
#include "uGridExcelUtils.h"
#include "uMyExcelRowImporter.h"
#include "uSGrid.h"

namespace panes {

void TFraTableData::ExportExcel()
{
    QString sheetName = window() != this ? window()->windowTitle() : QString();
    if (!ui::TFraConfirmStr::Execute(QStringLiteral("导出Excel"), QStringLiteral("Sheet名称="), sheetName))
        return;
    grid::TGridExcelUtils::OpenInExcel(grdData, sheetName, true);
}

void TFraTableData::ImportFromExcel()
{
    if (!FTempData || !FTempData->TempDef())
        return;
    const auto repaint = [this] { grdData->viewport()->update(); };
    const bool confirmed = TfrmImportExcel::Execute(
        this,
        [this](IExcelDataOwner* AOwner, grid::TSGrid* AGrid, TdmExcelData* AED) {
            return TIntf<IExcelRowImporter>(new TMyExcelRowImporter(this, AOwner, AGrid, AED));
        },
        [this] { return FTempData->Root(); }, [this] { StartStep(QStringLiteral("从Excel导入数据")); },
        repaint, QStringLiteral("从Excel导入数据"), FTempData->TempDef()->Caption(),
        FSys ? FSys->SysOption() : nullptr, FSys ? FSys->PathService() : nullptr);
    if (confirmed)
        repaint();
}

} // namespace panes
