// The project's store of bill sequence numbers. Every code prefix has one `QdSequence` row below
// the store row (by default the project root's `QdSeq` aggregate), kept sorted by `QdBh`; its
// `QdSequenceData` children are blocks of 27 16-bit slots, number n living in block (n-1)/27 at
// slot (n-1)%27. The free numbers form a singly linked list from the row's `Sequence`: a free
// slot holds the next free number (0 ends the list), 65535 marks a handed-out number, and bit 15
// on a linked slot marks a number taken elsewhere that the list skips. 37 blocks hold 999 numbers.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QString>

class TQdSeqImp : public TFileDataImpBase, public IQdSeq {
public:
    static constexpr int SlotsPerBlock = 27;
    static constexpr int MaxBlocks = 37;
    static constexpr int MaxNumber = SlotsPerBlock * MaxBlocks; // 999
    static constexpr int HandedOut = 0xFFFF;
    static constexpr int TakenBit = 0x8000;
    static constexpr int LinkMask = 0x3FFF;

    // Hooks nothing: the store is plain rows of the project.
    explicit TQdSeqImp(TFileDataHandler& fileData);

    int GetNextSeq(QString& prefix, QString& dw) override;
    int GetNextSeqIn(QString& prefix, TSFRowItem* store) override;
    bool MarkSeqUsed(const QString& prefix, int number) override;
    bool ReleaseSeq(const QString& prefix, int number) override;
    bool RemoveQdBh(const QString& prefix) override;
    bool ClearAll() override;
    void SetQdBhDw(const QString& prefix, const QString& dw) override;

    // The prefix row of `prefix` below `store`; null when missing (and `create` is false, or the
    // row cannot be made). Re-sorts the store first when it is not sorted.
    TSFRowItem* FindPrefixRow(TSFRowItem* store, const QString& prefix, bool create);

private:
    TSFRowItem* ProjectStore(bool create);
    int NextSeq(QString& prefix, TSFRowItem* store, QString* dw);
    // One number from the prefix row, 0 when the row is full or its chain is damaged.
    int Draw(TSFRowItem* seqRow);
    bool AddBlock(TSFRowItem* seqRow);
    int Slot(TSFRowItem* seqRow, int number, TSFRowItem** block = nullptr);
    void WriteSlot(TSFRowItem* block, int number, int value);
    void WriteSequence(TSFRowItem* seqRow, int value);
};
