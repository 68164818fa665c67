// Norm insertion from every system library, from the guide norms of the bill libraries, and the
// fee template a library norm binds by its project class.
#include "biz/file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uDeDataImp.h"
#include "uFileDataImpRegistry.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"
#include "ubizClasses.h"

#include <gtest/gtest.h>

namespace de_insert_sources {

constexpr int kTj = int(dgkTj);

QStringList ChildCodes(TSFRowItem* row)
{
    QStringList codes;
    for (int i = 0; row && i < row->Count(); ++i)
        codes << row->GetChildren(i)->GetPropAsStringByName(QStringLiteral("Bh"));
    return codes;
}

// A library holding one norm (`bh`, named `mc`) made of one resource `bh` + "-R".
std::shared_ptr<TSysDataHandler> OneNormLibrary(const QString& path, TJjGfKind jjGf, const QString& bh, const QString& mc)
{
    TPricingLibraryBuilder b(path, jjGf);
    TSFRowItem* ml = b.Ml(b.Specialty(sdskDeRoot, kTj), QStringLiteral("01"), QStringLiteral("第一册"));
    b.Glj({bh + QStringLiteral("-R"), mc + QStringLiteral("人工"), {}, QStringLiteral("工日"), 100, 1});
    TSFRowItem* de = b.De(ml, kTj, bh, mc, QStringLiteral("m3"), 100);
    b.Fx(de, {bh + QStringLiteral("-R"), 1.5, 1});
    return b.Finish();
}

struct DeInsertSources : PricingProjectTest {
    TFileDataImpRegistry registry;

    void SetUp() override { InstallBizDataImps(registry); }

    std::unique_ptr<TFileDataHandler> Project(const QString& name, TJjGfKind jjGf)
    {
        return NewProject(name, {.JjGf = jjGf, .DeGf = int(jgk16De)}, &registry);
    }
    static TSFRowItem* Bill(TFileDataHandler& project)
    {
        TPricingProjectBuilder b(project);
        return b.Qd(b.Fb(b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("101")),
            QStringLiteral("010101001001"), {.Sl = 1});
    }
};

TEST_F(DeInsertSources, EveryLibraryOfTheProbeOrderGivesItsNormsAndResources)
{
    struct Case {
        TJjGfKind jjGf;
        const char* bh;
        const char* mc;
        bool takesAnalysisRows; // the enterprise libraries give norms from their norm rows only
    } cases[] = {
        {jgk2kDe, "A-1", "二千定额", true},
        {jgk16De, "B-1", "一六定额", true},
        {jgkGsZbDe, "C-1", "估算指标", true},
        {jgk18GlDe, "D-1", "公路一八", true},
        {jgk22GlDe, "E-1", "公路二二", true},
        {jgkCustomYsDe, "F-1", "企业预算", false},
        {jgkCustomGsDe, "G-1", "企业估算", false},
    };
    for (const Case& c : cases) {
        const QString bh = QString::fromUtf8(c.bh);
        host->SetLibrary(c.jjGf, OneNormLibrary(PathOf(bh + QStringLiteral(".lib")), c.jjGf, bh, QString::fromUtf8(c.mc)));
    }
    auto fd = Project(QStringLiteral("p.kys"), jgk13Qd);
    TSFRowItem* qd = Bill(*fd);
    IDeDataImp& imp = *fd->DeImp();
    const file_schema::TFields& fs = fd->Fields();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bh);
        const QString bh = QString::fromUtf8(c.bh);
        std::shared_ptr<TSysDataHandler> lib = host->GetDeData(c.jjGf, 0);
        ASSERT_NE(lib, nullptr);
        TSFRowItem* source = lib->FindRow(TPricingLibraryBuilder::DeKey(kTj, bh));
        ASSERT_NE(source, nullptr);

