// Other items: categories and their names, the default rows of tender, bid, standard-13 and
// 2018 road-works files, detail rows and their refusals, copies with the bid rule and the
// day-work merge; statutory fees and taxes read from the fee table; price differences.
#include "csqt_test_fixture.h"
#include "uQtXmDataImp.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {

// Checks how the rows below an other-items list are built, looked up, refused, copied between
// projects and priced. The tests open small projects of chosen kinds, grow a tree with the builder
// and then call the data imp of that project. Most then compare a text picture of the tree, or
// single field values, with the expected result. Categories have to exist before detail rows can
// be added, so tests that need them call InitDefData first or add the category rows by hand. Copy
// tests keep two projects open at once, and each has its own field objects and builder.
struct QtXmTest : CsQtTest {
    // The unit's parent row is the single project made here; the road-works test goes up through
    // SFParent to reach the single project's own list.
    TSFRowItem* Unit(TPricingProjectBuilder& b, const QString& dx = QStringLiteral("单项"))
    {
        return b.DwGc(b.DxGc(dx), QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2});
    }
    // The other-items row of a unit project (made).
    static TSFRowItem* QtXmOf(TPricingProjectBuilder& b, TSFRowItem* dw) { return b.Add(dw, ClassId::QtXm); }
    // The categories below an other-items row as "Lb:Mc[n]" with their child counts.
    static QStringList Shape(TFileDataHandler& fd, TSFRowItem* qtXm)
    {
        // Gives one text per category, for example "1:暂估价信息[ZgjXxFl(材料暂估价:0),ZgjXxFl(专业工程暂估价:1)]"
        // for a category with two sub-categories, the second of which holds one row. An empty
        // category ends in "[]".
        QStringList out;
        for (int i = 0; i < qtXm->Count(); ++i) {
            TSFRowItem* fl = qtXm->GetChildren(i);
            QString line = Text(fl, "Lb") + u':' + Text(fl, "Mc") + u'[';
            QStringList children;
            for (int k = 0; k < fl->Count(); ++k) {
                TSFRowItem* c = fl->GetChildren(k);
                QString item = c->ClassDef()->DefName();
                // Rows of these two classes have children of their own, so their name and child
                // count are added. A detail row added or lost one level deeper then still changes
                // the text.
                if (c->SFClassDef() == fd.Class(ClassId::ZgjXxFl) || c->SFClassDef() == fd.Class(ClassId::Fb))
                    item += u'(' + Text(c, "Mc") + u':' + QString::number(c->Count()) + u')';
                children << item;
            }
            out << line + children.join(u',') + u']';
        }
        return out;
    }
};

TEST_F(QtXmTest, CategoriesHaveTheirNamesAndTheDayWorkCaption)
{
    struct Case {
        TQtXmLb Lb;
        const char* Name;
    };
    for (const Case& c : {Case {qxlZlJe, "暂列金额"}, Case {qxlZgjXx, "暂估价信息"}, Case {qxlJrg, "计日工"},
             Case {qxlZcbFwf, "总承包服务费"}, Case {qxlDlBj, "独立报价"}})
        EXPECT_EQ(QtXmLbName(c.Lb), QString::fromUtf8(c.Name));
    EXPECT_EQ(ZgjXxLbName(zxlClZgj), QStringLiteral("材料暂估价"));
    EXPECT_EQ(ZgjXxLbName(zxlZyGcZgj), QStringLiteral("专业工程暂估价"));

    // The shown name: the day-work category has a fixed caption, with a trailing blank in
    // water-works bill files; the others show their own name.
    struct FileCase {
        int QdGf;
        const char* JrgCaption;
    };
    // The project is built anew for each value, with the value in the file name, because QdGf
    // belongs to the project and decides the caption.
    for (const FileCase& c : {FileCase {0, "计日工"}, FileCase {1, "零星工作项目（计日工） "}}) {
        auto fd = Project(QStringLiteral("p%1.kys").arg(c.QdGf), {.QdGf = c.QdGf});
        TPricingProjectBuilder b(*fd);
        TSFRowItem* qtXm = QtXmOf(b, Unit(b));
        const auto& f = fd->Fields().QtXmFl;
        // The stored name differs from both captions on purpose: if ShowMc merely passed Mc
        // through, the check below would see "零星工作" and fail.
        TSFRowItem* jrg = b.Add(qtXm, ClassId::QtXmFl, {{f.Lb, 2}, {f.Mc, QStringLiteral("零星工作")}});
        TSFRowItem* zlJe = b.Add(qtXm, ClassId::QtXmFl, {{f.Lb, 0}, {f.Mc, QStringLiteral("暂列")}});
        EXPECT_EQ(Text(jrg, "ShowMc"), QString::fromUtf8(c.JrgCaption));
        EXPECT_EQ(Text(zlJe, "ShowMc"), QStringLiteral("暂列"));
    }
}

