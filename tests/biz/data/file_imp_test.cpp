// The file-level operations: tender-specialty names, special versions, options, the overview
// categories, new single and unit projects, measures from templates, exchange identities and the
// calculation dispatcher.
#include "file_imp_test_fixture.h"

using file_schema::ClassId;

// Exercises the file-level operations of a project. The FileImpNames tests check plain mappings
// and need no project; the FileImpTest ones build a small project, run one operation through
// FileDataImp() or Imp() and read the rows back. Operations that need templates get them from the
// templates object set on host, which also records what it was asked for and what it created.
// FileImpLibraryTest adds a system library and a registry with its own category reader, for the
// operations that take rows from that library.
TEST(FileImpNames, TheProjectTypesOfNewSingleProjectsDifferFromTheSpecialtyNamesWhereTheyShould)
{
    // The project type of a new single project and the specialty's own name agree except for
    // the pipe-network specialty and the five water-conservancy specialties.
    const QSet<int> differing {12, 14, 15, 16, 17, 18};
    for (int zy = 1; zy <= 18; ++zy) {
        const QString gcLx = TFileDataImp::ZtbZyGcLx(zy);
        EXPECT_FALSE(gcLx.isEmpty()) << zy;
        // Compared both ways: a specialty in the set whose names agree fails just as one outside
        // it whose names differ.
        EXPECT_EQ(gcLx != ZtbZyName(TZtbZy(zy)), differing.contains(zy)) << zy;
    }
    EXPECT_EQ(TFileDataImp::ZtbZyGcLx(12), QStringLiteral("市政管网工程-给水燃气管道工程"));
    EXPECT_EQ(TFileDataImp::ZtbZyGcLx(15), QStringLiteral("水利泵站等工程"));
    // Numbers on either side of 1 to 18 give an empty text.
    EXPECT_EQ(TFileDataImp::ZtbZyGcLx(0), QString());
    EXPECT_EQ(TFileDataImp::ZtbZyGcLx(19), QString());
    EXPECT_EQ(TFileDataImp::ZtbZyGcLx(-1), QString());
}

TEST(FileImpNames, SpecialTenderVersionSetsOverlapAsStated)
{
    // Water-works 1, 2, 3 and 15 and the special versions 13 to 17 share 15; road works 8, 10, 12.
    for (int v = 0; v <= 20; ++v) {
        // The loop runs past the sets at both ends, so a set that is too wide fails as well.
        EXPECT_EQ(IsSlQdZtbVer(v), v == 1 || v == 2 || v == 3 || v == 15) << v;
        EXPECT_EQ(IsSpecialZtbVer(v), v >= 13 && v <= 17) << v;
        EXPECT_EQ(IsGlZtbVer(v), v == 8 || v == 10 || v == 12) << v;
    }
}

TEST(FileImpNames, TemplateGroupsMapToFeeTemplateCategories)
{
    // The result is not just the group without its city: "上海养护定额" becomes "养护维修定额" and "上海2013清单"
    // becomes "2013工程量清单". Two different groups may share a category, as the two "水务招标" entries
    // do, and an unknown or empty group gives an empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"上海2016预算定额", "2016预算定额"}, {"上海2000预算定额", "2000预算定额"},
        {"上海2010概算定额", "2010概算定额"}, {"上海2020概算定额", "2020概算定额"},
        {"上海养护定额", "养护维修定额"}, {"上海2013清单", "2013工程量清单"},
        {"2018全国公路清单", "2018全国公路清单"}, {"2021估算指标", "2021估算指标"},
        {"水务招标模板", "水务招标"}, {"水务招标", "水务招标"}, {"其他模板", ""}, {"", ""}};
    for (const auto& [from, to] : cases)
        EXPECT_EQ(TFileDataImp::GcMbOfMbFl(QString::fromUtf8(from)), QString::fromUtf8(to)) << from;
}

TEST_F(FileImpTest, TheProjectUsesTheFileLevelObject)
{
    auto fd = Project();
    ASSERT_NE(dynamic_cast<TFileDataImp*>(fd->FileDataImp().get()), nullptr);
}

TEST_F(FileImpTest, OptionsWithoutAStoreTakeTheirDefaults)
{
    auto fd = Project();
    TPricingProjectBuilder b(*fd);
    // Both options start with values that are not their defaults, so the zeros read below prove
    // that they were reset and not merely left alone.
    b.Group({{fd->Fields().QtGc.JpFx, true}, {fd->Fields().QtGc.SelClShowAtDeMc, 3}});
    fd->FileDataImp()->InitFileOptions();
    TSFRowItem* g = fd->QtGc();
    EXPECT_EQ(Int(g, "AutoPopupZmXsHs"), 1);
    EXPECT_EQ(Int(g, "AutoPopupZmZjHs"), 1);
    EXPECT_EQ(Int(g, "JpClShowAtDeMc"), 1);
    EXPECT_EQ(Int(g, "SelClShowAtDeMc"), 0);
    EXPECT_EQ(Int(g, "JpFx"), 0);
}

