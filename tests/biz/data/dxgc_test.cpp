// The single-project object: new names, copies within and between projects, the settings taken
// from a unit project and from the group, and refused sources.
#include "fb_test_fixture.h"
#include "uDxGcDataImp.h"

#include "uPricingProjectBuilder_Templates.h"

#include <gtest/gtest.h>

namespace {

struct DxGcTest : FbTest {
    // Unit projects are made from the project templates, as the program does.
    std::shared_ptr<TBuilderGcTemplates> templates = std::make_shared<TBuilderGcTemplates>();
    // The constructor body runs after the member initialisers, so fd already exists when the
    // templates reach the host. That is early enough, because units are first made in the test
    // bodies.
    DxGcTest() { host->Templates = templates; }
    std::unique_ptr<TFileDataHandler> fd = Project(QStringLiteral("dx.kys"));
    TPricingProjectBuilder b {*fd};
    const file_schema::TFields& f = fd->Fields();

    IDxGcDataImp& Imp() { return *fd->DxGcImp(); }
    static int Int(TSFRowItem* row, TSFRowField* field) { return row->GetPropAsInteger(field); }
    // The names come in child order, so comparing the list checks positions as well as names.
    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < fd->QtGc()->Count(); ++i)
            names << fd->QtGc()->GetChildren(i)->GetPropAsString(fd->Fields().DxGc.Mc);
        return names;
    }
};

// The name is passed by reference and comes back as a free one. A trailing number is replaced, not
// extended: with 楼1 and 楼2 taken, 楼1 becomes 楼3. An empty request uses 单项工程 and returns -1. In the
// other cases the 1 is the zero-based position of 楼2 and of A1, the highest-numbered sibling.
TEST_F(DxGcTest, NewNamesAreNumberedAfterTheTakenOnes)
{
    struct Case {
        QStringList existing;
        QString asked;
        QString expected;
        int expectedIndex;
    };
    const Case cases[] = {
        {{}, {}, QStringLiteral("单项工程1"), -1},
        {{QStringLiteral("单项工程1")}, {}, QStringLiteral("单项工程2"), -1},
        {{QStringLiteral("楼1"), QStringLiteral("楼2"), QStringLiteral("车库")}, QStringLiteral("楼1"),
            QStringLiteral("楼3"), 1},
        {{QStringLiteral("A"), QStringLiteral("A1")}, QStringLiteral("A"), QStringLiteral("A2"), 1},
    };
    for (const Case& c : cases) {
        // Each case has its own project, so names from one do not count as taken in the next.
        auto p = Project(QStringLiteral("names.kys"));
        TPricingProjectBuilder pb(*p);
        for (const QString& name : c.existing)
            pb.DxGc(name);
        QString name = c.asked;
        const int index = p->DxGcImp()->GetNewDxGcMc(name);
        EXPECT_EQ(name, c.expected) << c.existing.join(u',').toStdString();
        EXPECT_EQ(index, c.expectedIndex) << c.existing.join(u',').toStdString();
    }
}

TEST_F(DxGcTest, ACopyGetsTheNextFreeNameAndItsUnitProjects)
{
    TSFRowItem* src = b.DxGc(QStringLiteral("办公楼"), {.Kind = 2, .QdKind = 1, .ZtbKind = 1});
    b.Set(src, {{f.DxGc.GcLx, QStringLiteral("房屋建筑")}, {f.DxGc.Fys, 3}});
    TSFRowItem* dw = b.DwGc(src, QStringLiteral("土建"));
    b.Qd(b.Fb(dw, QStringLiteral("0101"), QStringLiteral("土方")), QStringLiteral("010101001001"),
        {.Mc = QStringLiteral("挖土")});
    b.DxGc(QStringLiteral("车库"));

    // Position -1 places the copy at the end, after 车库, and false as the last argument brings the
    // unit projects along. The source holds the plain name, so the copy becomes 办公楼1.
    TSFRowItem* copy = Imp().CopyAt(src, -1, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Names(), (QStringList {QStringLiteral("办公楼"), QStringLiteral("车库"), QStringLiteral("办公楼1")}));
    EXPECT_EQ(Int(copy, f.DxGc.Fys), 3);
    EXPECT_EQ(Text(copy, f.DxGc.GcLx), QStringLiteral("房屋建筑"));
    ASSERT_EQ(copy->Count(), 1);
    TSFRowItem* unit = copy->GetChildren(0);
    EXPECT_EQ(Text(unit, f.DwGc.Mc), QStringLiteral("土建"));
    EXPECT_EQ(unit->SFClassDef(), fd->Class(file_schema::ClassId::DwGc));

    // Without children a second copy is numbered on. The file-level object makes the row: with
    // no template single project to place, a new one goes to the end whatever the position.
    TSFRowItem* second = Imp().CopyAt(src, 0, true);
    EXPECT_EQ(fd->QtGc()->GetChildren(fd->QtGc()->Count() - 1), second);
    EXPECT_EQ(Text(second, f.DxGc.Mc), QStringLiteral("办公楼2"));
    EXPECT_EQ(second->Count(), 0);
    // The fill state is counted, so 0 means that both copies left it as often as they entered it.
    EXPECT_EQ(fd->BizStateCount(bsDataFill), 0);
}