TEST_F(QtXmTest, DefaultRowsFollowTheKindOfFile)
{
    struct Case {
        const char* Name;
        TPricingGroupValues Values;
        QStringList Shape;
    };
    // The placeholder is the number of rows below the professional sub-category: 0 in a bid, 1 in
    // a tender.
    const QString zgj = QStringLiteral("1:暂估价信息[ZgjXxFl(材料暂估价:0),ZgjXxFl(专业工程暂估价:%1)]");
    // A bid starts with one row under 独立报价 and leaves the other categories without details, while
    // a tender also gets a first row in 暂列金额, 计日工, 总承包服务费 and the professional estimates. With
    // QdGf 13 the category numbered 3 and the professional sub-category are absent, and the
    // numbers of the remaining categories do not close up: 2 is followed by 4.
    const std::vector<Case> cases {
        {"bid", {.WorkKind = fwkTb},
            {QStringLiteral("0:暂列金额[]"), zgj.arg(0), QStringLiteral("2:计日工[]"), QStringLiteral("3:总承包服务费[]"),
                QStringLiteral("4:独立报价[DlBj]")}},
        {"tender", {.WorkKind = fwkZb},
            {QStringLiteral("0:暂列金额[ZlJe]"), zgj.arg(1), QStringLiteral("2:计日工[Jrg]"),
                QStringLiteral("3:总承包服务费[ZcbFwf]"), QStringLiteral("4:独立报价[DlBj]")}},
        {"standard 13", {.WorkKind = fwkTb, .QdGf = 13},
            {QStringLiteral("0:暂列金额[]"), QStringLiteral("1:暂估价信息[ZgjXxFl(材料暂估价:0)]"), QStringLiteral("2:计日工[]"),
                QStringLiteral("4:独立报价[DlBj]")}},
    };
    for (const Case& c : cases) {
        auto fd = Project(QStringLiteral("%1.kys").arg(QString::fromLatin1(c.Name)), c.Values);
        TPricingProjectBuilder b(*fd);
        TSFRowItem* qtXm = QtXmOf(b, Unit(b));
        fd->QtXmImp()->InitDefData(qtXm);
        // The order of the categories counts too, since the lists are compared element by element.
        EXPECT_EQ(Shape(*fd, qtXm), c.Shape) << c.Name;
        // A second run adds nothing.
        fd->QtXmImp()->InitDefData(qtXm);
        EXPECT_EQ(Shape(*fd, qtXm), c.Shape) << c.Name;
    }
}

