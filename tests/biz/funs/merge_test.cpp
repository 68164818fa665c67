// Merging from another open project: changed-field copies, the ordered list merge of other
// items, lump-sum measure items by Guid then name, fee templates (bid files take only "F1"),
// template lists by specialty class, bill-item matching by key levels, pricing carried by
// MergeQdZj, whole-project merges followed by a comparison, cancels and bad sources.
#include "pricing_calc_test_helpers.h"
#include "uDataMerger.h"
#include "uPricingProjectBuilder_Measures.h"
#include "uPricingProjectBuilder_Resources.h"
#include "uPricingProjectBuilder_Templates.h"
#include "uQdChildrenMerger.h"

namespace {

// Shared ground for the merge tests: dest receives and src supplies. Each project has its own
// builder (db, sb) and one unit project (dw, sdw), both named alike so that a whole-project merge
// can pair them. The derived fixtures reopen the pair with another standard or work kind and keep
// the helpers.
struct MergeTest : PricingProjectTest {
    TRowCalcInstall install;
    std::unique_ptr<TFileDataHandler> dest;
    std::unique_ptr<TFileDataHandler> src;
    std::unique_ptr<TPricingProjectBuilder> db;
    std::unique_ptr<TPricingProjectBuilder> sb;
    TSFRowItem* dw = nullptr;
    TSFRowItem* sdw = nullptr;

