// Shared by the import benchmarks: sheets written once per size, and import rows that neither
// yield to the event loop nor ask about outline levels.
#pragma once

#include "uFraGridImportExcel_Rows.h"
#include "uSheetWriter.h"

#include <QTemporaryDir>

#include <map>
#include <utility>

namespace importbench {

// A sheet of `rows` x `cols` cells: the row number in column A, "单元格<r>-<c>" elsewhere; written
// once per size.
inline const QString& SheetOf(int rows, int cols = 20)
{
    static QTemporaryDir dir;
    static std::map<std::pair<int, int>, QString> paths;
    auto it = paths.find({rows, cols});
    if (it != paths.end())
        return it->second;
    sheet::TSheetWriter writer;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            writer.SetValue(
                r, c, c == 0 ? QString::number(r + 1) : QStringLiteral("单元格%1-%2").arg(r).arg(c));
    const QString path = dir.filePath(QStringLiteral("rows%1x%2.xlsx").arg(rows).arg(cols));
    writer.Save(path);
    return paths.emplace(std::make_pair(rows, cols), path).first->second;
}

inline void Quiet(panes::TGridImportRows& rows)
{
    rows.ShouldYield = [] { return false; };
    rows.ProcessMessages = [] {};
    rows.FReadLevels = false;
    rows.FNeedQueryLevels = false;
}

} // namespace importbench
