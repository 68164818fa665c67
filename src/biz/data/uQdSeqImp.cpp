/*
 * Hands out running numbers per code prefix and remembers which are free. A prefix row holds
 * blocks of slots, one slot per number. Free numbers form a linked list: the row's Sequence field
 * is the head, each slot names the next number, and 0 ends the list. Draw takes numbers off the
 * head, ReleaseSeq puts them back there, and MarkSeqUsed flags a number that stays linked until
 * Draw passes it. NextSeq chooses the prefix to draw under and may change the caller's.
 */
#include "uQdSeqImp.h"

#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uSFDataSet.h"

#include <array>

namespace {

// Prefixes of this many characters and more are drawn under as given (library codes).
constexpr int LibraryPrefixLength = 9;
// The stored length of a prefix (`QdSequence.QdBh`): a longer text could not be found again.
constexpr int MaxPrefixLength = 12;
// Supplementary prefixes tried, in order, when the given one has no number left.
constexpr std::array<const char16_t*, 9> SupplementaryFallbacks
    = {u"09B", u"08B", u"07B", u"02B", u"06B", u"05B", u"04B", u"03B", u"01B"};

// The slot fields of a block in their declaration order.
std::array<TSFRowField*, TQdSeqImp::SlotsPerBlock> SlotFields(const file_schema::TQdSequenceDataFields& f)
{
    // The position in this list, not the digits in the field name, decides which number a field
    // holds: the twelfth entry is S21. Reordering the list would assign stored slots to other
    // numbers.
    return {f.S1, f.S2, f.S3, f.S4, f.S5, f.S6, f.S7, f.S8, f.S9, f.S10, f.S11, f.S21, f.S31, f.S41, f.S51,
        f.S61, f.S71, f.S81, f.S91, f.S101, f.S12, f.S22, f.S32, f.S42, f.S52, f.S421, f.S521};
}

bool IsTaken(int slot)
{
    // Bit 15 set and bit 14 clear: a number marked taken while still linked.
    return (slot & TQdSeqImp::TakenBit) != 0 && (slot & 0x4000) == 0;
}

} // namespace

TQdSeqImp::TQdSeqImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
}

// In a read-only project the store is only looked up, even when creation is asked for, so callers
// must expect null.
TSFRowItem* TQdSeqImp::ProjectStore(bool create)
{
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!qtGc)
        return nullptr;
    const file_schema::TFields& fs = FFileData.Fields();
    return create && !FFileData.IsReadOnly() ? qtGc->GetAggObj(fs.QtGc.QdSeq)
                                             : qtGc->QueryAggObj(fs.QtGc.QdSeq);
}

// Finds the row whose prefix is exactly the given text and adds it on request. Null comes back for
// a missing store, an empty or too long prefix, and for an unknown prefix that may not be added.
TSFRowItem* TQdSeqImp::FindPrefixRow(TSFRowItem* store, const QString& prefix, bool create)
{
    if (!store || prefix.isEmpty() || prefix.size() > MaxPrefixLength)
        return nullptr;
    const file_schema::TQdSequenceFields& f = FFileData.Fields().QdSequence;
    // The search below relies on the sort order, so a store that lost it is sorted again first.
    if (!store->IsSorted())
        store->ReSort();
    int index = 0;
    if (store->IsSorted() && store->FindItem(TSVariant(prefix), index)) {
        TSFRowItem* row = store->GetChildren(index);
        // The hit is compared once more, because the search may treat texts as equal that are not
        // identical.
        if (row && row->GetPropAsString(f.QdBh) == prefix)
            return row;
    }
    // The sorted search compares as the dataset does; fall back to an exact scan.
    for (int i = 0; i < store->Count(); ++i) {
        TSFRowItem* row = store->GetChildren(i);
        if (row && row->GetPropAsString(f.QdBh) == prefix)
            return row;
    }
    if (!create || FFileData.IsReadOnly())
        return nullptr;
    TSFRowItem* row = nullptr;
    if (store->IsSorted())
        row = store->AddInSort(
            FFileData.Class(file_schema::ClassId::QdSequence), TVariantObject(TSVariant(prefix)), index);
    // Reached when the store is unsorted or the sorted insert gave no row; the prefix is then
    // written in an edit of its own.
    if (!row) {
        row = store->Add(FFileData.Class(file_schema::ClassId::QdSequence));
        if (!row)
            return nullptr;
        FFileData.sdFile().Edit(row);
        row->SetPropAsString(f.QdBh, prefix);
        FFileData.sdFile().Post();
    }
    return row;
}

