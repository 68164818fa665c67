// The small project of the acceptance walk: built through the file-level operations and the
// business objects and compared with the totals worked out by hand
// (tests/data/biz/acceptance/small_project_totals.txt) as the build left it and as saved and
// reopened; the user's edits (a norm quantity, a bill's rate, a typed resource, a price) each
// move the figures worked out by hand right after their own calculations; undo brings them back.
#include "acceptance_host_helpers.h"

#include "uCalcDiagnostics.h"
#include "uSFDataSet.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <functional>

namespace acceptance_calc {

using namespace acceptance;

// One line of the hand-worked table: a row name, a field and the expected value.
struct TGoldenLine {
    QString Row;
    QString Field;
    QString Value;
    int LineNo = 0;
};

std::vector<TGoldenLine> ReadGolden(const QString& path)
{
    std::vector<TGoldenLine> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream in(&file);
    int no = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++no;
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
        if (parts.size() == 3)
            lines.push_back({parts[0], parts[1], parts[2], no});
        else
            lines.push_back({line, {}, {}, no}); // reported as unreadable
    }
    return lines;
}

QString GoldenPath()
{
    return QStringLiteral(TENVORA_TEST_DATA "/biz/acceptance/small_project_totals.txt");
}

// The project is built once for the suite and saved; each test works on a copy of the file,
// opened as the program opens it.
struct AcceptanceCalc : TCopiedProjectTest<TSmallProjectKind> {
    // Posts values on a row as the user's edit does, and runs the calculations it queued.
    void UserEdit(TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values) const
    {
        TSFDataSet& ds = Fd().sdFile();
        ASSERT_TRUE(ds.Edit(row));
        for (const auto& [field, value] : values)
            row->SetPropValue(field, value);
        ASSERT_EQ(ds.Post(), 0);
        ASSERT_TRUE(ds.Tasks().ProcessTasks());
    }
    // No diagnostic of the calculations (an identifier not found, a loop ...).
    void ExpectNoDiagnostic() const
    {
        for (const TCalcDiagnostic& entry : Fd().CalcDiagnostics().Entries())
            ADD_FAILURE() << entry.Item.toStdString() << ": " << entry.Reason.toStdString();
    }

    // The row a name of the table stands for; null for an unknown name.
    TSFRowItem* RowOf(const QString& name) const
    {
        auto at = [](const auto& lists, const QString& text) -> TSFRowItem* {
            const int u = text.section(u'.', 0, 0).toInt();
            const int i = text.section(u'.', 1, 1).toInt();
            if (u < 0 || size_t(u) >= lists.size() || i < 0 || size_t(i) >= lists[size_t(u)].size())
                return nullptr;
            return lists[size_t(u)][size_t(i)];
        };
        if (name == u"G")
            return p.QtGc;
        if (name.startsWith(u"HZ")) {
            const int u = name.mid(2).section(u'.', 0, 0).toInt();
            if (u < 0 || u > 2)
                return nullptr;
            TSFRowItem* dw = p.DwGc[size_t(u)];
            if (!name.contains(u'.'))
                return dw->QueryAggObj(Fd().Fields().DwGc.GljHz);
            return SummaryRow(Fd(), dw, name.section(u'.', 1));
        }
        const QChar kind = name.front();
        const QString rest = name.mid(1);
        if (kind == u'N')
            return at(p.De, rest);
        if (kind == u'Q')
            return at(p.Qd, rest);
        if (kind == u'F')
            return at(p.Divisions, rest);
        if (kind == u'U' && rest.toInt() >= 0 && rest.toInt() < 3)
            return p.DwGc[size_t(rest.toInt())];
        if (kind == u'S' && rest.toInt() >= 0 && rest.toInt() < 2)
            return p.DxGc[size_t(rest.toInt())];
        return nullptr;
    }

    // The row's path in a dump: "r" and the index of each row from the data root down.
    QString PathOf(TSFRowItem* row) const
    {
        QString path;
        TSFRowItem* root = Fd().QtGc()->SFParent();
        for (; row && row != root; row = row->SFParent())
            path.prepend(u'/' + QString::number(row->Index()));
        return u'r' + path;
    }

