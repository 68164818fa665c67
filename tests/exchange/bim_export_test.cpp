// The BIM pricing export: merging of bills within a division, copies of single projects,
// specialties, composition lines, refusals and failures that keep the previous file, and the
// golden export of a built project read back and written again.
#include "../biz/file_datahandle_test_helpers.h"
#include "exchange_test_helpers.h"
#include "uBimExporter.h"
#include "uBizDataRegistry.h"
#include "uBizProgress.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Bills.h"

#include <QTextStream>
#include <algorithm>
#include <optional>

namespace bim_export_test {

using namespace exchange;
using namespace exchange_test;

namespace {

// A bill of a merge case: code, BIM code, features (none: no feature list at all), quantity,
// unit price and total.
struct TBill {
    // Twelve digits, of which the export keeps the first nine as the row's code: 010501003001
    // becomes 010501003.
    const char* Bh;
    // When filled, it replaces the nine digits as the exported code and decides the merging by
    // itself.
    const char* BimBh = "";
    // An empty vector differs from no value: Bill then creates the feature list but puts nothing
    // in it, and the merge treats the two differently.
    std::optional<std::vector<std::pair<const char*, const char*>>> Features;
    double Sl = 1;
    double ZhDj = 0;
    // Entered separately and not worked out from quantity and price, so a case can tell which of
    // them a merged total is based on.
    double Zj = 0;
};

// An exported bill row: code, quantity, total and feature names + contents.
struct TRow {
    QString XmBm;
    double Gcl;
    double Hj;
    QStringList Features;
    // Compares the numbers exactly, so whole rows are compared only where the expected amounts are
    // simple; the merge cases compare field by field.
    bool operator==(const TRow&) const = default;
};

// GoogleTest finds this through the namespace of TRow, so it has to stay in the same one.
void PrintTo(const TRow& row, std::ostream* os)
{
    *os << row.XmBm.toStdString() << " Gcl=" << row.Gcl << " Hj=" << row.Hj << " ["
        << row.Features.join(u',').toStdString() << "]";
}

// The row classes' business objects, installed before the project is made and released after.
struct TBizDataInstall {
    TBizDataInstall() { InstallBizDataImps(); }
    ~TBizDataInstall() { ReleaseBizDataImps(); }
    // A copy would release the business objects a second time when destroyed.
    TBizDataInstall(const TBizDataInstall&) = delete;
    TBizDataInstall& operator=(const TBizDataInstall&) = delete;
};

struct BimExportTest : PricingProjectTest {
    // Declared before fd so that it is built first and destroyed last; the project needs the
    // installed objects for its whole life.
    TBizDataInstall install;
    std::unique_ptr<TFileDataHandler> fd = NewProject();
    // Optional so that Save can end the builder before the file is saved and a test can create a
    // new one afterwards.
    std::optional<TPricingProjectBuilder> builder {std::in_place, *fd};
    // Refers to the builder inside the optional. After Save it must not be used until
    // builder.emplace has put a new one in the same place.
    TPricingProjectBuilder& b = *builder;
    const file_schema::TFields& f = fd->Fields();

    // A single and a unit project with one division of `ztbKind` named `mc`.
    TSFRowItem* Division(const QString& mc = QStringLiteral("土建"), int ztbKind = 1, TSFRowItem* dwGc = nullptr)
    {
        // Without a unit, each call makes a new single project and unit. To put two divisions side
        // by side, pass the unit of the first one.
        if (!dwGc)
            dwGc = b.DwGc(b.DxGc(QStringLiteral("教学楼")), QStringLiteral("建筑"));
        TSFRowItem* fb = b.Fb(dwGc, QStringLiteral("F1"), mc);
        // Kind 0 leaves the division without a specialty, which the export refuses as soon as the
        // division has a coded bill.
        b.Set(fb, {{f.Fb.ZtbKind, ztbKind}});
        return fb;
    }

    // Adds a bill with the price and total exactly as the case gives them, and with features only
    // if the case has a list.
    TSFRowItem* Bill(TSFRowItem* fb, const TBill& bill)
    {
        TSFRowItem* qd = b.Qd(fb, QString::fromLatin1(bill.Bh),
            {.Mc = QStringLiteral("清单") + QString::fromLatin1(bill.Bh), .Dw = QStringLiteral("m3"), .Sl = bill.Sl});
        b.Set(qd, {{f.Qd.BimBh, QString::fromLatin1(bill.BimBh)}, {f.Qd.ZhDj, bill.ZhDj}, {f.Qd.Zj, bill.Zj}});
        if (bill.Features) {
            // Called for its effect: it makes the list exist even if no feature follows, which
            // keeps an empty list apart from none.
            qd->GetAggObj(f.Qd.XmTz);
            for (const auto& [mc, nr] : *bill.Features)
                b.XmTz(qd, QString::fromUtf8(mc), QString::fromUtf8(nr));
        }
        return qd;
    }