TEST_F(DxGcTest, ACopyFromAnotherProjectTakesItsTemplatesAndUnits)
{
    auto other = Project(QStringLiteral("other.kys"));
    TPricingProjectBuilder ob(*other);
    TSFRowItem* src = ob.DxGc(QStringLiteral("住宅楼"));
    TSFRowItem* tpl = ob.FyMbb(src, QStringLiteral("X1"), QStringLiteral("单项模板"));
    ob.FyXm(tpl, QStringLiteral("直接费"), QStringLiteral("E1"));
    ob.DwGc(src, QStringLiteral("安装"));
    ob.DwGc(src, QStringLiteral("土建"));

    // The source belongs to another project but the copy is made in fd, so the copy is read below
    // with this project's fields.
    TSFRowItem* copy = Imp().CopyAt(src, -1, false);
    ASSERT_NE(copy, nullptr);
    TSFRowItem* mb = copy->QueryAggObjByName(QStringLiteral("FyMb"));
    ASSERT_NE(mb, nullptr);
    ASSERT_EQ(mb->Count(), 1);
    EXPECT_EQ(mb->GetChildren(0)->GetPropAsString(f.FyMbb.Mc), QStringLiteral("单项模板"));
    // The one child is the fee item 直接费: a template is copied with its content.
    EXPECT_EQ(mb->GetChildren(0)->Count(), 1);
    ASSERT_EQ(copy->Count(), 2);
    EXPECT_EQ(Text(copy->GetChildren(1), f.DwGc.Mc), QStringLiteral("土建"));
    // The source is unchanged.
    EXPECT_EQ(src->Count(), 2);
}

// The other items of a single project are copied by their object: a bid file keeps the rows it
// took over from its tender and adds the source's own rows.
TEST_F(DxGcTest, CopiedOtherItemsKeepTheTendersRowsInABidFile)
{
    auto tender = Project(QStringLiteral("tender.kys"));
    auto bid = Project(QStringLiteral("bid.kys"), fwkTb);
    TPricingProjectBuilder tb(*tender);
    TPricingProjectBuilder bb(*bid);
    // Builds the provisional-sum category with its rows and returns the category. Fields are taken
    // from the project passed in, because the helper serves both files. A filled Guid stands for a
    // row from the tender, an empty one for the bidder's own.
    auto provisional = [](TdmlFileData& data, TPricingProjectBuilder& pb, TSFRowItem* dx,
                           std::initializer_list<std::pair<const char*, const char*>> rows) {
        const auto& fs = data.Fields();
        TSFRowItem* qtXm = pb.Set(dx->GetAggObj(fs.DxGc.QtXm), {});
        TSFRowItem* fl = pb.Add(qtXm, ClassId::QtXmFl, {{fs.QtXmFl.Lb, int(TQtXmLb::qxlZlJe)}, {fs.QtXmFl.Mc, QStringLiteral("暂列金额")}});
        for (const auto& [mc, guid] : rows)
            pb.Add(fl, ClassId::ZlJe, {{fs.ZlJe.Mc, QString::fromUtf8(mc)}, {fs.ZlJe.Guid, QString::fromUtf8(guid)}});
        return fl;
    };
    TSFRowItem* src = tb.DxGc(QStringLiteral("办公楼"));
    provisional(*tender, tb, src, {{"暂列一", "{A}"}, {"投标人暂列", ""}});
    TSFRowItem* dest = bb.DxGc(QStringLiteral("办公楼"));
    TSFRowItem* fl = provisional(*bid, bb, dest, {{"招标暂列", "{A}"}, {"旧的投标人暂列", ""}});

    // CopyDataFrom fills an existing single project, where CopyAt makes a new one. The row with
    // {A} keeps the bid's name and does not become 暂列一, while the old row without a Guid gives way
    // to the source's.
    bid->DxGcImp()->CopyDataFrom(dest, src, true);

    QStringList rows;
    // fl was fetched before the copy and is still used here, so the category row has to survive
    // it; the copy may replace only rows below it.
    for (int i = 0; i < fl->Count(); ++i)
        rows << fl->GetChildren(i)->GetPropAsString(bid->Fields().ZlJe.Mc);
    EXPECT_EQ(rows, (QStringList {QStringLiteral("招标暂列"), QStringLiteral("投标人暂列")}));
    EXPECT_EQ(bid->BizStateCount(bsDataFill), 0);
}

