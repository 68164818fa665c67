// The division object: insertion and inheritance, fee-template scopes, road-works chapters,
// quantity details and the calculated columns.
#include "fb_test_fixture.h"
#include "uFileDataHelper_Fees.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder_FeeTemplates.h"

#include <gtest/gtest.h>

namespace {

// Checks how divisions are inserted, bound to fee templates, grouped into chapters and calculated:
// a test builds rows with b, calls the division object through imp and reads the fields back. The
// members depend on their order of declaration, since fs, b, dw and imp are all made from fd.
// FbCatalogueTest adds a bill library to this project, while FbDefFyMbTest starts from FbTest and
// puts a recording object in the fee-template slot. The norm-mode test makes a project of its own.
struct FbOpsTest : FbTest {
    std::unique_ptr<TFileDataHandler> fd = Project(QStringLiteral("fb.kys"));
    const file_schema::TFields& fs = fd->Fields();
    TPricingProjectBuilder b {*fd};
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.QdKind = 1, .ZtbKind = 3, .JfMs = 2});
    IFbDataImp& imp = *fd->FbImp();
};

TEST_F(FbOpsTest, ANestedDivisionInheritsTheTemplateKeyAndTenderSpecialty)
{
    // A null second argument makes an empty division; the catalogue tests pass a catalogue row
    // there instead.
    TSFRowItem* outer = imp.InsertAt(b.FbFx(dw), nullptr, false, -1, false, false);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->SFParent(), b.FbFx(dw));
    // 7 differs from the unit's 3, so the check on inner shows that a nested division takes the
    // value of the division above it, not that of the unit.
    b.Set(outer, {{fs.Fb.ZtbKind, 7}});
    b.Set(outer->GetAggObj(fs.Fb.Fyb), {{fs.Fyb.MbKey, QStringLiteral("M1")}});

    TSFRowItem* inner = imp.InsertAt(outer, nullptr, false, -1, false, false);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->SFParent(), outer);
    EXPECT_EQ(MbKey(*fd, inner), QStringLiteral("M1"));
    EXPECT_EQ(inner->GetPropAsInteger(fs.Fb.ZtbKind), 7);

    // An empty division goes where the first blank child is.
    b.Blank(outer, file_schema::ClassId::Fb);
    b.Qd(outer, QStringLiteral("010101001001"));
    // inner sits at 0 and the blank was added after it, so index 1 is the blank's place; a
    // division appended behind the bill would have a higher index.
    TSFRowItem* atBlank = imp.InsertAt(outer, nullptr, false, -1, false, false);
    EXPECT_EQ(atBlank->Index(), 1);
}

TEST_F(FbOpsTest, ADivisionUnderTheDivisionItemsTakesTheUnitsSpecialty)
{
    TSFRowItem* fb = imp.InsertAt(b.FbFx(dw), nullptr, false, -1, false, false);
    ASSERT_NE(fb, nullptr);
    // The 3 comes from the ZtbKind that the fixture gave dw.
    EXPECT_EQ(fb->GetPropAsInteger(fs.Fb.ZtbKind), 3);
    b.Set(dw, {{fs.DwGc.ZtbKind, 5}});
    // Divisions hold their own copy of the unit's specialty; this call carries a later change of
    // the unit, here from 3 to 5, to a division that is already there.
    imp.SyncDataWithGc(dw, nullptr);
    EXPECT_EQ(fb->GetPropAsInteger(fs.Fb.ZtbKind), 5);
}

