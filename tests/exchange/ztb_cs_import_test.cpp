// The import of measures, other items, statutory fees and taxes from exchange files into a bid
// project: the rows, amounts and rates of each road, the fee-code table, the hints of fee
// problems and the refusal of a target without an independent-quote division.
#include "biz/file_datahandle_test_helpers.h"
#include "exchange_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uCalcRegistry.h"
#include "uExchangeRegistry.h"
#include "uFeeServices.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"
#include "uZtbCsImporter.h"
#include "uZtbData.h"

#include <QSet>
#include <gtest/gtest.h>

namespace ztb_cs_import_test {

using namespace exchange;
using namespace exchange_test;
using namespace Qt::StringLiterals;

namespace {

// Holds what the tests share: the registry handed to the projects and the hint list that the
// importers fill. GoogleTest builds a fresh fixture for each test, so both start anew there, but
// within one test the hints add up over loop cases unless the loop clears them.
struct ZtbCsImportTest : PricingProjectTest {
    // Projects receive the address of this member when they are created and again when they are
    // reopened. As a fixture member it outlives the project handlers, which are locals of the test
    // bodies.
    TFileDataImpRegistry registry = MakeRegistry();
    QStringList hints;

    // Static because it runs as the initializer of a member, before the fixture is complete. It
    // fills one registry with both the business-data and the exchange implementations.
    static TFileDataImpRegistry MakeRegistry()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        InstallExchangeImps(r);
        return r;
    }

    // A bill-mode bid project with one single project and one unit project whose measures and
    // other items have their default categories; the unit has the tender specialties `zys` and a
    // fee table bound to a template with the items `fyXmCodes`. With `reopen` it is saved and
    // opened again.
    std::unique_ptr<TFileDataHandler> BidProject(
        const QString& name, TZtbZySet zys = {}, const QStringList& fyXmCodes = {}, bool reopen = false)
    {
        auto fd = NewProject(name, {.JjGf = jgk13Qd, .WorkKind = fwkTb}, &registry);
        {
            // The inner block ends the builder's life before the handler it refers to is returned
            // or is saved and closed below.
            TPricingProjectBuilder b(*fd);
            TSFRowItem* dw = b.DwGc(
                b.DxGc(QStringLiteral("教学楼")), QStringLiteral("建筑工程"), {.QdKind = 1, .JfMs = 2});
            // The specialty set is stored as one integer of bits. The tests of professional
            // estimates compare the same field with `ToBits()` of the expected set.
            b.Set(dw, {{fd->Fields().DwGc.ZtbKindSet, int(zys.ToBits())}});
            fd->ZjCsXmImp()->InitZjCsFl(b.Cs(dw));
            fd->QtXmImp()->InitDefData(b.Add(dw, ClassId::QtXm));
            TSFRowItem* tpl = b.FyMbb(dw, QStringLiteral("MB1"), QStringLiteral("工程费用"));
            b.Set(tpl, {{fd->Fields().FyMbb.SyFw, QStringLiteral("-")}});
            // An item's name is the fixed prefix followed by its code, so `gf200` gives 费用gf200
            // with `gf200` in its code field. Tests rely on this spelling when they list the
            // template. An empty list leaves the template without items.
            for (const QString& code : fyXmCodes)
                b.Set(b.FyXm(tpl, QStringLiteral("费用") + code), {{fd->Fields().FyXm.Bh, code}});
            // The unit's fee table finds its template through the stored key, so the template row
            // must exist before this line.
            b.Set(b.Fyb(dw), {{fd->Fields().Fyb.MbKey, tpl->GetKey()}});
        }
        // Without `reopen` the caller gets the handler that was just built. Tests that import into
        // the default measure categories ask for the reopened one.
        if (!reopen)
            return fd;
        // The measure object of bill files is chosen when the project opens.
        const QString path = SaveAndClose(fd);
        return Open(path, &registry);
    }
    // Relies on the shape that `BidProject` builds, the first unit of the first single project.
    // Nothing is checked for null, so the project must have both levels.
    static TSFRowItem* Unit(TFileDataHandler& fd) { return fd.QtGc()->GetChildren(0)->GetChildren(0); }
    // Looks at direct children only and returns the first of the class. A null parent gives null,
    // so calls can be nested to walk down several levels, as from a unit to its measures and on to
    // the total-price measures.
    static TSFRowItem* ChildOf(TFileDataHandler& fd, TSFRowItem* parent, ClassId id)
    {
        for (int i = 0; parent && i < parent->Count(); ++i)
            if (parent->GetChildren(i)->SFClassDef() == fd.Class(id))
                return parent->GetChildren(i);
        return nullptr;
    }
    // Takes the first template in the unit's aggregated template list. It checks nothing for null,
    // so it suits only projects that came from `BidProject`.
    static TSFRowItem* Template(TFileDataHandler& fd)
    {
        return Unit(fd)->QueryAggObj(fd.Fields().DwGc.FyMb)->GetChildren(0);
    }

    // The first row of a class at or below an exchange row, depth first.
    static TSFRowItem* ExFind(TdmlZtb& ztb, TSFRowItem* row, TZtbClass cls)
    {
        // Null in gives null out, so one search can be the start row of the next. A missing outer
        // row then shows up as a null result of the inner call.
        if (!row)
            return nullptr;
        // The row itself is tested before its children, so an outer match wins over a nested one.
        // Starting below the root limits the search to one unit's elements.
        if (row->SFClassDef() == ztb.Class(cls))
            return row;
        for (int i = 0; i < row->Count(); ++i)
            if (TSFRowItem* found = ExFind(ztb, row->GetChildren(i), cls))
                return found;
        return nullptr;
    }
    // A posted child of a class at the end of an exchange row.
    static TSFRowItem* ExAdd(TdmlZtb& ztb, TSFRowItem* parent, TZtbClass cls)
    {
        TSFRowItem* row = parent->Add(ztb.Class(cls));
        // A fatal `ASSERT_` needs a function returning void, and this one returns the new row, so
        // the check can only be an `EXPECT_`.
        EXPECT_TRUE(ztb.sd.Edit(row));
        ztb.sd.Post();
        return row;
    }
    static void ExSet(TdmlZtb& ztb, TSFRowItem* row, TZtbField field, const QString& text)
    {
        // A failed assertion here leaves only this helper. The test body goes on with the value
        // unset.
        ASSERT_TRUE(ztb.sd.Edit(row));
        row->SetPropAsString(ztb.Field(field), text);
        ztb.sd.Post();
    }

    static QString Text(TSFRowItem* row, const char* name)
    {
        // A null row and a field unknown to the row's class both read as an empty string. Category
        // rows can therefore be printed with the same field list as the rows below them; an empty
        // value does not tell an absent field from an empty one.
        TSFRowField* field = row ? row->GetFieldByName(QString::fromLatin1(name)) : nullptr;
        return field ? row->GetPropAsString(field) : QString();
    }
    // The rows below a row as "Mc|field=value|..." lines for the named fields, depth first.
    static void Rows(TSFRowItem* row, const QStringList& fields, QStringList& out, const QString& indent = {},
        bool withMc = true)
    {
        // The start row itself is not listed, and a null row yields no lines. Each level adds two
        // blanks, so a nested measure appears as "    环境保护|Xh=1.1|..." and the comparison covers
        // the nesting as well as the values.
        for (int i = 0; row && i < row->Count(); ++i) {
            TSFRowItem* c = row->GetChildren(i);
            // With `withMc` off the line begins with the first bar. The material tests use this
            // where the name is not among the compared fields.
            QString line = indent + (withMc ? Text(c, "Mc") : QString());
            for (const QString& name : fields)
                line += u'|' + name + u'=' + Text(c, name.toLatin1().constData());
            out << line;
            Rows(c, fields, out, indent + QStringLiteral("  "), withMc);
        }
    }
    static QStringList Rows(TSFRowItem* row, const QStringList& fields, bool withMc = true)
    {
        QStringList out;
        Rows(row, fields, out, {}, withMc);
        return out;
    }

