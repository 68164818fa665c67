// A new tender list imported over the previous bid project (the done file): the levels pair by
// name or through the chooser, the bills pair by code and text and take their old price
// composition, and whatever could not pair stays as the tender gives it.
#include "exchange_test_helpers.h"
#include "import_unit_helpers.h"
#include "ztb_import_test_helpers.h"

#include "uFeeServices.h"
#include "uFileData.h"
#include "uFileDataHelperForZtb.h"
#include "uIntf_FileDataImps.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"
#include "uSelMatchedGc.h"
#include "uZtbCarryOver.h"

#include <QFileInfo>
#include <QMap>
#include <functional>

namespace ztb_import_match_test {

using namespace exchange;
using namespace exchange_test;
using namespace Qt::StringLiterals;

namespace {

// Answers the project choice by name: the done project named for the new one, else Cancel.
struct TScriptedChooser final : IProjectMatchChooser {
    // Maps the caption of a new level to the caption of the done level to pick. A name without an
    // entry reads back as an empty string, which stands for Cancel.
    QMap<QString, QString> Answers;
    // Names put to the user, in order. A name is recorded before the answer is looked up, so
    // cancelled questions count too.
    QStringList Asked;
    bool Choose(TMatchCandidateList& list) override
    {
        Asked << list.NewName();
        const QString wanted = Answers.value(list.NewName());
        // The check for an empty answer sits in the loop condition, so a name without an answer
        // never reaches the comparison and falls through to false. An answer that matches no
        // candidate caption ends the same way.
        for (int i = 0; !wanted.isEmpty() && i < list.Count(); ++i)
            if (list.Candidates()[size_t(i)].Caption == wanted)
                return list.Choose(i, true);
        return false;
    }
};

// Builds a bill with exactly one feature, a name and value pair. The arguments are narrow literals
// read as UTF-8, which the Chinese names need.
TTenderQd Bill(const char* bh, const char* mc, double gcl, const char* tzName, const char* tz)
{
    return {QString::fromUtf8(bh), QString::fromUtf8(mc), gcl,
        {{QString::fromUtf8(tzName), QString::fromUtf8(tz)}}};
}

// The single project's number n ends up in both GUIDs, and the bills are moved in, so the caller
// hands over its vector.
TTenderDxGc Single(const char* mc, int n, std::vector<TTenderQd> qds)
{
    TTenderDxGc dx {QString::fromUtf8(mc)};
    // The last group has eleven zeros before the marker, so n must be one digit to give the usual
    // twelve. The canteen is number 2 in both tenders and so keeps its GUIDs under its new name,
    // yet the tests still expect a question about it: an equal GUID does not pair the levels.
    dx.Guid = QStringLiteral("{6F1C2D3E-0001-4A5B-8C7D-00000000000%1}").arg(n);
    dx.QdGuid = QStringLiteral("{6F1C2D3E-0002-4A5B-8C7D-00000000000%1}").arg(n);
    dx.Qds = std::move(qds);
    return dx;
}

// The first tender: two single projects of one unit project each.
TTenderFile FirstTender()
{
    TTenderFile file;
    file.Vendor = QStringLiteral("其他厂商"); // no split groups
    // The three bill codes differ from each other, so the tests can look up a bill by its code
    // alone across the whole project.
    file.DxGcs = {Single("教学楼", 1,
                      {Bill("010101001001", "平整场地", 100, "土壤类别", "一类土"),
                          Bill("010101002001", "挖一般土方", 50, "挖土深度", "2m")}),
        Single("食堂", 2, {Bill("010401001001", "砖基础", 10, "砖品种", "MU10")})};
    return file;
}

// The second version: the dug earth grew and is carried away, a trench came in and the canteen
// has a new name.
TTenderFile SecondTender()
{
    TTenderFile file;
    file.Vendor = QStringLiteral("其他厂商");
    // The second bill keeps its code and its feature while its name changes and its quantity goes
    // from 50 to 80, which tests pairing on a partly changed bill. The third code is absent from
    // the first tender, so there is nothing it could take a price from.
    file.DxGcs = {Single("教学楼", 1,
                      {Bill("010101001001", "平整场地", 100, "土壤类别", "一类土"),
                          Bill("010101002001", "挖一般土方（含外运）", 80, "挖土深度", "2m"),
                          Bill("010101003001", "挖沟槽土方", 20, "挖土深度", "1.5m")}),
        Single("职工食堂", 2, {Bill("010401001001", "砖基础", 10, "砖品种", "MU10")})};
    return file;
}

struct ZtbImportMatchTest : PricingProjectTest {
    // Handed by address to each project that is created or opened, so it has to live as long as
    // they do. As a fixture member it outlasts the handlers held in the test bodies.
    TFileDataImpRegistry registry = ImportRegistry();
    // Number used in the file names. It rises with each project, so the done bid and the new one
    // of the same test get different files, such as bid1.kys and bid2.kys.
    int projects = 0;

