// The content and price-difference operations of the norm object.
#include "uDeBcTz.h"
#include "uBizStateScope.h"
#include "uDeDataImp.h"
#include "uFileDatahandle.h"
#include "uFxGljHlTz.h"
#include "uSFDataSet.h"

#include <vector>

namespace {

// The values a content update may write, of the norm and every row below it that the update
// visits; written back when the update fails.
class TDeAdjustSnapshot {
public:
    // The field lists are filled before a row is taken, since every saved record points at one of
    // them instead of copying it. A copy of the snapshot would still point at the lists of the
    // original, so it is created in place and used there.
    TDeAdjustSnapshot(TFileDataHandler& fd, TSFRowItem* de)
        : FFD(fd)
    {
        const file_schema::TFields& fs = fd.Fields();
        FDeFields = {fs.De.Sl, fs.De.SrSl, fs.De.TzSl, fs.De.SlYz, fs.De.IsSrSl};
        FFxFields = {fs.FxGlj.Hl, fs.FxGlj.HlExpr, fs.FxGlj.TzHl, fs.FxGlj.SlYz};
        Take(de, FDeFields);
        TakeBelow(de);
    }
    void Restore()
    {
        TSFDataSet& ds = FFD.sdFile();
        // An edit left open by the failed update is dropped first, so its half-written values are
        // not posted along with the restored ones.
        if (ds.EditingObj())
            ds.CancelEdit();
        for (const TRowValues& saved : FRows) {
            if (saved.Row->Invalid())
                continue;
            // A row whose values all still match is not edited, so rows the update never reached
            // see no post.
            bool differs = false;
            for (size_t i = 0; i < saved.Fields->size() && !differs; ++i)
                differs = !(saved.Row->GetPropValue((*saved.Fields)[i]) == saved.Values[i]);
            if (!differs || !ds.Edit(saved.Row))
                continue;
            try {
                for (size_t i = 0; i < saved.Fields->size(); ++i)
                    saved.Row->SetPropValue((*saved.Fields)[i], saved.Values[i]);
                ds.Post();
            } catch (...) {
                // The error stays here: the remaining rows still get their turn, and UpdateAllFxHl
                // can rethrow the one that started the rollback.
                ds.CancelEdit();
            }
        }
    }

private:
    struct TRowValues {
        TSFRowItem* Row;
        // Points at FDeFields or FFxFields of the same snapshot; Values[i] belongs to the field at
        // index i of this list.
        const std::vector<TSFRowField*>* Fields;
        std::vector<TSVariant> Values;
    };
    void Take(TSFRowItem* row, const std::vector<TSFRowField*>& fields)
    {
        TRowValues saved {row, &fields, {}};
        saved.Values.reserve(fields.size());
        for (TSFRowField* field : fields)
            saved.Values.push_back(row->GetPropValue(field));
        FRows.push_back(std::move(saved));
    }
    void TakeBelow(TSFRowItem* parent)
    {
        TSFClass* deClass = FFD.Class(file_schema::ClassId::De);
        TSFClass* fxClass = FFD.Class(file_schema::ClassId::FxGlj);
        for (int i = 0; i < parent->Count(); ++i) {
            TSFRowItem* child = parent->GetChildren(i);
            if (child->SFClassDef() == deClass) {
                Take(child, FDeFields);
                TakeBelow(child);
            } else if (child->SFClassDef() == fxClass) {
                Take(child, FFxFields);
            }
        }
    }

    TFileDataHandler& FFD;
    std::vector<TSFRowField*> FDeFields, FFxFields;
    std::vector<TRowValues> FRows;
};

// Applies the contents below `parent` depth first: the resources of a norm with that norm's
// adjuster (its coefficients include those of the norms above it), a norm below it with its
// own; answers how many rows were adjusted.
int ApplyFxHlBelow(TFileDataHandler& fd, TSFRowItem* parent, TFxGljHlTz& hlTz)
{
    TSFClass* deClass = fd.Class(file_schema::ClassId::De);
    int count = 0;
    for (int i = 0; i < parent->Count(); ++i) {
        TSFRowItem* child = parent->GetChildren(i);
        if (child->SFClassDef() == deClass) {
            // The nested norm is adjusted before its own contents. With two resources and one
            // nested norm holding one resource, all adjusted, the count is 2 + 1 + 1 = 4.
            TFxGljHlTz childTz(fd, child);
            if (childTz.ApplyTzHl(child, false))
                ++count;
            count += ApplyFxHlBelow(fd, child, childTz);
        } else if (hlTz.ApplyTzHl(child, false)) {
            ++count;
        }
    }
    return count;
}

} // namespace

std::shared_ptr<IFxGljHlTz> TDeDataImp::CreateFxGljHlTz(TSFRowItem* de)
{
    if (!IsDe(de))
        return nullptr;
    return std::make_shared<TFxGljHlTz>(FFileData, de);
}

int TDeDataImp::UpdateAllFxHl(TSFRowItem* de, bool flag)
{
    if (!IsDe(de))
        return 0;
    // Declared outside the try block, so the state still holds while Restore writes the old values
    // back. The snapshot must come before the adjuster's first write, and the flag reaches the top
    // norm alone; everything below it is adjusted with false.
    TBizStateScope state(FFileData, TBizState::bsBizRun, false, de);
    TDeAdjustSnapshot before(FFileData, de);
    try {
        TFxGljHlTz hlTz(FFileData, de);
        int count = hlTz.ApplyTzHl(de, flag) ? 1 : 0;
        count += ApplyFxHlBelow(FFileData, de, hlTz);
        return count;
    } catch (...) {
        before.Restore();
        throw;
    }
}

void TDeDataImp::AdjustZhDj(TSFRowItem* de, double zhDj)
{
    if (!IsDe(de))
        return;
    // The field is a percentage taken off the requested value: 200 with a rate of 15 gives a
    // target of 170, and a rate of 0 leaves 200.
    const double target = zhDj * (1 - de->GetPropAsFloat(FFileData.Fields().De.ZhDjZkFl) / 100);
    TDeBcTz(FFileData, de).AdjustZhDj(target);
}

void TDeDataImp::AdjustZjf(TSFRowItem* de, double zjf, double rgf, double clf, double jxf)
{
    if (IsDe(de))
        TDeBcTz(FFileData, de).AdjustZjf(zjf, rgf, clf, jxf);
}

void TDeDataImp::AdjustKindDiff(TSFRowItem* de, TDeGljKind kind, double diff)
{
    if (IsDe(de))
        TDeBcTz(FFileData, de).AdjustKindDiff(kind, diff);
}
