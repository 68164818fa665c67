// The analysed-resource read of the library readers against the real resource builder and
// resource rules: project resources made once and reused, variants for resources that differ,
// the best of several variants, main materials and kinds from the analysis rows, owner supply,
// machine analyses, attribution categories below bills, and resources read from projects.
#include "file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpBase.h"
#include "uFileDataImpRegistry.h"
#include "uGljGsLbData.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"

#include <cstring>

namespace {

// The norm kinds are held as plain int because they are passed to the library builder and the key
// helper and compared with integer row fields.
constexpr int kFxTj = int(dgkTj);
constexpr int kFxAz = int(dgkAz);

// Knows one machine, J001, and returns two cost items of different categories for it, ZJF and RG.
// A machine analysis built from this answer is expected to hold two rows, while another code gets
// an empty list.
struct TFxJxData final : IJxDataService {
    QList<TJxCostItem> JxCostItems(const QString& jxBh) override
    {
        if (jxBh != QStringLiteral("J001"))
            return {};
        return {{QStringLiteral("折旧费"), QStringLiteral("元"), 20, QStringLiteral("ZJF")},
            {QStringLiteral("人工"), QStringLiteral("工日"), 1, QStringLiteral("RG")}};
    }
};

// The registry is declared before fd because members are destroyed in reverse order: the project,
// which is given the registry's address, goes first.
struct FxGljReads : PricingProjectTest {
    TFileDataImpRegistry registry;
    std::shared_ptr<TSysDataHandler> de16;
    std::unique_ptr<TFileDataHandler> fd;

    // The library has to be finished and registered with the host, and the registry filled, before
    // the tests read. The project is created last, with that registry and with jgk16De as its
    // group.
    void SetUp() override
    {
        TPricingLibraryBuilder b(PathOf("de16.lib"), jgk16De);
        TSFRowItem* ml = b.Ml(b.Specialty(sdskDeRoot, kFxTj), "01", "第一册 建筑工程");
        // C001 is one dictionary entry of kind 2, but the norms below use it differently: 01-1-1
        // and 03-1-1 as kind 2, 01-1-2 as kind 4. The kind tests depend on this difference between
        // dictionary row and analysis row.
        b.Glj({"R001", "综合工日", {}, "工日", 120, 1});
        b.Glj({"C001", "水泥", "P.O 42.5", "t", 400, 2});
        b.Glj({"J001", "搅拌机", "350L", "台班", 150, 3});
        TSFRowItem* de = b.De(ml, kFxTj, "01-1-1", "人工挖土方", "10m3", 300);
        b.Fx(de, {"R001", 2.5, 1});
        b.Fx(de, {"C001", 0.4, 2});
        b.Fx(de, {"J001", 0.1, 3});
        // The same material as main material.
        b.Fx(b.De(ml, kFxTj, "01-1-2", "砌砖", "m3", 50), {"C001", 0.3, 4});
        TSFRowItem* azMl = b.Ml(b.Specialty(sdskDeRoot, kFxAz), "03", "第三册 安装");
        b.Fx(b.De(azMl, kFxAz, "03-1-1", "管道安装", "m", 10), {"C001", 1.2, 2});
        de16 = b.Finish();
        host->SetLibrary(jgk16De, de16);
        host->JxData = std::make_shared<TFxJxData>();
        InstallBizDataImps(registry);
        fd = NewProject(QStringLiteral("p.kys"), {.JjGf = jgk16De}, &registry);
    }