    // A saved and reopened bid project with the overview items an import fills.
    std::unique_ptr<TFileDataHandler> BidProject(const TPricingGroupValues& values = {.JjGf = jgk13Qd, .WorkKind = fwkTb})
    {
        // Set again on each call and before the project is created, because some tests put other
        // templates on the same host.
        host->Templates = std::make_shared<TBidGcTemplates>();
        auto fd = NewProject(QStringLiteral("bid%1.kys").arg(++projects), values, &registry);
        AddImportOverview(*fd);
        const QString path = SaveAndClose(fd);
        return Open(path, &registry);
    }
    // Writes the tender as XML under the given name and returns its path. Tests reuse names such
    // as v1.zbqd, so a name stands for the tender written last.
    QString Write(const QString& name, const TTenderFile& file)
    {
        const QString path = PathOf(name);
        WriteBytes(path, TenderXml(file));
        return path;
    }
    // Collects the rows of one class in tree order, parents before their children. The walk starts
    // at the children of the project row, so that row itself is not part of the result.
    static std::vector<TSFRowItem*> RowsOfClass(TFileDataHandler& fd, ClassId id)
    {
        std::vector<TSFRowItem*> rows;
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            for (int i = 0; i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                if (child->SFClassDef() == fd.Class(id))
                    rows.push_back(child);
                // The walk goes on below a row that matched as well, so rows nested under another
                // of the same class are found too.
                walk(child);
            }
        };
        walk(fd.QtGc());
        return rows;
    }
    // Returns the first bill with this code in tree order, or null when there is none. Composition
    // accepts that null.
    static TSFRowItem* QdOf(TFileDataHandler& fd, const QString& bh)
    {
        for (TSFRowItem* qd : RowsOfClass(fd, ClassId::Qd))
            if (qd->GetPropAsString(fd.Fields().Qd.Bh) == bh)
                return qd;
        return nullptr;
    }
    // The norm codes and labour prices of a bill's price composition.
    static QStringList Composition(TFileDataHandler& fd, TSFRowItem* qd)
    {
        // A null bill gives an empty list, the same as an unpriced one. The loop condition tests
        // the pointer on each round, before the row is used.
        QStringList norms;
        for (int i = 0; qd && i < qd->Count(); ++i) {
            TSFRowItem* de = qd->GetChildren(i);
            // Rows flagged as blank are left out, so only filled norm rows count. A norm 01-1-1-40
            // with a labour price of 40 becomes "01-1-1-40@40", which lets one string comparison
            // cover both code and price.
            if (de->SFClassDef() == fd.Class(ClassId::De) && !de->RowState().Has(rsBlank))
                norms << de->GetPropAsString(fd.Fields().De.Bh) + u'@' + de->GetPropAsString(fd.Fields().De.Rgf);
        }
        return norms;
    }
    // Finds a unit project by name, first match in tree order, or null. The names searched for are
    // the single project's name with 单位 added, as in 教学楼单位.
    static TSFRowItem* DwGcNamed(TFileDataHandler& fd, const QString& mc)
    {
        for (TSFRowItem* dw : RowsOfClass(fd, ClassId::DwGc))
            if (dw->GetPropAsString(dw->GetFieldByName(QStringLiteral("Mc"))) == mc)
                return dw;
        return nullptr;
    }

    // Hands its result back through the parameter because it uses ASSERT macros, which work only
    // in functions returning void. It is defined further down, after the list helpers it calls.
    void MakeListsDone(std::unique_ptr<TFileDataHandler>& done);

