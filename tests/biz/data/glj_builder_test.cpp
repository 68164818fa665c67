// The resource builder over small projects: matching and finding, building codes and variants,
// writing records, records from project, system-library and user-library rows, supplementary
// resources and the resources of a copied subtree.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uGljBuilder.h"
#include "uGljKeyInfo.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"
#include "uUserDataHandle.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The marks are included one at a time into a default-constructed set, so an empty list gives the
// set without marks and a repeated mark changes nothing.
TGljMarks GljMarks(std::initializer_list<TGljMark> marks)
{
    TGljMarks set;
    for (TGljMark mark : marks)
        set.Include(mark);
    return set;
}

// A builder whose hook fails after the values are written.
class TFailingGljBuilder final : public TGljBuilder {
public:
    using TGljBuilder::TGljBuilder;

protected:
    // The base class calls this while the row is still being edited, with the new values already
    // in place. Throwing here is what lets a test see whether the edit and a newly added row are
    // undone.
    void AfterFillGljData(TSFRowItem*, const IGljKeyInfo&) override
    {
        throw EFDImpException(QStringLiteral("写入失败"));
    }
};

// Each test calls Make before it uses a project; until then both pointers are null. Members are
// destroyed in reverse order, so the builder goes before the project it was made on, and the
// project before the registry it was given.
struct GljBuilderTest : PricingProjectTest {
    TFileDataImpRegistry registry;
    std::unique_ptr<TFileDataHandler> fd;
    std::unique_ptr<TPricingProjectBuilder> b;
    // Shared by Make and Other, so no two projects of one test get the same file name: a Make
    // followed by an Other gives p0.kys and o1.kys.
    int made = 0;

    // The registry must be filled before the first project is created, because NewProject is
    // handed a pointer to it.
    GljBuilderTest() { InstallBizDataImps(registry); }

    // Replaces the current project. Row pointers and field references taken from the previous one
    // are dead afterwards, so a test that calls this again has to fetch them anew.
    TFileDataHandler& Make(const TPricingGroupValues& values = {.JjGf = jgk16De, .WorkKind = fwkYs})
    {
        // The old row builder was made on the old project, which the next assignment destroys, so
        // it is released first.
        b.reset();
        fd = NewProject(QStringLiteral("p%1.kys").arg(++made), values, &registry);
        b = std::make_unique<TPricingProjectBuilder>(*fd);
        return *fd;
    }
    // Another open project with the same registry.
    std::unique_ptr<TFileDataHandler> Other(
        const TPricingGroupValues& values = {.JjGf = jgk16De, .WorkKind = fwkYs})
    {
        // The caller owns this project; the fixture's current project and row builder stay as they
        // are, which lets a test copy from one to the other.
        return NewProject(QStringLiteral("o%1.kys").arg(++made), values, &registry);
    }
    // The reference belongs to the current project and lasts only until the next Make.
    const file_schema::TFields& F() const { return fd->Fields(); }
    IGljBuilder& Builder() const { return *fd->GljBuilder(); }
    // Casting to a reference throws std::bad_cast when another builder type is registered, so a
    // test stops there instead of going on with a null pointer.
    TGljBuilder& Impl() const { return dynamic_cast<TGljBuilder&>(*fd->GljBuilder()); }
    // Each call returns a record of its own with nothing given yet. A failed creation is reported
    // as a test failure but does not stop the caller.
    IGljKeyInfoPtr Key() const
    {
        IGljKeyInfoPtr key;
        EXPECT_TRUE(Builder().BuildKeyInfo(key));
        return key;
    }
    // A resource row (below `parent`, the resource root by default) with its code as origin.
    TSFRowItem* Res(const QString& bh, TPricingRowValues values = {}, TSFRowItem* parent = nullptr)
    {
        // The resource rules store an amortisation factor of 1 for none.
        TSFRowItem* row = b->Add(parent ? parent : b->GljRoot(), ClassId::Glj,
            {{F().Glj.Bh, bh}, {F().Glj.OrigBh, bh.section(u'.', 0, 0)}, {F().Glj.TxZlXs, 1.0}});
        // The caller's values are written after the defaults and therefore win: a TxZlXs of 0.5
        // replaces the 1.0. The origin code is the part before the first dot, so A001.1 gets the
        // origin A001 unless the caller passes another.
        return values.size() ? b->Set(row, values) : row;
    }
    // A null row becomes a text that equals no expected code, so a failed build shows up as a
    // readable mismatch instead of a crash.
    QString Bh(TSFRowItem* row) const { return row ? row->GetPropAsString(F().Glj.Bh) : u"<none>"_s; }
    // Counts resource rows at every depth below the resource root. Variants below their code row
    // and resources below a category are included; a category row is walked through but not
    // counted.
    int ResourceCount() const
    {
        int count = 0;
        // The lambda calls itself, which needs a named std::function captured by reference.
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            for (int i = 0; i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                count += child->SFClassDef() == fd->Class(ClassId::Glj) ? 1 : 0;
                walk(child);
            }
        };
        walk(b->GljRoot());
        return count;
    }
};

} // namespace

TEST_F(GljBuilderTest, IsRegisteredAsTheProjectsBuilder)
{
    Make();
    // A pointer cast gives null for a different builder type, so a wrong registration is reported
    // as a plain test failure.
    EXPECT_NE(dynamic_cast<TGljBuilder*>(fd->GljBuilder().get()), nullptr);
    const QString guid = TGljBuilder::BuildNewSimpleGuid();
    // The identifier has to be exactly 32 upper-case hexadecimal digits, without braces or
    // hyphens.
    EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{32}$"_s).match(guid).hasMatch()) << guid.toStdString();
    EXPECT_NE(guid, TGljBuilder::BuildNewSimpleGuid());
}

// ---- matching and finding

