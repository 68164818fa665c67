// The bill-code index, its repair, the GUID index and the code patterns.
#include "uQdBhCheck.h"

#include "uCheckRules.h"
#include "uFileDataHelper.h"
#include "uFileDatahandle.h"
#include "uRegExpr.h"

#include <QSet>
#include <initializer_list>

using file_schema::ClassId;
using namespace check_rows;

namespace qd_bh_check {

namespace {

bool InClasses(TFileDataHandler& fd, TSFRowItem* row, std::initializer_list<ClassId> ids)
{
    for (ClassId id : ids)
        if (IsOf(fd, row, id))
            return true;
    return false;
}

// The bills below `row` (not the row itself) in tree order, descending only into rows of
// `descend`; bills are not descended.
template <class F>
void WalkBills(TFileDataHandler& fd, TSFRowItem* row, std::initializer_list<ClassId> descend, const F& take)
{
    // A null start row yields no bills, so the aggregate rows looked up by CollectFrom's callers
    // can be passed on untested.
    if (!row)
        return;
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        // The bill test comes first, so a bill is taken and its own children are never visited.
        if (IsOf(fd, child, ClassId::Qd))
            take(child);
        else if (InClasses(fd, child, descend))
            WalkBills(fd, child, descend, take);
    }
}

} // namespace

QString CheckAsQdBh(TFileDataHandler& fd, const QString& bh)
{
    if (bh.isEmpty() || IsSlQdZtb(fd))
        return {};
    if (IsGlQdFile(fd) || IsQtHy(fd))
        return {};
    // One compiled pattern is kept per thread, because matching changes the state of the object.
    // Twelve digits such as "010101001001" pass, as does "01B001"; thirteen digits do not.
    static thread_local TRegExpr pattern(QStringLiteral(u"^(\\d{1,12}|沪\\d{1,12}|\\S{2}B\\d{3})$"));
    if (pattern.IsWholeMatch(bh))
        return {};
    return QStringLiteral("清单编码暂时不符合当前清单标准接口规范, 建议转成临时编码");
}

QString CheckAsZjCsXmBh(TFileDataHandler& fd, const QString& bh)
{
    if (bh.isEmpty())
        return {};
    static thread_local TRegExpr general(QStringLiteral(u"^(\\d{1,12}|沪\\d{1,12}|\\S{2}B\\d{3}|\\s{0})$"));
    static thread_local TRegExpr water(
        QStringLiteral(u"^(\\d{1,12}|沪\\d{1,12}|\\S{2}B\\d{3}|\\s{0}|SLA\\d{6}|SLB\\d{6}|沪水措\\d{1,12})$"));
    // Both patterns accept the ordinary codes; only the second one also takes forms such as
    // "SLA012345", so the same code can pass in one kind of file and fail in another.
    TRegExpr& pattern = IsSlQdZtb(fd) ? water : general;
    if (pattern.IsWholeMatch(bh))
        return {};
    return QStringLiteral("措施项目编码长度应为不超过12位的数字或参考临时清单编码");
}

} // namespace qd_bh_check

// ---- the code index

bool TQdBhCheck::IsTempBh(const QString& bh)
{
    // "01B001" is temporary by its length of six. The second character decides only for codes of
    // seven characters or more.
    return bh.size() <= 6 || (bh.size() > 1 && bh.at(1) == u'B');
}

QString TQdBhCheck::StemOf(const QString& bh)
{
    // "010101001002" gives "010101001". A code of three characters or fewer is its own stem, so
    // the result is empty only for an empty code.
    return bh.size() > 3 ? bh.left(bh.size() - 3) : bh;
}

int TQdBhCheck::WeightOf(TSFRowItem* row, bool zeroAsOne) const
{
    // A bill outside any single project, such as one in the project-level measures, counts once.
    // Below a single project with a copy count of 3, each bill weighs 3.
    TSFRowItem* dxGc = row ? row->GetAncestorOf(FFileData.Class(ClassId::DxGc), false) : nullptr;
    if (!dxGc)
        return 1;
    const int fys = Int(dxGc, FFileData.Fields().DxGc.Fys);
    return fys == 0 && zeroAsOne ? 1 : fys;
}