    // Every line of the table compared with the project; the lines that differ, for the trace.
    void ExpectTable(const std::vector<TGoldenLine>& table) const
    {
        for (const TGoldenLine& line : table) {
            SCOPED_TRACE(QStringLiteral("table line %1: %2 %3")
                             .arg(line.LineNo)
                             .arg(line.Row, line.Field)
                             .toStdString());
            ASSERT_FALSE(line.Field.isEmpty()) << "unreadable line";
            if (line.Row == u"O") {
                EXPECT_EQ(OverviewText(Fd(), line.Field), line.Value);
                continue;
            }
            TSFRowItem* row = RowOf(line.Row);
            ASSERT_NE(row, nullptr) << "no such row";
            TSFRowField* field = row->GetFieldByName(line.Field);
            ASSERT_NE(field, nullptr) << "no such field";
            bool ok = false;
            const double expected = line.Value.toDouble(&ok);
            ASSERT_TRUE(ok) << "not a number: " << line.Value.toStdString();
            EXPECT_NEAR(row->GetPropAsFloat(field), expected, 1e-7);
        }
    }
};

TEST_F(AcceptanceCalc, TheSmallProjectIsBuiltThroughTheOperations)
{
    const file_schema::TFields& f = Fd().Fields();
    // A group of two single projects, three units of three specialties.
    EXPECT_EQ(p.DxGc[0]->SFParent(), p.QtGc);
    EXPECT_EQ(p.DxGc[1]->SFParent(), p.QtGc);
    const int kinds[] = {int(dgkTj), int(dgkAz), int(dgkSz)};
    const int parents[] = {0, 0, 1};
    for (size_t u = 0; u < 3; ++u) {
        SCOPED_TRACE(u);
        EXPECT_EQ(p.DwGc[u]->SFParent(), p.DxGc[size_t(parents[u])]);
        EXPECT_EQ(p.DwGc[u]->GetPropAsInteger(f.DwGc.Kind), kinds[u]);
    }
    // Bills with the library's codes, names and features; the feature contents as entered.
    const QString codes[] = {QStringLiteral("010101001001"), QStringLiteral("010101002001"),
        QStringLiteral("010101002002"), QStringLiteral("010401001001")};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(p.Qd[0][i]->GetPropAsString(f.Qd.Bh), codes[i]);
    EXPECT_EQ(p.Qd[0][3]->GetPropAsString(f.Qd.Mc), QStringLiteral("砖基础"));
    TSFRowItem* tz = p.Qd[0][3]->QueryAggObj(f.Qd.XmTz);
    ASSERT_NE(tz, nullptr);
    ASSERT_EQ(tz->Count(), 2);
    EXPECT_EQ(tz->GetChildren(0)->GetPropAsString(f.QdXmTz.Mc), QStringLiteral("砖品种、规格、强度等级"));
    EXPECT_EQ(tz->GetChildren(1)->GetPropAsString(f.QdXmTz.Nr), QStringLiteral("M5 水泥砂浆"));
    // The composite norm holds its two library norms; the coefficient norm its coefficients.
    QStringList subNorms;
    for (int i = 0; i < p.CompositeDe->Count(); ++i)
        subNorms << p.CompositeDe->GetChildren(i)->GetPropAsString(
            p.CompositeDe->GetChildren(i)->GetFieldByName(QStringLiteral("Bh")));
    EXPECT_TRUE(subNorms.contains(lib::kDeWtf) && subNorms.contains(lib::kDePzcd))
        << subNorms.join(u',').toStdString();
    EXPECT_DOUBLE_EQ(p.CoefficientDe->GetPropAsFloat(f.De.RgXs), 1.2);
    // The over-long overview value the exchange will refuse.
    ASSERT_NE(p.LongGcGkItem, nullptr);
    EXPECT_EQ(p.LongValue.size(), 20);
    EXPECT_EQ(OverviewText(Fd(), QStringLiteral("#GcBjh")), p.LongValue);
}