    const file_schema::TFields& F() const { return fd->Fields(); }
    TSFRowItem* Add(TSFRowItem* parent, ClassId id, TPricingRowValues values = {})
    {
        return AddRow(*fd, parent, id, values);
    }
    // Each call builds a new branch of DxGc, DwGc, FbFx and Qd, so two calls give bills with no
    // common parent below QtGc. The default original code is the one the attribution test stores
    // its category under; the bill's own code is just "1".
    TSFRowItem* Bill(const QString& origBh = QStringLiteral("010101001001"))
    {
        TSFRowItem* dwGc = Add(Add(fd->QtGc(), ClassId::DxGc), ClassId::DwGc);
        return Add(Add(dwGc, ClassId::FbFx), ClassId::Qd, {{F().Qd.Bh, QStringLiteral("1")}, {F().Qd.OrigBh, origBh}});
    }
    // The row is added with its code in both Bh and OrigBh, and the other values are written in a
    // second step, so a caller can override either code. Without a parent the resource goes
    // directly below the resource root; passing a base resource nests it there as a variant.
    TSFRowItem* Resource(const QString& bh, TPricingRowValues values = {}, TSFRowItem* parent = nullptr)
    {
        TSFRowItem* row = Add(parent ? parent : fd->GljRoot(), ClassId::Glj, {{F().Glj.Bh, bh}, {F().Glj.OrigBh, bh}});
        SetValues(*fd, row, values);
        return row;
    }
    // The project's resources in tree order as "code kind name price".
    QStringList Resources()
    {
        // The walk covers nested rows too, so variants are listed and counted along with their
        // base resource. Rows of other classes are skipped. A resource gives a line such as "C001
        // 2 水泥 P.O 42.5 400", where name and specification come from the single field McGg.
        QStringList out;
        const auto& g = F().Glj;
        ForEachLoadedRow(fd->GljRoot(), [&](TSFRowItem* row) {
            if (row->SFClassDef() == fd->Class(ClassId::Glj))
                out << QStringLiteral("%1 %2 %3 %4")
                           .arg(row->GetPropAsString(g.Bh))
                           .arg(row->GetPropAsInteger(g.Kind))
                           .arg(row->GetPropAsString(g.McGg))
                           .arg(row->GetPropAsFloat(g.SrDj));
        });
        return out;
    }
    // The analysed resources below a row as "code content kind".
    QStringList Analysed(TSFRowItem* row)
    {
        // Children of other classes, such as nested norms, are left out, so positions in this list
        // need not equal child indexes. A resource read directly by its code has no analysis row
        // behind it and shows content 0, as in "C001 0 2".
        QStringList out;
        const auto& x = F().FxGlj;
        for (int i = 0; i < row->Count(); ++i)
            if (TSFRowItem* c = row->GetChildren(i); c->SFClassDef() == fd->Class(ClassId::FxGlj))
                out << QStringLiteral("%1 %2 %3").arg(c->GetPropAsString(x.Bh)).arg(c->GetPropAsFloat(x.Hl)).arg(c->GetPropAsInteger(x.Kind));
        return out;
    }
    TSFRowItem* Glj(const QString& bh)
    {
        // The lookup goes over the whole project file by code, so the class is checked afterwards:
        // a row that is not a resource counts as not found and gives null.
        TSFRowItem* row = fd->sdFile().FindObject(bh, true);
        return row && row->SFClassDef() == fd->Class(ClassId::Glj) ? row : nullptr;
    }
    int JxFxCategories(TSFRowItem* machine)
    {
        // A missing machine and a machine without an analysis both give 0, so the tests compare
        // with the expected count of 2 instead of looking for a non-zero result.
        TSFRowItem* analysis = machine ? machine->QueryAggObj(F().Glj.JxFx) : nullptr;
        return analysis ? analysis->Count() : 0;
    }
};

} // namespace