    // Runs the export, writes it to a file and returns a fresh dataset read from that file, so the
    // tests judge what was really written. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    std::unique_ptr<TdmlBim> Export()
    {
        TBimExporter exporter(*fd);
        EXPECT_TRUE(exporter.ExportData());
        auto db = NewBimDb();
        // The dataset handed over by writing and reading it back.
        const QString path = PathOf(QStringLiteral("export.xml"));
        EXPECT_TRUE(exporter.WriteOut(path, 2, false));
        ReadInto(*db, path);
        return db;
    }

    // Collects the rows of one class below a start row, or below the root when none is given. The
    // start row itself is not included.
    static std::vector<TSFRowItem*> RowsOf(TdmlBim& db, TBimClass cls, TSFRowItem* from = nullptr)
    {
        std::vector<TSFRowItem*> rows;
        // A std::function, because the lambda has to call itself by name.
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            for (int i = 0; i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                if (child->SFClassDef() == db.Class(cls))
                    rows.push_back(child);
                // Goes down below matches as well, and a parent comes before its children, so the
                // result follows the order of the file and can be indexed.
                walk(child);
            }
        };
        walk(from ? from : db.RootRow());
        return rows;
    }

    static QString Text(TdmlBim& db, TSFRowItem* row, TBimField field)
    {
        return row->GetPropAsString(db.Field(field));
    }
    static double Float(TdmlBim& db, TSFRowItem* row, TBimField field) { return row->GetPropAsFloat(db.Field(field)); }

    // Turns the exported bills into plain rows for comparison; passing a division limits them to
    // that division.
    static std::vector<TRow> Bills(TdmlBim& db, TSFRowItem* from = nullptr)
    {
        std::vector<TRow> rows;
        for (TSFRowItem* qd : RowsOf(db, TBimClass::QdxZm, from)) {
            // The features start empty and are added from the rows below this bill, in file order.
            TRow row {Text(db, qd, TBimField::QdxZm_XmBm), Float(db, qd, TBimField::QdxZm_Gcl),
                Float(db, qd, TBimField::QdxZm_Hj), {}};
            for (TSFRowItem* xmTz : RowsOf(db, TBimClass::XmTz, qd))
                row.Features << Text(db, xmTz, TBimField::XmTz_XmTzMc) + u'=' + Text(db, xmTz, TBimField::XmTz_XmTzNr);
            rows.push_back(row);
        }
        return rows;
    }

