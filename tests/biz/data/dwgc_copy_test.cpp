// Copies of unit projects: within the single project (numbered names, the year rule), into
// another single project, from another open project (resources built first), the settings and
// fee templates that go with them, and sources that are gone or of the wrong class.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uDwGcDataImp.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet.h"

#include "uPricingProjectBuilder_Templates.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using file_schema::ClassId;

namespace {

struct DwGcCopyTest : PricingProjectTest {
    // Unit projects are made from the project templates, as the program does.
    std::shared_ptr<TBuilderGcTemplates> templates = std::make_shared<TBuilderGcTemplates>();
    DwGcCopyTest() { host->Templates = templates; }
    TFileDataImpRegistry registry = MakeRegistry();

    static TFileDataImpRegistry MakeRegistry()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        return r;
    }
    std::unique_ptr<TFileDataHandler> Project(const QString& name, int deGf = 0)
    {
        return NewProject(name, {.JjGf = jgk13Qd, .WorkKind = fwkZb, .DeGf = deGf}, &registry);
    }
    static TDwGcDataImp& Imp(TFileDataHandler& fd) { return dynamic_cast<TDwGcDataImp&>(*fd.DwGcImp()); }

    // A unit with two divisions (bills with norms and a resource line), its own template and a
    // default one, and a turnover-material setting.
    TSFRowItem* Fill(TPricingProjectBuilder& b, TSFRowItem* dx, const QString& mc)
    {
        const auto& fs = b.F();
        TSFRowItem* dw = b.DwGc(dx, mc, {.Kind = 1, .QdKind = 1, .JfMs = 2});
        b.Set(dw, {{fs.DwGc.GcLx, u"房屋建筑"_s}});
        TSFRowItem* earth = b.Fb(dw, u"0101"_s, u"土方"_s);
        for (const char* bh : {"010101001001", "010101002001"}) {
            TSFRowItem* qd
                = b.Qd(earth, QString::fromLatin1(bh), {.Mc = u"挖土"_s + QString::fromLatin1(bh), .Sl = 3});
            b.FxGlj(
                b.De(qd, u"1-1"_s, {.Kind = 1, .Sl = 2}), u"R001"_s, {.Kind = 1, .Mc = u"人工"_s, .Hl = 1.5});
        }
        TSFRowItem* wall = b.Fb(dw, u"0104"_s, u"砌筑"_s);
        b.Qd(wall, u"010401001001"_s, {.Mc = u"砖基础"_s});
        b.Set(b.FyMbb(dw, u"1"_s, u"本工程"_s), {{fs.FyMbb.SyFw, u"-"_s}});
        b.Set(b.FyMbb(dw, u"2"_s, u"缺省"_s), {{fs.FyMbb.SyFw, u"default"_s}});
        b.AddTo(dw, fs.DwGc.ZzCl, ClassId::ZzClFl, {{fs.ZzClFl.Mc, u"钢模板"_s}});
        // A unit of a bill file has its other items, as every new unit project of one does.
        TFileDataHandler::FileDataOfRow(dw)->QtXmImp()->InitDefData(b.Add(dw, ClassId::QtXm));
        return dw;
    }

    // The tree below a row as "class:Mc" lines, indented by depth.
    static void Dump(TSFRowItem* row, QStringList& out, int depth = 0)
    {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* c = row->GetChildren(i);
            TSFRowField* mc = c->GetFieldByName(u"Mc"_s);
            out << QString(depth * 2, u' ') + c->ClassDef()->DefName() + u':'
                    + (mc ? c->GetPropAsString(mc) : QString());
            Dump(c, out, depth + 1);
        }
    }
    static QStringList Dump(TSFRowItem* row)
    {
        QStringList out;
        Dump(row, out);
        return out;
    }
    // The classes of the tree below a row, indented by depth.
    static QStringList Shape(TSFRowItem* row, int depth = 0)
    {
        QStringList out;
        for (int i = 0; i < row->Count(); ++i) {
            out << QString(depth * 2, u' ') + row->GetChildren(i)->ClassDef()->DefName();
            out << Shape(row->GetChildren(i), depth + 1);
        }
        return out;
    }
    static QStringList Names(TSFRowItem* dx, TSFRowField* mc)
    {
        QStringList out;
        for (int i = 0; i < dx->Count(); ++i)
            out << dx->GetChildren(i)->GetPropAsString(mc);
        return out;
    }
    // The codes of the resources below the resource root, at any depth.
    static QStringList ResourceCodes(TFileDataHandler& fd, TSFRowItem* row)
    {
        QStringList out;
        for (int i = 0; row && i < row->Count(); ++i) {
            TSFRowItem* c = row->GetChildren(i);
            if (c->SFClassDef() == fd.Class(ClassId::Glj))
                out << c->GetPropAsString(fd.Fields().Glj.Bh);
            out << ResourceCodes(fd, c);
        }
        return out;
    }
    static TSFRowItem* Agg(TSFRowItem* row, TSFRowField* field) { return row->QueryAggObj(field); }
};

} // namespace