TEST_F(QtXmTest, RoadWorksBillFilesClearTheOtherItemsOfSingleProjectsOnly)
{
    auto fd = Project(QStringLiteral("gl.kys"), {.JjGf = jgk18GlQd});
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = Unit(b);
    TSFRowItem* dwQtXm = QtXmOf(b, dw);
    b.Add(dwQtXm, ClassId::QtXmFl, {{fd->Fields().QtXmFl.Lb, 0}, {fd->Fields().QtXmFl.Mc, QStringLiteral("暂列金额")}});
    // A single project holds its list in its own QtXm field, so the row is fetched through that
    // field instead of being added as a child as for the unit.
    TSFRowItem* dxQtXm = dw->SFParent()->GetAggObj(fd->Fields().DxGc.QtXm);
    // Both lists start with the same single category, so the different outcomes below can come
    // only from the level the list belongs to.
    b.Add(dxQtXm, ClassId::QtXmFl, {{fd->Fields().QtXmFl.Lb, 0}, {fd->Fields().QtXmFl.Mc, QStringLiteral("暂列金额")}});

    fd->QtXmImp()->InitDefData(dxQtXm);
    fd->QtXmImp()->InitDefData(dwQtXm);
    EXPECT_EQ(dxQtXm->Count(), 0);
    // The unit's list is neither cleared nor filled: the one category stays, and no default
    // categories or rows join it.
    EXPECT_EQ(Shape(*fd, dwQtXm), QStringList {QStringLiteral("0:暂列金额[]")});
}

TEST_F(QtXmTest, DetailRowsGoToTheirCategoryOrAreRefused)
{
    auto fd = Project(QStringLiteral("mx.kys"), {.WorkKind = fwkTb});
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = Unit(b);
    TSFRowItem* qtXm = QtXmOf(b, dw);
    IQtXmDataImp& imp = *fd->QtXmImp();
    // Without categories nothing is found and nothing raises.
    EXPECT_EQ(imp.AddMx(qtXm, qxlDlBj, {}), nullptr);
    EXPECT_EQ(imp.AddMx(qtXm, qxlJrg, QStringLiteral("钢筋工")), nullptr);
    imp.InitDefData(qtXm);

    struct Case {
        TQtXmLb Lb;
        ClassId Id;
    };
    for (const Case& c : {Case {qxlZlJe, ClassId::ZlJe}, Case {qxlJrg, ClassId::Jrg}, Case {qxlZcbFwf, ClassId::ZcbFwf}}) {
        // The search may start at the unit project, which leads to its list and from there to the
        // category; the calls below also start at the list or at the category itself.
        TSFRowItem* fl = imp.FindFl(dw, c.Lb);
        ASSERT_NE(fl, nullptr);
        TSFRowItem* row = imp.AddMx(dw, c.Lb, QStringLiteral("明细"));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->SFClassDef(), fd->Class(c.Id));
        EXPECT_EQ(row->SFParent(), fl);
        EXPECT_EQ(Text(row, "Mc"), QStringLiteral("明细"));
        // The category itself may be given.
        EXPECT_EQ(imp.AddMx(fl, c.Lb, {})->SFParent(), fl);
    }
    // The enum type of the second argument chooses the overload. A TZgjXxLb value addresses a
    // sub-category of the provisional prices, so this row lands one level deeper than the rows
    // added in the loop.
    TSFRowItem* zyGc = imp.AddMx(qtXm, zxlZyGcZgj, QStringLiteral("幕墙"));
    ASSERT_NE(zyGc, nullptr);
    EXPECT_EQ(zyGc->SFParent(), imp.FindFl(qtXm, zxlZyGcZgj));
    EXPECT_EQ(Text(zyGc, "Mc"), QStringLiteral("幕墙"));
    // Here the start is the provisional-price category instead of the list, and an empty name
    // still produces a row.
    TSFRowItem* cl = imp.AddMx(imp.FindFl(qtXm, qxlZgjXx), zxlClZgj, {});
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(cl->SFClassDef(), fd->Class(ClassId::ClZgjMx));

    // Categories without details, and an unknown provisional type: the message, nothing added.
    const QStringList before = Shape(*fd, qtXm);
    // The qxlDlBj call returned null while there were no categories and raises now, so the
    // category is looked up before the refusal. The message starts with the numeric value of the
    // category asked for.
    for (TQtXmLb lb : {qxlDlBj, qxlZgjXx}) {
        // The failure after the call is reached only when nothing is thrown; an exception of
        // another type is not caught here and fails the test as well.
        try {
            imp.AddMx(qtXm, lb, QStringLiteral("x"));
            ADD_FAILURE() << "no error for " << int(lb);
        } catch (const EFDImpException& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("%1 其他项目分类中不能增加明细内容").arg(int(lb)));
        }
    }
    // An unknown provisional type is looked up first: without a sub-category of that type
    // nothing is found; given such a sub-category, the type is refused.
    EXPECT_EQ(imp.AddMx(qtXm, TZgjXxLb(2), QStringLiteral("x")), nullptr);
    // Builds a sub-category whose number 2 matches neither of the two known types, so the lookup
    // succeeds and the refusal has to come from choosing the class of the new row.
    TSFRowItem* odd = b.Add(imp.FindFl(qtXm, qxlZgjXx), ClassId::ZgjXxFl,
        {{fd->Fields().ZgjXxFl.Lb, 2}, {fd->Fields().ZgjXxFl.Mc, QStringLiteral("其他")}});
    try {
        imp.AddMx(odd, TZgjXxLb(2), QStringLiteral("x"));
        ADD_FAILURE() << "no error for an unknown provisional type";
    } catch (const EFDImpException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("新建暂估价信息明细节点类型不明确"));
    }
    // The type must be refused before a row is attached, otherwise an empty child would stay
    // behind.
    EXPECT_EQ(odd->Count(), 0);
    // The extra sub-category was put in by the test itself and would show up in Shape, so it goes
    // before the comparison with the earlier picture.
    odd->SFParent()->RemoveItem(odd);
    EXPECT_EQ(Shape(*fd, qtXm), before);
}