        TSFRowItem* de = imp.InsertAt(qd, source, false, -1, false);
        ASSERT_NE(de, nullptr);
        EXPECT_EQ(de->GetPropAsString(fs.De.Bh), bh);
        EXPECT_EQ(de->GetPropAsString(fs.De.Mc), QString::fromUtf8(c.mc));
        EXPECT_EQ(ChildCodes(de), QStringList {bh + QStringLiteral("-R")});

        // A resource row of the library becomes an analysed resource of the bill.
        TSFRowItem* glj = lib->FindRow(bh + QStringLiteral("-R"));
        ASSERT_NE(glj, nullptr);
        TSFRowItem* fx = imp.InsertAt(qd, glj, false, -1, false);
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(fx->SFClassDef(), fd->Class(file_schema::ClassId::FxGlj));
        EXPECT_EQ(fx->GetPropAsString(fs.FxGlj.Bh), bh + QStringLiteral("-R"));

        // The enterprise libraries give norms from their norm rows only: an analysis row of
        // theirs inserts nothing.
        if (!c.takesAnalysisRows) {
            const int before = qd->Count();
            EXPECT_EQ(imp.InsertAt(qd, source->GetChildren(0), false, -1, false), nullptr);
            EXPECT_EQ(qd->Count(), before);
        }
    }
    EXPECT_FALSE(fd->BizStates().Contains(bsDataFill));
}

// A norm's quantity edit evaluates the content expressions of its resources again; a resource
// without one keeps the content it has, whichever way it came below the norm: typed, picked
// from the project's resources, inserted with a library norm, carried over with a copied bill,
// copied with a norm of the project.
TEST_F(DeInsertSources, ANormQuantityEditKeepsTheContentOfEveryResourceWithoutExpression)
{
    host->SetLibrary(jgk16De, OneNormLibrary(PathOf(QStringLiteral("de16.lib")), jgk16De, QStringLiteral("B-1"),
                                  QStringLiteral("挖土")));
    auto fd = Project(QStringLiteral("p.kys"), jgk13Qd);
    TPricingProjectBuilder b(*fd);
    const file_schema::TFields& fs = fd->Fields();
    TSFDataSet& ds = fd->sdFile();
    IDeDataImp& imp = *fd->DeImp();
    auto post = [&](TSFRowItem* row, TSFRowField* field, const TSVariant& value) {
        ASSERT_TRUE(ds.Edit(row));
        row->SetPropValue(field, value);
        ASSERT_EQ(ds.Post(), 0);
    };
    TSFRowItem* qd = Bill(*fd);
    TSFRowItem* library = host->GetDeData(jgk16De, 0)->FindRow(TPricingLibraryBuilder::DeKey(kTj, QStringLiteral("B-1")));
    ASSERT_NE(library, nullptr);
    // The library norm's own resource, inserted with it.
    TSFRowItem* libDe = imp.InsertAt(qd, library, false, -1, false);
    ASSERT_NE(libDe, nullptr);
    ASSERT_EQ(libDe->Count(), 1);
    // A resource typed under it: a new line of its code, then its content.
    TSFRowItem* typed = fd->FxGljImp()->Insert(libDe, QStringLiteral("T-1"), nullptr, {}, -1);
    ASSERT_NE(typed, nullptr);
    post(typed, fs.FxGlj.Hl, 0.25);
    // A resource of the project picked from its list.
    TSFRowItem* glj = b.Glj(QStringLiteral("P-1"), QStringLiteral("砂"), 2, 80);
    TSFRowItem* picked = imp.InsertAt(libDe, glj, false, -1, false);
    ASSERT_NE(picked, nullptr);
    post(picked, fs.FxGlj.Hl, 0.5);
    // The norm copied within the project, and the bill copied with its norms.
    TSFRowItem* copiedDe = imp.InsertAt(qd, libDe, false, -1, false);
    ASSERT_NE(copiedDe, nullptr);
    TSFRowItem* copiedQd = fd->QdImp()->InsertAt(qd->SFParent(), qd, false, -1, false, false);
    ASSERT_NE(copiedQd, nullptr);

    struct Case {
        const char* path;
        TSFRowItem* de;
        int line;
        double hl;
    };
    std::vector<Case> cases = {{"library-inserted", libDe, 0, 1.5}, {"typed", libDe, 1, 0.25}, {"picked", libDe, 2, 0.5},
        {"copied", copiedDe, 1, 0.25}, {"copied", copiedDe, 2, 0.5}};
    TSFRowItem* carriedDe = nullptr;
    for (int i = 0; i < copiedQd->Count() && !carriedDe; ++i)
        if (copiedQd->GetChildren(i)->Count() == 3)
            carriedDe = copiedQd->GetChildren(i);
    ASSERT_NE(carriedDe, nullptr);
    cases.push_back({"carried over", carriedDe, 1, 0.25});
    cases.push_back({"carried over", carriedDe, 2, 0.5});
    int quantity = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_GT(c.de->Count(), c.line);
        TSFRowItem* line = c.de->GetChildren(c.line);
        ASSERT_DOUBLE_EQ(line->GetPropAsFloat(fs.FxGlj.Hl), c.hl);
        post(c.de, fs.De.SlExpr, QString::number(++quantity));
        imp.UpdateSlByExpr(c.de, false);
        EXPECT_DOUBLE_EQ(line->GetPropAsFloat(fs.FxGlj.Hl), c.hl) << line->GetPropAsString(fs.FxGlj.HlExpr).toStdString();
    }
}

