// The walk, step 5: the checks before export. The priced project gives no finding; a copy with
// planted faults gives exactly those faults, each with its text; the code repair mends the
// overused code stems it may and leaves the rest of the project as it was.
#include "acceptance_file_helpers.h"

#include "uIntf_FileDataImps.h"
#include "uPricingProjectBuilder.h"

#include <QFile>
#include <QRegularExpression>

using file_schema::ClassId;

namespace acceptance_check {

using namespace acceptance_file;

struct CheckWalk : TAcceptanceFileTest {
    // The priced small project, built afresh for each test: the faults go into a copy of the
    // walk's project, never into one another test reads.
    acceptance::TSmallProject Priced()
    {
        acceptance::TSmallProject p = BuildSmall(u"small.kys"_s);
        EXPECT_NE(p.File, nullptr);
        return p;
    }
};

// One finding as "kind|message|path".
QString Line(const TCheckResultItem& item)
{
    return u"%1|%2|%3"_s.arg(int(item.ResultKind)).arg(item.Msg, item.Path);
}

QStringList Findings(TFileDataHandler& fd, TCheckWorkKind kind, int* counted = nullptr)
{
    TCheckResults results;
    const int n = fd.Checker()->Check(kind, fd.QtGc(), results, {}, false, {});
    if (counted)
        *counted = n;
    QStringList lines;
    for (const TCheckResultItem& item : results)
        lines << Line(item);
    return lines;
}

QString Str(TSFRowItem* row, const char* field)
{
    return row->GetPropAsString(row->GetFieldByName(QString::fromLatin1(field)));
}

void Put(TFileDataHandler& fd, TSFRowItem* row, std::initializer_list<std::pair<const char*, TSVariant>> values)
{
    TSFDataSet& ds = fd.sdFile();
    ASSERT_TRUE(ds.Edit(row));
    for (const auto& [name, value] : values)
        row->SetPropValue(row->GetFieldByName(QString::fromLatin1(name)), value);
    ASSERT_EQ(ds.Post(), 0);
}

// The path of a bill as the check run names it: single project, unit project, the division
// list, the division, code and name.
QString BillPath(TSFRowItem* qd)
{
    QStringList labels;
    labels << Str(qd, "Bh") + u' ' + Str(qd, "Mc");
    for (TSFRowItem* row = qd->SFParent(); row; row = row->SFParent()) {
        const QString cls = row->SFClassDef()->DefName();
        if (cls == u"Fb" || cls == u"DwGc" || cls == u"DxGc")
            labels.prepend(Str(row, "Mc"));
        else if (cls == u"FbFx")
            labels.prepend(u"分部分项"_s);
    }
    return labels.join(u'\\');
}

} // namespace acceptance_check

using namespace acceptance_check;

const QString kGfCancelled = u"依据沪建招[2023]8号文, 应取消规费列项"_s;

TEST_F(CheckWalk, ThePricedProjectGivesNoFindingButTheStatutoryFeesOne)
{
    // The walk prices statutory fees in every unit's template; the rule on them is the one
    // finding a priced project of this standard gets, once per level that carries them.
    acceptance::TSmallProject p = Priced();
    ASSERT_NE(p.File, nullptr);
    for (TCheckWorkKind kind : {cwkCommon, cwkZb, cwkZbKzj}) {
        SCOPED_TRACE(int(kind));
        int counted = -1;
        const QStringList findings = Findings(*p.File, kind, &counted);
        EXPECT_FALSE(findings.isEmpty());
        for (const QString& line : findings)
            EXPECT_TRUE(line.startsWith(u"1|"_s + kGfCancelled + u'|')) << line.toStdString();
        EXPECT_EQ(counted, int(findings.size()));
        EXPECT_TRUE(p.File->CalcDiagnostics().Entries().empty());
    }
}