TEST_F(GljBuilderTest, MatchComparesOnlyGivenAttributes)
{
    Make();
    const auto& f = F().Glj;
    TSFRowItem* row = Res(u"C001"_s,
        {{f.Kind, 2}, {f.GljMark, 0x104}, {f.SbKind, 1}, {f.FbCgFs, 1}, {f.FbCgr, 2}, {f.Fdl, 3.0},
            {f.SrDj, 12.5}, {f.ZbBh, u"Z1"_s}, {f.ZbClKind, 1}, {f.ZzClKind, 2}, {f.TxZlXs, 0.5},
            {f.Mc, u"钢筋"_s}, {f.Gg, u"φ10"_s}, {f.Dw, u"t"_s}, {f.Bj, u"G"_s}, {f.GsLbGuid, u"AB"_s},
            {f.Jj, 11.0}, {f.Zsl, 13.0}, {f.JpFx, 1}, {f.FxXs, 9.0}, {f.SrJsj, 9.0}, {f.SrZbj, 9.0}});
    // A fresh record has no attribute flagged as given, so there is nothing that could differ.
    EXPECT_TRUE(Builder().MatchKeyInfo(row, *Key())); // nothing given matches every row

    // Each case gives a single attribute: agree sets it to what the row holds, differ to something
    // else. A failure therefore points at that one comparison.
    struct Case {
        const char* what;
        std::function<void(IGljKeyInfo&)> agree, differ;
    };
    // Many of the differing values are near misses: another letter case, a trailing space, an
    // empty text. For the numbers, 3 against 3.00001 and 12.5 against 12.5001 must already count
    // as different. In the JpFx case 0x81 masked with 0x7F is 1, which is what the row stores.
    const std::vector<Case> cases = {
        {"Kind", [](IGljKeyInfo& k) { k.SetKind(dgkCl); }, [](IGljKeyInfo& k) { k.SetKind(dgkZc); }},
        // Only the low byte of the stored marks counts.
        {"Mark", [](IGljKeyInfo& k) { k.SetMark(GljMarks({gmZyCl})); },
            [](IGljKeyInfo& k) {
                // One additional mark is enough to differ, so the low bytes must be equal; it does
                // not suffice that the row's marks are contained in the given ones.
                k.SetMark(GljMarks({gmZyCl, gmZbCl}));
            }},
        {"SbKind", [](IGljKeyInfo& k) { k.SetSbKind(sbkSb); }, [](IGljKeyInfo& k) { k.SetSbKind(sbkJgSb); }},
        {"FbCgFs", [](IGljKeyInfo& k) { k.SetFbCgFs(TFbCgFs(1)); },
            [](IGljKeyInfo& k) { k.SetFbCgFs(TFbCgFs(2)); }},
        {"FbCgr", [](IGljKeyInfo& k) { k.SetFbCgr(TFbCgr(2)); },
            [](IGljKeyInfo& k) { k.SetFbCgr(TFbCgr(1)); }},
        {"Fdl", [](IGljKeyInfo& k) { k.SetFdl(3); }, [](IGljKeyInfo& k) { k.SetFdl(3.00001); }},
        {"SrDj", [](IGljKeyInfo& k) { k.SetSrDj(12.5); }, [](IGljKeyInfo& k) { k.SetSrDj(12.5001); }},
        {"ZbBh", [](IGljKeyInfo& k) { k.SetZbBh(u"Z1"_s); }, [](IGljKeyInfo& k) { k.SetZbBh(u"z1"_s); }},
        {"ZbClKind", [](IGljKeyInfo& k) { k.SetZbClKind(zbclkYqTgDj); },
            [](IGljKeyInfo& k) { k.SetZbClKind(zbclkZgDj); }},
        {"ZzClKind", [](IGljKeyInfo& k) { k.SetZzClKind(zckZl); },
            [](IGljKeyInfo& k) { k.SetZzClKind(zckTx); }},
        {"TxZlXs", [](IGljKeyInfo& k) { k.SetTxZlXs(0.5); }, [](IGljKeyInfo& k) { k.SetTxZlXs(0); }},
        {"OrigBh", [](IGljKeyInfo& k) { k.SetOrigBh(u"C001"_s); },
            [](IGljKeyInfo& k) { k.SetOrigBh(u"c001"_s); }},
        {"Mc", [](IGljKeyInfo& k) { k.SetMc(u"钢筋"_s); }, [](IGljKeyInfo& k) { k.SetMc(u"钢筋 "_s); }},
        {"Gg", [](IGljKeyInfo& k) { k.SetGg(u"φ10"_s); }, [](IGljKeyInfo& k) { k.SetGg(u""_s); }},
        {"Dw", [](IGljKeyInfo& k) { k.SetDw(u"t"_s); }, [](IGljKeyInfo& k) { k.SetDw(u"T"_s); }},
        {"Bj", [](IGljKeyInfo& k) { k.SetBj(u"G"_s); }, [](IGljKeyInfo& k) { k.SetBj(u"P"_s); }},
        {"GsLbGuid", [](IGljKeyInfo& k) { k.SetGsLbGuid(u"AB"_s); },
            [](IGljKeyInfo& k) { k.SetGsLbGuid(u"AC"_s); }},
        {"Jj", [](IGljKeyInfo& k) { k.SetJj(11); }, [](IGljKeyInfo& k) { k.SetJj(0); }},
        {"Zsl", [](IGljKeyInfo& k) { k.SetZsl(13); }, [](IGljKeyInfo& k) { k.SetZsl(9); }},
        // The record's value is masked to 7 bits.
        {"JpFx", [](IGljKeyInfo& k) { k.SetJpFx(TGljJpFxType(0x81)); },
            [](IGljKeyInfo& k) { k.SetJpFx(gjtNo); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both halves start from a new record, because an attribute set once stays given and would
        // take part in the next comparison.
        IGljKeyInfoPtr agree = Key();
        c.agree(*agree);
        EXPECT_TRUE(Builder().MatchKeyInfo(row, *agree));
        IGljKeyInfoPtr differ = Key();
        c.differ(*differ);
        EXPECT_FALSE(Builder().MatchKeyInfo(row, *differ));
    }
    // Risk factor and input settlement and winning-bid prices are never compared.
    IGljKeyInfoPtr other = Key();
    // The row holds 9.0 in all three fields, so comparing any one of them with the 1 given here
    // would make the match fail.
    other->SetFxXs(1);
    other->SetSrJsj(1);
    other->SetSrZbj(1);
    EXPECT_TRUE(Builder().MatchKeyInfo(row, *other));
}

// Covers both ways of searching: with the code flag set, Find stays within the rows of that origin
// code; without it, the other attributes decide over the whole tree.
TEST_F(GljBuilderTest, FindFollowsTheGivenCode)
{
    Make();
    const auto& f = F().Glj;
    // The tree order is A001, A001.1, C001, D001. Every row has its own price, so a price alone
    // identifies the row that was found.
    TSFRowItem* a = Res(u"A001"_s, {{f.SrDj, 1.0}});
    TSFRowItem* a1 = Res(u"A001.1"_s, {{f.SrDj, 2.0}, {f.ExtBh, 1}}, a);
    TSFRowItem* c = Res(u"C001"_s, {{f.SrDj, 10.0}});
    TSFRowItem* d = Res(u"D001"_s, {{f.SrDj, 20.0}, {f.Mc, u"砂"_s}});

    // An empty record gets a free generated code and matches the first resource in tree order.
    IGljKeyInfoPtr empty = Key();
    EXPECT_EQ(Builder().Find(*empty), a);
    // Find changes the record it is given: the generated code is written into it even though an
    // existing row answers. The code flag stays off, so the generated code does not restrict the
    // search.
    EXPECT_EQ(empty->OrigBh(), u"_BC001"_s);
    EXPECT_FALSE(empty->Changeds().Contains(gkicBh));

    // A variant of the code is found below the code row.
    IGljKeyInfoPtr variant = Key();
    variant->SetOrigBh(u"A001"_s);
    // A001 itself has the price 1.0 and does not match, so the search has to go on to its child.
    variant->SetSrDj(2);
    EXPECT_EQ(Builder().Find(*variant), a1);

    // A given code never finds a row of another origin code, even when all else agrees.
    IGljKeyInfoPtr coded = Key();
    // Price 20 and the name are those of D001, while the row of the given code C001 has price 10.
    // Only the code stands between this record and D001.
    coded->SetOrigBh(u"C001"_s);
    coded->SetSrDj(20);
    coded->SetMc(u"砂"_s);
    EXPECT_EQ(Builder().Find(*coded), nullptr);
    coded->SetOrigBh(u"X999"_s); // no row of that code at all
    EXPECT_EQ(Builder().Find(*coded), nullptr);

    // Without the code flag the whole tree is searched, the code row's rows first.
    coded->SetOrigBh(u"C001"_s);
    // Clearing the flag leaves the code text in the record but removes it as a condition. Price 20
    // and the name are still given, so D001 now answers.
    coded->SetChangeds(coded->Changeds().Exclude(gkicBh));
    EXPECT_EQ(Builder().Find(*coded), d);
    // Replacing the whole set also drops the name given earlier; otherwise C001, which does not
    // have that name, could not match on price 10.
    coded->SetChangeds(TGljKeyInfoCompares().Include(gkicSrDj));
    coded->SetSrDj(10);
    EXPECT_EQ(Builder().Find(*coded), c);
    coded->SetOrigBh(u"X999"_s);
    coded->SetSrDj(2);
    // The flags are reset after the setters, because SetOrigBh marks the code as given again. X999
    // names no row, so the price 2 is looked for in the whole tree and leads to the variant
    // A001.1.
    coded->SetChangeds(TGljKeyInfoCompares().Include(gkicSrDj));
    EXPECT_EQ(Builder().Find(*coded), a1);
}

// A record taken from a tender material carries the origin code as text but does not flag it as
// given, so name, unit, price and marks decide which row is found.
TEST_F(GljBuilderTest, ATenderMaterialFindsARowOfAnotherCode)
{
    Make();
    const auto& f = F().Glj;
    TSFRowItem* source
        = Res(u"ZB01"_s, {{f.GljMark, 1}, {f.Mc, u"石材"_s}, {f.Dw, u"m2"_s}, {f.SrDj, 300.0}});
    TSFRowItem* other
        = Res(u"_ZBCL001"_s, {{f.GljMark, 1}, {f.Mc, u"石材"_s}, {f.Dw, u"m2"_s}, {f.SrDj, 300.0}});
    // From here on, a search tied to the origin code ZB02 would find nothing at all.
    b->Set(source, {{f.OrigBh, u"ZB02"_s}}); // its origin code names no row
    IGljKeyInfoPtr key;
    ASSERT_TRUE(Builder().BuildKeyInfoWith(nullptr, source, key));
    EXPECT_FALSE(key->Changeds().Contains(gkicBh));
    EXPECT_EQ(key->OrigBh(), u"ZB02"_s);
    // Both rows agree with the record; the source row comes first in the tree and is returned.
    EXPECT_EQ(Builder().Find(*key), source);
    // With the source's own row gone from the match (another price) the other row answers.
    b->Set(source, {{f.SrDj, 1.0}});
    // The record was taken before the price changed and still asks for 300, which now only the
    // second row has.
    EXPECT_EQ(Builder().Find(*key), other);
}

TEST_F(GljBuilderTest, FindGljComparesPriceWithTaxAndRateAtFourDecimals)
{
    Make();
    const auto& f = F().Glj;
    // The price with tax is the resource rules' calculated field; here it is the input price.
    f.HsDj->OnCalcField
        = [&f](TSFRowItem* row, TSFRowField*) { return TSVariant(row->GetPropAsFloat(f.SrDj)); };
    // M2 is placed below a category, so it is found only if the search goes deeper than the direct
    // children of the root.
    TSFRowItem* category = b->Add(b->GljRoot(), ClassId::GljLb, {{F().GljLb.Mc, u"分类"_s}});
    Res(u"M1"_s,
        {{f.Mc, u"水泥"_s}, {f.Kind, 2}, {f.Dw, u"t"_s}, {f.SrDj, 400.0}, {f.Zsl, 13.0}, {f.GljMark, 4}});
    TSFRowItem* m2 = Res(u"M2"_s,
        {{f.Mc, u"水泥"_s}, {f.Kind, 2}, {f.Dw, u"t"_s}, {f.SrDj, 452.00004}, {f.Zsl, 13.0}, {f.GljMark, 4}},
        category);
    // At four decimals 452.00004 becomes 452.0000 and equals the 452 asked for. M1 agrees in
    // everything but the price, which the replaced calculation reports as 400.
    EXPECT_EQ(Builder().FindGlj(u"水泥"_s, {}, GljMarks({gmZyCl}), dgkCl, 13, 452, u"t"_s), m2);
    // The three failing calls change one argument each. 452.001 is still different at four
    // decimals, an empty mark set means no marks rather than any marks, and the rate 9 is not 13.
    EXPECT_EQ(Builder().FindGlj(u"水泥"_s, {}, GljMarks({gmZyCl}), dgkCl, 13, 452.001, u"t"_s), nullptr);
    EXPECT_EQ(Builder().FindGlj(u"水泥"_s, {}, {}, dgkCl, 13, 452, u"t"_s), nullptr);
    EXPECT_EQ(Builder().FindGlj(u"水泥"_s, {}, GljMarks({gmZyCl}), dgkCl, 9, 452, u"t"_s), nullptr);
}

// ---- building

TEST_F(GljBuilderTest, BuildMakesVariantsOfOneOriginCode)
{
    Make();
    const auto& f = F().Glj;
    std::vector<TSFRowItem*> rows;
    // The first price creates the row of the code itself. The next two match no row of C001, so
    // each becomes a variant with the next number.
    for (double price : {10.0, 11.0, 12.0}) {
        IGljKeyInfoPtr key = Key();
        key->SetOrigBh(u"C001"_s);
        key->SetMc(u"水泥"_s);
        key->SetSrDj(price);
        // The second argument allows an unreferenced row of the code to be overwritten, the third
        // forces a new row. With reuse on, price 11 would rewrite C001 instead of making C001.1.
        rows.push_back(Builder().FindAndBuild(*key, false, false));
        // The same record again finds the row instead of building another.
        EXPECT_EQ(Builder().FindAndBuild(*key, false, false), rows.back());
    }
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Bh(rows[0]), u"C001"_s);
    EXPECT_EQ(Bh(rows[1]), u"C001.1"_s);
    EXPECT_EQ(Bh(rows[2]), u"C001.2"_s);
    EXPECT_EQ(rows[0]->SFParent(), b->GljRoot());
    // The number after the dot is also stored as an integer: 0 for the row of the code itself, 2
    // for C001.2. The origin code has no suffix on any of them.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i]->GetPropAsString(f.OrigBh), u"C001"_s);
        EXPECT_EQ(rows[i]->GetPropAsInteger(f.ExtBh), i);
        EXPECT_EQ(rows[i]->GetPropAsString(f.Mc), u"水泥"_s);
        if (i > 0) {
            // Variants are direct children of the code row, not of the variant built before them.
            EXPECT_EQ(rows[i]->SFParent(), rows[0]);
        }
    }
    EXPECT_EQ(ResourceCount(), 3);
    // ForceNew builds even when a row matches.
    IGljKeyInfoPtr again = Key();
    // Code and price 10 match the first row, so a normal call would return it. Forcing gives the
    // next number after .2 instead.
    again->SetOrigBh(u"C001"_s);
    again->SetSrDj(10);
    EXPECT_EQ(Bh(Builder().FindAndBuild(*again, false, true)), u"C001.3"_s);
}