TEST_F(DwGcCopyTest, NamesOfCopiesInTheSameSingleProject)
{
    auto fd = Project(u"names.kys"_s);
    TPricingProjectBuilder b {*fd};
    const auto& mc = fd->Fields().DwGc.Mc;
    TSFRowItem* dx = b.DxGc(u"单项"_s);
    struct Case {
        QStringList taken;
        QString name;
        QString expected;
    };
    const Case cases[] = {
        {{u"办公楼2019"_s}, u"办公楼2019"_s, u"办公楼2019-1"_s}, // a year: "-1", taken or not
        {{u"办公楼2019"_s, u"办公楼2019-1"_s}, u"办公楼2019"_s, u"办公楼2019-1"_s},
        {{u"土建3"_s}, u"土建3"_s, u"土建1"_s}, // digits stripped, counting from 1
        {{u"土建3"_s, u"土建1"_s}, u"土建3"_s, u"土建2"_s},
        {{u"土建1800"_s}, u"土建1800"_s, u"土建1"_s}, // four digits, but no year
        {{u"1号楼"_s}, u"1号楼"_s, u"2号楼"_s}, // the number before "号" goes up
        {{u"1号楼3"_s, u"2号楼"_s}, u"1号楼3"_s, u"3号楼"_s},
        {{u"道路"_s}, QString(), u"道路1"_s}, // no name: the last unit's
    };
    for (const Case& c : cases) {
        while (dx->Count() > 0)
            dx->DeleteItem(0);
        for (const QString& t : c.taken)
            b.Add(dx, ClassId::DwGc, {{mc, t}});
        EXPECT_EQ(Imp(*fd).GetNewDwGcMc(c.name, dx), c.expected) << c.name.toStdString();
    }
}

TEST_F(DwGcCopyTest, ACopyInItsOwnSingleProjectIsNumberedAndHoldsTheWholeContent)
{
    auto fd = Project(u"own.kys"_s);
    TPricingProjectBuilder b {*fd};
    const auto& fs = fd->Fields();
    TSFRowItem* dx = b.DxGc(u"单项"_s);
    TSFRowItem* src = Fill(b, dx, u"土建3"_s);

    TSFRowItem* copy = Imp(*fd).CopyAt(dx, src, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Names(dx, fs.DwGc.Mc), (QStringList {u"土建1"_s, u"土建3"_s}));
    EXPECT_EQ(Dump(copy), Dump(src));
    EXPECT_EQ(copy->GetPropAsString(fs.DwGc.GcLx), u"房屋建筑"_s);
    EXPECT_EQ(copy->GetPropAsInteger(fs.DwGc.Kind), 1);
    // Copied divisions keep no identity; the business state is balanced again.
    EXPECT_TRUE(b.FbFx(copy)->GetChildren(0)->GetPropAsString(fs.Fb.Guid).isEmpty());
    EXPECT_EQ(fd->BizStateCount(bsDataFill), 0);
    // Settings and templates came along.
    EXPECT_EQ(Dump(Agg(copy, fs.DwGc.FyMb)), Dump(Agg(src, fs.DwGc.FyMb)));
    EXPECT_EQ(Dump(Agg(copy, fs.DwGc.ZzCl)), Dump(Agg(src, fs.DwGc.ZzCl)));

    // Appended with a negative position; into another single project the name stays.
    TSFRowItem* again = Imp(*fd).CopyAt(dx, src, -5);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Names(dx, fs.DwGc.Mc), (QStringList {u"土建1"_s, u"土建3"_s, u"土建2"_s}));
    TSFRowItem* other = b.DxGc(u"另一单项"_s);
    TSFRowItem* moved = Imp(*fd).CopyAt(other, src, -1);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->GetPropAsString(fs.DwGc.Mc), u"土建3"_s);
}