    // The first tender imported and priced: each bill gets a norm of its own labour price.
    // Saved and reopened.
    std::unique_ptr<TFileDataHandler> PricedDone()
    {
        // This function returns a value, so a failed import is reported with EXPECT and not with
        // ASSERT, which would not compile here.
        auto fd = BidProject();
        QString hint;
        EXPECT_TRUE(fd->ZtbImp()->Ztb_Import(Write(QStringLiteral("v1.zbqd"), FirstTender()), nullptr, hint))
            << hint.toStdString();
        {
            // The block ends the builder's life before the project is saved and closed below.
            TPricingProjectBuilder b(*fd);
            // Start value that rises by one per bill: three coded bills get 40, 41 and 42. As the
            // norm codes carry the same number, no two bills share a composition, and a price that
            // landed on the wrong bill would show.
            int price = 40;
            for (TSFRowItem* qd : RowsOfClass(*fd, ClassId::Qd)) {
                // Bill rows without a code are not tender bills. They are passed over without
                // using up a price.
                if (qd->GetPropAsString(fd->Fields().Qd.Bh).isEmpty())
                    continue;
                b.Set(b.De(qd, QStringLiteral("01-1-1-%1").arg(price), {.Mc = QStringLiteral("人工")}),
                    {{fd->Fields().De.Rgf, double(price)}});
                ++price;
            }
        }
        // Saving and reopening means that the later import reads what the file really holds, not
        // state left in memory by the pricing.
        const QString path = SaveAndClose(fd);
        return Open(path, &registry);
    }
};

TEST_F(ZtbImportMatchTest, SecondTenderVersionKeepsThePricesOfTheFirstBid)
{
    auto done = PricedDone();
    // Checked first because a missing bill would give an empty composition, just like an unpriced
    // one.
    ASSERT_NE(QdOf(*done, QStringLiteral("010101002001")), nullptr);
    const QStringList doneDig = Composition(*done, QdOf(*done, QStringLiteral("010101002001")));
    // Proves that the done bill really is priced. Without this, the comparisons below could pass
    // by comparing two empty lists.
    ASSERT_EQ(doneDig.size(), 1);

    auto fd = BidProject();
    TScriptedChooser chooser;
    // Both levels need an entry, since the single project and its unit project are asked about
    // separately. The key is the new name, the value the done one.
    chooser.Answers = {{QStringLiteral("职工食堂"), QStringLiteral("食堂")},
        {QStringLiteral("职工食堂单位"), QStringLiteral("食堂单位")}};
    // The chooser has to be in place before the import starts, as the questions come up during it.
    // The cast is to a reference, so a helper of another type would throw instead of giving null.
    dynamic_cast<TFileDataHelperForZtb&>(*fd->ZtbImp()).SetMatchChooser(&chooser);
    QString hint;
    ASSERT_TRUE(fd->ZtbImp()->Ztb_Import(Write(QStringLiteral("v2.zbqd"), SecondTender()), done.get(), hint))
        << hint.toStdString();

    // The text says that the tender was imported as a new bid, which would mean that the done
    // project had not been used for matching.
    EXPECT_FALSE(hint.contains(QStringLiteral("已按新建投标导入"))) << hint.toStdString();
    // Only the renamed levels needed the user.
    EXPECT_EQ(chooser.Asked, (QStringList {QStringLiteral("职工食堂"), QStringLiteral("职工食堂单位")}));
    // Unchanged and changed bills keep their composition, the new one has none.
    for (const char* bh : {"010101001001", "010101002001", "010401001001"})
        EXPECT_EQ(Composition(*fd, QdOf(*fd, QString::fromLatin1(bh))),
            Composition(*done, QdOf(*done, QString::fromLatin1(bh))))
            << bh;
    // This code exists only in the second tender, so a composition here would have been taken from
    // some other bill.
    EXPECT_EQ(Composition(*fd, QdOf(*fd, QStringLiteral("010101003001"))), QStringList());
    // The tender's own quantities and names stay.
    TSFRowItem* dig = QdOf(*fd, QStringLiteral("010101002001"));
    // The quantity must be the 80 of the second tender and not the 50 of the done bid: only the
    // price composition comes over, not the bill's own data.
    EXPECT_EQ(dig->GetPropAsFloat(fd->Fields().Qd.Sl), 80);
    EXPECT_EQ(dig->GetPropAsString(fd->Fields().Qd.Mc), u"挖一般土方（含外运）");
    // The done project stays as it was.
    EXPECT_FALSE(done->sdFile().Edited());

    // The dump compares the whole imported project with a stored text, which also catches changes
    // in rows and fields that the checks above do not look at.
    const QString dump = DumpImportedProject(*fd);
    const QString golden = FixturePath(QStringLiteral("golden/import/tender_update.txt"));
    // With this variable set, the stored text is rewritten first. The comparison below then reads
    // back what was just written, so such a run shows nothing about correctness and the new text
    // has to be read by hand.
    if (qEnvironmentVariableIsSet("TENVORA_UPDATE_GOLDEN"))
        WriteBytes(golden, dump.toUtf8());
    EXPECT_EQ(dump, QString::fromUtf8(FileBytes(golden)));
}

TEST_F(ZtbImportMatchTest, UnchosenLevelStaysUnpricedAndNoBillIsHalfCloned)
{
    // One done project serves both cases, so a change made to it by the first import would also
    // spoil the second.
    auto done = PricedDone();
    struct Case {
        const char* Name;
        bool WithChooser; // a chooser that cancels, else none
    };
    // Both ways of getting no answer must end in the same project. They differ only in whether a
    // question was recorded.
    for (const Case c : {Case {"cancel", true}, Case {"no chooser", false}}) {
        auto fd = BidProject();
        TScriptedChooser chooser;
        if (c.WithChooser)
            dynamic_cast<TFileDataHelperForZtb&>(*fd->ZtbImp()).SetMatchChooser(&chooser);
        QString hint;
        ASSERT_TRUE(fd->ZtbImp()->Ztb_Import(Write(QStringLiteral("v2.zbqd"), SecondTender()), done.get(), hint))
            << c.Name << ' ' << hint.toStdString();
        // The done project is read, never changed.
        EXPECT_FALSE(done->sdFile().Edited()) << c.Name;
        // Cancel on the single project: its unit project is not even offered.
        EXPECT_EQ(chooser.Asked, c.WithChooser ? QStringList {QStringLiteral("职工食堂")} : QStringList()) << c.Name;
        // The brick bill has the same code, name and feature in both tenders, but its single
        // project was not paired. An equal bill alone must not bring a price across unmatched
        // levels.
        EXPECT_EQ(Composition(*fd, QdOf(*fd, QStringLiteral("010401001001"))), QStringList()) << c.Name;
        // The school still pairs by name.
        EXPECT_EQ(Composition(*fd, QdOf(*fd, QStringLiteral("010101001001"))),
            Composition(*done, QdOf(*done, QStringLiteral("010101001001"))))
            << c.Name;
        // Every bill has its done bill's whole composition or none.
        for (TSFRowItem* qd : RowsOfClass(*fd, ClassId::Qd)) {
            // The trench bill 010101003001 has no done counterpart, so the lookup gives null and
            // the old composition is empty. For that bill the check below therefore demands an
            // empty result.
            const QStringList got = Composition(*fd, qd);
            const QStringList was = Composition(*done, QdOf(*done, qd->GetPropAsString(fd->Fields().Qd.Bh)));
            EXPECT_TRUE(got.isEmpty() || got == was) << c.Name << ' ' << got.join(u',').toStdString();
        }
    }
}

TEST_F(ZtbImportMatchTest, DoneProjectOfTheOtherBillFamilyIsNotMatched)
{
    // A water-works bid with a bill of the same code as the tender's.
    host->Templates = std::make_shared<TNoGcTemplates>();
    // The value 3 for QdGf is what sets this project apart from those made by BidProject, and the
    // assertion after reopening confirms that it counts as the other family.
    auto water = NewProject(QStringLiteral("water.kys"), {.JjGf = jgk13Qd, .WorkKind = fwkTb, .QdGf = 3}, &registry);
    AddImportOverview(*water);
    {
        // The level names and the bill code equal those of the first tender, and the bill holds a
        // norm. A missing price at the end can therefore not be put down to names or codes that
        // failed to pair.
        TPricingProjectBuilder b(*water);
        TSFRowItem* qd = b.Qd(b.Fb(b.DwGc(b.DxGc(QStringLiteral("教学楼")), QStringLiteral("教学楼单位")), QStringLiteral("1"),
                                  QStringLiteral("房屋建筑与装饰工程")),
            QStringLiteral("010101001001"), {.Mc = QStringLiteral("平整场地")});
        b.De(qd, QStringLiteral("01-1-1-1"), {.Mc = QStringLiteral("人工")});
    }
    const QString path = SaveAndClose(water);
    auto done = Open(path, &registry);
    // Guards the setup: if the reopened project were not of the water-works family, the test would
    // no longer exercise the refusal to match.
    ASSERT_TRUE(IsSlQdZtbVer(done->SpecialZtbVer()));

    auto fd = BidProject();
    QString hint;
    ASSERT_TRUE(fd->ZtbImp()->Ztb_Import(Write(QStringLiteral("v1.zbqd"), FirstTender()), done.get(), hint));
    // The import itself succeeds. The hint tells the user that the bill standards differ, and the
    // bills are left without prices.
    EXPECT_TRUE(hint.contains(QStringLiteral("清单规范不同"))) << hint.toStdString();
    EXPECT_EQ(Composition(*fd, QdOf(*fd, QStringLiteral("010101001001"))), QStringList());
}

} // namespace