// Unit projects made from the program's own templates (which hold the division items alone) get
// their measures and other items in a bill file.
TEST_F(AcceptanceCalc, UnitsFromTheProgramTemplatesHaveMeasuresAndOtherItems)
{
    for (size_t u = 0; u < 3; ++u) {
        SCOPED_TRACE(u);
        QStringList children;
        for (int i = 0; i < p.DwGc[u]->Count(); ++i)
            children << p.DwGc[u]->GetChildren(i)->ClassDef()->DefName();
        EXPECT_EQ(children, (QStringList {"FbFx", "Cs", "QtXm"}));
        EXPECT_NE(Fd().QtXmImp()->FindFl(p.DwGc[u], qxlJrg), nullptr);
        EXPECT_NE(Fd().QtXmImp()->FindFl(p.DwGc[u], qxlZlJe), nullptr);
    }
}

TEST_F(AcceptanceCalc, EveryTotalEqualsTheHandWorkedTable)
{
    const std::vector<TGoldenLine> table = ReadGolden(GoldenPath());
    ASSERT_GT(table.size(), 50u) << GoldenPath().toStdString();
    // Saved and reopened, as every test of the suite finds it.
    ExpectTable(table);
    // Right as the edits of the build left it: no full recalculation ran.
    p.File.reset();
    p = BuildSmallProject(host, dir.filePath(QStringLiteral("built.kys")));
    ExpectTable(table);
    ExpectNoDiagnostic();
    // The figures are settled: a full recalculation changes nothing.
    const QString once = DumpFigures(Fd());
    ASSERT_TRUE(RecalcAll(Fd()));
    EXPECT_TRUE(SameFigures(once, DumpFigures(Fd())));
}

TEST_F(AcceptanceCalc, ANormQuantityMovesOnlyTheTotalsAboveItAndUndoBringsEveryFigureBack)
{
    TSFDataSet& ds = Fd().sdFile();
    const QString before = DumpFigures(Fd());
    TSFRowItem* de = p.EditedDe;
    ASSERT_EQ(de, RowOf(QStringLiteral("N0.0")));

    // The user types a new quantity for the levelling norm: 200 m2 become 260.
    ds.EnableLog = true;
    ASSERT_TRUE(ds.CmdMgr()->StartTransaction(QStringLiteral("norm quantity"), nullptr, nullptr));
    ASSERT_TRUE(ds.Edit(de));
    de->SetPropAsString(Fd().Fields().De.SlExpr, QStringLiteral("260"));
    ASSERT_EQ(ds.Post(), 0);
    Fd().DeImp()->UpdateSlByExpr(de, false);
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    const QString after = DumpFigures(Fd());

    // The totals above the norm, by hand: the norm 8.00 x 260 = 2080; its bill (200 m2) 2080 +
    // 208 = 2288, ZhDj 11.44; the division 2288 + 7710 + 3080 = 13078; the unit's division
    // items 13078 + 17721 = 30799, direct costs 27519.20 + 480 = 27999.20, measures
    // J(0.02 x 27999.20) = 559.98 (560), statutory fees 923.97 (924), tax (30799 + 560 + 2000 +
    // 924) x 0.09 = 3085.47 (3085), total 30799 + 560 + 2000 + 924 + 3085 = 37368; the single
    // project 37368 + 27359 = 64727; the group 64727 + 46757 = 111484.
    ExpectTable({{"N0.0", "Zj", "2080"}, {"Q0.0", "Zj", "2288"}, {"Q0.0", "ZhDj", "11.44"},
        {"F0.0", "Zj", "13078"}, {"U0", "FbFxFy", "30799"}, {"U0", "Csf", "559.98"}, {"U0", "GfFy", "923.97"},
        {"U0", "SjFy", "3085.47"}, {"U0", "Zj", "37368"}, {"S0", "Zj", "64727"}, {"G", "Zj", "111484"},
        {"G", "TbZj", "111484"}, {"O", "#TbZj", "111484"}, {"O", "#TbZjDx", "壹拾壹万壹仟肆佰捌拾肆元整"}});

    // Every line that moved belongs to the norm, the rows above it or the summaries and fee
    // tables of those rows; the other bills, divisions, units and single projects did not move.
    const QHash<QString, QString> was = LinesByPath(before);
    const QHash<QString, QString> now = LinesByPath(after);
    ASSERT_EQ(was.keys().size(), now.keys().size());
    QStringList still;
    for (const char* name : {"Q0.1", "Q0.2", "Q0.3", "F0.1", "U1", "U2", "S1"})
        still << PathOf(RowOf(QString::fromLatin1(name)));
    QStringList moved;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (was.value(it.key()) != it.value())
            moved << it.key();
    for (const QString& path : moved)
        for (const QString& kept : still)
            EXPECT_FALSE(path == kept || path.startsWith(kept + u'/') || path.startsWith(kept + u'.'))
                << path.toStdString() << " moved";
    for (const char* name : {"N0.0", "Q0.0", "F0.0", "U0", "S0", "G"})
        EXPECT_TRUE(moved.contains(PathOf(RowOf(QString::fromLatin1(name))))) << name << " did not move";

    // Undo brings every figure back, redo the edit's.
    ASSERT_TRUE(ds.CmdMgr()->Undo());
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    EXPECT_TRUE(SameFigures(before, DumpFigures(Fd())));
    ASSERT_TRUE(ds.CmdMgr()->Redo());
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    EXPECT_TRUE(SameFigures(after, DumpFigures(Fd())));

    // The resource summaries follow the edit: unit 0's labour 96.64 + 0.05 x 60 = 99.64 days,
    // 99.64 x 160 = 15942.40; the levelling bill's own summary 0.05 x 260 = 13 days, 2080.
    ExpectTable({{"HZ0.00010101", "Sl", "99.64"}, {"HZ0.00010101", "Hj", "15942.4"}});
    TSFRowItem* billLabour = Fd().GljHzImp()->FindHzRow(
        p.Qd[0][0]->QueryAggObj(Fd().Fields().Qd.GljHz), QStringLiteral("00010101"));
    ASSERT_NE(billLabour, nullptr);
    EXPECT_NEAR(billLabour->GetPropAsFloat(Fd().Fields().GljHz.Sl), 13, 1e-9);
    EXPECT_NEAR(billLabour->GetPropAsFloat(Fd().Fields().GljHz.Hj), 2080, 1e-9);

    // The edit's own calculations reach exactly what a full recalculation gives, summaries and
    // the bills' figures read from them included.
    ASSERT_TRUE(RecalcAll(Fd()));
    EXPECT_TRUE(SameFigures(after, DumpFigures(Fd())));
}

