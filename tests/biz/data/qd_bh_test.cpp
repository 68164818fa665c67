// The code operations of bills: which code groups need renumbering, renumbering them, drawing
// codes for every bill below a row, temporary codes by the bill's specialty and releasing the
// numbers of codes.
#include "biz/file_datahandle_test_helpers.h"
#include "qd_test_fixture.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uQdDataImp.h"
#include "uSFDataSet.h"

#include <QFile>
#include <functional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Tests how bill codes are drawn from a project's number store, given back, checked and
// renumbered. A code is a prefix plus a running number; GetNextQdBh receives the prefix in a
// string and replaces it with the full code. Tests that write codes by hand draw as many numbers
// first, so that store and bills agree. NeedResetQdBh is more than a query: it also drops the
// stored numbering of a group it finds out of order. The last test saves a project and compares
// its bills and next numbers with those of a reopened copy.
TFileDataImpRegistry QdBhRegistry()
{
    TFileDataImpRegistry r;
    InstallBizDataImps(r);
    return r;
}

// Nine digits; the drawn codes append three more, so the first is 010101001001.
const QString BhLib = u"010101001"_s;

struct QdBhTest : PricingProjectTest {
    // Declared before the handler, which is given its address, and so destroyed after it.
    TFileDataImpRegistry registry = QdBhRegistry();
    std::unique_ptr<TFileDataHandler> fd = NewProject(u"bh.kys"_s, {}, &registry);
    const file_schema::TFields& f = fd->Fields();
    const file_schema::TQdFields& q = f.Qd;
    TPricingProjectBuilder b {*fd};
    TSFRowItem* dw = b.DwGc(b.DxGc(u"单项"_s), u"土建"_s, {.Kind = 8, .QdKind = 8, .JfMs = 2});
    TSFRowItem* fb = b.Fb(dw, u"101"_s);

    IQdDataImp& Imp() { return *fd->QdImp(); }
    TSFRowItem* PrefixRow(const QString& prefix)
    {
        TSFRowItem* store = fd->QtGc()->QueryAggObj(f.QtGc.QdSeq);
        for (int i = 0; store && i < store->Count(); ++i)
            if (store->GetChildren(i)->GetPropAsString(f.QdSequence.QdBh) == prefix)
                return store->GetChildren(i);
        return nullptr;
    }
    // Bills under the division with these codes under `origBh`, their numbers drawn in the store.
    std::vector<TSFRowItem*> Bills(const QString& origBh, const QStringList& codes, TSFRowItem* parent = nullptr)
    {
        std::vector<TSFRowItem*> rows;
        for (const QString& code : codes) {
            // The drawn code is thrown away and the bill gets the code from the list. For the
            // codes 001 and 003 the store has handed out 001 and 002, which is how a gap is set
            // up.
            QString drawn = origBh;
            EXPECT_TRUE(Imp().GetNextQdBh(drawn));
            rows.push_back(b.Qd(parent ? parent : fb, code, {.Mc = u"清单"_s, .OrigBh = origBh}));
        }
        return rows;
    }
    QStringList Codes(const std::vector<TSFRowItem*>& rows)
    {
        QStringList codes;
        // The result follows the order of the given rows, not their place in the tree.
        for (TSFRowItem* row : rows)
            codes << row->GetPropAsString(q.Bh);
        return codes;
    }
};

} // namespace