namespace {

// A unit project's total-price safety measure and day-work rows (name, quantity) as XML.
QString ListsXml(const std::vector<std::pair<const char*, double>>& dayWork)
{
    // The measure part is the same for each call and has one row with a rate of 0. Any other rate
    // seen after an import must therefore come from the done bid.
    QString x = QStringLiteral(
        "<单位工程-措施项目><总价措施项目><安全文明施工措施项目><总价措施项目子目>"
        "<总价措施项目序号 序号GUID=\"{M-1}\">1</总价措施项目序号><总价措施项目编码>011707001001</总价措施项目编码>"
        "<总价措施项目名称>安全文明施工</总价措施项目名称><总价措施项目计量单位>项</总价措施项目计量单位>"
        "<总价措施项目费率>0</总价措施项目费率></总价措施项目子目></安全文明施工措施项目></总价措施项目>"
        "<单价措施项目/></单位工程-措施项目><单位工程-其他项目><计日工>");
    // Counts the rows from 1 and also forms their GUIDs, so the first is {J-1} and the second
    // {J-2}. The %1 marker appears twice and a single arg call fills both places.
    int n = 0;
    for (const auto& [mc, sl] : dayWork)
        x += QStringLiteral("<计日工表明细><计日工表明细项序号 序号GUID=\"{J-%1}\">%1</计日工表明细项序号>"
                            "<计日工表明细项人材机编码>0001</计日工表明细项人材机编码>"
                            "<计日工表明细项人材机类型>人工</计日工表明细项人材机类型>"
                            "<计日工表明细项-名称>%2</计日工表明细项-名称><计日工表明细项-单位>工日</计日工表明细项-单位>"
                             "<计日工表明细项-数量>%3</计日工表明细项-数量><计日工表明细项-综合单价>0</计日工表明细项-综合单价>"
                             "</计日工表明细>")
                 .arg(++n)
                 .arg(QString::fromUtf8(mc))
                 .arg(sl);
    return x + QStringLiteral("</计日工></单位工程-其他项目>");
}

// The two Fl members are the parent rows under which new rows can be added, the vectors their
// children. The pointers belong to the project's tree and end with it, and a parent stays null
// when the unit project lacks that part.
struct TListRows {
    std::vector<TSFRowItem*> Jrg;
    std::vector<TSFRowItem*> AqWm;
    TSFRowItem* JrgFl = nullptr;
    TSFRowItem* AqWmFl = nullptr;
};

// Accepts a null unit project and then returns empty lists, so a failed name lookup shows up as
// wrong row counts in the caller.
TListRows ListRowsOf(TFileDataHandler& fd, TSFRowItem* dw)
{
    TListRows rows;
    IFileDataHelperForZtb& ztb = *fd.ZtbImp();
    for (int i = 0; dw && i < dw->Count(); ++i) {
        TSFRowItem* child = dw->GetChildren(i);
        if (child->SFClassDef() == fd.Class(ClassId::QtXm))
            rows.JrgFl = ztb.Ztb_GetJrgFl(child);
        else if (child->SFClassDef() == fd.Class(ClassId::Cs))
            rows.AqWmFl = ztb.Ztb_GetAqWmCsFl(ztb.Ztb_GetZjCsRow(child));
    }
    // Rows are read only after both parents are known, and a null parent leaves its vector empty.
    for (int i = 0; rows.JrgFl && i < rows.JrgFl->Count(); ++i)
        rows.Jrg.push_back(rows.JrgFl->GetChildren(i));
    for (int i = 0; rows.AqWmFl && i < rows.AqWmFl->Count(); ++i)
        rows.AqWm.push_back(rows.AqWmFl->GetChildren(i));
    return rows;
}

// Joins the named fields into one string such as "Mc=人工 Sl=5". A field the row does not have shows
// as "?", which keeps it apart from a field that is there but empty.
QString Values(TSFRowItem* row, std::initializer_list<const char*> names)
{
    QStringList parts;
    for (const char* name : names) {
        TSFRowField* field = row->GetFieldByName(QString::fromLatin1(name));
        parts << QString::fromLatin1(name) + u'=' + (field ? row->GetPropAsString(field) : QStringLiteral("?"));
    }
    return parts.join(u' ');
}

} // namespace

// The bid of the lists: day work "人工" 10 at 150 and "技工" 10 at 200, the safety measure at
// 3.5 % and one day-work and one measure row the bidder added. Saved and reopened into `done`.
void ZtbImportMatchTest::MakeListsDone(std::unique_ptr<TFileDataHandler>& done)
{
    // The lists go to the first single project only, the school, whose name is the same in both
    // tenders. Its unit project pairs without a chooser.
    TTenderFile first = FirstTender();
    first.DxGcs[0].DwGcTail = ListsXml({{"人工", 10}, {"技工", 10}});
    done = BidProject();
    QString hint;
    ASSERT_TRUE(done->ZtbImp()->Ztb_Import(Write(QStringLiteral("v1.zbqd"), first), nullptr, hint));
    {
        TListRows rows = ListRowsOf(*done, DwGcNamed(*done, QStringLiteral("教学楼单位")));
        // The counts are checked before the rows are used by index below.
        ASSERT_EQ(rows.Jrg.size(), 2u);
        ASSERT_EQ(rows.AqWm.size(), 1u);
        TPricingProjectBuilder b(*done);
        const auto& jrg = done->Fields().Jrg;
        // Index 0 is 人工 and index 1 is 技工, the order in which the tender lists them.
        b.Set(rows.Jrg[0], {{jrg.Dj, 150.0}});
        b.Set(rows.Jrg[1], {{jrg.Dj, 200.0}});
        // Added through the import helper and not from the tender, so the row has no GUID. The
        // test that follows expects an empty one for it.
        TSFRowItem* added = done->ZtbImp()->Ztb_NewJrg(rows.JrgFl);
        ASSERT_NE(added, nullptr);
        b.Set(added, {{jrg.Mc, QStringLiteral("机械台班")}, {jrg.Sl, 3.0}, {jrg.Dj, 900.0}});
        const auto& cs = done->Fields().ZjCsXm;
        b.Set(rows.AqWm[0], {{cs.Fl, 3.5}});
        TSFRowItem* measure = done->ZtbImp()->Ztb_NewZjCsXm(rows.AqWmFl);
        ASSERT_NE(measure, nullptr);
        b.Set(measure, {{cs.Bh, QStringLiteral("ZB001")}, {cs.Mc, QStringLiteral("夜间照明")}, {cs.Fl, 1.5}});
    }
    const QString path = SaveAndClose(done);
    done = Open(path, &registry);
}