// The edits a user makes every day, each checked right after its own calculations ran (no full
// recalculation in between) against figures worked out by hand
// (tests/data/biz/acceptance/small_project_edits.md): one bill's own rate, a resource typed
// under a norm, that norm's quantity, the labour price; then saved and reopened.
TEST_F(AcceptanceCalc, EveryEditOfTheUserReachesItsHandWorkedFiguresAndKeepsThemThroughSaveAndReopen)
{
    TSFDataSet& ds = Fd().sdFile();
    const file_schema::TFields& f = Fd().Fields();
    ds.Tasks().SetDisableTask(false);

    // 1. The levelling bill's management fee and profit at 8 % instead of its template's 10 %: the
    //    template is shared with the other bills, so the bill gets a copy of its own.
    TSFRowItem* qd = p.Qd[0][0];
    TSFRowItem* shared = FeeTemplateOf(Fd(), qd);
    ASSERT_NE(shared, nullptr);
    TSFRowItem* own = shared;
    ASSERT_TRUE(Fd().FyMbbImp()->AdjustFlz(own, qd, QStringLiteral("F1"), 8));
    ASSERT_NE(own, shared);
    ASSERT_EQ(ds.FindObject(own->GetKey(), true), own) << own->GetKey().toStdString();
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    ExpectTable({{"Q0.0", "Zj", "1728"}, {"Q0.0", "ZhDj", "8.64"}, {"Q0.1", "Zj", "7710"},
        {"F0.0", "Zj", "12518"}, {"U0", "FbFxFy", "30239"}, {"U0", "Csf", "550.38"}, {"U0", "GfFy", "907.17"},
        {"U0", "SjFy", "3032.64"}, {"U0", "Zj", "36729"}, {"S0", "Zj", "64088"}, {"G", "Zj", "110845"},
        {"O", "#TbZj", "110845"}, {"O", "#TbZjDx", "壹拾壹万零捌佰肆拾伍元整"}});

    // 2. A machine typed under the levelling norm: a new line of its code, then its content. The
    //    line joins the mixer's row in the unit's summary (the brick norm's 0.04 x 30 = 1.2 shifts)
    //    through a new row in the bill's summary: 1.2 + 0.01 x 200 = 3.2 shifts, 640.
    TSFRowItem* de = p.EditedDe;
    TSFRowItem* typed = Fd().FxGljImp()->Insert(de, lib::kJxJb, nullptr, {}, -1);
    ASSERT_NE(typed, nullptr);
    ASSERT_NO_FATAL_FAILURE(UserEdit(typed, {{f.FxGlj.Hl, 0.01}}));
    ASSERT_TRUE(typed->GetPropAsString(f.FxGlj.HlExpr).isEmpty());
    ExpectTable({{"N0.0", "Jxf", "2"}, {"N0.0", "Dj", "10"}, {"N0.0", "Zj", "2000"}, {"Q0.0", "Zj", "2160"},
        {"F0.0", "Zj", "12950"}, {"U0", "FbFxFy", "30671"}, {"U0", "Csf", "558.38"}, {"U0", "GfFy", "920.13"},
        {"U0", "SjFy", "3073.41"}, {"U0", "Zj", "37222"}, {"S0", "Zj", "64581"}, {"G", "Zj", "111338"},
        {"HZ0.99050101", "Sl", "3.2"}, {"HZ0.99050101", "Hj", "640"}});

    // 3. The norm's quantity 200 m2 -> 260: the typed content stays; the mixer 1.2 + 0.01 x 260.
    ASSERT_NO_FATAL_FAILURE(UserEdit(de, {{f.De.SlExpr, QStringLiteral("260")}}));
    Fd().DeImp()->UpdateSlByExpr(de, false);
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    EXPECT_DOUBLE_EQ(typed->GetPropAsFloat(f.FxGlj.Hl), 0.01);
    ExpectTable({{"N0.0", "Zj", "2600"}, {"Q0.0", "Zj", "2808"}, {"Q0.0", "ZhDj", "14.04"},
        {"F0.0", "Zj", "13598"}, {"U0", "FbFxFy", "31319"}, {"U0", "Csf", "570.38"}, {"U0", "GfFy", "939.57"},
        {"U0", "SjFy", "3134.61"}, {"U0", "Zj", "37964"}, {"S0", "Zj", "65323"}, {"G", "Zj", "112080"},
        {"HZ0.00010101", "Sl", "99.64"}, {"HZ0.99050101", "Sl", "3.8"}, {"HZ0.99050101", "Hj", "760"}});

    // 4. The labour's price 160 -> 170, typed into the project's resource.
    TSFRowItem* labour = nullptr;
    for (int i = 0; !labour && i < Fd().GljRoot()->Count(); ++i)
        if (Fd().GljRoot()->GetChildren(i)->GetPropAsString(f.Glj.Bh) == lib::kRg)
            labour = Fd().GljRoot()->GetChildren(i);
    ASSERT_NE(labour, nullptr);
    ASSERT_NO_FATAL_FAILURE(UserEdit(labour, {{f.Glj.SrDj, 170.0}}));
    const std::vector<TGoldenLine> afterPrice = {{"N0.0", "Dj", "10.5"}, {"N0.0", "Zj", "2730"},
        {"N0.1", "Dj", "49.6"}, {"N0.1", "Zj", "7365.6"}, {"N0.2", "Dj", "59"}, {"N0.2", "Zj", "2950"},
        {"N0.3", "Dj", "549"}, {"N0.3", "Zj", "16470"}, {"N1.0", "Dj", "37.6"}, {"N1.0", "Zj", "18800"},
        {"N2.0", "Dj", "41.5"}, {"N2.0", "Zj", "33200"}, {"Q0.0", "ZhDj", "14.74"}, {"Q0.0", "Zj", "2948"},
        {"Q0.1", "ZhDj", "54.01"}, {"Q0.1", "Zj", "8101.5"}, {"Q0.2", "Zj", "3245"}, {"Q0.3", "Zj", "18117"},
        {"Q1.0", "Zj", "20680"}, {"Q2.0", "Zj", "36520"}, {"F0.0", "Zj", "14294.5"}, {"F0.1", "Zj", "18117"},
        {"U0", "FbFxFy", "32411.5"}, {"U0", "Csf", "590.31"}, {"U0", "GfFy", "972.36"},
        {"U0", "SjFy", "3237.66"}, {"U0", "Zj", "39212"}, {"U1", "Csf", "376"}, {"U1", "GfFy", "620.4"},
        {"U1", "SjFy", "2310.84"}, {"U1", "Zj", "27987"}, {"U2", "Csf", "664"}, {"U2", "GfFy", "1095.6"},
        {"U2", "SjFy", "3985.2"}, {"U2", "Zj", "48265"}, {"S0", "Zj", "67199"}, {"S0", "GfFyHj", "1592.76"},
        {"S0", "SjFyHj", "5548.5"}, {"S1", "Zj", "48265"}, {"G", "Zj", "115464"}, {"G", "FbFxFy", "89611.5"},
        {"G", "CsfHj", "1630.31"}, {"G", "GfFyHj", "2688.36"}, {"G", "SjFyHj", "9533.7"},
        {"O", "#TbZj", "115464"}, {"O", "#TbZjDx", "壹拾壹万伍仟肆佰陆拾肆元整"},
        {"HZ0.00010101", "Hj", "16938.8"}, {"HZ0.99050101", "Sl", "3.8"}, {"HZ0.99050101", "Hj", "760"}};
    ExpectTable(afterPrice);
    ExpectNoDiagnostic();

    // Saved and reopened: every key the rows bear is in the saved dictionary, so the open finds
    // nothing to recalculate, and every figure is the same.
    const QString path = ds.DatabaseName;
    const QString ownKey = own->GetKey();
    ASSERT_TRUE(Fd().SaveFile());
    p.File.reset();
    p = OpenSmallProject(host, path);
    EXPECT_FALSE(Fd().sdFile().Tasks().HaveUnFinishedTask());
    ExpectTable(afterPrice);
    EXPECT_NE(Fd().sdFile().FindObject(ownKey, true), nullptr);
}

