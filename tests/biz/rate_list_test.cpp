// Rate lists of fee templates: keys, rounding, loading and writing the comma text, updates, and
// the fee-table template lookups of a category row.
#include "ubizRateList.h"

#include "core/dataset_test_helpers.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>

namespace {

// The rates of a list as "key=value" texts in list order.
QStringList Rates(const TRateList& list)
{
    // Goes through ValueList, so the tests compare the order and the number format as well as the
    // rates. Skipping empty parts makes an empty list give no elements instead of one empty text.
    return list.ValueList().split(u',', Qt::SkipEmptyParts);
}

} // namespace

// The first character of a code is ignored: "F3" and "X3" both mean rate 3. GetValue gives 0 for
// an absent rate, so only IndexOf or GetValueDef can tell absent from a stored 0.
TEST(RateList, KeysAreTheNumberAfterTheFirstCharacter)
{
    TRateList list;
    list.Add("F3", 7);
    EXPECT_EQ(list.GetValue("X3"), 7);
    EXPECT_EQ(list.IndexOf("X3"), 0);
    EXPECT_EQ(list.GetValue("F4"), 0);
    EXPECT_EQ(list.GetValueDef("F4", -1), -1);
    EXPECT_EQ(list.IndexOf("F4"), -1);
    list.Add("F", 1.5); // no number: rate 0
    list.Add("Fx", 2.5); // the same rate 0
    // All three codes fall back to key 0, and each Add replaces the value before it: 1.5, 2.5,
    // then 3.5. The list therefore holds two rates, 3 and 0.
    list.Add("F99999999999", 3.5); // beyond an integer: rate 0
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetValue("G0"), 3.5);
    // GetValueOf takes a position, not a key. Positions 0 and 1 exist here, and 2 must raise.
    EXPECT_EQ(list.GetValueOf(1), 3.5);
    EXPECT_ANY_THROW(list.GetValueOf(2));
}

// Add rounds to two decimals for certain codes only. 2.675 has no exact binary form and lies
// slightly below the half, so the expected 2.68 needs a rounding that allows for this; a plain one
// would give 2.67.
TEST(RateList, AddRoundsOnlyTheListedRates)
{
    struct Case {
        const char* code;
        double value;
        double stored;
    } cases[] = {
        {"F5", 1.125, 1.13},
        {"F2", -1.125, -1.13}, // halves away from zero
        {"F10", 2.675, 2.68},
        {"F6", 1.125, 1.125},
        {"F1", 1.125, 1.125},
        {"F11", 1.125, 1.125},
        {"X5", 1.125, 1.125}, // the code decides, not the key
        {"", 1.125, 1.13},
    };
    for (const Case& c : cases) {
        // A fresh list for each case, since codes such as "F5" and "X5" share a key and would
        // overwrite each other.
        TRateList list;
        list.Add(c.code, c.value);
        EXPECT_DOUBLE_EQ(list.GetValue(c.code), c.stored) << c.code;
    }

    TRateList list;
    list.Add("F5", 1);
    // SetValue stores the value as given: 1.125 stays 1.125, where Add would have made it 1.13.
    list.SetValue("F5", 1.125);
    EXPECT_EQ(list.GetValue("F5"), 1.125);
    list.SetValue("F7", 3); // absent: nothing
    EXPECT_EQ(list.IndexOf("F7"), -1);
    EXPECT_EQ(list.Count(), 1);
}

// Loading text lets the first value of a rate win, both within one text and against rates already
// in the list. SetValues empties the list first, so F2 is gone afterwards.
TEST(RateList, LoadKeepsPresentRatesAndSetValuesReplacesThem)
{
    TRateList list;
    list.Load(QStringLiteral("F1=5,F1=7"));
    EXPECT_EQ(list.GetValue("F1"), 5);
    list.Load(QStringLiteral("F1=9,F2=0.125"));
    EXPECT_EQ(list.GetValue("F1"), 5);
    EXPECT_EQ(list.GetValue("F2"), 0.13);
    list.SetValues(QStringLiteral("F1=9"));
    EXPECT_EQ(list.GetValue("F1"), 9);
    EXPECT_EQ(list.Count(), 1);

    // The overload for pairs works the other way round: a later pair replaces an earlier one, so
    // F4 ends as 2. F1 from before stays, and F6 keeps 1.005 because it is not a rounded rate.
    list.Load({{"F4", 1.005}, {"F6", 1.005}, {"F4", 2}});
    EXPECT_EQ(Rates(list), QStringList({"F1=9", "F4=2", "F6=1.005"}));
}

