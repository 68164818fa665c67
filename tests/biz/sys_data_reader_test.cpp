// The library readers against libraries built at test time: norms with their analysis rows
// through the base and new readers, replacing destinations, bills with features and work
// contents, filling fields, the undetermined-material configuration and the choice of the
// fee-template category; the filling state and the rules after a read, the user library as
// the last source and norms imported by the rule base.
#include "file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uDeDataImp.h"
#include "uFileDataImpRegistry.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"
#include "uUserDataHandle.h"
#include "ubizClasses.h"

namespace {

// Norm kind 土建 as int, the form the builder, the analysis rows and the integer fields take. In
// library keys it appears as the prefix, as in 土建01-1-1.
constexpr int kReadTj = int(dgkTj);

// Holds three libraries and one project reading from them. The handles are kept as members so that
// tests can look up or change library rows directly. The registry stands before fd so that the
// project, which was given its address, is destroyed first.
struct SysReaders : PricingProjectTest {
    std::shared_ptr<TSysDataHandler> de16;
    std::shared_ptr<TSysDataHandler> de2k;
    std::shared_ptr<TSysDataHandler> qd13;
    // The row classes' business objects: analysed resources are read through the resource builder.
    TFileDataImpRegistry registry;
    std::unique_ptr<TFileDataHandler> fd;

    // Each library is built in its own block and finished there, then all three are handed to the
    // host before the project exists. The 2000 library deliberately refers to norm 01-1-2, which
    // is found in the 2016 one, so reads can cross from one to the other.
    void SetUp() override
    {
        {
            TPricingLibraryBuilder b(PathOf("de16.lib"), jgk16De);
            TSFRowItem* ml = b.Ml(b.Specialty(sdskDeRoot, kReadTj), "01", "第一册 建筑工程");
            b.Glj({"R001", "综合工日", {}, "工日", 120, 1});
            b.Glj({"C001", "水泥", "P.O 42.5", "t", 400, 2});
            // This norm reads as 3 rows, itself and two resources, while 01-1-2 below has no
            // analysis rows and reads as 1. The expected counts in the tests follow from these
            // numbers.
            TSFRowItem* de = b.De(ml, kReadTj, "01-1-1", "人工挖土方", "10m3", 300);
            b.Fx(de, {"R001", 2.5, 1});
            b.Fx(de, {"C001", 0.4, 2});
            b.De(ml, kReadTj, "01-1-2", "人工挖沟槽", "m3", 40);
            b.WqdClTh("W001", "C001", "水泥");
            de16 = b.Finish();
        }
        {
            TPricingLibraryBuilder b(PathOf("de2k.lib"), jgk2kDe);
            TSFRowItem* ml = b.Ml(b.Specialty(sdskDeRoot, kReadTj), "01", "第一册 土建");
            b.Glj({"C900", "旧材料", {}, "t", 99, 2});
            TSFRowItem* old = b.De(ml, kReadTj, "1-1", "旧定额", "m2", 10);
            b.Fx(old, {"C900", 3, 2});
            // A nested norm of the newer library.
            b.Fx(old, {"01-1-2", 0.5, kReadTj, "土建", 0, true});
            b.Fx(old, {"NOWHERE", 1, 2}); // in no library: reads nothing
            de2k = b.Finish();
        }
        {
            TPricingLibraryBuilder b(PathOf("qd13.lib"), jgk13Qd);
            TSFRowItem* qd = b.Qd("Q010101001", "010101001", "平整场地", "m2");
            // The number tells the two lists apart: items under 1 come out as the bill's features
            // with their link keys, items under 2 as its work contents, which have no key.
            b.QdItems(qd, 1, {{"土壤类别", "L1"}, {"弃土运距", "L2"}});
            b.QdItems(qd, 2, {{"土方挖填", {}}, {"场地找平", {}}, {"运输", {}}});
            qd13 = b.Finish();
        }
        host->SetLibrary(jgk16De, de16);
        host->SetLibrary(jgk2kDe, de2k);
        host->SetLibrary(jgk13Qd, qd13);
        InstallBizDataImps(registry);
        fd = NewProject(QStringLiteral("p.kys"), {}, &registry);
        // Bills are read from the 2013 library and norms from the 2016 one. The norm group set
        // here is what a norm lookup without a row falls back to.
        SetPricingGroup(*fd, {.JjGf = jgk13Qd, .DeGf = int(jgk16De)});
    }

