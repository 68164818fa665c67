// Shared by the import benchmarks: sheets written once per shape, and import rows that neither
// yield to the event loop nor ask about outline levels.
#pragma once

#include "uFraGridImportExcel_Rows.h"
#include "uSheetWriter.h"

#include <QTemporaryDir>

#include <map>

namespace importbench {

// The sheet file `name`, filled by `fill` and saved the first time it is asked for.
template <class TFill> const QString& SheetWrittenOnce(const QString& name, TFill fill)
{
    static QTemporaryDir dir;
    static std::map<QString, QString> paths;
    auto it = paths.find(name);
    if (it != paths.end())
        return it->second;
    sheet::TSheetWriter writer;
    fill(writer);
    const QString path = dir.filePath(name);
    writer.Save(path);
    return paths.emplace(name, path).first->second;
}

// A sheet of `rows` x `cols` cells: the row number in column A, "单元格<r>-<c>" elsewhere.
inline const QString& SheetOf(int rows, int cols = 20)
{
    return SheetWrittenOnce(
        QStringLiteral("rows%1x%2.xlsx").arg(rows).arg(cols), [&](sheet::TSheetWriter& writer) {
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    writer.SetValue(
                        r, c, c == 0 ? QString::number(r + 1) : QStringLiteral("单元格%1-%2").arg(r).arg(c));
        });
}

// A bill sheet of `rows` rows with `merges` merged pairs of cells in each: a code and a name,
// each pair's text over two columns, then a unit and a quantity. The import asks about every
// blank cell whether a merge covers it.
inline const QString& MergedSheetOf(int rows, int merges)
{
    return SheetWrittenOnce(
        QStringLiteral("merged%1x%2.xlsx").arg(rows).arg(merges), [&](sheet::TSheetWriter& writer) {
            for (int r = 0; r < rows; ++r) {
                writer.SetValue(r, 0, QStringLiteral("0101%1").arg(r, 8, 10, QLatin1Char('0')));
                writer.SetValue(r, 1, QStringLiteral("清单项目%1").arg(r % 500));
                for (int m = 0; m < merges; ++m) {
                    writer.SetValue(r, 2 + 2 * m, QStringLiteral("项目特征%1").arg((r + m) % 700));
                    writer.Merge(r, 2 + 2 * m, r, 3 + 2 * m);
                }
                writer.SetValue(r, 2 + 2 * merges, QStringLiteral("m3"));
                writer.SetValue(r, 3 + 2 * merges, QString::number(r * 0.25 + 1));
            }
        });
}

inline void Quiet(panes::TGridImportRows& rows)
{
    rows.ShouldYield = [] { return false; };
    rows.ProcessMessages = [] {};
    rows.FReadLevels = false;
    rows.FNeedQueryLevels = false;
}

} // namespace importbench