    // Saves the project so that the entry point takes it.
    void Save()
    {
        // From here on b has no builder behind it, so a test must make its last changes before
        // calling Save.
        builder.reset();
        ASSERT_TRUE(fd->SaveFile());
        // The entry point refuses a project with unsaved changes, so a leftover edit is caught
        // here and not as a confusing refusal later.
        ASSERT_FALSE(fd->sdFile().Edited());
    }
};

using TFeatures = std::vector<std::pair<const char*, const char*>>;
const TFeatures kC30 {{"强度", "C30"}, {"部位", "基础"}};
// The same pairs in another order, to show that the order of features does not keep two bills
// apart.
const TFeatures kC30Reversed {{"部位", "基础"}, {"强度", "C30"}};
const TFeatures kC35 {{"强度", "C35"}, {"部位", "基础"}};

struct MergeCase {
    // Also used as the name of the generated test, so it may hold only letters, digits and
    // underscores.
    const char* Name;
    std::vector<TBill> Bills;
    std::vector<TRow> Expected;
};

// Prints just the name; without it GoogleTest would show a failing case as raw bytes.
void PrintTo(const MergeCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Must build the same "name=content" form as Bills does, since the two lists are compared as text.
QStringList FeatureTexts(const TFeatures& features)
{
    QStringList texts;
    for (const auto& [mc, nr] : features)
        texts << QString::fromUtf8(mc) + u'=' + QString::fromUtf8(nr);
    return texts;
}

// Has to stay below the feature lists it copies, because objects in one source file are
// initialised from top to bottom. A merged total is the first bill's price times the summed
// quantity: in the first case 5 * 652.37 = 3261.85, not 1304.74 + 2100 = 3404.74. Likewise the BIM
// code case gives 5 * 50 = 250, not 100 + 180.
const MergeCase kMergeCases[] = {
    {"EqualFeaturesShareTheNineDigitRow",
        {{"010501003001", "", kC30, 2, 652.37, 1304.74}, {"010501003002", "", kC30Reversed, 3, 700, 2100}},
        {{"010501003", 5, 652.37 * 5, FeatureTexts(kC30)}}},
    {"DifferentFeatureContentsGiveTwoRowsOfOneCode",
        {{"010501003001", "", kC30, 2, 652.37, 1304.74}, {"010501003002", "", kC35, 3, 700, 2100}},
        {{"010501003", 2, 1304.74, FeatureTexts(kC30)}, {"010501003", 3, 2100, FeatureTexts(kC35)}}},
    {"OtherNineDigitsStayApart",
        {{"010501003001", "", kC30, 2, 10, 20}, {"010501004001", "", kC30, 3, 10, 30}},
        {{"010501003", 2, 20, FeatureTexts(kC30)}, {"010501004", 3, 30, FeatureTexts(kC30)}}},
    // The search ends at the first differing row, so the third bill does not reach the second
    // row it would match; the fourth one matches the first row.
    {"AMatchBehindADifferingRowIsNotFound",
        {{"010501003001", "", kC30, 1, 10, 10}, {"010501003002", "", kC35, 2, 20, 40},
            {"010501003003", "", kC35, 4, 30, 120}, {"010501003004", "", kC30, 8, 40, 320}},
        {{"010501003", 9, 90, FeatureTexts(kC30)}, {"010501003", 2, 40, FeatureTexts(kC35)},
            {"010501003", 4, 120, FeatureTexts(kC35)}}},
    // A bill without a feature list passes over rows with features and joins the last one
    // without.
    {"BillsWithoutFeatureListJoinTheRowWithoutFeatures",
        {{"010501003001", "", kC30, 1, 10, 10}, {"010501003002", "", std::nullopt, 2, 20, 40},
            {"010501003003", "", std::nullopt, 4, 30, 120}},
        {{"010501003", 1, 10, FeatureTexts(kC30)}, {"010501003", 6, 120, {}}}},
    // An empty feature list agrees with a row without features.
    {"EmptyFeatureListAgreesWithRowWithoutFeatures",
        {{"010501003001", "", std::nullopt, 1, 10, 10}, {"010501003002", "", TFeatures {}, 2, 20, 40}},
        {{"010501003", 3, 30, {}}}},
    // An empty feature list is a feature list: it stops at a row with features where a bill
    // without any list would pass over it.
    {"EmptyFeatureListStopsAtARowWithFeatures",
        {{"010501003001", "", kC30, 1, 10, 10}, {"010501003002", "", std::nullopt, 2, 20, 40},
            {"010501003003", "", TFeatures {}, 4, 30, 120}},
        {{"010501003", 1, 10, FeatureTexts(kC30)}, {"010501003", 2, 40, {}}, {"010501003", 4, 120, {}}}},
    // BIM codes merge whatever the features; the row keeps its first values and features.
    {"SameBimCodeMergesInOneDivision",
        {{"010501003001", "B-7", kC30, 2, 50, 100}, {"020101001001", "B-7", kC35, 3, 60, 180},
            {"010501003002", "", kC30, 1, 70, 70}},
        {{"B-7", 5, 250, FeatureTexts(kC30)}, {"010501003", 1, 70, FeatureTexts(kC30)}}},
};

struct BimExportMerge : BimExportTest, ::testing::WithParamInterface<MergeCase> { };

} // namespace

TEST_P(BimExportMerge, BillsMergeWithinTheirDivision)
{
    const MergeCase& c = GetParam();
    // One division for the whole case, because bills are merged only inside a division.
    TSFRowItem* fb = Division();
    for (const TBill& bill : c.Bills)
        Bill(fb, bill);
    auto db = Export();
    const std::vector<TRow> rows = Bills(*db);
    // Stops the test on a wrong count, since the loop indexes both lists with the same number.
    ASSERT_EQ(rows.size(), c.Expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].XmBm, c.Expected[i].XmBm) << i;
        // Quantity and total may come from sums and products, so the last bits are allowed to
        // differ.
        EXPECT_DOUBLE_EQ(rows[i].Gcl, c.Expected[i].Gcl) << i;
        EXPECT_DOUBLE_EQ(rows[i].Hj, c.Expected[i].Hj) << i;
        EXPECT_EQ(rows[i].Features, c.Expected[i].Features) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BimExportMerge, ::testing::ValuesIn(kMergeCases),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.Name); });

