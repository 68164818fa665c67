/*
 * Builds the test data that the exchange tests send out, read back and price, and finds rows in
 * the resulting project trees. BuildTenderProject lays the fixed bill table out as a project.
 * PriceBidProject and UseBillTemplates then hang fee templates on a project that already holds
 * coded bills, and finish with RecalcProject. The lookups share no state and walk the tree afresh
 * on each call. Totals are stored properties, so a test that changes pricing by other means must
 * call RecalcProject before reading them.
 */
#include "acceptance_exchange_helpers.h"

#include "acceptance_host_helpers.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingProjectBuilder_Golden.h"
#include "uPricingProjectBuilder_ProjectFees.h"
#include "uSFDataSet.h"
#include "ztb_export_helpers.h"

#include <functional>

namespace acceptance_exchange {

const std::vector<TTenderBill>& TenderBills()
{
    // Order and quantities both matter: BuildTenderProject picks the division by position, and the
    // totals worked out by hand in the tests rest on these quantities.
    static const std::vector<TTenderBill> bills = {
        {"010101001001", "平整场地", "m2", 120, "土壤类别", "三类土"},
        {"010103001001", "回填方", "m3", 45.5, "密实度要求", "压实系数0.94"},
        {"010501003001", "独立基础", "m3", 18.25, "混凝土强度等级", "C30"},
    };
    return bills;
}

TExchangeInstall::TExchangeInstall()
{
    acceptance::InstallPricingLayer();
    Ids.processor = QStringLiteral("BFEBFBFF000906EA");
    Ids.disk = QStringLiteral("S3Z2NB0K");
    Ids.network = QStringLiteral("00-1A-2B-3C-4D-5E");
    Scoped.emplace(Ids);
    // The address is reset only after the fake ids are in force.
    platform::ResetMacAddress();
}

TExchangeInstall::~TExchangeInstall()
{
    // Reset explicitly so that the override ends before the address is reset; left to member
    // destruction, it would end after this body.
    Scoped.reset();
    platform::ResetMacAddress();
}

void BuildTenderProject(TFileDataHandler& fd, const QString& gcBjh)
{
    TPricingProjectBuilder b(fd);
    // The code is passed on without a length check, so a test can carry an overlong one as far as
    // the export, which refuses it.
    exchange_test::AddZtbOverview(b, {{QStringLiteral("#GcBjh"), gcBjh}});
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("教学楼")), QStringLiteral("建筑工程"));
    TSFRowItem* fb = nullptr;
    int i = 0;
    for (const TTenderBill& bill : TenderBills()) {
        // Positions 0 and 2 open a division, and other bills join the one last opened. The number
        // comes from the bill's position, so the divisions are "01" and "03", not "01" and "02".
        if (i == 0 || i == 2) {
            fb = b.Fb(dw, QStringLiteral("0%1").arg(i + 1), i == 0 ? QStringLiteral("土石方工程") : QStringLiteral("混凝土工程"));
            b.Set(fb, {{fd.Fields().Fb.ZtbKind, int(ztbTj)}});
        }
        const QString bh = QString::fromLatin1(bill.Bh);
        // The original code is the first nine digits: "010101001001" gives "010101001".
        TSFRowItem* qd = b.Qd(fb, bh,
            {.Mc = QString::fromUtf8(bill.Mc), .Dw = QString::fromUtf8(bill.Dw), .OrigBh = bh.left(9), .Sl = bill.Sl});
        b.XmTz(qd, QString::fromUtf8(bill.TzMc), QString::fromUtf8(bill.TzNr));
        ++i;
    }
}

void AddBidOverview(TFileDataHandler& fd)
{
    static const char* const kItems[][2] = {{"#Tbr", "某建设集团"}, {"#TbDlr", "陈某"}, {"#TbBzr", "周某"},
        {"#TbBzSj", "2024-05-03"}, {"#XmJl", "吴某"}, {"#XmJlSfz", "310101199001011234"},
        {"#XmJlSjh", "13800000000"}, {"#Gq", "365"}, {"#ZbZl", "合格"}};
    TPricingProjectBuilder b(fd);
    TSFRowItem* lb = b.GcGkLb(9, QStringLiteral("投标信息"), QStringLiteral("投标说明"));
    for (const auto& item : kItems)
        GcGkItem(b, lb, QString::fromUtf8(item[0]), QString::fromUtf8(item[1]));
}