TEST_F(FbOpsTest, TemplateScopesListEachDivisionOnce)
{
    TSFRowItem* fb1 = b.Fb(dw, QStringLiteral("1"));
    TSFRowItem* fb2 = b.Fb(dw, QStringLiteral("2"));
    TSFRowItem* mb = b.FyMbb(dw, QStringLiteral("T1"), QStringLiteral("土建"));
    // The scope field SyFw is a comma-separated list of division row ids, so the expected texts
    // are built from the ids.
    const QString id1 = QString::number(fb1->Id());
    const QString id2 = QString::number(fb2->Id());

    // One call keeps two records in step: the division's id goes into the template's scope and the
    // template's Bh becomes the division's MbKey.
    imp.SetFyMb(fb1, mb);
    EXPECT_EQ(Text(mb, fs.FyMbb.SyFw), id1);
    EXPECT_EQ(MbKey(*fd, fb1), Text(mb, fs.FyMbb.Bh));
    imp.SetFyMb(fb2, mb);
    EXPECT_EQ(Text(mb, fs.FyMbb.SyFw), id1 + u',' + id2);

    // Already listed: the key stays as it was.
    b.Set(fb2->GetAggObj(fs.Fb.Fyb), {{fs.Fyb.MbKey, QStringLiteral("OTHER")}});
    // The key was altered by hand to "OTHER" so that a second write would show. Being listed in
    // the scope is what stops the call, not having the right key.
    imp.SetFyMb(fb2, mb);
    EXPECT_EQ(MbKey(*fd, fb2), QStringLiteral("OTHER"));
    EXPECT_EQ(Text(mb, fs.FyMbb.SyFw), id1 + u',' + id2);

    // The comma goes with the id: "id1,id2" becomes "id2".
    imp.RemoveFromFyMb(fb1);
    EXPECT_EQ(Text(mb, fs.FyMbb.SyFw), id2);

    // The default template keeps its scope.
    TSFRowItem* def = b.FyMbb(dw, QStringLiteral("D"));
    // The word "default" stands in the scope instead of ids. Binding a division to such a template
    // writes the division's key but must not append an id to the word.
    b.Set(def, {{fs.FyMbb.SyFw, QStringLiteral("default")}});
    imp.SetFyMb(fb1, def);
    EXPECT_EQ(Text(def, fs.FyMbb.SyFw), QStringLiteral("default"));
    EXPECT_EQ(MbKey(*fd, fb1), Text(def, fs.FyMbb.Bh));
}

TEST_F(FbOpsTest, ARoadWorksChapterIsFoundOrCreatedAboveTheBill)
{
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("203"));
    TSFRowItem* qd = b.Qd(fb, QStringLiteral("203-1-a"));

    // No chapter code: the row itself.
    EXPECT_EQ(imp.GetGlZjRootFbRow(qd, QString()), qd);
    // The part before the first dash has to be a number; "a-1" has none and counts as no chapter
    // code.
    EXPECT_EQ(imp.GetGlZjRootFbRow(qd, QStringLiteral("a-1")), qd);

    // 203 belongs to chapter 200, the full hundred below it. The division "203" above the bill is
    // not that chapter, so a new division "200" is made directly under the division items.
    TSFRowItem* chapter = imp.GetGlZjRootFbRow(qd, QStringLiteral("203-1-a"));
    ASSERT_NE(chapter, nullptr);
    EXPECT_EQ(Text(chapter, fs.Fb.FbBh), QStringLiteral("200"));
    EXPECT_EQ(chapter->SFParent(), b.FbFx(dw));
    // Found from anywhere inside the chapter; only ancestors are searched.
    TSFRowItem* inner = b.Qd(b.Fb(chapter, QStringLiteral("201")), QStringLiteral("201-1"));
    // 204 leads to 200 as well, and the search climbs from the bill through division 201 to the
    // chapter made above, so nothing new is created.
    EXPECT_EQ(imp.GetGlZjRootFbRow(inner, QStringLiteral("204-2")), chapter);
    // The two are division 203, which stays where it was, and the one chapter.
    EXPECT_EQ(b.FbFx(dw)->Count(), 2);
}

