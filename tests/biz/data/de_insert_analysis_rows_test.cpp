// Inserting a norm's analysis row taken from a library: the row stands for what it names, so a
// row naming a resource gives an analysed resource with the row's content and kind, and a row
// naming a nested norm gives that norm with the row's content as its quantity.
#include "biz/file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uDeDataImp.h"
#include "uFileDataImpRegistry.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"
#include "ubizClasses.h"

#include <gtest/gtest.h>

namespace de_insert_analysis_rows {

using file_schema::ClassId;
constexpr int kTj = int(dgkTj);

// A library with norm `prefix`-1 (labour 2.5, material 0.4) and the composite norm `prefix`-Z
// holding `prefix`-1 with content 3, and one analysis row naming a code the library lacks.
std::shared_ptr<TSysDataHandler> CompositionLibrary(const QString& path, TJjGfKind jjGf, const QString& prefix)
{
    TPricingLibraryBuilder b(path, jjGf);
    TSFRowItem* ml = b.Ml(b.Specialty(sdskDeRoot, kTj), QStringLiteral("01"), QStringLiteral("第一册"));
    b.Glj({prefix + QStringLiteral("R"), QStringLiteral("综合工日"), {}, QStringLiteral("工日"), 120, 1});
    b.Glj({prefix + QStringLiteral("C"), QStringLiteral("水泥"), {}, QStringLiteral("t"), 400, 2});
    TSFRowItem* de = b.De(ml, kTj, prefix + QStringLiteral("-1"), QStringLiteral("挖土方"), QStringLiteral("m3"), 300);
    b.Fx(de, {prefix + QStringLiteral("R"), 2.5, 1});
    b.Fx(de, {prefix + QStringLiteral("C"), 0.4, 2});
    TSFRowItem* zh = b.De(ml, kTj, prefix + QStringLiteral("-Z"), QStringLiteral("综合定额"), QStringLiteral("m3"), 0);
    b.Fx(zh, {prefix + QStringLiteral("-1"), 3, kTj, QStringLiteral("土建")});
    b.Fx(zh, {QStringLiteral("NONE"), 1, 2});
    return b.Finish();
}

struct DeInsertAnalysisRows : PricingProjectTest {
    TFileDataImpRegistry registry;
    void SetUp() override { InstallBizDataImps(registry); }