TEST_F(ZtbImportMatchTest, DayWorkAndMeasuresTakeTheBidsPricesAndItsOwnRows)
{
    std::unique_ptr<TFileDataHandler> done;
    // A failed ASSERT inside the helper only leaves the helper. This wrapper ends the test as
    // well, so it does not go on with a half-built project.
    ASSERT_NO_FATAL_FAILURE(MakeListsDone(done));
    QString hint;

    // The new tender: "人工" 5, "技工" 0.
    TTenderFile second = SecondTender();
    // The two quantities cover both cases: 5 is a real value that must replace the bid's 10, while
    // 0 leaves the quantity open.
    second.DxGcs[0].DwGcTail = ListsXml({{"人工", 5}, {"技工", 0}});
    auto fd = BidProject();
    ASSERT_TRUE(fd->ZtbImp()->Ztb_Import(Write(QStringLiteral("v2.zbqd"), second), done.get(), hint))
        << hint.toStdString();
    TListRows rows = ListRowsOf(*fd, DwGcNamed(*fd, QStringLiteral("教学楼单位")));
    QStringList jrg;
    for (TSFRowItem* row : rows.Jrg)
        jrg << Values(row, {"Mc", "Sl", "Dj", "Guid"});
    // 人工 keeps the tender's 5 and takes the price of 150. 技工 has 0 in the tender, so it takes the
    // bid's quantity of 10 along with the price of 200. The bidder's own row comes after them with
    // its quantity and price intact.
    EXPECT_EQ(jrg,
        (QStringList {u"Mc=人工 Sl=5 Dj=150 Guid={J-1}"_s, u"Mc=技工 Sl=10 Dj=200 Guid={J-2}"_s,
            u"Mc=机械台班 Sl=3 Dj=900 Guid="_s}));
    QStringList aqWm;
    for (TSFRowItem* row : rows.AqWm)
        aqWm << Values(row, {"Bh", "Mc", "Fl"});
    // The tender gives the safety measure a rate of 0, so 3.5 comes from the bid. The bidder's
    // added measure follows it.
    EXPECT_EQ(aqWm, (QStringList {u"Bh=011707001001 Mc=安全文明施工 Fl=3.5"_s, u"Bh=ZB001 Mc=夜间照明 Fl=1.5"_s}));
}

