// What an edit's own calculations reach, on the worked example: a rate typed into a fee
// template reprices the bills that use it; a norm quantity moves the resource summaries of the
// bill, the unit, the single project and the group; and the file-level whole recalculation
// settles stale figures from the leaves up. Each edit's undo gives back every figure.
#include "pricing_calc_test_helpers.h"
#include "uFileDataHelper_Codes.h"

namespace edit_followers_test {

using file_schema::ClassId;

struct EditFollowersTest : RowCalcTest {
    TGoldenPricingProject p = BuildGoldenPricingProject(b, *fd, TGoldenPrecision::CalcMode0);

    EditFollowersTest()
    {
        // The contents as typed, which the norm's rules evaluate again when its quantity moves.
        for (TSFRowItem* line : {p.R1, p.M1, p.J1})
            b.Set(line, {{f.FxGlj.HlExpr, QString::number(V(line, f.FxGlj.Hl))}});
    }

    // The project's figures: every stored float of every row below the group, in tree order
    // (data aggregates included), for comparing whole states.
    std::vector<std::pair<QString, double>> Figures()
    {
        std::vector<std::pair<QString, double>> out;
        std::function<void(TSFRowItem*, const QString&)> walk = [&](TSFRowItem* row, const QString& path) {
            TSClass* cls = row->SFClassDef();
            for (int i = 0; i < cls->Count(); ++i) {
                auto* field = static_cast<TSFRowField*>(cls->Fields(i));
                if (field->FieldType() == sftFloat && field->FieldOption() == rfoData && field->Active()
                    && field->DefClass() == row->ClassDef())
                    out.emplace_back(path + u'.' + field->FieldName(), row->GetPropAsFloat(field));
            }
            for (int i = 0; i < row->Count(); ++i)
                walk(row->GetChildren(i), path + u'/' + QString::number(i));
            for (int slot = 0; slot < row->AggFieldsCount(); ++slot)
                if (auto* sub = dynamic_cast<TSFRowItem*>(row->GetExtChildren(slot)))
                    walk(sub, path + QStringLiteral("/a") + QString::number(slot));
        };
        walk(fd->QtGc(), QStringLiteral("G"));
        return out;
    }
    void RecalcAll()
    {
        ds.Tasks().SetDisableTask(false);
        fd->FileDataImp()->RecalcAllDwGc();
        ASSERT_TRUE(ds.Tasks().ProcessTasks());
        ASSERT_FALSE(ds.Tasks().HaveUnFinishedTask());
    }
    void StartEdit(const char* name)
    {
        ds.EnableLog = true;
        ASSERT_TRUE(ds.CmdMgr()->StartTransaction(QString::fromLatin1(name), nullptr, nullptr));
    }
    void Undo()
    {
        ASSERT_TRUE(ds.CmdMgr()->Undo());
        ASSERT_TRUE(ds.Tasks().ProcessTasks());
    }
    // The summary row of `code` in a project row's or bill's summary.
    TSFRowItem* SummaryOf(TSFRowItem* owner, const char* code)
    {
        return fd->GljHzImp()->FindHzRow(
            owner->QueryAggObj(owner->GetFieldByName(QStringLiteral("GljHz"))), QString::fromLatin1(code));
    }
};

::testing::AssertionResult SameFigures(
    const std::vector<std::pair<QString, double>>& expected, const std::vector<std::pair<QString, double>>& actual)
{
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << expected.size() << " figures, now " << actual.size();
    QStringList differ;
    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != actual[i])
            differ << QStringLiteral("%1 %2 -> %3 %4")
                          .arg(expected[i].first)
                          .arg(expected[i].second, 0, 'g', 17)
                          .arg(actual[i].first)
                          .arg(actual[i].second, 0, 'g', 17);
    if (differ.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differ.mid(0, 30).join(u'\n').toStdString();
}

} // namespace edit_followers_test

using namespace edit_followers_test;

// A rate typed into the bill template's rate table (F1 0.10 -> 0.12) reprices the bill through
// its fee table, whether the template is the unit's default one or one named by scope:
// management 3077.13 x 0.12 = 369.2556, tax (3077.13 + 369.2556) x 0.09 = 310.174704, total
// 3756.560304, unit price 3756.560304 / 7 = 536.65, bill total 536.65 x 7 = 3756.55.
struct TemplateRateTest : EditFollowersTest, ::testing::WithParamInterface<const char*> { };

TEST_P(TemplateRateTest, ARateRepricesTheBillsThatUseItAndItsUndoRestoresThem)
{
    b.Set(p.FyMbb, {{f.FyMbb.SyFw, QString::fromUtf8(GetParam())}});
    Recalc(p.Qd);
    ASSERT_TRUE(Close(V(p.Qd, f.Qd.Zj), 3689.49));
    const auto before = Figures();

    StartEdit("rate");
    TSFRowItem* rates = p.FyMbb->GetAggObj(f.FyMbb.Flb);
    Edit(rates, {{rates->GetFieldByName(QStringLiteral("F1")), 0.12}});
    EXPECT_TRUE(Close(V(p.Qd, f.Qd.ZhDj), 536.65));
    EXPECT_TRUE(Close(V(p.Qd, f.Qd.Zj), 3756.55));
    EXPECT_TRUE(Close(V(p.Qd, f.Qd.GlfLr), 369.26));
    const std::vector<double> rows = FeeRows(p.Qd);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(Close(rows[1], 369.2556));
    EXPECT_TRUE(Close(rows[2], 310.174704));
    EXPECT_TRUE(Close(rows[3], 3756.560304));
    // The unit above the bill follows too.
    EXPECT_TRUE(Close(V(p.DwGc, f.DwGc.FbFxFy), 3756.55));

    Undo();
    EXPECT_TRUE(SameFigures(before, Figures()));
}