TEST_F(GljBuilderTest, GeneratedCodesAreNumberedOnAndNeverCountAsGiven)
{
    Make({.JjGf = jgk13Qd, .QdGf = 1}); // a water-works tender file
    const auto& f = F().Glj;
    // These two codes are taken, so the generated numbers for labour and material start at 002,
    // while the prefixes not used yet start at 001.
    Res(u"_BR001"_s, {{f.Kind, 1}});
    Res(u"_BC001"_s, {{f.Kind, 2}});
    int renamed = 0;
    struct Case {
        TDeGljKind kind;
        TGljMarks marks;
        const char* code;
    };
    // The kind picks the prefix, and dgkCl, dgkLs and dgkZc share _BC. In this file the tender
    // marks take precedence over the kind, and with both marks given gmZbCl decides: the result is
    // _ZBCL001, not _ZBJX001.
    for (const Case& c :
        std::vector<Case> {{dgkRg, {}, "_BR002"}, {dgkJx, {}, "_BJ001"}, {dgkSb, {}, "_BS001"},
            {dgkMm, {}, "_BM001"}, {dgkCl, {}, "_BC002"}, {dgkLs, {}, "_BC002"}, {dgkZc, {}, "_BC002"},
            {dgkJx, GljMarks({gmZbJx}), "_ZBJX001"}, {dgkCl, GljMarks({gmZbCl, gmZbJx}), "_ZBCL001"}}) {
        SCOPED_TRACE(c.code);
        IGljKeyInfoPtr key = Key();
        key->SetKind(c.kind);
        key->SetMark(c.marks);
        key->SetSrDj(77); // matches no row
        TSFRowItem* row = Builder().Build(*key);
        // The generated code appears both on the new row and in the record, but the record does
        // not count it as given.
        EXPECT_EQ(Bh(row), QString::fromLatin1(c.code));
        EXPECT_EQ(key->OrigBh(), QString::fromLatin1(c.code));
        EXPECT_FALSE(key->Changeds().Contains(gkicBh));
        fd->sdFile().Edit(row); // the code is free again for the next case
        // The counter gives every renamed row its own code. Without the renaming, the dgkLs case
        // would meet the _BC002 of the dgkCl case and get a higher number.
        row->SetPropAsString(f.Bh, u"X%1"_s.arg(++renamed));
        fd->sdFile().Post();
    }
    // Outside a water-works tender file the tender-machine mark does not pick the code.
    Make();
    IGljKeyInfoPtr key = Key();
    key->SetKind(dgkJx);
    key->SetMark(GljMarks({gmZbJx}));
    // Called directly, this step only fills in the record's code; no row is made. The machine kind
    // decides here, so the prefix is _BJ and not _ZBJX.
    Impl().BuildBhOfEmpty(*key);
    EXPECT_EQ(key->OrigBh(), u"_BJ001"_s);
    // A given code stays.
    IGljKeyInfoPtr given = Key();
    given->SetOrigBh(u"K1"_s);
    Impl().BuildBhOfEmpty(*given);
    EXPECT_EQ(given->OrigBh(), u"K1"_s);
}