void TQdBhCheck::CollectFrom(TSFRowItem* row, bool inGc)
{
    const file_schema::TQdFields& q = FFileData.Fields().Qd;
    auto take = [&](TSFRowItem* qd) {
        // Bills without a code are dropped here, so the counting loop in InitData never sees an
        // empty code, which would otherwise pass for a temporary one.
        if (!IsBlank(qd) && !Str(qd, q.Bh).isEmpty())
            FQdRows.push_back(qd);
    };
    if (inGc)
        qd_bh_check::WalkBills(FFileData, row,
            {ClassId::DxGc, ClassId::Fb, ClassId::FbFx, ClassId::Cs, ClassId::DjCs, ClassId::DwGc}, take);
    else
        qd_bh_check::WalkBills(FFileData, row, {ClassId::Fb, ClassId::DjCs}, take);
}

void TQdBhCheck::InitData()
{
    // Everything is cleared before the first exit, so a repeated call does not add to old counts,
    // and a file without a project row leaves an empty index.
    FQdRows.clear();
    FQdBhCountDict.clear();
    FQdOrigBhCountDict.clear();
    FTempQdCount = 0;
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!qtGc)
        return;
    const file_schema::TFields& f = FFileData.Fields();
    // The order is fixed: the project's own measures, then for each single project its measures
    // followed by its tree. RepairList keeps this order, and it decides which bills Repair moves
    // first.
    CollectFrom(Agg(qtGc, f.QtGc.Cs), false);
    for (int i = 0; i < qtGc->Count(); ++i) {
        TSFRowItem* dxGc = qtGc->GetChildren(i);
        if (!IsOf(FFileData, dxGc, ClassId::DxGc))
            continue;
        CollectFrom(Agg(dxGc, f.DxGc.Cs), false);
        CollectFrom(dxGc, true);
    }
    for (TSFRowItem* qd : FQdRows) {
        const QString bh = Str(qd, f.Qd.Bh);
        // Codes are counted per bill, without weight, while stems and temporary codes are
        // weighted. Two bills "010101001001" and "010101001002" in a single project with 3 copies
        // count 1 each as codes, but 6 for the stem "010101001".
        ++FQdBhCountDict[bh];
        // A copy count of 0 (a single project whose count was never set) weighs as one copy,
        // as it does in the repair and in the project's summaries.
        const int weight = WeightOf(qd, true);
        // Temporary codes never enter the stem index. The other codes have at least seven
        // characters, so cutting three here gives the same stem as StemOf.
        if (IsTempBh(bh))
            FTempQdCount += weight;
        else
            FQdOrigBhCountDict[bh.left(bh.size() - 3)] += weight;
    }
}

bool TQdBhCheck::IsDuplicate(const QString& bh, int& count) const
{
    count = bh.isEmpty() ? 0 : FQdBhCountDict.value(bh);
    return count > 1;
}

bool TQdBhCheck::IsOverused(const QString& bh, int& count) const
{
    // A short temporary code reads 0 here: its stem has at most three characters, while the
    // indexed stems have at least four.
    count = bh.isEmpty() ? 0 : FQdOrigBhCountDict.value(StemOf(bh));
    return count >= 1000;
}

std::vector<TSFRowItem*> TQdBhCheck::RepairList() const
{
    std::vector<TSFRowItem*> list;
    const file_schema::TQdFields& q = FFileData.Fields().Qd;
    for (TSFRowItem* qd : FQdRows) {
        const QString bh = Str(qd, q.Bh);
        // The test is on the whole stem, so all bills of an overused stem are listed, not just
        // those beyond the 999th.
        if (!bh.isEmpty() && FQdOrigBhCountDict.value(StemOf(bh)) > 999)
            list.push_back(qd);
    }
    return list;
}

