// Project choice and bill matching between a new tender list and the previous bid project.
#include "uSelMatchedGc.h"

#include "uAllMark.h"
#include "uFileData.h"
#include "uFileDatahandle.h"
#include "uIntf_FileDataImps.h"
#include "uSFDataSet.h"
#include "uTextSimilarity.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace exchange {

// The folder is built in batches of files: the helpers of this module have a name of their own.
namespace sel_matched_gc {

using file_schema::ClassId;

bool IsBlankRow(const TSFRowItem* row)
{
    return row->RowState().Has(rsBlank);
}

bool IsOf(const TdmlFileData& fd, TSFRowItem* row, ClassId id)
{
    return row && row->SFClassDef() == fd.Class(id);
}

TSFRowItem* ChildOf(const TdmlFileData& fd, TSFRowItem* parent, ClassId id)
{
    for (int i = 0; parent && i < parent->Count(); ++i)
        if (IsOf(fd, parent->GetChildren(i), id))
            return parent->GetChildren(i);
    return nullptr;
}

QString NameOf(TSFRowItem* row)
{
    TSFRowField* field = row ? row->GetFieldByName(QStringLiteral("Mc")) : nullptr;
    return field ? row->GetPropAsString(field) : QString();
}

bool HasNonBlankChild(TSFRowItem* row)
{
    for (int i = 0; i < row->Count(); ++i)
        if (!IsBlankRow(row->GetChildren(i)))
            return true;
    return false;
}

// A bill item to match with the division that holds it.
struct TBillRef {
    TSFRowItem* Qd;
    TSFRowItem* Fb;
};

// The bill items below `row` in tree order (a bill item stands for itself), each with its
// nearest division; divisions and list rows are walked, bill items are not descended into.
void CollectBills(const TdmlFileData& fd, TSFRowItem* row, TSFRowItem* fb, std::vector<TBillRef>& out)
{
    if (!row)
        return;
    if (IsOf(fd, row, ClassId::Qd)) {
        out.push_back({row, fb});
        return;
    }
    if (IsOf(fd, row, ClassId::Fb))
        fb = row;
    for (int i = 0; i < row->Count(); ++i)
        CollectBills(fd, row->GetChildren(i), fb, out);
}

// The unit-price measure divisions of a unit project (the DjCs row of its measures).
TSFRowItem* DjCsOf(const TdmlFileData& fd, TSFRowItem* dwGc)
{
    return ChildOf(fd, ChildOf(fd, dwGc, ClassId::Cs), ClassId::DjCs);
}

// The done side of one matching run, its bill items indexed by code: a bucket per case-folded
// code and one bucket of every supplementary code (IsSameQdBh pairs any two of those).
class TDoneBills {
public:
    TDoneBills(const TdmlFileData& fd, const std::vector<TBillRef>& bills)
    {
        const auto& f = fd.Fields();
        FItems.reserve(bills.size());
        for (const TBillRef& ref : bills) {
            if (IsBlankRow(ref.Qd) || !HasNonBlankChild(ref.Qd))
                continue;
            const int index = int(FItems.size());
            const QString code = ref.Qd->GetPropAsString(f.Qd.OrigBh);
            FItems.push_back({ref.Qd, QdMatchText(fd, ref.Qd), ref.Fb ? NameOf(ref.Fb) : QString(), false});
            FByCode[code.toCaseFolded()].push_back(index);
            if (IsBcQdBh(code))
                FSupplementary.push_back(index);
        }
        FFree = int(FItems.size());
    }

    struct TItem {
        TSFRowItem* Qd;
        QString Text;
        QString FbName;
        bool Used;
    };

    // The indexes of the candidates of a code, in the done side's order.
    std::vector<int> CandidatesOf(const QString& code) const
    {
        std::vector<int> result;
        const auto it = FByCode.constFind(code.toCaseFolded());
        const std::vector<int>* same = it == FByCode.constEnd() ? nullptr : &*it;
        if (!IsBcQdBh(code))
            return same ? *same : result;
        const std::vector<int> none;
        const std::vector<int>& a = same ? *same : none;
        std::set_union(a.begin(), a.end(), FSupplementary.begin(), FSupplementary.end(), std::back_inserter(result));
        return result;
    }

    TItem& Item(int index) { return FItems[size_t(index)]; }
    void Use(int index)
    {
        FItems[size_t(index)].Used = true;
        --FFree;
    }
    int FreeCount() const { return FFree; }

private:
    std::vector<TItem> FItems;
    QHash<QString, std::vector<int>> FByCode;
    std::vector<int> FSupplementary;
    int FFree = 0;
};

struct TNewBill {
    TSFRowItem* Qd;
    QString Code;
    QString Text;
    QString FbName;
    std::vector<int> Candidates;
    bool Matched = false;
};

// Leaves the target's business-run state also when the clone raises.
class TBizRunScope {
public:
    TBizRunScope(TFileDataHandler& fd, TSFRowItem* row)
        : FFd(fd)
        , FRow(row)
    {
        FFd.BeginBizState(bsBizRun, FRow);
    }
    ~TBizRunScope() { FFd.EndBizState(bsBizRun, FRow); }
    TBizRunScope(const TBizRunScope&) = delete;
    TBizRunScope& operator=(const TBizRunScope&) = delete;

private:
    TFileDataHandler& FFd;
    TSFRowItem* FRow;
};

// What a bill item held before its price composition was cloned: the classes of its children,
// which were all blank rows (an imported bill item holds its one empty norm row), or false
// when it held a composition of its own.
struct TBillBefore {
    std::vector<TSFClass*> BlankRows;
    bool OnlyBlank = true;