// The guide norms of a bill library: the group a guide row sits in names the norm library it
// reads from (4: the 2016 library; otherwise the 2000 library, or the 2018 road library in a
// road-works bill file).
TEST_F(DeInsertSources, AGuideNormReadsTheLibraryItsGroupNames)
{
    host->SetLibrary(jgk2kDe, OneNormLibrary(PathOf("2k.lib"), jgk2kDe, QStringLiteral("1-1"), QStringLiteral("二千挖土")));
    host->SetLibrary(jgk16De, OneNormLibrary(PathOf("16.lib"), jgk16De, QStringLiteral("1-1"), QStringLiteral("一六挖土")));
    host->SetLibrary(jgk18GlDe, OneNormLibrary(PathOf("18.lib"), jgk18GlDe, QStringLiteral("1-1"), QStringLiteral("公路挖土")));

    TPricingLibraryBuilder qb(PathOf("qd13.lib"), jgk13Qd);
    TSysDataHandler& qlib = qb.Library();
    const sys_schema::TFields& ls = qb.Fields();
    TSFRowItem* libQd = qb.Qd(QStringLiteral("010101001"), QStringLiteral("010101001"), QStringLiteral("平整场地"), QStringLiteral("m2"));
    auto guide = [&](int groupKind, const QString& deBh) {
        TSFRowItem* group = libQd->Add(qlib.Class(sys_schema::ClassId::SubRoot));
        qlib.sdSys().Edit(group);
        group->SetPropAsInteger(ls.SubRoot.Kind, groupKind);
        qlib.sdSys().Post();
        TSFRowItem* row = group->Add(qlib.Class(sys_schema::ClassId::QdZy));
        qlib.sdSys().Edit(row);
        row->SetPropAsInteger(ls.QdZy.Kind, kTj);
        row->SetPropAsString(ls.QdZy.DeBh, deBh);
        qlib.sdSys().Post();
        return row;
    };
    TSFRowItem* of16 = guide(4, QStringLiteral("1-1"));
    TSFRowItem* of2k = guide(3, QStringLiteral("1-1"));
    TSFRowItem* missing = guide(4, QStringLiteral("9-9"));
    host->SetLibrary(jgk13Qd, qb.Finish());

    struct Case {
        const char* name;
        TJjGfKind fileJjGf;
        TSFRowItem* guide;
        const char* mc; // empty: the blank norm stays
    } cases[] = {
        {"group 4", jgk13Qd, of16, "一六挖土"},
        {"group 3", jgk13Qd, of2k, "二千挖土"},
        {"group 3, road works", jgk18GlQd, of2k, "公路挖土"},
        {"group 4, road works", jgk18GlQd, of16, "一六挖土"},
        {"code in no library", jgk13Qd, missing, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fd = Project(QStringLiteral("g%1.kys").arg(++n), c.fileJjGf);
        TSFRowItem* qd = Bill(*fd);
        TSFRowItem* de = fd->DeImp()->InsertAt(qd, c.guide, false, -1, false);
        ASSERT_NE(de, nullptr);
        ASSERT_EQ(qd->Count(), 1);
        if (*c.mc == 0) {
            EXPECT_TRUE(de->RowState().Has(rsBlank));
            continue;
        }
        EXPECT_EQ(de->GetPropAsString(fd->Fields().De.Bh), QStringLiteral("1-1"));
        EXPECT_EQ(de->GetPropAsString(fd->Fields().De.Mc), QString::fromUtf8(c.mc));
        EXPECT_EQ(ChildCodes(de), QStringList {QStringLiteral("1-1-R")});
    }
}

// Records the rate categories a new template is loaded from.
struct TRecordingFyMbbImp final : IFyMbbDataImp {
    QStringList Loaded; // "<template GcLb> <- <category SyGcMb>"
    void FillFlb(TSFRowItem*) override { }
    TSFRowItem* GetFyMbOfNewFlz(TSFRowItem* fyMbb, const QString&, double) override { return fyMbb; }
    void UpdateFyMbFlz(TSFRowItem*, const QString&, double) override { }
    void CopyFyMbData(TSFRowItem*, TSFRowItem*) override { }
    void LoadFromMbFl(TSFRowItem* fyMbb, TSFRowItem* category, int, int) override
    {
        Loaded << fyMbb->GetPropAsStringByName(QStringLiteral("GcLb")) + QStringLiteral(" <- ")
                + category->GetPropAsStringByName(QStringLiteral("SyGcMb"));
    }
};

// A norm-mode project whose unit charges by norm (JfMs 2) and a 2016 library whose norm "1-1"
// belongs to the project class "土建" and whose rate categories differ by template name.
struct DeBindFyMbByClass : PricingProjectTest {
    std::shared_ptr<TRecordingFyMbbImp> fyMbb = std::make_shared<TRecordingFyMbbImp>();
    TFileDataImpRegistry registry;
    std::unique_ptr<TFileDataHandler> fd;
    TSFRowItem* dw = nullptr;
    TSFRowItem* fb = nullptr;
    TSFRowItem* source = nullptr;

    void SetUp() override
    {
        InstallBizDataImps(registry);
        registry.Register<TFileDataSlot::FyMbb>([this](TFileDataHandler&) { return fyMbb; });
        fd = NewProject(QStringLiteral("p.kys"), {.JjGf = jgk16De, .DeGf = int(jgk16De)}, &registry);
        {
            TPricingLibraryBuilder b(PathOf("16.lib"), jgk16De);
            TSFRowItem* ml = b.Ml(b.Specialty(sdskDeRoot, kTj), QStringLiteral("01"), QStringLiteral("第一册"));
            b.Glj({QStringLiteral("R1"), QStringLiteral("人工"), {}, QStringLiteral("工日"), 100, 1});
            TSFRowItem* de = b.De(ml, kTj, QStringLiteral("1-1"), QStringLiteral("挖土"), QStringLiteral("m3"), 100);
            b.Fx(de, {QStringLiteral("R1"), 1, 1});
            b.Library().sdSys().Edit(de);
            de->SetPropAsString(b.Fields().De.GcLx, QStringLiteral("土建"));
            b.Library().sdSys().Post();
            for (const char* name : {"甲模板", "乙模板"})
                b.FybMbFl(fd->JsFs(), kTj, jgk16De, QString::fromUtf8(name), QStringLiteral("文一"), QStringLiteral("土建"));
            host->SetLibrary(jgk16De, b.Finish());
        }
        source = host->GetDe16Data()->FindRow(TPricingLibraryBuilder::DeKey(kTj, QStringLiteral("1-1")));
        TPricingProjectBuilder b(*fd);
        dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = kTj, .JfMs = 2});
        fb = b.Fb(dw, QStringLiteral("101"));
    }
    TSFRowItem* Template(const QString& bh, const QString& gcLb, const QString& scope)
    {
        TPricingProjectBuilder b(*fd);
        TSFRowItem* tpl = AddFeeTemplate(b, dw, bh, gcLb, scope);
        b.Set(tpl, {{fd->Fields().FyMbb.GcLb, gcLb}, {fd->Fields().FyMbb.Wh, QStringLiteral("文一")}});
        return tpl;
    }
    QString BoundKey(TSFRowItem* de)
    {
        TSFRowItem* fyb = de->QueryAggObj(fd->Fields().De.Fyb);
        return fyb ? fyb->GetPropAsString(fd->Fields().Fyb.MbKey) : QString();
    }
    int TemplateCount(TSFRowItem* tpl) { return tpl->SFParent()->Count(); }
};

