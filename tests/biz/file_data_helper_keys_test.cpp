// The object keys of the query vocabulary: owners found through aggregates, the project-level
// codes, the over-height and bill-or-division key kinds of norms, and the 20-character export code.
#include "file_data_helper_codes_test_helpers.h"

namespace {

// Nothing is added to the shared fixture; the separate type gives these tests a suite name of
// their own.
struct FileDataHelperKeys : CodesProjectTest { };

// The code chooses which row above owns the key. #QTGC and #DXGC go to the group and to the single
// project, and both are then written as #GC; #ZJCS goes to the unit and keeps its name. Any other
// code belongs to the nearest project row, which may be the given row itself. With no owner the
// code is returned without a prefix, not as an empty string.
TEST_F(FileDataHelperKeys, GcKeyPutsProjectCodesUnderTheirProjectRows)
{
    MakeProject();
    TFileDataHandler& f = *fd;
    const QString group = tree.QtGc->HexId();
    const QString single = tree.DxGc->HexId();
    const QString unit = tree.DwGc->HexId();
    struct Case {
        TSFRowItem* row;
        QString code;
        QString key;
    };
    // For example, if the group's hex id were 2, the bill row with #QTGC would give 2.#GC. The
    // lower-case #qtgc is treated as an ordinary code and so lands under the unit, not the group.
    const Case cases[] = {
        {tree.Qd, QStringLiteral("#QTGC"), group + QStringLiteral(".#GC")},
        {tree.QtGc, QStringLiteral("#QTGC"), group + QStringLiteral(".#GC")},
        {tree.Qd, QStringLiteral("#DXGC"), single + QStringLiteral(".#GC")},
        {tree.DxGc, QStringLiteral("#DXGC"), single + QStringLiteral(".#GC")},
        {tree.Qd, QStringLiteral("#ZJCS"), unit + QStringLiteral(".#ZJCS")},
        {tree.DwGc, QStringLiteral("E1"), unit + QStringLiteral(".E1")},
        {tree.DxGc, QStringLiteral("E1"), single + QStringLiteral(".E1")},
        {tree.QtGc, QStringLiteral("E1"), group + QStringLiteral(".E1")},
        // Above the single projects there is no single project: the code stays alone.
        {tree.QtGc, QStringLiteral("#DXGC"), QStringLiteral("#GC")},
        {nullptr, QStringLiteral("E1"), QStringLiteral("E1")},
        // Codes are matched exactly.
        {tree.Qd, QStringLiteral("#qtgc"), unit + QStringLiteral(".#qtgc")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildGcKey(f, c.row, c.code), c.key) << c.code.toStdString();
}

// Fee rows sit in an aggregate of their owner, so the search has to climb through the aggregate to
// reach the priced row. The key is that row's hex id, then .# and the code. The OfParent variants
// go one owner further: from a fee row of the norm, past the norm, to the bill.
TEST_F(FileDataHelperKeys, FeeRowKeysAreOwnedByTheNearestPricedRowAboveThroughAggregates)
{
    MakeProject();
    TFileDataHandler& f = *fd;
    const file_schema::TFields& fs = f.Fields();
    TSFRowItem* deFyh
        = AddRow(f, tree.De->GetAggObj(fs.De.Fyb), ClassId::Fyh, {{fs.Fyh.Mc, QStringLiteral("管理费")}});
    TSFRowItem* qdFyh = AddRow(f, tree.Qd->GetAggObj(fs.Qd.Fyb), ClassId::Fyh);
    TSFRowItem* gcFyh = AddRow(f, tree.DwGc->GetAggObj(fs.DwGc.Fyb), ClassId::Fyh);

    EXPECT_EQ(BuildFyhKey(f, deFyh, QStringLiteral("R1")), tree.De->HexId() + QStringLiteral(".#R1"));
    EXPECT_EQ(BuildFyhKey(f, qdFyh, QStringLiteral("R1")), tree.Qd->HexId() + QStringLiteral(".#R1"));
    EXPECT_EQ(BuildFyhKeyOfParent(f, deFyh, QStringLiteral("R1")), tree.Qd->HexId() + QStringLiteral(".#R1"));
    EXPECT_EQ(BuildFyhKeyOfParent(f, qdFyh, QStringLiteral("R1")), tree.Fb->HexId() + QStringLiteral(".#R1"));
    // The row itself never owns its key; a fee row of a unit project has no owner.
    EXPECT_EQ(BuildFyhKey(f, tree.De, QStringLiteral("R1")), tree.Qd->HexId() + QStringLiteral(".#R1"));
    EXPECT_EQ(BuildFyhKey(f, gcFyh, QStringLiteral("R1")), QString());
    // An empty code or a null row gives an empty key. BuildGcKey differs here, as it returns the
    // bare code for a null row.
    EXPECT_EQ(BuildFyhKey(f, deFyh, QString()), QString());
    EXPECT_EQ(BuildFyhKey(f, nullptr, QStringLiteral("R1")), QString());

    // BuildQdKey writes a plain dot without the sharp sign, and it too starts above the given row:
    // asked for the bill itself, it names the division.
    EXPECT_EQ(BuildQdKey(f, tree.FxGlj, QStringLiteral("C1")), tree.Qd->HexId() + QStringLiteral(".C1"));
    EXPECT_EQ(BuildQdKey(f, tree.Qd, QStringLiteral("C1")), tree.Fb->HexId() + QStringLiteral(".C1"));
    EXPECT_EQ(
        BuildQdKeyOfParent(f, tree.FxGlj, QStringLiteral("C1")), tree.Fb->HexId() + QStringLiteral(".C1"));
    EXPECT_EQ(BuildQdKey(f, tree.FxGlj, QString()), QString());
    // GetRowKey and GetRowSharpKey do no searching; the given row is the owner. They differ only
    // in the sharp sign.
    EXPECT_EQ(GetRowKey(f, tree.Qd, QStringLiteral("X")), tree.Qd->HexId() + QStringLiteral(".X"));
    EXPECT_EQ(GetRowSharpKey(f, tree.Qd, QStringLiteral("X")), tree.Qd->HexId() + QStringLiteral(".#X"));
    EXPECT_EQ(GetRowKey(f, nullptr, QStringLiteral("X")), QString());
}

TEST_F(FileDataHelperKeys, RowKeysWriteTheOwnersIdInUpperCaseHexWhateverItsLength)
{
    // Enough rows that ids run to three hex digits with letters in them; every key names its
    // owner as the row's hex id does, whatever the code's length (none, one, a long one).
    MakeProject();
    TFileDataHandler& f = *fd;
    TSFRowItem* fyb = tree.Qd->GetAggObj(f.Fields().Qd.Fyb);
    std::vector<TSFRowItem*> rows {tree.QtGc, tree.Qd};
    // Three hundred added rows push the ids past 0xFF. The assertion below stops the test if that
    // did not happen, since short ids would leave the three-digit case untested.
    for (int i = 0; i < 300; ++i)
        rows.push_back(AddRow(f, fyb, ClassId::Fyh));
    ASSERT_GE(rows.back()->Id(), 0x100);
    const QString codes[] = {QString(), QStringLiteral("C"), QStringLiteral("材料ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")};
    for (TSFRowItem* row : rows)
        for (const QString& code : codes) {
            // A row with id 427 and code C must give 1AB.C. An empty code still leaves the id and
            // the dot, unlike BuildFyhKey, which returns nothing for it.
            EXPECT_EQ(GetRowKey(f, row, code), row->HexId() + u'.' + code) << row->Id();
            EXPECT_EQ(GetRowSharpKey(f, row, code), row->HexId() + QStringLiteral(".#") + code) << row->Id();
        }
}

// KeyKind chooses the rule. Kind 1 follows the over-height setting: JqWz 1 books at the bill, 3 or
// no setting at the unit, and norm mode at the unit whatever the setting says. Kind 2 takes the
// bill or, without one, the division. Kind 0 returns the code unchanged.
TEST_F(FileDataHelperKeys, NormKeysFollowTheirKeyKindAndTheOverHeightSetting)
{
    struct Case {
        const char* name;
        TFileWorkKind workKind;
        int keyKind;
        int jqWz; // -1: no over-height setting
        bool onBill; // the norm under the bill, else directly under the division
        const char* owner; // "unit", "bill", "division", "" (no key) or "code" (left as it was)
    };
    // The row without a bill above shows that kind 1 does not fall back: the setting asks for the
    // bill, none exists, and the key is empty. Kind 2 in the same position finds the division.
    const Case cases[] = {
        {"setting books at the unit", fwkZb, 1, 3, true, "unit"},
        {"setting books at the bill", fwkZb, 1, 1, true, "bill"},
        {"no setting", fwkZb, 1, -1, true, "unit"},
        {"norm mode books at the unit", fwkYs, 1, 1, true, "unit"},
        {"no bill above", fwkZb, 1, 1, false, ""},
        {"bill-or-division kind", fwkZb, 2, 1, true, "bill"},
        {"bill-or-division kind under a division", fwkYs, 2, 1, false, "division"},
        {"other kinds keep the key", fwkZb, 0, 1, true, "code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPricingGroupValues values;
        values.WorkKind = c.workKind;
        MakeProject(values, QStringLiteral("%1.kys").arg(c.name));
        TFileDataHandler& f = *fd;
        const file_schema::TFields& fs = f.Fields();
        // With -1 nothing is written, so this case tests a setting that was never made rather than
        // one holding -1.
        if (c.jqWz >= 0)
            SetValues(f, tree.DwGc->GetAggObj(fs.DwGc.CgSz), {{fs.CgSzFa.JqWz, c.jqWz}});
        TSFRowItem* de = c.onBill ? tree.De : AddRow(f, tree.Fb, ClassId::De);
        SetValues(f, de, {{fs.De.KeyKind, c.keyKind}});
        const QString owner = QString::fromUtf8(c.owner);
        // The expected key can be put together only now, because the owners' ids exist only after
        // the project has been built for this case.
        const QString expected = owner == u"unit" ? tree.DwGc->HexId() + QStringLiteral(".K")
            : owner == u"bill"                    ? tree.Qd->HexId() + QStringLiteral(".K")
            : owner == u"division"                ? tree.Fb->HexId() + QStringLiteral(".K")
            : owner == u"code"                    ? QStringLiteral("K")
                                                  : QString();
        EXPECT_EQ(BuildDeKey(f, de, QStringLiteral("K")), expected);
    }
}

// The detail lies in an aggregate of the norm, yet its key names the bill above that norm. At JsCc
// 0 there is no key, and raising the same row to 1 gives it one. A row that is not such a detail,
// here the norm itself, gets an empty key.
TEST_F(FileDataHelperKeys, FeeCoefficientDetailsAreKeyedOnlyAboveLevelZero)
{
    MakeProject();
    TFileDataHandler& f = *fd;
    const file_schema::TFields& fs = f.Fields();
    TSFRowItem* detail
        = AddRow(f, tree.De->GetAggObj(fs.De.FyXs), ClassId::DeFyXsMx, {{fs.DeFyXsMx.JsCc, 0}});
    EXPECT_EQ(BuildDeFyXsMxKey(f, detail, QStringLiteral("X1")), QString());
    SetValues(f, detail, {{fs.DeFyXsMx.JsCc, 1}});
    EXPECT_EQ(BuildDeFyXsMxKey(f, detail, QStringLiteral("X1")), tree.Qd->HexId() + QStringLiteral(".X1"));
    EXPECT_EQ(BuildDeFyXsMxKey(f, tree.De, QStringLiteral("X1")), QString());
}

// A row of another file counts as having no owner, and each builder then answers in its own way:
// the fee and bill keys are empty, the project key shrinks to #GC, the norm key is the code
// unchanged, and the child search finds nothing. Callers cannot use an empty result as the one
// sign of a missing owner.
TEST_F(FileDataHelperKeys, RowsOfAnotherProjectHaveNoOwnerHere)
{
    MakeProject();
    std::unique_ptr<TFileDataHandler> other = NewProject(QStringLiteral("other.kys"));
    TCodesTree otherTree = BuildTree(*other);
    EXPECT_EQ(BuildFyhKey(*fd, otherTree.FxGlj, QStringLiteral("R1")), QString());
    EXPECT_EQ(BuildQdKey(*fd, otherTree.FxGlj, QStringLiteral("C1")), QString());
    EXPECT_EQ(BuildGcKey(*fd, otherTree.Qd, QStringLiteral("#QTGC")), QStringLiteral("#GC"));
    EXPECT_EQ(BuildDeKey(*fd, otherTree.De, QStringLiteral("K")), QStringLiteral("K"));
    EXPECT_EQ(FindGcChildByCode(*fd, otherTree.Qd, QStringLiteral("C1")), nullptr);
}

TEST_F(FileDataHelperKeys, GcChildIsFoundByItsCodeUnderTheProjectAbove)
{
    MakeProject();
    TFileDataHandler& f = *fd;
    const file_schema::TFields& fs = f.Fields();
    TFileDataHandler* handler = fd.get();
    // The key builder is installed before the summary row is added, and the assertion below checks
    // that the row got its key from it. The lambda holds a plain pointer, so the handler must
    // outlive its use. BuildQdKey accepts a unit project as owner here, which BuildFyhKey does
    // not.
    f.Class(ClassId::GljHz)->OnBuildKey
        = [handler](TSFRowItem* row, const QString& key) { return BuildQdKey(*handler, row, key); };
    TSFRowItem* summary = AddRow(
        f, tree.DwGc->GetAggObj(fs.DwGc.GljHz), ClassId::GljHz, {{fs.GljHz.Bh, QStringLiteral("C001")}});
    ASSERT_EQ(summary->GetKey(), tree.DwGc->HexId() + QStringLiteral(".C001"));
    EXPECT_EQ(FindGcChildByCode(f, tree.Qd, QStringLiteral("C001")), summary);
    EXPECT_EQ(FindGcChildByCode(f, tree.Qd, QStringLiteral("C002")), nullptr);
    // The unit project itself is not the row above itself: the single project is searched.
    EXPECT_EQ(FindGcChildByCode(f, tree.DwGc, QStringLiteral("C001")), nullptr);
    EXPECT_EQ(FindGcChildByCode(f, nullptr, QStringLiteral("C001")), nullptr);
}

// The key joins the number without its leading non-digits, the system number and a digit for the
// category, each followed by a bar, then fills up with zeros or cuts off at 20 characters. An
// unrecognised category leaves its place empty but keeps the bar.
TEST(FileDataHelperZbClKey, IsAlwaysTwentyCharacters)
{
    // Declared first, the directory is destroyed last, after the handler and the host that use it.
    QTemporaryDir dir;
    auto host = std::make_shared<TPricingTestHost>(dir.path());
    auto f = TFileDataHandler::InnCreate(dir.filePath(QStringLiteral("z.kys")), host);
    struct Case {
        QString bh, sysBh, fl, key;
    };
    // In the first case 001|0401|2| has 11 characters, so 9 zeros follow. In the fifth, 1| leaves
    // room for 18 characters of the system number: its last two are lost, together with the
    // category and its bars. Long system numbers that differ only at the end therefore share a
    // key.
    const Case cases[] = {
        {QStringLiteral("_ZBCL001"), QStringLiteral("0401"), QStringLiteral("水泥"),
            QStringLiteral("001|0401|2|000000000")},
        {QStringLiteral("C12.5"), QStringLiteral("A"), QStringLiteral("土工布"),
            QStringLiteral("12.5|A|9|00000000000")},
        {QStringLiteral("X"), QString(), QString(), QStringLiteral("|||00000000000000000")},
        {QStringLiteral("X7"), QStringLiteral("B"), QStringLiteral("钢材"),
            QStringLiteral("7|B||000000000000000")},
        {QStringLiteral("M1"), QStringLiteral("0123456789ABCDEFGHIJ"), QStringLiteral("砂"),
            QStringLiteral("1|0123456789ABCDEFGH")},
        {QStringLiteral("M12"), QStringLiteral("0123456"), QStringLiteral("木"),
            QStringLiteral("12|0123456|6|0000000")},
    };
    for (const Case& c : cases) {
        const QString key = BuildZbClKey(*f, c.bh, c.sysBh, c.fl);
        EXPECT_EQ(key, c.key) << c.bh.toStdString();
        EXPECT_EQ(key.size(), 20);
    }
}

} // namespace