TEST_F(FileImpTest, OverviewCategoriesAreAddedInOrderWithTheirTwentyItems)
{
    auto fd = Project();
    TPricingProjectBuilder b(*fd);
    // The remark on category 1 is there to be copied: the new category 2 is expected to carry the
    // same text.
    b.GcGkLb(1, QStringLiteral("工程概况"), QStringLiteral("说明"));
    Imp(*fd).CheckGlZbGcGkItems();
    // The highest price (3) comes before the tender category (2), although its number is larger.
    EXPECT_EQ(CategoryLbs(*fd), (QList<int> {1, 3, 2}));
    TSFRowItem* zb = Category(*fd, 2);
    TSFRowItem* xj = Category(*fd, 3);
    EXPECT_EQ(Text(zb, "Mc"), QStringLiteral("招标"));
    EXPECT_EQ(Text(xj, "Mc"), QStringLiteral("最高限价"));
    // The twenty items are 9 for the tender and 11 for the highest price.
    EXPECT_EQ(zb->Count() + xj->Count(), 20);
    EXPECT_EQ(zb->Count(), 9);
    QString bzSm;
    // The remark is a blob field, so it is read through the data set and not with Text.
    fd->sdFile().ReadBlobString(bzSm, zb, fd->Fields().GcGkLb.BzSm);
    EXPECT_EQ(bzSm, QStringLiteral("说明"));
    // The representative items differ between the categories.
    EXPECT_EQ(Int(Item(zb, QStringLiteral("#ZbZbDlr")), "Max"), 20);
    EXPECT_EQ(Int(Item(xj, QStringLiteral("#XjZbDlr")), "Max"), 100);
    EXPECT_EQ(Int(Item(zb, QStringLiteral("#ZbZbFw")), "Max"), 125);
    EXPECT_EQ(Int(Item(xj, QStringLiteral("#ZgXj")), "BjKzXx"), 3);
    EXPECT_EQ(Text(xj->GetChildren(xj->Count() - 1), "Id"), QStringLiteral("#ZgXjZjZb"));

    // A second run adds nothing; the highest-price items get their names back, the tender
    // items of an existing category are the user's.
    Put(Item(xj, QStringLiteral("#XjZbr")), {{"Mc", QStringLiteral("改过的")}, {"SValue", QStringLiteral("某单位")}});
    // The same change is made in both categories, to show that the name is put back in category 3
    // but kept in category 2.
    Put(Item(zb, QStringLiteral("#ZbZbr")), {{"Mc", QStringLiteral("改过的")}});
    Imp(*fd).CheckGlZbGcGkItems();
    EXPECT_EQ(CategoryLbs(*fd), (QList<int> {1, 3, 2}));
    EXPECT_EQ(zb->Count() + xj->Count(), 20);
    EXPECT_EQ(Text(Item(xj, QStringLiteral("#XjZbr")), "Mc"), QStringLiteral("招标人"));
    // Putting the name back must leave the value the user entered on the same item.
    EXPECT_EQ(Text(Item(xj, QStringLiteral("#XjZbr")), "SValue"), QStringLiteral("某单位"));
    EXPECT_EQ(Text(Item(zb, QStringLiteral("#ZbZbr")), "Mc"), QStringLiteral("改过的"));
}