TEST_F(QdBhTest, OnlyGroupsNumberedOneByOneInTreeOrderStay)
{
    struct Case {
        QStringList codes;
        bool needReset;
    };
    const Case cases[] = {
        {{u"010101001001"_s, u"010101001002"_s, u"010101001003"_s}, false},
        {{u"010101001001"_s, u"010101001003"_s}, true}, // a gap
        {{u"010101001001"_s, u"010101001001"_s}, true}, // a duplicate
        {{u"010101001002"_s, u"010101001001"_s}, true}, // out of order
        {{u"010101001001"_s, u"0101010010x2"_s}, true}, // not the prefix's code
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new project per case, as the numbers drawn and dropped by one case would otherwise
        // carry over into the next.
        auto project = NewProject(u"case%1.kys"_s.arg(++n), {}, &registry);
        TPricingProjectBuilder pb(*project);
        TSFRowItem* division = pb.Fb(pb.DwGc(pb.DxGc(u"单项"_s), u"土建"_s, {.QdKind = 8}), u"1"_s);
        for (const QString& code : c.codes) {
            QString drawn = BhLib;
            ASSERT_TRUE(project->QdImp()->GetNextQdBh(drawn));
            pb.Qd(division, code, {.Mc = u"清单"_s, .OrigBh = BhLib});
        }
        EXPECT_EQ(project->QdImp()->NeedResetQdBh(), c.needReset) << c.codes.join(u',').toStdString();
        // A group out of order starts its numbering again.
        TSFRowItem* store = project->QtGc()->QueryAggObj(project->Fields().QtGc.QdSeq);
        ASSERT_NE(store, nullptr);
        // One prefix is in use, so a group in order leaves one row in the store. For the others
        // the preceding NeedResetQdBh has already removed it.
        EXPECT_EQ(store->Count(), c.needReset ? 0 : 1) << c.codes.join(u',').toStdString();
    }
}

// Whether a code is in order is the checker's word: a code it refuses is renumbered even where
// the numbering itself runs on.
TEST_F(QdBhTest, ACodeTheCheckerRefusesNeedsRenumbering)
{
    // The checker answers with a message: a non-empty text refuses the code, an empty one accepts
    // it.
    struct TRefusingChecker final : IDataChecker {
        QString CheckAsQdBh(const QString& value) override
        {
            return value == u"010101001002"_s ? u"refused"_s : QString();
        }
    };
    // A registry of its own, so the refusing checker does not reach the project that runs without
    // it. It is declared outside the loop and outlives the project that uses it.
    TFileDataImpRegistry refusing = QdBhRegistry();
    refusing.Register<TFileDataSlot::DataChecker>([](TFileDataHandler&) { return std::make_shared<TRefusingChecker>(); });
    // Both rounds use the codes 001 and 002, which are numbered correctly. The checker is the only
    // difference, so it alone turns the answer to true.
    for (const bool withChecker : {false, true}) {
        auto project = NewProject(u"checked%1.kys"_s.arg(int(withChecker)), {}, withChecker ? &refusing : &registry);
        TPricingProjectBuilder pb(*project);
        TSFRowItem* division = pb.Fb(pb.DwGc(pb.DxGc(u"单项"_s), u"土建"_s, {.QdKind = 8}), u"1"_s);
        for (const QString& code : {u"010101001001"_s, u"010101001002"_s}) {
            QString drawn = BhLib;
            ASSERT_TRUE(project->QdImp()->GetNextQdBh(drawn));
            pb.Qd(division, code, {.Mc = u"清单"_s, .OrigBh = BhLib});
        }
        EXPECT_EQ(project->QdImp()->NeedResetQdBh(), withChecker);
    }
}

TEST_F(QdBhTest, ResetRenumbersTheGroupsOutOfOrder)
{
    // Two numbers are drawn while the codes read 001 and 003; the next group has one correct bill
    // and serves as the control.
    const auto national = Bills(BhLib, {u"010101001001"_s, u"010101001003"_s});
    const auto kept = Bills(u"010101002"_s, {u"010101002001"_s});
    // A supplementary bill is given a temporary code of the unit's specialty.
    const auto supplementary = Bills(u"01B"_s, {u"01B005"_s});
    // A road-works style bill without a prefix has nothing to draw under.
    TSFRowItem* unnumbered = b.Qd(fb, u"-1"_s, {.Mc = u"清单"_s});
    EXPECT_TRUE(Imp().NeedResetQdBh());

    // In the first group 003 becomes 002, and 01B005 becomes 01B001. The group that was in order
    // keeps its code.
    EXPECT_EQ(Imp().ResetAllQdBh(), 2);
    EXPECT_EQ(Codes(national), (QStringList {u"010101001001"_s, u"010101001002"_s}));
    EXPECT_EQ(Codes(kept), QStringList {u"010101002001"_s});
    EXPECT_EQ(Codes(supplementary), QStringList {u"01B001"_s});
    EXPECT_EQ(supplementary[0]->GetPropAsString(q.OrigBh), u"01B"_s);
    EXPECT_EQ(unnumbered->GetPropAsString(q.Bh), u"-1"_s);
    // The next draw goes on after the renumbered codes.
    QString next = BhLib;
    ASSERT_TRUE(Imp().GetNextQdBh(next));
    // Renumbering has used 001 and 002 again from a fresh start, so the next number is 003 and not
    // one past the old codes.
    EXPECT_EQ(next, u"010101001003"_s);
}