    explicit TBillBefore(TSFRowItem* qd)
    {
        for (int i = 0; i < qd->Count(); ++i) {
            TSFRowItem* child = qd->GetChildren(i);
            OnlyBlank = OnlyBlank && IsBlankRow(child);
            BlankRows.push_back(child->SFClassDef());
        }
    }

    // After a clone that failed part way: whatever the clone left goes, and a bill item that
    // held only blank rows gets them back. Part of the done bill's composition never stays.
    void Restore(TSFRowItem* qd) const
    {
        for (int i = qd->Count() - 1; i >= 0; --i)
            qd->DeleteItem(i);
        if (OnlyBlank)
            for (TSFClass* cls : BlankRows)
                qd->Add(cls);
    }
};

void MatchLists(TdmlFileData& doneFd, const std::vector<TBillRef>& doneBills, TFileDataHandler& newFd,
    const std::vector<TBillRef>& newBills, int threshold, bool markUsed, bool sameFbName, const TCloneZjXx& clone,
    TBillMatchResult& result)
{
    TDoneBills done(doneFd, doneBills);
    std::vector<TNewBill> items;
    items.reserve(newBills.size());
    const auto& f = newFd.Fields();
    for (const TBillRef& ref : newBills) {
        if (IsBlankRow(ref.Qd))
            continue;
        TNewBill item {ref.Qd, ref.Qd->GetPropAsString(f.Qd.OrigBh), QdMatchText(newFd, ref.Qd),
            ref.Fb ? NameOf(ref.Fb) : QString(), {}};
        item.Candidates = done.CandidatesOf(item.Code);
        items.push_back(std::move(item));
    }
    int unmatched = int(items.size());

    auto pair = [&](TNewBill& item, int doneIndex) {
        TDoneBills::TItem& d = done.Item(doneIndex);
        {
            TBizRunScope scope(newFd, item.Qd);
            const TBillBefore before(item.Qd);
            try {
                clone(item.Qd, d.Qd);
            } catch (...) {
                // All or nothing: the bill item is left as it was before, and the failure goes on.
                try {
                    before.Restore(item.Qd);
                } catch (...) {
                    // The clone's own failure is the one reported.
                }
                throw;
            }
        }
        item.Matched = true;
        --unmatched;
        if (markUsed)
            done.Use(doneIndex);
    };
    auto searchable = [&](const TNewBill& item, int doneIndex) {
        const TDoneBills::TItem& d = done.Item(doneIndex);
        return !(markUsed && d.Used) && (!sameFbName || d.FbName == item.FbName);
    };
    auto more = [&] { return unmatched > 0 && (!markUsed || done.FreeCount() > 0); };

    // Exactly equal texts first: the first one ends the search.
    for (TNewBill& item : items) {
        if (!more())
            break;
        for (int c : item.Candidates) {
            if (searchable(item, c) && MatchSim(item.Text, done.Item(c).Text) == 100) {
                pair(item, c);
                break;
            }
        }
    }
    auto bestPass = [&](double passThreshold) {
        for (TNewBill& item : items) {
            if (item.Matched)
                continue;
            if (!more())
                break;
            int best = -1;
            double bestSim = passThreshold;
            for (int c : item.Candidates) {
                if (!searchable(item, c))
                    continue;
                const double sim = MatchSim(item.Text, done.Item(c).Text);
                if (sim > bestSim) {
                    bestSim = sim;
                    best = c;
                }
            }
            if (best >= 0)
                pair(item, best);
        }
    };
    if (threshold < 70 && more())
        bestPass(70);
    if (more())
        bestPass(threshold);
    result.Matched += int(items.size()) - unmatched;
    result.Unmatched += unmatched;
}

} // namespace sel_matched_gc

namespace smg = sel_matched_gc;

double MatchSim(QStringView a, QStringView b)
{
    return platform::Sim(a, b, true);
}

// ---- TMatchCandidateList