    // A water-works file of the older form with the statutory-fee rows (code, base, rate) and tax
    // rates of one unit project, read into `ztb`.
    void ReadWaterFees(TdmlZtb& ztb, const std::vector<std::tuple<QString, QString, QString>>& gf,
        const QStringList& sjRates)
    {
        // Values are pasted into the text unescaped, so callers must pass strings that are valid
        // as XML content. Both group elements are written even when their lists are empty, which
        // gives a group without rows rather than no group.
        QString xml
            = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<上海市水利工程量清单电子文件 文件类型=\"TBQD\" 版本号=\"1.0(2018)\"><正文>"
                             "<项目基本信息/><清单文件编制属性信息/><工程量清单><单项工程><单位工程>"
                             "<单位工程序号>1</单位工程序号><分部分项/><单位工程-规费项目>");
        // One counter runs through fee and tax rows. The fee names follow it, so the seventh fee
        // is 规费7, and a single tax row after seven fees has the number 8.
        int n = 0;
        for (const auto& [code, base, rate] : gf)
            xml += QStringLiteral(
                "<规费项目明细><规费项目明细项序号 序号GUID=\"{G%1}\">%1</规费项目明细项序号>"
                "<规费项目明细项编码>%2</规费项目明细项编码><规费项目明细项名称>规费%1</规费项目明细项名称>"
                "<规费项目明细项计算基础>%3</规费项目明细项计算基础><规费项目明细项费率>%4</"
                "规费项目明细项费率>"
                "</规费项目明细>")
                       .arg(++n)
                       .arg(code, base, rate);
        xml += QStringLiteral("</单位工程-规费项目><单位工程-税金项目>");
        for (const QString& rate : sjRates)
            xml += QStringLiteral("<税金项目明细><税金项目明细项序号>%1</"
                                  "税金项目明细项序号><税金项目明细项名称>增值税</税金项目明细项名称>"
                                  "<税金项目明细项费率>%2</税金项目明细项费率></税金项目明细>")
                       .arg(++n)
                       .arg(rate);
        xml += QStringLiteral(
            "</单位工程-税金项目></单位工程></单项工程></工程量清单></正文></上海市水利工程量清单电子文件>");
        // The name is fixed, so a test that calls this in a loop overwrites the file of the case
        // before. That works because the file is read into `ztb` at once.
        const QString path = PathOf(QStringLiteral("fees.tbqd"));
        WriteBytes(path, xml.toUtf8());
        ReadInto(ztb, path);
    }
};

// Runs one file down both roads. Bid preparation sets the measure rate and the day-work price to
// 0, while the complete file keeps 3.2 and 35.5. The provisional sum of 50000 and the tax rate of
// 9 arrive on both roads.
TEST_F(ZtbCsImportTest, TenderMeasuresAndOtherItemsBecomeRowsOfTheBidProjectWithoutTheirPrices)
{
    struct Case {
        const char* Name;
        bool ForTb;
        QString AqWmRate; // of the first total-price measure
        QString DayWorkPrice;
    };
    for (const Case& c : {Case {"bid preparation", true, QStringLiteral("0"), QStringLiteral("0")},
             Case {"complete file", false, QStringLiteral("3.2"), QStringLiteral("35.5")}}) {
        SCOPED_TRACE(c.Name);
        auto ztb = CreateZtbDataModule(exchange::zpkZb, TZtbWording::General);
        ReadInto(*ztb, FixturePath(QStringLiteral("general_zbqd_2023.zbqd")));
        TSFRowItem* exDw = ExFind(*ztb, ztb->RootRow(), TZtbClass::DwGc);
        // Gives the day-work row a known price other than zero, so that the 0 expected in bid
        // preparation shows the price was dropped and not merely absent.
        ExSet(*ztb, ExFind(*ztb, exDw, TZtbClass::JrgMx), TZtbField::JrgMx_ZhDj, QStringLiteral("35.5"));
        auto fd = BidProject(QString::fromLatin1(c.Name) + QStringLiteral(".kys"), {}, {}, true);
        TSFRowItem* dw = Unit(*fd);
        // The list belongs to the fixture and lives through both cases. Without the clear, a hint
        // of the first would also fail the second.
        hints.clear();
        TZtbCsImporter importer(*fd, *ztb, hints);
        // The options are plain members set after construction, so they must be in place before
        // the first import call.
        importer.Options.ImportForTb = c.ForTb;
        importer.ImportMeasures(ChildOf(*fd, dw, ClassId::Cs), ExFind(*ztb, exDw, TZtbClass::CsXm));
        importer.ImportOtherItems(ChildOf(*fd, dw, ClassId::QtXm), ExFind(*ztb, exDw, TZtbClass::QtXm));
        importer.ImportSjXm(dw, ExFind(*ztb, exDw, TZtbClass::DwGcSjXm));

        TSFRowItem* zjCs = ChildOf(*fd, ChildOf(*fd, dw, ClassId::Cs), ClassId::ZjCs);
        const QStringList zjFields {QStringLiteral("Xh"), QStringLiteral("Bh"), QStringLiteral("Dw"),
            QStringLiteral("YqMx"), QStringLiteral("Fl"), QStringLiteral("Guid")};
        // The two categories stay at the top level and the imported measures hang below them. The
        // row with a nested item has `YqMx=True`, the rows without one have False, and the nested
        // number 1.1 continues its parent's 1.
        EXPECT_EQ(Rows(zjCs, zjFields),
            (QStringList {QStringLiteral("安全防护、文明施工费|Xh=|Bh=|Dw=|YqMx=|Fl=|Guid="),
                QStringLiteral("  "
                               "安全文明施工|Xh=1|Bh=011707001001|Dw=项|YqMx=True|Fl=%1|Guid={6F1C2D3E-0007-"
                               "4A5B-8C7D-000000000001}")
                    .arg(c.AqWmRate),
                QStringLiteral(
                    "    "
                    "环境保护|Xh=1.1|Bh=|Dw=项|YqMx=False|Fl=0|Guid={6F1C2D3E-0007-4A5B-8C7D-000000000002}"),
                QStringLiteral("其他措施项目|Xh=|Bh=|Dw=|YqMx=|Fl=|Guid="),
                QStringLiteral(
                    "  夜间施工|Xh=2|Bh=|Dw=|YqMx=False|Fl=0|Guid={6F1C2D3E-0007-4A5B-8C7D-000000000003}")}));

        // The other-measures category is marked as taken from the file.
        EXPECT_EQ(Text(fd->QdCsXmImp()->FindOfLb(dw, zclQt), "Exported"), QStringLiteral("True"));
        EXPECT_EQ(Text(fd->QdCsXmImp()->FindOfLb(dw, zclAqWm), "Exported"), QStringLiteral("False"));

        IQtXmDataImp& qt = *fd->QtXmImp();
        EXPECT_EQ(
            Rows(qt.FindFl(dw, qxlZlJe), {QStringLiteral("Xh"), QStringLiteral("Je"), QStringLiteral("Dw")}),
            QStringList {QStringLiteral("设计变更|Xh=1|Je=50000|Dw=项")});
        // The kind is stored as a number. The expected one comes from the same name lookup for 人工,
        // so the test does not depend on the enumerator's value.
        EXPECT_EQ(Rows(qt.FindFl(dw, qxlJrg),
                      {QStringLiteral("Bm"), QStringLiteral("Lx"), QStringLiteral("Dw"), QStringLiteral("Sl"),
                          QStringLiteral("Dj")}),
            QStringList {QStringLiteral("普工|Bm=00010101|Lx=%1|Dw=工日|Sl=10|Dj=%2")
                             .arg(int(DeGljKindOfName(u"人工")))
                             .arg(c.DayWorkPrice)});
        TSFRowItem* sj = dw->QueryAggObj(fd->Fields().DwGc.Sj);
        EXPECT_EQ(Rows(sj, {QStringLiteral("JsJc"), QStringLiteral("Fl")}),
            QStringList {QStringLiteral("增值税|JsJc=税前工程造价|Fl=9")});
        // The tax rate is written twice, into the unit's tax row and into the rate list of its fee
        // template. Comparing the whole string also proves that no other rate was set, as no
        // statutory fees were imported here.
        EXPECT_EQ(Text(Template(*fd), "FlList"), QStringLiteral("F5=9"));
        EXPECT_TRUE(hints.isEmpty()) << hints.join(u',').toStdString();
    }
}