TEST_F(QtXmTest, CategoriesOfProjectLevelsAreFoundThroughTheirLists)
{
    auto fd = Project(QStringLiteral("fl.kys"));
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = Unit(b);
    IQtXmDataImp& imp = *fd->QtXmImp();
    // The group's list is made when it is asked for.
    TSFRowItem* groupFl = imp.FindFl(fd->QtGc(), qxlJrg);
    EXPECT_EQ(groupFl, nullptr);
    // This gives the list row alone. Its categories come with InitDefData below, which is why the
    // search above found nothing and the same search afterwards succeeds.
    TSFRowItem* groupQtXm = fd->QtGc()->QueryAggObj(fd->Fields().QtGc.QtXm);
    ASSERT_NE(groupQtXm, nullptr);
    imp.InitDefData(groupQtXm);
    EXPECT_EQ(Text(imp.FindFl(fd->QtGc(), qxlJrg), "Mc"), QStringLiteral("计日工"));
    EXPECT_EQ(imp.FindFl(dw, qxlJrg), nullptr); // the unit has no other items yet
    // The cast gives the null a row type for overload resolution; a null start yields null and
    // does not raise.
    EXPECT_EQ(imp.FindFl(static_cast<TSFRowItem*>(nullptr), qxlJrg), nullptr);
    TSFRowItem* zgj = imp.FindFl(fd->QtGc(), qxlZgjXx);
    // Starting at the category or at the project root must reach the same row object, not just an
    // equal one.
    EXPECT_EQ(imp.FindFl(zgj, zxlClZgj), imp.FindFl(fd->QtGc(), zxlClZgj));
}