// An element without "=" is dropped, while one with a bad or overflowing number still creates its
// rate with 0. In "F1=1,5" the comma splits the text, and the leftover "5" is dropped. In
// "F3=-0.004,F3=8" the first value rounds to a plain 0 and still blocks the second.
TEST(RateList, BadRateTextsGiveDefinedRates)
{
    struct Case {
        QString text;
        QStringList rates;
    } cases[] = {
        {"F1=abc", {"F1=0"}},
        {"=5", {"F0=5"}}, // an empty code is rate 0
        {"F", {}},
        {",,", {}},
        {"", {}},
        {"F1=1,5", {"F1=1"}},
        {"\"F1=1,5\"", {"F1=0"}}, // a quoted element keeps its comma: not a number
        {"F1 = 3", {"F1=3"}}, // blanks around the number and the value are allowed
        {"F2=1e400", {"F2=0"}},
        {"F3=-0.004,F3=8", {"F3=0"}},
        {"F-2=4,F2=5", {"F-2=4", "F2=5"}},
    };
    for (const Case& c : cases) {
        TRateList list;
        list.SetValues(c.text);
        EXPECT_EQ(Rates(list), c.rates) << c.text.toStdString();
    }

    QStringList many;
    // Each key from 0 to 149 occurs twice, 150 elements apart. The first one wins, so F149 keeps
    // 149 and not 299, and F0 keeps 150 and not 300.
    for (int i = 1; i <= 300; ++i)
        many << QStringLiteral("F%1=%2").arg(i % 150).arg(i);
    TRateList list;
    list.SetValues(many.join(u','));
    EXPECT_EQ(list.Count(), 150);
    EXPECT_EQ(list.GetValue("F149"), 149);
    EXPECT_EQ(list.GetValue("F0"), 150); // the first F0 is the 150th element
}

// Only rates already in the target are touched, so F9 is never added. The flag decides about rates
// missing from the source: F2 stays 2 with false and becomes 0 with true, which makes the count 2
// instead of 1.
TEST(RateList, UpdateFromCountsChangedRates)
{
    TRateList own;
    own.SetValues("F1=1,F2=2,F3=3");
    TRateList other;
    other.SetValues("F1=1,F3=4,F9=9");

    TRateList kept = own;
    EXPECT_EQ(kept.UpdateFrom(other, false), 1);
    EXPECT_EQ(Rates(kept), QStringList({"F1=1", "F2=2", "F3=4"}));

    TRateList zeroed = own;
    EXPECT_EQ(zeroed.UpdateFrom(other, true), 2);
    EXPECT_EQ(Rates(zeroed), QStringList({"F1=1", "F2=0", "F3=4"}));
    // A second run finds nothing different, so the result counts real changes and not visited
    // rates.
    EXPECT_EQ(zeroed.UpdateFrom(other, true), 0);

    TRateList zeroAlready;
    zeroAlready.SetValues("F2=0");
    EXPECT_EQ(zeroAlready.UpdateFrom(other, true), 0); // a rate already 0 is no change
}

TEST(RateList, ValueListRoundTripsUnderAnyLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string savedC = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // where installed

    TRateList list;
    list.Add("F1", 0.1);
    list.Add("F7", 1234567.25);
    list.Add("F3", -2.5);
    list.Add("F12", 1e-7);
    list.Add("F13", 1e20);
    list.Add("F14", 1.0 / 3);
    const QString text = list.ValueList();
    // A decimal comma from the German locale would break the list, as the comma separates its
    // elements. The third is written with 15 significant digits.
    EXPECT_EQ(text, "F1=0.1,F7=1234567.25,F3=-2.5,F12=1E-7,F13=1E20,F14=0.333333333333333");

    TRateList back;
    back.SetValues(text);
    EXPECT_EQ(back.ValueList(), text);
    // F14 is left out: its text survives the round trip, but the 15 digits do not give back
    // exactly 1.0 / 3.
    for (const char* code : {"F1", "F7", "F3", "F12", "F13"})
        EXPECT_EQ(back.GetValue(code), list.GetValue(code)) << code;

    // Both locales belong to the whole process, so they are put back for the tests that follow.
    QLocale::setDefault(saved);
    std::setlocale(LC_NUMERIC, savedC.c_str());
}

TEST(RateList, LoadFromATemplateRow)
{
    TMemDataSet ds;
    TSClass* cls = ds.AddClass("FyMbb");
    cls->AddField("FlList", sftString);
    TSClass* bare = ds.AddClass("Bare");
    bare->AddField("Mc", sftString);
    TMemRowItem* root = ds.OpenWithRoot(bare);
    TMemRowItem* row = ds.Add(root, cls);
    row->SetPropAsStringByName("FlList", "F1=2,F2=3.333");

    TRateList list;
    list.Load(row);
    EXPECT_EQ(Rates(list), QStringList({"F1=2", "F2=3.33"}));
    // The cast selects the overload for rows. A null row, like a row without the field, leaves the
    // two loaded rates in place.
    list.Load(static_cast<TSBaseRowItem*>(nullptr));
    list.Load(root); // no FlList field
    EXPECT_EQ(list.Count(), 2);
}

