// The batched build of the resource summary against the row-by-row links: two projects made
// alike, one linked line by line, the other in one batch, give the same summary rows, in the
// same places and order, with the same keys, ids, references and owner-supply values; the
// batch goes back in one undo step.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataImpRegistry.h"
#include "uGljHzDataImp.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Resources.h"
#include "uSCommand.h"
#include "uSFDataSet.h"
#include "ubizClasses.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using file_schema::ClassId;

namespace gljhz_build_test {

TFileDataImpRegistry MakeRegistry()
{
    TFileDataImpRegistry r;
    InstallBizDataImps(r);
    return r;
}

// Two single projects, three unit projects; codes repeated within a norm, across norms of a
// bill, across bills and unit projects; equipment (kind 5) beside materials; an owner-supplied
// resource; a tender material whose bill row exists before the build; a line without
// resource. The lines in tree order.
std::vector<TSFRowItem*> MakeProject(TFileDataHandler& fd, TPricingProjectBuilder& b)
{
    const auto& fs = fd.Fields();
    AddResource(b, u"R001"_s, {{fs.Glj.Kind, 1}, {fs.Glj.Mc, u"综合工日"_s}});
    AddResource(b, u"C001"_s, {{fs.Glj.Kind, 2}, {fs.Glj.Mc, u"水泥"_s}, {fs.Glj.JgKind, 9}});
    AddResource(b, u"C002"_s, {{fs.Glj.Kind, 2}, {fs.Glj.Mc, u"砂"_s}});
    AddResource(b, u"S001"_s, {{fs.Glj.Kind, 5}, {fs.Glj.Mc, u"水泵"_s}});
    AddResource(b, u"J001"_s, {{fs.Glj.Kind, 3}, {fs.Glj.Mc, u"搅拌机"_s}});
    AddResource(b, u"_ZBCL001"_s, {{fs.Glj.Kind, 2}, {fs.Glj.Mc, u"钢筋"_s}, {fs.Glj.GljMark, 1}});
    std::vector<TSFRowItem*> lines;
    auto line = [&](TSFRowItem* de, const QString& bh, int kind) { lines.push_back(AddFxGljLine(b, de, bh, kind)); };
    int unit = 0;
    for (const QString& dxName : {u"一标段"_s, u"二标段"_s}) {
        TSFRowItem* dx = b.DxGc(dxName);
        const int units = dxName == u"一标段"_s ? 2 : 1;
        for (int w = 0; w < units; ++w, ++unit) {
            TSFRowItem* dw = b.DwGc(dx, u"单位%1"_s.arg(unit), {.Kind = 1});
            TSFRowItem* fb = b.Fb(dw, u"101"_s);
            TSFRowItem* qd1 = b.Qd(fb, u"0101010010%1"_s.arg(unit * 2 + 1, 2, 10, QChar(u'0')), {.Sl = 2});
            TSFRowItem* qd2 = b.Qd(fb, u"0101010010%1"_s.arg(unit * 2 + 2, 2, 10, QChar(u'0')), {.Sl = 3});
            // The tender material of the first bill is in its summary already.
            if (TSFRowItem* zb = fd.sdFile().FindObject(u"_ZBCL001"_s, true))
                fd.GljHzImp()->AddHzRow(zb, qd1, nullptr);
            TSFRowItem* de1 = b.De(qd1, u"1-1"_s, {.Kind = 1});
            TSFRowItem* de2 = b.De(qd1, u"1-2"_s, {.Kind = 1});
            TSFRowItem* de3 = b.De(qd2, u"1-3"_s, {.Kind = 1});
            line(de1, u"C002"_s, 2);
            line(de1, u"R001"_s, 1);
            line(de1, u"C002"_s, 2);
            line(de1, u"_ZBCL001"_s, 2);
            line(de2, unit == 1 ? u"S001"_s : u"C001"_s, unit == 1 ? 5 : 2);
            line(de2, u"J001"_s, 3);
            line(de2, u"C002"_s, 2);
            line(de3, u"C001"_s, 2);
            line(de3, u"NOSUCH"_s, 2);
            line(de3, u"R001"_s, 1);
        }
    }
    return lines;
}

// Every category and summary row under the project, in tree order: the owner, the category,
// the row's id, key, code and values, and its referrers in order. Keys name their owner by
// record number: with `stable` a key is written as its owner's Id64 and the code, and whether
// the dictionary finds the row by it, the form two sessions of one file compare.
QStringList DumpSummaries(TFileDataHandler& fd, bool stable = false)
{
    auto keyText = [&](const QString& key) {
        if (!stable)
            return key;
        TSFRowItem* row = key.isEmpty() ? nullptr : fd.sdFile().FindObject(key, true);
        if (!row)
            return u"<none>"_s;
        return u"%1.%2"_s.arg(TGljHzDataImp::OwnerOf(row)->Id64()).arg(row->GetPropAsString(fd.Fields().GljHz.Bh));
    };
    auto ownerText = [&](TSFRowItem* owner) { return stable ? QString::number(owner->Id64()) : owner->GetKey(); };
    const auto& h = fd.Fields().GljHz;
    TSFClass* hzClass = fd.Class(ClassId::GljHz);
    TSFClass* lbClass = fd.Class(ClassId::GljLb);
    QStringList out;
    ForEachStoredRow(fd.QtGc(), [&](TSFRowItem* row) {
        if (row->SFClassDef() == lbClass) {
            out << u"LB %1 %2 under %3"_s.arg(row->GetPropAsInteger(fd.Fields().GljLb.Kind))
                       .arg(row->GetPropAsString(fd.Fields().GljLb.Mc), ownerText(TGljHzDataImp::OwnerOf(row)));
            return;
        }
        if (row->SFClassDef() != hzClass)
            return;
        QStringList referrers;
        for (TSFRowItem* r : fd.sdFile().GetReferList(row->GetKey()))
            referrers << u"%1:%2"_s.arg(r->SFClassDef()->Name()).arg(r->Id64());
        out << u"HZ id=%1 key=%2 bh=%3 lb=%4 kind=%5 mark=%6 allJg=%7 jgl=%8 jgl2=%9 up=%10 refs=[%11]"_s
                   .arg(row->Id64())
                   .arg(keyText(row->GetKey()), row->GetPropAsString(h.Bh), row->GetPropAsString(h.Lb))
                   .arg(row->GetPropAsInteger(h.Kind))
                   .arg(row->GetPropAsInteger(h.GljMark))
                   .arg(row->GetPropAsInteger(h.AllJg))
                   .arg(row->GetPropAsFloat(h.Jgl))
                   .arg(row->GetPropAsFloat(h.Jgl2))
                   .arg(keyText(row->GetLookupKey(h.UpLevelGljHz)), referrers.join(u','));
    });
    return out;
}

// The first line where two dumps differ, for a readable failure; empty when they are equal.
QString FirstDifference(const QStringList& got, const QStringList& expected)
{
    for (qsizetype i = 0; i < std::max(got.size(), expected.size()); ++i) {
        const QString a = i < got.size() ? got[i] : u"<none>"_s;
        const QString b = i < expected.size() ? expected[i] : u"<none>"_s;
        if (a != b)
            return u"line %1:\n  got      %2\n  expected %3"_s.arg(i).arg(a, b);
    }
    return {};
}

struct GljHzBuildTest : PricingProjectTest {
    TFileDataImpRegistry registry = MakeRegistry();