TEST_F(QtXmTest, CopiesReplaceTheListsOrKeepTheTendersRowsInBidFiles)
{
    auto src = Project(QStringLiteral("src.kys"));
    TPricingProjectBuilder sb(*src);
    const auto& fs = src->Fields();
    TSFRowItem* from = QtXmOf(sb, Unit(sb));
    src->QtXmImp()->InitDefData(from);
    TSFRowItem* srcZlJe = src->QtXmImp()->FindFl(from, qxlZlJe);
    // The source is a default project whose category may already hold a starting row; clearing it
    // leaves exactly the three rows below as the source.
    srcZlJe->ClearItems();
    // The Guid marks this row as the tender's. The next two rows have none and are equal to each
    // other, so they test both the bidder's own rows and the handling of repeats.
    sb.Add(srcZlJe, ClassId::ZlJe, {{fs.ZlJe.Mc, QStringLiteral("暂列一")}, {fs.ZlJe.Je, 1000.0}, {fs.ZlJe.Guid, QStringLiteral("{A}")}});
    sb.Add(srcZlJe, ClassId::ZlJe, {{fs.ZlJe.Mc, QStringLiteral("投标人暂列")}, {fs.ZlJe.Je, 300.0}});
    sb.Add(srcZlJe, ClassId::ZlJe, {{fs.ZlJe.Mc, QStringLiteral("投标人暂列")}, {fs.ZlJe.Je, 300.0}});

    struct Case {
        TFileWorkKind Kind;
        QStringList Rows;
    };
    // With a tender as target both old rows go, and the source's 1000 row arrives without its
    // Guid. With a bid as target the row {A} stays with its own name and 500, although the source
    // has 1000 under the same Guid, and the old row without a Guid is replaced by the source's 300
    // row. In both cases the two equal source rows arrive as one.
    for (const Case& c : {Case {fwkZb, {QStringLiteral("暂列一:1000:"), QStringLiteral("投标人暂列:300:")}},
             Case {fwkTb, {QStringLiteral("招标暂列:500:{A}"), QStringLiteral("投标人暂列:300:")}}}) {
        auto dst = Project(QStringLiteral("dst%1.kys").arg(int(c.Kind)), {.WorkKind = c.Kind});
        TPricingProjectBuilder db(*dst);
        TSFRowItem* to = QtXmOf(db, Unit(db));
        dst->QtXmImp()->InitDefData(to);
        // This pointer is read again after the copy, so CopyAllData has to exchange the rows below
        // the category and keep the category row itself.
        TSFRowItem* zlJe = dst->QtXmImp()->FindFl(to, qxlZlJe);
        zlJe->ClearItems();
        const auto& z = dst->Fields().ZlJe;
        db.Add(zlJe, ClassId::ZlJe, {{z.Mc, QStringLiteral("招标暂列")}, {z.Je, 500.0}, {z.Guid, QStringLiteral("{A}")}});
        db.Add(zlJe, ClassId::ZlJe, {{z.Mc, QStringLiteral("旧的投标人暂列")}, {z.Je, 1.0}});

        dst->QtXmImp()->CopyAllData(to, from);

        QStringList rows;
        for (int i = 0; i < zlJe->Count(); ++i)
            rows << Text(zlJe->GetChildren(i), "Mc") + u':' + Text(zlJe->GetChildren(i), "Je") + u':'
                    + Text(zlJe->GetChildren(i), "Guid");
        // Copied rows carry no identity; a bid never repeats the row it just got.
        EXPECT_EQ(rows, c.Rows) << int(c.Kind);
        // The copy must end every data-fill state it opens; a count above zero would leave the
        // project in that state after the call.
        EXPECT_EQ(dst->BizStateCount(bsDataFill), 0);
    }
}