TEST_F(FbOpsTest, FillGclMxRowsWritesCountCoefficientAndTotal)
{
    // xs is the coefficient as text, code the name for it (empty means "K") and sl the quantity.
    // The expected values follow count = sl / coefficient and total = count * coefficient.
    struct Case {
        QString xs;
        QString code;
        double sl;
        double count, coefficient, total;
    };
    // Traced: 12 / 3 = 4 and 4 * 3 = 12. The text "2*2" is evaluated to 4 before dividing, so 8 /
    // 4 = 2. A quantity of 0 gives count 0 and total 0 but keeps the coefficient 3.
    const Case cases[] = {
        {QStringLiteral("3"), QString(), 12, 4, 3, 12},
        {QStringLiteral("0"), QStringLiteral("N"), 12, 12, 1, 12}, // 0 counts as 1
        {QStringLiteral("2*2"), QStringLiteral("N"), 8, 2, 4, 8},
        {QStringLiteral("3"), QString(), 0, 0, 3, 0},
    };
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
    const auto& g = fs.GclMx;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xs.toStdString());
        // The cases share one division, so from the second one on the call meets the rows of the
        // case before and has to replace them; the count of 3 below checks that.
        TSFRowItem* hj = fb->GetAggObj(fs.Fb.GclMx);
        imp.FillGclMxRows(hj, QStringLiteral("系数"), c.code, c.xs, QStringLiteral("m3"), c.sl);
        // Fatal on failure, because the three rows are read by index right after.
        ASSERT_EQ(hj->Count(), 3);
        const QString code = c.code.isEmpty() ? QStringLiteral("K") : c.code;
        TSFRowItem* l1 = hj->GetChildren(0);
        TSFRowItem* l2 = hj->GetChildren(1);
        TSFRowItem* l3 = hj->GetChildren(2);
        EXPECT_EQ(Text(l1, g.Mc), QStringLiteral("数量"));
        EXPECT_EQ(Text(l1, g.Code), QStringLiteral("sl"));
        EXPECT_EQ(Text(l1, g.NrSm), QStringLiteral("计量单位: m3"));
        EXPECT_DOUBLE_EQ(Num(l1, g.Jsz), c.count);
        EXPECT_EQ(Text(l2, g.Code), code);
        // The expression keeps the text as given, while the value may differ: for "0" the text
        // stays "0" and the value is 1.
        EXPECT_EQ(Text(l2, g.Bds), c.xs);
        EXPECT_DOUBLE_EQ(Num(l2, g.Jsz), c.coefficient);
        EXPECT_EQ(Text(l3, g.Mc), QStringLiteral("合计"));
        // The total is written as an expression over the codes of the two rows above it, for
        // example "sl*K" or "sl*N".
        EXPECT_EQ(Text(l3, g.Bds), QStringLiteral("sl*") + code);
        EXPECT_DOUBLE_EQ(Num(l3, g.Jsz), c.total);
        EXPECT_TRUE(l3->GetPropAsBoolean(g.Lj));
        EXPECT_TRUE(hj->GetPropAsBoolean(fs.GclMxHj.IsValid));
    }
    // After the last case, whose quantity is 0, the count row holds no expression text.
    EXPECT_EQ(Text(fb->GetAggObj(fs.Fb.GclMx)->GetChildren(0), g.Bds), QString());
}

