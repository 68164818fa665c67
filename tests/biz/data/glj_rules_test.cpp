// The rules of the project's resource table: the price written before a post, the calculated
// fields, the next supplementary number, code compatibility, readable lists, the machine
// analysis with its price sources (the price file, in its encodings and when it is damaged, and
// the project's own price table) and the attribution categories.
#include "biz/file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataImpRegistry.h"
#include "uGljDataImp.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"
#include "uTextFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// A machine-cost library of a few machines.
struct TFixtureJxData final : IJxDataService {
    // Cost items by machine code; a test may change them after the service has been handed to the
    // host.
    QMap<QString, QList<TJxCostItem>> Machines;
    // A code that is not in the map yields an empty list, the same answer as a machine entered
    // without items.
    QList<TJxCostItem> JxCostItems(const QString& jxBh) override { return Machines.value(jxBh); }
};

// Runs the resource rules inside real project files. The registry has to be filled before Open
// passes it on, and the builder is declared after the project it refers to, so it is destroyed
// first.
struct GljRules : PricingProjectTest {
    TFileDataImpRegistry registry;
    std::unique_ptr<TFileDataHandler> fd;
    std::unique_ptr<TPricingProjectBuilder> b;

    void SetUp() override { InstallBizDataImps(registry); }

    // Starts a new project, and may be called repeatedly in one test. The old builder goes first
    // because it refers to the project being replaced. Row pointers and field references taken
    // before the call belong to the old project and must be fetched again.
    void Open(const TPricingGroupValues& values = {})
    {
        b.reset();
        fd = NewProject(QStringLiteral("p%1.kys").arg(++projects), values, &registry);
        b = std::make_unique<TPricingProjectBuilder>(*fd);
    }
    // The rules of the project open at the moment; needs a preceding Open.
    IGljDataImp& Rules() { return *fd->GljImp(); }
    const file_schema::TFields& F() const { return fd->Fields(); }

    // A resource posted with the values, below the resource root or below `parent`.
    TSFRowItem* Glj(TPricingRowValues values, TSFRowItem* parent = nullptr)
    {
        return b->Add(parent ? parent : b->GljRoot(), ClassId::Glj, values);
    }
    // Numbers the files p0.kys, p1.kys and so on, so a project opened later in the same test gets
    // a path of its own.
    int projects = 0;
};

} // namespace

TEST_F(GljRules, TheProjectHoldsTheRulesOfItsResources)
{
    Open();
    // Shows that the registry filled in SetUp reached the project and supplied the real
    // implementation.
    EXPECT_NE(dynamic_cast<TGljDataImp*>(fd->GljImp().get()), nullptr);
}

TEST_F(GljRules, PostingKeepsTheFactorAndWorksOutThePrice)
{
    Open();
    const auto& f = F().Glj;
    // The factor is not given here. With an input price of 100 and a float rate of 10 the price is
    // 100 x 1 x 1.10 = 110.
    TSFRowItem* glj = Glj({{f.Bh, QStringLiteral("C001")}, {f.Kind, 2}, {f.SrDj, 100.0}, {f.Fdl, 10.0}});
    // A factor of 0 is stored as 1, and the price follows the input price and the float rate.
    EXPECT_EQ(glj->GetPropAsFloat(f.TxZlXs), 1.0);
    EXPECT_DOUBLE_EQ(glj->GetPropAsFloat(f.Dj), 110.0);
    // An edit of another field leaves a typed price alone; an edit of a rate recomputes it.
    b->Set(glj, {{f.Dj, 50.0}, {f.Mc, QStringLiteral("水泥")}});
    EXPECT_DOUBLE_EQ(glj->GetPropAsFloat(f.Dj), 50.0);
    // Changing the rate discards the typed 50 and starts again from the input price: 100 x 1 x
    // 1.00 = 100.
    b->Set(glj, {{f.Fdl, 0.0}});
    EXPECT_DOUBLE_EQ(glj->GetPropAsFloat(f.Dj), 100.0);
    // The factor scales the price as well: 100 x 0.5 = 50.
    b->Set(glj, {{f.TxZlXs, 0.5}});
    EXPECT_DOUBLE_EQ(glj->GetPropAsFloat(f.Dj), 50.0);
    // Clearing the factor stores 1 again, not 0, so the price returns to 100 instead of vanishing.
    b->Set(glj, {{f.TxZlXs, 0.0}});
    EXPECT_EQ(glj->GetPropAsFloat(f.TxZlXs), 1.0);
    EXPECT_DOUBLE_EQ(glj->GetPropAsFloat(f.Dj), 100.0);
}