    // Two alike projects: `one` is linked row by row, `all` in a batch, and their summaries
    // compared.
    struct TTwins {
        std::unique_ptr<TFileDataHandler> one, all;
        std::vector<TSFRowItem*> lines1, lines2;
    };
    TTwins MakeTwins()
    {
        TTwins t;
        t.one = NewProject(u"one.kys"_s, {.JjGf = jgk16De, .WorkKind = fwkYs}, &registry);
        t.all = NewProject(u"all.kys"_s, {.JjGf = jgk16De, .WorkKind = fwkYs}, &registry);
        TPricingProjectBuilder b1(*t.one);
        TPricingProjectBuilder b2(*t.all);
        t.lines1 = MakeProject(*t.one, b1);
        t.lines2 = MakeProject(*t.all, b2);
        return t;
    }
};

} // namespace gljhz_build_test

using namespace gljhz_build_test;

TEST_F(GljHzBuildTest, TheBatchGivesExactlyTheRowsOfTheRowByRowLinks)
{
    auto [one, all, lines1, lines2] = MakeTwins();
    ASSERT_EQ(DumpSummaries(*one), DumpSummaries(*all)) << "the two projects start alike";

    int linked = 0;
    for (TSFRowItem* line : lines1)
        linked += one->GljHzImp()->AddToUpLevelHz(line) ? 1 : 0;
    EXPECT_EQ(all->GljHzImp()->BuildHzRows(lines2), linked);
    EXPECT_EQ(linked, int(lines1.size()) - 3) << "the lines without resource are not linked";

    const QStringList expected = DumpSummaries(*one);
    const QStringList got = DumpSummaries(*all);
    EXPECT_EQ(FirstDifference(got, expected).toStdString(), "");
    // The fixture reaches every level, the equipment's category and the owner-supplied code.
    EXPECT_TRUE(expected.filter(u"bh=S001 lb="_s).size() >= 5);
    EXPECT_TRUE(expected.filter(u"LB 2 材料"_s).size() > 0);
    EXPECT_GT(expected.filter(u"bh=C001 "_s).size(), 0);

    // A second batch over the same lines finds every row and makes nothing.
    EXPECT_EQ(all->GljHzImp()->BuildHzRows(lines2), linked);
    EXPECT_EQ(FirstDifference(DumpSummaries(*all), expected).toStdString(), "");
}