TEST_F(QdBhTest, BidFilesLeaveTheTendersBills)
{
    auto tb = NewProject(u"tb.kys"_s, {.WorkKind = fwkTb}, &registry);
    TPricingProjectBuilder pb(*tb);
    TSFRowItem* unit = pb.DwGc(pb.DxGc(u"单项"_s), u"土建"_s, {.QdKind = 8});
    // Bills of the division items come from the tender; measures bills without a Guid count.
    pb.Qd(pb.Fb(unit, u"1"_s), u"010101001009"_s, {.Mc = u"清单"_s, .OrigBh = BhLib});
    TSFRowItem* cs = pb.Fb(pb.DjCs(unit), u"1"_s);
    TSFRowItem* own = pb.Qd(cs, u"011701001001"_s, {.Mc = u"措施"_s, .OrigBh = u"011701001"_s});
    EXPECT_FALSE(tb->QdImp()->NeedResetQdBh());
    // The group now starts at 2 instead of 1, which counts as out of order for a measures bill
    // without a Guid.
    pb.Set(own, {{tb->Fields().Qd.Bh, u"011701001002"_s}});
    EXPECT_TRUE(tb->QdImp()->NeedResetQdBh());
    // The code is still the wrong 002, but with a Guid the bill is no longer looked at.
    pb.Set(own, {{tb->Fields().Qd.Guid, u"{tender}"_s}});
    EXPECT_FALSE(tb->QdImp()->NeedResetQdBh());
}

TEST_F(QdBhTest, RebuildDrawsNewCodesWithoutReleasingTheOldOnes)
{
    const auto bills = Bills(BhLib, {u"010101001001"_s, u"010101001002"_s});
    // Neither this empty bill nor the next one has a prefix to draw under, so the rebuild must
    // pass over both.
    TSFRowItem* blank = b.Blank(fb, ClassId::Qd);
    TSFRowItem* noPrefix = b.Qd(fb, u"X1"_s, {.Mc = u"清单"_s});
    // The numbers 001 and 002 stay taken, so the two bills move on to 003 and 004 instead of
    // getting their old codes back.
    Imp().RebuildAllQdBh(fd->QtGc());
    EXPECT_EQ(Codes(bills), (QStringList {u"010101001003"_s, u"010101001004"_s}));
    EXPECT_EQ(blank->GetPropAsString(q.Bh), QString());
    EXPECT_EQ(noPrefix->GetPropAsString(q.Bh), u"X1"_s);
    // A null root must be accepted.
    Imp().RebuildAllQdBh(nullptr);
}

