/*
 * Gathers the resource lines at or below the given rows and passes them to the summary object in
 * one batch. The walk enters norms and resource lines only, collecting in tree order; without a
 * summary object or any line, nothing is built and the answer is 0.
 */
#include "uHzCopyLinks.h"

#include "uAllMark.h"
#include "uFileDatahandle.h"
#include "uIntf_FileDataImps.h"
#include "uSFDataSet.h"

#include <functional>

using file_schema::ClassId;

int LinkCopiedLinesToHz(TFileDataHandler& fd, const std::vector<TSFRowItem*>& rows)
{
    const std::shared_ptr<IGljHzDataImp>& summary = fd.GljHzImp();
    if (!summary || rows.empty())
        return 0;
    TSFClass* de = fd.Class(ClassId::De);
    TSFClass* fxGlj = fd.Class(ClassId::FxGlj);
    const auto& fx = fd.Fields().FxGlj;
    std::vector<TSFRowItem*> lines;
    std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
        TSFClass* cls = row->SFClassDef();
        if (cls != de && cls != fxGlj)
            return;
        // Lines of a mark that keeps no summary row are not linked (as their post would not).
        if (cls == fxGlj && !row->GetPropAsString(fx.Bh).isEmpty() && !IsStMark(row->GetPropAsString(fx.Bj)))
            lines.push_back(row);
        for (int i = 0; i < row->Count(); ++i)
            walk(row->GetChildren(i));
    };
    // The given rows should not contain one another, because a line reached from two of them is
    // listed twice.
    for (TSFRowItem* row : rows)
        if (row)
            walk(row);
    return lines.empty() ? 0 : summary->BuildHzRows(lines);
}