void SetOverview(TFileDataHandler& fd, const QString& key, const QString& value)
{
    // Changes an existing item only. A missing key fails the test, but the assertion returns from
    // this function alone and the caller runs on.
    TSFRowItem* row = fd.sdFile().FindObject(key, true);
    ASSERT_TRUE(row) << key.toStdString();
    TPricingProjectBuilder b(fd);
    b.Set(row, {{fd.Fields().GcGkXm.SValue, value}});
}

TSFRowItem* ChildOf(TFileDataHandler& fd, TSFRowItem* row, ClassId id)
{
    // A null row skips the loop and gives null, so lookups can be chained. Only direct children
    // are examined.
    for (int i = 0; row && i < row->Count(); ++i)
        if (row->GetChildren(i)->SFClassDef() == fd.Class(id))
            return row->GetChildren(i);
    return nullptr;
}

std::vector<TSFRowItem*> UnitProjects(TFileDataHandler& fd)
{
    std::vector<TSFRowItem*> units;
    for (int i = 0; i < fd.QtGc()->Count(); ++i) {
        TSFRowItem* dx = fd.QtGc()->GetChildren(i);
        // Other kinds of row may sit beside the single projects and are passed over; unit projects
        // count only directly below a single project.
        if (dx->SFClassDef() != fd.Class(ClassId::DxGc))
            continue;
        for (int j = 0; j < dx->Count(); ++j)
            if (dx->GetChildren(j)->SFClassDef() == fd.Class(ClassId::DwGc))
                units.push_back(dx->GetChildren(j));
    }
    return units;
}

TSFRowItem* FirstFbFx(TFileDataHandler& fd)
{
    const std::vector<TSFRowItem*> units = UnitProjects(fd);
    return units.empty() ? nullptr : ChildOf(fd, units.front(), ClassId::FbFx);
}

std::vector<TSFRowItem*> CodedBills(TFileDataHandler& fd)
{
    std::vector<TSFRowItem*> bills;
    // Descent stops at a bill, coded or not, so nothing nested under one is collected. Unlike
    // ForEachCodedBill on a division list, this covers the whole project.
    std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (child->SFClassDef() == fd.Class(ClassId::Qd)) {
                if (!child->GetPropAsString(fd.Fields().Qd.Bh).isEmpty())
                    bills.push_back(child);
            } else {
                walk(child);
            }
        }
    };
    walk(fd.QtGc());
    return bills;
}

double BidTotal(TFileDataHandler& fd)
{
    return fd.QtGc()->GetPropAsFloat(fd.Fields().QtGc.TbZj);
}

namespace {

// The unit project's bill fee template: direct cost E1, management and profit R1*F1 (F1 0.08),
// total R1+R2.
TSFRowItem* AddBillTemplate(TPricingProjectBuilder& b, TSFRowItem* dw)
{
    // No existing template is looked for, so pricing the same unit project twice goes through this
    // creation twice.
    TSFRowItem* mbb = AddFeeTemplate(
        b, dw, QStringLiteral("QDMB"), QStringLiteral("清单取费"), QStringLiteral("default"), {{"F1", 0.08}});
    struct TItem {
        const char* Bh;
        const char* Mc;
        const char* Bds;
    };
    // R1 and R2 mean the first and second rows here, so the order must stay. A direct cost of 100
    // gives 8 for the second row and 108 for the total.
    for (const TItem& item :
        {TItem {"zjf", "直接费", "E1"}, TItem {"gl", "管理费和利润", "R1*F1"}, TItem {"hj", "合计", "R1+R2"}})
        b.Set(b.FyXm(mbb, QString::fromUtf8(item.Mc), QString::fromLatin1(item.Bds)),
            {{b.F().FyXm.Bh, QString::fromLatin1(item.Bh)}});
    return mbb;
}

// The coded bills below `row`.
void ForEachCodedBill(TFileDataHandler& fd, TSFRowItem* row, const std::function<void(TSFRowItem*)>& action)
{
    // Null is accepted because a unit project may lack a division list. Bills are not descended
    // into, so rows the action adds beneath one are not visited.
    for (int i = 0; row && i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (child->SFClassDef() != fd.Class(ClassId::Qd))
            ForEachCodedBill(fd, child, action);
        else if (!child->GetPropAsString(fd.Fields().Qd.Bh).isEmpty())
            action(child);
    }
}

} // namespace