// Reads the slot of a number and, on request, hands back its block for WriteSlot. With 27 slots
// per block, number 27 is index 26 of block 0 and number 28 is index 0 of block 1.
int TQdSeqImp::Slot(TSFRowItem* seqRow, int number, TSFRowItem** block)
{
    if (number < 1 || number > MaxNumber)
        return -1;
    const int b = (number - 1) / SlotsPerBlock;
    if (b >= seqRow->Count())
        return -1;
    TSFRowItem* data = seqRow->GetChildren(b);
    if (!data)
        return -1;
    if (block)
        *block = data;
    const auto fields = SlotFields(FFileData.Fields().QdSequenceData);
    // The mask turns a value stored as a negative 16-bit number into its unsigned form, which
    // leaves -1 free to mean "no such slot".
    return data->GetPropAsInteger(fields[size_t((number - 1) % SlotsPerBlock)]) & 0xFFFF;
}

// The block must be the one Slot returned for the same number, since only the position inside the
// block is worked out here.
void TQdSeqImp::WriteSlot(TSFRowItem* block, int number, int value)
{
    const auto fields = SlotFields(FFileData.Fields().QdSequenceData);
    FFileData.sdFile().Edit(block);
    block->SetPropAsInteger(fields[size_t((number - 1) % SlotsPerBlock)], value & 0xFFFF);
    FFileData.sdFile().Post();
}

void TQdSeqImp::WriteSequence(TSFRowItem* seqRow, int value)
{
    FFileData.sdFile().Edit(seqRow);
    seqRow->SetPropAsInteger(FFileData.Fields().QdSequence.Sequence, value & 0xFFFF);
    FFileData.sdFile().Post();
}

// Appends a block and puts its numbers in front of the free list. With 27 slots, the first block
// gets the links 2 to 27, its last slot gets the old head 0, and the head becomes 1.
bool TQdSeqImp::AddBlock(TSFRowItem* seqRow)
{
    const int b = seqRow->Count();
    if (b >= MaxBlocks)
        return false;
    TSFRowItem* block = seqRow->Add(FFileData.Class(file_schema::ClassId::QdSequenceData));
    if (!block)
        return false;
    const auto fields = SlotFields(FFileData.Fields().QdSequenceData);
    const int head = seqRow->GetPropAsInteger(FFileData.Fields().QdSequence.Sequence) & 0xFFFF;
    FFileData.sdFile().Edit(block);
    for (int i = 0; i < SlotsPerBlock - 1; ++i)
        block->SetPropAsInteger(fields[size_t(i)], b * SlotsPerBlock + i + 2);
    // The old head of the free list follows the new block.
    block->SetPropAsInteger(fields[SlotsPerBlock - 1], head);
    FFileData.sdFile().Post();
    // The head moves only after the links of the block are posted, so it never points at a slot
    // without a link.
    WriteSequence(seqRow, b * SlotsPerBlock + 1);
    return true;
}

// Takes the first free number off the list, or gives 0 if there is none. If number 1 is marked as
// taken on a new row, the first pass unlinks it and moves the head to 2, and the second pass
// returns 2 and leaves the head at 3.
int TQdSeqImp::Draw(TSFRowItem* seqRow)
{
    if (!seqRow || FFileData.IsReadOnly())
        return 0;
    TSFRowField* sequence = FFileData.Fields().QdSequence.Sequence;
    // Every pass unlinks one slot or adds one block, so the walk ends; the bound guards a
    // damaged store.
    for (int pass = 0; pass <= MaxNumber + MaxBlocks; ++pass) {
        int n = seqRow->GetPropAsInteger(sequence) & 0xFFFF;
        if (n == 0) {
            if (!AddBlock(seqRow))
                return 0;
            n = seqRow->GetPropAsInteger(sequence) & 0xFFFF;
        }
        TSFRowItem* block = nullptr;
        const int v = Slot(seqRow, n, &block);
        // A head past the stored blocks, or on a number already handed out, is a damaged chain:
        // refuse rather than hand out a number twice.
        if (v < 0 || v == HandedOut)
            return 0;
        // The link is masked because a marked slot carries its flag together with the next number.
        WriteSequence(seqRow, v & LinkMask);
        WriteSlot(block, n, HandedOut);
        // A marked number is now unlinked and recorded as handed out, but it is not returned; the
        // next pass tries the new head.
        if (!IsTaken(v))
            return n;
    }
    return 0;
}

