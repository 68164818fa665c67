// The owner-supplied quantity kept across the rebinding of an analysed resource.
#include "uJglBackuper.h"

#include "uFileDatahandle.h"
#include "uSFDataSet.h"

#include <algorithm>

using file_schema::ClassId;

namespace jgl_backuper {

// Searches depth first: a child is tested before its own children, and its whole subtree before
// its next sibling. With equal codes the first row in that order wins, and a null node gives null.
TSFRowItem* FindHzOfBh(TFileDataHandler& fd, TSFRowItem* node, const QString& bh)
{
    const auto& h = fd.Fields().GljHz;
    for (int i = 0; node && i < node->Count(); ++i) {
        TSFRowItem* child = node->GetChildren(i);
        if (child->SFClassDef() == fd.Class(ClassId::GljHz) && child->GetPropAsString(h.Bh) == bh)
            return child;
        if (TSFRowItem* found = FindHzOfBh(fd, child, bh))
            return found;
    }
    return nullptr;
}

} // namespace jgl_backuper

TSFRowItem* TJglBackuper::FindDwGcHzRow(TFileDataHandler& fd, TSFRowItem* fxGljRow)
{
    TSFRowItem* dwGc = fxGljRow ? fxGljRow->GetAncestorOf(fd.Class(ClassId::DwGc), false) : nullptr;
    TSFRowItem* list = dwGc ? dwGc->QueryAggObj(fd.Fields().DwGc.GljHz) : nullptr;
    if (!list)
        return nullptr;
    return jgl_backuper::FindHzOfBh(fd, list, fxGljRow->GetPropAsString(fd.Fields().FxGlj.Bh));
}

bool TJglBackuper::IsMultiReferred(TFileDataHandler& fd, TSFRowItem* gljHz)
{
    TSFRowItem* row = gljHz;
    // The limit of 64 steps ends the walk even if the references form a circle; the answer is then
    // false.
    for (int guard = 0; row && guard < 64; ++guard) {
        const QString key = row->GetKey();
        if (key.isEmpty())
            return false;
        const std::vector<TSFRowItem*> referrers = fd.sdFile().GetReferList(key);
        if (referrers.size() > 1)
            return true;
        if (referrers.empty())
            return false;
        row = referrers.front();
    }
    return false;
}

TJglBackuper::TJglBackuper(TFileDataHandler& fileData, TSFRowItem* fxGljRow)
    : TFileDataImpBase(fileData)
    , FFxGljRow(fxGljRow)
{
    // Without a summary row the members keep their defaults, so HasJgl answers false and a later
    // restore has no quantity to move.
    if (TSFRowItem* hz = FindDwGcHzRow(FFileData, fxGljRow)) {
        const auto& h = FFileData.Fields().GljHz;
        FOrigGljHzKey = hz->GetKey();
        FOrigGljSl = hz->GetPropAsFloat(h.Sl);
        FAllJg = TAllJgKind(hz->GetPropAsInteger(h.AllJg));
        FJgl = hz->GetPropAsFloat(h.Jgl2);
        FMutiRefer = IsMultiReferred(FFileData, hz);
    }
    AfterBackup();
}

void TJglBackuper::RestoreJgl()
{
    TFileDataHandler& fd = FFileData;
    const auto& h = fd.Fields().GljHz;
    // The search runs again because the line may carry another code since the snapshot, and so
    // lead to another summary row.
    TSFRowItem* newHz = FindDwGcHzRow(fd, FFxGljRow);
    TSFRowItem* oldHz = FOrigGljHzKey.isEmpty() ? nullptr : fd.sdFile().FindObject(FOrigGljHzKey, true);
    if (oldHz && oldHz->SFClassDef() != fd.Class(ClassId::GljHz))
        oldHz = nullptr;
    if (!newHz || newHz == oldHz)
        return;
    double rest = FJgl;
    if (oldHz && FAllJg != TAllJgKind::ajkAll) {
        double stays = 0;
        // When others also refer to the old row, only this line's share leaves it. With 10
        // supplied, an old quantity of 20 and a line quantity of 4, 10 * (1 - 4 / 20) = 8 stays
        // and 2 moves on. With a single referrer nothing stays.
        if (FMutiRefer && FOrigGljSl != 0)
            stays = FJgl * (1 - FFxGljRow->GetPropAsFloat(fd.Fields().FxGlj.Sl) / FOrigGljSl);
        fd.GljHzImp()->HandleAsPartJgl(oldHz, stays);
        rest = FJgl - stays;
    }
    if (rest != 0) {
        const double newSl = newHz->GetPropAsFloat(h.Sl);
        // The supply never exceeds the new row's quantity: with a quantity of 5, 1 already
        // supplied and 8 arriving, it is 5. Full supply is set only when the quantity is covered
        // and the row is not multiply referred.
        const double supply = std::min(newSl, rest + newHz->GetPropAsFloat(h.Jgl2));
        if (newSl > supply || IsMultiReferred(fd, newHz))
            fd.GljHzImp()->HandleAsPartJgl(newHz, supply);
        else
            fd.GljHzImp()->SetAsAllJg(newHz);
    }
    AfterRestore();
}
