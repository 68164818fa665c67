// The resource builder on the paths of a copy: a record whose code was given empty, and the
// resources a norm copied from another project finds already built for it.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uDeDataImp.h"
#include "uFileDataImpRegistry.h"
#include "uGljKeyInfo.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace glj_builder_copy {

using file_schema::ClassId;

struct GljBuilderCopy : PricingProjectTest {
    TFileDataImpRegistry registry;
    int made = 0;

    GljBuilderCopy() { InstallBizDataImps(registry); }

    std::unique_ptr<TFileDataHandler> Project(const TPricingGroupValues& values)
    {
        return NewProject(u"p%1.kys"_s.arg(++made), values, &registry);
    }
    // The resource rows of a project, depth first, as "code" or "code (unreferenced)".
    static QStringList Resources(TFileDataHandler& fd)
    {
        QStringList rows;
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            for (int i = 0; i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                if (child->SFClassDef() == fd.Class(ClassId::Glj))
                    rows << child->GetPropAsString(fd.Fields().Glj.Bh)
                            + (fd.sdFile().HaveRefer(child) ? QString() : u" (unreferenced)"_s);
                walk(child);
            }
        };
        walk(fd.GljRoot());
        return rows;
    }
};

// A code given as empty text is filled with a generated code; like a code never given, the
// generated one does not tie the record to itself, so the same material is found again instead
// of being made once more with the next free code.
TEST_F(GljBuilderCopy, AnExplicitlyEmptyCodeFindsTheResourceItMadeBefore)
{
    auto fd = Project({.JjGf = jgk16De, .WorkKind = fwkYs});
    IGljBuilder& builder = *fd->GljBuilder();
    auto sand = [&](bool viaPropertyName) {
        IGljKeyInfoPtr key;
        builder.BuildKeyInfo(key);
        if (viaPropertyName)
            key->UpdatePropery(u"OrigBh"_s, QVariant(QString()));
        else
            key->SetOrigBh(QString());
        key->SetKind(dgkCl);
        key->SetMc(u"中砂"_s);
        key->SetDw(u"t"_s);
        TSFRowItem* row = builder.FindAndBuild(*key, false, false);
        EXPECT_FALSE(key->Changeds().Contains(gkicBh)) << viaPropertyName;
        return row;
    };
    TSFRowItem* first = sand(false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetPropAsString(fd->Fields().Glj.Bh), u"_BC001"_s);
    EXPECT_EQ(sand(false), first);
    EXPECT_EQ(sand(true), first);
    EXPECT_EQ(Resources(*fd), QStringList {u"_BC001 (unreferenced)"_s});
}

// Copying a norm from another project first builds the resources it names, then binds each copied
// analysed resource. Outside water-works files a copied resource loses its tender-material kind;
// the resource built beforehand must be the one the copy then binds, not an unused row beside a
// variant.
TEST_F(GljBuilderCopy, ANormCopiedFromAWaterWorksFileBindsTheResourceBuiltForIt)
{
    auto source = Project({.JjGf = jgk13Qd, .QdGf = 1}); // a water-works tender file
    TPricingProjectBuilder sb(*source);
    const auto& sg = source->Fields().Glj;
    sb.Set(sb.Glj(u"C001"_s, u"钢筋"_s, 2, 4000), {{sg.OrigBh, u"C001"_s}, {sg.ZbClKind, int(zbclkYqTgDj)}});
    sb.Set(sb.Glj(u"R001"_s, u"人工"_s, 1, 150), {{sg.OrigBh, u"R001"_s}});
    TSFRowItem* sqd = sb.Qd(sb.Fb(sb.DwGc(sb.DxGc(u"单项"_s), u"单位"_s), u"1"_s), u"010101001001"_s, {.Sl = 1});
    TSFRowItem* sde = sb.De(sqd, u"1-1"_s, {.Kind = 1});
    sb.FxGlj(sde, u"C001"_s);
    sb.FxGlj(sde, u"R001"_s);

    auto fd = Project({.JjGf = jgk13Qd});
    TPricingProjectBuilder b(*fd);
    TSFRowItem* qd = b.Qd(b.Fb(b.DwGc(b.DxGc(u"单项"_s), u"单位"_s), u"1"_s), u"010101001001"_s, {.Sl = 1});
    TSFRowItem* de = fd->DeImp()->InsertAt(qd, sde, false, -1, false);
    ASSERT_NE(de, nullptr);
    ASSERT_EQ(de->Count(), 2);
    const auto& fx = fd->Fields().FxGlj;
    EXPECT_EQ(de->GetChildren(0)->GetPropAsString(fx.Bh), u"C001"_s);
    EXPECT_EQ(de->GetChildren(1)->GetPropAsString(fx.Bh), u"R001"_s);
    EXPECT_EQ(Resources(*fd), (QStringList {u"C001"_s, u"R001"_s}));
    TSFRowItem* c001 = fd->sdFile().FindObject(u"C001"_s, true);
    ASSERT_NE(c001, nullptr);
    EXPECT_EQ(c001->GetPropAsInteger(fd->Fields().Glj.ZbClKind), int(zbclkZgDj));

    // A second copy finds both and builds nothing.
    ASSERT_NE(fd->DeImp()->InsertAt(qd, sde, false, -1, false), nullptr);
    EXPECT_EQ(Resources(*fd), (QStringList {u"C001"_s, u"R001"_s}));
}

} // namespace glj_builder_copy