TEST_F(FbOpsTest, CalculatedColumnsPerUnitAndTotals)
{
    const auto& f = fs.Fb;
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
    b.Set(fb, {{f.Sl, 0.0}, {f.Rgf, 100.0}, {f.Clf, 50.0}, {f.Zcf, 20.0}, {f.Jxf, 10.0}, {f.Sbf, 5.0}, {f.Mmf, 1.0},
                  {f.GfFy, 7.0}, {f.SjFy, 9.0}});
    // atZero is the expected value with quantity 0, atThree with quantity 3; the fees on the row
    // are the same both times.
    struct Case {
        TSFRowField* field;
        double atZero, atThree;
    };
    // Zjf is 100 + 50 + 10 + 5 + 1 = 166: Zcf is not added, because it is part of Clf, as NoZc_Clf
    // = 50 - 20 = 30 shows. AllClf is 50 + 5 + 1 = 56. The per-unit columns divide by the quantity
    // and round to two places, 56 / 3 = 18.67. With quantity 0 they show the undivided amount,
    // except ZcfDj, which gives 0.
    const Case cases[] = {
        {f.RgfDj, 100, 33.33},
        {f.ClfDj, 50, 16.67},
        {f.ZcfDj, 0, 6.67},
        {f.Zjf, 166, 166},
        {f.NoZc_Clf, 30, 30},
        {f.NoZc_ClfDj, 30, 10},
        {f.AllClf, 56, 56},
        {f.AllClfDj, 56, 18.67},
        {f.GfHj, 7, 7},
        {f.Gf, 7, 2.33},
        {f.SjHj, 9, 9},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Num(fb, c.field), c.atZero) << c.field->Name().toStdString();
    // Changing the quantity is enough; the columns are read again without a recalculation call in
    // between.
    b.Set(fb, {{f.Sl, 3.0}});
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Num(fb, c.field), c.atThree) << c.field->Name().toStdString();
    EXPECT_FALSE(fb->GetPropAsBoolean(f.PriceLocked));
    // In this bill-mode project the code is shown bare; the norm-mode test below expects a prefix.
    EXPECT_EQ(fb->GetPropAsString(f.ShowBh), QStringLiteral("1"));
    TSFRowItem* inner = b.Fb(fb, QStringLiteral("1.1"));
    b.Fb(fb, QStringLiteral("1.2"));
    // Hh counts from 1 among the divisions of one parent, so the child at index 1 gives 2.
    EXPECT_EQ(fb->GetChildren(1)->GetPropAsInteger(f.Hh), 2);
    EXPECT_EQ(inner->GetPropAsInteger(f.Hh), 1);
}

TEST_F(FbOpsTest, TheDivisionItemsRootSumsItsDivisionsManagementFees)
{
    TSFRowItem* fb1 = b.Fb(dw, QStringLiteral("1"));
    TSFRowItem* fb2 = b.Fb(dw, QStringLiteral("2"));
    b.Qd(fb1, QStringLiteral("010101001001"));
    b.Qd(fb2, QStringLiteral("010101001002"));
    // Without bill-level fees both divisions give 0; the root adds what they give.
    EXPECT_DOUBLE_EQ(b.FbFx(dw)->GetPropAsFloat(fs.FbFx.GlfLr),
        fb1->GetPropAsFloat(fs.Fb.GlfLrHj) + fb2->GetPropAsFloat(fs.Fb.GlfLrHj));
}

TEST_F(FbOpsTest, QuantityDetailColumnsFollowTheProjectsDetailNames)
{
    const QList<TSFRowField*> fields = imp.GetGclMxFields();
    ASSERT_EQ(fields.size(), 5);
    // Sets the captions from the project's detail names. The lookup by name below relies on it,
    // and a name that no column has gives nullptr.
    imp.UpdateGclMxFields();
    EXPECT_EQ(fields[0]->Caption(), QStringLiteral("数量"));
    EXPECT_EQ(imp.GetGclMxField(QStringLiteral("数量")), fields[0]);
    EXPECT_EQ(imp.GetGclMxField(QStringLiteral("无")), nullptr);
    // The test goes by the field itself, so the last of the five passes whatever its caption is.
    EXPECT_TRUE(imp.IsDynGclMxField(fields[4]));
    EXPECT_FALSE(imp.IsDynGclMxField(fs.Fb.Sl));

    TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
    imp.FillGclMxRows(fb->GetAggObj(fs.Fb.GclMx), QStringLiteral("系数"), QString(), QStringLiteral("3"),
        QStringLiteral("m"), 12);
    // The column is read on the division, yet its value comes from the detail row of the same
    // name: 12 / 3 = 4.
    EXPECT_DOUBLE_EQ(fb->GetPropAsFloat(fields[0]), 4);
}

} // namespace

namespace {

// A bill-library catalogue: chapter "100" 总则 with a bill, a nested section with a bill, and a
// second bill after the section.
struct FbCatalogueTest : FbOpsTest {
    // Has to be declared before chapter, whose initializer already adds a row to it through
    // CatalogueRow.
    TPricingLibraryBuilder lib {PathOf(QStringLiteral("qd13.lib")), jgk13Qd};
    TSFRowItem* chapter = CatalogueRow(lib.Specialty(sdskQdRoot, 1), QStringLiteral("100"), QStringLiteral("总则"));