TEST(SysDataUtils, TemplateCodeBySelector)
{
    const QStringList fields = {"FbFyb", "ZhdjFyb", "ZtGcFyb", "DwGcFyb", "FbjfZFyb", "ZhdjZFyb", "DxGcFyb",
        "QfyDxGcFyb", "QfyNoSjDxGcFyb", "QfyDjZFyb", "QfyNoSjDjZFyb", "QfyDjFyb", "QfyNoSjDjFyb",
        "QfyZtGcFyb", "QfyNoSjZtGcFyb"};
    TMemDataSet ds;
    TSClass* cls = ds.AddClass("FybMbFl");
    for (const QString& field : fields)
        cls->AddField(field, sftString);
    TMemRowItem* row = ds.OpenWithRoot(cls);
    // Each field holds its own name plus "#", so a result shows which field was read.
    for (const QString& field : fields)
        row->SetPropAsStringByName(field, field + "#");

    using U = TSysDataUtils;
    // Each case holds the value read, the value expected and the result for a null row, which must
    // be empty. Where no call with a null row is made, the third element is just "".
    const std::tuple<QString, QString, QString> cases[] = {
        {U::GetFbOrZhdjFyb(row, jfmsZt), "", U::GetFbOrZhdjFyb(nullptr, jfmsFb)},
        {U::GetFbOrZhdjFyb(row, jfmsFb), "FbFyb#", U::GetFbOrZhdjFyb(nullptr, jfmsZm)},
        {U::GetFbOrZhdjFyb(row, jfmsZm), "ZhdjFyb#", ""},
        {U::GetZtGcFyb(row), "ZtGcFyb#", U::GetZtGcFyb(nullptr)},
        {U::GetDwGcFyb(row, jfmsZt), "DwGcFyb#", U::GetDwGcFyb(nullptr, jfmsZt)},
        {U::GetDwGcFyb(row, jfmsFb), "FbjfZFyb#", ""},
        {U::GetDwGcFyb(row, jfmsZm), "ZhdjZFyb#", ""},
        {U::GetDxGcFyb(row), "DxGcFyb#", U::GetDxGcFyb(nullptr)},
        {U::GetQfyDxGcFyb(row, zdkQfy), "QfyDxGcFyb#", U::GetQfyDxGcFyb(nullptr, zdkQfy)},
        {U::GetQfyDxGcFyb(row, zdkQfyNoSj), "QfyNoSjDxGcFyb#", ""},
        {U::GetQfyDxGcFyb(row, zdkStd), "DxGcFyb#", ""},
        {U::GetQfyDjZFyb(row, zdkQfy), "QfyDjZFyb#", U::GetQfyDjZFyb(nullptr, zdkQfyNoSj)},
        {U::GetQfyDjZFyb(row, zdkQfyNoSj), "QfyNoSjDjZFyb#", ""},
        {U::GetQfyDjZFyb(row, zdkStd), "ZhdjZFyb#", ""},
        {U::GetQfyDjFyb(row, zdkQfy), "QfyDjFyb#", U::GetQfyDjFyb(nullptr, zdkQfy)},
        {U::GetQfyDjFyb(row, zdkQfyNoSj), "QfyNoSjDjFyb#", U::GetQfyDjFyb(nullptr, zdkStd)},
        {U::GetQfyDjFyb(row, zdkStd), "ZhdjFyb#", ""},
        {U::GetQfyZtGcFyb(row, zdkQfy), "QfyZtGcFyb#", U::GetQfyZtGcFyb(nullptr, zdkQfy)},
        {U::GetQfyZtGcFyb(row, zdkQfyNoSj), "QfyNoSjZtGcFyb#", ""},
        {U::GetQfyZtGcFyb(row, zdkStd), "ZtGcFyb#", ""},
        // a stored value beyond the kinds takes the "otherwise" field
        {U::GetDwGcFyb(row, TJfMsKind(9)), "ZhdjZFyb#", ""},
        {U::GetQfyDjFyb(row, TZhDjKind(9)), "ZhdjFyb#", ""},
    };
    for (const auto& [got, expected, nilRow] : cases) {
        EXPECT_EQ(got, expected);
        EXPECT_EQ(nilRow, "");
    }
    // The key starts with the number of the kind, then "#" and a suffix that depends on the kind.
    EXPECT_EQ(U::BuildSubGroupKey(sdskFyMbb), "34#Fyb");
    EXPECT_EQ(U::BuildSubGroupKey(2), "2#GLJ");
}