TEST_F(GljBuilderTest, FindAndBuildReusesAnUnreferencedRowOfTheCode)
{
    Make();
    const auto& f = F().Glj;
    TSFRowItem* c001 = Res(u"C001"_s, {{f.Mc, u"旧名称"_s}, {f.SrDj, 5.0}});
    IGljKeyInfoPtr key = Key();
    key->SetOrigBh(u"C001"_s);
    key->SetMc(u"新名称"_s);
    key->SetSrDj(8);
    // Name and price differ from the row, so nothing is found. Reuse is allowed and no analysed
    // resource refers to C001, so the row is rewritten in place and the count stays at one.
    EXPECT_EQ(Builder().FindAndBuild(*key, true, false), c001);
    EXPECT_EQ(c001->GetPropAsString(f.Mc), u"新名称"_s);
    EXPECT_EQ(c001->GetPropAsFloat(f.SrDj), 8.0);
    EXPECT_EQ(ResourceCount(), 1);

    // Once an analysed resource refers to it, a variant is built instead.
    TSFRowItem* dw = b->DwGc(b->DxGc(u"单项"_s), u"单位"_s);
    // The analysed resource refers to C001 by its code alone, and that is enough for HaveRefer.
    b->FxGlj(b->De(b->Fb(dw, u"1"_s), u"01-1-1"_s), u"C001"_s);
    ASSERT_TRUE(fd->sdFile().HaveRefer(c001));
    // The price has to move away from 8, or the row just rewritten would match and be returned
    // without reaching the choice between reuse and variant.
    key->SetSrDj(9);
    TSFRowItem* built = Builder().FindAndBuild(*key, true, false);
    EXPECT_EQ(Bh(built), u"C001.1"_s);
    // The referenced row keeps its values, so the analysed resource that points to it does not
    // silently change its price.
    EXPECT_EQ(c001->GetPropAsFloat(f.SrDj), 8.0);
    // Without reuse the unreferenced row is never overwritten.
    TSFRowItem* free = Res(u"F001"_s, {{f.SrDj, 1.0}});
    IGljKeyInfoPtr other = Key();
    other->SetOrigBh(u"F001"_s);
    other->SetSrDj(2);
    EXPECT_EQ(Bh(Builder().FindAndBuild(*other, false, false)), u"F001.1"_s);
    EXPECT_EQ(free->GetPropAsFloat(f.SrDj), 1.0);
}

TEST_F(GljBuilderTest, FillGljDataWritesGivenAttributesAndTheFileRules)
{
    // The same record is written in both kinds of file; only the expected base price differs
    // between the two passes.
    for (TJjGfKind jjGf : {jgk18GlQd, jgk13Qd}) {
        SCOPED_TRACE(int(jjGf));
        Make({.JjGf = jjGf});
        b->Group({{F().QtGc.JsFs, 0}}); // not VAT: the rate is not written
        const auto& f = F().Glj;
        // The row starts with values unlike the record's, so a field that was written can be told
        // from one that was left alone.
        TSFRowItem* row = Res(u"G1"_s, {{f.Mc, u"原名"_s}, {f.Zsl, 3.0}, {f.Lb, u"x"_s}, {f.Kind, 2}});
        IGljKeyInfoPtr key = Key();
        key->SetKind(dgkJx);
        key->SetGg(u"规格"_s);
        key->SetJj(50);
        key->SetZsl(13);
        key->SetJpFx(gjtNo);
        // This system code decides the base price in the road-works pass: the 50 given above is
        // stored as 0 there and as 50 in the jgk13Qd pass.
        key->SetSysGljBh(u"CB149"_s);
        key->SetGljFl(u"F1"_s);
        Builder().FillGljData(row, *key);
        EXPECT_EQ(row->GetPropAsInteger(f.Kind), 3);
        // The category name is not part of the record; it follows from the kind, so writing kind 3
        // replaces the old x.
        EXPECT_EQ(row->GetPropAsString(f.Lb), u"机械"_s);
        EXPECT_EQ(row->GetPropAsString(f.Mc), u"原名"_s); // not given
        EXPECT_EQ(row->GetPropAsString(f.Gg), u"规格"_s);
        // The record gives the rate 13, but with JsFs 0 the row keeps its 3.
        EXPECT_EQ(row->GetPropAsFloat(f.Zsl), 3.0);
        EXPECT_EQ(row->GetPropAsInteger(f.JpFx), 2);
        EXPECT_EQ(row->GetPropAsString(f.SysGljBh), u"CB149"_s);
        EXPECT_EQ(row->GetPropAsString(f.GljFl), u"F1"_s);
        // A road-works bill file never takes a base price for these system codes.
        EXPECT_EQ(row->GetPropAsFloat(f.Jj), jjGf == jgk18GlQd ? 0.0 : 50.0);
    }
    // Kind 0 leaves kind and category name; a VAT file takes the rate.
    b->Group({{F().QtGc.JsFs, 1}});
    // This is still the project of the last pass, jgk13Qd, now with JsFs set to 1.
    const auto& f = F().Glj;
    TSFRowItem* row = Res(u"G2"_s, {{f.Kind, 2}, {f.Lb, u"材料"_s}});
    IGljKeyInfoPtr key = Key();
    // The kind is set, but to the value for unknown, which must not overwrite a kind the row
    // already has.
    key->SetKind(dgkUnknown);
    key->SetZsl(9);
    Builder().FillGljData(row, *key);
    EXPECT_EQ(row->GetPropAsInteger(f.Kind), 2);
    EXPECT_EQ(row->GetPropAsString(f.Lb), u"材料"_s);
    EXPECT_EQ(row->GetPropAsFloat(f.Zsl), 9.0);
    // Only resource rows are written.
    EXPECT_THROW(Builder().FillGljData(b->QtGc(), *key), EFDImpException);
}

// The rule kept here is all or nothing: when the hook throws, an existing row has its old values
// again, a new row is gone, and the data set has no object left in editing.
TEST_F(GljBuilderTest, AFailingWriteCancelsTheEditAndPostsNothing)
{
    Make();
    // Works on the same project as the registered builder, so whatever it leaves behind would show
    // up in the checks and in the real build at the end.
    TFailingGljBuilder failing(*fd);
    const auto& f = F().Glj;
    TSFRowItem* row = Res(u"C001"_s, {{f.Mc, u"原名"_s}});
    IGljKeyInfoPtr key = Key();
    key->SetOrigBh(u"C001"_s);
    key->SetMc(u"新名"_s);
    EXPECT_THROW(failing.FillGljData(row, *key), EFDImpException);
    EXPECT_EQ(row->GetPropAsString(f.Mc), u"原名"_s);
    // An object left in editing would carry the unposted values on into the next operation on the
    // data set.
    EXPECT_EQ(fd->sdFile().EditingObj(), nullptr);

    const int before = b->GljRoot()->Count();
    // C001 exists, so the new row would be its variant C001.1. That is why the children of C001
    // are counted below as well as those of the root.
    EXPECT_THROW(failing.Build(*key), EFDImpException);
    EXPECT_THROW(failing.FindAndBuild(*key, true, false), EFDImpException); // the reuse step
    EXPECT_EQ(row->GetPropAsString(f.Mc), u"原名"_s);
    EXPECT_EQ(row->Count(), 0);
    EXPECT_EQ(b->GljRoot()->Count(), before);
    // The lookup by code must not know the cancelled variant either; otherwise the next build
    // could not use C001.1.
    EXPECT_EQ(fd->sdFile().FindObject(u"C001.1"_s, true), nullptr);
    EXPECT_EQ(fd->sdFile().EditingObj(), nullptr);
    // The real builder then succeeds where the failing one left off.
    EXPECT_EQ(Bh(Builder().Build(*key)), u"C001.1"_s);
}

