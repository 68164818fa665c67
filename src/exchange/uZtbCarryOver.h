// What a new tender list takes over from the previous bid project (the done file) on import:
// the pairing of single projects, unit projects and divisions, prices and rates of the rows of
// day work, service fees, total-price measures and water-works equipment, the rows the bidder
// added, the work postponed to the end of a project level and the rate "F1" of each level.
#pragma once

#include "uSelMatchedGc.h"

#include <QString>
#include <QStringList>
#include <vector>

class TSFRowItem;
class TdmlFileData;
class TFileDataHandler;

namespace exchange {

// How new rows of a list pair with done rows and what they take from their pair. A new row, in
// order, pairs with the first done row whose key fields have equal texts; with `Once` each done
// row pairs at most once. `Take` fields are copied, `TakeWhenZero` ones only where the new value
// is 0; with `Descend` the children of a pair are paired the same way.
struct TCarryOverRule {
    QStringList Keys;
    QStringList Take;
    QStringList TakeWhenZero;
    bool Once = true;
    bool Descend = false;
};

// Day work ("计日工"): key Bm, Lx, Mc, Dw; takes Dj, and Sl when the new Sl is 0.
const TCarryOverRule& JrgCarryOver();
// General-contract service fee: key Mc, Nr; takes Fl, and XmJz when the new XmJz is 0.
const TCarryOverRule& ZcbFwfCarryOver();
// Total-price measures: key Bh, Mc; takes JsJc and Fl, one level down as well.
const TCarryOverRule& ZjCsCarryOver();
// Water-works project equipment: key Mc, Dw, Gg, Tz; takes Dj.
const TCarryOverRule& SlSbCarryOver();
// The water-works equipment division: key Mc, Dw, the first equal done row even when taken
// already; takes Dj, Zzs and Pp.
const TCarryOverRule& SlSbFbCarryOver();

// Pairs the children of `newList` from `firstNew` on with the children of `doneList` and copies
// what the rule takes; blank rows on either side are passed over. Answers the pairs made.
int CarryOverRows(TFileDataHandler& newFd, TSFRowItem* newList, TdmlFileData& doneFd, TSFRowItem* doneList,
    const TCarryOverRule& rule, int firstNew = 0);

// Copies each non-blank child of `doneList` with an empty Guid (a row the bidder added, which no
// tender carries) with its children and aggregates to the end of `newList`. Answers the copies.
int AppendBidderAddedRows(TFileDataHandler& newFd, TSFRowItem* newList, TdmlFileData& doneFd, TSFRowItem* doneList);

// A copy of `src` (a row of `srcFd`) with its values, children and aggregates under `newParent`
// at `index` (-1: at the end). Null when the target has no such class or refuses the row.
TSFRowItem* CopyRowTree(TFileDataHandler& newFd, TSFRowItem* newParent, TSFRowItem* src, int index = -1);

// The rate "F1" of the default fee template of a project level; 0 without one.
double LevelF1(TFileDataHandler& fd, TSFRowItem* gcRow);
// Sets the rate "F1" in the default fee template of a project level: its rate list is filled,
// "F1" set and the list loaded back. Nothing without a template.
void SetLevelF1(TFileDataHandler& fd, TSFRowItem* gcRow, double f1);

// Work postponed to the end of a project level.
struct TDataForCloneZj {
    TSFRowItem* ADestFb = nullptr; // the new division
    TSFRowItem* ASrcFb = nullptr; // its done division
    bool SlSbFb = false; // the water-works equipment division pair
};
struct TAppendData {
    TSFRowItem* DestParent = nullptr; // a new list row
    TSFRowItem* Src = nullptr; // a done row to copy under it
};
struct TCgSzPendingData {
    TSFRowItem* SrcCgSz = nullptr; // the done unit project's CgSz aggregate
    TSFRowItem* DestCgSz = nullptr; // the new one's
};

// The matching state of an import with a done file: the taken flags of each level, the rows
// matched so far and the postponed work. The importer owns one per import; without a done file
// nothing matches and every "F1" is 0.
class TZtbMatchState {
public:
    TZtbMatchState(TFileDataHandler& target, TFileDataHandler* done, IProjectMatchChooser* chooser);

    TFileDataHandler* Done() const { return FDone; }

    // The bill list starts: the single-project flags are sized and cleared.
    void StartBillList();
    // The first free done single project of the same name (exact), taken; otherwise the user's
    // choice among the done single projects. Sizes the unit-project flags.
    TSFRowItem* MatchDxGc(TSFRowItem* newDxGc);
    // The same among the unit projects of the matched single project; nil without one.
    TSFRowItem* MatchDwGc(TSFRowItem* newDwGc);
    // Enters a matched division list (nil: none), clearing its flags.
    void EnterFbList(TSFRowItem* doneFbList);
    // The first free done division of the entered list with a Guid and the same name, taken;
    // no dialog.
    TSFRowItem* MatchFb(TSFRowItem* newFb);
    // Splits the children of `doneParent` into taken and free rows by `skips` (sized to the
    // children when shorter); nil at once without a free row, else the user's choice, taken.
    TSFRowItem* ChooseUnmatched(TSFRowItem* newRow, TSFRowItem* doneParent, std::vector<bool>& skips);

    TSFRowItem* MatchedDxGc() const { return FMatchedDxGc; }
    TSFRowItem* MatchedDwGc() const { return FMatchedDwGc; }
    TSFRowItem* MatchedFbFx() const { return FMatchedFbFx; }

    // ---- postponed work
    void QueueClone(TSFRowItem* newFb, TSFRowItem* doneFb, bool slSbFb = false);
    void QueueAppend(TSFRowItem* newParent, TSFRowItem* doneRow);
    void QueueCgSz(TSFRowItem* doneCgSz, TSFRowItem* newCgSz);
    // Queues each non-blank done division of `doneDjCs` with an empty Guid (one the bidder added)
    // for appending under the new unit-price measure row `newDjCs`. Answers the rows queued.
    int QueueBidderAddedFbs(TSFRowItem* newDjCs, TSFRowItem* doneDjCs);
    // Runs the division clones (equipment pairs by the equipment rule, others by bill matching
    // at 40 with single use) and empties them; pairs whose done division lies under unit-price
    // measures queue the done bidder-added bill items for appending. Answers the bills matched.
    int RunPendingClones();
    // Sets "F1" of the new level from its done level (0 without one).
    void SetF1(TSFRowItem* newGc, TSFRowItem* doneGc);
    // The appends in queued order, then the tender-material replacements; both emptied.
    void RunPendingAppends();

    const std::vector<TDataForCloneZj>& PendingClones() const { return FPendingFbForCloneZj; }
    const std::vector<TAppendData>& PendingAppends() const { return FPendingForAppend; }

private:
    TSFRowItem* FirstFreeOfName(TSFRowItem* doneParent, std::vector<bool>& skips, TSFRowItem* newRow, bool needGuid);

    TFileDataHandler& FTarget;
    TFileDataHandler* FDone;
    IProjectMatchChooser* FChooser;
    std::vector<bool> FSkipsOfDxGc;
    std::vector<bool> FSkipsOfDwGc;
    std::vector<bool> FSkipsOfFb;
    TSFRowItem* FMatchedDxGc = nullptr;
    TSFRowItem* FMatchedDwGc = nullptr;
    TSFRowItem* FMatchedFbFx = nullptr;
    std::vector<TDataForCloneZj> FPendingFbForCloneZj;
    std::vector<TAppendData> FPendingForAppend;
    std::vector<TCgSzPendingData> FPendingForCgSz;
};

} // namespace exchange
