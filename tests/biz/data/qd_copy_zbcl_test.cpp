// A bill's tender-material summary on copy: the bill hands the copy of the source's tender
// materials, and the clean-up of the summary rows nobody refers to, to the resource-summary
// object of its project.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uGljHzDataImp.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Resources.h"
#include "uSFDataSet.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace qd_copy_zbcl {

using file_schema::ClassId;

// The project's summary object, recording the calls the bill object makes of it.
class TRecordingGljHzImp final : public TGljHzDataImp {
public:
    using TGljHzDataImp::TGljHzDataImp;
    QList<std::pair<TSFRowItem*, TSFRowItem*>> Copies; // (owner, source root)
    QList<TSFRowItem*> CleanUps;
    void CopyZbClHzRows(TSFRowItem* hzOwnerRow, TSFRowItem* srcHzRootRow) override
    {
        Copies.append(std::pair {hzOwnerRow, srcHzRootRow});
        TGljHzDataImp::CopyZbClHzRows(hzOwnerRow, srcHzRootRow);
    }
    void RemoveNoReferedItems(TSFRowItem* hzRootRow) override
    {
        CleanUps.append(hzRootRow);
        TGljHzDataImp::RemoveNoReferedItems(hzRootRow);
    }
};

struct QdCopyZbCl : PricingProjectTest {
    TFileDataImpRegistry registry;
    std::shared_ptr<TRecordingGljHzImp> summary;

    QdCopyZbCl()
    {
        InstallBizDataImps(registry);
        registry.Register<TFileDataSlot::GljHz>([this](TFileDataHandler& fd) {
            auto imp = std::make_shared<TRecordingGljHzImp>(fd);
            if (!summary)
                summary = imp; // the first project made is the destination
            return imp;
        });
    }
    static TSFRowItem* Bill(TPricingProjectBuilder& b, const QString& bh)
    {
        return b.Qd(b.Fb(b.DwGc(b.DxGc(u"单项"_s), u"土建"_s), u"101"_s), bh, {.Sl = 1});
    }
    // The codes of the summary rows of a bill, depth first.
    static QStringList SummaryCodes(TFileDataHandler& fd, TSFRowItem* qd)
    {
        QStringList codes;
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            for (int i = 0; row && i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                if (child->SFClassDef() == fd.Class(ClassId::GljHz))
                    codes << child->GetPropAsString(fd.Fields().GljHz.Bh);
                else
                    walk(child);
            }
        };
        walk(qd->QueryAggObj(fd.Fields().Qd.GljHz));
        return codes;
    }
};

TEST_F(QdCopyZbCl, TheTenderMaterialsOfAnotherProjectsBillAreCopiedByTheSummaryObject)
{
    auto fd = NewProject(u"dest.kys"_s, {.JjGf = jgk13Qd}, &registry);
    ASSERT_NE(summary, nullptr);
    TPricingProjectBuilder b(*fd);
    TSFRowItem* qd = Bill(b, u"010101001001"_s);

    auto other = NewProject(u"src.kys"_s, {.JjGf = jgk13Qd}, &registry);
    TPricingProjectBuilder ob(*other);
    const auto& of = other->Fields();
    TSFRowItem* srcQd = Bill(ob, u"010101001001"_s);
    TSFRowItem* srcDe = ob.De(srcQd, u"1-1"_s, {.Kind = 1});
    AddResource(ob, u"C001"_s, {{of.Glj.Kind, 2}, {of.Glj.Mc, u"钢筋"_s}, {of.Glj.Dw, u"t"_s}, {of.Glj.GljMark, 1}});
    AddResource(ob, u"C002"_s, {{of.Glj.Kind, 2}, {of.Glj.Mc, u"砂"_s}, {of.Glj.Dw, u"t"_s}});
    for (const QString& bh : {u"C001"_s, u"C002"_s})
        ASSERT_TRUE(other->GljHzImp()->AddToUpLevelHz(AddFxGljLine(ob, srcDe, bh, 2)));
    ASSERT_EQ(SummaryCodes(*other, srcQd), (QStringList {u"C001"_s, u"C002"_s}));

    IQdDataImp& bills = *fd->QdImp();
    EXPECT_TRUE(bills.CopyZbClHzRows(srcQd, qd));
    ASSERT_EQ(summary->Copies.size(), 1);
    EXPECT_EQ(summary->Copies[0].first, qd);
    EXPECT_EQ(summary->Copies[0].second, srcQd->QueryAggObj(of.Qd.GljHz));
    // Only the tender material, bound to a resource of this project.
    EXPECT_EQ(SummaryCodes(*fd, qd), QStringList {u"C001"_s});
    TSFRowItem* glj = fd->sdFile().FindObject(u"C001"_s, true);
    ASSERT_NE(glj, nullptr);
    EXPECT_EQ(glj->GetPropAsString(fd->Fields().Glj.Mc), u"钢筋"_s);
    // Again: the row made before is found.
    EXPECT_TRUE(bills.CopyZbClHzRows(srcQd, qd));
    EXPECT_EQ(SummaryCodes(*fd, qd), QStringList {u"C001"_s});

    // A source without a summary, a row that is no bill, a source of no project: nothing.
    TSFRowItem* plain = Bill(ob, u"010101001002"_s);
    summary->Copies.clear();
    EXPECT_FALSE(bills.CopyZbClHzRows(plain, qd));
    EXPECT_FALSE(bills.CopyZbClHzRows(srcDe, qd));
    EXPECT_FALSE(bills.CopyZbClHzRows(srcQd, srcDe));
    EXPECT_FALSE(bills.CopyZbClHzRows(nullptr, qd));
    EXPECT_TRUE(summary->Copies.isEmpty());
}

// A bill copied without the newer tender-material handling keeps none of the summary rows it
// was cloned with that nothing refers to; the clean-up is the summary object's.
TEST_F(QdCopyZbCl, ACopiedBillKeepsOnlyTheSummaryRowsItsResourcesReferTo)
{
    auto fd = NewProject(u"dest.kys"_s, {.JjGf = jgk13Qd}, &registry);
    TPricingProjectBuilder b(*fd);
    const auto& f = fd->Fields();
    TSFRowItem* srcQd = Bill(b, u"010101001001"_s);
    TSFRowItem* srcDe = b.De(srcQd, u"1-1"_s, {.Kind = 1});
    AddResource(b, u"C001"_s, {{f.Glj.Kind, 2}, {f.Glj.Mc, u"钢筋"_s}, {f.Glj.GljMark, 1}});
    AddResource(b, u"C002"_s, {{f.Glj.Kind, 2}, {f.Glj.Mc, u"砂"_s}});
    ASSERT_TRUE(fd->GljHzImp()->AddToUpLevelHz(AddFxGljLine(b, srcDe, u"C002"_s, 2)));
    // A tender material of the bill that no line of it uses.
    ASSERT_NE(fd->GljHzImp()->AddHzRow(fd->sdFile().FindObject(u"C001"_s, true), srcQd, nullptr), nullptr);
    ASSERT_EQ(SummaryCodes(*fd, srcQd).size(), 2);

    TSFRowItem* copy = fd->QdImp()->InsertAt(srcQd->SFParent(), srcQd, true, -1, true, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(summary->CleanUps.contains(copy->QueryAggObj(f.Qd.GljHz)));
    EXPECT_EQ(SummaryCodes(*fd, copy), QStringList());
    EXPECT_EQ(SummaryCodes(*fd, srcQd).size(), 2); // the source keeps its own
}

} // namespace qd_copy_zbcl