TEST_F(FxGljReads, LibraryResourcesBecomeProjectResourcesOnce)
{
    TSFRowItem* qd = Bill();
    // The result counts the norm and its analysis rows together: 1 norm + R001, C001 and J001 = 4.
    // The index -1 puts the norm at the end of the bill's children, which is why the second read
    // below is found at child 1.
    ASSERT_EQ(fd->De16DataReader()->ReadData(QStringLiteral("土建01-1-1"), qd, -1, false), 4);
    TSFRowItem* de = qd->GetChildren(0);
    EXPECT_EQ(Analysed(de), (QStringList {QStringLiteral("R001 2.5 1"), QStringLiteral("C001 0.4 2"), QStringLiteral("J001 0.1 3")}));
    EXPECT_EQ(Resources(), (QStringList {QStringLiteral("R001 1 综合工日 120"), QStringLiteral("C001 2 水泥 P.O 42.5 400"),
                               QStringLiteral("J001 3 搅拌机 350L 150")}));
    TSFRowItem* c001 = Glj(QStringLiteral("C001"));
    ASSERT_NE(c001, nullptr);
    EXPECT_EQ(c001->GetPropAsInteger(F().Glj.JjGf), int(jgk16De));
    EXPECT_EQ(c001->GetPropAsString(F().Glj.Dw), QStringLiteral("t"));
    TSFRowItem* fx = de->GetChildren(1);
    EXPECT_EQ(fx->GetPropAsString(F().FxGlj.OrigDeFxBh), QStringLiteral("C001"));
    EXPECT_EQ(fx->GetPropAsInteger(F().FxGlj.JjGf), int(jgk16De));
    // The quantity factor is the norm object's for its children.
    EXPECT_DOUBLE_EQ(fx->GetPropAsFloat(F().FxGlj.SlYz), fd->DeImp()->GetChildSlYz(de));
    // The machine got its analysis from the machine-cost library.
    EXPECT_EQ(JxFxCategories(Glj(QStringLiteral("J001"))), 2);

    // The same norm again: every resource is found, the machine's analysis is not repeated.
    ASSERT_EQ(fd->De16DataReader()->ReadData(QStringLiteral("土建01-1-1"), qd, -1, false), 4);
    // Had the second read made its own resources, there would be six rows or variants such as
    // C001.1 here. Both norms refer to the same three.
    EXPECT_EQ(Resources().size(), 3);
    EXPECT_EQ(Analysed(qd->GetChildren(1)), Analysed(de));
    EXPECT_EQ(JxFxCategories(Glj(QStringLiteral("J001"))), 2);
}

TEST_F(FxGljReads, AResourceOfTheCodeThatDiffersGetsAVariant)
{
    // The existing resource shares code and kind with the library's C001 but is named 旧水泥, so it
    // cannot stand for the library's 水泥. It must stay as it is and become the parent of the
    // variant C001.1, which keeps C001 as its original code.
    Resource(QStringLiteral("C001"), {{F().Glj.Mc, QStringLiteral("旧水泥")}, {F().Glj.Kind, 2}});
    TSFRowItem* qd = Bill();
    ASSERT_EQ(fd->De16DataReader()->ReadData(QStringLiteral("C001"), qd, -1, false), 1);
    EXPECT_EQ(Analysed(qd), QStringList {QStringLiteral("C001.1 0 2")});
    TSFRowItem* variant = Glj(QStringLiteral("C001.1"));
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant->SFParent(), Glj(QStringLiteral("C001")));
    EXPECT_EQ(variant->GetPropAsString(F().Glj.OrigBh), QStringLiteral("C001"));
    EXPECT_EQ(variant->GetPropAsString(F().Glj.McGg), QStringLiteral("水泥 P.O 42.5"));
    EXPECT_DOUBLE_EQ(variant->GetPropAsFloat(F().Glj.SrDj), 400);
}

