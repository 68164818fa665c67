// The store of bill sequence numbers: drawing, marking, releasing, the fallback prefixes, damaged
// stores and a saved store's free chain.
#include "biz/file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uQdBhCodes.h"
#include "uQdSeqImp.h"
#include "uSFDataSet.h"

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

TFileDataImpRegistry BizRegistry()
{
    TFileDataImpRegistry r;
    InstallBizDataImps(r);
    return r;
}

struct QdSeqTest : PricingProjectTest {
    TFileDataImpRegistry registry = BizRegistry();
    std::unique_ptr<TFileDataHandler> fd = NewProject(u"seq.kys"_s, {}, &registry);
    IQdSeq* seq = fd->QdSeq().get();

    TSFRowItem* Store() { return fd->QtGc()->QueryAggObj(fd->Fields().QtGc.QdSeq); }
    TSFRowItem* PrefixRow(const QString& prefix)
    {
        TSFRowItem* store = Store();
        for (int i = 0; store && i < store->Count(); ++i)
            if (store->GetChildren(i)->GetPropAsString(fd->Fields().QdSequence.QdBh) == prefix)
                return store->GetChildren(i);
        return nullptr;
    }
    // Draws `count` numbers under `prefix`; each entry is "prefix:number".
    std::vector<QString> Draws(const QString& prefix, int count)
    {
        std::vector<QString> out;
        for (int i = 0; i < count; ++i) {
            QString p = prefix;
            QString dw;
            const int n = seq->GetNextSeq(p, dw);
            out.push_back(u"%1:%2"_s.arg(p).arg(n));
        }
        return out;
    }
    std::vector<int> Numbers(const QString& prefix, int count)
    {
        std::vector<int> out;
        for (int i = 0; i < count; ++i) {
            QString p = prefix;
            QString dw;
            out.push_back(seq->GetNextSeq(p, dw));
        }
        return out;
    }
};

const QString Lib = u"010101001"_s;

} // namespace

TEST_F(QdSeqTest, DrawsReleasesAndDrawsReleasedNumbersFirst)
{
    ASSERT_NE(dynamic_cast<TQdSeqImp*>(seq), nullptr);
    EXPECT_EQ(Numbers(Lib, 3), (std::vector<int> {1, 2, 3}));
    ASSERT_NE(PrefixRow(Lib), nullptr);
    EXPECT_EQ(PrefixRow(Lib)->Count(), 1);

    EXPECT_TRUE(seq->ReleaseSeq(Lib, 2));
    EXPECT_EQ(Numbers(Lib, 2), (std::vector<int> {2, 4}));

    // The last released comes first; a number released twice is refused the second time.
    EXPECT_TRUE(seq->ReleaseSeq(Lib, 1));
    EXPECT_TRUE(seq->ReleaseSeq(Lib, 3));
    EXPECT_FALSE(seq->ReleaseSeq(Lib, 3));
    EXPECT_EQ(Numbers(Lib, 3), (std::vector<int> {3, 1, 5}));
}

TEST_F(QdSeqTest, MarkedNumbersAreSkipped)
{
    EXPECT_TRUE(seq->MarkSeqUsed(Lib, 5));
    // A number only marked cannot be released.
    EXPECT_FALSE(seq->ReleaseSeq(Lib, 5));
    EXPECT_EQ(Numbers(Lib, 5), (std::vector<int> {1, 2, 3, 4, 6}));

    // Marking beyond the first block adds the blocks up to it.
    EXPECT_TRUE(seq->MarkSeqUsed(u"020202002"_s, 60));
    EXPECT_EQ(PrefixRow(u"020202002"_s)->Count(), 3);
    EXPECT_TRUE(seq->MarkSeqUsed(u"020202002"_s, 999));
    EXPECT_EQ(PrefixRow(u"020202002"_s)->Count(), 37);
}

TEST_F(QdSeqTest, RefusesNumbersWithoutASlot)
{
    struct Case {
        QString prefix;
        int number;
    };
    Numbers(Lib, 1);
    for (const Case& c : {Case {Lib, 0}, Case {Lib, 1000}, Case {Lib, 2}, Case {Lib, 28},
             Case {u"999999999"_s, 1}, Case {Lib, -1}}) {
        SCOPED_TRACE(u"%1 %2"_s.arg(c.prefix).arg(c.number).toStdString());
        EXPECT_FALSE(seq->ReleaseSeq(c.prefix, c.number));
    }
    // Marking 0 or 1000 is refused before the store grows.
    EXPECT_FALSE(seq->MarkSeqUsed(u"030303003"_s, 0));
    EXPECT_FALSE(seq->MarkSeqUsed(u"030303003"_s, 1000));
    EXPECT_EQ(PrefixRow(u"030303003"_s), nullptr);
    EXPECT_EQ(PrefixRow(Lib)->Count(), 1);
}