TEST_F(FileImpTest, OverviewCategoriesFindTheirPlaces)
{
    struct Case {
        QList<int> before;
        QList<int> after;
    };
    // The rule behind the rows: the highest price stands directly before the tender category. With
    // {2, 1} the missing 3 goes in front of the 2; with {3, 1} the missing 2 goes right behind the
    // 3; with neither present both follow category 1.
    const Case cases[] = {
        {{}, {3, 2}},
        {{1}, {1, 3, 2}},
        {{1, 3}, {1, 3, 2}},
        {{2, 1}, {3, 2, 1}},
        {{3, 1}, {3, 2, 1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a file name of its own, c1.kys to c5.kys.
        auto fd = Project(jgk13Qd, fwkZb, QStringLiteral("c%1.kys").arg(++n));
        TPricingProjectBuilder b(*fd);
        for (int lb : c.before)
            b.GcGkLb(lb, QStringLiteral("类别%1").arg(lb));
        // The empty case adds no category, so it asks for the overview list row itself before the
        // check runs.
        if (c.before.isEmpty())
            fd->QtGc()->GetAggObj(fd->Fields().QtGc.GcGk);
        Imp(*fd).CheckGlZbGcGkItems();
        EXPECT_EQ(CategoryLbs(*fd), c.after) << n;
    }
}

TEST_F(FileImpTest, AccountsModuleClearsTheContractPriceIdsInsteadOfAddingTheHighestPrice)
{
    auto fd = Project();
    TPricingProjectBuilder b(*fd);
    TSFRowItem* xj = b.GcGkLb(3, QStringLiteral("最高限价"));
    // An item with the contract price id in an existing category 3, so the check has something to
    // clear.
    TSFRowItem* ht = b.Add(xj, ClassId::GcGkXm, {{fd->Fields().GcGkXm.Id, QStringLiteral("#Ht")},
                                                 {fd->Fields().GcGkXm.Mc, QStringLiteral("合同价")}});
    fd->DataFileIntf()->IncludeModulesID(1);
    // Fatal on failure: the expectations below hold for a project whose module mask is exactly 1.
    ASSERT_EQ(fd->ModulesID(), 1);
    Imp(*fd).CheckGlZbGcGkItems();
    // The id goes but the item stays, as ht can still be read.
    EXPECT_EQ(Text(ht, "Id"), QString());
    EXPECT_EQ(Item(xj, QStringLiteral("#ZgXj")), nullptr);
    // Of the highest-price items just "#ZgXj" is held back here; "#ZgXjZjZb" is added as in other
    // projects.
    EXPECT_NE(Item(xj, QStringLiteral("#ZgXjZjZb")), nullptr);
}

TEST_F(FileImpTest, NewSingleProjectsAreNumberedAfterTheLargestIntegerCode)
{
    auto fd = Project();
    TPricingProjectBuilder b(*fd);
    // "A" is no integer and is ignored, so the next code is the larger of 1 and 3 plus one, which
    // is 4. Counting the rows would give 4 too, but the gap at 2 is not filled.
    for (const char* bh : {"1", "3", "A"})
        Put(b.DxGc(QStringLiteral("单项")), {{"Bh", QString::fromLatin1(bh)}});
    TSFRowItem* dx = fd->FileDataImp()->NewDxGc(fd->QtGc(), -1, ztbSzTj, dgkSz, dgkUnknown);
    ASSERT_NE(dx, nullptr);
    EXPECT_EQ(Text(dx, "Bh"), QStringLiteral("4"));
    EXPECT_EQ(Text(dx, "Mc"), QStringLiteral("单项工程4"));
    EXPECT_EQ(Int(dx, "Fys"), 1);
    EXPECT_EQ(Int(dx, "ZtbKind"), int(ztbSzTj));
    // The text is the one ZtbZyGcLx gives for the specialty.
    EXPECT_EQ(Text(dx, "GcLx"), QStringLiteral("市政工程-土建"));
    EXPECT_EQ(Int(dx, "QdKind"), int(dgkSz));
    // The last argument was dgkUnknown, so the norm kind is derived from the bill kind.
    EXPECT_EQ(Int(dx, "Kind"), int(GetBaseDeGljKind(dgkSz)));

    // Without integer codes the first is "1"; a unit project as parent means the group.
    auto other = Project(jgk13Qd, fwkZb, QStringLiteral("o.kys"));
    TPricingProjectBuilder ob(*other);
    TSFRowItem* dw = ob.DwGc(ob.DxGc(QStringLiteral("甲")), QStringLiteral("土建"));
    // The only existing code becomes "X", which leaves no integer to count from.
    Put(dw->SFParent(), {{"Bh", QStringLiteral("X")}});
    TSFRowItem* first = other->FileDataImp()->NewDxGc(dw, 0, ztbNone, dgkUnknown, dgkUnknown);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Text(first, "Bh"), QStringLiteral("1"));
    EXPECT_EQ(Text(first, "Mc"), QStringLiteral("单项工程1"));
    // dw was given as the parent, yet the new project lands under the group: a single project
    // cannot stand inside a unit project.
    EXPECT_EQ(first->SFParent(), other->QtGc());
}

// New project levels of a bill-mode file come with their lump-sum measure categories, their
// unit-price measures and their default other items; a single project without a specialty of
// its own takes the group's.
TEST_F(FileImpTest, NewProjectLevelsComeWithTheirMeasuresAndOtherItems)
{
    host->Templates = templates; // no key: the unit project is built by hand
    auto fd = Project();
    TPricingProjectBuilder b(*fd);
    const auto& fs = fd->Fields();
    // The group's specialty, kinds and project type are set because the single project below is
    // made without its own and has to take these.
    b.Group({{fs.QtGc.ZtbKind, int(ztbTj)}, {fs.QtGc.QdKind, int(dgkTj)}, {fs.QtGc.Kind, int(dgkTj)},
        {fs.QtGc.GcLx, QStringLiteral("房屋建筑与装饰工程")}});
    // The classes and names of a measures row's parts and of an other-items row's categories.
    auto parts = [](TSFRowItem* row) {
        QStringList out;
        // A null row gives an empty list, so a missing part shows up as a failed comparison and
        // not as a crash.
        for (int i = 0; row && i < row->Count(); ++i) {
            TSFRowItem* c = row->GetChildren(i);
            QStringList below;
            for (int j = 0; j < c->Count(); ++j)
                below << Text(c->GetChildren(j), "Mc");
            // One entry reads "Class:Name(child,child)"; the brackets are left out when there are
            // no children, as with the unit-price measures.
            out << c->ClassDef()->DefName() + u':' + Text(c, "Mc") + (below.isEmpty() ? QString() : u'(' + below.join(u',') + u')');
        }
        return out;
    };
    // The same two parts are expected on the single project and on the unit project.
    const QStringList measures {QStringLiteral("ZjCs:总价措施(安全防护、文明施工费,其他措施项目)"), QStringLiteral("DjCs:单价措施")};

    TSFRowItem* dx = fd->FileDataImp()->NewDxGc(fd->QtGc(), -1, ztbNone, dgkUnknown, dgkUnknown);
    ASSERT_NE(dx, nullptr);
    EXPECT_EQ(Int(dx, "ZtbKind"), int(ztbTj));
    EXPECT_EQ(Int(dx, "QdKind"), int(dgkTj));
    EXPECT_EQ(Text(dx, "GcLx"), QStringLiteral("房屋建筑与装饰工程"));
    EXPECT_EQ(parts(dx->QueryAggObj(fs.DxGc.Cs)), measures);
    TSFRowItem* dxQtXm = dx->QueryAggObj(fs.DxGc.QtXm);
    ASSERT_NE(dxQtXm, nullptr);
    // A lower bound is enough here; the unit project is compared with this count at the end.
    EXPECT_GE(dxQtXm->Count(), 4);

    TSFRowItem* dw = fd->FileDataImp()->NewDwGcOf(dx, dgkTj, dgkTj, ztbTj, QStringLiteral("建筑工程"), false, -1);
    ASSERT_NE(dw, nullptr);
    TSFRowItem* cs = nullptr;
    TSFRowItem* qtXm = nullptr;
    // On a single project the measures and other items are aggregates, on a unit project they are
    // ordinary children, so they have to be found by class.
    for (int i = 0; i < dw->Count(); ++i) {
        if (dw->GetChildren(i)->SFClassDef() == fd->Class(ClassId::Cs))
            cs = dw->GetChildren(i);
        if (dw->GetChildren(i)->SFClassDef() == fd->Class(ClassId::QtXm))
            qtXm = dw->GetChildren(i);
    }
    EXPECT_EQ(parts(cs), measures);
    ASSERT_NE(qtXm, nullptr);
    EXPECT_EQ(qtXm->Count(), dxQtXm->Count());
}

TEST_F(FileImpTest, NewSingleProjectRefusesParentsOutsideTheTree)
{
    auto fd = Project();
    TPricingProjectBuilder b(*fd);
    const int before = fd->QtGc()->Count();
    EXPECT_EQ(fd->FileDataImp()->NewDxGc(nullptr, 0, ztbNone, dgkUnknown, dgkUnknown), nullptr);
    // The GljRoot row exists in the file but lies outside the project tree, so it is refused like
    // a null parent, and the group gains no row.
    EXPECT_EQ(fd->FileDataImp()->NewDxGc(fd->GljRoot(), 0, ztbNone, dgkUnknown, dgkUnknown), nullptr);
    EXPECT_EQ(fd->QtGc()->Count(), before);
}

TEST_F(FileImpTest, NewUnitProjectOfAMunicipalKindFallsBackToTheMunicipalTemplate)
{
    host->Templates = templates;
    // Knows a template only where bill kind and norm kind are both municipal, so the first
    // question, with norm kind dgkCc, gets an empty answer.
    templates->KeyOf = [](const TGcTemplateSelector& s) {
        return s.QdKind == int(dgkSz) && s.DeKind == int(dgkSz) ? QStringLiteral("SZ") : QString();
    };
    auto fd = Project();
    TPricingProjectBuilder b(*fd);
    b.Group({{fd->Fields().QtGc.JfYj, QStringLiteral("沪建2020")}});
    TSFRowItem* dx = b.DxGc(QStringLiteral("单项"));
    TSFRowItem* dw = fd->FileDataImp()->NewDwGcOf(dx, dgkSz, dgkCc, ztbSzAz, QStringLiteral("市政安装"), false, -1);
    ASSERT_NE(dw, nullptr);
    // The first question uses the norm kind asked for; the second repeats it with the municipal
    // kind.
    ASSERT_EQ(templates->Asked.size(), 2);
    EXPECT_EQ(templates->Asked[0].DeKind, int(dgkCc));
    EXPECT_EQ(templates->Asked[1].DeKind, int(dgkSz));
    EXPECT_EQ(templates->Created, QStringList {QStringLiteral("SZ")});
    EXPECT_EQ(dw->SFParent(), dx);
    EXPECT_EQ(Text(dw, "GcLx"), QStringLiteral("市政安装"));
    EXPECT_EQ(Int(dw, "QdKind"), int(dgkSz));
    EXPECT_EQ(Int(dw, "ZtbKind"), int(ztbSzAz));
    // The fallback changes the template, not the unit: Kind stays the dgkCc that was asked for.
    EXPECT_EQ(Int(dw, "Kind"), int(dgkCc));

    // Another bill kind does not ask twice.
    templates->Asked.clear();
    EXPECT_EQ(fd->FileDataImp()->NewDwGcOf(dw, dgkTj, dgkCc, ztbNone, {}, false, -1), nullptr);
    // With a bill kind other than municipal there is no second question.
    EXPECT_EQ(templates->Asked.size(), 1);
}

TEST_F(FileImpTest, ATemplateServiceThatMakesNothingLeavesTheProjectAlone)
{
    auto fd = Project();
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dx = b.DxGc(QStringLiteral("单项"));
    // No service at all.
    EXPECT_EQ(fd->FileDataImp()->NewDwGcOf(dx, dgkTj, dgkTj, ztbTj, {}, false, -1), nullptr);
    // NewDwGc takes the template key from the text after "Pro=", where NewDwGcOf asks the service
    // for one.
    EXPECT_EQ(fd->FileDataImp()->NewDwGc(dx, QStringLiteral("Pro=K"), false, -1), nullptr);
    // A service that knows the key but creates no unit project.
    host->Templates = templates;
    templates->KeyOf = [](const TGcTemplateSelector&) { return QStringLiteral("K"); };
    // The key is found but nothing is created, which must end in nullptr and leave no row behind.
    templates->CreateCount = 0;
    EXPECT_EQ(fd->FileDataImp()->NewDwGcOf(dx, dgkTj, dgkTj, ztbTj, {}, false, -1), nullptr);
    EXPECT_EQ(dx->Count(), 0);
    // A parent outside any single project.
    templates->CreateCount = 1;
    // CreateCount is back at 1, so this refusal comes from the parent: the group itself is no
    // single project.
    EXPECT_EQ(fd->FileDataImp()->NewDwGc(fd->QtGc(), QStringLiteral("Pro=K"), false, -1), nullptr);
}

TEST_F(FileImpTest, MeasuresOfATemplateReplaceTheUnitsMeasures)
{
    // The template project: unit "Jz" with a lump-sum category and a unit-price bill, unit "Bare"
    // without measures.
    auto tpl = Project(jgk13Qd, fwkZb, QStringLiteral("tpl.kys"));
    TPricingProjectBuilder tb(*tpl);
    TSFRowItem* tplDx = tb.DxGc(QStringLiteral("模板"));
    TSFRowItem* jz = tb.DwGc(tplDx, QStringLiteral("建筑"));
    // The lump-sum category gets an item below it so that the test can tell whether the whole
    // subtree is copied.
    TSFRowItem* fl = tb.Add(tb.ZjCs(jz), ClassId::ZjCsFl, {{tpl->Fields().ZjCsFl.Mc, QStringLiteral("安全文明施工")}});
    tb.Add(fl, ClassId::ZjCsXm, {{tpl->Fields().ZjCsXm.Bh, QStringLiteral("011707001001")}, {tpl->Fields().ZjCsXm.Mc, QStringLiteral("安全文明施工")}});
    tb.Qd(tb.DjCs(jz), QStringLiteral("011701001001"), {.Mc = QStringLiteral("综合脚手架"), .Dw = QStringLiteral("m2"), .Sl = 1});
    // Added as a bare row, without going through the builder, so that it has no measures.
    TSFRowItem* bare = tplDx->Add(tpl->Class(ClassId::DwGc));
    host->Templates = templates;
    // A plain pointer: tpl stays the owner and has to live as long as the templates are used.
    templates->Data = tpl.get();
    templates->Rows = {{QStringLiteral("Jz"), {jz}}, {QStringLiteral("Bare"), {bare}}};

    auto fd = Project();
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    // The old measure makes the difference between replacing and appending visible.
    b.Add(b.ZjCs(dw), ClassId::ZjCsFl, {{fd->Fields().ZjCsFl.Mc, QStringLiteral("旧措施")}});
    IFileDataImp& imp = *fd->FileDataImp();
    const auto names = [](TSFRowItem* row) {
        QStringList out;
        for (int i = 0; i < row->Count(); ++i)
            out << Text(row->GetChildren(i), "Mc");
        return out;
    };
    // No row, a key without rows, a template without measures: nothing changes.
    EXPECT_FALSE(imp.LoadZjCsFromTemplate(nullptr, QStringLiteral("Jz")));
    EXPECT_FALSE(imp.LoadZjCsFromTemplate(b.ZjCs(dw), QStringLiteral("Nope")));
    // The key is known here, but its unit has no measures; this counts as nothing to load.
    EXPECT_FALSE(imp.LoadDjCsFromTemplate(b.DjCs(dw), QStringLiteral("Bare")));
    EXPECT_EQ(names(b.ZjCs(dw)), QStringList {QStringLiteral("旧措施")});

    ASSERT_TRUE(imp.LoadZjCsFromTemplate(b.ZjCs(dw), QStringLiteral("Jz")));
    // One name and not two: the old measure was removed before the copy came in.
    EXPECT_EQ(names(b.ZjCs(dw)), QStringList {QStringLiteral("安全文明施工")});
    TSFRowItem* copied = b.ZjCs(dw)->GetChildren(0);
    ASSERT_EQ(copied->Count(), 1);
    EXPECT_EQ(Text(copied->GetChildren(0), "Bh"), QStringLiteral("011707001001"));
    // The copied rows must belong to this project's data set, not to the template's.
    EXPECT_EQ(copied->SFOwner(), &fd->sdFile());
    ASSERT_TRUE(imp.LoadDjCsFromTemplate(b.DjCs(dw), QStringLiteral("Jz")));
    EXPECT_EQ(names(b.DjCs(dw)), QStringList {QStringLiteral("综合脚手架")});
    // The template keeps its own rows.
    EXPECT_EQ(names(tb.ZjCs(jz)), QStringList {QStringLiteral("安全文明施工")});
}

TEST_F(FileImpTest, NewUnitProjectTakesTheRowAtTheIndexOrTheLastOne)
{
    host->Templates = templates;
    auto fd = Project();
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dx = b.DxGc(QStringLiteral("单项"));
    TSFRowItem* a = b.DwGc(dx, QStringLiteral("A"));
    // Index 7 is past the end of a list with one unit, so the new unit goes last, at 1. The text
    // also carries the project type, which ends up in GcLx.
    TSFRowItem* last = fd->FileDataImp()->NewDwGc(dx, QStringLiteral("Pro=K1,Wh=W,GcLx=安装"), false, 7);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Index(), 1);
    EXPECT_EQ(Text(last, "GcLx"), QStringLiteral("安装"));
    // A unit project as parent: the new one goes at its place.
    TSFRowItem* before = fd->FileDataImp()->NewDwGc(a, QStringLiteral("Pro=K2"), false, -1);
    ASSERT_NE(before, nullptr);
    // a was at 0 and moves back by one.
    EXPECT_EQ(before->Index(), 0);
    // The name shows which template key the unit was made from.
    EXPECT_EQ(Text(before, "Mc"), QStringLiteral("K2"));
}