// The update road (a new tender list over the previous bid: each matched unit project takes
// the bid's settings and fee templates, its bills their price composition) and its carry-over
// of list prices and added rows are one unit of work each: refused at the last bill, the project
// and its history stay as they were; accepted, one undo takes the whole update back and one redo
// brings it again.
TEST_F(ZtbImportMatchTest, AnUpdateIsOneUnitOfWork)
{
    // With the program's merger and comparer: the new unit projects' fee templates (the rate
    // "F1" at 12) differ from the bid's (0), so each matched unit merges the bid's in.
    InstallFeeServices(registry);
    // The destructor runs on each way out of the test, a failed ASSERT included, so the installed
    // rules do not stay behind for other tests.
    struct Release {
        ~Release() { ReleaseFeeTableRules(); }
    } release;
    // Turns the possible outcomes into one string: empty for success, the hint with a prefix for a
    // false return, and the message for an exception. The caller can then compare a refusal with
    // its expected text.
    const auto importError = [](TFileDataHandler& fd, const QString& path, TFileDataHandler* done) {
        QString hint;
        try {
            if (!fd.ZtbImp()->Ztb_Import(path, done, hint))
                return u"refused: "_s + hint;
        } catch (const std::exception& e) {
            return ExceptionText(e);
        }
        return QString();
    };
    struct Case {
        const char* Name;
        bool Lists; // the carry-over of day work, measures and the bidder's own rows
    } cases[] = {{"priced bills", false}, {"list prices and added rows", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TFileDataHandler> done;
        if (c.Lists)
            ASSERT_NO_FATAL_FAILURE(MakeListsDone(done));
        else
            done = PricedDone();
        auto fd = PricedDone(); // the bid being updated holds rows of its own
        TScriptedChooser chooser;
        // The chooser stays set for the refused and the accepted run alike, so both get the same
        // answers and take the same road up to the bad bill.
        chooser.Answers = {{u"职工食堂"_s, u"食堂"_s}, {u"职工食堂单位"_s, u"食堂单位"_s}};
        dynamic_cast<TFileDataHelperForZtb&>(*fd->ZtbImp()).SetMatchChooser(&chooser);
        TTenderFile accepted = SecondTender();
        if (c.Lists)
            accepted.DxGcs[0].DwGcTail = ListsXml({{"人工", 5}, {"技工", 0}});
        // Copied after the list part was added, so the refused tender differs from the accepted
        // one in a single extra bill.
        TTenderFile refused = accepted;
        // The code ends in "00X", and its last three characters must be digits. Standing last in
        // the last single project, it leaves as much work as possible to be taken back when the
        // import fails.
        refused.DxGcs.back().Qds.push_back({u"01050100300X"_s});
        ExpectImportIsOneUnitOfWork(
            *fd, [&] { return importError(*fd, Write(u"refused.zbqd"_s, refused), done.get()); },
            u"清单编码“01050100300X”的末三位不是数字！"_s,
            [&] { return importError(*fd, Write(u"v2.zbqd"_s, accepted), done.get()); });
        EXPECT_FALSE(done->sdFile().Edited());
    }
}

TEST_F(ZtbImportMatchTest, BidInformationComesFromTheDoneProject)
{
    // Bidder, project manager and the bid notes; the target has the items, still empty.
    const auto bidItems = [](TFileDataHandler& fd, bool filled) {
        // Called with false, it creates the same items without values. The new project then has
        // places for the information to go, and any text found there later must come from the done
        // project.
        TPricingProjectBuilder b(fd);
        TSFRowItem* lb = b.GcGkLb(9, QStringLiteral("投标信息"), filled ? QStringLiteral("投标说明") : QString());
        for (const auto& [key, value] : {std::pair {"#Tbr", "乙公司"}, {"#XmJl", "张三"}, {"#ZbZl", "见附件"}})
            b.Add(lb, ClassId::GcGkXm,
                {{fd.Fields().GcGkXm.Id, QString::fromLatin1(key)},
                    {fd.Fields().GcGkXm.SValue, filled ? QString::fromUtf8(value) : QString()}});
    };
    auto done = BidProject();
    bidItems(*done, true);
    const QString path = SaveAndClose(done);
    done = Open(path, &registry);
    auto fd = BidProject();
    bidItems(*fd, false);

    QString hint;
    ASSERT_TRUE(fd->ZtbImp()->Ztb_Import(Write(QStringLiteral("v1.zbqd"), FirstTender()), done.get(), hint))
        << hint.toStdString();
    EXPECT_EQ(OverviewValue(*fd, QStringLiteral("#Tbr")), u"乙公司");
    EXPECT_EQ(OverviewValue(*fd, QStringLiteral("#XmJl")), u"张三");
    EXPECT_EQ(OverviewValue(*fd, QStringLiteral("#ZbZl")), u"见附件");
    // The notes are kept on the group row and not on the items, so the group is reached as the
    // parent of one of its items.
    TSFRowItem* group = fd->sdFile().FindObject(QStringLiteral("#ZbZl"), true)->SFParent();
    TSFRowField* bzSm = group->GetFieldByName(QStringLiteral("BzSm"));
    QString notes;
    // A blob field is read through the file, other types as a plain property. The check works with
    // either kind of field.
    if (bzSm->FieldType() == sftBlob)
        fd->sdFile().ReadBlobString(notes, group, bzSm);
    else
        notes = group->GetPropAsString(bzSm);
    EXPECT_EQ(notes, u"投标说明");
}

namespace ztb_import_match_more {

// Unit projects whose fee template is the level's default one, its management-fee-and-profit
// rate "F1" 12.
struct TDefaultFeeGcTemplates final : IGcTemplates {
    // Does the real work. This class passes key lookup and creation on to it and changes only the
    // fee templates of the result.
    TBidGcTemplates Base;
    QString GetTemplateKey(const TGcTemplateSelector& s) override { return Base.GetTemplateKey(s); }
    QList<TSFRowItem*> GetTemplateRows(const QString&) override { return {}; }
    TdmlFileData* GetTemplateData() override { return nullptr; }
    int CreateDwGcs(const QString& key, TSFRowItem* parent, int index) override
    {
        // Taken before the call so that the loop below can tell whether rows were really added.
        const int before = parent->Count();
        const int made = Base.CreateDwGcs(key, parent, index);
        TFileDataHandler* fd = TFileDataHandler::FileDataOfRow(parent);
        for (int i = 0; fd && i < parent->Count(); ++i) {
            TSFRowItem* dw = parent->GetChildren(i);
            // Only unit projects have the fee template list looked up. Other children give null,
            // which ends the inner loop before it starts.
            TSFRowItem* list = dw->SFClassDef() == fd->Class(ClassId::DwGc) ? dw->QueryAggObj(fd->Fields().DwGc.FyMb)
                                                                            : nullptr;
            // When rows were added, the unit projects already under the parent are marked again
            // too. That does no harm, as they are given the same value.
            for (int k = 0; list && parent->Count() > before && k < list->Count(); ++k)
                TPricingProjectBuilder(*fd).Set(list->GetChildren(k), {{fd->Fields().FyMbb.SyFw, u"default"_s}});
        }
        return made;
    }
    TSFRowItem* CloneGcRow(TSFRowItem*, TSFRowItem*, int) override { return nullptr; }
    QString GetDefaultGcGkFile(const QString&) override { return {}; }
};

struct ZtbImportF1Test : ZtbImportMatchTest {
    // A saved and reopened bid project whose levels have default fee templates: the project's
    // with "F1" `projectF1`.
    std::unique_ptr<TFileDataHandler> Project(double projectF1)
    {
        // Replaces the templates that BidProject would use, which is why these tests create their
        // projects here.
        host->Templates = std::make_shared<TDefaultFeeGcTemplates>();
        auto fd = NewProject(QStringLiteral("f1_%1.kys").arg(++projects), {.JjGf = jgk13Qd, .WorkKind = fwkTb}, &registry);
        AddImportOverview(*fd);
        {
            TPricingProjectBuilder b(*fd);
            // Adds a default template at project level with its rate list as text, so Project(9)
            // stores "F1=9". The unit projects get theirs from the templates above.
            b.Set(b.FyMbb(fd->QtGc(), u"MB0"_s, u"工程费用"_s),
                {{fd->Fields().FyMbb.SyFw, u"default"_s},
                    {fd->Fields().FyMbb.FlList, QStringLiteral("F1=%1").arg(projectF1)}});
        }
        const QString path = SaveAndClose(fd);
        return Open(path, &registry);
    }
};

TEST_F(ZtbImportF1Test, EveryLevelTakesTheRateOfItsMatchAndNoneIsZero)
{
    // The first bid: the project at 9, the school's unit at 7.5, the canteen's at 5.
    auto done = Project(9);
    QString hint;
    ASSERT_TRUE(done->ZtbImp()->Ztb_Import(Write(u"v1.zbqd"_s, FirstTender()), nullptr, hint)) << hint.toStdString();
    // The bid road starts every level at 0.
    EXPECT_EQ(LevelF1(*done, done->QtGc()), 0);
    EXPECT_EQ(LevelF1(*done, DwGcNamed(*done, u"教学楼单位"_s)), 0);
    // Set by hand because the import has just put the levels to 0, including the 9 given at
    // creation. The values 9, 7.5 and 5 differ from each other and from the new project's 3 and
    // the template's 12, so each result shows where it came from.
    SetLevelF1(*done, done->QtGc(), 9);
    SetLevelF1(*done, DwGcNamed(*done, u"教学楼单位"_s), 7.5);
    SetLevelF1(*done, DwGcNamed(*done, u"食堂单位"_s), 5);
    const QString path = SaveAndClose(done);
    done = Open(path, &registry);
    // Makes sure that the rates survived saving, since the import below reads them from the
    // reopened project.
    ASSERT_EQ(LevelF1(*done, DwGcNamed(*done, u"食堂单位"_s)), 5);

    struct Case {
        const char* Name;
        bool ChooseCanteen; // the renamed canteen chosen in the window, else Cancel
        double CanteenF1;
    };
    // A chosen canteen takes the 5 of its match. A cancelled one has no match and keeps the 0 from
    // the start of the import, not the 12 of its template.
    for (const Case c : {Case {"chosen", true, 5}, Case {"cancelled", false, 0}}) {
        SCOPED_TRACE(c.Name);
        auto fd = Project(3);
        TScriptedChooser chooser;
        if (c.ChooseCanteen)
            chooser.Answers = {{u"职工食堂"_s, u"食堂"_s}, {u"职工食堂单位"_s, u"食堂单位"_s}};
        // Set in both cases. Without answers the chooser cancels, which is the second case.
        dynamic_cast<TFileDataHelperForZtb&>(*fd->ZtbImp()).SetMatchChooser(&chooser);
        ASSERT_TRUE(fd->ZtbImp()->Ztb_Import(Write(u"v2.zbqd"_s, SecondTender()), done.get(), hint))
            << hint.toStdString();
        // The new project was created with 3, so 9 shows that the project level takes the bid's
        // rate even when the canteen is cancelled.
        EXPECT_EQ(LevelF1(*fd, fd->QtGc()), 9);
        EXPECT_EQ(LevelF1(*fd, DwGcNamed(*fd, u"教学楼单位"_s)), 7.5);
        EXPECT_EQ(LevelF1(*fd, DwGcNamed(*fd, u"职工食堂单位"_s)), c.CanteenF1);
    }
}

} // namespace ztb_import_match_more

namespace ztb_import_match_more {

// Sets fields by name on a row in one edit. The row must belong to the given project, and the
// names must exist in its class.
void SetByName(TFileDataHandler& fd, TSFRowItem* row, std::initializer_list<std::pair<const char*, TSVariant>> values)
{
    // The values may be set only once the edit is open, and the Post at the end completes it. A
    // failed Edit leaves this function before anything is written.
    ASSERT_TRUE(fd.sdFile().Edit(row));
    for (const auto& [name, value] : values)
        row->SetPropValue(row->GetFieldByName(QString::fromLatin1(name)), value);
    fd.sdFile().Post();
}

TEST_F(ZtbImportMatchTest, TheOverHeightSettingOfAMatchedUnitComesOverWithTheUpdate)
{
    // The school's unit has an over-height setting in the bid; the canteen's has none.
    auto done = BidProject();
    QString hint;
    ASSERT_TRUE(done->ZtbImp()->Ztb_Import(Write(u"v1.zbqd"_s, FirstTender()), nullptr, hint));
    {
        TPricingProjectBuilder b(*done);
        const auto& m = done->Fields().MjCgSz;
        // The 2 given here is the value read back from the imported setting as JqWz, so the
        // setting's own field is tested along with its rows.
        TSFRowItem* cgSz = b.CgSz(DwGcNamed(*done, u"教学楼单位"_s), 2);
        b.Add(cgSz, ClassId::MjCgSz, {{m.Gd, 30.0}, {m.Mj, 500.0}});
        b.Add(cgSz, ClassId::MjCgSz, {{m.Gd, 45.0}, {m.Mj, 120.0}});
    }
    const QString path = SaveAndClose(done);
    done = Open(path, &registry);

    auto fd = BidProject();
    // No chooser is set, so the renamed canteen stays unmatched while the school pairs by name.
    ASSERT_TRUE(fd->ZtbImp()->Ztb_Import(Write(u"v2.zbqd"_s, SecondTender()), done.get(), hint)) << hint.toStdString();
    TSFRowItem* school = DwGcNamed(*fd, u"教学楼单位"_s);
    ASSERT_NE(school, nullptr);
    TSFRowItem* cgSz = school->QueryAggObj(fd->Fields().DwGc.CgSz);
    ASSERT_NE(cgSz, nullptr);
    EXPECT_EQ(cgSz->GetPropAsInteger(fd->Fields().CgSzFa.JqWz), 2);
    QStringList rows;
    for (int i = 0; i < cgSz->Count(); ++i)
        rows << Values(cgSz->GetChildren(i), {"Gd", "Mj"});
    EXPECT_EQ(rows, (QStringList {u"Gd=30 Mj=500"_s, u"Gd=45 Mj=120"_s}));
    // The unmatched canteen has none, and the done project stays as it was.
    TSFRowItem* canteen = DwGcNamed(*fd, u"职工食堂单位"_s);
    ASSERT_NE(canteen, nullptr);
    TSFRowItem* none = canteen->QueryAggObj(fd->Fields().DwGc.CgSz);
    // A missing setting and one without rows both count as having none.
    EXPECT_TRUE(!none || none->Count() == 0);
    EXPECT_FALSE(done->sdFile().Edited());
}

TEST_F(ZtbImportMatchTest, WaterWorksEquipmentKeepsItsBidPricesThroughTheUpdate)
{
    // A water-works tender: the unit's equipment division and the project's equipment list.
    TTenderFile file;
    file.Water = true;
    file.Version = u"1.1(2024)"_s;
    file.Vendor = u"其他厂商"_s;
    file.DxGcs[0].ZyLb = u"水利工程-安装工程"_s;
    file.DxGcs[0].QdMc = u"【水利工程-设备专用分部】"_s;
    file.DxGcs[0].Qds = {{u"SLB000007"_s, u"水泵"_s, 2, {{u"主要特征"_s, u"立式"_s}}},
        {u"SLB000008"_s, u"闸门"_s, 1, {{u"主要特征"_s, u"平板"_s}}}};
    QByteArray xml = TenderXml(file);
    // Inserts the project's equipment list right after the opening tag. If that tag text were not
    // found, nothing would be replaced, and the check for one equipment row in the done project
    // would fail.
    xml.replace(QByteArray("<工程量清单 总合计=\"0\">\n"),
        QStringLiteral("<工程量清单 总合计=\"0\">\n<工程项目-工程设备><工程设备清单明细>"
                       "<工程设备清单明细序号 序号GUID=\"{E-1}\">1</工程设备清单明细序号><项目编码>SLB500101001</项目编码>"
                       "<名称>启闭机</名称><规格型号>QPQ</规格型号><项目特征描述>卷扬式</项目特征描述>"
                       "<计量单位>台</计量单位><数量>2</数量><单价>0</单价><合价>0</合价>"
                       "</工程设备清单明细></工程项目-工程设备>\n")
            .toUtf8());
    const QString tender = PathOf(u"water.zbqd"_s);
    WriteBytes(tender, xml);
    // Both projects are made the same way and with the same QdGf value, so they belong to one bill
    // family and the match is not refused.
    const auto waterProject = [&](const QString& name) {
        host->Templates = std::make_shared<TNoGcTemplates>();
        auto fd = NewProject(name, {.JjGf = jgk13Qd, .WorkKind = fwkTb, .QdGf = 3}, &registry);
        AddImportOverview(*fd);
        const QString saved = SaveAndClose(fd);
        return Open(saved, &registry);
    };
    // Looks in the last child of the project row for its first unit project and returns the
    // equipment list of that one, or null when a level is missing.
    const auto unitEquipment = [](TFileDataHandler& fd) -> TSFRowItem* {
        TSFRowItem* dx = fd.QtGc()->Count() > 0 ? fd.QtGc()->GetChildren(fd.QtGc()->Count() - 1) : nullptr;
        for (int i = 0; dx && i < dx->Count(); ++i)
            if (dx->GetChildren(i)->SFClassDef() == fd.Class(ClassId::DwGc))
                return dx->GetChildren(i)->QueryAggObj(fd.Fields().DwGc.SlSb);
        return nullptr;
    };
    const auto projectEquipment = [](TFileDataHandler& fd) {
        return fd.QtGc()->QueryAggObj(fd.QtGc()->GetFieldByName(u"SlSb"_s));
    };

    auto done = waterProject(u"water_done.kys"_s);
    QString hint;
    ASSERT_TRUE(done->ZtbImp()->Ztb_Import(tender, nullptr, hint)) << hint.toStdString();
    TSFRowItem* doneSlSb = unitEquipment(*done);
    ASSERT_NE(doneSlSb, nullptr);
    ASSERT_EQ(doneSlSb->Count(), 2);
    // Only the first row gets a maker and a brand. The second row's empty values in the expected
    // result show that nothing spills over from one row to the next.
    SetByName(*done, doneSlSb->GetChildren(0), {{"Dj", 5000.0}, {"Zzs", u"某泵厂"_s}, {"Pp", u"某牌"_s}});
    SetByName(*done, doneSlSb->GetChildren(1), {{"Dj", 800.0}});
    TSFRowItem* doneGcSb = projectEquipment(*done);
    ASSERT_NE(doneGcSb, nullptr);
    ASSERT_EQ(doneGcSb->Count(), 1);
    SetByName(*done, doneGcSb->GetChildren(0), {{"Dj", 25000.0}});
    const QString path = SaveAndClose(done);
    // The row pointers taken above belong to the closed project and must not be used from here on.
    done = Open(path, &registry);

    auto fd = waterProject(u"water_new.kys"_s);
    // The same tender file is imported again, so names and codes are equal and no chooser is
    // needed.
    ASSERT_TRUE(fd->ZtbImp()->Ztb_Import(tender, done.get(), hint)) << hint.toStdString();
    TSFRowItem* slSb = unitEquipment(*fd);
    ASSERT_NE(slSb, nullptr);
    QStringList rows;
    for (int i = 0; i < slSb->Count(); ++i)
        rows << Values(slSb->GetChildren(i), {"Mc", "Sl", "Dj", "Zzs", "Pp"});
    // The quantities 2 and 1 are the tender's, while prices, maker and brand were entered only in
    // the done project.
    EXPECT_EQ(rows, (QStringList {u"Mc=水泵 Sl=2 Dj=5000 Zzs=某泵厂 Pp=某牌"_s, u"Mc=闸门 Sl=1 Dj=800 Zzs= Pp="_s}));
    TSFRowItem* gcSb = projectEquipment(*fd);
    ASSERT_NE(gcSb, nullptr);
    ASSERT_EQ(gcSb->Count(), 1);
    // The tender gives this equipment a price of 0, so 25000 can only have come from the done
    // project.
    EXPECT_EQ(Values(gcSb->GetChildren(0), {"Mc", "Sl", "Dj"}), u"Mc=启闭机 Sl=2 Dj=25000"_s);
    EXPECT_FALSE(done->sdFile().Edited());
}

} // namespace ztb_import_match_more

} // namespace ztb_import_match_test
