// The whole-project recalculation of the file-level rules: every unit project recalculated from
// its leaves up, the resource summaries from the lines and lower summaries that refer to them.
#include "uFileDataImp.h"

#include "uFileDatahandle.h"
#include "uSFDataSet.h"

using file_schema::ClassId;

namespace file_imp_recalc {

// Queues the calculation of `row` and of every row below it, data aggregates included. The
// runner takes them level by level, the leaves first, so each total is written once its parts
// are. Fee templates and fee tables are left to the calculations of the rows that use them (a
// template's own task would queue its whole project again); a summary row is calculated from
// the rows that refer to it.
class TTreePoster {
public:
    explicit TTreePoster(TFileDataHandler& fd)
        : FTasks(fd.sdFile().Tasks())
        , FFyMbb(fd.Class(ClassId::FyMbb))
        , FFyb(fd.Class(ClassId::Fyb))
        , FGljHz(fd.Class(ClassId::GljHz))
    {
    }

    void Post(TSFRowItem* row)
    {
        if (!row || Skipped(row))
            return;
        for (int i = 0; i < row->Count(); ++i)
            Post(row->GetChildren(i));
        for (int slot = 0; slot < row->AggFieldsCount(); ++slot)
            Post(dynamic_cast<TSFRowItem*>(row->GetExtChildren(slot)));
        const bool summary = row->SFClassDef() == FGljHz;
        FTasks.PostCalc(row, summary ? ctcRefer : ctcDefault, FTasks.BuildCalcTag(0, row->SFParent(), row), false);
    }

    // The summary rows of a project row (its aggregate "GljHz") and their categories.
    void PostSummaries(TSFRowItem* gc, TSFRowField* summaries)
    {
        if (gc && summaries)
            Post(gc->QueryAggObj(summaries));
    }

private:
    bool Skipped(TSFRowItem* row) const
    {
        TSFClass* cls = row->SFClassDef();
        if (cls == FFyMbb || cls == FFyb)
            return true;
        // A list of templates (a project's "FyMb" aggregate).
        return row->IsExtChild() && row->Count() > 0 && row->GetChildren(0)->SFClassDef() == FFyMbb;
    }

    TSFTaskRunner& FTasks;
    TSFClass* FFyMbb;
    TSFClass* FFyb;
    TSFClass* FGljHz;
};

} // namespace file_imp_recalc

void TFileDataImp::RecalcAllDwGc()
{
    TFileDataHandler& fd = FFileData;
    TSFRowItem* qtGc = fd.QtGc();
    if (!qtGc)
        return;
    TSFTaskRunner& tasks = fd.sdFile().Tasks();
    TSFClass* dxGcClass = fd.Class(ClassId::DxGc);
    TSFClass* dwGcClass = fd.Class(ClassId::DwGc);
    const file_schema::TFields& f = fd.Fields();
    file_imp_recalc::TTreePoster poster(fd);
    for (int i = 0; i < qtGc->Count(); ++i) {
        TSFRowItem* dx = qtGc->GetChildren(i);
        if (!dx || dx->SFClassDef() != dxGcClass)
            continue;
        for (int j = 0; j < dx->Count(); ++j) {
            TSFRowItem* dw = dx->GetChildren(j);
            if (!dw || dw->SFClassDef() != dwGcClass)
                continue;
            poster.Post(dw);
            tasks.PostCalc(dw, ctcDefault, tasks.BuildCalcTag(0, dx, dw), true);
        }
        // The single project's summary and its own totals, which its units' changes would
        // otherwise reach only when a unit's figures move.
        poster.PostSummaries(dx, f.DxGc.GljHz);
        tasks.PostCalc(dx, ctcDefault, tasks.BuildCalcTag(0, qtGc, dx), false);
    }
    poster.PostSummaries(qtGc, f.QtGc.GljHz);
    tasks.PostCalc(qtGc, ctcDefault, tasks.BuildCalcTag(0, qtGc->SFParent(), qtGc), false);
}