TEST_F(BimExportTest, SameBimCodeInTwoDivisionsStaysTwoRows)
{
    TSFRowItem* first = Division(QStringLiteral("基础"));
    // The unit is two levels above the division. Passing it on puts both divisions in one unit, so
    // the division is the only thing that separates the two bills.
    TSFRowItem* second = Division(QStringLiteral("主体"), 1, first->SFParent()->SFParent());
    Bill(first, {"010501003001", "B-7", kC30, 2, 50, 100});
    Bill(second, {"010501003002", "B-7", kC30, 3, 50, 150});
    auto db = Export();
    const auto divisions = RowsOf(*db, TBimClass::ZyQd);
    ASSERT_EQ(divisions.size(), 2u);
    // Each division is read by itself, which shows that neither quantity was added to the other: 2
    // and 3 stay as they are.
    EXPECT_EQ(Bills(*db, divisions[0]), (std::vector<TRow> {{"B-7", 2, 100, FeatureTexts(kC30)}}));
    EXPECT_EQ(Bills(*db, divisions[1]), (std::vector<TRow> {{"B-7", 3, 150, FeatureTexts(kC30)}}));
}

TEST_F(BimExportTest, ProjectLevelsCopiesSpecialtiesAndFilters)
{
    TSFRowItem* dxA = b.DxGc(QStringLiteral("A"));
    // A count of 2 exports the single project twice, as A-1 and A-2. The two measure amounts are
    // added for one exported field: 10 + 5 = 15.
    b.Set(dxA, {{f.DxGc.Fys, 2}, {f.DxGc.Zj, 900.0}, {f.DxGc.Csf, 10.0}, {f.DxGc.DwGcCsf, 5.0}});
    TSFRowItem* unit = b.DwGc(dxA, QStringLiteral("泵站"));
    b.Set(unit, {{f.DwGc.GcMx, QStringLiteral("M-1")}, {f.DwGc.GcMxOld, QStringLiteral("M-0")}, {f.DwGc.Zj, 450.0}});
    // A water-works specialty keeps its own name.
    TSFRowItem* fb = Division(QStringLiteral("泵房"), int(ztbSlBz), unit);
    b.Set(fb, {{f.Fb.GcMx, QStringLiteral("FM-1")}});
    Bill(fb, {"010101001001", "", kC30, 1, 10, 10});
    // A division without coded bills, a blank bill and a unit without bills are left out.
    b.Qd(Division(QStringLiteral("空"), 0, unit), QString());
    b.Blank(fb, ClassId::Qd);
    b.DwGc(dxA, QStringLiteral("空单位"));
    b.DwGc(b.DxGc(QStringLiteral("无清单")), QStringLiteral("空单位"));
    // Unit-price measures: their divisions go below the measures.
    TSFRowItem* measures = b.Fb(b.DjCs(unit), QStringLiteral("C1"), QStringLiteral("脚手架"));
    b.Set(measures, {{f.Fb.ZtbKind, int(ztbTj)}});
    Bill(measures, {"011701001001", "", std::nullopt, 100, 12, 1200});

    auto db = Export();
    const auto singles = RowsOf(*db, TBimClass::DxGc);
    // Both rows are copies of A. The second single project has only a unit without bills and does
    // not appear.
    ASSERT_EQ(singles.size(), 2u);
    EXPECT_EQ(Text(*db, singles[0], TBimField::DxGc_Mc), QStringLiteral("A-1"));
    EXPECT_EQ(Text(*db, singles[1], TBimField::DxGc_Mc), QStringLiteral("A-2"));
    EXPECT_EQ(Float(*db, singles[1], TBimField::DxGc_CsXmHj), 15.0);
    // The total of 900 is repeated in each copy and not divided between them.
    EXPECT_EQ(Float(*db, singles[1], TBimField::DxGc_Zhj), 900.0);
    const auto units = RowsOf(*db, TBimClass::DwGc);
    ASSERT_EQ(units.size(), 2u) << "one unit with bills in each copy";
    EXPECT_EQ(Text(*db, units[0], TBimField::DwGc_GcMx), QStringLiteral("M-1"));
    EXPECT_EQ(Text(*db, units[0], TBimField::DwGc_GcMxOld), QStringLiteral("M-0"));
    // Looks at the first copy only. Of its divisions, the one whose only bill has no code is
    // missing, which leaves the pump house and the measures.
    const auto divisions = RowsOf(*db, TBimClass::ZyQd, units[0]);
    ASSERT_EQ(divisions.size(), 2u);
    EXPECT_EQ(Text(*db, divisions[0], TBimField::ZyQd_ZyLb), QStringLiteral("水利工程-泵（闸）站工程"));
    EXPECT_EQ(Text(*db, divisions[0], TBimField::ZyQd_GcMx), QStringLiteral("FM-1"));
    // The measures' division hangs below a row of its own class and not directly below the unit,
    // which sets it apart from ordinary divisions.
    EXPECT_EQ(divisions[1]->SFParent()->SFClassDef(), db->Class(TBimClass::CsXm));
    EXPECT_EQ(Text(*db, divisions[1], TBimField::ZyQd_ZyLb), QStringLiteral("房屋建筑与装饰工程"));
    EXPECT_EQ(Bills(*db, divisions[1]), (std::vector<TRow> {{"011701001", 100, 1200, {}}}));
    // Without any of the tender parties' overview items there is no record of them.
    EXPECT_TRUE(RowsOf(*db, TBimClass::ZbQdXx).empty());
    const auto roots = RowsOf(*db, TBimClass::DataRoot);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(Text(*db, roots[0], TBimField::DataRoot_WjLx), QStringLiteral("组价信息"));
    EXPECT_EQ(Text(*db, roots[0], TBimField::DataRoot_Version), QStringLiteral("1.0(2018)"));
}