TEST_F(DeBindFyMbByClass, ATemplateOfTheClassAlreadyInForceChangesNothing)
{
    TSFRowItem* def = Template(QStringLiteral("T0"), QStringLiteral("土建工程"), QStringLiteral("default"));
    const int templates = TemplateCount(def);
    ASSERT_NE(source, nullptr);
    TSFRowItem* de = fd->DeImp()->InsertAt(fb, source, false, -1, false);
    ASSERT_NE(de, nullptr);
    EXPECT_EQ(BoundKey(de), QString());
    EXPECT_EQ(TemplateCount(def), templates);
    EXPECT_TRUE(fyMbb->Loaded.isEmpty());
}

TEST_F(DeBindFyMbByClass, TheDefaultTemplateOfTheClassIsBound)
{
    TSFRowItem* def = Template(QStringLiteral("T0"), QStringLiteral("安装"), QStringLiteral("default"));
    Template(QStringLiteral("T1"), QStringLiteral("市政"), QStringLiteral("default"));
    TSFRowItem* tj = Template(QStringLiteral("T2"), QStringLiteral("土建"), QStringLiteral("default"));
    const int templates = TemplateCount(def);
    TSFRowItem* de = fd->DeImp()->InsertAt(fb, source, false, -1, false);
    ASSERT_NE(de, nullptr);
    EXPECT_EQ(BoundKey(de), tj->GetKey());
    EXPECT_EQ(TemplateCount(def), templates);
    EXPECT_TRUE(fyMbb->Loaded.isEmpty());
}