TEST_F(FileImpTest, SpecialtyDefaultsSetTheOverHeightScheme)
{
    // kind and unitJjGf are set on the unit; jqLb and jqWz are what its CgSz row should then hold.
    struct Case {
        int kind;
        int unitJjGf;
        int jqLb; // -1: no scheme written
        int jqWz;
    };
    // In these cases JqLb follows the kind: 1 for dgkTj, 2 for dgkJs and dgkGy. JqWz is 2 where
    // the unit's JjGf is 2 and otherwise 0. dgkSz and kind 0 get no scheme even with JjGf 2.
    const Case cases[] = {
        {int(dgkTj), 2, 1, 2},
        {int(dgkTj), 1, 1, 0},
        {int(dgkJs), 2, 2, 2},
        {int(dgkGy), 0, 2, 0},
        {int(dgkSz), 2, -1, 0},
        {0, 2, -1, 0},
    };
    auto fd = Project();
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dx = b.DxGc(QStringLiteral("单项"));
    for (const Case& c : cases) {
        TSFRowItem* dw = b.DwGc(dx, QStringLiteral("单位"), {.Kind = c.kind});
        // Set on the unit itself after it is built, since the choice depends on the unit's value
        // and the project stays the same for all cases.
        Put(dw, {{"JjGf", QString::number(c.unitJjGf)}});
        fd->FileDataImp()->FillSysKindData(dw);
        TSFRowItem* cgSz = dw->QueryAggObj(fd->Fields().DwGc.CgSz);
        if (c.jqLb < 0) {
            // A missing row and a row with JqLb 0 both count as no scheme written.
            EXPECT_TRUE(!cgSz || Int(cgSz, "JqLb") == 0) << c.kind;
            continue;
        }
        ASSERT_NE(cgSz, nullptr) << c.kind;
        EXPECT_EQ(Int(cgSz, "JqLb"), c.jqLb) << c.kind;
        EXPECT_EQ(Int(cgSz, "JqWz"), c.jqWz) << c.kind;
    }
    // A null row is accepted and does nothing.
    fd->FileDataImp()->FillSysKindData(nullptr);
}