// `ImportLevel` stands for the separate calls per list and is run for the unit, the single project
// and the whole project. The counts of 1 show that the two upper calls add nothing to the unit's
// lists.
TEST_F(ZtbCsImportTest, ALevelTakesAllItsListsInOneCall)
{
    auto ztb = CreateZtbDataModule(exchange::zpkZb, TZtbWording::General);
    ReadInto(*ztb, FixturePath(QStringLiteral("general_zbqd_2023.zbqd")));
    auto fd = BidProject(QStringLiteral("level.kys"), {}, {}, true);
    TSFRowItem* dw = Unit(*fd);
    TZtbCsImporter importer(*fd, *ztb, hints);
    importer.Options.ImportForTb = true;
    // The exchange row comes first and the target second, the reverse of `ImportMeasures`,
    // `ImportOtherItems` and the fee imports.
    importer.ImportLevel(ExFind(*ztb, ztb->RootRow(), TZtbClass::DwGc), dw);
    importer.ImportLevel(ExFind(*ztb, ztb->RootRow(), TZtbClass::DxGc), dw->SFParent());
    importer.ImportLevel(ztb->GclQdRow(), fd->QtGc());

    EXPECT_EQ(fd->QdCsXmImp()->FindOfLb(dw, zclAqWm)->Count(), 1);
    EXPECT_EQ(fd->QdCsXmImp()->FindOfLb(dw, zclQt)->Count(), 1);
    EXPECT_EQ(fd->QtXmImp()->FindFl(dw, qxlZlJe)->Count(), 1);
    EXPECT_EQ(fd->QtXmImp()->FindFl(dw, qxlJrg)->Count(), 1);
    EXPECT_EQ(dw->QueryAggObj(fd->Fields().DwGc.Sj)->Count(), 1);
    // The empty measure and other-item elements above the unit make no lists; the empty tax
    // lists of the single project and the project row give their hints.
    EXPECT_EQ(dw->SFParent()->QueryAggObj(fd->Fields().DxGc.Cs), nullptr);
    EXPECT_EQ(fd->QtGc()->QueryAggObj(fd->Fields().QtGc.QtXm), nullptr);
    EXPECT_EQ(hints, (QStringList {u"税金 费率为零！"_s, u"税金 费率为零！"_s}));
}

TEST_F(ZtbCsImportTest, ATotalPriceMeasureOfTheCompleteFileGetsItsBaseFromRateAndTotal)
{
    struct Case {
        QString Rate, Total, Fl, JsJc;
    };
    for (const Case& c : {Case {u"5"_s, u"1000"_s, u"5"_s, u"20000"_s},
             Case {u"3"_s, u"100"_s, u"3"_s, u"3333.33"_s}, Case {u"0"_s, u"1000"_s, u"0"_s, {}}}) {
        auto ztb = CreateZtbDataModule(exchange::zpkTb, TZtbWording::General);
        ReadInto(*ztb, FixturePath(QStringLiteral("general_zbqd_2023.zbqd")));
        TSFRowItem* exZm = ExFind(*ztb, ztb->RootRow(), TZtbClass::ZjCsZm);
        ExSet(*ztb, exZm, TZtbField::ZjCsZm_CsFl, c.Rate);
        ExSet(*ztb, exZm, TZtbField::ZjCsZm_CsHj, c.Total);
        // The rate is part of the file name, so the three cases save and reopen different project
        // files.
        auto fd = BidProject(QStringLiteral("base%1.kys").arg(c.Rate), {}, {}, true);
        TZtbCsImporter importer(*fd, *ztb, hints);
        TSFRowItem* fl = fd->QdCsXmImp()->FindOfLb(Unit(*fd), zclAqWm);
        importer.ImportZjCsZm(fl, exZm);
        // The imported measure is taken from the end of the category, so the check does not depend
        // on how many rows stood there before.
        TSFRowItem* row = fl->GetChildren(fl->Count() - 1);
        EXPECT_EQ(Text(row, "Fl"), c.Fl);
        EXPECT_EQ(Text(row, "JsJc"), c.JsJc);
        EXPECT_EQ(row->Count(), 1) << "the nested item";
    }
}

// Follows the six known codes through the import into the template's rate list, for example
// `gf110` with 2.5 becomes `F9=2.5`. The seventh code, `gf999`, shows the difference between the
// two targets: it is kept as a fee row but sets no rate.
TEST_F(ZtbCsImportTest, StatutoryFeeCodesSetTheirRatesInTheLevelTemplate)
{
    auto ztb = CreateZtbDataModule(exchange::zpkTb, TZtbWording::Water2018);
    const QString base = QStringLiteral("房屋建筑与装饰工程人工费");
    ReadWaterFees(*ztb,
        {{u"gf100"_s, base, u"1.5"_s}, {u"gf110"_s, base, u"2.5"_s}, {u"gf120"_s, base, u"3.5"_s},
            {u"gf200"_s, base, u"4.5"_s}, {u"gf300"_s, base, u"5.5"_s}, {u"gf400"_s, base, u"6.5"_s},
            {u"gf999"_s, base, u"7.5"_s}},
        {u"9"_s});
    auto fd = BidProject(QStringLiteral("gf.kys"), {ztbTj});
    TSFRowItem* dw = Unit(*fd);
    TZtbCsImporter importer(*fd, *ztb, hints);
    // Only the fees are imported, not the tax row that the file also holds. The rate list must
    // therefore hold no `F5`, and the count of six below depends on that.
    importer.ImportGfXm(dw, ExFind(*ztb, ztb->RootRow(), TZtbClass::DwGcGfXm));

    struct Case {
        const char* Code;
        const char* Rate;
        const char* Value;
    };
    // The list is text of the form "F3=1.5,F9=2.5". It is split and searched entry by entry, so
    // the order in which the rates were written does not matter.
    const QStringList rates = Text(Template(*fd), "FlList").split(u',');
    for (const Case& c :
        {Case {"gf100", "F3", "1.5"}, Case {"gf110", "F9", "2.5"}, Case {"gf120", "F10", "3.5"},
            Case {"gf200", "F4", "4.5"}, Case {"gf300", "F2", "5.5"}, Case {"gf400", "F8", "6.5"}}) {
        EXPECT_TRUE(rates.contains(QString::fromLatin1(c.Rate) + u'=' + QString::fromLatin1(c.Value)))
            << c.Code << ": " << rates.join(u',').toStdString();
        // Checks the code table directly as well, so a failure here and not above, or the reverse,
        // tells whether the table or the import is wrong.
        EXPECT_EQ(GfKindRateName(GfKindOfCode(QString::fromLatin1(c.Code))), QString::fromLatin1(c.Rate));
    }
    EXPECT_EQ(rates.size(), 6) << "a code outside the six takes part in no rate";
    // Every row is kept, the unknown code too.
    EXPECT_EQ(Rows(dw->QueryAggObj(fd->Fields().DwGc.Gf),
                  {QStringLiteral("Bh"), QStringLiteral("ExtBh"), QStringLiteral("Fl")})
                  .last(),
        QStringLiteral("规费7|Bh=gf999|ExtBh=gf999|Fl=7.5"));
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u',').toStdString();
}