    TSFRowItem* CatalogueRow(TSFRowItem* parent, const QString& fbBh, const QString& mc)
    {
        // The row code gets a "B" in front so that it differs from the division code: "B100"
        // against "100". A mix-up of the two fields during insertion then shows.
        TSFRowItem* row = lib.Ml(parent, QStringLiteral("B") + fbBh, mc);
        // The value is written between Edit and Post on the library's own data set, not the
        // project's.
        lib.Library().sdSys().Edit(row);
        row->SetPropAsString(lib.Fields().DeMl.FbBh, fbBh);
        lib.Library().sdSys().Post();
        return row;
    }
    TSFRowItem* LibraryBill(TSFRowItem* parent, const QString& bh, const QString& mc)
    {
        TSFClass* cls = lib.Library().Class(sys_schema::ClassId::Qd);
        TSFRowItem* row = parent->Add(cls);
        lib.Library().sdSys().Edit(row);
        // Key and Bh take the same code. No quantity is written here; the chapter test still
        // expects the inserted bill to have quantity 1.
        row->SetPropAsString(cls->GetFieldByName(QStringLiteral("Key")), bh);
        row->SetPropAsString(cls->GetFieldByName(QStringLiteral("Bh")), bh);
        row->SetPropAsString(cls->GetFieldByName(QStringLiteral("Mc")), mc);
        row->SetPropAsString(cls->GetFieldByName(QStringLiteral("Dw")), QStringLiteral("总额"));
        lib.Library().sdSys().Post();
        return row;
    }
};

TEST_F(FbCatalogueTest, AChapterFromTheCatalogueBindsTheGeneralTemplateAndBringsItsBills)
{
    LibraryBill(chapter, QStringLiteral("101-1"), QStringLiteral("保险费"));
    TSFRowItem* section = CatalogueRow(chapter, QStringLiteral("102"), QStringLiteral("工程管理"));
    LibraryBill(section, QStringLiteral("102-1"), QStringLiteral("竣工文件"));
    // Added after the section on purpose: bill, section, bill is the order in which the division's
    // three children are expected.
    LibraryBill(chapter, QStringLiteral("103-1"), QStringLiteral("临时道路"));
    TSFRowItem* other = CatalogueRow(lib.Specialty(sdskQdRoot, 1), QStringLiteral("200"), QStringLiteral("路基"));
    LibraryBill(other, QStringLiteral("203-1"), QStringLiteral("挖方"));
    // The bill object reads the bills from the project's bill library.
    host->SetLibrary(jgk13Qd, lib.Finish());
    TSFRowItem* general = b.FyMbb(dw, QStringLiteral("ZZ"), QStringLiteral("总则"));
    // The template has to be in place before the insertion, because the chapter is bound to it
    // while it is being inserted.
    b.Set(general, {{fs.FyMbb.GcLb, QStringLiteral("总则")}});

    TSFRowItem* fb = imp.InsertAt(b.FbFx(dw), chapter, false, -1, false, false);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(Text(fb, fs.Fb.FbBh), QStringLiteral("100"));
    // The division takes both codes of the catalogue row, each into its own field.
    EXPECT_EQ(Text(fb, fs.Fb.Bh), QStringLiteral("B100"));
    EXPECT_EQ(Text(fb, fs.Fb.Mc), QStringLiteral("总则"));
    EXPECT_EQ(MbKey(*fd, fb), Text(general, fs.FyMbb.Bh));
    ASSERT_EQ(fb->Count(), 3);
    TSFRowItem* bill = fb->GetChildren(0);
    EXPECT_EQ(Text(bill, fs.Qd.Mc), QStringLiteral("保险费"));
    EXPECT_DOUBLE_EQ(Num(bill, fs.Qd.Sl), 1);
    EXPECT_EQ(Text(bill, fs.Qd.SlExpr), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(Num(bill, fs.Qd.FyFl), 100);
    TSFRowItem* nested = fb->GetChildren(1);
    EXPECT_EQ(Text(nested, fs.Fb.FbBh), QStringLiteral("102"));
    EXPECT_EQ(MbKey(*fd, nested), Text(general, fs.FyMbb.Bh)); // from its parent division
    ASSERT_EQ(nested->Count(), 1);
    EXPECT_EQ(Text(nested->GetChildren(0), fs.Qd.Mc), QStringLiteral("竣工文件"));
    EXPECT_EQ(Text(fb->GetChildren(2), fs.Qd.Mc), QStringLiteral("临时道路"));

    // Without its children, and another chapter binds no general template.
    TSFRowItem* bare = imp.InsertAt(b.FbFx(dw), other, false, -1, true, false);
    ASSERT_NE(bare, nullptr);
    // The fifth argument was true here, which leaves out the bill that this chapter has in the
    // catalogue.
    EXPECT_EQ(bare->Count(), 0);
    EXPECT_NE(MbKey(*fd, bare), Text(general, fs.FyMbb.Bh));
    // The insertions must have closed the data-fill state they worked in, or the count would stay
    // above 0.
    EXPECT_EQ(fd->BizStateCount(bsDataFill), 0);
}

TEST_F(FbCatalogueTest, ACatalogueNestedTooDeepInsertsNothing)
{
    TSFRowItem* deep = chapter;
    // Runs MaxCatalogueDepth + 1 times because of the <=, so the innermost row lies one level
    // deeper below the chapter than the constant's value.
    for (int i = 0; i <= TFbDataImp::MaxCatalogueDepth; ++i)
        deep = CatalogueRow(deep, QStringLiteral("L%1").arg(i), QStringLiteral("层%1").arg(i));
    LibraryBill(deep, QStringLiteral("1-1"), QStringLiteral("最深"));
    const int before = b.FbFx(dw)->Count();
    // Refused as a whole: the result is null and the division items keep their count, so no upper
    // levels of the chapter are left behind.
    EXPECT_EQ(imp.InsertAt(b.FbFx(dw), chapter, false, -1, false, false), nullptr);
    EXPECT_EQ(b.FbFx(dw)->Count(), before);
    // The chapter alone is still taken.
    EXPECT_NE(imp.InsertAt(b.FbFx(dw), chapter, false, -1, true, false), nullptr);
}

} // namespace

namespace {

// Default templates from the fee-template catalogue: a library with one catalogue row for the
// specialty and the library templates "#FybCT" and "#FybZT"; the templates' fill is recorded.
struct FbDefFyMbTest : FbTest {
    // Stands in for the fee-template object. LoadFromMbFl notes what it was asked to fill and
    // writes no rows; the other methods do nothing or hand back the table they got.
    struct TRecordingFyMbb final : IFyMbbDataImp {
        QStringList Loads;
        void FillFlb(TSFRowItem*) override { }
        TSFRowItem* GetFyMbOfNewFlz(TSFRowItem* fyMbb, const QString&, double) override { return fyMbb; }
        void UpdateFyMbFlz(TSFRowItem*, const QString&, double) override { }
        void CopyFyMbData(TSFRowItem*, TSFRowItem*) override { }
        void LoadFromMbFl(TSFRowItem* fyMbb, TSFRowItem* lib, int, int) override
        {
            // An entry reads "table name<library key", so Loads shows both the order of the fills
            // and the source of each.
            Loads << fyMbb->GetPropAsStringByName(QStringLiteral("Mc")) + u'<' + lib->GetPropAsStringByName(QStringLiteral("Key"));
        }
    };
    // Declared before withFyMbb, and the same object goes to each handler, so the test can read
    // Loads after the project has used it.
    std::shared_ptr<TRecordingFyMbb> fyMbb = std::make_shared<TRecordingFyMbb>();
    TFileDataImpRegistry withFyMbb = [this] {
        TFileDataImpRegistry r = MakeRegistry();
        // Registered after the usual objects are installed, so that it takes the place of the one
        // in the FyMbb slot.
        r.Register<TFileDataSlot::FyMbb>([this](TFileDataHandler&) { return fyMbb; });
        return r;
    }();

