// The code operations of the bill object: drawing codes for bills from the project's sequence
// store, temporary codes, releasing the numbers of codes, renumbering, and finding the bills
// whose codes are out of order.
#include "uQdDataImp.h"

#include "uFileDataHelper.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Fees.h"
#include "uQdBhCodes.h"
#include "uRegExpr.h"
#include "uSFDataSet.h"

#include <QHash>
#include <QSet>
#include <functional>

using file_schema::ClassId;

namespace qd_bh_rows {

bool IsOfClass(TFileDataHandler& fd, const TSFRowItem* row, ClassId id)
{
    return row && row->SFClassDef() == fd.Class(id);
}

bool IsBlankRow(const TSFRowItem* row)
{
    return row->RowState().Has(rsBlank);
}

// The checker's code check of a bill code: empty when the code passes (also without a checker).
QString CheckAsQdBh(TFileDataHandler& fd, const QString& bh)
{
    const std::shared_ptr<IDataChecker>& checker = fd.Checker();
    return checker ? checker->CheckAsQdBh(bh) : QString();
}

// Sets Bh and OrigBh in one edit when either differs; whether the row was written.
bool PostCodes(TFileDataHandler& fd, TSFRowItem* qd, const QString& bh, const QString& origBh)
{
    const file_schema::TQdFields& q = fd.Fields().Qd;
    if (qd->GetPropAsString(q.Bh) == bh && qd->GetPropAsString(q.OrigBh) == origBh)
        return false;
    TSFDataSet& ds = fd.sdFile();
    if (!ds.Edit(qd))
        return false;
    qd->SetPropAsString(q.Bh, bh);
    qd->SetPropAsString(q.OrigBh, origBh);
    ds.Post();
    return true;
}

// Collects the bills whose codes the renumbering looks at, in walk order.
class TNeedResetWalker {
public:
    explicit TNeedResetWalker(TFileDataHandler& fd)
        : FD(fd)
        , F(fd.Fields())
        , FWorkKind(GetWorkKind(fd))
        , FSlZb(FWorkKind == fwkZb && IsSlQdZtb(fd))
    {
    }

    void Walk(QList<TSFRowItem*>& bills)
    {
        TSFRowItem* qtGc = FD.QtGc();
        if (!qtGc)
            return;
        Children(qtGc, bills);
        if (FSlZb)
            if (TSFRowItem* qtXm = qtGc->QueryAggObj(F.QtGc.QtXm))
                AllBills(qtXm, bills);
    }

private:
    bool IsTb() const { return FWorkKind == fwkTb; }

    void Children(TSFRowItem* parent, QList<TSFRowItem*>& bills)
    {
        for (int i = 0; i < parent->Count(); ++i)
            if (TSFRowItem* row = parent->GetChildren(i))
                Visit(row, bills);
    }

    void Visit(TSFRowItem* row, QList<TSFRowItem*>& bills)
    {
        switch (TdmlFileData::RowToFileType(row)) {
        case fotQd:
            if (!IsBlankRow(row)
                && (!row->GetPropAsString(F.Qd.Bh).isEmpty() || !row->GetPropAsString(F.Qd.Mc).isEmpty())
                && !(IsTb() && !row->GetPropAsString(F.Qd.Guid).isEmpty()))
                bills << row;
            break;
        case fotDxGc:
            if (TSFRowItem* cs = row->QueryAggObj(F.DxGc.Cs))
                Visit(cs, bills);
            if (FSlZb)
                if (TSFRowItem* qtXm = row->QueryAggObj(F.DxGc.QtXm))
                    Visit(qtXm, bills);
            Children(row, bills);
            break;
        case fotDwGc:
        case fotCs:
        case fotDjCs:
        case fotQtXmFl:
            Children(row, bills);
            break;
        case fotFbFx:
            if (!IsTb())
                Children(row, bills);
            break;
        case fotQtXm:
            if (FSlZb)
                Children(row, bills);
            break;
        case fotFb:
            if (!(IsTb() && !row->GetPropAsString(F.Fb.Guid).isEmpty()))
                Children(row, bills);
            break;
        default:
            break;
        }
    }

    // Every non-blank bill below the other-items categories and divisions of a list.
    void AllBills(TSFRowItem* parent, QList<TSFRowItem*>& bills)
    {
        for (int i = 0; i < parent->Count(); ++i) {
            TSFRowItem* row = parent->GetChildren(i);
            switch (TdmlFileData::RowToFileType(row)) {
            case fotQd:
                if (!IsBlankRow(row))
                    bills << row;
                break;
            case fotQtXmFl:
            case fotFb:
                AllBills(row, bills);
                break;
            default:
                break;
            }
        }
    }