    static QStringList Codes(TSFRowItem* row)
    {
        QStringList codes;
        for (int i = 0; row && i < row->Count(); ++i)
            codes << row->GetChildren(i)->GetPropAsStringByName(QStringLiteral("Bh"));
        return codes;
    }
};

// Every library whose analysis rows the probe order accepts: a resource row, a nested-norm row
// and a row naming nothing, each under a bill.
TEST_F(DeInsertAnalysisRows, AnAnalysisRowInsertsWhatItNames)
{
    const struct {
        TJjGfKind jjGf;
        const char* prefix;
    } libraries[] = {{jgk2kDe, "A"}, {jgk16De, "B"}, {jgkGsZbDe, "G"}, {jgk18GlDe, "L"}, {jgk22GlDe, "M"}};
    for (const auto& l : libraries) {
        const QString prefix = QString::fromLatin1(l.prefix);
        host->SetLibrary(l.jjGf, CompositionLibrary(PathOf(prefix + QStringLiteral(".lib")), l.jjGf, prefix));
    }
    auto fd = NewProject(QStringLiteral("p.kys"), {.JjGf = jgk13Qd, .DeGf = int(jgk16De)}, &registry);
    TPricingProjectBuilder b(*fd);
    TSFRowItem* qd = b.Qd(b.Fb(b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("101")),
        QStringLiteral("010101001001"), {.Sl = 1});
    const file_schema::TFields& fs = fd->Fields();
    IDeDataImp& imp = *fd->DeImp();

    for (const auto& l : libraries) {
        const QString prefix = QString::fromLatin1(l.prefix);
        SCOPED_TRACE(l.prefix);
        std::shared_ptr<TSysDataHandler> lib = host->GetDeData(l.jjGf, 0);
        TSFRowItem* de = lib->FindRow(TPricingLibraryBuilder::DeKey(kTj, prefix + QStringLiteral("-1")));
        TSFRowItem* zh = lib->FindRow(TPricingLibraryBuilder::DeKey(kTj, prefix + QStringLiteral("-Z")));
        ASSERT_TRUE(de && zh);
        if (de->Count() == 0)
            de->LoadStubs(false);
        if (zh->Count() == 0)
            zh->LoadStubs(false);
        ASSERT_EQ(de->Count(), 2);
        ASSERT_EQ(zh->Count(), 2);

        // The material row: an analysed resource of the material with the row's content.
        const int before = qd->Count();
        TSFRowItem* fx = imp.InsertAt(qd, de->GetChildren(1), false, -1, false);
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(fx->SFClassDef(), fd->Class(ClassId::FxGlj));
        EXPECT_EQ(fx->GetPropAsString(fs.FxGlj.Bh), prefix + QStringLiteral("C"));
        EXPECT_EQ(fx->GetPropAsInteger(fs.FxGlj.Kind), 2);
        EXPECT_DOUBLE_EQ(fx->GetPropAsFloat(fs.FxGlj.Hl), 0.4);
        EXPECT_EQ(qd->Count(), before + 1) << "no blank norm is left behind";
        EXPECT_EQ(fx->SFParent(), qd);

        // The nested-norm row: the norm with its own analysis rows, its content as quantity.
        TSFRowItem* nested = imp.InsertAt(qd, zh->GetChildren(0), false, -1, false);
        ASSERT_NE(nested, nullptr);
        EXPECT_EQ(nested->SFClassDef(), fd->Class(ClassId::De));
        EXPECT_EQ(nested->GetPropAsString(fs.De.Bh), prefix + QStringLiteral("-1"));
        EXPECT_EQ(nested->GetPropAsString(fs.De.Mc), QStringLiteral("挖土方"));
        EXPECT_EQ(nested->GetPropAsString(fs.De.SlExpr), QStringLiteral("3"));
        EXPECT_EQ(Codes(nested), (QStringList {prefix + QStringLiteral("R"), prefix + QStringLiteral("C")}));
        // Without its children when asked.
        TSFRowItem* bare = imp.InsertAt(qd, zh->GetChildren(0), true, -1, false);
        ASSERT_NE(bare, nullptr);
        EXPECT_EQ(bare->GetPropAsString(fs.De.Bh), prefix + QStringLiteral("-1"));
        EXPECT_TRUE(Codes(bare).isEmpty());

        // A row naming a code no library holds leaves the blank norm made for it.
        TSFRowItem* blank = imp.InsertAt(qd, zh->GetChildren(1), false, -1, false);
        ASSERT_NE(blank, nullptr);
        EXPECT_TRUE(blank->RowState().Has(rsBlank));
        TSFRowItemHelper::RemoveFromParent(blank);
    }
    EXPECT_FALSE(fd->BizStates().Contains(bsDataFill));
}

// Under a norm the resource row becomes one of the norm's analysed resources.
TEST_F(DeInsertAnalysisRows, AResourceRowGoesUnderANormAtTheAskedPlace)
{
    host->SetLibrary(jgk16De, CompositionLibrary(PathOf("16.lib"), jgk16De, QStringLiteral("B")));
    auto fd = NewProject(QStringLiteral("p.kys"), {.JjGf = jgk13Qd, .DeGf = int(jgk16De)}, &registry);
    TPricingProjectBuilder b(*fd);
    TSFRowItem* qd = b.Qd(b.Fb(b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("101")),
        QStringLiteral("010101001001"), {.Sl = 1});
    IDeDataImp& imp = *fd->DeImp();
    TSFRowItem* source = host->GetDe16Data()->FindRow(TPricingLibraryBuilder::DeKey(kTj, QStringLiteral("B-1")));
    ASSERT_NE(source, nullptr);
    TSFRowItem* de = imp.InsertAt(qd, source, false, -1, false);
    ASSERT_NE(de, nullptr);
    ASSERT_EQ(Codes(de), (QStringList {QStringLiteral("BR"), QStringLiteral("BC")}));

    TSFRowItem* fx = imp.InsertAt(de, source->GetChildren(0), false, 1, false);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(Codes(de), (QStringList {QStringLiteral("BR"), QStringLiteral("BR"), QStringLiteral("BC")}));
    EXPECT_EQ(de->GetChildren(1), fx);
    EXPECT_DOUBLE_EQ(fx->GetPropAsFloat(fd->Fields().FxGlj.Hl), 2.5);
}

} // namespace de_insert_analysis_rows