// A hint is raised for a fee that is present with rate 0, not for one that is absent: the last
// case has no `gf200` and gets no hint about it. For taxes both a zero rate and a missing row
// raise the hint.
TEST_F(ZtbCsImportTest, FeeHintsNameTheRatesThatAreZero)
{
    const QString tj = QStringLiteral("房屋建筑与装饰工程人工费");
    struct Case {
        const char* Name;
        std::vector<std::tuple<QString, QString, QString>> Gf;
        QStringList Sj;
        QStringList Hints;
        QString F3; // the social-insurance rate set, empty when none is set
    };
    // In the first case `gf100` is absent and its rate is the sum of the two parts, 2 + 3 = 5. In
    // the third the tax rates are 9 and then 0, and the hint shows that the last row decides.
    const std::vector<Case> cases {
        {"social insurance from its two parts", {{u"gf110"_s, tj, u"2"_s}, {u"gf120"_s, tj, u"3"_s}},
            {u"9"_s}, {}, u"F3=5"_s},
        {"a present rate of zero", {{u"gf100"_s, tj, u"1"_s}, {u"gf200"_s, tj, u"0"_s}}, {u"9"_s},
            {u"规费项目: 住房公积金 费率为零！"_s}, u"F3=1"_s},
        {"the last tax rate is zero", {{u"gf100"_s, tj, u"1"_s}}, {u"9"_s, u"0"_s}, {u"税金 费率为零！"_s},
            u"F3=1"_s},
        {"no tax rows", {{u"gf100"_s, tj, u"1"_s}}, {}, {u"税金 费率为零！"_s}, u"F3=1"_s},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto ztb = CreateZtbDataModule(exchange::zpkTb, TZtbWording::Water2018);
        ReadWaterFees(*ztb, c.Gf, c.Sj);
        auto fd = BidProject(QStringLiteral("hint%1.kys").arg(++n), {ztbTj});
        // Each case compares the complete hint list, so what the case before left must go first.
        hints.clear();
        TZtbCsImporter importer(*fd, *ztb, hints);
        importer.ImportGfXm(Unit(*fd), ExFind(*ztb, ztb->RootRow(), TZtbClass::DwGcGfXm));
        importer.ImportSjXm(Unit(*fd), ExFind(*ztb, ztb->RootRow(), TZtbClass::DwGcSjXm));
        EXPECT_EQ(hints, c.Hints);
        // Without tax rows the template's tax rate is left alone.
        EXPECT_EQ(Text(Template(*fd), "FlList").contains(u"F5="_s), !c.Sj.isEmpty());
        // The entry is compared whole after the split, so "F3=1" cannot be satisfied by a longer
        // value such as "F3=1.5".
        EXPECT_TRUE(Text(Template(*fd), "FlList").split(u',').contains(c.F3))
            << Text(Template(*fd), "FlList").toStdString();
    }
}

// Two rows share the code `gf200` but name different labour bases, one for each of the unit's
// specialties. Each template item gives its code to two new child rows and keeps none itself. For
// `gf200` the second child gets `gf200.1`; for `gf100`, which the file lacks, both children keep
// the plain code and rate 0.
TEST_F(ZtbCsImportTest, FeeGroupsOfSeveralSpecialtiesBecomeRowsPerSpecialtyUnderTheTemplateItem)
{
    auto ztb = CreateZtbDataModule(exchange::zpkTb, TZtbWording::Water2018);
    const QString tj = QStringLiteral("房屋建筑与装饰工程人工费");
    const QString az = QStringLiteral("通用安装工程人工费");
    ReadWaterFees(*ztb, {{u"gf200"_s, tj, u"1.2"_s}, {u"gf200"_s, az, u"0.8"_s}}, {u"9"_s});
    auto fd = BidProject(QStringLiteral("groups.kys"), {ztbTj, ztbAz}, {u"gf100"_s, u"gf200"_s});
    TSFRowItem* dw = Unit(*fd);
    TZtbCsImporter importer(*fd, *ztb, hints);
    importer.Options.ImportForTb = true;
    importer.ImportGfXm(dw, ExFind(*ztb, ztb->RootRow(), TZtbClass::DwGcGfXm));

    EXPECT_EQ(Rows(Template(*fd), {QStringLiteral("Bh"), QStringLiteral("Fl")}),
        (QStringList {u"费用gf100|Bh=|Fl=0"_s, u"  费用gf100(土建装饰)|Bh=gf100|Fl=0"_s,
            u"  费用gf100(安装工程)|Bh=gf100|Fl=0"_s, u"费用gf200|Bh=|Fl=0"_s,
            u"  费用gf200(土建装饰)|Bh=gf200|Fl=1.2"_s, u"  费用gf200(安装工程)|Bh=gf200.1|Fl=0.8"_s}));
    // The second child of the second item belongs to ztbAz. Its expression is that specialty's
    // base in brackets times the file's rate: E45+E58*20% and 0.8 give (E45+E58*20%)*0.8%.
    EXPECT_EQ(Text(Template(*fd)->GetChildren(1)->GetChildren(1), "Bds"), u"(E45+E58*20%)*0.8%"_s);
    // The second group's code carries its index. The social-insurance slots were not in the file:
    // their rate is that of their two absent parts, 0, and they raise no hint.
    EXPECT_EQ(Rows(dw->QueryAggObj(fd->Fields().DwGc.Gf), {QStringLiteral("ExtBh")}),
        (QStringList {u"规费1|ExtBh=gf200"_s, u"规费2|ExtBh=gf200.1"_s}));
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u',').toStdString();
}