INSTANTIATE_TEST_SUITE_P(Scopes, TemplateRateTest, ::testing::Values("default", "清单"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        return std::string(info.index == 0 ? "DefaultTemplate" : "NamedTemplate");
    });

// The norm's quantity 7 -> 10 (typed as its expression, as the user does): the labour line's
// quantity 0.537 x 10 = 5.37 days reaches the bill's summary, the unit's, the single project's
// and the group's (3.759 before), with the amounts and the labour categories; the result is
// exactly what a full recalculation gives, and the undo gives back every figure.
TEST_F(EditFollowersTest, ANormQuantityMovesTheSummariesOfEveryLevel)
{
    fd->DeImp()->UpdateSlYz(p.De, false);
    for (TSFRowItem* line : {p.R1, p.M1, p.J1})
        ASSERT_TRUE(fd->GljHzImp()->AddToUpLevelHz(line));
    TSFRowItem* dx = p.DwGc->SFParent();
    TSFRowItem* const owners[] = {p.Qd, p.DwGc, dx, fd->QtGc()};
    std::vector<TSFRowItem*> labour;
    for (TSFRowItem* owner : owners) {
        labour.push_back(SummaryOf(owner, "R1"));
        ASSERT_NE(labour.back(), nullptr) << owner->ClassDef()->DefName().toStdString();
    }
    RecalcAll();
    for (TSFRowItem* row : labour) {
        EXPECT_TRUE(Close(V(row, f.GljHz.Sl), 3.759)) << row->SFParent()->SFParent()->ClassDef()->DefName().toStdString();
        EXPECT_TRUE(Close(V(row, f.GljHz.Hj), 422.89, 1e-9));
    }
    const auto before = Figures();

    StartEdit("norm quantity");
    Edit(p.De, {{f.De.SlExpr, QStringLiteral("10")}});
    fd->DeImp()->UpdateSlByExpr(p.De, false);
    RunTasks();
    ASSERT_TRUE(Close(V(p.De, f.De.Sl), 10));
    for (TSFRowItem* row : labour) {
        SCOPED_TRACE(row->SFParent()->SFParent()->ClassDef()->DefName().toStdString());
        EXPECT_TRUE(Close(V(row, f.GljHz.Sl), 5.37));
        // 5.37 x 112.5 = 604.125, to the cent.
        EXPECT_TRUE(Close(V(row, f.GljHz.Hj), 604.13, 1e-9));
        EXPECT_TRUE(Close(V(row->SFParent(), f.GljLb.Rgf), 604.13, 1e-9));
    }
    const auto edited = Figures();
    RecalcAll();
    EXPECT_TRUE(SameFigures(edited, Figures()));

    Undo();
    EXPECT_TRUE(SameFigures(before, Figures()));
}

// Stale totals on every level, from an analysed resource to the group and the summaries, are
// settled by the file-level whole recalculation alone.
TEST_F(EditFollowersTest, TheWholeRecalculationSettlesStaleFiguresFromTheLeavesUp)
{
    fd->DeImp()->UpdateSlYz(p.De, false);
    for (TSFRowItem* line : {p.R1, p.M1, p.J1})
        ASSERT_TRUE(fd->GljHzImp()->AddToUpLevelHz(line));
    RecalcAll();
    const auto settled = Figures();
    ASSERT_TRUE(Close(V(p.Qd, f.Qd.Zj), 3689.49));
    TSFRowItem* unitLabour = SummaryOf(p.DwGc, "R1");
    TSFRowItem* groupLabour = SummaryOf(fd->QtGc(), "R1");
    ASSERT_TRUE(unitLabour && groupLabour);
    const std::pair<TSFRowItem*, TSFRowField*> planted[] = {{p.M1, f.FxGlj.Zj}, {p.De, f.De.Zj}, {p.Qd, f.Qd.Zj},
        {p.Fb, f.Fb.Zj}, {p.DwGc, f.DwGc.FbFxFy}, {p.DwGc->SFParent(), f.DxGc.Zj}, {fd->QtGc(), f.QtGc.Zj},
        {SummaryOf(p.Qd, "R1"), f.GljHz.Sl}, {unitLabour, f.GljHz.Hj}, {groupLabour, f.GljHz.Sl},
        {unitLabour->SFParent(), f.GljLb.Rgf}};
    ds.Tasks().SetDisableTask(true);
    for (const auto& [row, field] : planted) {
        ASSERT_NE(row, nullptr);
        b.Set(row, {{field, 9999.5}});
    }
    ASSERT_FALSE(SameFigures(settled, Figures()));

    RecalcAll();
    EXPECT_TRUE(SameFigures(settled, Figures()));
}