TEST_F(GljBuilderTest, LongCodesAndPatternCharactersHaveDefinedResults)
{
    Make();
    const auto& f = F().Glj;
    Res(u"C001"_s, {{f.SrDj, 1.0}});
    // Characters that mean something to patterns are plain characters of a code.
    IGljKeyInfoPtr pattern = Key();
    // Read as a pattern, this code would match the C00 in C001, and that row also has the price 1.
    // Taken as plain text it names no row, so Find must return null.
    pattern->SetOrigBh(u"C.*(0)+"_s);
    pattern->SetSrDj(1);
    EXPECT_EQ(Builder().Find(*pattern), nullptr);
    TSFRowItem* built = Builder().FindAndBuild(*pattern, true, false);
    EXPECT_EQ(Bh(built), u"C.*(0)+"_s);
    pattern->SetSrDj(2);
    // The variant number is appended to the whole code, although the code contains a dot of its
    // own.
    EXPECT_EQ(Bh(Builder().FindAndBuild(*pattern, false, false)), u"C.*(0)+.1"_s);
    // The origin code keeps its full text too; cutting it at the first dot would leave just C.
    EXPECT_EQ(Builder().Find(*pattern)->GetPropAsString(f.OrigBh), u"C.*(0)+"_s);

    // A code longer than a resource row holds is refused, and nothing is left behind.
    const int before = ResourceCount();
    // Seventeen characters is one more than the longest code accepted below; 200 is far beyond it.
    for (const QString& code : {QString(200, u'A'), QString(17, u'B')}) {
        IGljKeyInfoPtr key = Key();
        key->SetOrigBh(code);
        // Searching for such a code is not an error and simply finds nothing; only building it
        // throws.
        EXPECT_EQ(Builder().Find(*key), nullptr);
        EXPECT_THROW(Builder().FindAndBuild(*key, true, false), EFDImpException);
    }
    EXPECT_EQ(ResourceCount(), before);
    // Sixteen wide characters fit the row, but a variant of them no longer fits a row key.
    IGljKeyInfoPtr wide = Key();
    wide->SetOrigBh(QString(16, u'汉'));
    wide->SetSrDj(1);
    EXPECT_EQ(Bh(Builder().FindAndBuild(*wide, false, false)), QString(16, u'汉'));
    // Price 2 does not match, so a variant with the suffix .1 is needed. That makes 18 characters,
    // the same number as for the D code below, which does fit; the width of the characters counts,
    // not only their number.
    wide->SetSrDj(2);
    EXPECT_THROW(Builder().FindAndBuild(*wide, false, false), EFDImpException);
    // Only the row of the wide code itself was added; the refused variant left nothing.
    EXPECT_EQ(ResourceCount(), before + 1);
    // The longest code that fits is built with its variants.
    IGljKeyInfoPtr longest = Key();
    longest->SetOrigBh(QString(16, u'D'));
    EXPECT_EQ(Bh(Builder().Build(*longest)), QString(16, u'D'));
    // Build does not look for a match first, so the same record used twice gives the code row and
    // then its variant.
    EXPECT_EQ(Bh(Builder().Build(*longest)), QString(16, u'D') + u".1"_s);
    EXPECT_EQ(Builder().Find(*longest)->GetPropAsString(f.OrigBh), QString(16, u'D'));
}

// Checks that numbering and searching still work when one code has very many variants, and that
// the number is compared as a number.
TEST_F(GljBuilderTest, ARootWithTenThousandVariantsOfOneCode)
{
    Make();
    const auto& f = F().Glj;
    TSFDataSet& ds = fd->sdFile();
    TSFRowItem* c001 = Res(u"C001"_s, {{f.SrDj, 0.0}});
    constexpr int kVariants = 10000;
    // The rows are written straight to the data set, each posted on its own, with its number as
    // price. Variant i is therefore the only row with price i.
    for (int i = 1; i <= kVariants; ++i) {
        TSFRowItem* row = c001->Add(fd->Class(ClassId::Glj));
        ds.Edit(row);
        row->SetPropAsString(f.Bh, u"C001.%1"_s.arg(i));
        row->SetPropAsString(f.OrigBh, u"C001"_s);
        row->SetPropAsInteger(f.ExtBh, i);
        row->SetPropAsFloat(f.SrDj, i);
        ds.Post();
    }
    IGljKeyInfoPtr key = Key();
    key->SetOrigBh(u"C001"_s);
    key->SetSrDj(kVariants);
    EXPECT_EQ(Bh(Builder().Find(*key)), u"C001.10000"_s);
    // The prices present run from 0 to 10000, so -1 matches none of them and a new variant is
    // needed.
    key->SetSrDj(-1);
    TSFRowItem* next = Builder().FindAndBuild(*key, false, false);
    // As text, C001.9999 sorts after C001.10000 and would lead to a number already in use. The
    // highest number is 10000, so the next one is 10001.
    EXPECT_EQ(Bh(next), u"C001.10001"_s);
    EXPECT_EQ(next->GetPropAsInteger(f.ExtBh), 10001);
    EXPECT_EQ(next->SFParent(), c001);
}

// ---- records from source rows

struct GljSourcesTest : GljBuilderTest {
    // The fixture shares these libraries with the host, so they and the rows a test points to stay
    // alive when the host's own reference is taken away.
    std::shared_ptr<TSysDataHandler> de16, de2k;
    std::shared_ptr<TUserDataHandler> user;