TEST_F(ZtbCsImportTest, FeeRowExpressionsAreCheckedByTheEngine)
{
    // With the calculation engine and its fee rules, the expressions of the new fee rows are
    // verified and stored through the rules; a refused one is named in a hint.
    InstallCalcEngine();
    InstallFeeTableRules();
    // A guard rather than calls at the end, because a failed `ASSERT_EQ` below returns from the
    // test early and the global registrations would otherwise stay for later tests. The rules are
    // released before the engine, in reverse order of installing.
    struct Release {
        ~Release()
        {
            ReleaseFeeTableRules();
            ReleaseCalcEngine();
        }
    } release;
    // The exchange module, the project and the importer are declared after the guard and so
    // destroyed before it. The engine and its rules are still installed while they are torn down.
    auto ztb = CreateZtbDataModule(exchange::zpkTb, TZtbWording::Water2018);
    ReadWaterFees(*ztb,
        {{u"gf200"_s, u"房屋建筑与装饰工程人工费"_s, u"1.2"_s},
            {u"gf200"_s, u"通用安装工程人工费"_s, u"0.8"_s}},
        {u"9"_s});
    auto fd = BidProject(QStringLiteral("engine.kys"), {ztbTj, ztbAz}, {u"gf200"_s});
    hints.clear();
    TZtbCsImporter importer(*fd, *ztb, hints);
    importer.ImportGfXm(Unit(*fd), ExFind(*ztb, ztb->RootRow(), TZtbClass::DwGcGfXm));
    TSFRowItem* item = Template(*fd)->GetChildren(0);
    // Stops the test before the first child is read, since the lookups below are only valid once
    // the item has been split into its two specialties.
    ASSERT_EQ(item->Count(), 2);
    EXPECT_EQ(Text(item, "Bds"), u"RZ"_s);
    EXPECT_EQ(Text(item->GetChildren(0), "Bds"), u"(E44+E57*20%)*1.2%"_s);
    EXPECT_EQ(hints, QStringList {}) << hints.join(u',').toStdString();
}

// Pins the two lookups behind the split fee rows: the name becomes the suffix in brackets, as in
// 费用gf200(安装工程), and the expression becomes the base that is multiplied by the rate. ztbSw and
// ztbSlAz differ in name but share one expression, and ztbNone gives two empty strings.
TEST_F(ZtbCsImportTest, SpecialtyNamesOfFeeRowsFollowTheirTable)
{
    struct Case {
        TZtbZy Zy;
        const char* Name;
        const char* Expr;
    };
    for (const Case& c : {Case {ztbTj, "土建装饰", "E44+E57*20%"}, Case {ztbAz, "安装工程", "E45+E58*20%"},
             Case {ztbGw, "市政管网", "E55+E68*20%"}, Case {ztbSw, "水务工程", "E56+E69*20%"},
             Case {ztbSlAz, "水利安装工程", "E56+E69*20%"}, Case {ztbNone, "", ""}}) {
        EXPECT_EQ(ZtbZyFeeName(c.Zy), QString::fromUtf8(c.Name));
        EXPECT_EQ(ZtbZyFeeExpr(c.Zy), QString::fromUtf8(c.Expr));
    }
}

TEST_F(ZtbCsImportTest, MissingGroupsAndEmptyElementsImportNothingAndDoNotFail)
{
    auto ztb = CreateZtbDataModule(exchange::zpkZb, TZtbWording::General);
    ReadInto(*ztb, FixturePath(QStringLiteral("general_zbqd_2023.zbqd")));
    auto fd = BidProject(QStringLiteral("empty.kys"));
    TSFRowItem* dw = Unit(*fd);
    TZtbCsImporter importer(*fd, *ztb, hints);
    // The single project's lists of the fixture are empty elements.
    TSFRowItem* exDx = ExFind(*ztb, ztb->RootRow(), TZtbClass::DxGc);
    TSFRowItem* emptyCs = nullptr;
    TSFRowItem* emptyQt = nullptr;
    // Walks the direct children instead of using `ExFind`. That search goes depth first and could
    // return the filled lists of the unit below the single project.
    for (int i = 0; i < exDx->Count(); ++i) {
        if (exDx->GetChildren(i)->SFClassDef() == ztb->Class(TZtbClass::CsXm))
            emptyCs = exDx->GetChildren(i);
        if (exDx->GetChildren(i)->SFClassDef() == ztb->Class(TZtbClass::QtXm))
            emptyQt = exDx->GetChildren(i);
    }
    ASSERT_NE(emptyCs, nullptr);
    ASSERT_NE(emptyQt, nullptr);
    // The default categories are already there, so the check after the calls compares with this
    // count and not with zero.
    const int csCount = ChildOf(*fd, ChildOf(*fd, dw, ClassId::Cs), ClassId::ZjCs)->Count();
    importer.ImportMeasures(ChildOf(*fd, dw, ClassId::Cs), emptyCs);
    importer.ImportOtherItems(ChildOf(*fd, dw, ClassId::QtXm), emptyQt);
    // The calls from here on leave out one side: first the target, then the exchange row for other
    // items and for fees. Each must return without making a row, raising a hint or throwing.
    importer.ImportMeasures(nullptr, emptyCs);
    importer.ImportOtherItems(ChildOf(*fd, dw, ClassId::QtXm), nullptr);
    importer.ImportGfXm(dw, nullptr);
    EXPECT_EQ(ChildOf(*fd, ChildOf(*fd, dw, ClassId::Cs), ClassId::ZjCs)->Count(), csCount);
    EXPECT_EQ(fd->QtXmImp()->FindFl(dw, qxlZlJe)->Count(), 0);
    EXPECT_TRUE(hints.isEmpty());

    // In a split group's continuing part nothing is made; the bid road records every row.
    QStringList recorded;
    TZtbCsImportHooks hooks;
    // The hook captures the list by reference, so `recorded` has to be declared before the
    // importer and outlive it.
    hooks.RecordExtract = [&recorded](TSFRowItem* exRow) {
        recorded << exRow->GetPropAsString(exRow->GetFieldByName(QStringLiteral("XhGuid")));
    };
    TZtbCsImporter continuing(*fd, *ztb, hints, hooks);
    continuing.Options.ImportForTb = true;
    // With this option the rows are only reported through the hook. The provisional-sum category
    // stays empty, yet the GUIDs of two exchange rows are recorded in the order they were visited.
    continuing.Options.GroupContinues = true;
    TSFRowItem* exDw = ExFind(*ztb, ztb->RootRow(), TZtbClass::DwGc);
    continuing.ImportOtherItems(ChildOf(*fd, dw, ClassId::QtXm), ExFind(*ztb, exDw, TZtbClass::QtXm));
    EXPECT_EQ(fd->QtXmImp()->FindFl(dw, qxlZlJe)->Count(), 0);
    EXPECT_EQ(recorded,
        (QStringList {
            u"{6F1C2D3E-0008-4A5B-8C7D-000000000001}"_s, u"{6F1C2D3E-0009-4A5B-8C7D-000000000001}"_s}));
}

// No project is created at all: the error must come out of `ReadWaterFees`. The value "1,5%" fails
// as a number, and only the start of the message is compared, so the detail after it may vary.
TEST_F(ZtbCsImportTest, NonNumericAmountsAreRefusedWhenTheFileIsRead)
{
    // The exchange module holds numbers only: a rate that is no number stops the read with the
    // reader's message, before any row of the project is made.
    auto ztb = CreateZtbDataModule(exchange::zpkTb, TZtbWording::Water2018);
    try {
        ReadWaterFees(*ztb, {{u"gf100"_s, u"房屋建筑与装饰工程人工费"_s, u"1,5%"_s}}, {u"9"_s});
        FAIL() << "the rate is no number";
    } catch (const std::exception& e) {
        EXPECT_TRUE(ExceptionText(e).startsWith(u"Xml文件读取错误！"_s)) << ExceptionText(e).toStdString();
    }
}

