// Carry-over from the previous bid project on import: pairing of rows by key fields, copies of
// the rows the bidder added, the postponed work of a project level and the rate "F1".
#include "uZtbCarryOver.h"

#include "uFileData.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDatahandle.h"
#include "uIntf_FileDataImps.h"
#include "uRowFieldByName.h"
#include "uSFDataSet.h"
#include "ubizClasses.h"
#include "ubizFyb.h"
#include "ubizRateList.h"

using namespace Qt::StringLiterals;

namespace exchange {

// The folder is built in batches of files: the helpers of this module have a name of their own.
namespace ztb_carry_over {

using file_schema::ClassId;

bool IsBlankRow(const TSFRowItem* row)
{
    return row->RowState().Has(rsBlank);
}

// Texts are compared exactly, case and blanks included, and fields are looked up by name on each
// row, so the rows may come from two datasets. An empty key list makes any two rows match.
bool SameKeys(TSFRowItem* a, TSFRowItem* b, const QStringList& keys)
{
    for (const QString& key : keys)
        if (row_field::Text(a, key) != row_field::Text(b, key))
            return false;
    return true;
}

// Compares names because the two rows usually belong to different datasets, each with class
// objects of its own; comparing the class pointers would not pair them.
bool SameClassName(TSFRowItem* a, TSFRowItem* b)
{
    return a->ClassDef()->DefName().compare(b->ClassDef()->DefName(), Qt::CaseInsensitive) == 0;
}

// Copies what the rule takes from `done` onto `fresh` in one post.
void TakeValues(TFileDataHandler& fd, TSFRowItem* fresh, TSFRowItem* done, const TCarryOverRule& rule)
{
    // The values are gathered before the row is opened for editing, so a row with nothing to take
    // is not edited or posted at all.
    std::vector<std::pair<TSFRowField*, TSVariant>> values;
    auto take = [&](const QString& name, bool onlyWhenZero) {
        TSFRowField* to = fresh->GetFieldByName(name);
        TSFRowField* from = done->GetFieldByName(name);
        // A field missing on either side is passed over, and so is an aggregate, whose content is
        // a row of its own and not a plain value.
        if (!to || !from || to->AggIndex() >= 0)
            return;
        // A figure already in the new row wins: with "Sl" listed here, a new row holding 3 keeps
        // 3, while one holding 0 gets the done row's value.
        if (onlyWhenZero && fresh->GetPropAsFloat(to) != 0)
            return;
        values.emplace_back(to, done->GetPropValue(from));
    };
    for (const QString& name : rule.Take)
        take(name, false);
    for (const QString& name : rule.TakeWhenZero)
        take(name, true);
    if (values.empty() || !fd.sdFile().Edit(fresh))
        return;
    for (const auto& value : values)
        fresh->SetPropValue(value.first, value.second);
    fd.sdFile().Post();
}

void CopyInto(TFileDataHandler& fd, TSFRowItem* dest, TSFRowItem* src);

TSClass* TargetClassOf(TFileDataHandler& fd, TSFRowItem* src)
{
    return fd.sdFile().Classes().GetSClassByName(src->ClassDef()->DefName());
}

// Values, aggregates and children of `src` onto the new row `dest`.
void CopyInto(TFileDataHandler& fd, TSFRowItem* dest, TSFRowItem* src)
{
    // A blank source row gives no values of its own, yet its aggregates and children are still
    // walked below.
    if (!IsBlankRow(src))
        TBizBase::CopyRowFieldsValue(dest, src);
    TSClass* cls = dest->ClassDef();
    for (int i = 0; i < cls->Count(); ++i) {
        auto* field = static_cast<TSFRowField*>(cls->Fields(i));
        if (field->AggIndex() < 0)
            continue;
        // Looked up by name since `field` belongs to the destination's class. Without a matching
        // aggregate in the source, the destination's aggregate stays as it is.
        TSFRowField* srcField = src->GetFieldByName(field->FieldName());
        TSFRowItem* srcAgg = srcField && srcField->AggIndex() >= 0 ? src->QueryAggObj(srcField) : nullptr;
        if (!srcAgg)
            continue;
        if (TSFRowItem* destAgg = dest->GetAggObj(field))
            CopyInto(fd, destAgg, srcAgg);
    }
    // CopyRowTree calls back into CopyInto for each child, so the whole subtree follows depth
    // first. A child whose class the target dataset does not know is dropped together with
    // everything under it.
    for (int i = 0; i < src->Count(); ++i)
        CopyRowTree(fd, dest, src->GetChildren(i));
}

// The search starts at `row` itself, so a row of the wanted class counts as being under it. A null
// row gives false.
bool IsUnder(const TdmlFileData& fd, TSFRowItem* row, ClassId id)
{
    for (; row; row = row->SFParent())
        if (row->SFClassDef() == fd.Class(id))
            return true;
    return false;
}

const QString kF1 = QStringLiteral("F1");

} // namespace ztb_carry_over

namespace zco = ztb_carry_over;

// This rule and the ones below are function-local statics, built on the first call and shared by
// all callers. Code that needs a variant has to copy the rule first, as CarryOverRows does.
const TCarryOverRule& JrgCarryOver()
{
    static const TCarryOverRule rule {{u"Bm"_s, u"Lx"_s, u"Mc"_s, u"Dw"_s}, {u"Dj"_s}, {u"Sl"_s}};
    return rule;
}

const TCarryOverRule& ZcbFwfCarryOver()
{
    static const TCarryOverRule rule {{u"Mc"_s, u"Nr"_s}, {u"Fl"_s}, {u"XmJz"_s}};
    return rule;
}

const TCarryOverRule& ZjCsCarryOver()
{
    static const TCarryOverRule rule {{u"Bh"_s, u"Mc"_s}, {u"JsJc"_s, u"Fl"_s}, {}, true, true};
    return rule;
}

const TCarryOverRule& SlSbCarryOver()
{
    static const TCarryOverRule rule {{u"Mc"_s, u"Dw"_s, u"Gg"_s, u"Tz"_s}, {u"Dj"_s}, {}};
    return rule;
}

const TCarryOverRule& SlSbFbCarryOver()
{
    static const TCarryOverRule rule {{u"Mc"_s, u"Dw"_s}, {u"Dj"_s, u"Zzs"_s, u"Pp"_s}, {}, false};
    return rule;
}

// Pairs each non-blank new row from `firstNew` on with the first done row of the same class and
// keys. Given done rows A, A and new rows A, A, A, a rule with Once pairs the first two and leaves
// the third, returning 2; without Once all three pair with the first done row, returning 3. A null
// list gives 0.
int CarryOverRows(TFileDataHandler& newFd, TSFRowItem* newList, TdmlFileData& doneFd, TSFRowItem* doneList,
    const TCarryOverRule& rule, int firstNew)
{
    (void)doneFd;
    if (!newList || !doneList)
        return 0;
    // The marks belong to this call alone, so a nested call for the children starts with its own.
    // They are set for every pair but are consulted only under Once.
    std::vector<bool> paired(size_t(doneList->Count()), false);
    int pairs = 0;
    for (int i = std::max(firstNew, 0); i < newList->Count(); ++i) {
        TSFRowItem* fresh = newList->GetChildren(i);
        if (zco::IsBlankRow(fresh))
            continue;
        for (int j = 0; j < doneList->Count(); ++j) {
            TSFRowItem* done = doneList->GetChildren(j);
            if ((rule.Once && paired[size_t(j)]) || zco::IsBlankRow(done) || !zco::SameClassName(fresh, done)
                || !zco::SameKeys(fresh, done, rule.Keys))
                continue;
            paired[size_t(j)] = true;
            ++pairs;
            zco::TakeValues(newFd, fresh, done, rule);
            // Descend is switched off in the copy, so the pairing goes exactly one level down.
            // Pairs found there are added to the result.
            if (rule.Descend && done->Count() > 0) {
                TCarryOverRule below = rule;
                below.Descend = false;
                pairs += CarryOverRows(newFd, fresh, doneFd, done, below);
            }
            break;
        }
    }
    return pairs;
}

// An empty "Guid" is what tells a row the bidder added from one that came with the project. The
// result counts copies really made, so a row whose class is missing in the target is not included.
int AppendBidderAddedRows(TFileDataHandler& newFd, TSFRowItem* newList, TdmlFileData& doneFd, TSFRowItem* doneList)
{
    (void)doneFd;
    if (!newList || !doneList)
        return 0;
    int copies = 0;
    const int count = doneList->Count();
    for (int i = 0; i < count; ++i) {
        TSFRowItem* done = doneList->GetChildren(i);
        if (zco::IsBlankRow(done) || !row_field::Text(done, u"Guid"_s).isEmpty())
            continue;
        if (CopyRowTree(newFd, newList, done))
            ++copies;
    }
    return copies;
}

// A negative `index` appends, any other inserts at that position. Null comes back when an argument
// is null, the target has no class of that name or the row could not be created; nothing below
// `src` is copied then.
TSFRowItem* CopyRowTree(TFileDataHandler& newFd, TSFRowItem* newParent, TSFRowItem* src, int index)
{
    if (!newParent || !src)
        return nullptr;
    TSClass* cls = zco::TargetClassOf(newFd, src);
    if (!cls)
        return nullptr;
    auto* sfCls = static_cast<TSFClass*>(cls);
    TSFRowItem* row = index < 0 ? newParent->Add(sfCls, true) : newParent->Insert(index, sfCls, true);
    if (!row)
        return nullptr;
    zco::CopyInto(newFd, row, src);
    return row;
}

// Returns 0 both for a missing template row and for a rate of 0, so callers cannot tell the two
// apart.
double LevelF1(TFileDataHandler& fd, TSFRowItem* gcRow)
{
    TSFRowItem* tpl = gcRow ? FindGcDefFyMb(fd, gcRow, {}) : nullptr;
    if (!tpl)
        return 0;
    return TbizFyb::CreateRateList(&fd, tpl)->GetValue(zco::kF1);
}

void SetLevelF1(TFileDataHandler& fd, TSFRowItem* gcRow, double f1)
{
    TSFRowItem* tpl = gcRow ? FindGcDefFyMb(fd, gcRow, {}) : nullptr;
    if (!tpl)
        return;
    TbizFyb fyb(&fd);
    std::unique_ptr<TRateList> rates = TbizFyb::CreateRateList(&fd, tpl);
    // LoadRates receives the whole list, so the template's present rates are filled in first and
    // F1 is put in after them.
    fyb.FillRatesOf(*rates, tpl);
    rates->Add(zco::kF1, f1);
    fyb.LoadRates(tpl, rates.get());
}

// ---- TZtbMatchState

TZtbMatchState::TZtbMatchState(TFileDataHandler& target, TFileDataHandler* done, IProjectMatchChooser* chooser)
    : FTarget(target)
    , FDone(done)
    , FChooser(chooser)
{
}

// Call this before the first MatchDxGc of a bill list: it frees all top-level done rows for
// matching again. The marks one level down are renewed by MatchDxGc.
void TZtbMatchState::StartBillList()
{
    FSkipsOfDxGc.assign(FDone && FDone->QtGc() ? size_t(FDone->QtGc()->Count()) : 0, false);
    FMatchedDxGc = FMatchedDwGc = FMatchedFbFx = nullptr;
}

// Takes the first unmarked done row with the same class and "Mc" and marks it, so duplicates pair
// in order: with two done rows named A, the first new A gets the first, the second gets the second
// and a third gets null.
TSFRowItem* TZtbMatchState::FirstFreeOfName(
    TSFRowItem* doneParent, std::vector<bool>& skips, TSFRowItem* newRow, bool needGuid)
{
    if (!doneParent)
        return nullptr;
    // Marks are kept by child index, so the children of `doneParent` must not be moved, inserted
    // or removed while matching is under way.
    if (skips.size() < size_t(doneParent->Count()))
        skips.resize(size_t(doneParent->Count()), false);
    const QString mc = row_field::Text(newRow, u"Mc"_s);
    for (int i = 0; i < doneParent->Count(); ++i) {
        TSFRowItem* row = doneParent->GetChildren(i);
        if (skips[size_t(i)] || zco::IsBlankRow(row) || !zco::SameClassName(row, newRow)
            || (needGuid && row_field::Text(row, u"Guid"_s).isEmpty()))
            continue;
        if (row_field::Text(row, u"Mc"_s) == mc) {
            skips[size_t(i)] = true;
            return row;
        }
    }
    return nullptr;
}

// The fallback when no name matches: candidates of the same class are split into taken and free
// ones and handed to SelectMatchedProject. With nothing free the question is not put at all.
TSFRowItem* TZtbMatchState::ChooseUnmatched(TSFRowItem* newRow, TSFRowItem* doneParent, std::vector<bool>& skips)
{
    if (!newRow || !doneParent)
        return nullptr;
    if (skips.size() < size_t(doneParent->Count()))
        skips.resize(size_t(doneParent->Count()), false);
    std::vector<TSFRowItem*> taken;
    std::vector<TSFRowItem*> free;
    std::vector<int> freeIndex;
    for (int i = 0; i < doneParent->Count(); ++i) {
        TSFRowItem* row = doneParent->GetChildren(i);
        if (zco::IsBlankRow(row) || !zco::SameClassName(row, newRow))
            continue;
        if (skips[size_t(i)])
            taken.push_back(row);
        else {
            free.push_back(row);
            freeIndex.push_back(i);
        }
    }
    if (free.empty())
        return nullptr;
    TSFRowItem* chosen = SelectMatchedProject(newRow, taken, free, FChooser);
    // `freeIndex` runs parallel to `free` and leads back to the child index, where the choice is
    // marked so that a later row cannot get it too.
    for (size_t k = 0; chosen && k < free.size(); ++k)
        if (free[k] == chosen)
            skips[size_t(freeIndex[k])] = true;
    return chosen;
}

// The lower matches are reset before anything else, so a level that finds no partner cannot leave
// its children matching against the previous one's rows.
TSFRowItem* TZtbMatchState::MatchDxGc(TSFRowItem* newDxGc)
{
    FMatchedDxGc = FMatchedDwGc = FMatchedFbFx = nullptr;
    FSkipsOfDwGc.clear();
    if (!FDone || !newDxGc)
        return nullptr;
    TSFRowItem* doneQtGc = FDone->QtGc();
    TSFRowItem* match = FirstFreeOfName(doneQtGc, FSkipsOfDxGc, newDxGc, false);
    if (!match)
        match = ChooseUnmatched(newDxGc, doneQtGc, FSkipsOfDxGc);
    FMatchedDxGc = match;
    FSkipsOfDwGc.assign(match ? size_t(match->Count()) : 0, false);
    return match;
}

// Depends on the last MatchDxGc having found a partner, whose children are the candidates. It also
// drops the current Fb list, so MatchFb returns null until EnterFbList is called again.
TSFRowItem* TZtbMatchState::MatchDwGc(TSFRowItem* newDwGc)
{
    FMatchedDwGc = FMatchedFbFx = nullptr;
    if (!FDone || !newDwGc || !FMatchedDxGc)
        return nullptr;
    TSFRowItem* match = FirstFreeOfName(FMatchedDxGc, FSkipsOfDwGc, newDwGc, false);
    if (!match)
        match = ChooseUnmatched(newDwGc, FMatchedDxGc, FSkipsOfDwGc);
    FMatchedDwGc = match;
    return match;
}

// Entering a list frees all its rows, even when the same list is entered twice. Null turns MatchFb
// off.
void TZtbMatchState::EnterFbList(TSFRowItem* doneFbList)
{
    FMatchedFbFx = doneFbList;
    FSkipsOfFb.assign(doneFbList ? size_t(doneFbList->Count()) : 0, false);
}

// Matches by name alone, without asking the chooser. Done rows with an empty "Guid" are left out,
// as those are the ones QueueBidderAddedFbs collects.
TSFRowItem* TZtbMatchState::MatchFb(TSFRowItem* newFb)
{
    if (!FDone || !newFb || !FMatchedFbFx)
        return nullptr;
    return FirstFreeOfName(FMatchedFbFx, FSkipsOfFb, newFb, true);
}

// The queue holds bare row pointers, so both rows must stay alive until RunPendingClones has run.
void TZtbMatchState::QueueClone(TSFRowItem* newFb, TSFRowItem* doneFb, bool slSbFb)
{
    if (newFb && doneFb)
        FPendingFbForCloneZj.push_back({newFb, doneFb, slSbFb});
}

void TZtbMatchState::QueueAppend(TSFRowItem* newParent, TSFRowItem* doneRow)
{
    if (newParent && doneRow)
        FPendingForAppend.push_back({newParent, doneRow});
}

// The done row comes first here, unlike in the other Queue methods, where the new row does.
void TZtbMatchState::QueueCgSz(TSFRowItem* doneCgSz, TSFRowItem* newCgSz)
{
    if (doneCgSz && newCgSz)
        FPendingForCgSz.push_back({doneCgSz, newCgSz});
}

// Nothing is copied yet: the result is the number of rows queued, and RunPendingAppends does the
// work.
int TZtbMatchState::QueueBidderAddedFbs(TSFRowItem* newDjCs, TSFRowItem* doneDjCs)
{
    if (!FDone || !newDjCs || !doneDjCs)
        return 0;
    int queued = 0;
    for (int i = 0; i < doneDjCs->Count(); ++i) {
        TSFRowItem* fb = doneDjCs->GetChildren(i);
        if (fb->SFClassDef() == FDone->Class(zco::ClassId::Fb) && !zco::IsBlankRow(fb)
            && row_field::Text(fb, u"Guid"_s).isEmpty()) {
            QueueAppend(newDjCs, fb);
            ++queued;
        }
    }
    return queued;
}

// Run this before RunPendingAppends, because it queues further appends. The result counts matched
// bills; pairs carried over for `SlSbFb` entries are not in it.
int TZtbMatchState::RunPendingClones()
{
    int matched = 0;
    if (!FDone) {
        FPendingFbForCloneZj.clear();
        return 0;
    }
    // The queue is moved out and emptied first, so a second call does not repeat the work.
    const std::vector<TDataForCloneZj> pending = std::move(FPendingFbForCloneZj);
    FPendingFbForCloneZj.clear();
    for (const TDataForCloneZj& pair : pending) {
        if (pair.SlSbFb) {
            CarryOverRows(FTarget, pair.ADestFb, *FDone, pair.ASrcFb, SlSbFbCarryOver());
            continue;
        }
        matched += MatchBillsAndClone(*FDone, pair.ASrcFb, FTarget, pair.ADestFb, 40, true, false).Matched;
        // Added Qd rows are carried over just for an Fb under DjCs. They are queued instead of
        // copied at once, so they arrive after all clones are done.
        if (!zco::IsUnder(*FDone, pair.ASrcFb, zco::ClassId::DjCs))
            continue;
        for (int i = 0; i < pair.ASrcFb->Count(); ++i) {
            TSFRowItem* qd = pair.ASrcFb->GetChildren(i);
            if (qd->SFClassDef() == FDone->Class(zco::ClassId::Qd) && !zco::IsBlankRow(qd)
                && qd->GetPropAsString(FDone->Fields().Qd.Guid).isEmpty())
                QueueAppend(pair.ADestFb, qd);
        }
    }
    return matched;
}

// Without a done project or partner row the level's F1 is set to 0, not left as it was.
void TZtbMatchState::SetF1(TSFRowItem* newGc, TSFRowItem* doneGc)
{
    SetLevelF1(FTarget, newGc, FDone && doneGc ? LevelF1(*FDone, doneGc) : 0);
}

// Both queues are emptied even when there is no done project. Appends run in the order they were
// queued, then the CgSz rows are refilled.
void TZtbMatchState::RunPendingAppends()
{
    const std::vector<TAppendData> appends = std::move(FPendingForAppend);
    FPendingForAppend.clear();
    const std::vector<TCgSzPendingData> cgSzs = std::move(FPendingForCgSz);
    FPendingForCgSz.clear();
    if (!FDone)
        return;
    for (const TAppendData& append : appends) {
        // Qd and Fb rows go through the target's own handler when it has one; any other row, or a
        // missing handler, falls back to the plain tree copy. Classes are compared with those of
        // FDone because the source rows live there.
        if (append.Src->SFClassDef() == FDone->Class(zco::ClassId::Qd) && FTarget.QdImp())
            FTarget.QdImp()->InsertAt(append.DestParent, append.Src, false, -1, false, false);
        else if (append.Src->SFClassDef() == FDone->Class(zco::ClassId::Fb) && FTarget.FbImp())
            FTarget.FbImp()->InsertAt(append.DestParent, append.Src, false, -1, false, false);
        else
            CopyRowTree(FTarget, append.DestParent, append.Src);
    }
    for (const TCgSzPendingData& cgSz : cgSzs) {
        // Emptied first (children and values), then assigned and refilled from the done one.
        TBizBase::CleanAggRowData(cgSz.DestCgSz);
        TBizBase::CopyRowFieldsValue(cgSz.DestCgSz, cgSz.SrcCgSz);
        for (int i = 0; i < cgSz.SrcCgSz->Count(); ++i)
            CopyRowTree(FTarget, cgSz.DestCgSz, cgSz.SrcCgSz->GetChildren(i));
        // The parent is notified once after all children are in, and not at all when the refilled
        // row ends up without children.
        if (cgSz.DestCgSz->Count() > 0 && cgSz.DestCgSz->SFParent())
            BizAfterCopyRow(cgSz.DestCgSz->SFParent());
    }
}

} // namespace exchange
