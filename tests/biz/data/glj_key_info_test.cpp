// The resource record: flags of its setters, the amortisation factor, the by-name setter.
#include "uGljKeyInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Collects the listed flags into one set, so a test can compare the whole of Changeds() at once: a
// missing flag and an extra one both fail the comparison.
TGljKeyInfoCompares Flags(std::initializer_list<TGljKeyInfoCompare> flags)
{
    TGljKeyInfoCompares set;
    for (TGljKeyInfoCompare flag : flags)
        set.Include(flag);
    return set;
}

} // namespace

TEST(GljKeyInfo, StartsEmptyAndSettersFlagEvenUnchangedValues)
{
    // Only a default-constructed record has an empty flag set. The setters below add flags, and
    // the checks build on one another in order.
    TGljKeyInfo key;
    EXPECT_TRUE(key.Changeds().IsEmpty());
    EXPECT_EQ(key.Kind(), dgkUnknown);
    EXPECT_EQ(key.TxZlXs(), 0.0);
    EXPECT_TRUE(key.OrigBh().isEmpty());

    // Writing the value it already holds still marks the attribute as given.
    key.SetMc(QString());
    key.SetSrDj(0);
    key.SetKind(dgkUnknown);
    EXPECT_EQ(key.Changeds(), Flags({gkicMc, gkicSrDj, gkicKind}));

    // Amortisation 0 reads back as 1 with its flag.
    key.SetTxZlXs(0);
    EXPECT_EQ(key.TxZlXs(), 1.0);
    EXPECT_TRUE(key.Changeds().Contains(gkicTxZlXs));
    key.SetTxZlXs(0.25);
    EXPECT_EQ(key.TxZlXs(), 0.25);

    // Values without a flag leave the set alone; the set is replaced whole.
    key.SetSysGljBh(u"01010101"_s);
    key.SetGljFl(u"A"_s);
    key.SetDjLyBz(u"信息价"_s);
    key.SetSsSrDj(3);
    key.SetHtCsj(4);
    EXPECT_EQ(key.Changeds(), Flags({gkicMc, gkicSrDj, gkicKind, gkicTxZlXs}));
    // SetChangeds overwrites rather than merges: the four flags gathered so far give way to the
    // single gkicDw.
    key.SetChangeds(Flags({gkicDw}));
    EXPECT_EQ(key.Changeds(), Flags({gkicDw}));

    // A clone is a separate value.
    IGljKeyInfoPtr copy = key.Clone();
    // The clone took over the values and the flag set {gkicDw}, so this write leaves the copy with
    // two flags while the original keeps its empty name.
    copy->SetMc(u"其他"_s);
    EXPECT_TRUE(key.Mc().isEmpty());
    EXPECT_EQ(copy->Changeds(), Flags({gkicDw, gkicMc}));
    EXPECT_EQ(copy->SysGljBh(), u"01010101"_s);
}