    TSFRowItem* Add(TSFRowItem* parent, ClassId id, TPricingRowValues values = {})
    {
        return AddRow(*fd, parent, id, values);
    }
    // The bill gets the placeholder code "1" and no original code, so a test can see that reading
    // a library bill overwrites it.
    TSFRowItem* Bill()
    {
        TSFRowItem* dxGc = Add(fd->QtGc(), ClassId::DxGc);
        TSFRowItem* dwGc = Add(dxGc, ClassId::DwGc);
        TSFRowItem* fbFx = Add(dwGc, ClassId::FbFx);
        return Add(fbFx, ClassId::Qd, {{fd->Fields().Qd.Bh, QStringLiteral("1")}});
    }
    // Gives one line per child in order, with the group the row was read from at the end. Rows
    // added by hand show 0 there, as in "glj A 0 0", and a class other than resource or norm shows
    // up by its name instead of being dropped.
    QStringList Children(TSFRowItem* row)
    {
        const file_schema::TFields& fs = fd->Fields();
        QStringList out;
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* c = row->GetChildren(i);
            if (c->SFClassDef() == fd->Class(ClassId::FxGlj))
                out << QStringLiteral("glj %1 %2 %3").arg(c->GetPropAsString(fs.FxGlj.Bh)).arg(c->GetPropAsFloat(fs.FxGlj.Hl))
                           .arg(c->GetPropAsInteger(fs.FxGlj.JjGf));
            else if (c->SFClassDef() == fd->Class(ClassId::De))
                out << QStringLiteral("de %1 %2 %3").arg(c->GetPropAsString(fs.De.Bh), c->GetPropAsString(fs.De.OrigDeFxBh))
                           .arg(c->GetPropAsInteger(fs.De.JjGf));
            else
                out << c->SFClassDef()->DefName();
        }
        return out;
    }
};

} // namespace

TEST_F(SysReaders, NormMissingFromTheNewerLibraryIsReadThroughItsBaseReader)
{
    const file_schema::TFields& fs = fd->Fields();
    TSFRowItem* qd = Bill();
    // The 2016 reader lacks "土建1-1": its inner 2000 reader reads the norm and its analysis
    // rows; the row marked new goes back to the 2016 reader; the row in no library reads nothing.
    const int read = fd->De16DataReader()->ReadData(QStringLiteral("土建1-1"), qd, -1, false);
    // The norm, C900 and the nested 01-1-2 make 3; NOWHERE adds nothing and does not stop the
    // read. The groups checked below show which library each row came from: 2000 for the norm and
    // C900, 2016 for the nested norm.
    EXPECT_EQ(read, 3);
    ASSERT_EQ(qd->Count(), 1);
    TSFRowItem* de = qd->GetChildren(0);
    EXPECT_EQ(de->GetPropAsString(fs.De.Mc), QStringLiteral("旧定额"));
    EXPECT_EQ(de->GetPropAsInteger(fs.De.JjGf), int(jgk2kDe));
    EXPECT_EQ(Children(de), (QStringList {QStringLiteral("glj C900 3 %1").arg(int(jgk2kDe)),
                                QStringLiteral("de 01-1-2 01-1-2 %1").arg(int(jgk16De))}));
    // A nested norm read with a content: the quantity follows it.
    EXPECT_EQ(de->GetChildren(1)->GetPropAsString(fs.De.SlExpr), QStringLiteral("0.5"));
}

TEST_F(SysReaders, NormOfTheProjectLibraryWithItsAnalysisRows)
{
    const file_schema::TFields& fs = fd->Fields();
    TSFRowItem* qd = Bill();
    TSFRowItem* de = Add(qd, ClassId::De, {{fs.De.Bh, QStringLiteral("01-1-1")}, {fs.De.JjGf, int(jgk16De)}});
    // With a row, the reader follows that row's own group; with null it follows the project's norm
    // group. Both are 2016 here, so the same reader comes back.
    EXPECT_EQ(fd->GetDeDBReader(de), fd->De16DataReader());
    EXPECT_EQ(fd->GetDeDBReader(nullptr), fd->De16DataReader());
    EXPECT_EQ(fd->De16DataReader()->ReadDataInto(QStringLiteral("土建01-1-1"), de, true), 3);
    EXPECT_EQ(de->GetPropAsString(fs.De.Mc), QStringLiteral("人工挖土方"));
    EXPECT_DOUBLE_EQ(de->GetPropAsFloat(fs.De.Rgf), 300);
    EXPECT_EQ(Children(de), (QStringList {QStringLiteral("glj R001 2.5 %1").arg(int(jgk16De)),
                                QStringLiteral("glj C001 0.4 %1").arg(int(jgk16De))}));
    // Reading again replaces the analysis rows instead of adding to them.
    EXPECT_EQ(fd->De16DataReader()->ReadDataInto(QStringLiteral("土建01-1-1"), de, true), 3);
    // Still R001 and C001. Appending would have left four children.
    EXPECT_EQ(de->Count(), 2);
}