TEST_F(FileImpTest, ClearingExchangeIdentitiesStopsAtRowsWithoutOne)
{
    auto fd = Project();
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    TSFRowItem* cleared = b.Fb(dw, QStringLiteral("01"));
    TSFRowItem* kept = b.Fb(dw, QStringLiteral("02"));
    TSFRowItem* qd1 = b.Qd(cleared, QStringLiteral("010101001001"));
    TSFRowItem* qd2 = b.Qd(kept, QStringLiteral("010101002001"));
    Put(cleared, {{"Guid", QStringLiteral("{A}")}, {"Xh", QStringLiteral("3")}});
    Put(qd1, {{"Guid", QStringLiteral("{B}")}, {"Xh", QStringLiteral("4")}});
    // Both bills have an identity, but their divisions differ: cleared has one and kept has none.
    // That difference decides which bill is reached.
    Put(qd2, {{"Guid", QStringLiteral("{C}")}, {"Xh", QStringLiteral("5")}});
    fd->FileDataImp()->ClearXhGuid(b.FbFx(dw));
    EXPECT_EQ(Text(cleared, "Guid"), QString());
    EXPECT_EQ(Int(cleared, "Xh"), 0);
    // The walk starts at the division items and goes on through the cleared division to its bill.
    EXPECT_EQ(Text(qd1, "Guid"), QString());
    EXPECT_EQ(Int(qd1, "Xh"), 0);
    // The division without an identity ends the walk: its bill keeps its own.
    EXPECT_EQ(Text(qd2, "Guid"), QStringLiteral("{C}"));
    EXPECT_EQ(Int(qd2, "Xh"), 5);
    // A unit project is no container: nothing below it is visited.
    Put(qd1, {{"Guid", QStringLiteral("{D}")}});
    // The bill was given a new identity after the first walk had emptied it, so a visit would
    // show.
    fd->FileDataImp()->ClearXhGuid(dw);
    EXPECT_EQ(Text(qd1, "Guid"), QStringLiteral("{D}"));
    fd->FileDataImp()->ClearXhGuid(nullptr);
}