// Every name the by-name setter knows, with the attribute it writes and the flag it adds.
TEST(GljKeyInfo, UpdateProperyWritesEveryKnownName)
{
    // One row per name: the value passed in, how to read it back, what must be read, and the flag
    // expected. A row without a flag stands for a name that is stored but leaves Changeds() empty.
    struct Case {
        const char* name;
        QVariant value;
        // Every reader returns a QVariant, so texts, numbers and enumerations go through the same
        // comparison in the loop.
        std::function<QVariant(const IGljKeyInfo&)> read;
        QVariant expected;
        std::optional<TGljKeyInfoCompare> flag;
    };
    // Wraps a text getter, given as a member pointer, into a reader for the table.
    const auto text = [](const QString& (IGljKeyInfo::*get)() const) {
        return [get](const IGljKeyInfo& k) { return QVariant((k.*get)()); };
    };
    // The same wrapping for getters that return a double.
    const auto num = [](double (IGljKeyInfo::*get)() const) {
        return [get](const IGljKeyInfo& k) { return QVariant((k.*get)()); };
    };
    // Some rows also pin conversions: the text "3" becomes kind 3, "12.75" becomes a number, 1.6
    // rounds to 2, and a TxZlXs of 0 reads back as 1. SsZsl and JsZsl are read through getters of
    // other names.
    const std::vector<Case> cases = {
        {"OrigBh", u"C001"_s, text(&IGljKeyInfo::OrigBh), u"C001"_s, gkicBh},
        {"Mc", u"水泥"_s, text(&IGljKeyInfo::Mc), u"水泥"_s, gkicMc},
        {"Gg", u"42.5"_s, text(&IGljKeyInfo::Gg), u"42.5"_s, gkicGg},
        {"Dw", u"t"_s, text(&IGljKeyInfo::Dw), u"t"_s, gkicDw},
        // These two take the given value like every other text name.
        {"Bj", u"G"_s, text(&IGljKeyInfo::Bj), u"G"_s, gkicBj},
        {"GsLbGuid", u"ABC"_s, text(&IGljKeyInfo::GsLbGuid), u"ABC"_s, gkicGsLb},
        {"Mark", 5, [](const IGljKeyInfo& k) { return QVariant(int(k.Mark().ToBits())); }, 5, gkicMark},
        {"Kind", u"3"_s, [](const IGljKeyInfo& k) { return QVariant(int(k.Kind())); }, 3, gkicKind},
        {"Fdl", 5.5, num(&IGljKeyInfo::Fdl), 5.5, gkicFdl},
        {"SrDj", u"12.75"_s, num(&IGljKeyInfo::SrDj), 12.75, gkicSrDj},
        {"TxZlXs", 0, num(&IGljKeyInfo::TxZlXs), 1.0, gkicTxZlXs},
        {"ZzClKind", 2, [](const IGljKeyInfo& k) { return QVariant(int(k.ZzClKind())); }, 2, gkicZzClKind},
        {"SbKind", 1.6, [](const IGljKeyInfo& k) { return QVariant(int(k.SbKind())); }, 2, gkicSbKind},
        {"Jj", 8, num(&IGljKeyInfo::Jj), 8.0, gkicJj},
        {"Zsl", 13, num(&IGljKeyInfo::Zsl), 13.0, gkicZsl},
        {"FbCgFs", 1, [](const IGljKeyInfo& k) { return QVariant(int(k.FbCgFs())); }, 1, gkicFbCgFs},
        {"FbCgr", 2, [](const IGljKeyInfo& k) { return QVariant(int(k.FbCgr())); }, 2, gkicFbCgr},
        {"SrZbj", 7.5, num(&IGljKeyInfo::SrZbj), 7.5, gkicSrZbj},
        {"SrJsj", 6.5, num(&IGljKeyInfo::SrJsj), 6.5, gkicSrJsj},
        {"Ss_SrJsj", 4.25, num(&IGljKeyInfo::SsSrJsj), 4.25, std::nullopt},
        {"FxXs", 1.1, num(&IGljKeyInfo::FxXs), 1.1, gkicFxXs},
        {"ZbBh", u"ZB-1"_s, text(&IGljKeyInfo::ZbBh), u"ZB-1"_s, gkicZbBh},
        {"ZbClKind", 2, [](const IGljKeyInfo& k) { return QVariant(int(k.ZbClKind())); }, 2, gkicZbClKind},
        {"SsZsl", 9, num(&IGljKeyInfo::JsSsZsl), 9.0, std::nullopt},
        {"JsZsl", 3, num(&IGljKeyInfo::JsSdZsl), 3.0, std::nullopt},
    };
    // Stops the test if a row is added or lost without this count being adjusted.
    ASSERT_EQ(cases.size(), 25u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each row, so its flag set shows only what this one name added.
        TGljKeyInfo key;
        EXPECT_TRUE(key.UpdatePropery(QString::fromLatin1(c.name), c.value));
        EXPECT_EQ(c.read(key), c.expected);
        EXPECT_EQ(key.Changeds(), c.flag ? Flags({*c.flag}) : TGljKeyInfoCompares());
    }
}

TEST(GljKeyInfo, UpdateProperyOfValuesThatDoNotConvertAndUnknownNames)
{
    // The price and the kind start out non-zero, so that the zeros read later must come from the
    // failed conversions.
    TGljKeyInfo key;
    key.SetSrDj(5);
    key.SetKind(dgkCl);
    // A value that does not convert writes 0 (and still flags the attribute).
    for (const QVariant& bad : {QVariant(u"abc"_s), QVariant(u"12abc"_s), QVariant(), QVariant(u""_s)}) {
        EXPECT_TRUE(key.UpdatePropery(u"SrDj"_s, bad));
        EXPECT_EQ(key.SrDj(), 0.0);
        // The previous round left the kind at dgkUnknown; setting it again makes each bad value
        // prove that it overwrites. "12abc" counts as bad too: leading digits are not taken.
        key.SetKind(dgkCl);
        EXPECT_TRUE(key.UpdatePropery(u"Kind"_s, bad));
        EXPECT_EQ(key.Kind(), dgkUnknown);
    }
    // Not-a-number is stored as 0, which keeps it out of later arithmetic.
    EXPECT_TRUE(key.UpdatePropery(u"Fdl"_s, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(key.Fdl(), 0.0);
    // 1e20 exceeds even a 64-bit integer, and the result is an empty mark set rather than stray
    // bits.
    EXPECT_TRUE(key.UpdatePropery(u"Mark"_s, 1e20));
    EXPECT_TRUE(key.Mark().IsEmpty());

    // Unknown names and names in another letter case change nothing.
    const TGljKeyInfoCompares before = key.Changeds();
    // Set after the flags were saved, so the final check expects exactly one more flag. The
    // non-empty name would also reveal a write through "mc".
    key.SetMc(u"砂"_s);
    for (const QString& name : {u"mc"_s, u"Bh"_s, u"SysGljBh"_s, u""_s, u"Ss_SrJsj "_s})
        EXPECT_FALSE(key.UpdatePropery(name, u"x"_s)) << name.toStdString();
    // The name must match exactly: a lower-case letter, a trailing blank, the short "Bh" and the
    // unlisted "SysGljBh" are all refused and leave the record as it was.
    EXPECT_EQ(key.Mc(), u"砂"_s);
    EXPECT_EQ(key.Changeds(), before | Flags({gkicMc}));
}