TEST_F(FxGljReads, TheBestOfSeveralVariantsIsTaken)
{
    struct Case {
        const char* what;
        // Each case describes two variants below a base that never matches by name. referSecond
        // adds an analysed row using C001.2 before the read, and a price of 0 means unpriced. With
        // 370 against 380 the cheaper C001.1 wins, although neither equals the library's 400, so a
        // differing price does not force a new variant.
        bool referSecond;
        double firstPrice, secondPrice;
        const char* secondMc;
        const char* expected;
        int made; // resources made by the read
    };
    const Case cases[] = {
        {"a referenced variant wins", true, 0, 0, "水泥", "C001.2", 0},
        {"then a priced one", false, 0, 380, "水泥", "C001.2", 0},
        {"then the cheaper of those agreeing with the key", false, 370, 380, "水泥", "C001.1", 0},
        // Blanks and case do not keep a variant from being chosen, but one spelt otherwise is
        // not taken as it is: a variant in the library's spelling is made.
        {"a variant spelt otherwise", true, 0, 0, "水 泥", "C001.3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new project for each case keeps earlier variants and references out of the choice. The
        // index &c - cases gives the files distinct names, v0 to v3. The field reference g is
        // taken after this assignment because it belongs to the new project's schema.
        fd = NewProject(QStringLiteral("v%1.kys").arg(&c - cases), {.JjGf = jgk16De}, &registry);
        const auto& g = F().Glj;
        TSFRowItem* base = Resource(QStringLiteral("C001"), {{g.Mc, QStringLiteral("旧水泥")}, {g.Kind, 2}});
        Resource(QStringLiteral("C001.1"),
            {{g.Mc, QStringLiteral("水泥")}, {g.Gg, QStringLiteral("P.O 42.5")}, {g.Dw, QStringLiteral("T")}, {g.Kind, 2},
                {g.SrDj, c.firstPrice}},
            base);
        Resource(QStringLiteral("C001.2"), {{g.Mc, QString::fromUtf8(c.secondMc)}, {g.Gg, QStringLiteral("p.o 42.5")},
                                               {g.Dw, QStringLiteral("t")}, {g.Kind, 2}, {g.SrDj, c.secondPrice}}, base);
        // Specification P.O 42.5 is restored where the second variant carries the library's name.
        // Just the last case therefore keeps both "水 泥" and "p.o 42.5", which makes C001.2 match
        // loosely but not exactly, and the read creates C001.3.
        if (std::strcmp(c.secondMc, "水泥") == 0)
            SetValues(*fd, Glj(QStringLiteral("C001.2")), {{g.Gg, QStringLiteral("P.O 42.5")}});
        TSFRowItem* qd = Bill();
        if (c.referSecond)
            Add(qd, ClassId::FxGlj, {{F().FxGlj.Bh, QStringLiteral("C001.2")}});
        // Counted after the base and both variants exist, so the difference after the read is what
        // the read itself made: 3 stays 3 in the first three cases and becomes 4 in the last.
        const qsizetype before = Resources().size();
        ASSERT_EQ(fd->De16DataReader()->ReadData(QStringLiteral("C001"), qd, -1, false), 1);
        // The referring row added above may already be child 0, so the row just read is taken from
        // the end of the bill.
        EXPECT_EQ(qd->GetChildren(qd->Count() - 1)->GetPropAsString(F().FxGlj.Bh), QString::fromUtf8(c.expected));
        EXPECT_EQ(Resources().size(), before + c.made);
        if (c.made) {
            EXPECT_EQ(Glj(QString::fromUtf8(c.expected))->SFParent(), base);
        }
    }
}

TEST_F(FxGljReads, AnalysisRowsOfAnotherKindMakeResourcesOfThatKind)
{
    // The bill receives norm 01-1-2 first and 01-1-1 second. C001 is a main material in the one
    // and a material in the other, and the order decides which of them gets the plain code.
    TSFRowItem* qd = Bill();
    // Read as main material first: the resource is made with the main-material mark.
    ASSERT_EQ(fd->De16DataReader()->ReadData(QStringLiteral("土建01-1-2"), qd, -1, false), 2);
    TSFRowItem* c001 = Glj(QStringLiteral("C001"));
    ASSERT_NE(c001, nullptr);
    EXPECT_EQ(c001->GetPropAsInteger(F().Glj.Kind), 4);
    EXPECT_TRUE(TGljMarks::FromBits(uint32_t(c001->GetPropAsInteger(F().Glj.GljMark))).Contains(gmZyCl));
    EXPECT_TRUE(c001->GetPropAsBoolean(F().Glj.IsZyCl));
    // Then as material: the referenced main material stays, a material variant is made.
    ASSERT_EQ(fd->De16DataReader()->ReadData(QStringLiteral("土建01-1-1"), qd, -1, false), 4);
    // Entry 1 is the C001 row of the second norm. value() yields an empty string for a short list,
    // so a missing row fails the comparison instead of reading out of range.
    EXPECT_EQ(Analysed(qd->GetChildren(1)).value(1), QStringLiteral("C001.1 0.4 2"));
    EXPECT_EQ(c001->GetPropAsInteger(F().Glj.Kind), 4);
    EXPECT_EQ(Glj(QStringLiteral("C001.1"))->GetPropAsInteger(F().Glj.Kind), 2);
}

TEST_F(FxGljReads, OwnerSuppliedResourcesOfInstallNormsTakeTheNormKind)
{
    // The code is put on the host's supply list before the first read, because the mark is set
    // while the resource is read. The stored value is the norm's kind itself, kFxAz, not a yes or
    // no.
    host->JgGljCodes << QStringLiteral("C001");
    TSFRowItem* qd = Bill();
    ASSERT_EQ(fd->De16DataReader()->ReadData(TPricingLibraryBuilder::DeKey(kFxAz, QStringLiteral("03-1-1")), qd, -1, false), 2);
    EXPECT_EQ(Glj(QStringLiteral("C001"))->GetPropAsInteger(F().Glj.JgKind), kFxAz);
    // A building norm does not mark the supply; a code not supplied is never marked.
    ASSERT_EQ(fd->De16DataReader()->ReadData(QStringLiteral("土建01-1-1"), qd, -1, false), 4);
    EXPECT_EQ(Glj(QStringLiteral("R001"))->GetPropAsInteger(F().Glj.JgKind), 0);
}

TEST_F(FxGljReads, ResourcesReadBelowABillTakeTheirAttributionCategory)
{
    auto store = std::make_shared<TdmGljGsLbData>();
    bool changed = false;
    // The category is stored for the combination of resource and bill: C001, 水泥, t under bill code
    // 010101001001, which matches the default of Bill(). R001 has no entry, so reading it below
    // the same bill leaves its category link empty and adds no row to the project's list.
    store->GljGsLbFindOrAdd(QStringLiteral("钢材类"), QStringLiteral("C001"), QStringLiteral("水泥"), QStringLiteral("t"),
        QStringLiteral("010101001001"), QStringLiteral("平整场地"), QStringLiteral("m2"), changed);
    host->GljGsLb = store;
    TSFRowItem* qd = Bill();
    ASSERT_EQ(fd->De16DataReader()->ReadData(QStringLiteral("C001"), qd, -1, false), 1);
    ASSERT_EQ(fd->De16DataReader()->ReadData(QStringLiteral("R001"), qd, -1, false), 1);
    TSFRowItem* list = fd->QtGc()->QueryAggObj(F().QtGc.GljGsLb);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->GetChildren(0)->GetPropAsString(F().GljGsLb.Mc), QStringLiteral("钢材类"));
    EXPECT_EQ(Glj(QStringLiteral("C001"))->GetPropAsString(F().Glj.GsLbMc), QStringLiteral("钢材类"));
    EXPECT_EQ(Glj(QStringLiteral("R001"))->GetPropAsString(F().Glj.GsLbGuid), QString());
    // Another bill of the same code reads the same category without a second row.
    TSFRowItem* other = Bill();
    ASSERT_EQ(fd->De16DataReader()->ReadData(QStringLiteral("C001"), other, -1, false), 1);
    // The second bill has its own parents but the same original code, so it resolves to the
    // category row already copied. The resource is shared as well: the analysed row still says
    // C001, not C001.1.
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(Analysed(other), QStringList {QStringLiteral("C001 0 2")});
}