// The refusal is an exception, not a hint, unlike the problem with zero rates. Its text is
// compared in full.
TEST_F(ZtbCsImportTest, IndependentQuotesNeedADivisionInTheTarget)
{
    auto ztb = CreateZtbDataModule(exchange::zpkZb, TZtbWording::General);
    ReadInto(*ztb, FixturePath(QStringLiteral("general_zbqd_2023.zbqd")));
    auto fd = BidProject(QStringLiteral("dlbj.kys"));
    TSFRowItem* dw = Unit(*fd);
    TSFRowItem* exQtXm = ExFind(*ztb, ExFind(*ztb, ztb->RootRow(), TZtbClass::DwGc), TZtbClass::QtXm);
    // A bare row is enough, because the import must fail on the target's side before the quote's
    // contents matter.
    TSFRowItem* exDlBj = ExAdd(*ztb, exQtXm, TZtbClass::DlBj);

    // The default independent-quote category holds a quote row, not a division.
    TZtbCsImporter importer(*fd, *ztb, hints);
    try {
        importer.ImportDlBj(ChildOf(*fd, dw, ClassId::QtXm), exDlBj);
        FAIL() << "no division, no import";
    } catch (const std::exception& e) {
        EXPECT_EQ(ExceptionText(e), u"目标文件中没有发现独立报价分部行！"_s);
    }
}

// The specialty comes from the file's text, here 市政工程-安装 for ztbSzAz, in bid preparation, for a
// bid list, or when the level has none. Otherwise the smallest member of the level's own set is
// taken: of ztbFg and ztbAz that is ztbAz, so the set stays as it was.
TEST_F(ZtbCsImportTest, ProfessionalEstimatesTakeTheirSpecialtyByRoadAndLevel)
{
    struct Case {
        const char* Name;
        bool ForTb;
        bool Tbqd;
        TZtbZySet LevelZys;
        TZtbZy Expected; // the specialty the level's set gains
    };
    const std::vector<Case> cases {
        {"bid preparation reads the file's text", true, false, {ztbSzTj}, ztbSzAz},
        {"a bid list reads the file's text", false, true, {}, ztbSzAz},
        {"the smallest specialty of the level", false, false, {ztbFg, ztbAz}, ztbAz},
        {"an empty level reads the file's text", false, false, {}, ztbSzAz},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto ztb = CreateZtbDataModule(exchange::zpkZb, TZtbWording::General);
        ReadInto(*ztb, FixturePath(QStringLiteral("general_zbqd_2023.zbqd")));
        TSFRowItem* exQtXm = ExFind(*ztb, ExFind(*ztb, ztb->RootRow(), TZtbClass::DwGc), TZtbClass::QtXm);
        // The calls nest from the inside out: the group of estimates goes under the other items,
        // the professional estimates under that, and the detail row under those.
        TSFRowItem* exMx = ExAdd(*ztb, ExAdd(*ztb, ExAdd(*ztb, exQtXm, TZtbClass::ZgjXx), TZtbClass::ZyGcZgj),
            TZtbClass::ZyGcZgjMx);
        ExSet(*ztb, exMx, TZtbField::ZyGcZgjMx_Mc, u"幕墙"_s);
        ExSet(*ztb, exMx, TZtbField::ZyGcZgjMx_GcSx, u"市政工程-安装"_s);
        ExSet(*ztb, exMx, TZtbField::ZyGcZgjMx_Hj, u"120000"_s);
        ExSet(*ztb, exMx, TZtbField::ZyGcZgjMx_FbCgFs, u"邀请招标"_s);

        auto fd = BidProject(QStringLiteral("zygc%1.kys").arg(++n), c.LevelZys);
        TSFRowItem* dw = Unit(*fd);
        TZtbCsImporter importer(*fd, *ztb, hints);
        importer.Options.ImportForTb = c.ForTb;
        importer.Options.FileIsTbqd = c.Tbqd;
        importer.ImportOtherItems(ChildOf(*fd, dw, ClassId::QtXm), exQtXm);

        TSFRowItem* fl = fd->QtXmImp()->FindFl(ChildOf(*fd, dw, ClassId::QtXm), zxlZyGcZgj);
        // A fatal check, because the category is dereferenced in the next line.
        ASSERT_NE(fl, nullptr);
        TSFRowItem* row = fl->GetChildren(fl->Count() - 1);
        EXPECT_EQ(Text(row, "Mc"), u"幕墙"_s);
        EXPECT_EQ(Text(row, "Hj"), u"120000"_s);
        // The file's wording 邀请招标 is turned into an enumerator and stored as its number, so the
        // expected text is built from that number.
        EXPECT_EQ(Text(row, "FbCgFs"), QString::number(int(fcfYqZb)));
        // In bill files the text is kept and the specialty joins the level's set.
        EXPECT_EQ(Text(row, "GcSxStr"), u"市政工程-安装"_s);
        TZtbZySet expected = c.LevelZys;
        // Adding a specialty that the set already holds changes nothing, so one formula serves the
        // case where the level's own specialty is chosen and those where a new one joins.
        expected.Include(c.Expected);
        EXPECT_EQ(Text(dw, "ZtbKindSet"), QString::number(expected.ToBits()));
    }
}

// A water-works file: one bill item whose unit-price analysis names a material and a labour row,
// and the tender materials of its unit project.
constexpr char kWaterMaterials[] = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<上海市水利工程量清单电子文件 文件类型="ZBQD" 版本号="1.1(2024)"><正文><项目基本信息/><清单文件编制属性信息/>
<工程量清单><单项工程><单位工程><单位工程序号>1</单位工程序号>
<分部分项><分部分项专业工程清单><清单序号>1</清单序号>
  <清单项子目><清单项子目序号 序号GUID="{Q1}">1</清单项子目序号><项目编码>500101001001</项目编码><工程量>20</工程量>
    <综合单价分析明细><人工材料机械明细>
      <主要人材机明细><人材机明细序号 序号GUID="{M1}">1</人材机明细序号><人材机明细-类别>材料</人材机明细-类别>
        <人材机材料编码>80210401</人材机材料编码><人材机明细-名称>混凝土</人材机明细-名称><人材机明细-规格型号>C30</人材机明细-规格型号>
        <人材机明细-单位>m3</人材机明细-单位><人材机明细-数量>1.0153</人材机明细-数量><人材机明细-单价>505</人材机明细-单价></主要人材机明细>
      <主要人材机明细><人材机明细序号 序号GUID="{M2}">2</人材机明细序号><人材机明细-类别>人工</人材机明细-类别>
        <人材机明细-名称>混凝土工</人材机明细-名称><人材机明细-单位>工日</人材机明细-单位>
        <人材机明细-数量>0.46</人材机明细-数量><人材机明细-单价>185</人材机明细-单价></主要人材机明细>
    </人工材料机械明细></综合单价分析明细>
  </清单项子目></分部分项专业工程清单></分部分项>