    // A library of the standard with its resources; `extra` sets further fields of each.
    std::shared_ptr<TSysDataHandler> Library(
        TJjGfKind jjGf, const QString& file, const std::vector<TLibGlj>& gljs)
    {
        TPricingLibraryBuilder lb(PathOf(file), jjGf);
        for (const TLibGlj& glj : gljs)
            lb.Glj(glj);
        std::shared_ptr<TSysDataHandler> lib = lb.Finish();
        // The host keeps the library under its standard, which is how BuildKeyInfoOfBase gets to
        // it without being handed a row.
        host->SetLibrary(jjGf, lib);
        return lib;
    }
    static void SetLibValues(TSysDataHandler& lib, TSFRowItem* row,
        std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
    {
        // The edit is opened and posted on the library's own data set, not on that of the project.
        lib.sdSys().Edit(row);
        for (const auto& [field, value] : values)
            row->SetPropValue(field, value);
        lib.sdSys().Post();
    }
    // Adds a row to the user library, so MakeUserLibrary has to run first. The row is added,
    // opened for editing, filled and posted, in that order.
    TSFRowItem* UserRow(TSFRowItem* parent, user_schema::ClassId id,
        std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
    {
        TSFRowItem* row = parent->Add(user->Class(id));
        user->sdUser().Edit(row);
        for (const auto& [field, value] : values)
            row->SetPropValue(field, value);
        user->sdUser().Post();
        return row;
    }
    void MakeUserLibrary()
    {
        user = TUserDataHandler::Create(PathOf("u.usr"), false, nullptr);
        // Without this the user library would exist but a lookup by code could not reach it.
        host->UserLib = user;
    }
};

TEST_F(GljSourcesTest, RecordOfAProjectRow)
{
    Make();
    b->Group({{F().QtGc.JsFs, 1}});
    const auto& f = F().Glj;
    TSFRowItem* glj = Res(u"C001"_s,
        {{f.Mc, u"水泥"_s}, {f.Gg, u"P.O"_s}, {f.Dw, u"t"_s}, {f.Bj, u"G"_s}, {f.GsLbGuid, u"GUID"_s},
            {f.GljMark, 0x104}, {f.Kind, 2}, {f.Fdl, 2.0}, {f.SrDj, 400.0}, {f.TxZlXs, 0.5}, {f.ZzClKind, 1},
            {f.SbKind, 1}, {f.Jj, 380.0}, {f.Zsl, 13.0}, {f.FbCgFs, 1}, {f.FbCgr, 2}, {f.ZbBh, u"ZB"_s},
            {f.ZbClKind, 1}, {f.SysGljBh, u"S1"_s}, {f.GljFl, u"F"_s}, {f.JpFx, 2}, {f.DjLyBz, u"信息价"_s}});
    TSFRowItem* dw = b->DwGc(b->DxGc(u"单项"_s), u"单位"_s);
    TSFRowItem* fx = b->FxGlj(b->De(b->Fb(dw, u"1"_s), u"01-1-1"_s), u"C001"_s);
    // The analysed resource is followed by its code to the resource row, so both sources give the
    // same record and both lead back to the same row.
    for (TSFRowItem* src : {glj, fx}) {
        IGljKeyInfoPtr key;
        ASSERT_TRUE(Builder().BuildKeyInfoWith(nullptr, src, key));
        EXPECT_EQ(key->OrigBh(), u"C001"_s);
        EXPECT_EQ(key->Mc(), u"水泥"_s);
        EXPECT_EQ(key->GsLbGuid(), u"GUID"_s);
        EXPECT_EQ(key->Mark().ToBits(), 4u); // the low byte
        EXPECT_EQ(key->TxZlXs(), 0.5);
        EXPECT_EQ(key->Zsl(), 13.0);
        EXPECT_EQ(key->JpFx(), gjtNo);
        EXPECT_EQ(key->DjLyBz(), u"信息价"_s);
        EXPECT_EQ(key->SysGljBh(), u"S1"_s);
        EXPECT_TRUE(key->Changeds().Contains(gkicBh));
        EXPECT_TRUE(key->Changeds().Contains(gkicZsl));
        // The risk factor is not taken from the row.
        EXPECT_FALSE(key->Changeds().Contains(gkicFxXs));
        // A record of a row finds that row.
        EXPECT_EQ(Builder().Find(*key), glj);
    }
    // Outside a VAT file the rate is not taken.
    b->Group({{F().QtGc.JsFs, 0}});
    IGljKeyInfoPtr key;
    Builder().BuildKeyInfoWith(nullptr, glj, key);
    // The row still has the rate 13, but the record does not ask for it, so it plays no part in a
    // later match.
    EXPECT_FALSE(key->Changeds().Contains(gkicZsl));

    // Rows of other classes, and codes without a resource row, are refused.
    const QString wrong = u"输入的数据源对象类型错误，应该传入FxGlj或GljHz或Glj类型。"_s;
    // This row has an accepted class, but its code names no resource. It is refused with the same
    // message as the norm row, which has the wrong class.
    TSFRowItem* dangling = b->Add(fx->SFParent(), ClassId::FxGlj, {{F().FxGlj.Bh, u"NONE"_s}});
    for (TSFRowItem* src : {fx->SFParent(), dangling}) {
        try {
            Builder().BuildKeyInfoWith(nullptr, src, key);
            // Reached only when the call did not throw; without it a missing error would let the
            // test pass.
            ADD_FAILURE() << "no error";
        } catch (const EFDImpException& e) {
            EXPECT_EQ(e.Message(), wrong);
        }
    }
    // Without a source: an empty record.
    ASSERT_TRUE(Builder().BuildKeyInfoWith(nullptr, nullptr, key));
    EXPECT_TRUE(key->Changeds().IsEmpty());
}

TEST_F(GljSourcesTest, RecordOfASystemLibraryRowWithItsRates)
{
    de16 = Library(jgk16De, u"de16.lib"_s, {TLibGlj(u"04010101"_s, u"水泥"_s, u"42.5"_s, u"t"_s, 420, 2)});
    const sys_schema::TFields& lf = de16->Fields();
    TSFRowItem* libGlj = de16->FindRow(u"04010101"_s);
    ASSERT_NE(libGlj, nullptr);
    // The row carries two rates, 13 as the current and 17 as the old one, so the record shows
    // which was chosen.
    SetLibValues(*de16, libGlj,
        {{lf.Glj.Zsl, 13.0}, {lf.Glj.OldZsl, 17.0}, {lf.Glj.Bj, u"C"_s}, {lf.Glj.GljFl, u"02"_s}});
    Make();
    // The rate is taken only with JsFs 1; without this line the rate checks below would have
    // nothing to test.
    b->Group({{F().QtGc.JsFs, 1}});
    TSFRowItem* dw = b->DwGc(b->DxGc(u"单项"_s), u"单位"_s);
    TSFRowItem* de = b->De(b->Fb(dw, u"1"_s), u"01-1-1"_s);

    IGljKeyInfoPtr key;
    ASSERT_TRUE(Builder().BuildKeyInfoWith(de, libGlj, key));
    EXPECT_EQ(key->OrigBh(), u"04010101"_s);
    // The library code serves twice, as the origin code and as the system code.
    EXPECT_EQ(key->SysGljBh(), u"04010101"_s);
    EXPECT_EQ(key->Kind(), dgkCl);
    EXPECT_EQ(key->Mc(), u"水泥"_s);
    EXPECT_EQ(key->Gg(), u"42.5"_s);
    EXPECT_EQ(key->Bj(), u"C"_s);
    EXPECT_EQ(key->SrDj(), 420.0);
    // The single library price of 420 fills both the input price and the base price.
    EXPECT_EQ(key->Jj(), 420.0);
    EXPECT_EQ(key->GljFl(), u"02"_s);
    EXPECT_EQ(key->Zsl(), 13.0); // the unit's tax row has no 11 % rate

    // With the 11 % tax rule the old rate applies, only for a given parent. (The fee rows take
    // their code and base text from their template; here every fee row is the tax row.)
    F().Fyh.Bh->OnCalcField = [](TSFRowItem*, TSFRowField*) { return TSVariant(u"sj"_s); };
    F().Fyh.Jss->OnCalcField = [](TSFRowItem*, TSFRowField*) { return TSVariant(u"税前造价*11%"_s); };
    b->Add(b->Fyb(dw), ClassId::Fyh, {{F().Fyh.Mc, u"税金"_s}});
    // The parent leads to its unit, whose tax row now states 11%, and so the old rate 17 is
    // chosen. The next call has no parent and hence no unit to ask, and falls back to the current
    // 13.
    Builder().BuildKeyInfoWith(de, libGlj, key);
    EXPECT_EQ(key->Zsl(), 17.0);
    Builder().BuildKeyInfoWith(nullptr, libGlj, key);
    EXPECT_EQ(key->Zsl(), 13.0);

    // Built, the row carries the library's values.
    TSFRowItem* row = Builder().FindAndBuild(de, libGlj);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Bh(row), u"04010101"_s);
    EXPECT_EQ(row->GetPropAsFloat(F().Glj.SrDj), 420.0);
    EXPECT_EQ(row->GetPropAsString(F().Glj.Lb), u"材料"_s);
    // The same source under the same parent gives an equal record, so the row just built is found
    // again.
    EXPECT_EQ(Builder().FindAndBuild(de, libGlj), row);

    // A library row of another class is refused with its class named; a price of 0 is not taken.
    TPricingLibraryBuilder other(PathOf("de2k.lib"), jgk2kDe);
    TSFRowItem* ml = other.Ml(other.Specialty(sdskDeRoot, 8), u"1"_s, u"土方"_s);
    other.De(ml, 8, u"1-1"_s, u"挖土"_s, u"m3"_s);
    other.Glj(TLibGlj(u"R1"_s, u"人工"_s, {}, u"工日"_s, 0, 1));
    de2k = other.Finish();
    host->SetLibrary(jgk2kDe, de2k);
    try {
        Builder().BuildKeyInfoWith(nullptr, de2k->FindRow(TPricingLibraryBuilder::DeKey(8, u"1-1"_s)), key);
        ADD_FAILURE() << "no error";
    } catch (const EFDImpException& e) {
        // The message names the class of the refused row, here De.
        EXPECT_EQ(e.Message(), u"BuildKeyInfoWith 生成Key数据来源De未处理"_s);
    }
    ASSERT_TRUE(Builder().BuildKeyInfoWith(nullptr, de2k->FindRow(u"R1"_s), key));
    // A price of 0 leaves both prices out of the record, so a later match does not insist on a
    // price of 0.
    EXPECT_FALSE(key->Changeds().Contains(gkicSrDj));
    EXPECT_FALSE(key->Changeds().Contains(gkicJj));
}

TEST_F(GljSourcesTest, RecordsOfUserLibraryRows)
{
    MakeUserLibrary();
    const user_schema::TFields& us = user->Fields();
    TSFRowItem* ml = UserRow(user->ForceRoot(), user_schema::ClassId::Ml, {{us.Ml.Mc, u"常用"_s}});
    // A user library resource has one price field, Dj. It becomes the input price only; unlike a
    // system library row it gives no base price, as checked below.
    TSFRowItem* uglj = UserRow(ml, user_schema::ClassId::Glj,
        {{us.Glj.Bh, u"U001"_s}, {us.Glj.Mc, u"自备材料"_s}, {us.Glj.Gg, u"甲"_s}, {us.Glj.Dw, u"kg"_s},
            {us.Glj.Kind, 2}, {us.Glj.Bj, u"B"_s}, {us.Glj.Dj, 6.5}, {us.Glj.Zsl, 9.0},
            {us.Glj.SysGljBh, u"S9"_s}, {us.Glj.GljFl, u"G9"_s}});
    TSFRowItem* ude = UserRow(ml, user_schema::ClassId::De, {{us.De.Bh, u"B1-1"_s}, {us.De.Kind, 8}});
    // An analysed resource below a user norm holds its own name, unit, kind and price, so the
    // record is made from this row itself.
    TSFRowItem* ufx = UserRow(ude, user_schema::ClassId::DeFx,
        {{us.DeFx.Bh, u"U002"_s}, {us.DeFx.Mc, u"补充机械"_s}, {us.DeFx.Dw, u"台班"_s}, {us.DeFx.Kind, 3},
            {us.DeFx.Dj, 120.0}, {us.DeFx.Zsl, 13.0}, {us.DeFx.Hl, 0.5}});
    Make();
    b->Group({{F().QtGc.JsFs, 1}});
    IGljKeyInfoPtr key;
    ASSERT_TRUE(Builder().BuildKeyInfoWith(nullptr, uglj, key));
    EXPECT_EQ(key->OrigBh(), u"U001"_s);
    EXPECT_EQ(key->Gg(), u"甲"_s);
    EXPECT_EQ(key->Bj(), u"B"_s);
    EXPECT_EQ(key->SrDj(), 6.5);
    EXPECT_EQ(key->Zsl(), 9.0);
    EXPECT_EQ(key->SysGljBh(), u"S9"_s);
    EXPECT_EQ(key->GljFl(), u"G9"_s);
    EXPECT_FALSE(key->Changeds().Contains(gkicJj));
    ASSERT_TRUE(Builder().BuildKeyInfoWith(nullptr, ufx, key));
    EXPECT_EQ(key->OrigBh(), u"U002"_s);
    EXPECT_EQ(key->Kind(), dgkJx);
    EXPECT_EQ(key->SrDj(), 120.0);
    EXPECT_EQ(key->Zsl(), 13.0);
    // Both make resource rows through the library-row builder; a user norm does not.
    EXPECT_EQ(Bh(Builder().FindAndBuild(nullptr, uglj)), u"U001"_s);
    EXPECT_EQ(Bh(Builder().FindAndBuild(nullptr, ufx)), u"U002"_s);
    // The two entry points treat a user norm differently: FindAndBuild returns null, while
    // BuildKeyInfoWith throws.
    EXPECT_EQ(Builder().FindAndBuild(nullptr, ude), nullptr);
    EXPECT_THROW(Builder().BuildKeyInfoWith(nullptr, ude, key), EFDImpException);
}

// The parent decides about the mark. A bill or division sets it, a norm sets or removes it
// according to its own dmCalMmDe, and with another parent or none the record keeps what the source
// had.
TEST_F(GljSourcesTest, SeedlingsCarryTheCalculatedMarkByTheirParent)
{
    de16 = Library(jgk16De, u"de16.lib"_s, {TLibGlj(u"MM01"_s, u"香樟"_s, u"胸径10"_s, u"株"_s, 300, 6)});
    TSFRowItem* libGlj = de16->FindRow(u"MM01"_s);
    Make();
    const auto& f = F().Glj;
    TSFRowItem* dw = b->DwGc(b->DxGc(u"单项"_s), u"单位"_s);
    TSFRowItem* fb = b->Fb(dw, u"1"_s);
    TSFRowItem* qd = b->Qd(fb, u"050102001001"_s);
    TSFRowItem* plain = b->De(qd, u"01-1-1"_s);
    TSFRowItem* marked = b->De(qd, u"01-1-2"_s, {.Marks = {dmCalMmDe}});
    // Mark value 2 is the calculated mark, already stored on the row. The cases with this source
    // show whether a parent removes it or leaves it.
    TSFRowItem* projectMm = Res(u"MM02"_s, {{f.Kind, 6}, {f.GljMark, 2}});
    struct Case {
        const char* what;
        TSFRowItem* parent;
        TSFRowItem* src;
        bool calMm;
    };
    for (const Case& c : std::vector<Case> {{"bill", qd, libGlj, true}, {"division", fb, libGlj, true},
             {"norm", plain, libGlj, false}, {"marked norm", marked, libGlj, true},
             {"norm removes it", plain, projectMm, false}, {"no parent keeps it", nullptr, projectMm, true},
             {"other parent keeps it", dw, projectMm, true}}) {
        SCOPED_TRACE(c.what);
        IGljKeyInfoPtr key;
        ASSERT_TRUE(Builder().BuildKeyInfoWith(c.parent, c.src, key));
        EXPECT_EQ(key->Mark().Contains(gmCalMm), c.calMm);
    }
}

TEST_F(GljSourcesTest, RecordOfALibraryCodeFallsBackAcrossLibraries)
{
    // Each library has one code the others lack, and the name says where it comes from, so the
    // name in the record shows which library answered.
    de2k = Library(jgk2kDe, u"de2k.lib"_s, {TLibGlj(u"A2K"_s, u"只在2000"_s, {}, u"t"_s, 1, 2)});
    de16 = Library(jgk16De, u"de16.lib"_s, {TLibGlj(u"A16"_s, u"只在2016"_s, {}, u"t"_s, 2, 2)});
    MakeUserLibrary();
    const user_schema::TFields& us = user->Fields();
    TSFRowItem* ml = UserRow(user->ForceRoot(), user_schema::ClassId::Ml, {{us.Ml.Mc, u"常用"_s}});
    UserRow(ml, user_schema::ClassId::Glj,
        {{us.Glj.Bh, u"AU"_s}, {us.Glj.Mc, u"只在用户库"_s}, {us.Glj.Kind, 2}});
    struct Case {
        TJjGfKind fileStandard;
        const char* code;
        const char* mc; // empty: not found
    };
    for (const Case& c : std::vector<Case> {{jgk16De, "A16", "只在2016"}, {jgk16De, "A2K", "只在2000"},
             {jgk2kDe, "A2K", "只在2000"}, {jgk2kDe, "A16", "只在2016"}, {jgk16De, "AU", "只在用户库"},
             {jgk2kDe, "AU", "只在用户库"}, {jgk16De, "NONE", ""}, {jgk16De, "", ""}}) {
        SCOPED_TRACE(std::string(c.code) + " in " + std::to_string(int(c.fileStandard)));
        Make({.JjGf = c.fileStandard, .WorkKind = fwkYs});
        IGljKeyInfoPtr key;
        // An unknown or empty code is reported by the return value, not by an exception, and the
        // record is read only when the call succeeded.
        const bool found = Builder().BuildKeyInfoOfBase(nullptr, QString::fromLatin1(c.code), key);
        EXPECT_EQ(found, *c.mc != 0);
        if (found) {
            EXPECT_EQ(key->Mc(), QString::fromUtf8(c.mc));
            EXPECT_EQ(key->OrigBh(), QString::fromLatin1(c.code));
        }
    }
    // Only the 2016 library: a 2016 file looks nowhere else for a 2000 code.
    host->RemoveLibrary(jgk2kDe);
    // Only the host lets go of the user library here; the fixture still holds it. What matters is
    // that the host no longer offers it.
    host->UserLib = nullptr;
    Make();
    IGljKeyInfoPtr key;
    EXPECT_FALSE(Builder().BuildKeyInfoOfBase(nullptr, u"A2K"_s, key));
}

TEST_F(GljSourcesTest, ALibraryResourceOfAnInstallNormIsOwnerSupplied)
{
    de16 = Library(jgk16De, u"de16.lib"_s,
        {TLibGlj(u"J01"_s, u"管材"_s, {}, u"m"_s, 10, 2), TLibGlj(u"J02"_s, u"阀门"_s, {}, u"个"_s, 20, 2),
            TLibGlj(u"J03"_s, u"燃气表"_s, {}, u"个"_s, 30, 2),
            TLibGlj(u"J04"_s, u"其他"_s, {}, u"个"_s, 30, 2)});
    // Two conditions must hold together: the code is in this list and the parent norm is of kind
    // dgkAz or dgkRq. The resource then stores the norm's kind. J03 is listed but used under a
    // building norm, J04 is used under an install norm but not listed, and both get 0.
    host->JgGljCodes = {u"J01"_s, u"J02"_s, u"J03"_s};
    Make();
    const auto& f = F().Glj;
    TSFRowItem* dw = b->DwGc(b->DxGc(u"单项"_s), u"单位"_s);
    TSFRowItem* qd = b->Qd(b->Fb(dw, u"1"_s), u"030101001001"_s);
    TSFRowItem* install = b->De(qd, u"03-1-1"_s, {.Kind = int(dgkAz)});
    TSFRowItem* gas = b->De(qd, u"03-1-2"_s, {.Kind = int(dgkRq)});
    TSFRowItem* building = b->De(qd, u"01-1-1"_s, {.Kind = int(dgkTj)});
    EXPECT_EQ(
        Builder().FindAndBuild(install, de16->FindRow(u"J01"_s))->GetPropAsInteger(f.JgKind), int(dgkAz));
    EXPECT_EQ(Builder().FindAndBuild(gas, de16->FindRow(u"J02"_s))->GetPropAsInteger(f.JgKind), int(dgkRq));
    EXPECT_EQ(Builder().FindAndBuild(building, de16->FindRow(u"J03"_s))->GetPropAsInteger(f.JgKind), 0);
    EXPECT_EQ(Builder().FindAndBuild(install, de16->FindRow(u"J04"_s))->GetPropAsInteger(f.JgKind), 0);
    // A source that is no library resource gives nothing.
    EXPECT_EQ(Builder().FindAndBuild(install, Res(u"P1"_s)), nullptr);
    // A null source is answered with null, not with an exception.
    EXPECT_EQ(Builder().FindAndBuild(install, nullptr), nullptr);
}

// ---- supplementary resources and copied subtrees

TEST_F(GljSourcesTest, SupplementaryMaterials)
{
    Make();
    const auto& f = F().Glj;
    // Supplementary codes have four digits, unlike the three-digit _BC001 that a record without a
    // code receives.
    EXPECT_EQ(Builder().BuildBcClBh(), u"_BC0001"_s);
    TSFRowItem* category = b->Add(b->GljRoot(), ClassId::GljLb, {{F().GljLb.Mc, u"分类"_s}});
    TSFRowItem* temp = Res(u"_BC0001"_s, {{f.Kind, 7}, {f.Mc, u"临时材料"_s}, {f.SrDj, 5.0}}, category);
    TSFRowItem* seven = Res(u"_BC0007"_s, {{f.Kind, 2}});
    Res(u"_BC0007.1"_s, {{f.Kind, 2}}, seven); // variants do not count
    // Numbering goes on from the highest code, 7, also when the gap from 2 to 6 is free.
    EXPECT_EQ(Builder().BuildBcClBh(), u"_BC0008"_s);

    // The temporary resource of that name comes back unchanged.
    EXPECT_EQ(Builder().BuildBcCl(u"临时材料"_s, u"新规格"_s, dgkLs, 99, u"t"_s), temp);
    EXPECT_EQ(temp->GetPropAsFloat(f.SrDj), 5.0);
    // A new one is made with the next code and its price marked as typed.
    TSFRowItem* made = Builder().BuildBcCl(u"新材料"_s, u"规格"_s, dgkCl, 8, u"kg"_s);
    EXPECT_EQ(Bh(made), u"_BC0008"_s);
    EXPECT_EQ(made->GetPropAsInteger(f.Kind), 2);
    EXPECT_EQ(made->GetPropAsString(f.Gg), u"规格"_s);
    EXPECT_EQ(made->GetPropAsFloat(f.SrDj), 8.0);
    // The price 8 is marked as typed; the price 0 of the next resource leaves this mark at 0.
    EXPECT_EQ(made->GetPropAsInteger(f.DjSrKind), 1);
    TSFRowItem* free = Builder().BuildBcCl(u"无价材料"_s, {}, dgkLs, 0, u"kg"_s);
    EXPECT_EQ(Bh(free), u"_BC0009"_s);
    EXPECT_EQ(free->GetPropAsInteger(f.DjSrKind), 0);
    // Found by name once it is a temporary resource.
    EXPECT_EQ(Builder().BuildBcCl(u"无价材料"_s, {}, dgkLs, 3, u"kg"_s), free);
}

TEST_F(GljSourcesTest, BuildAllGljsAcrossProjectsBuildsOnlyWhatIsMissing)
{
    std::unique_ptr<TFileDataHandler> source = Other();
    TPricingProjectBuilder sb(*source);
    const auto& sf = source->Fields().Glj;
    // The typed-price mark and the price source are set so that the copy can be checked for more
    // than name and price.
    sb.Set(sb.Glj(u"C001"_s, u"水泥"_s, 2, 400),
        {{sf.OrigBh, u"C001"_s}, {sf.DjSrKind, 1}, {sf.DjLyBz, u"询价"_s}});
    // The price source x is there to show an unwanted overwrite: R001 exists in the target without
    // one and must stay that way.
    sb.Set(
        sb.Glj(u"R001"_s, u"人工"_s, 1, 0), {{sf.OrigBh, u"R001"_s}, {sf.DjSrKind, 1}, {sf.DjLyBz, u"x"_s}});
    sb.Set(sb.Glj(u"_ZBCL001"_s, u"石材"_s, 2, 300), {{sf.OrigBh, u"_ZBCL001"_s}, {sf.GljMark, 1}});
    TSFRowItem* sdw = sb.DwGc(sb.DxGc(u"单项"_s), u"单位"_s);
    TSFRowItem* sde = sb.De(sb.Fb(sdw, u"1"_s), u"01-1-1"_s);
    // C001 is used twice, yet the target must get it only once.
    for (const QString& code : {u"C001"_s, u"R001"_s, u"_ZBCL001"_s, u"C001"_s})
        sb.FxGlj(sde, code);
    // A reference without a resource is passed over and must not stop the rest from being built.
    sb.Add(sde, ClassId::FxGlj, {{source->Fields().FxGlj.Bh, u"GONE"_s}}); // names no resource

    Make();
    const auto& f = F().Glj;
    TSFRowItem* existing = Res(u"R001"_s, {{f.Mc, u"人工"_s}, {f.Kind, 1}});
    Builder().BuildAllGljs(sdw);
    // Three rows are the existing R001 and the newly built C001 and _ZBCL001.
    EXPECT_EQ(ResourceCount(), 3);
    TSFRowItem* c001 = fd->sdFile().FindObject(u"C001"_s, true);
    ASSERT_NE(c001, nullptr);
    EXPECT_EQ(c001->GetPropAsFloat(f.SrDj), 400.0);
    EXPECT_EQ(c001->GetPropAsInteger(f.DjSrKind), 1);
    EXPECT_EQ(c001->GetPropAsString(f.DjLyBz), u"询价"_s);
    EXPECT_EQ(existing->GetPropAsString(f.DjLyBz), QString()); // found, not rebuilt
    // The tender material loses its mark where the file has no newer tender materials.
    TSFRowItem* zb = fd->sdFile().FindObject(u"_ZBCL001"_s, true);
    ASSERT_NE(zb, nullptr);
    EXPECT_EQ(zb->GetPropAsInteger(f.GljMark), 0);
    // A second run finds everything.
    Builder().BuildAllGljs(sdw);
    // The tender material must be found again without its mark. If the record still carried the
    // mark, the stored row would not match and a fourth row would appear.
    EXPECT_EQ(ResourceCount(), 3);
    // Rows of no project are left alone.
    Builder().BuildAllGljs(nullptr);
}