TEST_F(FxGljReads, ResourcesOfProjectsAreReadLikeLibraryResources)
{
    const auto& g = F().Glj;
    TSFRowItem* qd = Bill();
    TSFRowItem* own = Resource(QStringLiteral("M01"), {{g.Mc, QStringLiteral("砂")}, {g.Kind, 2}, {g.SrDj, 80.0}});
    // This project's resource: the analysed resource points at it, nothing is made.
    TSFRowItem* dest = Add(qd, ClassId::FxGlj);
    EXPECT_EQ(fd->De16DataReader()->ReadRowData(own, dest, true), 1);
    EXPECT_EQ(dest->GetPropAsString(F().FxGlj.Bh), QStringLiteral("M01"));
    // An analysed resource of this project: the same.
    TSFRowItem* again = Add(qd, ClassId::FxGlj);
    EXPECT_EQ(fd->De16DataReader()->ReadRowData(dest, again, true), 1);
    EXPECT_EQ(again->GetPropAsString(F().FxGlj.Bh), QStringLiteral("M01"));
    // An analysed resource whose resource is gone: its code and kind make the resource again.
    TSFRowItem* lost = Add(qd, ClassId::FxGlj, {{F().FxGlj.Bh, QStringLiteral("LOST")}, {F().FxGlj.Kind, 2}});
    // The destination starts empty; just the source carries the code LOST and kind 2. As no
    // resource of that code exists, those two values are all there is to rebuild it from, and M01
    // and LOST make the two resources counted below.
    TSFRowItem* repaired = Add(qd, ClassId::FxGlj);
    EXPECT_EQ(fd->De16DataReader()->ReadRowData(lost, repaired, true), 1);
    EXPECT_EQ(repaired->GetPropAsString(F().FxGlj.Bh), QStringLiteral("LOST"));
    ASSERT_NE(Glj(QStringLiteral("LOST")), nullptr);
    EXPECT_EQ(Glj(QStringLiteral("LOST"))->GetPropAsInteger(g.Kind), 2);
    EXPECT_EQ(Resources().size(), 2);

    // An analysed resource of another project: its resource's values come along.
    auto other = NewProject(QStringLiteral("other.kys"), {.JjGf = jgk16De}, &registry);
    // Rows of the other project are addressed through that project's own field set. Mixing og with
    // g would use field objects of the wrong schema.
    const auto& og = other->Fields().Glj;
    TSFRowItem* otherGlj = AddRow(*other, other->GljRoot(), ClassId::Glj,
        {{og.Bh, QStringLiteral("K9")}, {og.OrigBh, QStringLiteral("K9")}, {og.Mc, QStringLiteral("钢筋")},
            {og.Dw, QStringLiteral("kg")}, {og.Kind, 2}, {og.SrDj, 4.5}});
    ASSERT_NE(otherGlj, nullptr);
    TSFRowItem* otherQd = AddRow(*other, AddRow(*other, AddRow(*other, AddRow(*other, other->QtGc(), ClassId::DxGc), ClassId::DwGc), ClassId::FbFx), ClassId::Qd);
    TSFRowItem* otherFx = AddRow(*other, otherQd, ClassId::FxGlj, {{other->Fields().FxGlj.Bh, QStringLiteral("K9")}});
    TSFRowItem* copied = Add(qd, ClassId::FxGlj);
    // The source row holds just the code K9, so the name 钢筋 and price 4.5 found afterwards must
    // have come from the resource in the other project.
    EXPECT_EQ(fd->De16DataReader()->ReadRowData(otherFx, copied, true), 1);
    EXPECT_EQ(copied->GetPropAsString(F().FxGlj.Bh), QStringLiteral("K9"));
    TSFRowItem* k9 = Glj(QStringLiteral("K9"));
    ASSERT_NE(k9, nullptr);
    EXPECT_EQ(k9->GetPropAsString(g.Mc), QStringLiteral("钢筋"));
    EXPECT_DOUBLE_EQ(k9->GetPropAsFloat(g.SrDj), 4.5);
}

TEST_F(FxGljReads, AProjectWithoutTheResourceBuilderRefusesTheRead)
{
    // No registry is passed here, so this project has no resource builder. The fixture's fd is
    // left alone and the bill's parents are added by hand, since Bill() works on fd.
    auto bare = NewProject(QStringLiteral("bare.kys"), {.JjGf = jgk16De});
    TSFRowItem* qd = AddRow(*bare, AddRow(*bare, AddRow(*bare, AddRow(*bare, bare->QtGc(), ClassId::DxGc), ClassId::DwGc), ClassId::FbFx), ClassId::Qd);
    try {
        bare->De16DataReader()->ReadData(QStringLiteral("C001"), qd, -1, false);
        ADD_FAILURE() << "no error";
    } catch (const EFDImpException& e) {
        EXPECT_EQ(e.Message(),
            QStringLiteral("分析工料机读入必须调用 FD.GljBuilder.FindAndBuild 获取有效的工料机字典中的节点。"));
    }
    // The read ended by an exception, and the filling state must be gone all the same; a state
    // left set would make later edits look like part of a read.
    EXPECT_FALSE(bare->BizStates().Contains(bsDataFill));
}