// Tries the given prefix first if it is long enough, then the supplementary ones. The prefix is
// changed only when a number came from another one, so the caller has to build the code from the
// returned text. The unit is filled only for a number drawn under the given prefix.
int TQdSeqImp::NextSeq(QString& prefix, TSFRowItem* store, QString* dw)
{
    if (dw)
        dw->clear();
    if (!store)
        return 0;
    if (prefix.size() >= LibraryPrefixLength) {
        if (TSFRowItem* row = FindPrefixRow(store, prefix, true)) {
            if (const int n = Draw(row)) {
                if (dw)
                    *dw = row->GetPropAsString(FFileData.Fields().QdSequence.Dw);
                return n;
            }
        }
    }
    if (prefix.isEmpty())
        return 0;
    const auto drawUnder = [&](const QString& p) {
        TSFRowItem* row = FindPrefixRow(store, p, true);
        const int n = row ? Draw(row) : 0;
        if (n)
            prefix = p;
        return n;
    };
    // The specialty prefix of a supplementary code.
    QString t;
    if (prefix == u"SLA" || prefix == u"SLB") {
        t = prefix;
    } else {
        // "沪05..." and "05..." both lead to "05B", while a text starting with "F" leads to "01B".
        t = prefix.startsWith(u'沪') ? prefix.mid(1, 2) : prefix.left(2);
        if (t.startsWith(u'F'))
            t = QStringLiteral("01");
        t += u'B';
    }
    if (const int n = drawUnder(t))
        return n;
    for (const char16_t* fallback : SupplementaryFallbacks)
        if (const int n = drawUnder(QString::fromUtf16(fallback)))
            return n;
    // Last resort: numbered prefixes starting with "091111001", each with a number range of its
    // own.
    for (int i = 1; i <= 1000; ++i)
        if (const int n = drawUnder(QStringLiteral("091111%1").arg(i, 3, 10, QChar(u'0'))))
            return n;
    return 0;
}

int TQdSeqImp::GetNextSeq(QString& prefix, QString& dw)
{
    return NextSeq(prefix, ProjectStore(true), &dw);
}

int TQdSeqImp::GetNextSeqIn(QString& prefix, TSFRowItem* store)
{
    return NextSeq(prefix, store ? store : ProjectStore(true), nullptr);
}

// Records a number that is already in use so that Draw will not return it. Marking it again, or
// marking one that was handed out, changes nothing and still gives true.
bool TQdSeqImp::MarkSeqUsed(const QString& prefix, int number)
{
    // 0 and numbers past 999 have no slot: refused before the store grows.
    if (number < 1 || number > MaxNumber)
        return false;
    TSFRowItem* row = FindPrefixRow(ProjectStore(true), prefix, true);
    if (!row)
        return false;
    // Missing blocks are added up to the number. Marking 30 on a new row adds two blocks of 27,
    // after which the head is 28 and slot 54 links back to 1.
    while (row->Count() <= (number - 1) / SlotsPerBlock)
        if (!AddBlock(row))
            return false;
    TSFRowItem* block = nullptr;
    const int v = Slot(row, number, &block);
    if (v < 0)
        return false;
    // Only the flag is added; the link in the slot must survive, or the rest of the free list
    // would be lost.
    if (v != HandedOut && (v & TakenBit) == 0)
        WriteSlot(block, number, v | TakenBit);
    return true;
}

// Puts a number back at the head of the list, so the number released last is drawn first.
bool TQdSeqImp::ReleaseSeq(const QString& prefix, int number)
{
    if (number < 1 || number > MaxNumber || FFileData.IsReadOnly())
        return false;
    TSFRowItem* row = FindPrefixRow(ProjectStore(false), prefix, false);
    if (!row)
        return false;
    TSFRowItem* block = nullptr;
    // Only a number already unlinked may be put back. Linking one that is still in the list would
    // make the chain run in a circle.
    if (Slot(row, number, &block) != HandedOut)
        return false;
    TSFRowField* sequence = FFileData.Fields().QdSequence.Sequence;
    WriteSlot(block, number, row->GetPropAsInteger(sequence) & 0xFFFF);
    WriteSequence(row, number);
    return true;
}

// Removes the prefix row together with its blocks and its unit, so nothing is remembered of the
// numbers used under it.
bool TQdSeqImp::RemoveQdBh(const QString& prefix)
{
    TSFRowItem* store = ProjectStore(false);
    TSFRowItem* row = FindPrefixRow(store, prefix, false);
    if (!row || FFileData.IsReadOnly())
        return false;
    const int index = store->RemoveItem(row);
    return index >= 0;
}

bool TQdSeqImp::ClearAll()
{
    TSFRowItem* store = ProjectStore(false);
    if (store && !FFileData.IsReadOnly())
        store->ClearItems();
    return true;
}

// Stores the unit that NextSeq reports along with numbers drawn under this prefix, adding the
// prefix if it is new.
void TQdSeqImp::SetQdBhDw(const QString& prefix, const QString& dw)
{
    TSFRowItem* row = FindPrefixRow(ProjectStore(true), prefix, true);
    if (!row)
        return;
    TSFRowField* field = FFileData.Fields().QdSequence.Dw;
    // An unchanged unit is not written, which saves a needless edit.
    if (row->GetPropAsString(field) == dw)
        return;
    FFileData.sdFile().Edit(row);
    row->SetPropAsString(field, dw);
    FFileData.sdFile().Post();
}

void biz_data::RegisterQdSeqImps(TFileDataImpRegistry& registry, bool install)
{
    if (!install) {
        registry.UnRegister(TFileDataSlot::QdSeq);
        return;
    }
    registry.Register<TFileDataSlot::QdSeq>(
        [](TFileDataHandler& fd) { return std::make_shared<TQdSeqImp>(fd); });
}
