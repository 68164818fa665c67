// Bounded walks over the row tree kept in the OrgData stream: one sibling list at a time, as
// loading needs it, and the whole tree as a check. A damaged stream (links out of range, lists
// that loop or cross, unknown class ids) ends in a clean error, never a hang.
#pragma once

#include "uSFDataSet_Format.h"

#include <functional>

class TOrgDataWalker {
public:
    // True when a class of the dataset has this ClassId.
    using TClassKnown = std::function<bool(uint16_t classId)>;
    using TVisit = std::function<void(int32_t recNo, const TOrgDataRec& rec)>;

    // The stream must outlive the walker; its records must be 43 bytes (EDamagedDatabase).
    TOrgDataWalker(TSDSRecordStream& orgData, TClassKnown classKnown);

    // Calls visit for each record of the list that starts at `first` and belongs to `parent`
    // (-1: the root's list of one), in list order; a link of -1 or a free record ends the list.
    // Raises EDamagedDatabase for a link out of range, a record whose ParentRecNo is not
    // `parent`, or a list longer than the stream's live records (a loop); Exception
    // "UnRecognized ClassDef!" for a ClassId no class has. Returns the records visited.
    int ForEachInList(int32_t first, int32_t parent, const TVisit& visit);
    // Reads one live record with the same checks (out of range or free: EDamagedDatabase).
    TOrgDataRec Read(int32_t recNo);
    // Walks the whole tree from record 0 (none when the stream is empty), every child and
    // aggregated list, and fails as ForEachInList does, or with EDamagedDatabase when a record is
    // reached twice. Returns the rows of the tree; `reached` (when given) tells by record number
    // which records are rows of it. `eachRow` (when given) sees every row as it is reached, so
    // that a caller's checks of the rows take no second pass over the stream.
    int CheckTree(std::vector<bool>* reached = nullptr, const TVisit& eachRow = {});

private:
    // ForEachInList for any callable: the whole-tree walk calls its visitor without the cost
    // of a std::function per row.
    template <class Visit> int WalkList(int32_t first, int32_t parent, const Visit& visit);
    bool TryRead(int32_t recNo, TOrgDataRec& rec);
    [[noreturn]] void Damaged(const QString& detail) const;

    TSDSRecordStream& FOrgData;
    TClassKnown FClassKnown;
};