TEST_F(DxGcTest, RefusedSourcesCopyNothing)
{
    TSFRowItem* dx = b.DxGc(QStringLiteral("单项"));
    TSFRowItem* dw = b.DwGc(dx, QStringLiteral("土建"));
    // The source must be a single project: null and a unit project are refused with an exception,
    // by both copy methods where tried.
    EXPECT_THROW(Imp().CopyAt(nullptr, -1, false), EFDImpException);
    EXPECT_THROW(Imp().CopyAt(dw, -1, false), EFDImpException);
    EXPECT_THROW(Imp().CopyDataFrom(dx, dw, false), EFDImpException);
    // The count is still 1, so a refused copy leaves no half-made row behind, and neither state
    // stays raised after the exception.
    EXPECT_EQ(fd->QtGc()->Count(), 1);
    EXPECT_EQ(fd->BizStateCount(bsDataFill), 0);
    EXPECT_EQ(fd->BizStateCount(bsDataIsCopy), 0);
}

TEST_F(DxGcTest, SettingsComeFromTheMatchingUnitOrTheGroup)
{
    // The single project starts with bill kind 6 and so matches the second unit. Taking simply the
    // first unit would give 甲类 and tender kind 2.
    TSFRowItem* dx = b.DxGc(QStringLiteral("单项"), {.QdKind = 6});
    TSFRowItem* first = b.DwGc(dx, QStringLiteral("甲"), {.Kind = 1, .QdKind = 5, .ZtbKind = 2});
    TSFRowItem* second = b.DwGc(dx, QStringLiteral("乙"), {.Kind = 3, .QdKind = 6, .ZtbKind = 4});
    b.Set(first, {{f.DwGc.GcLx, QStringLiteral("甲类")}});
    b.Set(second, {{f.DwGc.GcLx, QStringLiteral("乙类")}});
    // This template has no Wh or GcLb yet. It receives both from the chosen unit's template,
    // although their codes D1 and U1 differ.
    TSFRowItem* own = b.FyMbb(dx, QStringLiteral("D1"));
    TSFRowItem* unitTpl = b.FyMbb(second, QStringLiteral("U1"));
    b.Set(unitTpl, {{f.FyMbb.Wh, QStringLiteral("沪建2016")}, {f.FyMbb.GcLb, QStringLiteral("土建")}});
    Imp().ResetGcDataByDwGc(dx);
    // The unit with the same bill kind is chosen; only empty kinds are filled, GcLx always.
    EXPECT_EQ(Int(dx, f.DxGc.QdKind), 6);
    EXPECT_EQ(Int(dx, f.DxGc.ZtbKind), 4);
    EXPECT_EQ(Int(dx, f.DxGc.Kind), 3);
    EXPECT_EQ(Text(dx, f.DxGc.GcLx), QStringLiteral("乙类"));
    EXPECT_EQ(Text(own, f.FyMbb.Wh), QStringLiteral("沪建2016"));
    EXPECT_EQ(Text(own, f.FyMbb.GcLb), QStringLiteral("土建"));

    // The group's settings overwrite where the unit's only fill gaps: ZtbKind goes from 4 to 7,
    // QdKind from 6 to 8 and Kind from 3 to 9.
    b.Group({{f.QtGc.ZtbKind, 7}, {f.QtGc.QdKind, 8}, {f.QtGc.Kind, 9}, {f.QtGc.GcLx, QStringLiteral("群体类")}});
    Imp().ResetGcDataByQtGc(dx);
    EXPECT_EQ(Int(dx, f.DxGc.ZtbKind), 7);
    EXPECT_EQ(Int(dx, f.DxGc.QdKind), 8);
    EXPECT_EQ(Int(dx, f.DxGc.Kind), 9);
    EXPECT_EQ(Text(dx, f.DxGc.GcLx), QStringLiteral("群体类"));
    // Without unit projects nothing changes.
    TSFRowItem* empty = b.DxGc(QStringLiteral("空"));
    Imp().ResetGcDataByDwGc(empty);
    EXPECT_EQ(Text(empty, f.DxGc.GcLx), QString());
}

} // namespace