TEST_F(BimExportTest, CompositionLinesRoundThePlainWay)
{
    TSFRowItem* fb = Division();
    // The quantity 4 is the divisor for the lines below: a norm quantity of 1 becomes 1 / 4 = 0.25
    // for each unit of the bill.
    TSFRowItem* qd = Bill(fb, {"010101001001", "", std::nullopt, 4, 10, 40});
    TSFRowItem* de = AddEnteredNorm(b, qd, QStringLiteral("01-1-1"), 1.0);
    // The prices are chosen for their binary form: 2.675 and 1.005 are stored slightly below these
    // values, so plain rounding to two places goes down.
    b.Set(de, {{f.De.Mc, QStringLiteral("挖土")}, {f.De.Rgf, 2.675}, {f.De.Clf, 1.0}, {f.De.Sbf, 0.005},
                  {f.De.Mmf, 0.0}, {f.De.Jxf, 1.005}});
    // A bill of quantity 0: the quantity of its lines cannot be worked out.
    TSFRowItem* zero = Bill(fb, {"010101002001", "", std::nullopt, 0, 0, 0});
    TSFRowItem* deZero = AddEnteredNorm(b, zero, QStringLiteral("01-1-2"), 2.0);
    b.Set(deZero, {{f.De.Rgf, 3.0}});
    // The expected numbers rest on this quantity, so the test stops here if the builder set
    // another one.
    ASSERT_DOUBLE_EQ(de->GetPropAsFloat(f.De.Gcl), 1.0);

    auto db = Export();
    const auto lines = RowsOf(*db, TBimClass::ZhDjZcMx);
    ASSERT_EQ(lines.size(), 2u);
    using F = TBimField;
    // Pairs a field with its value, so one loop can check them and name the field that failed.
    struct Expect {
        F Field;
        double Value;
    };
    // 1 / 4 = 0.25; 2.675 and 1.005 round down (FloatRound would give 2.68 and 1.01); material
    // is Clf + Sbf + Mmf = 1.005 -> 1.00.
    const Expect first[] = {{F::ZhDjZcMx_ZmSl, 0.25}, {F::ZhDjZcMx_ZmRgf, 2.67}, {F::ZhDjZcMx_ZmClf, 1.0},
        {F::ZhDjZcMx_ZmJxf, 1.0}, {F::ZhDjZcMx_ZmGlfHLr, 0}, {F::ZhDjZcMx_ZmRgfHj, 0.67},
        {F::ZhDjZcMx_ZmClfHj, 0.25}, {F::ZhDjZcMx_ZmJxfHj, 0.25}, {F::ZhDjZcMx_ZmGlfHLrHj, 0},
        {F::ZhDjZcMx_ZmHj, 1.17}};
    // The amounts follow from the rounded prices: 2.67 * 0.25 = 0.6675 gives 0.67, and 1.00 * 0.25
    // gives 0.25 for material and for machines. The total agrees with their sum, 0.67 + 0.25 +
    // 0.25 = 1.17.
    for (const Expect& e : first)
        EXPECT_DOUBLE_EQ(Float(*db, lines[0], e.Field), e.Value) << db->Field(e.Field)->FieldName().toStdString();
    EXPECT_EQ(Text(*db, lines[0], F::ZhDjZcMx_ZmBh), QStringLiteral("01-1-1"));
    EXPECT_EQ(Text(*db, lines[0], F::ZhDjZcMx_ZmMc), QStringLiteral("挖土"));
    EXPECT_EQ(Text(*db, lines[0], F::ZhDjZcMx_ZmDw), QStringLiteral("m3"));
    EXPECT_EQ(Float(*db, lines[0], F::ZhDjZcMx_ZmXh), 0.0) << "no line number";
    // The unit price is still exported for the bill of quantity 0; only the line's quantity and
    // the amounts based on it are 0.
    EXPECT_EQ(Float(*db, lines[1], F::ZhDjZcMx_ZmRgf), 3.0);
    EXPECT_EQ(Float(*db, lines[1], F::ZhDjZcMx_ZmSl), 0.0);
    EXPECT_EQ(Float(*db, lines[1], F::ZhDjZcMx_ZmRgfHj), 0.0);
    EXPECT_EQ(Float(*db, lines[1], F::ZhDjZcMx_ZmHj), 0.0);
}