TEST_F(SysReaders, ResourceReadIntoANormDestinationReplacesItAtTheSameIndex)
{
    const file_schema::TFields& fs = fd->Fields();
    TSFRowItem* qd = Bill();
    // The destination sits between two resources, so a replacement put at the end or at the front
    // would show up in the order of the children.
    TSFRowItem* de = Add(qd, ClassId::De, {{fs.De.Bh, QStringLiteral("X")}});
    Add(de, ClassId::FxGlj, {{fs.FxGlj.Bh, QStringLiteral("A")}});
    TSFRowItem* middle = Add(de, ClassId::De, {{fs.De.Bh, QStringLiteral("N")}});
    Add(de, ClassId::FxGlj, {{fs.FxGlj.Bh, QStringLiteral("B")}});
    // The read takes the destination by reference and changes it: a norm row cannot hold a
    // resource, so a new row takes its place. The copy middle serves afterwards just for comparing
    // addresses, as the row it pointed to has been replaced.
    TSFRowItem* dest = middle;
    EXPECT_EQ(fd->De16DataReader()->ReadDataInto(QStringLiteral("C001"), dest, true), 1);
    ASSERT_NE(dest, middle);
    EXPECT_EQ(de->IndexOfItem(dest), 1);
    EXPECT_EQ(Children(de), (QStringList {QStringLiteral("glj A 0 0"), QStringLiteral("glj C001 0 %1").arg(int(jgk16De)),
                                QStringLiteral("glj B 0 0")}));
}

TEST_F(SysReaders, KeysInNoLibraryReadNothing)
{
    TSFRowItem* qd = Bill();
    // Three ways to miss: no key at all, a known kind with an unknown code, and a code without a
    // kind. For each of them neither adding below the bill nor reading into it may leave a child
    // behind.
    for (const char* key : {"", "土建9-9", "NOWHERE"}) {
        EXPECT_EQ(fd->De16DataReader()->ReadData(QString::fromUtf8(key), qd, -1, false), 0) << key;
        TSFRowItem* dest = qd;
        EXPECT_FALSE(fd->De16DataReader()->Read(QString::fromUtf8(key), dest)) << key;
    }
    EXPECT_EQ(qd->Count(), 0);
    // A library that is not there.
    EXPECT_EQ(fd->De18GlDataReader()->ReadData(QStringLiteral("土建01-1-1"), qd, -1, false), 0);
    EXPECT_EQ(qd->Count(), 0);
}