TEST_F(QtXmTest, DayWorkOfABidTakesThePricesOfTheSameWork)
{
    auto src = Project(QStringLiteral("src.kys"));
    auto dst = Project(QStringLiteral("bid.kys"), {.WorkKind = fwkTb});
    const auto& j = dst->Fields().Jrg;
    TPricingProjectBuilder sb(*src);
    TPricingProjectBuilder db(*dst);
    TSFRowItem* from = QtXmOf(sb, Unit(sb));
    TSFRowItem* to = QtXmOf(db, Unit(db));
    TSFRowItem* srcFl = sb.Add(from, ClassId::QtXmFl, {{src->Fields().QtXmFl.Lb, 2}, {src->Fields().QtXmFl.Mc, QStringLiteral("计日工")}});
    TSFRowItem* dstFl = db.Add(to, ClassId::QtXmFl, {{dst->Fields().QtXmFl.Lb, 2}, {dst->Fields().QtXmFl.Mc, QStringLiteral("计日工")}});
    // The fields are taken from the builder passed in, because source and target are different
    // projects with different field objects. The quantity is always 10, so the prices are what the
    // test tells apart.
    auto jrg = [](TPricingProjectBuilder& b, TSFRowItem* fl, int lx, const char* mc, const char* dw, double dj, const char* guid) {
        const auto& f = b.F().Jrg;
        return b.Add(fl, ClassId::Jrg, {{f.Lx, lx}, {f.Mc, QString::fromUtf8(mc)}, {f.Dw, QString::fromUtf8(dw)}, {f.Sl, 10.0},
                                           {f.Dj, dj}, {f.Guid, QString::fromUtf8(guid)}});
    };
    // The two tender rows of the bid: one without a price, to be filled, and one already priced at
    // 900, to be kept. Their partners in the source agree in Lx, name, unit and Guid.
    TSFRowItem* steel = jrg(db, dstFl, 1, "钢筋工", "工日", 0, "{G1}");
    TSFRowItem* crane = jrg(db, dstFl, 3, "吊车", "台班", 900, "{G2}");
    // Source rows below another row still count.
    TSFRowItem* group = sb.Add(srcFl, ClassId::ZlJe, {{src->Fields().ZlJe.Mc, QStringLiteral("分组")}});
    jrg(sb, group, 1, "钢筋工", "工日", 120, "{G1}");
    jrg(sb, srcFl, 3, "吊车", "台班", 0, "{G2}"); // no price: the target keeps its own
    jrg(sb, srcFl, 2, "水泥", "t", 300, "{GX}"); // the tender's row without a partner: dropped
    jrg(sb, srcFl, 1, "木工", "工日", 150, ""); // the bidder's own row: added

    dst->QtXmImp()->CopyAllData(to, from);

    // The 120 comes from the row below the grouping row, so the source is searched deeper than its
    // direct children. The crane's source price is 0 and therefore does not overwrite 900.
    EXPECT_DOUBLE_EQ(steel->GetPropAsFloat(j.Dj), 120.0);
    EXPECT_DOUBLE_EQ(crane->GetPropAsFloat(j.Dj), 900.0);
    // Two tender rows plus the carpenter: neither the grouping row nor the cement row with the
    // unmatched Guid {GX} is carried over.
    ASSERT_EQ(dstFl->Count(), 3);
    EXPECT_EQ(Text(dstFl->GetChildren(2), "Mc"), QStringLiteral("木工"));
    EXPECT_EQ(Text(dstFl->GetChildren(2), "Dj"), QStringLiteral("150"));
}

TEST_F(QtXmTest, CopiesFromRowsOfTheWrongClassDoNothing)
{
    auto src = Project(QStringLiteral("src.kys"));
    auto dst = Project(QStringLiteral("dst.kys"));
    TPricingProjectBuilder sb(*src);
    TPricingProjectBuilder db(*dst);
    TSFRowItem* from = QtXmOf(sb, Unit(sb));
    src->QtXmImp()->InitDefData(from);
    TSFRowItem* to = QtXmOf(db, Unit(db));
    dst->QtXmImp()->InitDefData(to);
    // The whole subtree is dumped, so a change to any dumped value counts, not just a changed
    // number of rows.
    const QStringList before = Dump(to);
    dst->QtXmImp()->CopyAllData(to, nullptr);
    dst->QtXmImp()->CopyAllData(nullptr, from);
    // The first child is a category row, which is not an other-items list. The next call makes the
    // same mistake on the target side.
    dst->QtXmImp()->CopyAllData(to, from->GetChildren(0));
    dst->QtXmImp()->CopyAllData(to->GetChildren(0), from);
    EXPECT_EQ(Dump(to), before);
}