TEST_F(FileImpTest, TheDispatcherHandsFeeTablesToTheirOwners)
{
    auto fd = Project();
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("01")), QStringLiteral("010101001001"));
    TSFRowItem* fyb = b.Fyb(qd);
    TSFRowItem* mb = b.FyMbb(dw, QStringLiteral("1"));
    TSFRowItem* de = b.De(qd, QStringLiteral("01-1-1"));
    TSFRowItem* glj = b.FxGlj(de, QStringLiteral("R1"));
    TFileDataImp& imp = Imp(*fd);
    // result is the return value and post the flag after the call.
    struct Case {
        TSFRowItem* row;
        uint16_t tag;
        bool result;
        bool post;
    };
    // Fee tables and templates give false and turn post off with tag 0. The bill and the item give
    // true; for the item, tag 1 turns post off and tag 0 leaves it on.
    const Case cases[] = {
        {qd, 1, true, true},
        {fyb, 0, false, false},
        {mb, 0, false, false},
        {glj, 1, true, false},
        {glj, 0, true, true},
    };
    for (const Case& c : cases) {
        // Starts as true for each case, so false afterwards means that the dispatcher cleared it.
        bool post = true;
        EXPECT_EQ(imp.DoDispatchCalc(c.row, c.tag, ctcDefault, 0, post), c.result);
        EXPECT_EQ(post, c.post);
    }
    EXPECT_NO_THROW(fd->FileDataImp()->RecalcAllDwGc());
}

TEST_F(FileImpTest, TheDefaultOverviewReplacesTheOverviewKeepingTheUsersEntries)
{
    // The default overview: a saved project of its own.
    {
        auto tpl = Project(jgk13Qd, fwkZb, QStringLiteral("gk.kys"));
        {
            TPricingProjectBuilder b(*tpl);
            TSFRowItem* lb1 = b.GcGkLb(1, QStringLiteral("工程概况"));
            // This item has no value and the next one has "模板值", so the test can see both a user's
            // value filling a gap and a template value staying.
            b.Add(lb1, ClassId::GcGkXm, {{tpl->Fields().GcGkXm.Id, QStringLiteral("#Mc")},
                                         {tpl->Fields().GcGkXm.Mc, QStringLiteral("工程名称")}});
            b.Add(lb1, ClassId::GcGkXm, {{tpl->Fields().GcGkXm.Id, QStringLiteral("#Dd")},
                                         {tpl->Fields().GcGkXm.Mc, QStringLiteral("工程地点")},
                                         {tpl->Fields().GcGkXm.SValue, QStringLiteral("模板值")}});
            b.GcGkLb(2, QStringLiteral("招标"));
        }
        // The builder's block has ended before the file is saved and closed, and the overview is
        // later read from that file.
        SaveAndClose(tpl);
    }
    host->Templates = templates;
    auto fd = Project();
    TPricingProjectBuilder b(*fd);
    // Matches the template by its number 1, not by its name: the template's name wins, while the
    // user's remark is kept.
    TSFRowItem* own = b.GcGkLb(1, QStringLiteral("旧概况"), QStringLiteral("用户说明"));
    // No id is written here, so the item can be matched with the template's only by its name.
    b.Add(own, ClassId::GcGkXm, {{fd->Fields().GcGkXm.Mc, QStringLiteral("工程名称")},
                                 {fd->Fields().GcGkXm.SValue, QStringLiteral("某工程")}});
    // The template has no item of this name, so it goes, value included.
    b.Add(own, ClassId::GcGkXm, {{fd->Fields().GcGkXm.Mc, QStringLiteral("旧项目")},
                                 {fd->Fields().GcGkXm.SValue, QStringLiteral("丢弃")}});
    // Category 3 is not in the template and disappears with its remark; the template's category 2
    // comes in.
    b.GcGkLb(3, QStringLiteral("最高限价"), QStringLiteral("限价说明"));

    // A missing file changes nothing.
    templates->DefaultGcGkFile = PathOf(QStringLiteral("missing.kys"));
    fd->FileDataImp()->CoverDefaultGcGk();
    // The user's categories must still be there when the file cannot be opened, so they may not be
    // removed before that is known.
    EXPECT_EQ(CategoryLbs(*fd), (QList<int> {1, 3}));

    templates->DefaultGcGkFile = PathOf(QStringLiteral("gk.kys"));
    fd->FileDataImp()->CoverDefaultGcGk();
    EXPECT_EQ(CategoryLbs(*fd), (QList<int> {1, 2}));
    TSFRowItem* lb1 = Category(*fd, 1);
    EXPECT_EQ(Text(lb1, "Mc"), QStringLiteral("工程概况"));
    QString bzSm;
    fd->sdFile().ReadBlobString(bzSm, lb1, fd->Fields().GcGkLb.BzSm);
    EXPECT_EQ(bzSm, QStringLiteral("用户说明"));
    ASSERT_EQ(lb1->Count(), 2);
    EXPECT_EQ(Text(lb1->GetChildren(0), "SValue"), QStringLiteral("某工程"));
    // The user has no item of this name, so the template's own value stays.
    EXPECT_EQ(Text(lb1->GetChildren(1), "SValue"), QStringLiteral("模板值"));
}