TEST_F(GljHzBuildTest, SummaryRowsAndResourcesBuildTheLevelsAboveThemToo)
{
    // Rows of a summary (a single project's) and a mix of lines: each row climbs from its owner.
    auto [one, all, lines1, lines2] = MakeTwins();
    // The bills' tender rows first (they climb alone), then the lines in reverse order.
    auto order = [](TFileDataHandler& fd, std::vector<TSFRowItem*> lines) {
        std::vector<TSFRowItem*> rows;
        ForEachStoredRow(fd.QtGc(), [&](TSFRowItem* row) {
            if (row->SFClassDef() == fd.Class(ClassId::GljHz))
                rows.push_back(row);
        });
        rows.insert(rows.end(), lines.rbegin(), lines.rend());
        rows.push_back(nullptr);
        return rows;
    };
    lines1 = order(*one, lines1);
    lines2 = order(*all, lines2);
    int linked = 0;
    for (TSFRowItem* line : lines1)
        linked += one->GljHzImp()->AddToUpLevelHz(line) ? 1 : 0;
    EXPECT_EQ(all->GljHzImp()->BuildHzRows(lines2), linked);
    EXPECT_EQ(FirstDifference(DumpSummaries(*all), DumpSummaries(*one)).toStdString(), "");
}

TEST_F(GljHzBuildTest, TheBatchIsUndoneInOneStep)
{
    auto fd = NewProject(u"undo.kys"_s, {.JjGf = jgk16De, .WorkKind = fwkYs}, &registry);
    TPricingProjectBuilder b(*fd);
    const std::vector<TSFRowItem*> lines = MakeProject(*fd, b);
    const QStringList before = DumpSummaries(*fd);
    TSFDataSet& ds = fd->sdFile();
    ds.EnableLog = true;
    ASSERT_TRUE(ds.CmdMgr()->StartTransaction(u"汇总"_s, nullptr, nullptr));
    fd->GljHzImp()->BuildHzRows(lines);
    const QStringList built = DumpSummaries(*fd);
    ASSERT_GT(built.size(), before.size());
    ASSERT_TRUE(ds.CmdMgr()->Undo());
    EXPECT_EQ(FirstDifference(DumpSummaries(*fd), before).toStdString(), "");
    // The redo brings every row back whole: code, category text, keys and references.
    ASSERT_TRUE(ds.CmdMgr()->Redo());
    EXPECT_EQ(FirstDifference(DumpSummaries(*fd), built).toStdString(), "");
}