namespace qd_bh_check {

namespace {

// Sets the stem and the code of a bill in one edit.
bool PostStemAndCode(TFileDataHandler& fd, TSFRowItem* qd, const QString& stem, const QString& bh)
{
    const file_schema::TQdFields& q = fd.Fields().Qd;
    TSFDataSet& ds = fd.sdFile();
    // A refused edit leaves both fields untouched, and Repair does not count the bill.
    if (!ds.Edit(qd))
        return false;
    qd->SetPropAsString(q.OrigBh, stem);
    qd->SetPropAsString(q.Bh, bh);
    ds.Post();
    return true;
}

bool EndsInSixDigits(const QString& stem)
{
    if (stem.size() < 6)
        return false;
    // Only the plain digits 0 to 9 are accepted, so that the conversion to a number in Repair
    // cannot fail.
    for (qsizetype i = stem.size() - 6; i < stem.size(); ++i)
        if (stem.at(i) < u'0' || stem.at(i) > u'9')
            return false;
    return true;
}

} // namespace

} // namespace qd_bh_check

int TQdBhCheck::Repair()
{
    // The list is taken before any count changes. Repair raises the counts of the new stems only;
    // the old stems and the code counts keep their values until InitData runs again.
    const std::vector<TSFRowItem*> list = RepairList();
    IQdDataImp* qdImp = FFileData.QdImp().get();
    if (!qdImp)
        return 0;
    const file_schema::TQdFields& q = FFileData.Fields().Qd;
    QHash<QString, QString> moved; // old stem -> new stem
    QSet<QString> oldStems;
    int repaired = 0;
    for (TSFRowItem* qd : list) {
        const int w = WeightOf(qd, true);
        const QString bh = Str(qd, q.Bh);
        const QString oldStem = StemOf(bh);
        oldStems.insert(oldStem);
        auto it = moved.constFind(oldStem);
        // Bills that shared a stem stay together as long as they fit. With 996 used, a bill of
        // weight 2 makes 998 and joins; one of weight 3 would make 999 and starts a search for
        // another stem.
        if (it != moved.constEnd()) {
            const QString stem = it.value();
            const int count = FQdOrigBhCountDict.value(stem);
            QString next = stem;
            if (count + w < 999 && qdImp->GetNextQdBh(next)) {
                // The share is booked before the post, so it is held even when the edit is
                // refused.
                FQdOrigBhCountDict[stem] = count + w;
                if (qd_bh_check::PostStemAndCode(FFileData, qd, stem, next))
                    ++repaired;
                continue;
            }
        }
        // Free stems are found by counting up the last six digits; a bill whose stem has no such
        // ending keeps its code.
        if (!qd_bh_check::EndsInSixDigits(oldStem))
            continue;
        const QString lead = oldStem.left(oldStem.size() - 6);
        const int start = oldStem.right(6).toInt();
        // For the stem "010101001" the lead is "010" and the number 101001, so the first candidate
        // is "010101002". The lead never changes: past 999999 the search ends and the bill stays
        // as it is.
        for (int n = start + 1; n <= 999999; ++n) {
            const QString candidate = lead + QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0'));
            // A candidate must be neither in use nor one of the overused stems met so far.
            if (FQdOrigBhCountDict.contains(candidate) || oldStems.contains(candidate))
                continue;
            bool isOld = false;
            for (auto m = moved.constBegin(); m != moved.constEnd() && !isOld; ++m)
                isOld = m.key() == candidate;
            if (isOld)
                continue;
            QString next = candidate;
            if (!qdImp->GetNextQdBh(next))
                continue;
            // This replaces an earlier target that has filled up, so later bills of the old stem
            // try the newest one first. Registering the candidate's count also keeps other stems
            // from choosing it.
            moved[oldStem] = candidate;
            FQdOrigBhCountDict[candidate] = w;
            if (qd_bh_check::PostStemAndCode(FFileData, qd, candidate, next))
                ++repaired;
            break;
        }
    }
    return repaired;
}

// ---- the GUID index