    void Library()
    {
        TPricingLibraryBuilder lib(PathOf(QStringLiteral("qd13.lib")), jgk13Qd);
        lib.Qd(QStringLiteral("#FybCT"), QStringLiteral("C"), QStringLiteral("分部费用"), {});
        lib.Qd(QStringLiteral("#FybZT"), QStringLiteral("Z"), QStringLiteral("工程费用"), {});
        // Two rows of the same basis that differ in their second number and name; the unit with
        // QdKind 1 is expected to take "建筑".
        lib.FybMbFl(0, 1, jgk13Qd, {}, QStringLiteral("沪建2016"), QStringLiteral("建筑"));
        lib.FybMbFl(0, 2, jgk13Qd, {}, QStringLiteral("沪建2016"), QStringLiteral("安装"));
        host->SetLibrary(jgk13Qd, lib.Finish());
    }
};

TEST_F(FbDefFyMbTest, BothDefaultTablesAreMadeOnceAndDivisionsBindToThem)
{
    Library();
    auto fd = NewProject(QStringLiteral("def.kys"), {.JjGf = jgk13Qd}, &withFyMbb);
    const auto& fs = fd->Fields();
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2});
    TSFRowItem* fb1 = b.Fb(dw, QStringLiteral("1"), QStringLiteral("土方"));
    TSFRowItem* fb2 = b.Fb(dw, QStringLiteral("2"), QStringLiteral("砌筑"));
    TSFRowItem* none = b.Fb(dw, QStringLiteral("3"), QStringLiteral("其他"));
    // Only fb1 and fb2 ask for the default template; the third division is left without the mark
    // and must stay unbound.
    b.Set(fb1, {{fs.Fb.DefFyMb, QStringLiteral("T")}});
    b.Set(fb2, {{fs.Fb.DefFyMb, QStringLiteral("T")}});

