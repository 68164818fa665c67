// Norm items from a norm-pricing JSON description: quantity texts, temporary norms, resources
// matched by price, and bad input refused before anything changes.
#include "de_test_fixture.h"
#include "uException.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

struct DeJson : DeTest {
    // The text entry point with its length cap is called through the concrete class. The cast is
    // unchecked, so the fixture's object has to be a TDeDataImp.
    TDeDataImp& deImp = static_cast<TDeDataImp&>(imp);

    // A complete item with empty resources and children. Tests start from it and remove or
    // overwrite one key, so that a refusal can be traced to that key.
    static QJsonObject NormItem(const QString& code, const QString& usage, const QString& unit)
    {
        return QJsonObject {{"code", code}, {"usage", usage}, {"unit", unit}, {"name", QStringLiteral("n")},
            {"res", QJsonObject {}}, {"children", QJsonArray {}}};
    }
    // Gives an empty array when the file cannot be opened; a test that expects a refusal has to
    // check for that first.
    static QByteArray Fixture(const char* name)
    {
        QFile file(QStringLiteral(TENVORA_SOURCE_DIR "/tests/data/biz/json/") + QString::fromLatin1(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Below the division the usage becomes real units: 2.5 of 100m3 is "250". Below a bill of the same
// unit it becomes a share of Q, with at least two decimals and more where needed. Below a bill of
// another unit it is multiplied by the bill's quantity. Zero gives no text, and a text that is no
// number is kept as written.
TEST_F(DeJson, QuantityTextsFollowTheParentAndItsUnit)
{
    TSFRowItem* billM3 = b.Qd(fb, QStringLiteral("010101001002"), {.Sl = 1});
    b.Set(billM3, {{fs.Qd.Dw, QStringLiteral("m3")}});
    // The unit differs from the m3 of the items, so Q cannot be used and the number is worked out:
    // 0.5 * 4 = "2".
    b.Set(qd, {{fs.Qd.Dw, QStringLiteral("t")}}); // Sl 4
    struct Case {
        TSFRowItem* parent;
        const char* usage;
        const char* unit;
        const char* expr;
    } cases[] = {
        {fb, "2.5", "100m3", "250"},
        {billM3, "1", "m3", "Q"},
        {billM3, "0.5", "m3", "Q*0.50"},
        {billM3, "0.0125", "m3", "Q*0.0125"},
        {billM3, "2", "m3", "Q*2.00"},
        {qd, "0.5", "m3", "2"},
        {qd, "0", "m3", ""},
        {fb, "a+b", "m3", "a+b"},
    };
    for (const Case& c : cases) {
        const QJsonArray items {NormItem(QStringLiteral("X-1"), QString::fromUtf8(c.usage), QString::fromUtf8(c.unit))};
        ASSERT_EQ(imp.InsertFromJson(c.parent, items, -1, false), 1) << c.usage;
        // Several cases share a parent and each adds a norm, so the one just made is the last
        // child.
        TSFRowItem* de = c.parent->GetChildren(c.parent->Count() - 1);
        EXPECT_EQ(Text(de, f.SlExpr), QString::fromUtf8(c.expr)) << c.usage << " " << c.unit;
    }
}

TEST_F(DeJson, AnUnknownNormWithoutChildrenBecomesATemporaryNormWithTheJsonCosts)
{
    // The last argument caps the length of the text. With 0 this text goes in, while the same text
    // is refused further down with a cap of 16.
    ASSERT_EQ(deImp.InsertFromJsonText(qd, Fixture("temp_norm_costs.json"), -1, false, 0), 1);
    TSFRowItem* de = qd->GetChildren(qd->Count() - 1);
    EXPECT_EQ(Text(de, f.Lb), QStringLiteral("临时"));
    EXPECT_EQ(de->GetPropAsInteger(f.Kind), 7);
    EXPECT_EQ(Text(de, f.Bh), QStringLiteral("X-1"));
    EXPECT_EQ(Text(de, f.Mc), QStringLiteral("自编碎石垫层"));
    EXPECT_DOUBLE_EQ(Num(de, f.Rgf), 1.5);
    EXPECT_DOUBLE_EQ(Num(de, f.Clf), 2.25);
    EXPECT_DOUBLE_EQ(Num(de, f.Jxf), 3);
}

TEST_F(DeJson, MarksOfTheItemAreSetBelowABill)
{
    QJsonObject item = NormItem(QStringLiteral("X-1"), QStringLiteral("1"), QStringLiteral("m3"));
    item.insert(QStringLiteral("childReplaced"), true);
    item.insert(QStringLiteral("hasFactor"), true);
    item.insert(QStringLiteral("comprehensive"), true);
    // Inserted at position 0, so that child 0 below is the new norm whatever else the bill holds.
    ASSERT_EQ(imp.InsertFromJson(qd, QJsonArray {item}, 0, false), 1);
    const TDeMarks marks = ReadDeMarks(qd->GetChildren(0));
    EXPECT_TRUE(marks.Contains(dmDeHs));
    EXPECT_TRUE(marks.Contains(dmZmXs));
    EXPECT_TRUE(marks.Contains(dmZhDe));
}

TEST_F(DeJson, AResourceLineKeepsItsUsageAndIsPricedWithTax)
{
    const int made = deImp.InsertFromJsonText(qd, Fixture("resource_by_tax.json"), -1, false, 0);
    ASSERT_EQ(made, 2);
    TSFRowItem* de = qd->GetChildren(qd->Count() - 1);
    ASSERT_EQ(de->Count(), 1);
    TSFRowItem* fx = de->GetChildren(0);
    EXPECT_EQ(Text(fx, fs.FxGlj.HlExpr), QStringLiteral("2"));
    // The line under the norm carries code and usage; price and name are read from the project
    // resource with that code.
    TSFRowItem* glj = b.FindGlj(Text(fx, fs.FxGlj.Bh));
    ASSERT_NE(glj, nullptr);
    EXPECT_DOUBLE_EQ(glj->GetPropAsFloat(fs.Glj.SrDj), 113);
    EXPECT_EQ(Text(glj, fs.Glj.Mc), QStringLiteral("水泥"));
}

// Each refusal must come before the first change to the tree. The message names the item by its
// position counted from 1, with a dotted path for nested items.
TEST_F(DeJson, BadInputIsRefusedNamingKeyAndItemAndChangesNothing)
{
    QJsonObject missingCode = NormItem(QStringLiteral("X"), QStringLiteral("1"), QStringLiteral("m3"));
    missingCode.remove(QStringLiteral("code"));
    QJsonObject numberUsage = NormItem(QStringLiteral("X"), QStringLiteral("1"), QStringLiteral("m3"));
    // The usage has to be a text; the number 1 is refused although its value would be fine.
    numberUsage.insert(QStringLiteral("usage"), 1);
    // 99999999999 is beyond 4294967295, the largest unsigned 32-bit number.
    const QJsonObject hugeUnit = NormItem(QStringLiteral("X"), QStringLiteral("1"), QStringLiteral("99999999999m3"));
    QJsonObject nested = NormItem(QStringLiteral("X"), QStringLiteral("1"), QStringLiteral("m3"));
    // Each pass puts the previous item into the children of a new one, so 40 passes give 41
    // levels.
    for (int i = 0; i < 40; ++i) {
        QJsonObject outer = NormItem(QStringLiteral("X"), QStringLiteral("1"), QStringLiteral("m3"));
        outer.insert(QStringLiteral("children"), QJsonArray {nested});
        nested = outer;
    }
    QJsonArray many;
    // The bound is inclusive on purpose: one item more than the limit, so the refusal names item
    // 10001.
    for (int i = 0; i <= TDeDataImp::JsonMaxItems; ++i)
        many.append(NormItem(QStringLiteral("X"), QStringLiteral("1"), QStringLiteral("m3")));
    // Stands in front of the faulty item. If norms were made while the items are still being
    // checked, this one would show up in the tree.
    const QJsonObject good = NormItem(QStringLiteral("OK"), QStringLiteral("1"), QStringLiteral("m3"));
    struct Case {
        const char* what;
        QJsonArray items;
        const char* message;
    } cases[] = {
        {"missing key", {good, missingCode}, "Unknown field: code (item 2)"},
        {"wrong type", {good, numberUsage}, "Wrong type of field: usage (item 2)"},
        {"unit beyond 32 bits", {good, hugeUnit}, "Invalid unit: 99999999999m3 (item 2)"},
        {"too deep", {nested}, "Items nested too deep (item 1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1)"},
        {"too many", many, "Too many items (item 10001)"},
    };
    // One snapshot serves all the cases below, since none of them may change the bill.
    const QStringList before = Tree(qd);
    for (const Case& c : cases) {
        try {
            imp.InsertFromJson(qd, c.items, -1, false);
            // Reached only when nothing was thrown; without it an accepted bad input would pass
            // unnoticed.
            ADD_FAILURE() << c.what;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message)) << c.what;
        }
        EXPECT_EQ(Tree(qd), before) << c.what;
    }
    // Texts: a bad price text, duplicate names, a reply beyond the cap.
    const std::pair<QByteArray, qsizetype> texts[] = {
        {Fixture("bad_orig_price.json"), 0}, {Fixture("duplicate_key.json"), 0}, {Fixture("temp_norm_costs.json"), 16}};
    for (const auto& [text, cap] : texts) {
        // An unreadable fixture gives an empty text, which could throw for the wrong reason.
        ASSERT_FALSE(text.isEmpty());
        EXPECT_ANY_THROW(deImp.InsertFromJsonText(qd, text, -1, false, cap));
        EXPECT_EQ(Tree(qd), before);
    }
}

} // namespace