TEST_F(QtXmTest, StatutoryFeesAndTaxesReadTheFeeRowsTwoLevelsUp)
{
    auto fd = Project(QStringLiteral("fee.kys"));
    const auto& fs = fd->Fields();
    // The engine names the fee rows; here each row's code is given by the test.
    QHash<TSFRowItem*, QString> codes;
    // The hash is captured by reference, so codes inserted later are seen at the next read; a row
    // without an entry gets an empty code.
    fs.Fyh.Bh->OnCalcField = [&codes](TSFRowItem* row, TSFRowField*) { return TSVariant(codes.value(row)); };
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = Unit(b);
    TSFRowItem* fyb = b.Fyb(dw);
    // Registers the code before the row is used in a lookup and stores the amount in Jsz, the
    // value that the fee and tax rows are expected to show.
    auto fyh = [&](TSFRowItem* parent, const char* bh, double jsz) {
        TSFRowItem* row = b.Fyh(parent, QString::fromLatin1(bh), QString::fromLatin1(bh));
        codes.insert(row, QString::fromLatin1(bh));
        b.Set(row, {{fs.Fyh.Jsz, jsz}});
        return row;
    };
    // The three rows form a chain, GF at level one of the fee table, GF1 at level two and GF11 at
    // level three. The search by code covers two levels, so GF11 is not found although it exists.
    TSFRowItem* gf = fyh(fyb, "GF", 500);
    TSFRowItem* sb = fyh(gf, "GF1", 320);
    TSFRowItem* deep = fyh(sb, "GF11", 200);

    IGfXmDataImp& gfImp = *fd->GfXmImp();
    EXPECT_EQ(gfImp.FindFyhByBh(dw, QStringLiteral("GF")), gf);
    EXPECT_EQ(gfImp.FindFyhByBh(dw, QStringLiteral("GF1")), sb);
    EXPECT_EQ(gfImp.FindFyhByBh(dw, QStringLiteral("GF11")), nullptr);
    // The start has to be the unit project: a row below it gives null, and so does a null start.
    EXPECT_EQ(gfImp.FindFyhByBh(b.FbFx(dw), QStringLiteral("GF")), nullptr);
    EXPECT_EQ(gfImp.FindFyhByBh(nullptr, QStringLiteral("GF")), nullptr);

    // Fee and tax rows two levels below the unit project.
    TSFRowItem* list = QtXmOf(b, dw);
    TSFRowItem* gfXm = b.Add(list, ClassId::GfXm, {{fs.GfXm.Mc, QStringLiteral("社会保险费")}, {fs.GfXm.ExtBh, QStringLiteral("GF1")}});
    TSFRowItem* gfNone = b.Add(list, ClassId::GfXm, {{fs.GfXm.ExtBh, QStringLiteral("GF11")}});
    TSFRowItem* sjXm = b.Add(list, ClassId::SjXm, {{fs.SjXm.Mc, QStringLiteral("税金")}});
    // The test never writes Je. It is worked out on reading: the code in ExtBh leads to GF1 and
    // its 320, while GF11 is out of reach and gives 0.
    EXPECT_DOUBLE_EQ(gfXm->GetPropAsFloat(fs.GfXm.Je), 320.0);
    EXPECT_DOUBLE_EQ(gfNone->GetPropAsFloat(fs.GfXm.Je), 0.0);
    EXPECT_EQ(fd->SjXmImp()->FindSjFyh(dw), nullptr);
    EXPECT_DOUBLE_EQ(sjXm->GetPropAsFloat(fs.SjXm.Je), 0.0);

    // The tax row is found at any depth, first in pre-order.
    TSFRowItem* sj = fyh(deep, "sj", 90);
    // This row is nearer to the top of the table but comes after the whole GF branch in pre-order,
    // so the row below GF11 with 90 wins over this 1.
    fyh(fyb, "sj", 1);
    EXPECT_EQ(fd->SjXmImp()->FindSjFyh(dw), sj);
    // The same tax row gave 0 before the fee row existed; its amount follows the fee table without
    // the row being touched.
    EXPECT_DOUBLE_EQ(sjXm->GetPropAsFloat(fs.SjXm.Je), 90.0);
}