TEST_F(BimExportTest, RefusalsAndFailuresKeepThePreviousFile)
{
    // Kind 0 together with a coded bill makes the export fail once the project is saved; the
    // specialty is set further down.
    TSFRowItem* fb = Division(QStringLiteral("无专业分部"), 0);
    Bill(fb, {"010101001001", "", std::nullopt, 1, 1, 1});
    const QString target = PathOf(QStringLiteral("pricing.xml"));
    QString hint;

    // Unsaved changes: refused before anything is written.
    EXPECT_FALSE(ExportBimFile(*fd, target, hint));
    EXPECT_EQ(hint, QStringLiteral("请在文件保存后导出数据！"));
    EXPECT_FALSE(QFile::exists(target));

    // Gets past the check for unsaved changes, so the next failure comes from the export itself.
    Save();
    const QByteArray previous = "<previous/>";
    // Known content in the target, to show that a failed export leaves the old file untouched.
    WriteBytes(target, previous);
    // Returns the text of the exception, or an empty string when nothing was thrown. A refusal
    // that is only reported through the hint also gives an empty string.
    auto messageOf = [&](const QString& fileName) -> QString {
        try {
            ExportBimFile(*fd, fileName, hint);
        } catch (const std::exception& e) {
            return ExceptionText(e);
        }
        return {};
    };
    EXPECT_EQ(messageOf(target), QStringLiteral("分部未设置专业：无专业分部"));
    EXPECT_EQ(FileBytes(target), previous);
    // The names cover a forbidden character in the file name, a path that ends without a file
    // name, a wildcard in the folder part and a control character.
    for (const QString& name : {PathOf(QStringLiteral("x?.xml")), PathOf(QStringLiteral("a<b.xml")), dir.path() + u'/',
             PathOf(QStringLiteral("sub*/x.xml")), PathOf(QStringLiteral("a\tb.xml"))})
        EXPECT_EQ(messageOf(name), QStringLiteral("非法文件名！")) << name.toStdString();
    // A folder that does not exist: the writer fails and nothing is left behind.
    builder.emplace(*fd);
    // Possible again because a new builder was just created. The change marks the project as
    // edited, so it has to be saved once more.
    b.Set(fb, {{f.Fb.ZtbKind, int(ztbTj)}});
    Save();
    // The specialty is now set, so the missing folder is what is left to fail.
    EXPECT_FALSE(messageOf(PathOf(QStringLiteral("missing/pricing.xml"))).isEmpty());
    EXPECT_FALSE(QFile::exists(PathOf(QStringLiteral("missing/pricing.xml"))));
    EXPECT_EQ(FileBytes(target), previous);
    // The same project and target succeed now, so the earlier failures left nothing behind that
    // blocks a later export.
    EXPECT_TRUE(ExportBimFile(*fd, target, hint)) << hint.toStdString();
    EXPECT_NE(FileBytes(target), previous);
}

TEST_F(BimExportTest, OverlongOverviewValueEndsTheExport)
{
    TSFRowItem* lb = b.GcGkLb(1, QStringLiteral("工程信息"));
    // Eleven characters, one more than the field takes.
    b.Add(lb, ClassId::GcGkXm, {{f.GcGkXm.Id, QStringLiteral("#GcBjh")}, {f.GcGkXm.SValue, QStringLiteral("12345678901")}});
    Bill(Division(), {"010101001001"});
    // Created outside the try block so that its dataset can still be looked at after the
    // exception.
    TBimExporter exporter(*fd);
    try {
        exporter.ExportData();
        // Reached only if the export did not throw.
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_EQ(ExceptionText(e), QStringLiteral("超长字段值：工程报建号超过10。"));
    }
    // The exception arises while a row is being filled, so the edit has to be closed on the way
    // out as well.
    EXPECT_EQ(exporter.Db().sd.EditingObj(), nullptr) << "no edit left open";
}