TEST_F(QdBhTest, ReleasedNumbersAreDrawnAgain)
{
    const auto bills = Bills(BhLib, {u"010101001001"_s, u"010101001002"_s, u"010101001003"_s});
    QStringList codes;
    Imp().GetBhList({fb}, codes);
    EXPECT_EQ(codes, (QStringList {u"010101001001"_s, u"010101001002"_s, u"010101001003"_s}));
    codes.clear();
    // The unit contributes three codes, the null none and the bill itself one more, which makes 4.
    // Overlapping rows are not filtered, so a code can appear twice in the list.
    Imp().GetBhList({dw, nullptr, bills[1]}, codes);
    EXPECT_EQ(codes.size(), 4);

    // Releasing changes the store only; the bill keeps its code, and 002 is the next to be drawn
    // although 003 was already in use.
    Imp().ClearBhSeqOf(bills[1]);
    QString next = BhLib;
    ASSERT_TRUE(Imp().GetNextQdBh(next));
    EXPECT_EQ(next, u"010101001002"_s);
    // The whole division: the last released comes first.
    Imp().ClearBhSeqOf(fb);
    std::vector<QString> drawn;
    // The draw above took 002 again, so all three numbers were in use when the division released
    // them in the order 001, 002, 003. They come back in reverse, and only then does the count go
    // on with 004.
    for (int i = 0; i < 4; ++i) {
        QString code = BhLib;
        ASSERT_TRUE(Imp().GetNextQdBh(code));
        drawn.push_back(code);
    }
    EXPECT_EQ(drawn, (std::vector<QString> {u"010101001003"_s, u"010101001002"_s, u"010101001001"_s, u"010101001004"_s}));
    // A code that was never drawn releases nothing.
    Imp().ClearBhSeqs({u"010101001999"_s, u"abc"_s, QString()});
    QString after = BhLib;
    ASSERT_TRUE(Imp().GetNextQdBh(after));
    EXPECT_EQ(after, u"010101001005"_s);
}

TEST_F(QdBhTest, WaterWorksTenderCodes)
{
    auto sl = NewProject(u"sl.kys"_s, {.QdGf = 1}, &registry);
    TPricingProjectBuilder pb(*sl);
    TSFRowItem* unit = pb.DwGc(pb.DxGc(u"单项"_s), u"水利"_s, {.QdKind = int(dgkSl)});
    TSFRowItem* division = pb.Fb(unit, u"1"_s);
    QString code = u"SLA"_s;
    ASSERT_TRUE(sl->QdImp()->GetNextQdBh(code));
    EXPECT_EQ(code, u"SLA000001"_s);
    // Bills of kind 20 number with 6 digits under the 3 letters.
    TSFRowItem* first = pb.Qd(division, u"SLA000001"_s, {.Mc = u"清单"_s, .OrigBh = u"SLA"_s});
    pb.Set(first, {{sl->Fields().Qd.Kind, int(dgkSl)}});
    EXPECT_FALSE(sl->QdImp()->NeedResetQdBh());
    // Even a single bill is out of order if it does not start at 1; the reset brings it back to
    // SLA000001.
    pb.Set(first, {{sl->Fields().Qd.Bh, u"SLA000002"_s}});
    EXPECT_TRUE(sl->QdImp()->NeedResetQdBh());
    EXPECT_EQ(sl->QdImp()->ResetAllQdBh(), 1);
    EXPECT_EQ(first->GetPropAsString(sl->Fields().Qd.Bh), u"SLA000001"_s);
}

namespace {

// The bills of a project in tree order, each as one line of its stored and calculated values
// and its feature lines.
QStringList BillDump(TFileDataHandler& project)
{
    QStringList lines;
    TSFClass* qdClass = project.Class(ClassId::Qd);
    const file_schema::TFields& fs = project.Fields();
    // A std::function, because the lambda has to call itself by name.
    const std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            // Other rows are only passed through on the way down. The walk stops at a bill, so
            // what lies below it enters the dump just through the feature lines added further on.
            if (child->SFClassDef() != qdClass) {
                walk(child);
                continue;
            }
            QStringList values;
            for (int j = 0; j < qdClass->Count(); ++j)
                if (TSFRowField* field = qdClass->GetSFields(j); field->FieldType() != sftAggField)
                    values << field->FieldName() + u'=' + child->GetPropAsString(field);
            if (TSFRowItem* features = child->QueryAggObj(fs.Qd.XmTz))
                for (int j = 0; j < features->Count(); ++j)
                    values << u"XmTz="_s + features->GetChildren(j)->GetPropAsString(fs.QdXmTz.Mc) + u':'
                            + features->GetChildren(j)->GetPropAsString(fs.QdXmTz.Nr);
            // Sorting makes the line independent of the order in which the class lists its fields;
            // the name in front of a value still tells which one differs.
            values.sort();
            lines << values.join(u'|');
        }
    };
    walk(project.QtGc());
    return lines;
}