TEST_F(QtXmTest, CategoryAmountsAndProfessionalEstimates)
{
    auto fd = Project(QStringLiteral("je.kys"), {.WorkKind = fwkTb});
    const auto& fs = fd->Fields();
    TPricingProjectBuilder b(*fd);
    TSFRowItem* qtXm = QtXmOf(b, Unit(b));
    IQtXmDataImp& imp = *fd->QtXmImp();
    imp.InitDefData(qtXm);
    TSFRowItem* dlBj = imp.FindFl(qtXm, qxlDlBj);
    // Uses the row that InitDefData puts under 独立报价 in a bid; without that default row there would
    // be no child 0.
    b.Set(dlBj->GetChildren(0), {{fs.DlBj.Dj, 50.0}, {fs.DlBj.Sl, 2.0}});
    b.Add(dlBj, ClassId::DlBj, {{fs.DlBj.Dj, 23.5}, {fs.DlBj.Sl, 1.0}});
    b.Set(dlBj, {{fs.QtXmFl.Fy, 7.0}});
    TSFRowItem* jrg = imp.FindFl(qtXm, qxlJrg);
    b.Set(jrg, {{fs.QtXmFl.Fy, 7.0}});
    // The sum of the details is 50*2 + 23.5*1 = 123.5, and the Fy of 7 set on the category is
    // ignored. The day-work category, which has no rows here, shows its Fy instead.
    EXPECT_DOUBLE_EQ(dlBj->GetPropAsFloat(fs.QtXmFl.Je), 123.5);
    EXPECT_DOUBLE_EQ(jrg->GetPropAsFloat(fs.QtXmFl.Je), 7.0);
    EXPECT_DOUBLE_EQ(qtXm->GetPropAsFloat(fs.QtXm.GlfLr), 0.0);

    // Blank professional estimates keep their specialty when the unit's changes.
    const auto& z = fs.ZyGcZgj;
    // An empty name leaves the row blank even after GcSx is set, as the IsBlank checks below
    // confirm.
    TSFRowItem* kept = imp.AddMx(qtXm, zxlZyGcZgj, {});
    TSFRowItem* set = imp.AddMx(qtXm, zxlZyGcZgj, QStringLiteral("幕墙"));
    TSFRowItem* none = imp.AddMx(qtXm, zxlZyGcZgj, QStringLiteral("门窗"));
    b.Set(kept, {{z.GcSx, 1}});
    b.Set(set, {{z.GcSx, 1}});
    EXPECT_TRUE(kept->GetPropAsBoolean(z.IsBlank));
    EXPECT_FALSE(set->GetPropAsBoolean(z.IsBlank));
    // Of the three rows only the named one with a specialty already set moves, from 1 to 3. The
    // blank row stays at 1, and the named row whose specialty is still 0 stays at 0.
    imp.UpdateZtbKind(qtXm, TZtbZy(3));
    EXPECT_EQ(kept->GetPropAsInteger(z.GcSx), 1);
    EXPECT_EQ(set->GetPropAsInteger(z.GcSx), 3);
    EXPECT_EQ(none->GetPropAsInteger(z.GcSx), 0);
}

TEST_F(QtXmTest, PriceDifferenceItemsTakeTheirAmountFromPriceAndQuantity)
{
    auto fd = Project(QStringLiteral("bc.kys"));
    const auto& f = fd->Fields().SqShBcXm;
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = Unit(b);
    TSFRowItem* bc = b.Add(dw, ClassId::SqShBc, {{fd->Fields().SqShBc.Mc, QStringLiteral("税前补差")}});
    TSFRowItem* item = b.Add(bc, ClassId::SqShBcXm, {{f.XmMc, QStringLiteral("钢材价差")}, {f.Dj, 35.0}, {f.Sl, 2.5}});
    // Hj is not set by the test; it is price times quantity, 35 * 2.5 = 87.5.
    EXPECT_DOUBLE_EQ(item->GetPropAsFloat(f.Hj), 87.5);
}

} // namespace