    EXPECT_EQ(fd->FbImp()->InitDefFyMb(b.FbFx(dw)), 2);

    TSFRowItem* list = dw->QueryAggObj(fs.DwGc.FyMb);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    // The order is fixed: the project's fee table comes first, then the default one. Their scopes
    // "-" and "default" are words, not lists of division ids.
    TSFRowItem* project = list->GetChildren(0);
    TSFRowItem* def = list->GetChildren(1);
    EXPECT_EQ(Text(project, fs.FyMbb.Mc), QStringLiteral("工程费用表"));
    EXPECT_EQ(Text(project, fs.FyMbb.SyFw), QStringLiteral("-"));
    EXPECT_EQ(Text(def, fs.FyMbb.Mc), QStringLiteral("默认费用表"));
    EXPECT_EQ(Text(def, fs.FyMbb.SyFw), QStringLiteral("default"));
    for (TSFRowItem* mb : {project, def}) {
        EXPECT_EQ(mb->GetPropAsInteger(fs.FyMbb.Kind), 1);
        EXPECT_EQ(Text(mb, fs.FyMbb.Wh), QStringLiteral("沪建2016"));
        EXPECT_EQ(Text(mb, fs.FyMbb.GcLb), QStringLiteral("建筑"));
    }
    // Each table is filled once, from its own library template.
    EXPECT_EQ(fyMbb->Loads, (QStringList {QStringLiteral("工程费用表<#FybZT"), QStringLiteral("默认费用表<#FybCT")}));
    EXPECT_EQ(MbKey(*fd, fb1), def->GetKey());
    EXPECT_EQ(MbKey(*fd, fb2), def->GetKey());
    EXPECT_EQ(MbKey(*fd, none), QString());
    EXPECT_EQ(FindFyMb(*fd, fb1), def);

    // Once: the default tables are not made or filled again while they have rows.
    b.FyXm(project, QStringLiteral("直接费"));
    b.FyXm(def, QStringLiteral("直接费"));
    // The recording object left the tables empty, so the rows were added by hand; empty tables
    // would be filled again. The result is 2 as on the first run, so it is not a number of newly
    // made tables.
    EXPECT_EQ(fd->FbImp()->InitDefFyMb(b.FbFx(dw)), 2);
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(fyMbb->Loads.size(), 2);
}

} // namespace