// A change the bill's rounded total hides still reaches the measure based on the unit's direct
// costs. Unit 1's conduit norm N1.0, 500 m -> 500.05 m: labour 0.1 x 500.05 = 50.005 days at
// 160, 8000.80; pipe 1.03 x 500.05 = 515.0515 m at 20, 10301.03; the norm 36.60 x 500.05 =
// 18301.83. The bill (500 m): 18301.83 + 10 % = 20132.01, ZhDj J(40.26402) = 40.26 as before, Zj
// 20130 as before, and so the unit's division items. Its direct costs E1 move by 1.83: the
// safety measure J(0.02 x 18301.83) = J(366.0366) = 366.04 (written whole in the fee table: 366
// as before, so the unit's total stays 27359); the measures of single project 0 550.38 +
// 366.04 = 916.42, of the group 916.42 + 640 = 1556.42.
TEST_F(AcceptanceCalc, AChangeTheBillsRoundedTotalHidesStillReachesTheMeasureOnTheUnitsDirectCosts)
{
    TSFDataSet& ds = Fd().sdFile();
    ds.EnableLog = true;
    const QString before = DumpFigures(Fd());
    TSFRowItem* de = RowOf(QStringLiteral("N1.0"));
    ASSERT_NO_FATAL_FAILURE(UserEdit(de, {{Fd().Fields().De.SlExpr, QStringLiteral("500.05")}}));
    Fd().DeImp()->UpdateSlByExpr(de, false);
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    ExpectTable({{"N1.0", "Zj", "18301.83"}, {"Q1.0", "ZhDj", "40.26"}, {"Q1.0", "Zj", "20130"},
        {"U1", "FbFxFy", "20130"}, {"U1", "Csf", "366.04"}, {"U1", "Zj", "27359"},
        {"S0", "DwGcCsf", "916.42"}, {"S0", "Zj", "64124"}, {"G", "CsfHj", "1556.42"},
        {"G", "Zj", "110881"}});
    const QString after = DumpFigures(Fd());
    ASSERT_TRUE(RecalcAll(Fd()));
    EXPECT_TRUE(SameFigures(after, DumpFigures(Fd())));
}

