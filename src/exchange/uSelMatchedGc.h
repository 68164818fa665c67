// Matching a new tender list with the previous bid project (the done file): the choice of a
// project that could not be paired by name, and the pairing of bill items by code and text
// similarity, whose pairs receive the price composition of the old bill item.
#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <vector>

class TSFRowItem;
class TdmlFileData;
class TFileDataHandler;

namespace exchange {

// The similarity (0..100) behind every name match of the import. The flag of the shared metric
// selects letter case: here it is always ignored, so "ab" and "AB" are equal (100).
double MatchSim(QStringView a, QStringView b);

// One project offered to the user: a free one (Mark 0) or one already taken (Mark 1).
struct TMatchCandidate {
    QString Caption;
    int Mark = 0;
    TSFRowItem* Obj = nullptr;
    int UnSimiPercent = 100; // 100 minus the whole part of the similarity; 100 for taken rows
};

// The candidate list behind the project choice: the new project's name, the candidates sorted
// by Mark then UnSimiPercent (free rows first, the most similar first; equal ones keep their
// order) and the answer row the user fills by choosing a free candidate.
class TMatchCandidateList {
public:
    // The name in 50 % below which a choice has to be confirmed.
    static constexpr int kConfirmBelow = 50;

    TMatchCandidateList(const QString& newName, TSFRowItem* newRow,
        const std::vector<std::pair<QString, TSFRowItem*>>& taken,
        const std::vector<std::pair<QString, TSFRowItem*>>& free);

    const QString& NewName() const { return FNewName; }
    TSFRowItem* NewRow() const { return FNewRow; }
    const std::vector<TMatchCandidate>& Candidates() const { return FCandidates; }
    int Count() const { return int(FCandidates.size()); }

    // What a choice of candidate `index` needs: nothing (a taken row or a bad index), a
    // confirmation (a free row whose name is less than 50 % alike) or nothing more than the
    // choice itself.
    enum class TChoice { Refused, NeedsConfirmation, Direct };
    TChoice ChoiceOf(int index) const;
    // Fills the answer row with candidate `index`. A taken row is refused; a row that needs a
    // confirmation is taken only with `confirmed`. True when the answer changed.
    bool Choose(int index, bool confirmed);
    bool HasAnswer() const { return FHasAnswer; }
    const TMatchCandidate& Answer() const { return FAnswer; }
    // The answer's row; nil while the answer row is empty.
    TSFRowItem* Result() const { return FHasAnswer ? FAnswer.Obj : nullptr; }

private:
    QString FNewName;
    TSFRowItem* FNewRow;
    std::vector<TMatchCandidate> FCandidates;
    TMatchCandidate FAnswer;
    bool FHasAnswer = false;
};

// The user's side of a project choice. Choose shows the list; true means OK with an answer in
// the list, false Cancel.
class IProjectMatchChooser {
public:
    virtual ~IProjectMatchChooser() = default;
    virtual bool Choose(TMatchCandidateList& list) = 0;
};

// The done row the user pairs with `newRow` among the free rows (taken rows are shown but
// cannot be chosen); nil on Cancel or without a chooser. Names are the rows' `Mc`.
TSFRowItem* SelectMatchedProject(TSFRowItem* newRow, const std::vector<TSFRowItem*>& taken,
    const std::vector<TSFRowItem*>& free, IProjectMatchChooser* chooser);

// Copies the price composition of `doneQd` onto `newQd`.
using TCloneZjXx = std::function<void(TSFRowItem* newQd, TSFRowItem* doneQd)>;

// The text two bill items are compared by: the name trimmed, twice; the unit trimmed, three
// times; then for each printed characteristic its name as stored and its content trimmed.
QString QdMatchText(const TdmlFileData& fd, TSFRowItem* qd);

struct TBillMatchResult {
    int Matched = 0; // new bill items that got a price composition
    int Unmatched = 0; // non-blank new bill items left without one
};

// Pairs the bill items below `newRow` (a division, a unit project or one bill item of the
// target `newFd`) with those below `doneRow` (the same level in the done file `doneFd`) and
// clones the price composition of each pair. Candidates share the code (`IsSameQdBh` on
// `OrigBh`) and have a non-blank child. Passes: exactly 100, then above 70 when `threshold` is
// below 70, then above `threshold`; in the later passes the most similar candidate wins, the
// first of equals. With `markUsed` each done bill item serves once; with `sameFbName` only done
// divisions named as the new item's division are searched. For unit projects the division
// list and then the unit-price measure divisions are matched, each with its counterpart.
// Without `clone` the target's exchange entry point clones; each clone runs inside the target's
// business-run state, which is left also when the clone raises. A clone is all or nothing: one
// that raises part way leaves its bill item as it was before (an imported bill item with its
// empty norm row) and the failure propagates.
TBillMatchResult MatchBillsAndClone(TdmlFileData& doneFd, TSFRowItem* doneRow, TFileDataHandler& newFd,
    TSFRowItem* newRow, int threshold, bool markUsed, bool sameFbName, const TCloneZjXx& clone = {});

} // namespace exchange