namespace {

TEST_F(FbTest, NormModeShowsTheDivisionCodeWithItsPrefixAndTheAllInPrice)
{
    auto fd = NewProject(QStringLiteral("ys.kys"), {.JjGf = jgk16De, .WorkKind = fwkYs, .DeGf = int(jgk16De)}, &registry);
    const auto& f = fd->Fields().Fb;
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = 1, .JfMs = 1});
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
    TSFRowItem* unnumbered = b.Fb(dw, QString());
    // The two prices differ by 20, which is what GlfLr gives per unit below; with quantity 2,
    // GlfLrHj gives 20 * 2 = 40.
    b.Set(fb, {{f.Dj, 80.0}, {f.ZhDj, 100.0}});
    EXPECT_EQ(fb->GetPropAsString(f.ShowBh), QStringLiteral("部1"));
    // Without a code the prefix is left out too, instead of standing alone.
    EXPECT_EQ(unnumbered->GetPropAsString(f.ShowBh), QString());
    EXPECT_DOUBLE_EQ(fb->GetPropAsFloat(f.NomDj), 0); // no quantity
    b.Set(fb, {{f.Sl, 2.0}});
    EXPECT_DOUBLE_EQ(fb->GetPropAsFloat(f.NomDj), 100); // charging mode 1: the all-in price
    EXPECT_DOUBLE_EQ(fb->GetPropAsFloat(f.GlfLr), 20);
    EXPECT_DOUBLE_EQ(fb->GetPropAsFloat(f.GlfLrHj), 40);
}

} // namespace

TEST_F(FbOpsTest, ATemplateOfAProjectTypeReachesEveryPricedRowBelowTheDivision)
{
    // The template is found by its project type "安装", the text handed to UpdateFyMb below.
    TSFRowItem* mb = AddClassedTemplate(b, dw, QStringLiteral("安装"));
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
    TSFRowItem* inner = b.Fb(fb, QStringLiteral("11"));
    TSFRowItem* innerQd = b.Qd(inner, QStringLiteral("030101001001"));
    TSFRowItem* qd = b.Qd(fb, QStringLiteral("030101001002"));
    TSFRowItem* deOfQd = b.De(qd, QStringLiteral("1-1"));
    TSFRowItem* fxOfQd = b.FxGlj(qd, QStringLiteral("C001"));
    TSFRowItem* de = b.De(fb, QStringLiteral("1-2"));
    TSFRowItem* fx = b.FxGlj(fb, QStringLiteral("C002"));
    TSFRowItem* blank = b.Blank(fb, file_schema::ClassId::Qd);
    // Reads the template key from the row's fee table. A row without such a table gives an empty
    // text, the same as one with an empty key.
    const auto key = [&](TSFRowItem* row) {
        TSFRowItem* fyb = GetFybOfRowEx(*fd, row, false);
        return fyb ? fyb->GetPropAsString(fs.Fyb.MbKey) : QString();
    };

    // Without following the children only the division changes.
    ASSERT_TRUE(imp.UpdateFyMb(fb, QStringLiteral("安装"), false));
    EXPECT_EQ(key(fb), mb->GetKey());
    // fx lies directly below the division and still has no key, so the third argument decides
    // whether children are followed.
    EXPECT_TRUE(key(fx).isEmpty());

    ASSERT_TRUE(imp.UpdateFyMb(fb, QStringLiteral("安装"), true));
    // The list covers a nested division with its bill, a bill with a norm and an item below it,
    // and a norm and an item directly under the division.
    for (TSFRowItem* row : {inner, innerQd, qd, deOfQd, fxOfQd, de, fx})
        EXPECT_EQ(key(row), mb->GetKey()) << row->SFClassDef()->DefName().toStdString();
    // The blank bill is passed over even when the children are followed.
    EXPECT_TRUE(key(blank).isEmpty());
    // A project type without a template changes nothing.
    EXPECT_FALSE(imp.UpdateFyMb(fb, QStringLiteral("市政"), true));
    // The refused call must not clear or replace the keys set before.
    EXPECT_EQ(key(fx), mb->GetKey());
}