void PriceBidProject(TFileDataHandler& fd, double labour)
{
    {
        TPricingProjectBuilder b(fd);
        for (TSFRowItem* dw : UnitProjects(fd)) {
            TSFRowItem* mbb = AddBillTemplate(b, dw);
            ForEachCodedBill(fd, ChildOf(fd, dw, ClassId::FbFx), [&](TSFRowItem* qd) {
                UseFeeTemplate(b, qd, mbb);
                const double sl = qd->GetPropAsFloat(fd.Fields().Qd.Sl);
                const QString unit = qd->GetPropAsString(fd.Fields().Qd.Dw);
                TSFRowItem* de = b.De(qd, QStringLiteral("01-1-1"), {.Kind = int(dgkTj), .Mc = QStringLiteral("人工平整")});
                // The quantity goes in both as expression text and as a number, and the two must
                // agree: 45.5 is stored as "45.5" and 45.5.
                b.Set(de, {{b.F().De.Dw, unit}, {b.F().De.SlExpr, QString::number(sl)}, {b.F().De.TzSl, sl}});
                // The prices typed in, as an estimator enters them.
                // Contents as a norm inserted from the library holds them, in the expression too.
                b.Set(AddPricedFxGlj(b, de, QStringLiteral("R1"), int(dgkRg), labour, 0.25, QStringLiteral("工日")),
                    {{b.F().FxGlj.HlExpr, QStringLiteral("0.25")}});
                b.Set(AddPricedFxGlj(b, de, QStringLiteral("M1"), int(dgkCl), 36.5, 1.02, QStringLiteral("kg")),
                    {{b.F().FxGlj.HlExpr, QStringLiteral("1.02")}});
                // Here R1 and M1 are resource codes, not fee rows. Each bill writes the same
                // prices again, so the repeats change nothing.
                b.Set(b.FindGlj(QStringLiteral("R1")), {{b.F().Glj.SrDj, labour}});
                b.Set(b.FindGlj(QStringLiteral("M1")), {{b.F().Glj.SrDj, 36.5}});
            });
        }
    }
    // The builder's block has closed by now, so the calculation starts with all edits made.
    RecalcProject(fd);
}

void UseBillTemplates(TFileDataHandler& fd)
{
    {
        TPricingProjectBuilder b(fd);
        for (TSFRowItem* dw : UnitProjects(fd)) {
            TSFRowItem* mbb = AddBillTemplate(b, dw);
            ForEachCodedBill(fd, ChildOf(fd, dw, ClassId::FbFx), [&](TSFRowItem* qd) { UseFeeTemplate(b, qd, mbb); });
        }
    }
    RecalcProject(fd);
}

void RecalcProject(TFileDataHandler& fd)
{
    TSFDataSet& ds = fd.sdFile();
    // Tasks are switched on before anything is queued, and stay on after the return.
    ds.Tasks().SetDisableTask(false);
    // Children are posted before their parent, so a resource is queued ahead of its norm, and the
    // norm ahead of its bill.
    std::function<void(TSFRowItem*)> post = [&](TSFRowItem* node) {
        for (int i = 0; i < node->Count(); ++i)
            post(node->GetChildren(i));
        const TFileObjType type = TdmlFileData::RowToFileType(node);
        if (type == fotFxGlj || type == fotDe || type == fotQd)
            ds.Tasks().PostCalc(node, ctcDefault, ds.Tasks().BuildCalcTag(0, node->SFParent(), node), false);
    };
    post(fd.QtGc());
    // Rows of other types were not posted one by one; this dispatch starts from the project root,
    // after the detailed rows are queued.
    ds.Tasks().DispatchCalc(fd.QtGc(), 0, ctcDefault);
    // A failure here ends only this function, so a caller's later checks still run, possibly on
    // old totals.
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    ASSERT_FALSE(ds.Tasks().HaveUnFinishedTask());
}

} // namespace acceptance_exchange
