// Conversions of norms taken from the 2016 library: mixture proportions copied from the library
// and resources replaced by the replacement details of the chosen coefficients.
#include "biz/file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uDeDataImp.h"
#include "uFileDataImpRegistry.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"
#include "ubizClasses.h"

#include <gtest/gtest.h>

namespace de_library_conversions {

using file_schema::ClassId;
// The norm kind as a plain number, as it goes into library keys and into the kind of a norm.
constexpr int kTj = int(dgkTj);

// Builds a small 2016 library and a project that uses it. The tests copy norms from the library
// into the bill and compare resources and proportions as lists of texts.
struct DeLibraryConversions : PricingProjectTest {
    // Declared before the project, which is given its address: members are destroyed in reverse
    // order, so the registry outlives project and builder.
    TFileDataImpRegistry registry;
    std::unique_ptr<TFileDataHandler> fd;
    // Works on the project by reference and is declared after it, so it goes first.
    std::unique_ptr<TPricingProjectBuilder> b;
    TSFRowItem* qd = nullptr;

    void SetUp() override
    {
        {
            // The builder lives only in this block. What remains is the finished library, handed
            // to the host before the project is created.
            TPricingLibraryBuilder lb(PathOf("16.lib"), jgk16De);
            TSFRowItem* ml = lb.Ml(lb.Specialty(sdskDeRoot, kTj), QStringLiteral("01"), QStringLiteral("第一册"));
            lb.Glj({QStringLiteral("R1"), QStringLiteral("人工"), {}, QStringLiteral("工日"), 100, 1});
            lb.Glj({QStringLiteral("C1"), QStringLiteral("中砂"), {}, QStringLiteral("t"), 80, 2});
            lb.Glj({QStringLiteral("C2"), QStringLiteral("粗砂"), {}, QStringLiteral("t"), 90, 2});
            lb.Glj({QStringLiteral("C3"), QStringLiteral("石屑"), {}, QStringLiteral("t"), 60, 2});
            // Both norms get the same two resources, so one replacement detail can match in a norm
            // and in its sub-norm. R1 comes first and C1 second, which the tests rely on when they
            // take child 1.
            for (const char* code : {"1-1", "1-2"}) {
                TSFRowItem* de = lb.De(ml, kTj, QString::fromLatin1(code), QStringLiteral("垫层"), QStringLiteral("m3"), 100);
                lb.Fx(de, {QStringLiteral("R1"), 1, 1});
                lb.Fx(de, {QStringLiteral("C1"), 0.5, 2});
            }
            // The proportions of norm 1-1 (kind, "#PHB", code) in the proportion table.
            TSysDataHandler& lib = lb.Library();
            const sys_schema::TFields& ls = lb.Fields();
            // Only 1-1 gets proportions; 1-2 stays without and serves as the counterexample.
            TSFRowItem* phb = lb.SubRoot(sdskDeHhlPhb)->Add(lib.Class(sys_schema::ClassId::DeHhlPhb));
            lib.sdSys().Edit(phb);
            phb->SetPropAsString(ls.DeHhlPhb.Key, QStringLiteral("%1#PHB1-1").arg(kTj));
            phb->SetPropAsString(ls.DeHhlPhb.Bh, QStringLiteral("1-1"));
            lib.sdSys().Post();
            // Both proportion columns start out equal, 0.6 and 0.4, so a later change to one of
            // them stands out.
            for (const auto& [bh, part] : {std::pair {"C1", 0.6}, std::pair {"C3", 0.4}}) {
                TSFRowItem* row = phb->Add(lib.Class(sys_schema::ClassId::HhlPhb));
                lib.sdSys().Edit(row);
                row->SetPropAsString(ls.HhlPhb.Bh, QString::fromLatin1(bh));
                row->SetPropAsFloat(ls.HhlPhb.YsPhb, part);
                row->SetPropAsFloat(ls.HhlPhb.TzPhb, part);
                lib.sdSys().Post();
            }
            host->SetLibrary(jgk16De, lb.Finish());
        }
        // The implementations are registered before the project is created with this registry.
        InstallBizDataImps(registry);
        // The norm standard chosen here is the one whose library was set on the host above.
        fd = NewProject(QStringLiteral("p.kys"), {.JjGf = jgk13Qd, .DeGf = int(jgk16De)}, &registry);
        b = std::make_unique<TPricingProjectBuilder>(*fd);
        qd = b->Qd(b->Fb(b->DwGc(b->DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("101")),
            QStringLiteral("010101001001"), {.Sl = 1});
    }
    // Copies a library norm below the parent through the regular insertion. A code the library
    // lacks is recorded as a failure and gives null, so callers check the result before using it.
    TSFRowItem* LibraryNorm(TSFRowItem* parent, const QString& bh)
    {
        TSFRowItem* source = host->GetDe16Data()->FindRow(TPricingLibraryBuilder::DeKey(kTj, bh));
        EXPECT_NE(source, nullptr) << bh.toStdString();
        return source ? fd->DeImp()->InsertAt(parent, source, false, -1, false) : nullptr;
    }
    // The resource codes of the norm's direct analysed resources.
    QStringList Resources(TSFRowItem* de) const
    {
        QStringList codes;
        // Keeps the order of the tree and skips sub-norms, whose resources are asked for
        // separately.
        for (int i = 0; i < de->Count(); ++i)
            if (de->GetChildren(i)->SFClassDef() == fd->Class(ClassId::FxGlj))
                codes << de->GetChildren(i)->GetPropAsString(fd->Fields().FxGlj.Bh);
        return codes;
    }
    // One text for each row, made of code, YsPhb and TzPhb, such as "C1 0.6 0.7". A norm without a
    // proportion object gives an empty list.
    QStringList Proportions(TSFRowItem* de) const
    {
        QStringList rows;
        TSFRowItem* agg = de->QueryAggObj(fd->Fields().De.HhlPhb);
        for (int i = 0; agg && i < agg->Count(); ++i) {
            TSFRowItem* row = agg->GetChildren(i);
            rows << QStringLiteral("%1 %2 %3")
                        .arg(row->GetPropAsStringByName(QStringLiteral("Bh")))
                        .arg(row->GetPropAsFloat(row->GetFieldByName(QStringLiteral("YsPhb"))))
                        .arg(row->GetPropAsFloat(row->GetFieldByName(QStringLiteral("TzPhb"))));
        }
        return rows;
    }
};

// The result tells whether rows were filled in: true on the first call, false when there are rows
// already or nothing to take.
TEST_F(DeLibraryConversions, MixtureProportionsComeFromTheLibraryOnce)
{
    TSFRowItem* de = LibraryNorm(qd, QStringLiteral("1-1"));
    ASSERT_NE(de, nullptr);
    IDeDataImp& imp = *fd->DeImp();
    EXPECT_TRUE(imp.FillHhlPhb(de, nullptr));
    const QStringList expected {QStringLiteral("C1 0.6 0.6"), QStringLiteral("C3 0.4 0.4")};
    EXPECT_EQ(Proportions(de), expected);
    // Filled already: kept as the user adjusted it.
    TSFRowItem* first = de->QueryAggObj(fd->Fields().De.HhlPhb)->GetChildren(0);
    // Moves one value away from the library's 0.6, so that a second fill overwriting the rows
    // would be noticed.
    b->Set(first, {{first->GetFieldByName(QStringLiteral("TzPhb")), 0.7}});
    EXPECT_FALSE(imp.FillHhlPhb(de, nullptr));
    EXPECT_EQ(Proportions(de), (QStringList {QStringLiteral("C1 0.6 0.7"), QStringLiteral("C3 0.4 0.4")}));

    // A library norm without proportions, and a norm of no library, have none.
    TSFRowItem* other = LibraryNorm(qd, QStringLiteral("1-2"));
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(imp.FillHhlPhb(other, nullptr));
    EXPECT_TRUE(Proportions(other).isEmpty());
    // Made directly in the project, with a code the library does not have.
    TSFRowItem* own = b->De(qd, QStringLiteral("补1"), {.Kind = kTj});
    EXPECT_FALSE(imp.FillHhlPhb(own, nullptr));
    // A fill that finds nothing must not leave an empty proportion object on this norm.
    EXPECT_EQ(own->QueryAggObj(fd->Fields().De.HhlPhb), nullptr);
}

// A replacement detail of a chosen coefficient replaces the first matching resource of each
// sub-norm and of the norm; deselected, the replacement is taken back.
TEST_F(DeLibraryConversions, ReplacementDetailsApplyToTheNormAndItsSubNormsAndAreTakenBack)
{
    TSFRowItem* de = LibraryNorm(qd, QStringLiteral("1-1"));
    ASSERT_NE(de, nullptr);
    // Inserted below the first norm, not below the bill, which makes it a sub-norm.
    TSFRowItem* sub = LibraryNorm(de, QStringLiteral("1-2"));
    ASSERT_NE(sub, nullptr);
    // The starting point is checked first, because the later lists are meaningful only if C1 was
    // there before.
    ASSERT_EQ(Resources(de), (QStringList {QStringLiteral("R1"), QStringLiteral("C1")}));
    ASSERT_EQ(Resources(sub), (QStringList {QStringLiteral("R1"), QStringLiteral("C1")}));

    const file_schema::TFields& fs = fd->Fields();
    // The details hang below a coefficient group, and its Selected field decides whether they
    // apply.
    TSFRowItem* group = b->AddTo(de, fs.De.HsXs, ClassId::XsTz, {{fs.XsTz.Selected, 1}});
    // The blanks around C1 are deliberate: the source code is matched without them.
    b->Add(group, ClassId::XsTzMx, {{fs.XsTzMx.TzLb, 3}, {fs.XsTzMx.MbDx, QStringLiteral(" C1 ")}, {fs.XsTzMx.TzBds, QStringLiteral("C2")}});
    // Details without a source or a target are passed over.
    b->Add(group, ClassId::XsTzMx, {{fs.XsTzMx.TzLb, 3}, {fs.XsTzMx.MbDx, QStringLiteral("R1")}});
    b->Add(group, ClassId::XsTzMx, {{fs.XsTzMx.TzLb, 3}, {fs.XsTzMx.TzBds, QStringLiteral("C3")}});

    IDeDataImp& imp = *fd->DeImp();
    // Counts replaced rows, not details: C1 once in the norm and once in the sub-norm. The two
    // incomplete details add nothing.
    EXPECT_EQ(imp.UpdateDeZmReplaceFxGlj(de), 2);
    EXPECT_EQ(Resources(de), (QStringList {QStringLiteral("R1"), QStringLiteral("C2")}));
    EXPECT_EQ(Resources(sub), (QStringList {QStringLiteral("R1"), QStringLiteral("C2")}));
    TSFRowItem* replaced = de->GetChildren(1);
    // The row remembers the code it had at first. That is what allows the replacement to be taken
    // back.
    EXPECT_EQ(replaced->GetPropAsString(fs.FxGlj.WqdClBh), QStringLiteral("C1"));
    // Only the material changes; the usage of 0.5 from the library stays.
    EXPECT_DOUBLE_EQ(replaced->GetPropAsFloat(fs.FxGlj.Hl), 0.5);

    // Deselecting alone restores nothing yet. The next update sees the unselected group and puts
    // C1 back, again counting both rows.
    b->Set(group, {{fs.XsTz.Selected, 0}});
    EXPECT_EQ(imp.UpdateDeZmReplaceFxGlj(de), 2);
    EXPECT_EQ(Resources(de), (QStringList {QStringLiteral("R1"), QStringLiteral("C1")}));
    EXPECT_EQ(Resources(sub), (QStringList {QStringLiteral("R1"), QStringLiteral("C1")}));

    // Without replacement details nothing is replaced.
    TSFRowItem* plain = LibraryNorm(qd, QStringLiteral("1-2"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(imp.UpdateDeZmReplaceFxGlj(plain), 0);
}

// Library codes are told apart by case while the source of a detail is matched without: a
// target written in the wrong case names no library row, so nothing is replaced or counted and
// the row keeps no trace of a replacement.
TEST_F(DeLibraryConversions, ATargetTheLibraryLacksReplacesNothing)
{
    // This norm has no sub-norm, so a successful replacement counts 1 here and not 2.
    TSFRowItem* de = LibraryNorm(qd, QStringLiteral("1-1"));
    ASSERT_NE(de, nullptr);
    const file_schema::TFields& fs = fd->Fields();
    TSFRowItem* group = b->AddTo(de, fs.De.HsXs, ClassId::XsTz, {{fs.XsTz.Selected, 1}});
    // The source "c1" still finds the resource C1, but the target "c2" finds no library row. The
    // detail is kept at hand because its target is corrected later.
    TSFRowItem* detail = b->Add(group, ClassId::XsTzMx,
        {{fs.XsTzMx.TzLb, 3}, {fs.XsTzMx.MbDx, QStringLiteral("c1")}, {fs.XsTzMx.TzBds, QStringLiteral("c2")}});
    IDeDataImp& imp = *fd->DeImp();
    // Held across the replacements: the row is changed in place, so the same pointer shows the
    // later states.
    TSFRowItem* material = de->GetChildren(1);

    EXPECT_EQ(imp.UpdateDeZmReplaceFxGlj(de), 0);
    EXPECT_EQ(Resources(de), (QStringList {QStringLiteral("R1"), QStringLiteral("C1")}));
    // The origin may be written only together with a real replacement; otherwise the row would
    // look replaced while still holding C1.
    EXPECT_EQ(material->GetPropAsString(fs.FxGlj.WqdClBh), QString());
    // The same miss asked of the resource object directly, which reports it as false.
    EXPECT_FALSE(fd->FxGljImp()->ReplaceAsWqdCl(material, QStringLiteral("c2")));

    // Replaced once for real, a later miss keeps the first origin and the chosen material.
    b->Set(detail, {{fs.XsTzMx.TzBds, QStringLiteral("C2")}});
    EXPECT_EQ(imp.UpdateDeZmReplaceFxGlj(de), 1);
    EXPECT_EQ(Resources(de), (QStringList {QStringLiteral("R1"), QStringLiteral("C2")}));
    // The library has C3 but not "c3". The row now holds C2, and the miss must neither change that
    // nor record C2 as the origin.
    EXPECT_FALSE(fd->FxGljImp()->ReplaceAsWqdCl(material, QStringLiteral("c3")));
    EXPECT_EQ(Resources(de), (QStringList {QStringLiteral("R1"), QStringLiteral("C2")}));
    EXPECT_EQ(material->GetPropAsString(fs.FxGlj.WqdClBh), QStringLiteral("C1"));
    // Neither the replacements nor the misses may leave a data-fill state open.
    EXPECT_EQ(fd->BizStateCount(TBizState::bsDataFill), 0);
}

} // namespace de_library_conversions