    TFileDataHandler& FD;
    const file_schema::TFields& F;
    TFileWorkKind FWorkKind;
    bool FSlZb;
};

// Whether a bill code group keeps its numbers: its prefix is valid and its i-th bill reads the
// prefix and i (1-based).
bool IsGroupInOrder(TFileDataHandler& fd, const QString& origBh, const QList<TSFRowItem*>& group)
{
    if (!IsValidQdBh(fd, origBh))
        return false;
    const file_schema::TQdFields& q = fd.Fields().Qd;
    const bool slZtb = IsSlQdZtb(fd);
    for (int i = 0; i < group.size(); ++i) {
        TSFRowItem* qd = group[i];
        const QString bh = qd->GetPropAsString(q.Bh);
        const bool sixDigits = slZtb && origBh.size() == 3 && qd->GetPropAsInteger(q.Kind) == int(dgkSl);
        if (!CheckAsQdBh(fd, bh).isEmpty() || bh != origBh + qd_bh::PadNo(i + 1, sixDigits ? 6 : 3))
            return false;
    }
    return true;
}

} // namespace qd_bh_rows

using namespace qd_bh_rows;

// ---- drawing codes

bool TQdDataImp::GetNextQdBh(QString& bh)
{
    IQdSeq* seq = FFileData.QdSeq().get();
    return seq && qd_bh::NextQdBh(*seq, bh, IsSlQdZtb(FFileData));
}

QString TQdDataImp::GetTempQdBh(int kind, QString& origBh)
{
    IQdSeq* seq = FFileData.QdSeq().get();
    return seq ? qd_bh::TempQdBh(*seq, TDeGljKind(kind), origBh) : QString();
}

QString TQdDataImp::GetTempQdBh(TSFRowItem* qdRow, QString& origBh)
{
    if (IsGlQdFile(FFileData))
        return origBh;
    const file_schema::TFields& f = FFileData.Fields();
    if (IsSlQdZtb(FFileData) && GetQdKindOfRow(FFileData, qdRow) == dgkSl) {
        IQdSeq* seq = FFileData.QdSeq().get();
        QString prefix = GetTempSlQdBhPrefx(qdRow);
        origBh = prefix;
        QString dw;
        const int n = seq ? seq->GetNextSeq(prefix, dw) : 0;
        if (n == 0)
            return {};
        origBh = prefix;
        return prefix + qd_bh::PadNo(n, 6);
    }
    int kind = 0;
    if (TSFRowItem* dwGc = qdRow ? qdRow->GetAncestorOf(FFileData.Class(ClassId::DwGc), true) : nullptr)
        kind = dwGc->GetPropAsInteger(f.DwGc.QdKind);
    else if (TSFRowItem* qtGc = FFileData.QtGc())
        kind = qtGc->GetPropAsInteger(f.QtGc.QdKind);
    return GetTempQdBh(kind, origBh);
}

QString TQdDataImp::GetTempSlQdBhPrefx(TSFRowItem* row)
{
    TSFRowItem* gc = row ? row->GetAncestorOf(FFileData.Class(ClassId::DwGc), true) : nullptr;
    if (!gc)
        gc = FFileData.QtGc();
    TSFRowItem* fyMb = gc ? FindFyMb(FFileData, gc) : nullptr;
    const QString gcLb = fyMb ? fyMb->GetPropAsString(FFileData.Fields().FyMbb.GcLb) : QString();
    return !gcLb.isEmpty() && gcLb.contains(QStringLiteral("安装")) ? QStringLiteral("SLB") : QStringLiteral("SLA");
}

// ---- renumbering

int TQdDataImp::RebuildGlQdBh(TSFRowItem* rootRow)
{
    return qd_bh::RebuildGlQdBh(FFileData, rootRow);
}

void TQdDataImp::RebuildAllQdBh(TSFRowItem* fromRow)
{
    if (!fromRow)
        return;
    const file_schema::TFields& f = FFileData.Fields();
    if (IsQd(fromRow)) {
        const QString origBh = fromRow->GetPropAsString(f.Qd.OrigBh);
        if (IsBlankRow(fromRow) || origBh.isEmpty())
            return;
        QString bh = origBh;
        if (GetNextQdBh(bh))
            PostCodes(FFileData, fromRow, bh, origBh);
        else
            FillAsTemp(fromRow);
        return;
    }
    TSFRowItem* cs = nullptr;
    if (IsOfClass(FFileData, fromRow, ClassId::DxGc))
        cs = fromRow->QueryAggObj(f.DxGc.Cs);
    else if (IsOfClass(FFileData, fromRow, ClassId::QtGc))
        cs = fromRow->QueryAggObj(f.QtGc.Cs);
    if (cs)
        RebuildAllQdBh(cs);
    for (int i = 0; i < fromRow->Count(); ++i)
        RebuildAllQdBh(fromRow->GetChildren(i));
}