TEST_F(SysReaders, BillWithItsFeaturesAndWorkContents)
{
    const file_schema::TFields& fs = fd->Fields();
    TSFRowItem* qd = Bill();
    TSFRowItem* dest = qd;
    // The library key Q010101001 differs from the bill code 010101001. The key ends up in SysKey,
    // while the code goes into both Bh and OrigBh, replacing the "1" from Bill().
    ASSERT_TRUE(fd->QdDataReader()->Read(QStringLiteral("Q010101001"), dest));
    EXPECT_EQ(qd->GetPropAsString(fs.Qd.Bh), QStringLiteral("010101001"));
    EXPECT_EQ(qd->GetPropAsString(fs.Qd.OrigBh), QStringLiteral("010101001"));
    EXPECT_EQ(qd->GetPropAsString(fs.Qd.Mc), QStringLiteral("平整场地"));
    EXPECT_EQ(qd->GetPropAsString(fs.Qd.SysKey), QStringLiteral("Q010101001"));
    EXPECT_EQ(qd->GetPropAsInteger(fs.Qd.JjGf), int(jgk13Qd));
    auto* xmTz = static_cast<TSFRowItem*>(qd->AggObjOfField(fs.Qd.XmTz, false));
    ASSERT_NE(xmTz, nullptr);
    QStringList features;
    for (int i = 0; i < xmTz->Count(); ++i)
        features << QStringLiteral("%1 %2 %3").arg(xmTz->GetChildren(i)->GetPropAsInteger(fs.QdXmTz.Xh))
                        .arg(xmTz->GetChildren(i)->GetPropAsString(fs.QdXmTz.Mc), xmTz->GetChildren(i)->GetPropAsString(fs.QdXmTz.LinkKey));
    // The items carry no number in the library setup; the expected Xh values 1 and 2 follow their
    // order there. Work contents count the same way, so the third, 运输, has 3.
    EXPECT_EQ(features, (QStringList {"1 土壤类别 L1", "2 弃土运距 L2"}));
    auto* gzNr = static_cast<TSFRowItem*>(qd->AggObjOfField(fs.Qd.GzNr, false));
    ASSERT_NE(gzNr, nullptr);
    ASSERT_EQ(gzNr->Count(), 3);
    EXPECT_EQ(gzNr->GetChildren(2)->GetPropAsString(fs.QdGzNr.NrMs), QStringLiteral("运输"));
    EXPECT_EQ(gzNr->GetChildren(2)->GetPropAsInteger(fs.QdGzNr.Xh), 3);
    // Given a row of a library, the lookup returns the reader of the library that row belongs to.
    EXPECT_EQ(fd->GetQdDataReader(qd13->FindRow("Q010101001")), fd->Qd13DataReader());
}

TEST_F(SysReaders, FillRowFieldsOnBillsAndNormsOnly)
{
    const file_schema::TFields& fs = fd->Fields();
    TSFRowItem* qd = Bill();
    EXPECT_TRUE(fd->QdDataReader()->FillRowFields(QStringLiteral("Q010101001"), qd));
    EXPECT_EQ(qd->GetPropAsString(fs.Qd.Mc), QStringLiteral("平整场地"));
    EXPECT_EQ(qd->Count(), 0);
    TSFRowItem* de = Add(qd, ClassId::De, {{fs.De.JjGf, int(jgk16De)}});
    // The norm has just a group and no code, so the name found afterwards comes from the key
    // passed in. The two failing calls that follow use the same row, with an unknown key and with
    // an empty one.
    EXPECT_TRUE(fd->De16DataReader()->FillRowFields(QStringLiteral("土建01-1-2"), de));
    EXPECT_EQ(de->GetPropAsString(fs.De.Mc), QStringLiteral("人工挖沟槽"));
    EXPECT_EQ(de->Count(), 0); // fields only
    EXPECT_FALSE(fd->De16DataReader()->FillRowFields(QStringLiteral("土建9-9"), de));
    EXPECT_FALSE(fd->De16DataReader()->FillRowFields({}, de));

    TSFRowItem* glj = Add(de, ClassId::FxGlj, {{fs.FxGlj.JjGf, int(jgk16De)}});
    // Earlier entries are dropped so that the last diagnostic checked below must come from the
    // refused fill.
    diagnostics.entries.clear();
    // The destination's library (the project's bill library here) holds the key, but an
    // analysed resource is no row to fill.
    EXPECT_FALSE(fd->De16DataReader()->FillRowFields(QStringLiteral("Q010101001"), glj));
    ASSERT_FALSE(diagnostics.entries.empty());
    EXPECT_EQ(diagnostics.entries.back().text, QStringLiteral("FxGlj 类型行，填充未实现"));
}

TEST_F(SysReaders, UndeterminedMaterialConfiguration)
{
    // W001 was added to the 2016 library alone. Lookup and access test both work on the library of
    // the reader asked, with no fallback from the 2000 reader to the 2016 one.
    EXPECT_NE(fd->De16DataReader()->FindWqdClCfgRow(QStringLiteral("W001")), nullptr);
    EXPECT_TRUE(fd->De16DataReader()->IsAccessableWqdCl(QStringLiteral("W001")));
    EXPECT_FALSE(fd->De16DataReader()->IsAccessableWqdCl(QStringLiteral("W002")));
    EXPECT_FALSE(fd->De2KDataReader()->IsAccessableWqdCl(QStringLiteral("W001"))); // no configuration there
}