TEST_F(CheckWalk, EveryPlantedFaultIsFoundWithItsTextAndNothingElse)
{
    acceptance::TSmallProject p = Priced();
    ASSERT_NE(p.File, nullptr);
    TFileDataHandler& fd = *p.File;
    const QStringList clean = Findings(fd, cwkZbKzj);

    // The faults, each on a row of its own.
    ASSERT_GE(p.Qd.size(), 3u);
    ASSERT_GE(p.Qd[0].size(), 2u);
    ASSERT_FALSE(p.Qd[1].empty());
    ASSERT_FALSE(p.Qd[2].empty());
    TSFRowItem* original = p.Qd[0][0];
    TSFRowItem* duplicate = p.Qd[0][1];
    TSFRowItem* malformed = p.Qd[1][0];
    TSFRowItem* noUnit = p.Qd[2][0];
    ASSERT_NO_FATAL_FAILURE(Put(fd, duplicate, {{"Bh", Str(original, "Bh")}}));
    ASSERT_NO_FATAL_FAILURE(Put(fd, malformed, {{"Bh", u"A1"_s}}));
    ASSERT_NO_FATAL_FAILURE(Put(fd, noUnit, {{"Dw", QString()}}));
    TSFRowItem* unpriced = nullptr;
    {
        TPricingProjectBuilder b(fd);
        unpriced = b.Qd(p.Qd[2][0]->SFParent(), Str(p.Qd[2][0], "Bh").left(9) + u"099"_s,
            {.Mc = u"未组价子目"_s, .Dw = u"m3"_s, .OrigBh = Str(p.Qd[2][0], "Bh").left(9), .Sl = 1});
        b.XmTz(unpriced, u"部位"_s, u"道路"_s);
    }
    ASSERT_EQ(Str(duplicate, "Bh"), Str(original, "Bh"));
    ASSERT_EQ(Str(malformed, "Bh"), u"A1"_s);
    ASSERT_EQ(Str(noUnit, "Dw"), QString());
    // A fee item of the road unit's own template that names an element nothing defines: the
    // recalculation records the failed expression in the diagnostic list.
    TSFRowItem* fyXm = nullptr;
    {
        TSFRowItem* fyMb = p.DwGc[2]->QueryAggObj(fd.Fields().DwGc.FyMb);
        ASSERT_NE(fyMb, nullptr);
        for (int i = 0; i < fyMb->Count() && !fyXm; ++i) {
            TSFRowItem* fyMbb = fyMb->GetChildren(i);
            if (Str(fyMbb, "SyFw") != u"-")
                continue;
            // The last item that is worked out from an expression, after the statutory fees.
            for (int j = fyMbb->Count() - 1; j >= 0 && !fyXm; --j)
                if (TSFRowItem* item = fyMbb->GetChildren(j); item->Count() == 0 && !Str(item, "Bds").isEmpty())
                    fyXm = item;
        }
    }
    ASSERT_NE(fyXm, nullptr) << "the unit's main fee template";
    const QString failedBds = Str(fyXm, "Bds") + u"+QQQ"_s;
    ASSERT_NO_FATAL_FAILURE(Put(fd, fyXm, {{"Bds", failedBds}}));
    ASSERT_TRUE(RecalcProject(fd));
    ASSERT_EQ(fd.CalcDiagnostics().Count(), 1);

    QStringList found = Findings(fd, cwkZbKzj);
    for (const QString& line : clean)
        EXPECT_TRUE(found.removeOne(line)) << "lost: " << line.toStdString();
    const QStringList expected {
        u"1|清单编号重复|%1(2)"_s.arg(BillPath(original)),
        u"1|清单编号重复|%1(2)"_s.arg(BillPath(duplicate)),
        u"1|清单编码暂时不符合当前清单标准接口规范, 建议转成临时编码|%1"_s.arg(BillPath(malformed)),
        u"1|请输入清单单位|%1"_s.arg(BillPath(noUnit)),
        u"1|清单未组价|%1"_s.arg(BillPath(unpriced)),
        // The unit's fee row shows the name of its fee item: the finding stands at that row.
        u"1|计算式[%1]有误: [QQQ]: 无法识别的标识符|%2\\%3\\%4"_s.arg(
            failedBds, Str(p.DxGc[1], "Mc"), Str(p.DwGc[2], "Mc"), Str(fyXm, "Mc")),
    };
    QStringList sortedFound = found;
    sortedFound.sort();
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    EXPECT_EQ(sortedFound, sortedExpected);
}