// Summary rows follow an edit on every level: the single project's and the group's rows of the
// labour move with the unit's, and the undo of the edit brings them back.
TEST_F(AcceptanceCalc, SummariesOfEveryLevelFollowANormQuantityAndItsUndo)
{
    TSFDataSet& ds = Fd().sdFile();
    const file_schema::TFields& f = Fd().Fields();
    auto labourOf = [&](TSFRowItem* gc) {
        return Fd().GljHzImp()->FindHzRow(
            gc->QueryAggObj(gc->GetFieldByName(QStringLiteral("GljHz"))), QStringLiteral("00010101"));
    };
    TSFRowItem* levels[] = {labourOf(p.DwGc[0]), labourOf(p.DxGc[0]), labourOf(p.QtGc)};
    for (TSFRowItem* row : levels)
        ASSERT_NE(row, nullptr);
    // Unit 0 96.64 days; unit 1 0.1 x 500 = 50 more in single project 0 (146.64); unit 2
    // 0.15 x 800 = 120 in single project 1: the group 266.64.
    const double was[] = {96.64, 146.64, 266.64};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(levels[i]->GetPropAsFloat(f.GljHz.Sl), was[i], 1e-9) << i;

    ds.EnableLog = true;
    ASSERT_TRUE(ds.CmdMgr()->StartTransaction(QStringLiteral("norm quantity"), nullptr, nullptr));
    ASSERT_TRUE(ds.Edit(p.EditedDe));
    p.EditedDe->SetPropAsString(f.De.SlExpr, QStringLiteral("260"));
    ASSERT_EQ(ds.Post(), 0);
    Fd().DeImp()->UpdateSlByExpr(p.EditedDe, false);
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(levels[i]->GetPropAsFloat(f.GljHz.Sl), was[i] + 3, 1e-9) << i;
        EXPECT_NEAR(levels[i]->GetPropAsFloat(f.GljHz.Hj), (was[i] + 3) * 160, 1e-6) << i;
    }
    ASSERT_TRUE(ds.CmdMgr()->Undo());
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(levels[i]->GetPropAsFloat(f.GljHz.Sl), was[i], 1e-9) << i;
        EXPECT_NEAR(levels[i]->GetPropAsFloat(f.GljHz.Hj), was[i] * 160, 1e-6) << i;
    }
}