namespace {

// An indicator that records the positions it is set to.
class TRecordingProgress final : public IBizProgress {
public:
    // Receives the positions given to SetValue and nothing else; the step methods below do
    // nothing, so movement through them would not show up.
    std::vector<int> Values;
    int Begun = 0;
    int Ended = 0;
    // Worked out from the two counters, so a second begin without an end still counts as running.
    bool IsProgressing() const override { return Begun > Ended; }
    void BeginProgress(const QString&, bool) override { ++Begun; }
    void SetStepName(const QString&) override { }
    // Gives back the last position, or 0 before the first one, so a caller that reads the value
    // sees what it set.
    int GetValue() const override { return Values.empty() ? 0 : Values.back(); }
    void SetValue(int value) override { Values.push_back(value); }
    void PushStep(int) override { }
    void StepIt() override { }
    void PopStep() override { }
    void EndProgress() override { ++Ended; }
};

} // namespace

// The bills of the first copy move the position from 3 up to 40, those of later copies leave
// it; the write goes on from 45.
TEST_F(BimExportTest, ProgressCountsTheBillsOfTheFirstCopy)
{
    // Shared with the host, so the recorded positions can still be read here after the export.
    auto progress = std::make_shared<TRecordingProgress>();
    host->Progress = progress;
    TSFRowItem* dx = b.DxGc(QStringLiteral("A"));
    // Two copies make the export pass each bill twice, which would show as extra positions if the
    // second pass counted.
    b.Set(dx, {{f.DxGc.Fys, 2}});
    TSFRowItem* fb = Division(QStringLiteral("土建"), int(ztbTj), b.DwGc(dx, QStringLiteral("建筑")));
    // The codes differ within their first nine digits, so the four bills stay four rows.
    for (const char* bh : {"010101001001", "010101002001", "010101003001", "010101004001"})
        Bill(fb, {bh});
    Save();
    QString hint;
    ASSERT_TRUE(ExportBimFile(*fd, PathOf(QStringLiteral("pricing.xml")), hint));
    // Makes sure that the first eight positions exist and that at least one more from the writer
    // follows them.
    ASSERT_GE(progress->Values.size(), 9u);
    // Four bills share the way from 3 to 40, that is 9.25 each, and the fraction is cut off:
    // 12.25, 21.5, 30.75 and 40 give 12, 21, 30 and 40.
    EXPECT_EQ(std::vector<int>(progress->Values.begin(), progress->Values.begin() + 8),
        (std::vector<int> {1, 2, 3, 12, 21, 30, 40, 45}));
    // The writer's positions climb from there and never pass 100.
    EXPECT_TRUE(std::is_sorted(progress->Values.begin() + 7, progress->Values.end()));
    EXPECT_LE(progress->Values.back(), 100);
    // One begin and one end for the whole run, although the export has several stages and copies.
    EXPECT_EQ(progress->Begun, 1);
    EXPECT_EQ(progress->Ended, 1);
}

namespace {

// Every row below the root with its class and the text of each field, one line a row.
QString Dump(TdmlBim& db)
{
    QString text;
    QTextStream out(&text);
    std::function<void(TSFRowItem*, int)> walk = [&](TSFRowItem* row, int depth) {
        TSClass* cls = row->SFClassDef();
        // The indent grows with the depth, so a row that moved to another parent changes the text
        // even if its fields are the same.
        out << QString(depth * 2, u' ') << cls->DefName();
        // Takes the fields from the class itself, so a new field joins the comparison without a
        // change here.
        for (int i = 0; i < cls->Count(); ++i)
            out << u' ' << cls->Fields(i)->FieldName() << u'=' << row->GetPropAsString(cls->Fields(i));
        out << u'\n';
        for (int i = 0; i < row->Count(); ++i)
            walk(row->GetChildren(i), depth + 1);
    };
    // Starts with the children, because the root row itself is not part of the text.
    for (int i = 0; i < db.RootRow()->Count(); ++i)
        walk(db.RootRow()->GetChildren(i), 0);
    return text;
}

} // namespace