<单位工程-其他项目><暂估价信息><材料暂估价>
  <材料暂估价明细><材料暂估价明细项序号 序号GUID="{C1}">1</材料暂估价明细项序号><材料暂估价明细项-名称>混凝土</材料暂估价明细项-名称>
    <材料暂估价明细项-规格型号>C30</材料暂估价明细项-规格型号><材料暂估价明细项-单位>m3</材料暂估价明细项-单位>
    <材料暂估价明细项-单价>505</材料暂估价明细项-单价><材料暂估价明细项-数量>20.31</材料暂估价明细项-数量>
    <对应清单项子目序号 序号GUID="{Q1}">1</对应清单项子目序号><项目清单编号>500101001001</项目清单编号>
    <拟发包采购方式>公开招标</拟发包采购方式><发包采购人>甲方</发包采购人></材料暂估价明细>
  <材料暂估价明细><材料暂估价明细项序号 序号GUID="{C2}">2</材料暂估价明细项序号><材料暂估价明细项-名称>钢筋</材料暂估价明细项-名称>
    <材料暂估价明细项-单位>t</材料暂估价明细项-单位><材料暂估价明细项-单价>4000</材料暂估价明细项-单价>
    <材料暂估价明细项-数量>1.5</材料暂估价明细项-数量>
    <对应清单项子目序号 序号GUID="{Q1}">1</对应清单项子目序号><项目清单编号>500101001001</项目清单编号></材料暂估价明细>
  <材料暂估价明细><材料暂估价明细项序号 序号GUID="{C3}">3</材料暂估价明细项序号><材料暂估价明细项-名称>钢筋</材料暂估价明细项-名称>
    <材料暂估价明细项-单位>t</材料暂估价明细项-单位><材料暂估价明细项-单价>4100</材料暂估价明细项-单价>
    <对应清单项子目序号 序号GUID="{Q1}">1</对应清单项子目序号><项目清单编号>500101001001</项目清单编号></材料暂估价明细>
</材料暂估价></暂估价信息></单位工程-其他项目>
</单位工程></单项工程></工程量清单></正文></上海市水利工程量清单电子文件>)xml";

// Two passes feed one category. The unit-price analysis gives a concrete and a labour row, then
// the three tender materials arrive. The first has the concrete's name, specification, unit and
// price and takes over that row. The two reinforcement entries differ in price, 4000 and 4100, and
// get rows of their own, so four rows remain.
TEST_F(ZtbCsImportTest, WaterWorksMainMaterialsEachGetAMaterialRowThatTheTenderMaterialsReuse)
{
    auto ztb = CreateZtbDataModule(exchange::zpkZb, TZtbWording::Water2024);
    const QString path = PathOf(QStringLiteral("materials.zbqd"));
    WriteBytes(path, QByteArray(kWaterMaterials));
    ReadInto(*ztb, path);

    auto fd
        = NewProject(QStringLiteral("water.kys"), {.JjGf = jgk13Qd, .WorkKind = fwkTb, .QdGf = 1}, &registry);
    // The project setting `QdGf = 1` has to make this a water-works file. The check stops the test
    // here if it does not, before the material lists are compared.
    ASSERT_TRUE(fd->IsSlQdFile());
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("泵站")), QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2});
    TSFRowItem* qtXm = b.Add(dw, ClassId::QtXm);
    fd->QtXmImp()->InitDefData(qtXm);
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("500101001001"), {.Sl = 20});
    // The bill row needs the GUID used in the exchange file, because the tender materials name
    // their bill item by {Q1}. Its quantity of 20 is also the factor that turns the quantities per
    // unit of the analysis into totals.
    b.Set(qd, {{fd->Fields().Qd.Guid, QStringLiteral("{Q1}")}});

    // The resource codes: one per call, a fresh one when asked to; the same code for a second
    // call on one exchange row, so that the bill's own list forces a new one.
    QStringList calls;
    TZtbCsImportHooks hooks;
    hooks.GetZgjClBh = [&calls, &b](TSFRowItem* from, const QString& zbBh, bool forceNew) {
        // The hook is called with rows of two classes, one with its name in `RcjMc` and the other
        // in `Mc`, so it asks which field the row has before reading it.
        const QString mc = from->GetPropAsString(from->GetFieldByName(
            from->GetFieldByName(QStringLiteral("RcjMc")) ? QStringLiteral("RcjMc") : QStringLiteral("Mc")));
        calls << mc + u'|' + zbBh + u'|' + (forceNew ? u"new"_s : u"any"_s);
        // A forced code takes the number of calls so far, which makes it unique within the test.
        // The second reinforcement entry is the fifth call and so gets ZC5.
        const QString code = forceNew ? QStringLiteral("ZC%1").arg(calls.size()) : u"ZC-"_s + mc;
        // The resource is created only when the code is new to the project, so a repeated call
        // returns the same code without a duplicate row.
        if (!b.FindGlj(code))
            b.Glj(code, mc, int(dgkCl));
        return code;
    };
    hints.clear();
    TZtbCsImporter importer(*fd, *ztb, hints, hooks);
    TSFRowItem* exQd = ExFind(*ztb, ztb->RootRow(), TZtbClass::QdxZm);
    // The analysis rows must exist before the other items are imported, since the first tender
    // material is expected to reuse the concrete row made here.
    importer.ImportMainMaterials(dw, qd, exQd);
    importer.ImportOtherItems(qtXm, ExFind(*ztb, ztb->RootRow(), TZtbClass::QtXm));

    TSFRowItem* fl = fd->QtXmImp()->FindFl(fd->QtXmImp()->FindFl(qtXm, qxlZgjXx), zxlClZgj);
    EXPECT_EQ(importer.ClZgjFlOfCurrentGc(), fl);
    // The labour row shows the analysis quantity times the bill quantity, 0.46 * 20 = 9.2. The
    // reused concrete row shows the tender material's 20.31 and its GUID {C1} in place of {M1}.
    // The entry without a quantity gets 0, and `ImportOrder` counts the tender materials 1 to 3
    // and is 0 for the labour row.
    EXPECT_EQ(
        Rows(fl,
            {u"Bh"_s, u"Xh"_s, u"Guid"_s, u"QdZmGuid"_s, u"QdZmXh"_s, u"QdBh"_s, u"ImportOrder"_s, u"ZbSl"_s},
            false),
        (QStringList {// Both analysis rows have rows of their own (the labour row keeps its own code
            // and fields); the first tender material is the material row of the same key.
            u"|Bh=ZC-混凝土|Xh=1|Guid={C1}|QdZmGuid={Q1}|QdZmXh=1|QdBh=500101001001|ImportOrder=1|ZbSl=20.31"_s,
            u"|Bh=ZC-混凝土工|Xh=2|Guid={M2}|QdZmGuid={Q1}|QdZmXh=0|QdBh=|ImportOrder=0|ZbSl=9.2"_s,
            u"|Bh=ZC-钢筋|Xh=2|Guid={C2}|QdZmGuid={Q1}|QdZmXh=1|QdBh=500101001001|ImportOrder=2|ZbSl=1.5"_s,
            u"|Bh=ZC5|Xh=3|Guid={C3}|QdZmGuid={Q1}|QdZmXh=1|QdBh=500101001001|ImportOrder=3|ZbSl=0"_s}));
    // The concrete tender material asks for no code, as it reuses a row. The last entry asks
    // twice: the first answer, ZC-钢筋, is already used in the list, so a second call demands a new
    // code.
    EXPECT_EQ(calls,
        (QStringList {u"混凝土||any"_s, u"混凝土工||any"_s, u"钢筋||any"_s, u"钢筋||any"_s, u"钢筋||new"_s}));
    // The material met again takes the procurement fields of the tender material.
    TSFRowItem* glj = b.FindGlj(u"ZC-混凝土"_s);
    // The file's 公开招标 and 甲方 reach the resource itself as enumerators, and the resource is marked
    // as a provisional-price material.
    EXPECT_EQ(glj->GetPropAsInteger(fd->Fields().Glj.FbCgFs), int(fcfGkZb));
    EXPECT_EQ(glj->GetPropAsInteger(fd->Fields().Glj.FbCgr), int(fcJf));
    EXPECT_EQ(glj->GetPropAsInteger(fd->Fields().Glj.ZbClKind), int(zbclkZgDj));
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u',').toStdString();
}