void TQdDataImp::PickupNeedResetBhQdRows(QList<TSFRowItem*>& list)
{
    list.clear();
    TNeedResetWalker(FFileData).Walk(list);
    // Groups by prefix, each in walk order.
    const file_schema::TQdFields& q = FFileData.Fields().Qd;
    QHash<QString, QList<TSFRowItem*>> groups;
    QStringList order;
    for (TSFRowItem* qd : std::as_const(list)) {
        const QString origBh = qd->GetPropAsString(q.OrigBh);
        auto group = groups.find(origBh);
        if (group == groups.end()) {
            order << origBh;
            group = groups.insert(origBh, {});
        }
        group->append(qd);
    }
    IQdSeq* seq = FFileData.QdSeq().get();
    QSet<TSFRowItem*> inOrder;
    for (const QString& origBh : std::as_const(order)) {
        const QList<TSFRowItem*>& group = groups[origBh];
        if (IsGroupInOrder(FFileData, origBh, group)) {
            for (TSFRowItem* qd : group)
                inOrder.insert(qd);
        } else if (seq) {
            // Numbering under the prefix starts again at 1.
            seq->RemoveQdBh(origBh);
        }
    }
    if (!inOrder.isEmpty())
        list.removeIf([&inOrder](TSFRowItem* qd) { return inOrder.contains(qd); });
}

bool TQdDataImp::NeedResetQdBh()
{
    if (IsGlQdFile(FFileData))
        return true;
    QList<TSFRowItem*> list;
    PickupNeedResetBhQdRows(list);
    return !list.isEmpty();
}

int TQdDataImp::ResetAllQdBh()
{
    if (IsGlQdFile(FFileData))
        return RebuildGlQdBh(FFileData.QtGc());
    QList<TSFRowItem*> list;
    PickupNeedResetBhQdRows(list);
    const file_schema::TQdFields& q = FFileData.Fields().Qd;
    int changed = 0;
    for (TSFRowItem* qd : std::as_const(list)) {
        QString p = qd->GetPropAsString(q.OrigBh);
        QString bh;
        if (IsBcQdBh(FFileData, p)) {
            p.clear();
            bh = GetTempQdBh(qd, p);
            if (p.isEmpty())
                continue;
        } else {
            bh = p;
            if (!GetNextQdBh(bh))
                continue;
        }
        if (bh.isEmpty())
            continue;
        if (PostCodes(FFileData, qd, bh, p))
            ++changed;
    }
    return changed;
}

// ---- releasing numbers

void TQdDataImp::GetBhList(const QList<TSFRowItem*>& rows, QStringList& list)
{
    const file_schema::TFields& f = FFileData.Fields();
    for (TSFRowItem* row : rows) {
        if (!row)
            continue;
        switch (TdmlFileData::RowToFileType(row)) {
        case fotQd:
            if (!IsBlankRow(row))
                list << row->GetPropAsString(f.Qd.Bh);
            break;
        case fotFb:
        case fotFbFx:
        case fotDjCs:
        case fotCs:
        case fotDwGc: {
            QList<TSFRowItem*> children;
            children.reserve(row->Count());
            for (int i = 0; i < row->Count(); ++i)
                children << row->GetChildren(i);
            GetBhList(children, list);
            break;
        }
        case fotDxGc:
            if (TSFRowItem* cs = row->QueryAggObj(f.DxGc.Cs))
                GetBhList({cs}, list);
            break;
        default:
            break;
        }
    }
}

void TQdDataImp::ClearBhSeqs(const QStringList& bhList)
{
    for (const QString& bh : bhList)
        ClearBhSeq(bh);
}

void TQdDataImp::ClearBhSeq(const QString& bh)
{
    if (IQdSeq* seq = FFileData.QdSeq().get())
        qd_bh::ClearBhSeq(*seq, bh);
}

void TQdDataImp::ClearBhSeqOf(TSFRowItem* parentRow)
{
    if (!parentRow)
        return;
    QStringList list;
    if (IsQd(parentRow)) {
        list << parentRow->GetPropAsString(FFileData.Fields().Qd.Bh);
    } else {
        QList<TSFRowItem*> bills;
        const std::function<void(TSFRowItem*)> collect = [&](TSFRowItem* row) {
            for (int i = 0; i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                if (IsQd(child))
                    bills << child;
                else
                    collect(child);
            }
        };
        collect(parentRow);
        const file_schema::TQdFields& q = FFileData.Fields().Qd;
        for (TSFRowItem* qd : std::as_const(bills))
            list << qd->GetPropAsString(q.Bh);
    }
    if (!list.isEmpty())
        ClearBhSeqs(list);
}