TEST_F(CheckWalk, TheCodeRepairMovesOverusedStemsAndChangesNothingElse)
{
    acceptance::TSmallProject p = Priced();
    ASSERT_NE(p.File, nullptr);
    TFileDataHandler& fd = *p.File;
    ASSERT_FALSE(p.Qd[2].empty());
    ASSERT_GE(p.Qd[0].size(), 2u);
    // The outdoor works count 500 times; a second bill there shares the stem of the first, so
    // the stem is used 1000 times. A duplicate and a malformed code stand beside them.
    TSFRowItem* first = p.Qd[2][0];
    const QString stem = Str(first, "Bh").left(9);
    ASSERT_NO_FATAL_FAILURE(Put(fd, p.DxGc[1], {{"Fys", 500}}));
    TSFRowItem* second = nullptr;
    {
        TPricingProjectBuilder b(fd);
        second = b.Qd(first->SFParent(), stem + u"002"_s,
            {.Mc = Str(first, "Mc"), .Dw = Str(first, "Dw"), .OrigBh = stem, .Sl = 2});
        b.XmTz(second, u"部位"_s, u"人行道"_s);
    }
    ASSERT_NO_FATAL_FAILURE(Put(fd, p.Qd[0][1], {{"Bh", Str(p.Qd[0][0], "Bh")}}));
    ASSERT_NO_FATAL_FAILURE(Put(fd, p.Qd[1][0], {{"Bh", u"A1"_s}}));
    ASSERT_TRUE(RecalcProject(fd));

    const QStringList before = Findings(fd, cwkZb);
    const QString overused = u"2|同一个清单编号使用次数超过999次|%1(1000)"_s;
    const QStringList overuse {overused.arg(BillPath(first)), overused.arg(BillPath(second))};
    for (const QString& line : overuse)
        EXPECT_TRUE(before.contains(line)) << line.toStdString() << "\n" << before.join(u'\n').toStdString();
    const QString figures = DumpFigures(fd);
    const QString firstBh = Str(first, "Bh");
    const QString secondBh = Str(second, "Bh");

    IDataChecker& checker = *fd.Checker();
    EXPECT_EQ(checker.CalcCountOfNeedAutoRepairQdBh(), 2);
    EXPECT_EQ(checker.RepairQdBh(), 2);
    EXPECT_EQ(checker.CalcCountOfNeedAutoRepairQdBh(), 0);

    // Each moved to a free stem of its own: 500 and 500 more would reach 1000 again.
    const QString firstStem = Str(first, "OrigBh");
    const QString secondStem = Str(second, "OrigBh");
    EXPECT_NE(firstStem, stem);
    EXPECT_NE(secondStem, stem);
    EXPECT_NE(firstStem, secondStem);
    EXPECT_TRUE(Str(first, "Bh").startsWith(firstStem));
    EXPECT_TRUE(Str(second, "Bh").startsWith(secondStem));
    // The duplicate and the malformed code are not the repair's: they stay as they were.
    EXPECT_EQ(Str(p.Qd[0][1], "Bh"), Str(p.Qd[0][0], "Bh"));
    EXPECT_EQ(Str(p.Qd[1][0], "Bh"), u"A1"_s);

    // Nothing else of the project changed: the figures differ in the two bills' lines and in
    // the code sequence of each new stem, which the bill object keeps to give the next code.
    const QStringList was = figures.split(u'\n');
    const QStringList now = DumpFigures(fd).split(u'\n');
    QStringList added, removed;
    for (const QString& line : now)
        if (!was.contains(line))
            added << line.trimmed();
    for (const QString& line : was)
        if (!now.contains(line))
            removed << line.trimmed();
    auto bill = [](const QString& line, const QString& bh) {
        return line.startsWith(u"Qd "_s) && line.contains(u" Bh="_s + bh + u' ');
    };
    ASSERT_EQ(removed.size(), 2) << removed.join(u'\n').toStdString();
    EXPECT_TRUE(bill(removed[0], firstBh)) << removed[0].toStdString();
    EXPECT_TRUE(bill(removed[1], secondBh)) << removed[1].toStdString();
    ASSERT_EQ(added.size(), 4) << added.join(u'\n').toStdString();
    QStringList sequences, bills;
    for (const QString& line : added)
        (line.startsWith(u"QdSequence "_s) ? sequences : bills) << line;
    EXPECT_EQ(sequences.size(), 2);
    for (const QString& newStem : {firstStem, secondStem})
        EXPECT_EQ(sequences.filter(u"QdBh="_s + newStem + u' ').size(), 1) << newStem.toStdString();
    ASSERT_EQ(bills.size(), 2);
    EXPECT_TRUE(bill(bills[0], Str(first, "Bh"))) << bills[0].toStdString();
    EXPECT_TRUE(bill(bills[1], Str(second, "Bh"))) << bills[1].toStdString();
    // Apart from code and stem, and what is read from them (the code shown before the name, the
    // library key of a bill without its own), the bills hold what they held.
    auto withoutCodes = [](QString line) {
        return line.remove(QRegularExpression(u" (Bh|OrigBh|BhMc|SysKey_)=\\S+"_s));
    };
    EXPECT_EQ(withoutCodes(bills[0]), withoutCodes(removed[0]));
    EXPECT_EQ(withoutCodes(bills[1]), withoutCodes(removed[1]));

    // The checks now find the rest and no overuse.
    QStringList after = Findings(fd, cwkZb);
    QStringList expected = before;
    for (const QString& line : overuse)
        expected.removeAll(line);
    auto renamed = [&](QString line) {
        return line.replace(firstBh, Str(first, "Bh")).replace(secondBh, Str(second, "Bh"));
    };
    for (QString& line : expected)
        line = renamed(line);
    after.sort();
    expected.sort();
    EXPECT_EQ(after, expected);
}