void TGuidCheck::CollectCs(TSFRowItem* cs, std::vector<TSFRowItem*>& rows) const
{
    if (!cs)
        return;
    for (int i = 0; i < cs->Count(); ++i) {
        TSFRowItem* child = cs->GetChildren(i);
        // An Fb row is both listed and searched, while a DjCs row is only passed through to reach
        // what lies below it.
        if (IsOf(FFileData, child, ClassId::Qd) || IsOf(FFileData, child, ClassId::Fb))
            rows.push_back(child);
        if (IsOf(FFileData, child, ClassId::Fb) || IsOf(FFileData, child, ClassId::DjCs))
            CollectCs(child, rows);
    }
}

void TGuidCheck::CollectQtXm(TSFRowItem* qtXm, std::vector<TSFRowItem*>& rows) const
{
    if (!qtXm)
        return;
    for (int i = 0; i < qtXm->Count(); ++i) {
        TSFRowItem* child = qtXm->GetChildren(i);
        const bool zyGcZgj = IsOf(FFileData, child, ClassId::ZyGcZgj);
        const bool zcbFwf = IsOf(FFileData, child, ClassId::ZcbFwf);
        // ZlJe rows are listed but not searched; QtXmFl rows are searched but not listed; the
        // other two kinds are both.
        if (IsOf(FFileData, child, ClassId::ZlJe) || zyGcZgj || zcbFwf)
            rows.push_back(child);
        if (zyGcZgj || zcbFwf || IsOf(FFileData, child, ClassId::QtXmFl))
            CollectQtXm(child, rows);
    }
}

void TGuidCheck::CollectGc(TSFRowItem* row, std::vector<TSFRowItem*>& rows) const
{
    // Unlike the two collectors above, this one does not test its row, so the caller must pass one
    // that exists.
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (IsOf(FFileData, child, ClassId::Qd) || IsOf(FFileData, child, ClassId::Fb))
            rows.push_back(child);
        if (IsOf(FFileData, child, ClassId::Fb) || IsOf(FFileData, child, ClassId::FbFx)
            || IsOf(FFileData, child, ClassId::Cs) || IsOf(FFileData, child, ClassId::DjCs)
            || IsOf(FFileData, child, ClassId::DwGc))
            CollectGc(child, rows);
    }
}

void TGuidCheck::InitData()
{
    FGuidRowsDict.clear();
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!qtGc)
        return;
    const file_schema::TFields& f = FFileData.Fields();
    std::vector<TSFRowItem*> rows;
    CollectCs(Agg(qtGc, f.QtGc.Cs), rows);
    CollectQtXm(Agg(qtGc, f.QtGc.QtXm), rows);
    for (int i = 0; i < qtGc->Count(); ++i) {
        TSFRowItem* dxGc = qtGc->GetChildren(i);
        if (!IsOf(FFileData, dxGc, ClassId::DxGc))
            continue;
        CollectCs(Agg(dxGc, f.DxGc.Cs), rows);
        CollectQtXm(Agg(dxGc, f.DxGc.QtXm), rows);
        CollectGc(dxGc, rows);
    }
    // Holds the first row seen for each GUID. The index gets an entry only when a second row turns
    // up: of three rows sharing a GUID, the first waits here, the second creates the pair and the
    // third is appended. Every entry therefore has at least two rows.
    QHash<QString, TSFRowItem*> first;
    for (TSFRowItem* row : rows) {
        const QString guid = row_field::Text(row, QStringLiteral("Guid"));
        if (guid.isEmpty())
            continue;
        auto listed = FGuidRowsDict.find(guid);
        if (listed != FGuidRowsDict.end()) {
            listed->push_back(row);
            continue;
        }
        auto seen = first.constFind(guid);
        if (seen == first.constEnd())
            first.insert(guid, row);
        else
            FGuidRowsDict.insert(guid, {seen.value(), row});
    }
}

bool TGuidCheck::Check(TSFRowItem* row, TCheckResults& results, const QString& path) const
{
    const QString guid = row_field::Text(row, QStringLiteral("Guid"));
    // Being in the index is enough to prove a repeat, since single GUIDs are not kept there. The
    // answer reflects the rows as they were at the last InitData.
    if (guid.isEmpty() || !FGuidRowsDict.contains(guid))
        return false;
    results.push_back({row, crkHint, QStringLiteral("GUID重复【%1】").arg(guid), path});
    return true;
}