// ---- the system library's share: turnover materials, road-works templates, whole single projects

#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder_FeeTemplates.h"

namespace file_imp_library {

struct FileImpLibraryTest : FileImpTest {
    // Declared before libRegistry, and the factory hands out this same object, so a test can set
    // Categories on it before running an operation.
    std::shared_ptr<TCategoryReader> reader = std::make_shared<TCategoryReader>();
    TFileDataImpRegistry libRegistry = MakeLibRegistry();

    TFileDataImpRegistry MakeLibRegistry()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        // Comes after InstallBizDataImps so that this reader takes the QdDataReader slot.
        r.Register<TFileDataSlot::QdDataReader>([this](TFileDataHandler&) { return reader; });
        return r;
    }
    // A norm library of 2016 whose turnover materials are two categories with a material each.
    void ServeTurnoverMaterials()
    {
        TPricingLibraryBuilder lib(PathOf(QStringLiteral("de16.lib")), jgk16De);
        // The categories have to hang under this part of the library, the root and kind for
        // turnover materials.
        TSFRowItem* part = lib.Specialty(sdskZzClRoot, int(sdskZzClFl));
        TSysDataHandler& data = lib.Library();
        TSFDataSet& ds = data.sdSys();
        for (const char* mc : {"钢模板", "脚手架"}) {
            TSFRowItem* fl = part->Add(data.Class(sys_schema::ClassId::ZzClFl));
            ds.Edit(fl);
            fl->SetPropAsString(fl->GetFieldByName(QStringLiteral("Mc")), QString::fromUtf8(mc));
            ds.Post();
            TSFRowItem* cl = fl->Add(data.Class(sys_schema::ClassId::ZzCl));
            ds.Edit(cl);
            // One material per category, so that the categories are not empty; the tests look at
            // the categories only.
            cl->SetPropAsString(cl->GetFieldByName(QStringLiteral("GljBh")), QStringLiteral("C0001"));
            ds.Post();
        }
        host->SetLibrary(jgk16De, lib.Finish());
    }
};

} // namespace file_imp_library

using namespace file_imp_library;

// Units of the demolition and house-repair kinds take the library's turnover materials, each
// category set up as "设置类别" 1, replacing what the list held.
TEST_F(FileImpLibraryTest, RepairUnitsTakeTheLibrarysTurnoverMaterials)
{
    ServeTurnoverMaterials();
    // DeGf names the norm library served above; this is how the project finds its turnover
    // materials.
    auto fd = NewProject(QStringLiteral("zz.kys"), {.JjGf = jgk13Qd, .WorkKind = fwkZb, .DeGf = int(jgk16De)}, &libRegistry);
    TPricingProjectBuilder b(*fd);
    const auto& fs = fd->Fields();
    TSFRowItem* dx = b.DxGc(QStringLiteral("单项"));
    for (TDeGljKind kind : {dgkCc, dgkFx}) {
        SCOPED_TRACE(int(kind));
        TSFRowItem* dw = b.DwGc(dx, QStringLiteral("修缮"), {.Kind = int(kind)});
        // With the old category still in the list the count below would be 3 and not 2.
        b.AddTo(dw, fs.DwGc.ZzCl, ClassId::ZzClFl, {{fs.ZzClFl.Mc, QStringLiteral("旧的")}});
        fd->FileDataImp()->FillSysKindData(dw);
        TSFRowItem* zzCl = dw->QueryAggObj(fs.DwGc.ZzCl);
        ASSERT_NE(zzCl, nullptr);
        ASSERT_EQ(zzCl->Count(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(Text(zzCl->GetChildren(i), "Mc"), i == 0 ? QStringLiteral("钢模板") : QStringLiteral("脚手架"));
            EXPECT_EQ(Int(zzCl->GetChildren(i), "SzLb"), 1);
        }
        TSFRowItem* cgSz = dw->QueryAggObj(fs.DwGc.CgSz);
        ASSERT_NE(cgSz, nullptr);
        // These kinds get an over-height scheme as well, with JqLb 2.
        EXPECT_EQ(Int(cgSz, "JqLb"), 2);
    }
}

// Without the library's turnover materials a unit of such a kind is refused whole: no half-made
// unit stays behind.
TEST_F(FileImpLibraryTest, ARepairUnitWithoutTheLibrarysTurnoverMaterialsIsNotMade)
{
    // The project names the same norm library as in the test before, but here the host is given
    // none.
    auto fd = NewProject(QStringLiteral("nozz.kys"), {.JjGf = jgk13Qd, .WorkKind = fwkZb, .DeGf = int(jgk16De)}, &libRegistry);
    host->Templates = templates; // no template key: the unit is built by hand
    TSFRowItem* dx = nullptr;
    {
        TPricingProjectBuilder b(*fd);
        dx = b.DxGc(QStringLiteral("单项"));
    }
    // Taken before the attempt, to show afterwards that the failed unit was removed again.
    const int before = dx->Count();
    // The failure comes as an exception, not as nullptr, so a caller has to be ready for both.
    EXPECT_ANY_THROW(fd->FileDataImp()->NewDwGcOf(dx, dgkFx, dgkFx, ztbNone, QString(), false, -1));
    EXPECT_EQ(dx->Count(), before);
    // A unit of another kind is made as before.
    EXPECT_NE(fd->FileDataImp()->NewDwGcOf(dx, dgkTj, dgkTj, ztbNone, QString(), false, -1), nullptr);
    EXPECT_EQ(dx->Count(), before + 1);
}

// A road-works bill file last edited before the turnover templates gets the general-chapter
// template on every unit and its chapter 100 bound to it.
TEST_F(FileImpLibraryTest, OldRoadWorksFilesGetTheGeneralChapterTemplate)
{
    TPricingLibraryBuilder lib(PathOf(QStringLiteral("gl.lib")), jgk13Qd);
    TSFRowItem* general = lib.FybMbFl(1, 1, jgk13Qd, {}, QStringLiteral("公路2018"), QStringLiteral("总则"));
    host->SetLibrary(jgk13Qd, lib.Finish());
    // The reader hands this row out as the template category. It is a plain pointer into lib,
    // which lives to the end of the test.
    reader->Categories = {general};
    for (const char* version : {"18.1.36.4", "18.1.36.5"}) {
        SCOPED_TRACE(version);
        auto fd = NewProject(QStringLiteral("gl%1.kys").arg(QString::fromLatin1(version)),
            {.JjGf = jgk18GlQd, .WorkKind = fwkZb}, &libRegistry);
        TPricingProjectBuilder b(*fd);
        const auto& fs = fd->Fields();
        TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("道路"), {.Kind = int(dgkGl), .QdKind = int(dgkGl)});
        TSFRowItem* chapter = b.Fb(dw, QStringLiteral("100"), QStringLiteral("总则"));
        // HandleUpgrade decides by this value on the file's root row, so it is set before the
        // call.
        Put(fd->Root(), {{"LastEditVersion", QString::fromLatin1(version)}});
        fd->FileDataImp()->HandleUpgrade();
        TSFRowItem* list = dw->QueryAggObj(fs.DwGc.FyMb);
        // Wrapped in a QByteArray to compare the characters; comparing the two literals directly
        // would compare addresses.
        const bool upgraded = QByteArray(version) == "18.1.36.4";
        // Fatal on failure, because list is read below without a further check for null.
        ASSERT_EQ(list && list->Count() > 0, upgraded);
        if (!upgraded)
            continue;
        EXPECT_EQ(Text(list->GetChildren(0), "GcLb"), QStringLiteral("总则"));
        TSFRowItem* fyb = chapter->QueryAggObj(fs.Fb.Fyb);
        ASSERT_NE(fyb, nullptr);
        // Having the template is not enough: chapter 100 must also carry its key.
        EXPECT_EQ(Text(fyb, "MbKey"), list->GetChildren(0)->GetKey());
        // A second run adds nothing.
        fd->FileDataImp()->HandleUpgrade();
        // The version on the root is not changed by the test between the runs, so the count guards
        // against a second template on the same unit.
        EXPECT_EQ(list->Count(), 1);
    }
}