TEST_F(GljHzBuildTest, ABatchOverOwnersThatHaveSomeOfTheCodesMakesOnlyTheRest)
{
    // Some lines are linked one by one first, each of a different owner and level reach: the
    // batch then meets owners (and levels above) that hold some of its codes already, some
    // reached before and some after the first line of the code in the batch.
    auto [one, all, lines1, lines2] = MakeTwins();
    ASSERT_EQ(lines1.size(), lines2.size());
    // The last unit's first line, a middle line and the first unit's last line.
    const std::vector<size_t> early = {lines1.size() - 10, lines1.size() / 2, 9};
    for (size_t i : early) {
        ASSERT_TRUE(one->GljHzImp()->AddToUpLevelHz(lines1[i]));
        ASSERT_TRUE(all->GljHzImp()->AddToUpLevelHz(lines2[i]));
    }
    const QStringList partial = DumpSummaries(*all);
    ASSERT_EQ(FirstDifference(partial, DumpSummaries(*one)).toStdString(), "");

    int linked = 0;
    for (TSFRowItem* line : lines1)
        linked += one->GljHzImp()->AddToUpLevelHz(line) ? 1 : 0;
    EXPECT_EQ(all->GljHzImp()->BuildHzRows(lines2), linked);
    const QStringList expected = DumpSummaries(*one);
    EXPECT_GT(expected.size(), partial.size());
    EXPECT_EQ(FirstDifference(DumpSummaries(*all), expected).toStdString(), "");
}

TEST_F(GljHzBuildTest, TheSummaryComesBackFromSaveAndReopenAndARebuildChangesNothing)
{
    auto project = NewProject(u"golden.kys"_s, {.JjGf = jgk16De, .WorkKind = fwkYs}, &registry);
    {
        TPricingProjectBuilder b(*project);
        const std::vector<TSFRowItem*> lines = MakeProject(*project, b);
        project->GljHzImp()->BuildHzRows(lines);
        // Owner supply on a unit project's row, climbing to the single project and the group.
        TSFRowItem* unit = nullptr;
        ForEachStoredRow(project->QtGc(), [&](TSFRowItem* row) {
            if (!unit && row->SFClassDef() == project->Class(ClassId::GljHz)
                && row->GetPropAsString(project->Fields().GljHz.Bh) == u"C001"_s
                && TdmlFileData::RowToFileType(TGljHzDataImp::OwnerOf(row)) == fotDwGc)
                unit = row;
        });
        ASSERT_NE(unit, nullptr);
        b.Set(unit, {{project->Fields().GljHz.Sl, 4.0}});
        project->GljHzImp()->SetAsAllJg(unit);
        ASSERT_EQ(unit->GetPropAsInteger(project->Fields().GljHz.AllJg), 1);
    }
    const QStringList saved = DumpSummaries(*project, true);
    ASSERT_FALSE(saved.filter(u"allJg=1"_s).isEmpty());
    const QString path = SaveAndClose(project);

    std::unique_ptr<TFileDataHandler> reopened = Open(path, &registry);
    ASSERT_NE(reopened, nullptr);
    reopened->QtGc()->LoadStubs(true);
    EXPECT_EQ(FirstDifference(DumpSummaries(*reopened, true), saved).toStdString(), "");

    std::vector<TSFRowItem*> lines;
    ForEachStoredRow(reopened->QtGc(), [&](TSFRowItem* row) {
        if (row->SFClassDef() == reopened->Class(ClassId::FxGlj))
            lines.push_back(row);
    });
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(reopened->GljHzImp()->BuildHzRows(lines), 27);
    EXPECT_EQ(FirstDifference(DumpSummaries(*reopened, true), saved).toStdString(), "");
}