TMatchCandidateList::TMatchCandidateList(const QString& newName, TSFRowItem* newRow,
    const std::vector<std::pair<QString, TSFRowItem*>>& taken,
    const std::vector<std::pair<QString, TSFRowItem*>>& free)
    : FNewName(newName)
    , FNewRow(newRow)
{
    FCandidates.reserve(taken.size() + free.size());
    for (const auto& entry : free) {
        const int sim = int(std::floor(MatchSim(entry.first, newName)));
        FCandidates.push_back({entry.first, 0, entry.second, 100 - sim});
    }
    for (const auto& entry : taken)
        FCandidates.push_back({entry.first, 1, entry.second, 100});
    std::stable_sort(FCandidates.begin(), FCandidates.end(), [](const TMatchCandidate& a, const TMatchCandidate& b) {
        return a.Mark != b.Mark ? a.Mark < b.Mark : a.UnSimiPercent < b.UnSimiPercent;
    });
}

TMatchCandidateList::TChoice TMatchCandidateList::ChoiceOf(int index) const
{
    if (index < 0 || index >= Count() || FCandidates[size_t(index)].Mark != 0)
        return TChoice::Refused;
    return MatchSim(FCandidates[size_t(index)].Caption, FNewName) < kConfirmBelow ? TChoice::NeedsConfirmation
                                                                                : TChoice::Direct;
}

bool TMatchCandidateList::Choose(int index, bool confirmed)
{
    const TChoice choice = ChoiceOf(index);
    if (choice == TChoice::Refused || (choice == TChoice::NeedsConfirmation && !confirmed))
        return false;
    const TMatchCandidate& c = FCandidates[size_t(index)];
    FAnswer = {c.Caption, 1, c.Obj, c.UnSimiPercent};
    FHasAnswer = true;
    return true;
}

TSFRowItem* SelectMatchedProject(TSFRowItem* newRow, const std::vector<TSFRowItem*>& taken,
    const std::vector<TSFRowItem*>& free, IProjectMatchChooser* chooser)
{
    if (!chooser || !newRow)
        return nullptr;
    auto named = [](const std::vector<TSFRowItem*>& rows) {
        std::vector<std::pair<QString, TSFRowItem*>> out;
        out.reserve(rows.size());
        for (TSFRowItem* row : rows)
            out.emplace_back(smg::NameOf(row), row);
        return out;
    };
    TMatchCandidateList list(smg::NameOf(newRow), newRow, named(taken), named(free));
    if (!chooser->Choose(list))
        return nullptr;
    return list.Result();
}

QString QdMatchText(const TdmlFileData& fd, TSFRowItem* qd)
{
    const auto& f = fd.Fields();
    const QString mc = qd->GetPropAsString(f.Qd.Mc).trimmed();
    const QString dw = qd->GetPropAsString(f.Qd.Dw).trimmed();
    QString text;
    text.reserve(2 * mc.size() + 3 * dw.size() + 16);
    text += mc;
    text += mc;
    text += dw;
    text += dw;
    text += dw;
    if (TSFRowItem* xmTz = qd->QueryAggObj(f.Qd.XmTz)) {
        for (int i = 0; i < xmTz->Count(); ++i) {
            TSFRowItem* tz = xmTz->GetChildren(i);
            if (smg::IsBlankRow(tz) || !tz->GetPropAsBoolean(f.QdXmTz.Output))
                continue;
            text += tz->GetPropAsString(f.QdXmTz.Mc);
            text += tz->GetPropAsString(f.QdXmTz.Nr).trimmed();
        }
    }
    return text;
}

TBillMatchResult MatchBillsAndClone(TdmlFileData& doneFd, TSFRowItem* doneRow, TFileDataHandler& newFd,
    TSFRowItem* newRow, int threshold, bool markUsed, bool sameFbName, const TCloneZjXx& clone)
{
    TBillMatchResult result;
    if (!doneRow || !newRow)
        return result;
    TCloneZjXx cloneZj = clone;
    if (!cloneZj) {
        const std::shared_ptr<IFileDataHelperForZtb>& ztb = newFd.ZtbImp();
        if (!ztb)
            return result;
        cloneZj = [ztb](TSFRowItem* newQd, TSFRowItem* doneQd) { ztb->Ztb_CloneZjXx(newQd, doneQd); };
    }
    auto run = [&](TSFRowItem* done, TSFRowItem* fresh) {
        std::vector<smg::TBillRef> doneBills;
        std::vector<smg::TBillRef> newBills;
        smg::CollectBills(doneFd, done, nullptr, doneBills);
        smg::CollectBills(newFd, fresh, nullptr, newBills);
        smg::MatchLists(doneFd, doneBills, newFd, newBills, threshold, markUsed, sameFbName, cloneZj, result);
    };
    if (smg::IsOf(newFd, newRow, smg::ClassId::DwGc)) {
        if (smg::IsOf(doneFd, doneRow, smg::ClassId::DwGc)) {
            run(smg::ChildOf(doneFd, doneRow, smg::ClassId::FbFx), smg::ChildOf(newFd, newRow, smg::ClassId::FbFx));
            run(smg::DjCsOf(doneFd, doneRow), smg::DjCsOf(newFd, newRow));
        }
        return result;
    }
    run(doneRow, newRow);
    return result;
}

} // namespace exchange