// A road-works bill file made new: the group's default other items, one single project and one
// unit project of the road-works template type.
TEST_F(FileImpLibraryTest, ANewRoadWorksFileTakesItsOtherItemsAndTheTemplatesOfItsBasis)
{
    TPricingLibraryBuilder lib(PathOf(QStringLiteral("glq.lib")), jgk13Qd);
    TSFRowItem* basis = lib.FybMbFl(1, 0, jgk13Qd, {}, QStringLiteral("部颁标准+沪建标定联[2019]328号"), QStringLiteral("公路工程"));
    host->SetLibrary(jgk13Qd, lib.Finish());
    // The basis category has to be in the reader before InitAsGlQdFile runs.
    reader->Categories = {basis};
    host->Templates = templates; // no template key: the unit is built by hand
    auto fd = NewProject(QStringLiteral("glnew.kys"), {.JjGf = jgk18GlQd, .WorkKind = fwkZb}, &libRegistry);
    // The project is still empty here; this one call makes the single project and the unit project
    // checked below.
    fd->FileDataImp()->InitAsGlQdFile();
    const auto& fs = fd->Fields();
    // The group's other items are set up (road-works files keep their items on the units).
    EXPECT_NE(fd->QtGc()->QueryAggObj(fs.QtGc.QtXm), nullptr);
    ASSERT_EQ(fd->QtGc()->Count(), 1);
    TSFRowItem* dx = fd->QtGc()->GetChildren(0);
    EXPECT_EQ(Text(dx, "Mc"), QStringLiteral("单项工程1"));
    ASSERT_EQ(dx->Count(), 1);
    // The type is the one for road-works templates, not the name "公路工程" of the library row.
    EXPECT_EQ(Text(dx->GetChildren(0), "GcLx"), QStringLiteral("公路工程模板"));
}

// In a norm file in the whole-single-project mode a new single project carries its own price
// differences, measure item and fee table; outside the mode it carries none.
TEST_F(FileImpTest, NewSingleProjectsOfTheWholeSingleProjectModeCarryTheirOwnParts)
{
    for (bool mode : {true, false}) {
        SCOPED_TRACE(mode);
        auto fd = Project(jgk16De, fwkYs, mode ? QStringLiteral("zt.kys") : QStringLiteral("nozt.kys"));
        const auto& fs = fd->Fields();
        // The mode is switched by this field on the group, so it must be set before NewDxGc.
        Put(fd->QtGc(), {{"ZtDx_Visible", mode ? QStringLiteral("1") : QStringLiteral("0")}});
        TSFRowItem* dx = fd->FileDataImp()->NewDxGc(fd->QtGc(), -1, ztbNone, dgkUnknown, dgkUnknown);
        ASSERT_NE(dx, nullptr);
        for (TSFRowField* agg : {fs.DxGc.SqBc, fs.DxGc.ShBc, fs.DxGc.Cs}) {
            // QueryAggObj may give null; outside the mode an absent list and an empty one are both
            // accepted as none.
            TSFRowItem* list = dx->QueryAggObj(agg);
            EXPECT_EQ(list ? list->Count() : 0, mode ? 1 : 0) << agg->FieldName().toStdString();
        }
    }
}