TEST_F(GljRules, PricesWithAndWithoutTax)
{
    // Fetches the fields anew on each use, because Open in the loop below replaces the project
    // they come from.
    const auto f = [this] { return F().Glj; };
    struct Case {
        const char* what;
        bool vat;
        double srDj, zsl, fdl;
        // Typing a price in a second edit keeps it, since that edit touches no rate.
        double dj; // typed after the post (0: as computed)
        double csj, hsDj;
    };
    // In "float rate divided out" the post makes 100 x 1.10 = 110, and dividing by 1.10 gives back
    // 100. At a float rate of -100 % the divisor would be 0, so the typed 50 stays as it is. A tax
    // rate of -100 % likewise leaves csj at 100 without a division.
    const Case cases[] = {
        // 100 / 1.13 = 88.4956: 88.5 at 2 decimals.
        {"rate 13 %", false, 100, 13, 0, 0, 88.5, 100 / 1.13},
        {"rate 13 % in a VAT file", true, 100, 13, 0, 0, 88.5, 100},
        {"rate -100 % divides by nothing", true, 100, -100, 0, 0, 100, 0},
        {"float rate divided out", false, 100, 0, 10, 0, 100, 100},
        {"float rate -100 % leaves the price undivided", false, 100, 0, -100, 50, 100, 50},
        {"a price-free resource", true, 0, 13, 10, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        // Only this setting of the group separates the first two cases: the same resource gives
        // 88.4956 in one kind of file and 100 in the other.
        b->Group({{F().QtGc.JsFs, c.vat ? int(TJsKind::jskVAT) : int(TJsKind::jskBT)}});
        TSFRowItem* glj = Glj({{f().Bh, QStringLiteral("C001")}, {f().Kind, 2}, {f().SrDj, c.srDj}, {f().Zsl, c.zsl},
            {f().Fdl, c.fdl}});
        if (c.dj != 0)
            b->Set(glj, {{f().Dj, c.dj}});
        // csj is rounded, while hsDj keeps its full precision: 100 / 1.13 is expected to within
        // 1e-9, which 88.5 would miss.
        EXPECT_DOUBLE_EQ(glj->GetPropAsFloat(f().Csj), c.csj);
        EXPECT_NEAR(glj->GetPropAsFloat(f().HsDj), c.hsDj, 1e-9);
    }
}

TEST_F(GljRules, PriceDigitsFollowTheGroupForUnmarkedResources)
{
    Open({.TruncGljDjDigit = 3});
    const auto& f = F().Glj;
    // The three digits given to Open are combined with this switch of the group.
    b->Group({{F().QtGc.TruncGljDj, true}});
    // 100 / 1.13 = 88.49557, which is 88.496 at three digits.
    TSFRowItem* plain = Glj({{f.Bh, QStringLiteral("C001")}, {f.SrDj, 100.0}, {f.Zsl, 13.0}});
    // The same figures with the gmZbCl mark stay at two digits, 88.5, whatever the group says.
    TSFRowItem* marked = Glj({{f.Bh, QStringLiteral("C002")}, {f.SrDj, 100.0}, {f.Zsl, 13.0},
        {f.GljMark, int(TGljMarks {gmZbCl}.ToBits())}});
    EXPECT_DOUBLE_EQ(plain->GetPropAsFloat(f.Csj), 88.496);
    EXPECT_DOUBLE_EQ(marked->GetPropAsFloat(f.Csj), 88.5);
}

TEST_F(GljRules, NamesMainMaterialsAndGradation)
{
    Open();
    const auto& f = F().Glj;
    TSFRowItem* glj = Glj({{f.Bh, QStringLiteral("C001")}, {f.Mc, QStringLiteral("水泥")}, {f.Gg, QStringLiteral("P.O 42.5")}});
    EXPECT_EQ(glj->GetPropAsString(f.McGg), QStringLiteral("水泥 P.O 42.5"));
    // Without a specification the separating blank disappears too.
    b->Set(glj, {{f.Gg, QString()}});
    EXPECT_EQ(glj->GetPropAsString(f.McGg), QStringLiteral("水泥"));

    struct Case {
        int kind;
        TGljMarks marks;
        bool zyCl;
    };
    // Kinds 4 and 5 qualify without a mark. The others need a suitable one: for kind 2, gmZbCl or
    // gmCalMm will do but gmTcCl will not.
    for (const Case& c : {Case {4, {}, true}, Case {5, {}, true}, Case {2, {}, false}, Case {2, {gmTcCl}, false},
             Case {2, {gmZbCl}, true}, Case {2, {gmCalMm}, true}, Case {1, {gmZyCl}, true}, Case {3, {gmZbJx}, true}}) {
        // The same resource serves all cases, so kind and marks are written together and nothing
        // is left over from the case before.
        b->Set(glj, {{f.Kind, c.kind}, {f.GljMark, int(c.marks.ToBits())}});
        EXPECT_EQ(glj->GetPropAsBoolean(f.IsZyCl), c.zyCl) << "kind " << c.kind << " marks " << c.marks.ToBits();
    }

    // Gradation: the resource's own choice, else the group's.
    for (bool group : {false, true}) {
        b->Group({{F().QtGc.JpFx, group}});
        // A JpFx of 0 defers to the group and therefore expects the loop's own value; 1 forces yes
        // and 2 forces no under either group setting.
        for (const auto& [jpFx, expected] : {std::pair {0, group}, std::pair {1, true}, std::pair {2, false}}) {
            b->Set(glj, {{f.JpFx, jpFx}});
            EXPECT_EQ(glj->GetPropAsBoolean(f.NeedJpFx), expected) << "group " << group << " JpFx " << jpFx;
        }
    }
}

TEST_F(GljRules, ExportCodeOfTenderMaterials)
{
    // The fields are fetched on each use because this test opens two projects.
    const auto f = [this] { return F().Glj; };
    const int zbCl = int(TGljMarks {gmZbCl}.ToBits());
    // A tender file: the code built from the code, system code and classification.
    Open({.WorkKind = fwkZb});
    // Without the gmZbCl mark a resource gets no export code, even in a tender file.
    TSFRowItem* plain = Glj({{f().Bh, QStringLiteral("C001")}});
    // The number Z1 is present on purpose: a tender file must ignore it and use the built code.
    TSFRowItem* marked = Glj({{f().Bh, QStringLiteral("C002")}, {f().SysGljBh, QStringLiteral("S02")},
        {f().GljFl, QStringLiteral("02")}, {f().GljMark, zbCl}, {f().ZbBh, QStringLiteral("Z1")}});
    EXPECT_EQ(plain->GetPropAsString(f().Bh20), QString());
    const QString built = BuildZbClKey(*fd, QStringLiteral("C002"), QStringLiteral("S02"), QStringLiteral("02"));
    EXPECT_EQ(built.size(), 20);
    EXPECT_EQ(marked->GetPropAsString(f().Bh20), built);

    // A bid file: the tenderer's number, a variant without one takes its resource's.
    Open({.WorkKind = fwkTb});
    // In a bid file the number is taken over as it stands, whatever its length, instead of a built
    // code of 20 characters.
    TSFRowItem* parent = Glj({{f().Bh, QStringLiteral("C002")}, {f().GljMark, zbCl}, {f().ZbBh, QStringLiteral("Z-7")}});
    // Posted below the parent and without a number of its own, so it has to show the parent's Z-7.
    TSFRowItem* variant = Glj({{f().Bh, QStringLiteral("C002.1")}, {f().GljMark, zbCl}}, parent);
    TSFRowItem* own = Glj({{f().Bh, QStringLiteral("C002.2")}, {f().GljMark, zbCl}, {f().ZbBh, QStringLiteral("Z-8")}}, parent);
    // Marked, but with neither a number nor a resource above it to borrow from: the result is
    // empty, not a built code.
    TSFRowItem* top = Glj({{f().Bh, QStringLiteral("C003")}, {f().GljMark, zbCl}});
    EXPECT_EQ(parent->GetPropAsString(f().Bh20), QStringLiteral("Z-7"));
    EXPECT_EQ(variant->GetPropAsString(f().Bh20), QStringLiteral("Z-7"));
    EXPECT_EQ(own->GetPropAsString(f().Bh20), QStringLiteral("Z-8"));
    EXPECT_EQ(top->GetPropAsString(f().Bh20), QString());
}

TEST_F(GljRules, NextSupplementaryNumber)
{
    const auto f = [this] { return F().Glj; };
    // Describes a small resource table and the number expected from it; the number comes back as
    // bare digits without the prefix.
    struct Case {
        const char* what;
        QStringList codes; // top-level resources; "a/b" puts b below a
        QString start;
        QString next;
    };
    // 3 + 197 = 200 characters. The existing _BC0004 has no influence on the answer for this start
    // code.
    const QString longCode = QStringLiteral("_BX") + QString(197, u'x');
    // The answer follows the prefix and the digit width of the greatest matching code: _BR006
    // leads to 007 with three digits, and _BC0010 is left out because its prefix differs. In the
    // variants case _BC0009 lies below _BC0002, so the count goes on from 2 to 3.
    const Case cases[] = {
        {"an empty file", {}, {}, QStringLiteral("0001")},
        {"after _BC0001 and _BC0007", {"_BC0001", "C001", "_BC0007"}, {}, QStringLiteral("0008")},
        {"variants do not count", {"_BC0002", "_BC0002/_BC0009"}, {}, QStringLiteral("0003")},
        {"the prefix of a start code", {"_BR005", "_BR006", "_BC0010"}, QStringLiteral("_BR005"), QStringLiteral("007")},
        // Ordinal comparison: "_BC001" sorts after "_BC0007", so both forms give the short one.
        {"both code widths", {"_BC0007", "_BC001"}, {}, QStringLiteral("002")},
        {"a code of 200 characters", {"_BC0004"}, longCode, QStringLiteral("0001")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        // Finds the row to put a variant under. A parent has to come before its variants in the
        // list; otherwise the lookup gives null and the variant lands at the top level.
        QMap<QString, TSFRowItem*> made;
        for (const QString& code : c.codes) {
            // A plain code has one part, which is both first and last; "a/b" posts b and looks up
            // a.
            const QStringList parts = code.split(u'/');
            made[parts.last()] = Glj({{f().Bh, parts.last()}}, parts.size() > 1 ? made.value(parts.first()) : nullptr);
        }
        EXPECT_EQ(Rules().GetNexBcGljSeq(c.start), c.next);
    }
}

TEST_F(GljRules, NextSupplementaryNumberPassesOverTenThousandVariants)
{
    Open();
    const auto& f = F().Glj;
    // The only top-level code, so the answer must be 0002 however many variants lie below it.
    TSFRowItem* base = Glj({{f.Bh, QStringLiteral("_BC0001")}});
    TSFDataSet& ds = fd->sdFile();
    // The variant codes _BC0001.1 to _BC0001.10000 all begin with the base code and so sort
    // between _BC0001 and _BC0002. A search by code order meets every one of them before it is
    // past the number.
    for (int i = 1; i <= 10000; ++i) {
        TSFRowItem* row = base->Add(fd->Class(ClassId::Glj));
        ds.Edit(row);
        row->SetPropAsString(f.Bh, QStringLiteral("_BC0001.%1").arg(i));
        ds.Post();
    }
    EXPECT_EQ(Rules().GetNexBcGljSeq({}), QStringLiteral("0002"));
}

TEST_F(GljRules, CodeCompatibilityOfThe2016Norms)
{
    {
        TPricingLibraryBuilder lib(PathOf("de16.lib"), jgk16De);
        // This code is in the library alone, never in the project, so the second case can succeed
        // only by looking there.
        lib.Glj({"1234567899", "库材料", {}, "t", 10, 2});
        host->SetLibrary(jgk16De, lib.Finish());
    }
    // The expectation holds for the 2016 norms; the loop below turns it to false for the other
    // standard.
    struct Case {
        const char* oldBh;
        const char* newBh;
        bool fits;
    };
    // A longer new code must start with the old one and also exist in the project or library. For
    // equal lengths above 8 the first eight characters decide: 123456789 and 123456780 share
    // 12345678, whereas 123456781 and 123456790 differ at the eighth. The relation has a
    // direction: C001 fits C001.1 but not the reverse.
    const Case cases[] = {
        {"12345678", "1234567801", true}, // longer, in the file
        {"12345678", "1234567899", true}, // longer, in the library
        {"12345678", "1234567802", false}, // longer, nowhere
        {"12345679", "1234567801", false}, // does not start with it
        {"123456789", "123456780", true}, // same length above 8, first 8 agree, in the file
        {"123456781", "123456790", false}, // first 8 differ
        {"12345678", "12345670", false}, // two codes of 8 never fit
        {"C001", "C001.1", true},
        {"C001.1", "C001", false},
        {"A.*", "A.*1", true}, // regex characters are plain text
    };
    // The same pairs run under a second standard, where none may fit, not even those that do under
    // the 2016 norms.
    for (TJjGfKind jjGf : {jgk16De, jgk2kDe}) {
        Open({.JjGf = jjGf});
        // Every new code of the table is posted except 1234567899 and 1234567802, which must be
        // missing from the project.
        for (const char* code : {"1234567801", "123456780", "123456790", "12345670", "C001.1", "C001", "A.*1"})
            Glj({{F().Glj.Bh, QString::fromUtf8(code)}});
        for (const Case& c : cases)
            EXPECT_EQ(Rules().IsMatchedGljBh(QString::fromUtf8(c.oldBh), QString::fromUtf8(c.newBh)),
                jjGf == jgk16De && c.fits)
                << c.oldBh << " -> " << c.newBh << " standard " << int(jjGf);
    }
}

TEST_F(GljRules, ReadableListsOfResources)
{
    {
        // R001 and C009 exist only in the library, which is installed before the project is
        // opened.
        TPricingLibraryBuilder lib(PathOf("de16.lib"), jgk16De);
        lib.Glj({"R001", "综合工日", {}, "工日", 120, 1});
        lib.Glj({"C009", "砂", "中砂", "m3", 80, 2});
        host->SetLibrary(jgk16De, lib.Finish());
    }
    Open({.JjGf = jgk16De});
    const auto& f = F().Glj;
    Glj({{f.Bh, QStringLiteral("C001")}, {f.Mc, QStringLiteral("水泥")}, {f.Gg, QStringLiteral("P.O 42.5")},
        {f.Dw, QStringLiteral("t")}});
    // The comma inside this name would read as a separator in the list, so the entry has to be
    // quoted.
    Glj({{f.Bh, QStringLiteral("C002")}, {f.Mc, QStringLiteral("钢筋,圆钢")}, {f.Dw, QStringLiteral("kg")}});
    // Project resources, library resources (also by a variant code), unknown codes as they
    // are, each entry once; entries with blanks or commas are quoted.
    EXPECT_EQ(Rules().GetGljMcListStr({QStringLiteral("C001"), QStringLiteral("R001"), QStringLiteral("X9"),
                  QStringLiteral("C001"), QStringLiteral("C009.2"), QStringLiteral("C002")}),
        QStringLiteral("\"水泥 P.O 42.5(t)\",综合工日(工日),X9,\"砂 中砂(m3)\",\"钢筋,圆钢(kg)\""));
    EXPECT_EQ(Rules().GetGljMcListStr({}), QString());
}

TEST_F(GljRules, AttributionCategoryIsMadeOnce)
{
    Open();
    // A new name gets an identifier of 32 upper-case hexadecimal digits, without dashes or braces.
    const QString first = Rules().ForceGljGsLbGuid(QStringLiteral("钢材"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(first).hasMatch()) << first.toStdString();
    // Asking again for the same name must return the stored identifier; a new one would cut off
    // resources that already refer to the category.
    EXPECT_EQ(Rules().ForceGljGsLbGuid(QStringLiteral("钢材")), first);
    const QString second = Rules().ForceGljGsLbGuid(QStringLiteral("木材"));
    EXPECT_NE(second, first);
    TSFRowItem* list = fd->QtGc()->QueryAggObj(F().QtGc.GljGsLb);
    ASSERT_NE(list, nullptr);
    // Three calls with two different names leave two entries, in the order they were first asked
    // for.
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->GetChildren(0)->GetPropAsString(F().GljGsLb.Mc), QStringLiteral("钢材"));
    EXPECT_EQ(list->GetChildren(0)->GetPropAsString(F().GljGsLb.Guid), first);
    // The category is the lookup of a resource's attribution.
    TSFRowItem* glj = Glj({{F().Glj.Bh, QStringLiteral("C001")}, {F().Glj.GsLbGuid, second}});
    EXPECT_EQ(glj->GetPropAsString(F().Glj.GsLbMc), QStringLiteral("木材"));
}

// ---- machine analysis

namespace {

// Adds a machine-cost library and a price file to the project fixture. A test opens a project,
// puts the price file in place if it needs one, posts a machine, calls LoadJxFxData and compares
// the rows below the machine as text.
struct JxFxAnalysis : GljRules {
    // Shared with the host, so a test can still add machines after SetUp.
    std::shared_ptr<TFixtureJxData> jx = std::make_shared<TFixtureJxData>();

    void SetUp() override
    {
        GljRules::SetUp();
        // The number means different things by unit: for an item in yuan it is the amount itself,
        // shown with quantity 1; for others it is the quantity, and the price has to come from
        // elsewhere.
        jx->Machines[QStringLiteral("J001")] = {
            {QStringLiteral("折旧费"), QStringLiteral("元"), 12.5, QStringLiteral("ZJF")},
            {QStringLiteral("人工"), QStringLiteral("工日"), 2, QStringLiteral("RG")},
            {QStringLiteral("燃料动力费"), QStringLiteral("元"), 3, QStringLiteral("RL")},
            {QStringLiteral("柴油"), QStringLiteral("kg"), 10, QStringLiteral("CY")},
            {QStringLiteral("电"), QStringLiteral("kW·h"), 5, QStringLiteral("D")},
            {QStringLiteral("汽油"), QStringLiteral("kg"), 1, QStringLiteral("QY")},
        };
        host->JxData = jx;
        // One litre makes 0.85 kg, which lets a price per litre serve an item counted in
        // kilograms.
        host->UnitFactors[QStringLiteral("L>kg")] = 0.85;
    }
    // Takes the file name from the implementation, so the tests write exactly where the rules
    // read.
    QString IniPath() const { return host->Paths->AppDataPath()->FileName(TGljDataImp::JxFxIniName()); }
    void PutIni(const QString& fixture)
    {
        QDir().mkpath(host->Paths->AppDataPath()->GetFullName());
        // QFile::copy refuses to overwrite, so a file left by an earlier call has to go first.
        QFile::remove(IniPath());
        ASSERT_TRUE(QFile::copy(QStringLiteral(TENVORA_TEST_DATA "/biz/jxfx/") + fixture, IniPath()));
    }
    void PutIniBytes(const QByteArray& bytes)
    {
        QDir().mkpath(host->Paths->AppDataPath()->GetFullName());
        // Opened without text mode, so line ends and zero bytes reach the disk unchanged.
        QFile file(IniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Sets the original code besides the code itself, with kind 3, the kind used for machines
    // throughout.
    TSFRowItem* Machine(const QString& origBh = QStringLiteral("J001"))
    {
        return Glj({{F().Glj.Bh, origBh}, {F().Glj.OrigBh, origBh}, {F().Glj.Kind, 3}});
    }
    // The analysis as "category[*]: item[*] Dw Dj x Hl = Hj EName" lines (* = selected).
    QStringList Analysis(TSFRowItem* machine)
    {
        QStringList out;
        TSFRowItem* holder = machine->QueryAggObj(F().Glj.JxFx);
        for (int i = 0; holder && i < holder->Count(); ++i) {
            TSFRowItem* kind = holder->GetChildren(i);
            const auto& k = F().JxFxKind;
            out << kind->GetPropAsString(k.Mc) + (kind->GetPropAsBoolean(k.Selected) ? QStringLiteral("*:") : QStringLiteral(":"));
            for (int j = 0; j < kind->Count(); ++j) {
                TSFRowItem* item = kind->GetChildren(j);
                const auto& x = F().JxFx;
                // The three texts are filled in by one call, so a percent sign in a name cannot be
                // taken for a later placeholder. Numbers appear with six significant digits, hence
                // 5.88235.
                out << QStringLiteral("  %1%2 %3 %4 x %5 = %6 %7")
                           .arg(item->GetPropAsString(x.Mc), item->GetPropAsBoolean(x.Selected) ? QStringLiteral("*") : QString(),
                               item->GetPropAsString(x.Dw))
                           .arg(item->GetPropAsFloat(x.Dj))
                           .arg(item->GetPropAsFloat(x.Hl))
                           .arg(item->GetPropAsFloat(x.Hj))
                           .arg(item->GetPropAsString(x.EName));
            }
        }
        return out;
    }
    // The second-class prices of an analysis as "name=price".
    QStringList SecondClassPrices(TSFRowItem* machine)
    {
        QStringList out;
        TSFRowItem* holder = machine->QueryAggObj(F().Glj.JxFx);
        TSFRowItem* second = holder && holder->Count() > 1 ? holder->GetChildren(1) : nullptr;
        for (int j = 0; second && j < second->Count(); ++j)
            out << QStringLiteral("%1=%2")
                       .arg(second->GetChildren(j)->GetPropAsString(F().JxFx.Mc))
                       .arg(second->GetChildren(j)->GetPropAsFloat(F().JxFx.Dj));
        return out;
    }
};

} // namespace

TEST_F(JxFxAnalysis, ItemsInYuanAndInUnitsPricedFromTheFileThenTheProject)
{
    Open();
    PutIni(QStringLiteral("JxFx.ini"));
    // The project's own price of labour wins over the file; a price of another unit does not apply.
    TSFRowItem* table = fd->QtGc()->GetAggObj(F().QtGc.JxFxFy);
    // This entry also replaces the short name: RGF appears in the result instead of the library's
    // RG.
    b->Add(table, ClassId::JxFxFy, {{F().JxFxFy.Mc, QStringLiteral("人工")}, {F().JxFxFy.Dw, QStringLiteral("工日")},
                                       {F().JxFxFy.Dj, 120.0}, {F().JxFxFy.EName, QStringLiteral("RGF")}});
    // Priced per tonne while the item is in kilograms, so it is passed over and the file's price
    // per litre is used.
    b->Add(table, ClassId::JxFxFy, {{F().JxFxFy.Mc, QStringLiteral("柴油")}, {F().JxFxFy.Dw, QStringLiteral("t")},
                                       {F().JxFxFy.Dj, 7000.0}});
    TSFRowItem* machine = Machine();
    Rules().LoadJxFxData(machine);
    // Items in yuan form the first category, even the fuel cost, and items in physical units the
    // second. Diesel comes to 5 / 0.85 x 10 = 58.8235. Prices that are not numbers count as 0, yet
    // their items stay in the list.
    EXPECT_EQ(Analysis(machine), (QStringList {
                                     QStringLiteral("一类费用:"),
                                     QStringLiteral("  折旧费 元 12.5 x 1 = 12.5 ZJF"),
                                     QStringLiteral("  燃料动力费 元 3 x 1 = 3 RL"),
                                     QStringLiteral("二类费用:"),
                                     QStringLiteral("  人工 工日 120 x 2 = 240 RGF"),
                                     // 5 per L is 5 / 0.85 per kg (one L makes 0.85 kg).
                                     QStringLiteral("  柴油* kg 5.88235 x 10 = 58.8235 CY"),
                                     QStringLiteral("  电* kW·h 0 x 5 = 0 D"), // "单价=abc"
                                     QStringLiteral("  汽油* kg 0 x 1 = 0 QY"), // "单价=."
                                 }));
}

TEST_F(JxFxAnalysis, RoadWorksBillFilesSelectTheCostsInYuan)
{
    Open({.JjGf = jgk18GlQd});
    TSFRowItem* machine = Machine();
    Rules().LoadJxFxData(machine);
    // No price file is needed here: the lines compared hold only yuan items and category headings.
    const QStringList lines = Analysis(machine);
    // Both categories are selected, but among the yuan items only the depreciation is; the fuel
    // cost stays unselected.
    EXPECT_EQ(lines.mid(0, 3), (QStringList {QStringLiteral("一类费用*:"), QStringLiteral("  折旧费* 元 12.5 x 1 = 12.5 ZJF"),
                                   QStringLiteral("  燃料动力费 元 3 x 1 = 3 RL")}));
    EXPECT_EQ(lines.value(3), QStringLiteral("二类费用*:"));
}

TEST_F(JxFxAnalysis, MachinesWithoutCostItemsGetNoAnalysis)
{
    Open();
    // J002 is known but has no items, while J404 is not known at all. Both must leave the machine
    // without even empty categories.
    jx->Machines[QStringLiteral("J002")] = {};
    for (const QString& code : {QStringLiteral("J002"), QStringLiteral("J404")}) {
        TSFRowItem* machine = Machine(code);
        Rules().LoadJxFxData(machine);
        EXPECT_EQ(Analysis(machine), QStringList()) << code.toStdString();
    }
    // Without a machine-cost library nothing happens either.
    host->JxData = nullptr;
    TSFRowItem* machine = Machine(QStringLiteral("J001"));
    Rules().LoadJxFxData(machine);
    EXPECT_EQ(Analysis(machine), QStringList());
}

TEST_F(JxFxAnalysis, ADamagedOrMissingPriceFileLeavesItemsUnpriced)
{
    // Without a usable price file all four items are still listed, each at price 0.
    const QStringList unpriced {QStringLiteral("人工=0"), QStringLiteral("柴油=0"), QStringLiteral("电=0"), QStringLiteral("汽油=0")};
    QByteArray longSection = "[人工]\r\n";
    // The growing size gives each filler line a key of its own. The price follows after a megabyte
    // of them, so it is found only if the section is read to its end.
    while (longSection.size() < 1024 * 1024)
        longSection += "备注" + QByteArray::number(longSection.size()) + "=" + QByteArray(40, 'x') + "\r\n";
    longSection += "单价=95\r\n";
    // The price stands at the very start and the rest is one long comment line. The expected 0
    // therefore shows that a file over the limit is dropped whole, not cut off.
    QByteArray tooLarge = "[人工]\r\n单价=95\r\n;";
    tooLarge += QByteArray(kMaxTextFileBytes, 'x');

    // A case names a fixture file or supplies bytes; with neither, no price file exists.
    struct Case {
        const char* what;
        QString fixture; // empty: the bytes
        QByteArray bytes;
        QStringList prices;
    };
    // The explicit length of 9 keeps the zero bytes in the last case, which would otherwise end
    // the string at its first byte.
    const Case cases[] = {
        {"missing", {}, {}, unpriced},
        {"empty", QStringLiteral("JxFx_empty.ini"), {}, unpriced},
        {"in GB18030", QStringLiteral("JxFx_gb18030.ini"), {},
            {QStringLiteral("人工=90"), QStringLiteral("柴油=6"), QStringLiteral("电=0"), QStringLiteral("汽油=0")}},
        {"a section of 1 MB", {}, longSection,
            {QStringLiteral("人工=95"), QStringLiteral("柴油=0"), QStringLiteral("电=0"), QStringLiteral("汽油=0")}},
        {"beyond the size limit", {}, tooLarge, unpriced},
        {"not an INI file", {}, QByteArray("\x00\x01\x02[\xff\xfe]=\x00", 9), unpriced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        // The file lies outside the project and would survive from the case before, so the
        // "missing" case depends on removing it.
        QFile::remove(IniPath());
        if (!c.fixture.isEmpty())
            PutIni(c.fixture);
        else if (!c.bytes.isEmpty())
            PutIniBytes(c.bytes);
        TSFRowItem* machine = Machine();
        // A bad price file must neither throw nor prevent the analysis: the rows are created in
        // any case and only their prices differ.
        EXPECT_NO_THROW(Rules().LoadJxFxData(machine));
        EXPECT_EQ(SecondClassPrices(machine), c.prices);
    }
}