// The export of a small project equals its committed golden file; read back with the BIM
// reader it is the same dataset, and written again the same bytes.
TEST_F(BimExportTest, GoldenExportReadsBackAndWritesTheSameBytes)
{
    b.Set(b.QtGc(), {{f.QtGc.TbFbFxFy, 2857.5}, {f.QtGc.CsfHj, 1200.0}, {f.QtGc.QtXmfHj, 300.0},
                        {f.QtGc.GfFyHj, 80.25}, {f.QtGc.SjFyHj, 400.1}, {f.QtGc.TbZj, 4837.85}});
    TSFRowItem* lb = b.GcGkLb(1, QStringLiteral("工程信息"));
    const std::pair<const char*, const char*> items[] = {{"#GcBjh", "2301000123"}, {"#GcMc", "滨江路小学扩建工程"},
        {"#Bdh", "B01"}, {"#ZbZbr", "某区教育局"}, {"#ZbZbDl", "某造价咨询公司"}};
    for (const auto& [key, value] : items)
        b.Add(lb, ClassId::GcGkXm, {{f.GcGkXm.Id, QString::fromLatin1(key)}, {f.GcGkXm.SValue, QString::fromUtf8(value)}});
    TSFRowItem* dx = b.DxGc(QStringLiteral("教学楼"));
    b.Set(dx, {{f.DxGc.FbFxFy, 2857.5}, {f.DxGc.Zj, 4837.85}});
    // The ampersand here and the angle brackets in the norm's name must be escaped in the file and
    // come back unchanged.
    TSFRowItem* dw = b.DwGc(dx, QStringLiteral("建筑 & 装饰"));
    b.Set(dw, {{f.DwGc.FbFxFy, 2857.5}, {f.DwGc.Csf, 1200.0}, {f.DwGc.Zj, 4837.85}, {f.DwGc.GcMx, QStringLiteral("B-001")}});
    TSFRowItem* fb = Division(QStringLiteral("基础"), int(ztbTj), dw);
    // Shares nine digits and features with the next bill, so the two become one row of quantity
    // 2.5 + 1.5 = 4 and total 4 * 652.37 = 2609.48. The third bill has a BIM code and stays apart.
    TSFRowItem* qd = Bill(fb, {"010501003001", "", kC30, 2.5, 652.37, 1630.93});
    b.GzNr(qd, QStringLiteral("浇筑"), QStringLiteral("含养护"));
    b.GzNr(qd, QString(), QStringLiteral("无描述的不写"));
    TSFRowItem* de = AddEnteredNorm(b, qd, QStringLiteral("01-5-1-2"), 2.5);
    b.Set(de, {{f.De.Mc, QStringLiteral("独立基础 <C30>")}, {f.De.Rgf, 120.333}, {f.De.Clf, 480.5}, {f.De.Jxf, 12.345}});
    Bill(fb, {"010501003002", "", kC30, 1.5, 652.37, 978.56});
    Bill(fb, {"010501003003", "M-17", std::nullopt, 3, 82.5, 247.5});
    TSFRowItem* measures = b.Fb(b.DjCs(dw), QStringLiteral("C1"), QStringLiteral("脚手架"));
    b.Set(measures, {{f.Fb.ZtbKind, int(ztbTj)}});
    Bill(measures, {"011701001001", "", std::nullopt, 2400, 0.5, 1200});
    // Comes after the last change, since the entry point takes only a saved project and the
    // builder is gone from here on.
    Save();

    const QString path = PathOf(QStringLiteral("pricing.xml"));
    QString hint;
    ASSERT_TRUE(ExportBimFile(*fd, path, hint));
    EXPECT_TRUE(hint.isEmpty()) << hint.toStdString();
    const QByteArray once = FileBytes(path);
    const QString golden = FixturePath(QStringLiteral("golden/bim_pricing_export.xml"));
    // Writes the golden file only when it is missing and the variable is set; an existing one is
    // not overwritten. To renew it, delete the file first. The comparison that follows then
    // trivially holds, so the new file has to be read through by hand.
    if (!QFile::exists(golden) && qEnvironmentVariableIsSet("TENVORA_UPDATE_GOLDEN"))
        WriteBytes(golden, once);
    EXPECT_EQ(once, FileBytes(golden));

    // A second export kept in memory, as the counterpart of the dataset read from the file.
    TBimExporter exporter(*fd);
    ASSERT_TRUE(exporter.ExportData());
    auto read = NewBimDb();
    ReadInto(*read, path);
    // Compared as text, so a failure shows the row and the field that differ.
    EXPECT_EQ(Dump(*read), Dump(exporter.Db()));
    // Reading and writing again must not change a byte, so the reader may not drop or reformat
    // anything the writer puts out.
    EXPECT_EQ(WriteFrom(*read, PathOf(QStringLiteral("again.xml"))), once);
}

} // namespace bim_export_test