// Without a template of the class, one is made from the library's rate category; the project
// group's template name chooses among categories of the same class.
TEST_F(DeBindFyMbByClass, WithoutATemplateOfTheClassOneIsLoadedFromTheGroupsCategory)
{
    TPricingProjectBuilder b(*fd);
    b.Group({{fd->Fields().QtGc.GcMb, QStringLiteral("乙模板")}});
    TSFRowItem* def = Template(QStringLiteral("T0"), QStringLiteral("安装"), QStringLiteral("default"));
    const int templates = TemplateCount(def);
    TSFRowItem* de = fd->DeImp()->InsertAt(fb, source, false, -1, false);
    ASSERT_NE(de, nullptr);
    ASSERT_EQ(TemplateCount(def), templates + 1);
    TSFRowItem* added = def->SFParent()->GetChildren(templates);
    EXPECT_EQ(added->GetPropAsString(fd->Fields().FyMbb.GcLb), QStringLiteral("土建"));
    EXPECT_EQ(added->GetPropAsString(fd->Fields().FyMbb.Wh), QStringLiteral("文一"));
    EXPECT_EQ(added->GetPropAsString(fd->Fields().FyMbb.SyFw), QString());
    EXPECT_EQ(BoundKey(de), added->GetKey());
    EXPECT_EQ(fyMbb->Loaded, QStringList {QStringLiteral("土建 <- 乙模板")});
}

} // namespace de_insert_sources