TEST_F(QdSeqTest, SupplementaryPrefixes)
{
    struct Case {
        QString given;
        QString expected; // "prefix:number"
    };
    const std::vector<Case> cases = {
        {u"F1"_s, u"01B:1"_s},
        {u"沪03"_s, u"03B:1"_s},
        {u"沪0301"_s, u"03B:2"_s},
        {u"12345678"_s, u"12B:1"_s},
        {u"SLA"_s, u"SLA:1"_s},
        {u"SLB"_s, u"SLB:1"_s},
        {u"01B"_s, u"01B:2"_s},
        {QString(), u":0"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        EXPECT_EQ(Draws(c.given, 1).front(), c.expected);
    }
}

TEST_F(QdSeqTest, AFullPrefixFallsBackWithoutDuplicates)
{
    seq->SetQdBhDw(Lib, u"m3"_s);
    std::vector<int> all = Numbers(Lib, 999);
    for (int i = 0; i < 999; ++i)
        ASSERT_EQ(all[size_t(i)], i + 1);
    EXPECT_EQ(PrefixRow(Lib)->Count(), 37);

    // The 1000th draw moves to the supplementary prefix of the code's first two digits; the unit
    // comes only with a number of the given prefix.
    QString p = Lib;
    QString dw = u"x"_s;
    EXPECT_EQ(seq->GetNextSeq(p, dw), 1);
    EXPECT_EQ(p, u"01B"_s);
    EXPECT_TRUE(dw.isEmpty());
    p = Lib;
    seq->ReleaseSeq(Lib, 7);
    EXPECT_EQ(seq->GetNextSeq(p, dw), 7);
    EXPECT_EQ(p, Lib);
    EXPECT_EQ(dw, u"m3"_s);

    // A full supplementary prefix goes on to the others in their fixed order.
    Numbers(u"12B"_s, 999);
    EXPECT_EQ(Draws(u"12"_s, 1).front(), u"09B:1"_s);
}

TEST_F(QdSeqTest, RemoveAndClearAll)
{
    Numbers(Lib, 3);
    Numbers(u"01B"_s, 2);
    EXPECT_TRUE(seq->RemoveQdBh(Lib));
    EXPECT_FALSE(seq->RemoveQdBh(Lib));
    EXPECT_EQ(PrefixRow(Lib), nullptr);
    EXPECT_EQ(Numbers(Lib, 1), (std::vector<int> {1}));
    EXPECT_TRUE(seq->ClearAll());
    EXPECT_EQ(Store()->Count(), 0);
    EXPECT_EQ(Numbers(u"01B"_s, 1), (std::vector<int> {1}));
}

TEST_F(QdSeqTest, StoreStaysSortedAndFindsItsRowsAfterInserts)
{
    for (const QString& p : {u"050505005"_s, u"010101001"_s, u"03B"_s, u"030303003"_s})
        Numbers(p, 1);
    TSFRowItem* store = Store();
    QStringList order;
    for (int i = 0; i < store->Count(); ++i)
        order << store->GetChildren(i)->GetPropAsString(fd->Fields().QdSequence.QdBh);
    QStringList sorted = order;
    sorted.sort();
    EXPECT_EQ(order, sorted);
    EXPECT_EQ(Numbers(u"030303003"_s, 1), (std::vector<int> {2}));
    EXPECT_EQ(store->Count(), 4);
}

TEST_F(QdSeqTest, DamagedChainIsRefusedNotWalkedPastTheEnd)
{
    Numbers(Lib, 2);
    TSFRowItem* row = PrefixRow(Lib);
    const auto& f = fd->Fields().QdSequence;
    // A head past the stored block: the prefix gives nothing, the draw moves to the
    // supplementary prefix and the store does not grow.
    SetValues(*fd, row, {{f.Sequence, TSVariant(200)}});
    EXPECT_EQ(Draws(Lib, 1).front(), u"01B:1"_s);
    EXPECT_EQ(row->Count(), 1);
    EXPECT_EQ(row->GetPropAsInteger(f.Sequence), 200);
    // A head on a number already handed out is never handed out again.
    SetValues(*fd, row, {{f.Sequence, TSVariant(1)}});
    EXPECT_EQ(Draws(Lib, 1).front(), u"01B:2"_s);
    EXPECT_EQ(Draws(u"0101"_s, 1).front(), u"01B:3"_s);
}

TEST_F(QdSeqTest, SavedStoreKeepsItsFreeChain)
{
    Numbers(Lib, 30);
    ASSERT_TRUE(seq->ReleaseSeq(Lib, 4));
    ASSERT_TRUE(seq->ReleaseSeq(Lib, 28));
    ASSERT_TRUE(seq->MarkSeqUsed(Lib, 31));
    seq = nullptr;
    const QString path = SaveAndClose(fd);
    fd = Open(path, &registry);
    ASSERT_NE(fd, nullptr);
    seq = fd->QdSeq().get();
    EXPECT_EQ(Numbers(Lib, 4), (std::vector<int> {28, 4, 32, 33}));
}

TEST_F(QdSeqTest, BillCodesFromTheStore)
{
    // A national code, a water-works code in a water-works tender file, and a 3-letter prefix
    // elsewhere.
    QString bh = Lib;
    ASSERT_TRUE(qd_bh::NextQdBh(*seq, bh, false));
    EXPECT_EQ(bh, u"010101001001"_s);
    bh = u"SLA"_s;
    ASSERT_TRUE(qd_bh::NextQdBh(*seq, bh, true));
    EXPECT_EQ(bh, u"SLA000001"_s);
    bh = u"SLB"_s;
    ASSERT_TRUE(qd_bh::NextQdBh(*seq, bh, false));
    EXPECT_EQ(bh, u"SLB001"_s);

    // Temporary codes by specialty; a kind without a prefix falls back from 水利 backwards.
    QString orig;
    EXPECT_EQ(qd_bh::TempQdBh(*seq, dgkTj, orig), u"01B001"_s);
    EXPECT_EQ(orig, u"01B"_s);
    EXPECT_EQ(qd_bh::TempQdBhOfKind(*seq, dgkFx, orig), QString());
    EXPECT_EQ(qd_bh::TempQdBh(*seq, dgkFx, orig), u"50B001"_s);
    EXPECT_EQ(qd_bh::TempQdBh(*seq, dgkAz, orig), u"03B001"_s);
    EXPECT_EQ(qd_bh::PadNo(1234, 3), u"234"_s);
}

TEST_F(QdSeqTest, ReleasingCodes)
{
    struct Case {
        QString code;
        bool released;
    };
    QString bh = Lib;
    qd_bh::NextQdBh(*seq, bh, false);
    QString sl = u"SLA"_s;
    qd_bh::NextQdBh(*seq, sl, true);
    QString orig;
    const QString temp = qd_bh::TempQdBh(*seq, dgkTj, orig);
    const std::vector<Case> cases = {
        {u"SL,000001"_s, false}, // not a water-works code
        {u"SLA000002"_s, false}, // never drawn
        {u"010101001"_s, false}, // a prefix, not a code
        {bh, true},
        {bh, false}, // already free
        {sl, true}, // under its 3 letters with the 6-digit number
        {temp, true},
        {u"沪010101001001"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        EXPECT_EQ(qd_bh::ClearBhSeq(*seq, c.code), c.released);
    }
    sl = u"SLA"_s;
    ASSERT_TRUE(qd_bh::NextQdBh(*seq, sl, true));
    EXPECT_EQ(sl, u"SLA000001"_s);
}

TEST(QdBhCodes, RoadWorksRelativeCodes)
{
    struct Case {
        int k;
        bool letters;
        const char16_t* index;
    };
    for (const Case& c :
        {Case {0, true, u"a"}, Case {25, true, u"z"}, Case {26, true, u"aa"}, Case {51, true, u"az"},
            Case {52, true, u"ba"}, Case {0, false, u"1"}, Case {26, false, u"27"}}) {
        SCOPED_TRACE(c.k);
        EXPECT_EQ(qd_bh::GlIndex(c.k, c.letters), QString::fromUtf16(c.index));
    }
    EXPECT_EQ(qd_bh::GlQdBh(u" -2 "_s, u"203-1"_s, 0), u"-a"_s);
    EXPECT_EQ(qd_bh::GlQdBh(u"-2"_s, u"-a"_s, 0), u"-1"_s);
    EXPECT_EQ(qd_bh::GlQdBh(u"-2"_s, QString(), 2), u"-3"_s);
    EXPECT_EQ(qd_bh::GlQdBh(u"203-1-5"_s, u"203-1"_s, 1), u"203-1-2"_s);
}

TEST_F(QdSeqTest, RoadWorksRenumberingFollowsTheDivisionsShownCode)
{
    TPricingProjectBuilder b {*fd};
    const file_schema::TFields& fs = fd->Fields();
    TSFRowItem* dw = b.DwGc(b.DxGc(u"单项"_s), u"道路"_s, {.Kind = 1});
    TSFRowItem* fb1 = b.Fb(dw, u"1"_s);
    TSFRowItem* fb2 = b.Fb(dw, u"2"_s);
    // The shown codes of the divisions.
    fs.Fb.ShowBh->OnCalcField
        = [fb1](TSFRowItem* row, TSFRowField*) { return TSVariant(row == fb1 ? u"203-1"_s : u"-a"_s); };
    TSFRowItem* a = b.Qd(fb1, u"-2"_s);
    TSFRowItem* bb = b.Qd(fb1, u"-7"_s);
    TSFRowItem* keep = b.Qd(fb1, u"203-1-9"_s);
    TSFRowItem* c = b.Qd(fb2, u"-2"_s);
    b.Qd(fb2, QString()); // no code and no name: left alone
    EXPECT_EQ(qd_bh::RebuildGlQdBh(*fd, fd->QtGc()), 4);
    const auto bh = [&fs](TSFRowItem* row) { return row->GetPropAsString(fs.Qd.Bh); };
    EXPECT_EQ(bh(a), u"-a"_s);
    EXPECT_EQ(bh(bb), u"-b"_s);
    EXPECT_EQ(bh(keep), u"203-1-3"_s);
    EXPECT_EQ(bh(c), u"-1"_s);
    fs.Fb.ShowBh->OnCalcField = nullptr;
}