// The same file without hooks, so the importer has to find or create the project resources itself.
// Each code written into the material list must then lead to a real resource row.
TEST_F(ZtbCsImportTest, WaterWorksTenderMaterialsGetProjectResourcesFromTheEntryPoint)
{
    auto ztb = CreateZtbDataModule(exchange::zpkZb, TZtbWording::Water2024);
    const QString path = PathOf(QStringLiteral("materials.zbqd"));
    WriteBytes(path, QByteArray(kWaterMaterials));
    ReadInto(*ztb, path);
    auto fd
        = NewProject(QStringLiteral("water.kys"), {.JjGf = jgk13Qd, .WorkKind = fwkTb, .QdGf = 1}, &registry);
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("泵站")), QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2});
    TSFRowItem* qtXm = b.Add(dw, ClassId::QtXm);
    fd->QtXmImp()->InitDefData(qtXm);
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("500101001001"), {.Sl = 20});
    b.Set(qd, {{fd->Fields().Qd.Guid, QStringLiteral("{Q1}")}});

    TZtbCsImporter importer(*fd, *ztb, hints);
    importer.ImportMainMaterials(dw, qd, ExFind(*ztb, ztb->RootRow(), TZtbClass::QdxZm));
    importer.ImportOtherItems(qtXm, ExFind(*ztb, ztb->RootRow(), TZtbClass::QtXm));

    TSFRowItem* fl = importer.ClZgjFlOfCurrentGc();
    ASSERT_NE(fl, nullptr);
    // Two analysis rows and three tender materials, one of which reuses the concrete row, make
    // four. The check is fatal because `codes[0]` is used further down.
    ASSERT_EQ(fl->Count(), 4);
    QStringList codes;
    for (int i = 0; i < fl->Count(); ++i) {
        const QString bh = Text(fl->GetChildren(i), "Bh");
        TSFRowItem* glj = fd->FindGljRow(bh);
        ASSERT_NE(glj, nullptr) << bh.toStdString();
        codes << bh;
    }
    // The concrete and the labour row are resources of their own; the two reinforcement prices
    // are two resources, the second one asked for as new.
    EXPECT_EQ(QSet<QString>(codes.begin(), codes.end()).size(), 4) << codes.join(u',').toStdString();
    // The concrete is the first row of the analysis and keeps the first place in the list after
    // the tender material has taken it over.
    TSFRowItem* concrete = fd->FindGljRow(codes[0]);
    EXPECT_EQ(Text(concrete, "Mc"), u"混凝土"_s);
    EXPECT_EQ(concrete->GetPropAsInteger(fd->Fields().Glj.Kind), int(dgkCl));
    EXPECT_EQ(concrete->GetPropAsInteger(fd->Fields().Glj.FbCgFs), int(fcfGkZb));
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u',').toStdString();
}

// With no other items there is no category to hold the materials. The import skips them with a
// hint that ends in the bill item's code, throws nothing, and leaves the importer without a
// current material category.
TEST_F(ZtbCsImportTest, MainMaterialsWithoutATenderMaterialListAreNamedInAHint)
{
    auto ztb = CreateZtbDataModule(exchange::zpkZb, TZtbWording::Water2024);
    const QString path = PathOf(QStringLiteral("materials.zbqd"));
    WriteBytes(path, QByteArray(kWaterMaterials));
    ReadInto(*ztb, path);
    auto fd
        = NewProject(QStringLiteral("water.kys"), {.JjGf = jgk13Qd, .WorkKind = fwkTb, .QdGf = 1}, &registry);
    TPricingProjectBuilder b(*fd);
    // A unit project without its other items.
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("泵站")), QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2});
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("500101001001"), {.Sl = 20});
    TZtbCsImporter importer(*fd, *ztb, hints);
    importer.ImportMainMaterials(dw, qd, ExFind(*ztb, ztb->RootRow(), TZtbClass::QdxZm));
    EXPECT_EQ(hints, QStringList {u"没有材料暂估价分类，主要材料未导入：500101001001"_s});
    EXPECT_EQ(importer.ClZgjFlOfCurrentGc(), nullptr);
}

// Equipment is imported at project level into the list aggregated on the project row, while day
// work goes into the other items of a unit. Both are compared on fields of the water-works file,
// such as the drawing text QPQ-2x160kN and the specification 1m3.
TEST_F(ZtbCsImportTest, WaterWorksEquipmentAndDayWorkKeepTheirWaterFields)
{
    auto ztb = CreateZtbDataModule(exchange::zpkTb, TZtbWording::Water2024);
    ReadInto(*ztb, FixturePath(QStringLiteral("water_tbqd_2024.tbqd")));
    auto fd
        = NewProject(QStringLiteral("water.kys"), {.JjGf = jgk13Qd, .WorkKind = fwkTb, .QdGf = 1}, &registry);
    TZtbCsImporter importer(*fd, *ztb, hints);
    importer.ImportGcSbXm(fd->QtGc(), ExFind(*ztb, ztb->RootRow(), TZtbClass::GcSbXm));
    EXPECT_EQ(Rows(fd->QtGc()->QueryAggObj(fd->Fields().QtGc.SlSb),
                  {u"QdXh"_s, u"QdGuid"_s, u"SbBh"_s, u"Dw"_s, u"Tz"_s, u"Sl"_s, u"Dj"_s}),
        QStringList {
            u"闸门启闭机|QdXh=1|QdGuid={6F1C2D3E-0031-4A5B-8C7D-000000000001}|SbBh=SLB500101001|Dw=台|"
            u"Tz=QPQ-2x160kN|Sl=2|Dj=25000"_s});

    // The unit is added after the importer was constructed. The importer works on the live
    // project, so it can fill rows made later.
    TPricingProjectBuilder b(*fd);
    TSFRowItem* qtXm = b.Add(b.DwGc(b.DxGc(u"单项"_s), u"土建"_s), ClassId::QtXm);
    fd->QtXmImp()->InitDefData(qtXm);
    TSFRowItem* exQtXm = ExFind(*ztb, ztb->RootRow(), TZtbClass::QtXm);
    // Calls the import of the day-work group directly, with the group element found below the
    // other items, so the remaining lists of the file stay out of the result.
    importer.ImportJrg(qtXm, ExFind(*ztb, exQtXm, TZtbClass::Jrg));
    EXPECT_EQ(Rows(fd->QtXmImp()->FindFl(qtXm, qxlJrg), {u"Gg"_s}), QStringList {u"挖掘机|Gg=1m3"_s});
}

} // namespace

} // namespace ztb_cs_import_test