TEST_F(SysReaders, FeeTemplateCategoryNarrowing)
{
    // The candidates are tied to the project's own tax method, read from it instead of fixed, so
    // jsFs + 1 is sure to be a different one.
    const int jsFs = fd->JsFs();
    TPricingLibraryBuilder b(PathOf("fl.lib"), jgk13Qd);
    // Three candidates of the tax method: two of the project's standard share a basis and type.
    TSFRowItem* own1 = b.FybMbFl(jsFs, kReadTj, jgk13Qd, "房建", "依据A", "一类");
    TSFRowItem* own2 = b.FybMbFl(jsFs, kReadTj, jgk13Qd, "市政房建", "依据A", "一类");
    b.FybMbFl(jsFs, kReadTj, jgk18GlQd, "房建", "依据A", "一类");
    TSFRowItem* other = b.FybMbFl(jsFs, int(dgkAz), jgk13Qd, {}, "依据B", "二类");
    b.FybMbFl(jsFs + 1, kReadTj, jgk13Qd, "房建", "依据A", "一类"); // another tax method
    // Replaces the 2013 library from SetUp, so the reader now sees just the template categories
    // built here and no bills.
    host->SetLibrary(jgk13Qd, b.Finish());
    ISysDataReader& reader = *fd->QdDataReader();

    QList<TSFRowItem*> list;
    reader.FillMatchedFyMbFlRows({dgkTj}, list, {}, {}, {});
    EXPECT_EQ(list, (QList<TSFRowItem*> {own1, own2})); // step 1 leaves two, nothing else narrows
    // Kind and tax method are firm conditions: dgkSz has no candidate and gives null. Name, basis
    // and project type merely narrow what is left, and one that matches nothing is ignored, so 依据X
    // still gives own1. For 市政房建 the equal name beats the earlier own1, although that name also
    // ends with 房建.
    const struct {
        int kind;
        const char* gcMb;
        const char* wh;
        const char* gcLx;
        TSFRowItem* first;
    } cases[] = {
        {kReadTj, "房建", "", "", own1}, // equal template name
        {kReadTj, "市政房建", "", "", own2}, // equal template name
        {kReadTj, "某市政房建", "", "", own1}, // the name ends with both categories' names: order stays
        {0, "", "依据B", "", other}, // kind 0: every kind, the basis decides
        {0, "", "", "二类", other}, // the project type decides
        {0, "", "依据X", "", own1}, // an unknown basis removes nothing
        {int(dgkSz), "", "", "", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reader.FindMatchedFyMbFlRow(TDeGljKind(c.kind), QString::fromUtf8(c.gcMb), QString::fromUtf8(c.wh),
                      QString::fromUtf8(c.gcLx)),
            c.first)
            << c.kind << " " << c.gcMb << " " << c.wh << " " << c.gcLx;
}

TEST_F(SysReaders, ReadsFillInTheFillingStateAndHandNormCoefficientsToTheNormObject)
{
    // The 2000 norm's nested analysis row carries a norm coefficient.
    TSFRowItem* old = de2k->FindRow(QStringLiteral("土建1-1"));
    ASSERT_NE(old, nullptr);
    // The children are loaded before they are walked; the loop below searches them by code for the
    // analysis row that refers to norm 01-1-2.
    old->LoadStubs(false);
    TSFRowItem* nested = nullptr;
    for (int i = 0; i < old->Count(); ++i)
        if (old->GetChildren(i)->GetPropAsString(de2k->Fields().DeFx.Bh) == QStringLiteral("01-1-2"))
            nested = old->GetChildren(i);
    ASSERT_NE(nested, nullptr);
    auto* deXs = static_cast<TSFRowItem*>(nested->AggObjOfField(de2k->Fields().DeFx.DeXs, true));
    ASSERT_NE(deXs, nullptr);
    // Library rows are changed between Edit and Post like project rows. The coefficient number 7
    // and the new norm name are written to the object below the analysis row, not to norm 01-1-2
    // itself, so they take effect just where the norm is nested.
    de2k->sdSys().Edit(deXs);
    deXs->SetPropAsInteger(deXs->GetFieldByName(QStringLiteral("XsId")), 7);
    deXs->SetPropAsString(deXs->GetFieldByName(QStringLiteral("DeMc")), QStringLiteral("人工挖沟槽 深度×1.1"));
    de2k->sdSys().Post();
    // The 2016 norm names coefficient group 5 of its kind, whose second option is coefficient 7.
    TSysDataHandler& lib = *de16;
    const sys_schema::TFields& ls = lib.Fields();
    TSFRowItem* libDe = lib.FindRow(QStringLiteral("土建01-1-2"));
    ASSERT_NE(libDe, nullptr);
    lib.sdSys().Edit(libDe);
    libDe->SetPropAsString(ls.De.HsXs, QStringLiteral("5"));
    lib.sdSys().Post();
    // Adds a group or an option, depending on the parent: below the data root with prefix #1 it is
    // a group, below a group with prefix #O an option. XsId links an option to its coefficient;
    // the group itself has 0.
    const auto addXsTz = [&](TSFRowItem* parent, const QString& prefix, int id, int xsId) {
        TSFRowItem* row = parent->Add(lib.Class(sys_schema::ClassId::XsTz));
        lib.sdSys().Edit(row);
        row->SetPropAsInteger(ls.XsTz.Kind, kReadTj);
        row->SetPropAsString(ls.XsTz.IdPrefix, prefix);
        row->SetPropAsInteger(ls.XsTz.Id, id);
        row->SetPropAsInteger(ls.XsTz.XsId, xsId);
        row->SetPropAsString(ls.XsTz.Mc, QStringLiteral("深度"));
        lib.sdSys().Post();
        return row;
    };
    TSFRowItem* group = addXsTz(lib.DataRoot(), QStringLiteral("#1"), 5, 0);
    addXsTz(group, QStringLiteral("#O"), 1, 6);
    addXsTz(group, QStringLiteral("#O"), 2, 7);
    // The group's key is the kind, the prefix and the number joined: kind + "#1" + 5 gives
    // kind#15. The norm names just "5", so this check makes sure that the group can be found
    // before the read relies on it.
    ASSERT_EQ(lib.FindRow(QStringLiteral("%1#15").arg(kReadTj)), group);

    TSFRowItem* qd = Bill();
    EXPECT_EQ(fd->De16DataReader()->ReadData(QStringLiteral("土建1-1"), qd, -1, false), 3);
    EXPECT_FALSE(fd->BizStates().Contains(bsDataFill));
    // Applied on the nested norm only: the second option of the group chosen, the norm renamed
    // and marked.
    const file_schema::TFields& fs = fd->Fields();
    TSFRowItem* read = qd->GetChildren(0);
    TSFRowItem* nestedDe = nullptr;
    for (int i = 0; i < read->Count(); ++i)
        if (read->GetChildren(i)->SFClassDef() == fd->Class(ClassId::De))
            nestedDe = read->GetChildren(i);
    ASSERT_NE(nestedDe, nullptr);
    EXPECT_EQ(nestedDe->GetPropAsString(fs.De.Mc), QStringLiteral("人工挖沟槽 深度×1.1"));
    EXPECT_TRUE(ReadDeMarks(nestedDe).Contains(dmZmXs));
    TSFRowItem* hsXs = nestedDe->QueryAggObj(fs.De.HsXs);
    ASSERT_NE(hsXs, nullptr);
    ASSERT_EQ(hsXs->Count(), 1);
    TSFRowItem* copied = hsXs->GetChildren(0);
    // Selected means different things on the two levels. On the group it is the number of the
    // chosen option: coefficient 7 belongs to option 2, so it is 2. On the option itself it is a
    // flag, so the second child has 1.
    EXPECT_EQ(copied->GetPropAsInteger(fs.XsTz.Selected), 2);
    ASSERT_EQ(copied->Count(), 2);
    EXPECT_EQ(copied->GetChildren(1)->GetPropAsInteger(fs.XsTz.Selected), 1);
    // The coefficient belongs to the nested norm; the norm that contains it must not be marked
    // along with it.
    EXPECT_FALSE(ReadDeMarks(read).Contains(dmZmXs));
    // A read that fails leaves the state too.
    TSFRowItem* nowhere = qd->GetChildren(0);
    EXPECT_EQ(fd->De16DataReader()->ReadDataInto(QStringLiteral("土建9-9"), nowhere, true), 0);
    EXPECT_FALSE(fd->BizStates().Contains(bsDataFill));
}

TEST_F(SysReaders, KeysInNoSystemLibraryFallBackToTheUserLibrary)
{
    const file_schema::TFields& fs = fd->Fields();
    std::shared_ptr<TUserDataHandler> user = TUserDataHandler::Create(PathOf("u.usr"), false, nullptr);
    const user_schema::TFields& us = user->Fields();
    TSFDataSet& uds = user->sdUser();
    // Picks the setter by the type of the value, so the literals matter: 1.5 is stored as a float,
    // while 2 goes through the integer setter. A whole number meant for a float field would have
    // to be written as 2.0.
    const auto add = [&](TSFRowItem* parent, user_schema::ClassId id, std::initializer_list<std::pair<TSFRowField*, QVariant>> values) {
        TSFRowItem* row = parent->Add(user->Class(id));
        uds.Edit(row);
        for (const auto& value : values) {
            if (value.second.typeId() == QMetaType::QString)
                row->SetPropAsString(value.first, value.second.toString());
            else if (value.second.typeId() == QMetaType::Double)
                row->SetPropAsFloat(value.first, value.second.toDouble());
            else
                row->SetPropAsInteger(value.first, value.second.toInt());
        }
        uds.Post();
        return row;
    };
    TSFRowItem* ml = add(user->ForceRoot(), user_schema::ClassId::Ml, {{us.Ml.Mc, QStringLiteral("常用")}});
    add(ml, user_schema::ClassId::Glj, {{us.Glj.Bh, QStringLiteral("U001")}, {us.Glj.Mc, QStringLiteral("自备材料")}, {us.Glj.Kind, 2}});
    TSFRowItem* ude = add(ml, user_schema::ClassId::De,
        {{us.De.Bh, QStringLiteral("B1-1")}, {us.De.Mc, QStringLiteral("补充定额")}, {us.De.Dw, QStringLiteral("m3")}, {us.De.Kind, kReadTj}});
    // U001 exists just in the user library and C001 just in the 2016 library, so this norm's rows
    // have to be resolved from two sources.
    add(ude, user_schema::ClassId::DeFx, {{us.DeFx.Bh, QStringLiteral("U001")}, {us.DeFx.Kind, 2}, {us.DeFx.Hl, 1.5}});
    add(ude, user_schema::ClassId::DeFx, {{us.DeFx.Bh, QStringLiteral("C001")}, {us.DeFx.Kind, 2}, {us.DeFx.Hl, 0.2}});
    host->UserLib = user;

    TSFRowItem* qd = Bill();
    // A norm only the user library has: copied as a custom norm, its analysis rows read from
    // the system library first (C001) and from the user library (U001).
    EXPECT_EQ(fd->De16DataReader()->ReadData(QStringLiteral("B1-1"), qd, -1, false), 3);
    ASSERT_EQ(qd->Count(), 1);
    TSFRowItem* de = qd->GetChildren(0);
    EXPECT_EQ(de->GetPropAsString(fs.De.Mc), QStringLiteral("补充定额"));
    EXPECT_EQ(de->GetPropAsString(fs.De.Dw), QStringLiteral("m3"));
    EXPECT_TRUE(ReadDeMarks(de).Contains(dmCustom));
    // The group tells the source: 0 for U001 from the user library, which has no group, and
    // jgk16De for C001, which the system library supplied before the user library was asked.
    EXPECT_EQ(Children(de), (QStringList {QStringLiteral("glj U001 1.5 0"), QStringLiteral("glj C001 0.2 %1").arg(int(jgk16De))}));
    // A system norm is not marked.
    EXPECT_EQ(fd->De16DataReader()->ReadData(QStringLiteral("土建01-1-2"), qd, -1, false), 1);
    EXPECT_FALSE(ReadDeMarks(qd->GetChildren(1)).Contains(dmCustom));
    // A key in no library at all still reads nothing.
    EXPECT_EQ(fd->De16DataReader()->ReadData(QStringLiteral("NOWHERE"), qd, -1, false), 0);
    EXPECT_EQ(qd->Count(), 2);
    // The host gives up its handle here, and the local one follows at the end of the test.
    host->UserLib.reset();
}

TEST_F(SysReaders, ImportDeOfBaseInsertsANormTheParentsReaderFills)
{
    const file_schema::TFields& fs = fd->Fields();
    // The kind is set on the DwGc row because the import receives a bare code: 土建 from here and
    // 01-1-1 together give the key 土建01-1-1.
    TSFRowItem* dwGc = Add(Add(fd->QtGc(), ClassId::DxGc), ClassId::DwGc, {{fs.DwGc.Kind, kReadTj}});
    TSFRowItem* qd = Add(Add(dwGc, ClassId::FbFx), ClassId::Qd);
    // A norm already in the bill makes the position visible: the import at index 0 has to push it
    // to index 1.
    Add(qd, ClassId::De, {{fs.De.Bh, QStringLiteral("first")}});
    TBizBase biz(fd.get(), nullptr);
    // The key is the kind of the parent (its unit project's, 土建) and the code.
    TSFRowItem* de = biz.ImportDeOfBase(QStringLiteral("01-1-1"), qd, 0);
    ASSERT_NE(de, nullptr);
    EXPECT_EQ(qd->IndexOfItem(de), 0);
    EXPECT_EQ(de->GetPropAsString(fs.De.Mc), QStringLiteral("人工挖土方"));
    EXPECT_EQ(de->Count(), 2);
    // Without a parent or without a code the import returns null and inserts nothing, so the bill
    // keeps its two norms.
    EXPECT_EQ(biz.ImportDeOfBase(QStringLiteral("01-1-1"), nullptr, 0), nullptr);
    EXPECT_EQ(biz.ImportDeOfBase({}, qd, 0), nullptr);
    EXPECT_EQ(qd->Count(), 2);
}

namespace {

// A rule listening to norms after a read: records the norms it saw and the filling state.
QStringList* gReadRuns = nullptr;

class TReadRule final : public TBizBase {
public:
    using TBizBase::TBizBase;
    bool DoAfterReadData(TSFRowItem* row) override
    {
        // The suffix " filling" would appear if the rule ran while the filling state was still
        // set. The bare codes expected by the test therefore also prove that the rule runs after
        // filling has ended.
        gReadRuns->append(row->GetPropAsString(row->GetFieldByName(QStringLiteral("Bh")))
            + (FFileData->BizStates().Contains(bsDataFill) ? QStringLiteral(" filling") : QString()));
        return true;
    }
};

// Creates the rule and limits it to norms, so a resource or bill that is read does not reach it.
// The rule is given the address of this object, which therefore has to outlive the rules it
// creates.
class TReadRuleClass final : public TBizClassDesc {
public:
    std::unique_ptr<TBizBase> Create(TFileDataHandler* fd) const override { return std::make_unique<TReadRule>(fd, this); }
    bool CanApplyOfAfterReadData(TSFRowItem* row, TFileDataHandler*) const override
    {
        return TdmlFileData::RowToFileType(row) == fotDe;
    }
};

} // namespace

TEST_F(SysReaders, RulesListeningAfterAReadRunOnceOnTheRowReadAfterFilling)
{
    QStringList runs;
    gReadRuns = &runs;
    TReadRuleClass ruleClass;
    // Declared after runs and ruleClass, so it is destroyed before them, also when an ASSERT
    // leaves the test early. The registry lets go of the descriptor's address and the pointer is
    // cleared while both objects still exist.
    struct TCleanUp {
        ~TCleanUp()
        {
            ClearBizRegistry();
            gReadRuns = nullptr;
        }
    } cleanUp;
    RegisterBiz({.ID = BizID_ZjHs, .ObjClass = &ruleClass, .Title = QStringLiteral("读入"), .EditNotify = QStringLiteral("De=Mc")});
    // Comes after RegisterBiz so that the project's rule data is set up with the rule already
    // registered.
    ASSERT_NE(EnsureBizExtData(fd.get()), nullptr);
    TSFRowItem* qd = Bill();
    // The norm read and its nested norm: the rule runs on the row read only, after filling.
    EXPECT_EQ(fd->De16DataReader()->ReadData(QStringLiteral("土建1-1"), qd, -1, false), 3);
    // Three rows were read, two of them norms. A rule run for each norm would also have recorded
    // the nested 01-1-2 here.
    EXPECT_EQ(runs, QStringList {QStringLiteral("1-1")});
    // Reading into a destination; nothing read runs nothing.
    TSFRowItem* de = qd->GetChildren(0);
    EXPECT_EQ(fd->De16DataReader()->ReadDataInto(QStringLiteral("土建01-1-2"), de, true), 1);
    EXPECT_EQ(fd->De16DataReader()->ReadDataInto(QStringLiteral("土建9-9"), de, true), 0);
    // The read into the destination adds one entry, 01-1-2, this time as the row read itself. The
    // failed read of 土建9-9 adds none, although its destination is a norm the rule would accept.
    EXPECT_EQ(runs, (QStringList {QStringLiteral("1-1"), QStringLiteral("01-1-2")}));
}