// Adds nothing to QdTest; the name of its own puts the test into a separate suite.
struct QdGoldenRoundTrip : QdTest { };

} // namespace

TEST_F(QdGoldenRoundTrip, BillsOfAllThreePathsAndThePartlyReleasedStoreComeBack)
{
    // An empty bill, a library bill and a bill copied from the other open project.
    TSFRowItem* empty = imp.InsertAt(fb, nullptr, false, -1, false, false);
    ASSERT_NE(empty, nullptr);
    // The expression has a full-width stop and the unit a factor: 12。5 is read as 12.5, and
    // divided by the 100 of 100m3 it gives 0.125.
    b.Set(empty, {{f.Mc, u"自定项目"_s}, {f.Dw, u"100m3"_s}, {f.SlExpr, u"12。5"_s}});
    imp.RecalcSl(empty);
    TSFRowItem* fromLibrary = imp.InsertAt(fb, qd13->FindRow(u"010101001"_s), false, -1, false, false);
    ASSERT_NE(fromLibrary, nullptr);
    TSFRowItem* otherFb = ob.Fb(ob.DwGc(ob.DxGc(u"单项"_s), u"土建"_s), u"101"_s);
    // The source ends in 007 in its own project. The copy does not keep that number but draws the
    // next one here, 002, after the library bill took 001.
    TSFRowItem* source = AddPricedBill(ob, otherFb, u"010101001007"_s, u"010101001"_s, 4);
    ob.Set(source, {{other->Fields().Qd.Mc, u"挖土方"_s}, {other->Fields().Qd.Rgf, 100.0}});
    ob.XmTz(source, u"土壤类别"_s, u"三类土"_s);
    TSFRowItem* copied = imp.InsertAt(fb, source, false, -1, false, false);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(Text(fromLibrary, f.Bh), u"010101001001"_s);
    EXPECT_EQ(Text(copied, f.Bh), u"010101001002"_s);
    EXPECT_DOUBLE_EQ(Num(empty, f.Sl), 0.125);

    // Two more numbers drawn, the first of them given back: the free chain starts at 3.
    QString third = u"010101001"_s;
    // Copied before the draw, while the string still holds the bare prefix. The two draws then
    // give 003 and 004.
    QString fourth = third;
    ASSERT_TRUE(imp.GetNextQdBh(third));
    ASSERT_TRUE(imp.GetNextQdBh(fourth));
    imp.ClearBhSeq(third);
    // Taken before saving, so the comparison is with the values in memory and not with something
    // read back.
    const QStringList before = BillDump(*fd);
    ASSERT_EQ(before.size(), 3);

    // Saving must come first because the copy is made from the file on disk. The copy has a path
    // of its own, so it can be opened while the first project is still open.
    ASSERT_TRUE(fd->SaveFile());
    const QString copyPath = PathOf(u"reopened.kys"_s);
    ASSERT_TRUE(QFile::copy(fd->sdFile().DatabaseName, copyPath));
    auto reopened = Open(copyPath, &registry);
    ASSERT_NE(reopened, nullptr);
    const QStringList after = BillDump(*reopened);
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const QStringList was = before[i].split(u'|');
        const QStringList is = after[i].split(u'|');
        EXPECT_EQ(is.size(), was.size()) << "bill " << i;
        // Bounded by the shorter list: a differing field count is reported above, and the loop
        // must not read past either end.
        for (qsizetype j = 0; j < std::min(was.size(), is.size()); ++j)
            EXPECT_EQ(is[j].toStdString(), was[j].toStdString()) << "bill " << i;
    }
    // The draws go on where they stopped: the released number first, then past the last.
    IQdDataImp& imp2 = *reopened->QdImp();
    QString next = u"010101001"_s;
    ASSERT_TRUE(imp2.GetNextQdBh(next));
    // The gap left by the release survived the save. The following draw skips 004, which is still
    // taken, and answers 005.
    EXPECT_EQ(next, u"010101001003"_s);
    next = u"010101001"_s;
    ASSERT_TRUE(imp2.GetNextQdBh(next));
    EXPECT_EQ(next, u"010101001005"_s);
}