// The file-level whole recalculation (what the program runs after an upgrade) settles figures
// from the leaves: stale totals planted on every level, from a norm's line to the group and
// the summaries, come back to the hand-worked figures.
TEST_F(AcceptanceCalc, TheWholeRecalculationSettlesStaleFiguresFromTheLeavesUp)
{
    TSFDataSet& ds = Fd().sdFile();
    const file_schema::TFields& f = Fd().Fields();
    const QString settled = DumpFigures(Fd());
    TSFRowItem* line = p.EditedDe->GetChildren(0);
    TSFRowItem* summary = RowOf(QStringLiteral("HZ0.00010101"));
    TSFRowItem* category = summary->SFParent();
    ASSERT_NE(summary, nullptr);
    const std::pair<TSFRowItem*, TSFRowField*> planted[]
        = {{line, f.FxGlj.Zj}, {p.EditedDe, f.De.Zj}, {p.Qd[0][0], f.Qd.Zj}, {p.Fb[0], f.Fb.Zj},
            {p.DwGc[0], f.DwGc.Zj}, {p.DwGc[2], f.DwGc.FbFxFy}, {p.DxGc[1], f.DxGc.Zj}, {p.QtGc, f.QtGc.Zj},
            {summary, f.GljHz.Sl}, {summary, f.GljHz.Hj}, {category, f.GljLb.Rgf}};
    ds.Tasks().SetDisableTask(true);
    for (const auto& [row, field] : planted) {
        ASSERT_TRUE(ds.Edit(row));
        row->SetPropAsFloat(field, 12345.67);
        ASSERT_EQ(ds.Post(), 0);
    }
    ds.Tasks().SetDisableTask(false);
    ASSERT_NE(DumpFigures(Fd()), settled);

    Fd().FileDataImp()->RecalcAllDwGc();
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    EXPECT_FALSE(ds.Tasks().HaveUnFinishedTask());
    EXPECT_TRUE(SameFigures(settled, DumpFigures(Fd())));
    ExpectTable(ReadGolden(GoldenPath()));
}

} // namespace acceptance_calc