    // Replaces both projects, so it may be called again in the middle of a test. Rows taken before
    // the call belong to projects that are gone afterwards; dw and sdw are set again here, other
    // row pointers must be fetched anew. Empty values give the default kind of project, and the
    // two sides may differ.
    void Open(const TPricingGroupValues& values = {}, const TPricingGroupValues& srcValues = {})
    {
        // The builders were made over *dest and *src, so they go first; the assignments below
        // destroy the old projects.
        sb.reset();
        db.reset();
        dest = NewProject(QStringLiteral("dest.kys"), values);
        src = NewProject(QStringLiteral("src.kys"), srcValues);
        db = std::make_unique<TPricingProjectBuilder>(*dest);
        sb = std::make_unique<TPricingProjectBuilder>(*src);
        dw = db->DwGc(db->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
        sdw = sb->DwGc(sb->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    }
    // Unit projects are made from the project templates, as the program does.
    std::shared_ptr<TBuilderGcTemplates> templates = std::make_shared<TBuilderGcTemplates>();
    MergeTest()
    {
        // Set before Open, because Open already creates the unit projects that are made from these
        // templates.
        host->Templates = templates;
        Open();
    }
    ~MergeTest() override
    {
        sb.reset();
        db.reset();
    }
    // Asked from dest on each call: Open and the save-and-reopen test replace dest, and a stored
    // reference would still point into the old project.
    IDataMerger& Merger() const { return *dest->Merger(); }
    const file_schema::TFields& F() const { return dest->Fields(); }
    // Fields belong to a project. Rows of src are filled and read through SF(), rows of dest
    // through F(), even where the field has the same name.
    const file_schema::TFields& SF() const { return src->Fields(); }
    // Reads by field name instead of by field object, so one helper serves rows of both projects.
    static QString Text(TSFRowItem* row, const char* name)
    {
        return row->GetPropAsStringByName(QString::fromLatin1(name));
    }
    static QStringList Names(TSFRowItem* parent)
    {
        QStringList names;
        for (int i = 0; i < parent->Count(); ++i)
            names << Text(parent->GetChildren(i), "Mc");
        return names;
    }
    // A bill with one norm of the same quantity. The norm's code is the mark the tests look for
    // later: whichever deBh turns up under a destination bill tells which source bill it was
    // paired with.
    TSFRowItem* Priced(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& bh, const QString& mc, double sl,
        const QString& deBh = QStringLiteral("01-1-1"))
    {
        TSFRowItem* qd = b.Qd(parent, bh, {.Mc = mc, .Dw = QStringLiteral("m3"), .Sl = sl});
        b.De(qd, deBh, {.Mc = QStringLiteral("定额") + deBh, .Sl = sl});
        return qd;
    }
};

TEST_F(MergeTest, TheRealMergerTakesTheSlotAndCopiesOnlyChangedFields)
{
    // The merger slot must hold a working object, since a null one would make the later merge
    // tests fail for the wrong reason.
    EXPECT_FALSE(IsNullFileDataImp(dest->Merger()));
    TSFRowItem* a = db->Add(db->FbFx(dw), ClassId::Fb, {{F().Fb.Mc, QStringLiteral("土方")}, {F().Fb.Dw, QStringLiteral("m")}});
    TSFRowItem* b = sb->Add(sb->FbFx(sdw), ClassId::Fb, {{SF().Fb.Mc, QStringLiteral("土方")}, {SF().Fb.Dw, QStringLiteral("m2")}});
    TDataMerge worker(*dest, *src, {});
    // The result counts fields that were really written: Mc is 土方 on both sides and is skipped, Dw
    // goes from m to m2, which gives 1.
    EXPECT_EQ(worker.CopyChangedFields(a, b, {u"Mc", u"Dw"}), 1);
    EXPECT_EQ(Text(a, "Dw"), QStringLiteral("m2"));
    // After the first call both rows agree, so a repeat writes nothing. The field name that
    // neither row has is passed over without an error and without being counted.
    EXPECT_EQ(worker.CopyChangedFields(a, b, {u"Mc", u"Dw", u"NoSuchField"}), 0);
}

TEST_F(MergeTest, OrderedListDeletesTrailingRowsWithoutGuidAndAppendsTheRest)
{
    // The destination starts as a, b, c, e, where c alone carries a Guid, against a source of one
    // row. That puts rows without a Guid both before and after the one that has it.
    const auto& z = F().ZlJe;
    TSFRowItem* fl = AddQtXmFl(*db, AddQtXm(*db, dw), int(TQtXmLb::qxlZlJe));
    TSFRowItem* sfl = AddQtXmFl(*sb, AddQtXm(*sb, sdw), int(TQtXmLb::qxlZlJe));
    db->Add(fl, ClassId::ZlJe, {{z.Mc, QStringLiteral("a")}});
    db->Add(fl, ClassId::ZlJe, {{z.Mc, QStringLiteral("b")}});
    db->Add(fl, ClassId::ZlJe, {{z.Mc, QStringLiteral("c")}, {z.Guid, QStringLiteral("G-c")}});
    db->Add(fl, ClassId::ZlJe, {{z.Mc, QStringLiteral("e")}});
    sb->Add(sfl, ClassId::ZlJe, {{SF().ZlJe.Mc, QStringLiteral("a2")}, {SF().ZlJe.Je, 100.0}});

    TDataMerge worker(*dest, *src, {});
    // Rows pair by position. The source runs out after a, so b is removed, but the removal stops
    // at the first row with a Guid; e therefore survives although it has none itself.
    EXPECT_TRUE(worker.MergeAsQtXmFl(fl, sfl, {}));
    // a takes the source's values, b goes, c stays with everything after it.
    EXPECT_EQ(Names(fl), (QStringList {QStringLiteral("a2"), QStringLiteral("c"), QStringLiteral("e")}));
    EXPECT_DOUBLE_EQ(fl->GetChildren(0)->GetPropAsFloat(z.Je), 100.0);

    // A longer source is appended, the copies without a tender id.
    sb->Add(sfl, ClassId::ZlJe, {{SF().ZlJe.Mc, QStringLiteral("x")}});
    // The source is now a2, x, y, z against a2, c, e in the destination.
    sb->Add(sfl, ClassId::ZlJe, {{SF().ZlJe.Mc, QStringLiteral("y")}, {SF().ZlJe.Guid, QStringLiteral("G-y")}});
    sb->Add(sfl, ClassId::ZlJe, {{SF().ZlJe.Mc, QStringLiteral("z")}});
    TDataMerge again(*dest, *src, {});
    EXPECT_TRUE(again.MergeAsQtXmFl(fl, sfl, {}));
    // The names follow the source position by position, so c does not keep its name this time: its
    // Guid protected it from removal, not from taking values.
    EXPECT_EQ(Names(fl), (QStringList {QStringLiteral("a2"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}));
    // The source row y has the Guid G-y, yet the destination row in its place has none. A Guid
    // marks an item of the destination's own tender and must not come in from another project.
    EXPECT_TRUE(Text(fl->GetChildren(2), "Guid").isEmpty());
}

TEST_F(MergeTest, LumpSumItemsMatchByGuidThenNameAndOnlyItemsWithoutGuidAreCopied)
{
    const auto& x = F().ZjCsXm;
    const auto& sx = SF().ZjCsXm;
    TSFRowItem* fl = AddZjCsFl(*db, dw, 1, QStringLiteral("其他措施"));
    TSFRowItem* sfl = AddZjCsFl(*sb, sdw, 1, QStringLiteral("其他措施"));
    // One item with a Guid and one without. Their order is the reverse of the source's, so pairing
    // by position would give each the other's base and rate.
    TSFRowItem* tender = db->Add(fl, ClassId::ZjCsXm,
        {{x.Guid, QStringLiteral("G1")}, {x.Bh, QStringLiteral("1")}, {x.Mc, QStringLiteral("夜间施工")}});
    TSFRowItem* own = db->Add(fl, ClassId::ZjCsXm, {{x.Bh, QStringLiteral("2")}, {x.Mc, QStringLiteral("二次搬运")}});
    // Source: the own item first (matched by name), the tender item by Guid under another name.
    sb->Add(sfl, ClassId::ZjCsXm,
        {{sx.Bh, QStringLiteral("9")}, {sx.Mc, QStringLiteral("二次搬运")}, {sx.JsJc, QStringLiteral("RGF")}, {sx.Fl, 2.0}});
    sb->Add(sfl, ClassId::ZjCsXm,
        {{sx.Guid, QStringLiteral("G1")}, {sx.Bh, QStringLiteral("8")}, {sx.Mc, QStringLiteral("夜间施工增加")},
            {sx.JsJc, QStringLiteral("ZJF")}, {sx.Fl, 1.5}});
    sb->Add(sfl, ClassId::ZjCsXm, {{sx.Mc, QStringLiteral("新增措施")}});
    sb->Add(sfl, ClassId::ZjCsXm, {{sx.Guid, QStringLiteral("G9")}, {sx.Mc, QStringLiteral("别的招标项")}});

    // Two rows are changed and one is added, yet the result is 1: it counts the pair of lists
    // handed in, not the rows below them.
    EXPECT_EQ(Merger().Merge(fl, sfl), 1);
    EXPECT_EQ(Text(tender, "Mc"), QStringLiteral("夜间施工")); // a tender item keeps its code and name
    EXPECT_EQ(Text(tender, "Bh"), QStringLiteral("1"));
    EXPECT_EQ(Text(tender, "JsJc"), QStringLiteral("ZJF"));
    EXPECT_DOUBLE_EQ(tender->GetPropAsFloat(x.Fl), 1.5);
    // Without a Guid the item is the user's own, so it takes the source's code 9 as well as the
    // base; the tender item above stayed at code 1.
    EXPECT_EQ(Text(own, "Bh"), QStringLiteral("9"));
    EXPECT_EQ(Text(own, "JsJc"), QStringLiteral("RGF"));
    // 新增措施 has no counterpart and no Guid, so it is appended. The source item G9 has no
    // counterpart either, but its Guid ties it to another tender and it is left out.
    EXPECT_EQ(Names(fl), (QStringList {QStringLiteral("夜间施工"), QStringLiteral("二次搬运"), QStringLiteral("新增措施")}));
}

TEST_F(MergeTest, FeeTemplatesTakeTheWholeRateListOutsideBidFilesAndOnlyF1InThem)
{
    for (const bool bid : {false, true}) {
        SCOPED_TRACE(bid ? "bid" : "tender");
        // Just the destination's work kind changes between the rounds; the source keeps its
        // default. So it is the destination that decides how much of the rate list is taken.
        Open({.WorkKind = bid ? fwkTb : fwkZb});
        TSFRowItem* a = db->Set(db->FyMbb(dw, QStringLiteral("1")), {{F().FyMbb.FlList, QStringLiteral("F1=2,F2=3")}});
        TSFRowItem* b = sb->Set(sb->FyMbb(sdw, QStringLiteral("1")), {{SF().FyMbb.FlList, QStringLiteral("F2=9,F1=5")}});
        TDataMerge worker(*dest, *src, {});
        EXPECT_TRUE(worker.MergeAsFyMbb(a, b, {}));
        // Outside a bid the list is replaced as a whole, order included: F2=9,F1=5. In a bid the
        // destination's list keeps its order and its F2=3, and F1 alone goes from 2 to 5.
        EXPECT_EQ(Text(a, "FlList"), bid ? QStringLiteral("F1=5,F2=3") : QStringLiteral("F2=9,F1=5"));
        EXPECT_TRUE(worker.MergeAsFyMbb(a, nullptr, {})); // a missing source changes nothing
        // The two null cases differ: no source is a success with nothing to do, while no
        // destination is a failure.
        EXPECT_FALSE(worker.MergeAsFyMbb(nullptr, b, {}));
    }
}

TEST_F(MergeTest, TemplateListsMatchBySpecialtyClassThenItsPrefix)
{
    const auto& m = F().FyMbb;
    const auto& sm = SF().FyMbb;
    // Codes and classes are crossed between the projects: code 1 is 市政 here and 建筑 in the source.
    // Pairing by code would give this template F1=7 instead of 8.
    TSFRowItem* exact = db->Set(db->FyMbb(dw, QStringLiteral("1")), {{m.GcLb, QStringLiteral("市政")}, {m.FlList, QStringLiteral("F1=1")}});
    TSFRowItem* numbered = db->Set(db->FyMbb(dw, QStringLiteral("2")), {{m.GcLb, QStringLiteral("建筑-2")}, {m.FlList, QStringLiteral("F1=1")}});
    TSFRowItem* alone = db->Set(db->FyMbb(dw, QStringLiteral("3")), {{m.GcLb, QStringLiteral("园林")}, {m.FlList, QStringLiteral("F1=1")}});
    sb->Set(sb->FyMbb(sdw, QStringLiteral("1")), {{sm.GcLb, QStringLiteral("建筑")}, {sm.FlList, QStringLiteral("F1=7")}});
    sb->Set(sb->FyMbb(sdw, QStringLiteral("2")), {{sm.GcLb, QStringLiteral("市政")}, {sm.FlList, QStringLiteral("F1=8")}});
    TDataMerge worker(*dest, *src, {});
    // Each list is reached as the parent of one of its templates. The source template 9 serves for
    // that alone and is given no specialty class here.
    EXPECT_TRUE(worker.MergeFyMbList(exact->SFParent(), sb->FyMbb(sdw, QStringLiteral("9"))->SFParent(), {}));
    EXPECT_EQ(Text(exact, "FlList"), QStringLiteral("F1=8"));
    // 建筑-2 has no exact partner, so the part before the dash, 建筑, is looked up and brings F1=7. 园林
    // matches neither way and keeps its own rate.
    EXPECT_EQ(Text(numbered, "FlList"), QStringLiteral("F1=7"));
    EXPECT_EQ(Text(alone, "FlList"), QStringLiteral("F1=1"));
}

// ---- bill-item matching

struct KeyDictTest : MergeTest {
    // All items get the same bill code, so the code can never decide between them. What differs is
    // name, unit, the 土质 feature and, as a mark, the norm code.
    TSFRowItem* Item(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& mc, const QString& dw,
        const QString& tz, const QString& deBh)
    {
        TSFRowItem* qd = Priced(b, parent, QStringLiteral("010101001001"), mc, 10, deBh);
        // Priced sets the unit to m3; it is overwritten here so that the unit can differ between
        // candidates.
        b.Set(qd, {{b.F().Qd.Dw, dw}});
        // An empty tz adds no feature row at all, which is not the same as a feature with an empty
        // value.
        if (!tz.isEmpty())
            b.XmTz(qd, QStringLiteral("土质"), tz);
        return qd;
    }
    // Looks up the source item for a destination bill as a merge would. The dictionary is built
    // anew on each call, so source items added between two calls are seen.
    TSFRowItem* Find(TSFRowItem* srcParent, TSFRowItem* qd)
    {
        // The dictionary is limited to the listed code bases. A base is the first nine digits, so
        // 010101001001 and 010101001002 both fall under 010101001. FillDicts has to run before the
        // first FindRow.
        TQdKeyDict dict(*src, srcParent, {QStringLiteral("010101001")});
        dict.FillDicts();
        // Key and feature text come from the destination bill, read through dest, while the
        // dictionary holds rows of src. The first key is the code base.
        const auto keys = TQdKeyDict::KeysOf(*dest, qd);
        return dict.FindRow(keys[0], TQdKeyDict::XmTzText(*dest, qd, true), TQdKeyDict::GzNrText(*dest, qd, true),
            Text(qd, "Mc"), Text(qd, "Dw"), Text(qd, "FbPath"), Text(qd, "Bh"));
    }
};

TEST_F(KeyDictTest, EachLevelFindsTheItemThatIsTheSame)
{
    // The target stays the same while the source gains one item per step. Each new item agrees
    // with the target in one more respect than the last, so the expected match moves on every
    // time.
    TSFRowItem* target = Item(*db, db->FbFx(dw), QStringLiteral("挖土方"), QStringLiteral("m3"), QStringLiteral("三类土"), QStringLiteral("d"));
    TSFRowItem* parent = sb->FbFx(sdw);
    // Level 1: one item of the code base.
    TSFRowItem* only = Item(*sb, parent, QStringLiteral("别的"), QStringLiteral("m2"), {}, QStringLiteral("s1"));
    // A lone candidate is accepted on its code base, although its name, its unit and its missing
    // feature all differ from the target.
    EXPECT_EQ(Find(parent, target), only);
    // Level 2: the one with the destination's features.
    TSFRowItem* withTz = Item(*sb, parent, QStringLiteral("别的"), QStringLiteral("m2"), QStringLiteral("三类土"), QStringLiteral("s2"));
    EXPECT_EQ(Find(parent, target), withTz);
    // Level 4: the name decides among items with the same features.
    TSFRowItem* named = Item(*sb, parent, QStringLiteral("挖土方"), QStringLiteral("m2"), QStringLiteral("三类土"), QStringLiteral("s3"));
    // Three items share the code base and two of them the feature 三类土; of those two, one is called
    // 挖土方. Its unit m2 does not matter yet, because the name already leaves a single item.
    EXPECT_EQ(Find(parent, target), named);
    // Level 5: the unit.
    TSFRowItem* unit = Item(*sb, parent, QStringLiteral("挖土方"), QStringLiteral("m3"), QStringLiteral("三类土"), QStringLiteral("s4"));
    EXPECT_EQ(Find(parent, target), unit);
    // A code base the source lacks finds nothing.
    TSFRowItem* otherCode = Priced(*db, db->FbFx(dw), QStringLiteral("010202002001"), QStringLiteral("挖土方"), 1);
    TQdKeyDict dict(*src, parent, {QStringLiteral("010101001")});
    dict.FillDicts();
    // The remaining texts are left empty, since a code base that is not in the dictionary ends the
    // search before they could count.
    EXPECT_EQ(dict.FindRow(TQdKeyDict::KeysOf(*dest, otherCode)[0], {}, {}, {}, {}, {}, {}), nullptr);
}

TEST_F(KeyDictTest, ItemsAlikeUpToTheUnitInOtherDivisionsGiveNoMatchAndNarrowingPicksTheName)
{
    TSFRowItem* target = Item(*db, db->Fb(dw, QStringLiteral("1"), QStringLiteral("丙")), QStringLiteral("挖土方"),
        QStringLiteral("m3"), {}, QStringLiteral("d"));
    TSFRowItem* parent = sb->FbFx(sdw);
    Item(*sb, sb->Fb(sdw, QStringLiteral("1"), QStringLiteral("甲")), QStringLiteral("挖土方"), QStringLiteral("m3"), {}, QStringLiteral("s1"));
    Item(*sb, sb->Fb(sdw, QStringLiteral("2"), QStringLiteral("乙")), QStringLiteral("挖土方"), QStringLiteral("m3"), {}, QStringLiteral("s2"));
    // Both candidates agree with the target in code, name and unit, and they sit in 甲 and 乙 while
    // the target is in 丙. Nothing separates them, so the result is null and not the first one
    // found.
    EXPECT_EQ(Find(parent, target), nullptr);

    // New projects, so the alike items from above are out of the way; target and parent must not
    // be used from here on.
    Open();
    TSFRowItem* t2 = Item(*db, db->FbFx(dw), QStringLiteral("挖基坑"), QStringLiteral("m3"), QStringLiteral("二类土"), QStringLiteral("d"));
    TSFRowItem* p2 = sb->FbFx(sdw);
    Item(*sb, p2, QStringLiteral("挖沟槽"), QStringLiteral("m3"), QStringLiteral("一类土"), QStringLiteral("s1"));
    TSFRowItem* named = Item(*sb, p2, QStringLiteral("挖基坑"), QStringLiteral("m3"), QStringLiteral("四类土"), QStringLiteral("s2"));
    Item(*sb, p2, QStringLiteral("挖淤泥"), QStringLiteral("m3"), QStringLiteral("三类土"), QStringLiteral("s3"));
    // No source item has the feature 二类土, so the feature level finds nothing. The search does not
    // give up there: the name 挖基坑 still leaves exactly one item.
    EXPECT_EQ(Find(p2, t2), named);
}

TEST_F(MergeTest, MergeQdZjCarriesPricingToTheMatchingBillsOnly)
{
    TSFRowItem* a = db->Qd(db->FbFx(dw), QStringLiteral("010101001001"), {.Mc = QStringLiteral("挖土方"), .Dw = QStringLiteral("m3"), .Sl = 10});
    TSFRowItem* untouched = db->Qd(db->FbFx(dw), QStringLiteral("010909009001"), {.Mc = QStringLiteral("别的"), .Sl = 1});
    Priced(*sb, sb->FbFx(sdw), QStringLiteral("010101001002"), QStringLiteral("挖土方"), 10);
    // Whole unit projects are passed and their bills are matched below them. The codes end in 001
    // and 002 but share the base 010101001, so one bill is priced; the source has nothing under
    // 010909009.
    EXPECT_EQ(Merger().MergeQdZj(dw, sdw, 0), 1);
    ASSERT_GE(a->Count(), 1);
    EXPECT_EQ(Text(a->GetChildren(0), "Bh"), QStringLiteral("01-1-1"));
    EXPECT_EQ(untouched->Count(), 0);

    // Unit-price measures meet unit-price measures.
    TSFRowItem* m = db->Qd(db->DjCs(dw), QStringLiteral("011701001001"), {.Mc = QStringLiteral("脚手架"), .Sl = 1});
    // The measure brings the norm 02-2-2, not 01-1-1, so the check below proves that the pricing
    // came from the measures and not from the ordinary bills.
    Priced(*sb, sb->DjCs(sdw), QStringLiteral("011701001001"), QStringLiteral("脚手架"), 1, QStringLiteral("02-2-2"));
    EXPECT_EQ(Merger().MergeQdZj(db->DjCs(dw), sb->DjCs(sdw), 0), 1);
    ASSERT_GE(m->Count(), 1);
    EXPECT_EQ(Text(m->GetChildren(0), "Bh"), QStringLiteral("02-2-2"));
}

TEST_F(MergeTest, MergePairsSkipsEqualOnesAndCountsTheChanged)
{
    QList<TSFRowItem*> d, s;
    for (int i = 0; i < 3; ++i) {
        d << db->Add(db->FbFx(dw), ClassId::Fb, {{F().Fb.Mc, QStringLiteral("分部%1").arg(i)}});
        // Pairs 0 and 2 are named alike on both sides. Pair 1 is 分部1 against 分部9, so it is the one
        // pair that changes and is counted.
        s << sb->Add(sb->FbFx(sdw), ClassId::Fb, {{SF().Fb.Mc, QStringLiteral("分部%1").arg(i == 1 ? 9 : i)}});
    }
    EXPECT_EQ(Merger().Merge(d, s, {}), 1);
    EXPECT_EQ(Text(d[1], "Mc"), QStringLiteral("分部9"));
    // With an empty source list there are no pairs, so nothing is touched and the count is 0.
    EXPECT_EQ(Merger().Merge(d, {}, {}), 0);
}

TEST_F(MergeTest, MergeAllGivesTheSourcePricingAndAComparisonFindsNoDifference)
{
    TSFRowItem* fb = db->Fb(dw, QStringLiteral("1"), QStringLiteral("土方"));
    db->Qd(fb, QStringLiteral("010101001001"), {.Mc = QStringLiteral("挖土方"), .Dw = QStringLiteral("m3"), .Sl = 10});
    TSFRowItem* sfb = sb->Fb(sdw, QStringLiteral("1"), QStringLiteral("土方"));
    Priced(*sb, sfb, QStringLiteral("010101001001"), QStringLiteral("挖土方"), 10);
    // A unit project that the destination lacks, so one merge has to both price a paired unit and
    // copy a missing one.
    sb->DwGc(src->QtGc()->GetChildren(0), QStringLiteral("安装"));

    std::vector<int> seen;
    EXPECT_TRUE(Merger().MergeAll(src->QtGc(), [&](const QString&, int p, bool&) { seen.push_back(p); }));
    // The values are percentages for a progress bar, so none may go beyond 100, however the work
    // is split between the units.
    for (int p : seen)
        EXPECT_LE(p, 100);
    TSFRowItem* dx = dest->QtGc()->GetChildren(0);
    EXPECT_EQ(Names(dx).size(), 2); // the source's second unit project was copied
    // The bill is still reached through fb: a paired division is changed in place and its row
    // pointer stays valid through the merge.
    TSFRowItem* qd = fb->GetChildren(0);
    ASSERT_GE(qd->Count(), 1);
    EXPECT_EQ(Text(qd->GetChildren(0), "Bh"), QStringLiteral("01-1-1"));
    EXPECT_TRUE(dest->Comparer()->SameRow(db->FbFx(dw), sb->FbFx(sdw), false, {}));

    // Saved, reopened and compared again.
    db.reset();
    // From here on the destination rows fetched earlier, such as dw, fb and qd, are gone with the
    // closed project. src and sb stay open for the second comparison.
    const QString path = SaveAndClose(dest);
    // The qualified name is needed, because the fixture's own Open hides the base function that
    // reads a file from a path.
    dest = PricingProjectTest::Open(path);
    ASSERT_TRUE(dest);
    TSFRowItem* reopened = dest->QtGc()->GetChildren(0)->GetChildren(0);
    TSFRowItem* fbFx = nullptr;
    // The builder was released before the save, so the bill section is found by its class among
    // the unit project's children instead of through db.
    for (int i = 0; i < reopened->Count() && !fbFx; ++i)
        if (reopened->GetChildren(i)->SFClassDef() == dest->Class(ClassId::FbFx))
            fbFx = reopened->GetChildren(i);
    ASSERT_TRUE(fbFx);
    EXPECT_TRUE(dest->Comparer()->SameRow(fbFx, sb->FbFx(sdw), false, {}));
}

TEST_F(MergeTest, ACancelIsStickyAndASourceOfAnotherStandardIsRefused)
{
    for (int i = 0; i < 4; ++i) {
        db->Add(db->FbFx(dw), ClassId::Fb, {{F().Fb.Mc, QStringLiteral("a%1").arg(i)}});
        sb->Add(sb->FbFx(sdw), ClassId::Fb, {{SF().Fb.Mc, QStringLiteral("b%1").arg(i)}});
    }
    int calls = 0;
    TDataMerge worker(*dest, *src, [&](const QString&, int, bool& cancel) {
        ++calls;
        cancel = true;
    });
    // There are four pairs, and the callback asks for a cancel at its first call. The count of one
    // call shows that the worker does not go on to ask again.
    worker.MergeChildList(db->FbFx(dw), sb->FbFx(sdw), {}, true);
    EXPECT_TRUE(worker.Cancelled());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Names(db->FbFx(dw)).first(), QStringLiteral("b0")); // what was merged stays
    EXPECT_EQ(Names(db->FbFx(dw)).last(), QStringLiteral("a3"));

    // The source is now in norm mode while the destination keeps its default standard. All three
    // entry points turn it down by their result, 0 or false, and not by throwing.
    Open({}, {.JjGf = jgk16De, .WorkKind = fwkYs});
    EXPECT_EQ(Merger().Merge(db->FbFx(dw), sb->FbFx(sdw)), 0);
    EXPECT_FALSE(Merger().MergeAll(src->QtGc(), {}));
    EXPECT_EQ(Merger().MergeQdZj(dw, sdw, 0), 0);
}

} // namespace

namespace {

// Road-works bill files match by name likeness; unit-price measures pair with unit-price
// measures at every project level, so the measure copy carries their pricing.
struct RoadWorksMergeTest : MergeTest {
    // The base constructor has already opened default projects; they are replaced here by a pair
    // under the road-works standard.
    RoadWorksMergeTest() { Open({.JjGf = jgk18GlQd}, {.JjGf = jgk18GlQd}); }
};

TEST_F(RoadWorksMergeTest, UnitPriceMeasuresPairWithUnitPriceMeasures)
{
    TSFRowItem* m = db->Qd(db->DjCs(dw), QStringLiteral("-a"), {.Mc = QStringLiteral("脚手架搭拆"), .Sl = 1});
    TSFRowItem* other = db->Qd(db->DjCs(dw), QStringLiteral("-b"), {.Mc = QStringLiteral("完全不同的东西"), .Sl = 1});
    Priced(*sb, sb->DjCs(sdw), QStringLiteral("-a"), QStringLiteral("脚手架搭拆"), 1, QStringLiteral("02-2-2"));
    // The last argument is the least name likeness accepted. 脚手架搭拆 is identical on both sides and
    // passes 60, while the bill with the unrelated name stays without a norm.
    EXPECT_EQ(Merger().MergeQdZj(db->DjCs(dw), sb->DjCs(sdw), 60), 1);
    ASSERT_GE(m->Count(), 1);
    EXPECT_EQ(Text(m->GetChildren(0), "Bh"), QStringLiteral("02-2-2"));
    EXPECT_EQ(other->Count(), 0);

    // The same through the single projects' measures.
    TSFRowItem* dx = dest->QtGc()->GetChildren(0);
    TSFRowItem* sdx = src->QtGc()->GetChildren(0);
    TSFRowItem* dxm = db->Qd(db->DjCs(dx), QStringLiteral("-c"), {.Mc = QStringLiteral("大型机械进出场"), .Sl = 1});
    Priced(*sb, sb->DjCs(sdx), QStringLiteral("-c"), QStringLiteral("大型机械进出场"), 1, QStringLiteral("03-3-3"));
    // The single projects themselves are passed here. The count of 1 is the bill -c; m below them
    // has its pricing already and adds nothing.
    EXPECT_EQ(Merger().MergeQdZj(dx, sdx, 0), 1);
    ASSERT_GE(dxm->Count(), 1);
    EXPECT_EQ(Text(dxm->GetChildren(0), "Bh"), QStringLiteral("03-3-3"));
}

TEST_F(RoadWorksMergeTest, ABillOfAnotherCodeGetsNothingAndZeroSkipsTheSimilarityCheck)
{
    TSFRowItem* qd = db->Qd(db->FbFx(dw), QStringLiteral("203-1-a"), {.Mc = QStringLiteral("挖土方"), .Sl = 1});
    TSFRowItem* same = Priced(*sb, sb->FbFx(sdw), QStringLiteral("203-1-a"), QStringLiteral("完全另一个名字"), 1);
    TSFRowItem* otherCode = Priced(*sb, sb->FbFx(sdw), QStringLiteral("204-1-a"), QStringLiteral("挖土方"), 1);
    // The code used for the comparison is set explicitly in OrigBh on all three bills.
    sb->Set(same, {{SF().Qd.OrigBh, QStringLiteral("203-1-a")}});
    sb->Set(otherCode, {{SF().Qd.OrigBh, QStringLiteral("204-1-a")}});
    db->Set(qd, {{F().Qd.OrigBh, QStringLiteral("203-1-a")}});
    // The names are identical and no likeness is demanded, yet the result is 0: a differing code
    // rules the pair out before the name is looked at.
    EXPECT_EQ(Merger().MergeQdZj(qd, otherCode, 0), 0);
    // The two refusals come before the merge that succeeds. In the other order a 0 could also mean
    // that the bill already had the same pricing.
    EXPECT_EQ(Merger().MergeQdZj(qd, same, 90), 0);
    EXPECT_EQ(Merger().MergeQdZj(qd, same, 0), 1);
    EXPECT_EQ(qd->Count(), same->Count());
}

} // namespace

namespace {

// Norm-mode projects that answer a tender: a division keeps its tender sub-divisions and takes
// the source's norms and resources in place of its own.
struct NormMergeTest : MergeTest {
    NormMergeTest()
    {
        Open({.JjGf = jgk16De, .WorkKind = fwkYs}, {.JjGf = jgk16De, .WorkKind = fwkYs});
        // Only the destination gets a tender file, which makes it the project that answers a
        // tender. It has to follow Open, because Open replaces db.
        db->ZbFile(QStringLiteral("招标文件.xml"));
    }
    // A non-empty guid makes the division one that came with the tender; without it the division
    // is the user's own and may be replaced by a merge.
    TSFRowItem* Division(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& fbBh, const QString& mc,
        const QString& guid = {})
    {
        TSFRowItem* fb = b.Fb(parent, fbBh, mc);
        if (!guid.isEmpty())
            b.Set(fb, {{b.F().Fb.Guid, guid}});
        return fb;
    }
};

TEST_F(NormMergeTest, TheMatchingDivisionIsFoundByCodeAndNameThenByNameAndByCodeWithoutAName)
{
    TSFRowItem* parent = db->FbFx(dw);
    // first and second share a name, so only the code can tell them apart. padded has spaces
    // around its name here in the destination, while a case below has them in the source, so both
    // sides must be trimmed.
    TSFRowItem* first = Division(*db, parent, QStringLiteral("1"), QStringLiteral("土方"));
    TSFRowItem* second = Division(*db, parent, QStringLiteral("2"), QStringLiteral("土方"));
    TSFRowItem* padded = Division(*db, parent, {}, QStringLiteral(" 砌筑 "));
    TSFRowItem* nameless = Division(*db, parent, QStringLiteral("3"), {});
    struct Case {
        const char* fbBh;
        const char* mc;
        TSFRowItem* expected;
    };
    const Case cases[] = {
        {"2", "土方", second}, // code and name before the name alone
        {"9", "土方 ", first}, // an unknown code falls back to the trimmed name
        {"", "砌筑", padded},
        {"3", "  ", nameless}, // without a name only the code counts
        {"", "", nullptr},
        {"1", "没有的名字", nullptr}, // with a name the code alone is not enough
    };
    TDataMerge worker(*dest, *src, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fbBh << "/" << c.mc);
        // Each case adds one more source division. Earlier ones do no harm, because the search
        // runs among the children of parent in the destination.
        TSFRowItem* source = Division(*sb, sb->FbFx(sdw), QString::fromUtf8(c.fbBh), QString::fromUtf8(c.mc));
        EXPECT_EQ(worker.FindMachestFb(parent, source), c.expected);
    }
}

TEST_F(NormMergeTest, ADivisionKeepsItsTenderDivisionsAndTakesTheSourceNormsBeforeItsBlankRow)
{
    // The destination division holds one child of each sort: a tender division, a norm, the user's
    // own division and the blank entry row. The first and the last must survive the merge.
    TSFRowItem* fb = Division(*db, db->FbFx(dw), QStringLiteral("1"), QStringLiteral("土建"));
    TSFRowItem* tender = Division(*db, fb, QStringLiteral("1.1"), QStringLiteral("土方"), QStringLiteral("G-1"));
    db->De(fb, QStringLiteral("09-9-9"), {.Mc = QStringLiteral("旧定额"), .Sl = 1});
    Division(*db, fb, QStringLiteral("1.2"), QStringLiteral("自建分部"));
    db->Blank(fb, ClassId::De);

    TSFRowItem* sfb = Division(*sb, sb->FbFx(sdw), QStringLiteral("1"), QStringLiteral("土建"));
    // The tender division under another name, found by its id, with a norm of its own.
    TSFRowItem* stender = Division(*sb, sfb, QStringLiteral("1.1"), QStringLiteral("土方工程"), QStringLiteral("G-1"));
    sb->De(stender, QStringLiteral("01-1-1"), {.Mc = QStringLiteral("挖土"), .Sl = 2});
    Division(*sb, sfb, QStringLiteral("1.2"), QStringLiteral("自建分部")); // its counterpart is gone: dropped
    sb->De(sfb, QStringLiteral("02-2-2"), {.Mc = QStringLiteral("砌砖"), .Sl = 3});
    sb->Blank(sfb, ClassId::De);

    TDataMerge worker(*dest, *src, {});
    EXPECT_TRUE(worker.MergeAsFb(fb, sfb, {}, true));
    // Four children become three: the norm 09-9-9 and the user's division 1.2 go, 02-2-2 comes in.
    // The source's blank row is not copied, or there would be four.
    ASSERT_EQ(fb->Count(), 3);
    EXPECT_EQ(fb->GetChildren(0), tender);
    EXPECT_EQ(Text(fb->GetChildren(1), "Bh"), QStringLiteral("02-2-2"));
    EXPECT_TRUE(TSFRowItemHelper::IsBlank(fb->GetChildren(2)));
    // The tender division kept its name and took the source's norm.
    EXPECT_EQ(Text(tender, "Mc"), QStringLiteral("土方"));
    ASSERT_GE(tender->Count(), 1);
    EXPECT_EQ(Text(tender->GetChildren(0), "Bh"), QStringLiteral("01-1-1"));

    // A source division without children changes nothing.
    TSFRowItem* empty = Division(*sb, sb->FbFx(sdw), QStringLiteral("5"), QStringLiteral("空"));
    TDataMerge again(*dest, *src, {});
    // The destination's own norms are normally removed to make room for the source's. With nothing
    // to put in their place the removal must not happen either, so the three children stay.
    EXPECT_EQ(again.MergeFbDeGljList(fb, empty, {}), 0);
    EXPECT_EQ(fb->Count(), 3);
}

} // namespace

namespace {

// Road-works bills matched by name: the fee chapter "100" takes its fee base and rate, and bid
// files look for provisional items only among provisional items.
struct RoadWorksBidMergeTest : MergeTest {
    // Both projects get the same standard and work kind, so neither side is refused and the kind
    // alone decides how bills are matched.
    void OpenAs(TFileWorkKind kind) { Open({.JjGf = jgk18GlQd, .WorkKind = kind}, {.JjGf = jgk18GlQd, .WorkKind = kind}); }
    RoadWorksBidMergeTest() { OpenAs(fwkTb); }
};

TEST_F(RoadWorksBidMergeTest, TheFeeChapterTakesItsBaseAndRateAndNoNorms)
{
    TSFRowItem* fee = db->Qd(db->Fb(dw, QStringLiteral("100"), QStringLiteral("总则")), QStringLiteral("101-1"),
        {.Mc = QStringLiteral("建筑工程一切险"), .Sl = 1});
    TSFRowItem* sfb = sb->Fb(sdw, QStringLiteral("100"), QStringLiteral("总则"));
    // A fee bill with norms but no base is left out; the one with a base is the counterpart.
    Priced(*sb, sfb, QStringLiteral("101-2"), QStringLiteral("建筑工程一切险"), 1);
    // The name is one character longer than the destination's, while 101-2 has exactly the same
    // name. This bill is still the one taken, because it has a fee base.
    TSFRowItem* sfee = sb->Qd(sfb, QStringLiteral("101-1"), {.Mc = QStringLiteral("建筑工程一切险费"), .Sl = 1});
    sb->Set(sfee, {{SF().Qd.FyJs, QStringLiteral("ZJF")}, {SF().Qd.FyFl, 0.3}});

    // The fee base and rate are the whole gain, and they are enough for the bill to be counted as
    // one that received pricing.
    EXPECT_EQ(Merger().MergeQdZj(db->FbFx(dw), sb->FbFx(sdw), 0), 1);
    EXPECT_EQ(Text(fee, "FyJs"), QStringLiteral("ZJF"));
    EXPECT_DOUBLE_EQ(fee->GetPropAsFloat(F().Qd.FyFl), 0.3);
    EXPECT_EQ(fee->Count(), 0);
    // Merged again, nothing changes and nothing is counted.
    EXPECT_EQ(Merger().MergeQdZj(db->FbFx(dw), sb->FbFx(sdw), 0), 0);
}

TEST_F(RoadWorksBidMergeTest, ProvisionalItemsMeetOnlyProvisionalItemsInBidFiles)
{
    struct Case {
        TFileWorkKind kind;
        int count; // bills that received pricing
        bool ordinaryPriced;
    };
    for (const Case& c : {Case {fwkTb, 1, true}, Case {fwkZb, 0, false}}) {
        SCOPED_TRACE(int(c.kind));
        // Fresh projects for each kind, so pricing from the bid round cannot show up in the tender
        // round.
        OpenAs(c.kind);
        // Same names everywhere: only the pools tell the items apart.
        TSFRowItem* fb = db->Fb(dw, QStringLiteral("200"), QStringLiteral("路基"));
        TSFRowItem* provisionalItem = db->Qd(fb, QStringLiteral("203-1"), {.Mc = QStringLiteral("挖土方"), .Sl = 1});
        db->Set(provisionalItem, {{F().Qd.ZgXm, true}});
        TSFRowItem* ordinary = db->Qd(fb, QStringLiteral("203-2"), {.Mc = QStringLiteral("挖土方"), .Sl = 1});
        // The source lists the ordinary bill first and the destination the provisional one, so
        // taking the first alike name would pair the two kinds with each other.
        TSFRowItem* sfb = sb->Fb(sdw, QStringLiteral("200"), QStringLiteral("路基"));
        Priced(*sb, sfb, QStringLiteral("203-2"), QStringLiteral("挖土方"), 1, QStringLiteral("01-1-1"));
        TSFRowItem* sprov = Priced(*sb, sfb, QStringLiteral("203-1"), QStringLiteral("挖土方"), 1, QStringLiteral("09-9-9"));
        sb->Set(sprov, {{SF().Qd.ZgXm, true}});

        EXPECT_EQ(Merger().MergeQdZj(db->FbFx(dw), sb->FbFx(sdw), 0), c.count);
        EXPECT_EQ(provisionalItem->Count(), 0); // a provisional item keeps what it has
        // In a bid 203-2 meets the ordinary source bill and takes 01-1-1, which makes the count 1.
        // In a tender file neither bill is priced and the count is 0.
        EXPECT_EQ(ordinary->Count() > 0, c.ordinaryPriced);
        if (c.ordinaryPriced) {
            EXPECT_EQ(Text(ordinary->GetChildren(0), "Bh"), QStringLiteral("01-1-1"));
        }
    }
}

} // namespace

namespace {

// Unit and single projects the destination lacks are copied by their own objects, a paired
// unit project first takes the source's own settings, and a bid bill whose pricing was copied
// answers its tender materials again.
TEST_F(MergeTest, MissingProjectsAreCopiedWholeAndPairedUnitsTakeTheSourceSettings)
{
    // dw and sdw pair by name, so this value has to arrive in dw, while the second single project
    // below has no partner and is copied.
    sb->Set(sdw, {{SF().DwGc.GcLx, QStringLiteral("市政")}});
    TSFRowItem* second = sb->DxGc(QStringLiteral("单项")); // the same name as the destination's
    Priced(*sb, sb->Fb(sb->DwGc(second, QStringLiteral("桥梁")), QStringLiteral("1"), QStringLiteral("桥")),
        QStringLiteral("040301001001"), QStringLiteral("桩基"), 5);

    EXPECT_TRUE(Merger().MergeAll(src->QtGc(), {}));
    EXPECT_EQ(Text(dw, "GcLx"), QStringLiteral("市政"));
    // The first 单项 of the source is paired and the second is added, so both projects end up with
    // the same number of single projects; the copy is the last one.
    ASSERT_EQ(dest->QtGc()->Count(), src->QtGc()->Count());
    TSFRowItem* copy = dest->QtGc()->GetChildren(dest->QtGc()->Count() - 1);
    EXPECT_NE(Text(copy, "Mc"), QStringLiteral("单项")); // a copy never takes a name already used
    ASSERT_EQ(copy->Count() > 0, true);
    TSFRowItem* unit = nullptr;
    // A single project can hold children of other classes than unit projects, so the unit is
    // looked up by class and not by position.
    for (int i = 0; i < copy->Count() && !unit; ++i)
        if (copy->GetChildren(i)->SFClassDef() == dest->Class(ClassId::DwGc))
            unit = copy->GetChildren(i);
    ASSERT_TRUE(unit);
    EXPECT_EQ(Text(unit, "Mc"), QStringLiteral("桥梁"));
    EXPECT_TRUE(dest->Comparer()->SameRow(db->FbFx(unit), sb->FbFx(second->GetChildren(0)), false, {}));
}

TEST_F(MergeTest, ABidBillAnswersItsTenderMaterialsAfterTakingThePricing)
{
    // Only the destination is a bid; the tender materials to be answered are its own, and the
    // source supplies nothing but the norms.
    Open({.WorkKind = fwkTb});
    const auto& g = F().Glj;
    TSFRowItem* qd = db->Qd(db->FbFx(dw), QStringLiteral("010515001001"), {.Mc = QStringLiteral("钢筋"), .Sl = 1});
    db->Set(qd, {{F().Qd.Guid, QStringLiteral("G-QD")}});
    db->De(qd, QStringLiteral("09-9-9"), {.Mc = QStringLiteral("旧定额"), .Sl = 1});
    // The tender's material and the source's C001 agree in name, Gg, unit and kind but not in
    // code, so they cannot be linked by code.
    TSFRowItem* zb = AddResource(*db, QStringLiteral("_ZBCL001"),
        {{g.Mc, QStringLiteral("钢筋")}, {g.Gg, QStringLiteral("HRB400")}, {g.Dw, QStringLiteral("t")}, {g.Kind, 2},
            {g.GljMark, 1}});
    // This ties the material to the bill itself and not to a norm below it. It is how the bill
    // knows which tender materials its new norms have to answer.
    ASSERT_NE(dest->GljHzImp()->AddHzRow(zb, qd, nullptr), nullptr);

    const auto& sg = SF().Glj;
    TSFRowItem* sqd = sb->Qd(sb->FbFx(sdw), QStringLiteral("010515001001"), {.Mc = QStringLiteral("钢筋"), .Sl = 1});
    TSFRowItem* sde = sb->De(sqd, QStringLiteral("05-1-1"), {.Mc = QStringLiteral("绑扎钢筋"), .Sl = 1});
    AddResource(*sb, QStringLiteral("C001"),
        {{sg.Mc, QStringLiteral("钢筋")}, {sg.Gg, QStringLiteral("HRB400")}, {sg.Dw, QStringLiteral("t")}, {sg.Kind, 2}});
    sb->Set(AddFxGljLine(*sb, sde, QStringLiteral("C001"), 2),
        {{SF().FxGlj.Mc, QStringLiteral("钢筋")}, {SF().FxGlj.Gg, QStringLiteral("HRB400")},
            {SF().FxGlj.Dw, QStringLiteral("t")}, {SF().FxGlj.HlExpr, QStringLiteral("1")}, {SF().FxGlj.Hl, 1.0}});

    TDataMerge worker(*dest, *src, {});
    EXPECT_TRUE(worker.MergeAsQd(qd, sqd, {}));
    // One child is left: the old norm 09-9-9 was replaced by the source's, not kept beside it.
    ASSERT_EQ(qd->Count(), 1);
    TSFRowItem* de = qd->GetChildren(0);
    EXPECT_EQ(Text(de, "Bh"), QStringLiteral("05-1-1"));
    ASSERT_GE(de->Count(), 1);
    // The copied resource line came in as C001. It now carries the code of the tender material,
    // which shows that the link was made after the norm was copied.
    EXPECT_EQ(Text(de->GetChildren(0), "Bh"), QStringLiteral("_ZBCL001"));
}

} // namespace

namespace {

// A merge is one step of the destination's undo log: undone in one go, and rolled back when a
// rule fails half way.
struct MergeRollbackTest : MergeTest {
    // Every row below the group with its class, name and code, in tree order.
    QStringList Snapshot() const
    {
        QStringList rows;
        // Rows of different classes pass through here, and not every class has a name or a code; a
        // missing field gives an empty text.
        auto value = [](TSFRowItem* r, const char* name) {
            TSFRowField* f = r->GetFieldByName(QString::fromLatin1(name));
            return f ? r->GetPropAsString(f) : QString();
        };
        ForEachLoadedRow(dest->QtGc(), [&](TSFRowItem* r) {
            // The child count makes a row that was added or removed show in its parent's entry
            // too. Other fields, such as quantities, are not part of the snapshot, so a change in
            // them alone would not be noticed.
            rows << r->ClassDef()->DefName() + QLatin1Char('|') + value(r, "Mc") + QLatin1Char('|') + value(r, "Bh")
                    + QLatin1Char('|') + QString::number(r->Count());
        });
        return rows;
    }
    void Fill()
    {
        // Every pair of divisions differs in name, so each pair that is merged leaves a trace in
        // the snapshot.
        for (int i = 0; i < 3; ++i) {
            TSFRowItem* fb = db->Fb(dw, QString::number(i + 1), QStringLiteral("分部%1").arg(i));
            db->Qd(fb, QStringLiteral("01010100%1001").arg(i), {.Mc = QStringLiteral("清单%1").arg(i), .Sl = 1});
            TSFRowItem* sfb = sb->Fb(sdw, QString::number(i + 1), QStringLiteral("新分部%1").arg(i));
            Priced(*sb, sfb, QStringLiteral("01020200%1001").arg(i), QStringLiteral("新清单%1").arg(i), 2);
        }
        // A second unit project and a second single project exist in the source alone, so a whole
        // merge also copies projects, and that must be undone as well.
        sb->DwGc(src->QtGc()->GetChildren(0), QStringLiteral("安装"));
        sb->DwGc(sb->DxGc(QStringLiteral("第二单项")), QStringLiteral("市政"));
        // Switched on after the rows are in place, so that what the tests undo is the merge and
        // not the set-up.
        dest->sdFile().EnableLog = true;
    }
    QList<TSFRowItem*> Divisions(TSFRowItem* fbFx) const
    {
        QList<TSFRowItem*> rows;
        for (int i = 0; i < fbFx->Count(); ++i)
            rows << fbFx->GetChildren(i);
        return rows;
    }
};

TEST_F(MergeRollbackTest, AFailureHalfWayLeavesTheProjectAsItWas)
{
    Fill();
    // Taken once for both cases. The second case runs on the same projects, so it depends on the
    // first having been rolled back completely.
    const QStringList before = Snapshot();
    struct Case {
        const char* name;
        int failAtCall; // the progress call that fails
        std::function<void(const TDataProgressEvent&)> run;
    };
    const Case cases[] = {
        {"pairs", 2, [&](const TDataProgressEvent& p) { Merger().Merge(Divisions(db->FbFx(dw)), Divisions(sb->FbFx(sdw)), p); }},
        {"whole project", 3, [&](const TDataProgressEvent& p) { Merger().MergeAll(src->QtGc(), p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        // The failure comes out of the progress callback, in the middle of the work. For the pairs
        // it is the second call of a three-pair merge, for the whole project the third call.
        const TDataProgressEvent failing = [&](const QString&, int, bool&) {
            if (++calls == c.failAtCall)
                throw std::runtime_error("磁盘已满");
        };
        // The exception must still reach the caller after the rollback; a merge that swallowed it
        // would look like one that finished.
        EXPECT_THROW(c.run(failing), std::runtime_error);
        EXPECT_GE(calls, c.failAtCall); // the merge had changed something before it failed
        EXPECT_EQ(Snapshot(), before);
        EXPECT_FALSE(dest->sdFile().SFState().Has(sfsInEditing)); // no edit left pending
        EXPECT_FALSE(dest->sdFile().CmdMgr()->CanRedo()); // the half merge cannot be redone
    }
}

TEST_F(MergeRollbackTest, ASuccessfulMergeIsUndoneInOneStep)
{
    Fill();
    const QStringList before = Snapshot();
    EXPECT_TRUE(Merger().MergeAll(src->QtGc(), {}));
    // Without this check the test would also pass if the merge had done nothing.
    EXPECT_NE(Snapshot(), before);
    // A single Undo has to take back the pricing, the renamed divisions and the copied projects
    // together.
    ASSERT_TRUE(dest->sdFile().CmdMgr()->Undo());
    EXPECT_EQ(Snapshot(), before);
}

} // namespace