TEST_F(DwGcCopyTest, ACopyFromAnotherProjectBuildsItsResourcesFirst)
{
    auto from = Project(u"from.kys"_s);
    auto to = Project(u"to.kys"_s);
    TPricingProjectBuilder sb {*from};
    TPricingProjectBuilder db {*to};
    TSFRowItem* src = Fill(sb, sb.DxGc(u"单项"_s), u"办公楼2019"_s);
    TSFRowItem* dx = db.DxGc(u"目标"_s);
    db.DwGc(dx, u"办公楼2019"_s);
    ASSERT_EQ(db.FindGlj(u"R001"_s), nullptr);
    const QStringList before = Dump(src);

    TSFRowItem* copy = Imp(*to).CopyAt(dx, src, -1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(TFileDataHandler::FileDataOfRow(copy), to.get());
    EXPECT_EQ(copy->GetPropAsString(to->Fields().DwGc.Mc), u"办公楼2019"_s) << "another single project";
    // The source's resources were built into this project first (project resources of another
    // project take supplementary codes here).
    EXPECT_FALSE(ResourceCodes(*to, db.GljRoot()).isEmpty());
    EXPECT_EQ(Shape(copy), Shape(src));
    EXPECT_EQ(Dump(src), before) << "the source is left as it was";
    EXPECT_EQ(to->BizStateCount(bsDataFill), 0);
    EXPECT_EQ(from->BizStateCount(bsDataFill), 0);
}

TEST_F(DwGcCopyTest, SettingsFollowOnlyBetweenEqualNormStandards)
{
    auto from = Project(u"from.kys"_s, int(jgk16De));
    auto same = Project(u"same.kys"_s, int(jgk16De));
    auto other = Project(u"other.kys"_s, int(jgk2kDe));
    TPricingProjectBuilder sb {*from};
    TSFRowItem* src = Fill(sb, sb.DxGc(u"单项"_s), u"土建"_s);
    for (auto* target : {same.get(), other.get()}) {
        TPricingProjectBuilder tb {*target};
        const auto& fs = target->Fields();
        TSFRowItem* dw = tb.DwGc(tb.DxGc(u"单项"_s), u"土建"_s);
        // The unit's own template is refilled in place; the others are replaced.
        TSFRowItem* own = tb.Set(tb.FyMbb(dw, u"9"_s, u"旧本工程"_s), {{fs.FyMbb.SyFw, u"-"_s}});
        tb.Set(tb.FyMbb(dw, u"8"_s, u"旧其他"_s), {{fs.FyMbb.SyFw, u"1,2"_s}});

        EXPECT_TRUE(Imp(*target).CopyGcData(dw, src, false));
        TSFRowItem* list = Agg(dw, fs.DwGc.FyMb);
        ASSERT_EQ(list->Count(), 2);
        EXPECT_EQ(list->GetChildren(0), own);
        EXPECT_EQ(own->GetPropAsString(fs.FyMbb.Mc), u"本工程"_s);
        EXPECT_EQ(list->GetChildren(1)->GetPropAsString(fs.FyMbb.SyFw), u"default"_s);
        EXPECT_EQ(dw->GetPropAsString(fs.DwGc.GcLx), u"房屋建筑"_s);
        TSFRowItem* zzCl = Agg(dw, fs.DwGc.ZzCl);
        if (target == same.get())
            EXPECT_EQ(zzCl ? zzCl->Count() : 0, 1);
        else
            EXPECT_EQ(zzCl ? zzCl->Count() : 0, 0) << "norm standards differ";
    }
}

TEST_F(DwGcCopyTest, SourcesThatAreGoneOrNoUnitGiveNothing)
{
    auto from = Project(u"from.kys"_s);
    auto to = Project(u"to.kys"_s);
    TPricingProjectBuilder sb {*from};
    TPricingProjectBuilder db {*to};
    TSFRowItem* sdx = sb.DxGc(u"单项"_s);
    TSFRowItem* src = Fill(sb, sdx, u"土建"_s);
    TSFRowItem* dx = db.DxGc(u"目标"_s);

    // Not a unit project, or no row at all: an assertion, and no row made.
    EXPECT_THROW(Imp(*to).CopyAt(dx, sdx, -1), Exception);
    EXPECT_THROW(Imp(*to).CopyAt(dx, nullptr, -1), Exception);
    EXPECT_THROW(Imp(*to).CopyAt(nullptr, src, -1), Exception);
    EXPECT_EQ(dx->Count(), 0);

    // Not below a single project: nothing.
    EXPECT_EQ(Imp(*to).CopyAt(to->QtGc(), src, -1), nullptr);
    EXPECT_FALSE(Imp(*to).CopyGcData(nullptr, src, false));

    // A unit no longer in its project: nil, never a partial tree.
    TSFRowItems held;
    held.Add(src);
    sdx->DeleteItem(src->Index());
    EXPECT_EQ(Imp(*to).CopyAt(dx, src, -1), nullptr);
    EXPECT_EQ(dx->Count(), 0);
    EXPECT_EQ(to->BizStateCount(bsDataFill), 0);
}

TEST_F(DwGcCopyTest, ACopyFromAClosedProjectGivesNothing)
{
    auto from = Project(u"from.kys"_s);
    auto to = Project(u"to.kys"_s);
    TPricingProjectBuilder db {*to};
    TSFRowItem* dx = db.DxGc(u"目标"_s);
    TSFRowItems held;
    {
        TPricingProjectBuilder sb {*from};
        held.Add(Fill(sb, sb.DxGc(u"单项"_s), u"土建"_s));
    }
    from->sdFile().Close();
    EXPECT_EQ(Imp(*to).CopyAt(dx, static_cast<TSFRowItem*>(held[0]), -1), nullptr);
    EXPECT_EQ(dx->Count(), 0);
}

// Copying content into a unit project makes it this project's own: outside bid files the unit
// and the exchange rows below it lose their exchange identity; a bid file keeps the identities
// that tie it to its tender.
TEST_F(DwGcCopyTest, ContentCopiedIntoAUnitClearsItsExchangeIdentityOutsideBidFiles)
{
    const struct {
        TFileWorkKind Kind;
        bool Cleared;
    } cases[] = {{fwkZb, true}, {fwkTb, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Kind));
        auto fd = NewProject(u"id.kys"_s, {.JjGf = jgk13Qd, .WorkKind = c.Kind}, &registry);
        TPricingProjectBuilder b {*fd};
        const auto& fs = fd->Fields();
        TSFRowItem* dx = b.DxGc(u"单项"_s);
        TSFRowItem* src = Fill(b, dx, u"土建"_s);
        TSFRowItem* dest = b.DwGc(dx, u"目标"_s, {.Kind = 1, .QdKind = 1, .JfMs = 2});
        b.Set(dest, {{fs.DwGc.Guid, u"{unit}"_s}, {fs.DwGc.Xh, u"7"_s}});
        TSFRowItem* own = b.Fb(dest, u"09"_s, u"原有"_s);
        b.Set(own, {{fs.Fb.Guid, u"{own}"_s}});

        Imp(*fd).CopyAllData(dest, src);

        EXPECT_EQ(dest->GetPropAsString(fs.DwGc.Guid).isEmpty(), c.Cleared);
        if (c.Cleared) {
            EXPECT_EQ(Dump(b.FbFx(dest)), Dump(b.FbFx(src)));
        } else {
            // The bid file merged the source into its own division, which stays tied to the tender.
            ASSERT_FALSE(own->Deleted());
            EXPECT_EQ(own->GetPropAsString(fs.Fb.Guid), u"{own}"_s);
        }
        EXPECT_EQ(fd->BizStateCount(bsDataFill), 0);
    }
}
