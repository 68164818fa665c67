// A norm against its library norm: the difference rows, the difference test and the
// conversion-detail text (changed contents, added, removed and replaced resources, the order of
// the project's rows, undetermined materials, faulty library norms), and the per-project cache
// of the text, which must answer what the uncached comparison answers after every kind of change.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uDmlDeFxCompareData.h"
#include "uFileDataImpRegistry.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"

#include <functional>

namespace {

// The norm kind of every norm in these tests, in the library and in the project alike; a norm's
// child carrying this kind is itself a norm rather than a resource.
constexpr int kCompareTj = int(dgkTj);

// The creators of the row classes' objects, the norm object among them.
const TFileDataImpRegistry* CompareRegistry()
{
    // Both statics live until the program ends, so the returned pointer outlives every fixture
    // project that is given it.
    static TFileDataImpRegistry registry;
    // The comma expression runs the installation inside a static's initializer, so it happens once
    // however many tests call this. The registry is declared first because it must be constructed
    // before it is filled.
    static const bool installed = (InstallBizDataImps(registry), true);
    (void)installed;
    return &registry;
}

struct DeCompare : PricingProjectTest {
    // Declared before the builder, which works on this project: members are destroyed in reverse
    // order, so the builder goes first.
    std::unique_ptr<TFileDataHandler> fd;
    std::unique_ptr<TPricingProjectBuilder> b;
    TSFRowItem* qd = nullptr;

    void SetUp() override
    {
        // The content 2 is also the default of R001() below, so a norm filled by the helpers with
        // their defaults equals 01-1-1.
        host->SetLibrary(jgk16De, Library(QStringLiteral("de16.lib"), 2));
        fd = NewProject(QStringLiteral("p.kys"), {.JjGf = jgk13Qd, .DeGf = int(jgk16De)}, CompareRegistry());
        b = std::make_unique<TPricingProjectBuilder>(*fd);
        qd = b->Qd(
            b->DwGc(b->DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("010101001001"));
    }

    // The library norm 01-1-1 (R001 with the given content, C001 0.4, C002 1.5), the faulty
    // norm 01-1-2 (R001 twice and a resource the library does not have) and the composite norm
    // 01-1-3 (R001 and half of 01-1-2).
    std::shared_ptr<TSysDataHandler> Library(const QString& name, double r001Hl)
    {
        TPricingLibraryBuilder lb(PathOf(name), jgk16De);
        TSFRowItem* ml
            = lb.Ml(lb.Specialty(sdskDeRoot, kCompareTj), QStringLiteral("01"), QStringLiteral("第一册"));
        lb.Glj({QStringLiteral("R001"), QStringLiteral("综合工日"), {}, QStringLiteral("工日"), 120, 1});
        lb.Glj({QStringLiteral("C001"), QStringLiteral("水泥"), QStringLiteral("P.O 42.5"),
            QStringLiteral("t"), 400, 2});
        lb.Glj({QStringLiteral("C002"), QStringLiteral("砂"), {}, QStringLiteral("m3"), 60, 2});
        TSFRowItem* de = lb.De(
            ml, kCompareTj, QStringLiteral("01-1-1"), QStringLiteral("人工挖土方"), QStringLiteral("10m3"));
        // The one content that varies between libraries. The cache test swaps in a second library
        // with 2.5 here to see that a change of library alone makes the text again.
        lb.Fx(de, {QStringLiteral("R001"), r001Hl, 1});
        lb.Fx(de, {QStringLiteral("C001"), 0.4, 2});
        lb.Fx(de, {QStringLiteral("C002"), 1.5, 2});
        TSFRowItem* faulty = lb.De(
            ml, kCompareTj, QStringLiteral("01-1-2"), QStringLiteral("有误的定额"), QStringLiteral("m3"));
        lb.Fx(faulty, {QStringLiteral("R001"), 1, 1});
        lb.Fx(faulty, {QStringLiteral("R001"), 1, 1});
        lb.Fx(faulty, {QStringLiteral("NOWHERE"), 1, 2});
        TSFRowItem* composite = lb.De(
            ml, kCompareTj, QStringLiteral("01-1-3"), QStringLiteral("组合定额"), QStringLiteral("m3"));
        lb.Fx(composite, {QStringLiteral("R001"), 1, 1});
        // This child is a norm, told by its kind, and its content 0.5 is what the expression of a
        // project's norm child is compared with.
        lb.Fx(composite, {QStringLiteral("01-1-2"), 0.5, kCompareTj, QStringLiteral("土建")});
        return lb.Finish();
    }

    TSFRowItem* Norm(const QString& bh = QStringLiteral("01-1-1"), TDeMarks marks = {})
    {
        // Each call adds a further norm below the same list item, even for a code already used, so
        // one test can build several independent norms from the same library norm.
        return b->De(qd, bh, {.Kind = kCompareTj, .Marks = marks});
    }
    TSFRowItem* Resource(TSFRowItem* de, const QString& code, const QString& name, const QString& gg,
        const QString& unit, double content, const QString& wqdClBh = {})
    {
        const file_schema::TFields& fs = fd->Fields();
        // Resources are shared by the whole project, so only the first call for a code creates
        // one. On later calls the name, model and unit passed in are ignored, and a change to the
        // resource reaches every norm that uses it.
        if (!b->FindGlj(code)) {
            TSFRowItem* glj = b->Glj(code, name);
            b->Set(glj, {{fs.Glj.Gg, gg}, {fs.Glj.Dw, unit}, {fs.Glj.OrigBh, code}});
        }
        TSFRowItem* fx = b->FxGlj(de, code, {.Kind = 2, .Hl = content});
        // The content is set as TzHl too, the field the tests later change and whose value the
        // text reports. An empty wqdClBh means an ordinary resource; otherwise it is the library
        // code that an undetermined material stands for.
        return b->Set(fx, {{fs.FxGlj.TzHl, content}, {fs.FxGlj.WqdClBh, wqdClBh}});
    }
    TSFRowItem* R001(TSFRowItem* de, double content = 2)
    {
        return Resource(
            de, QStringLiteral("R001"), QStringLiteral("综合工日"), {}, QStringLiteral("工日"), content);
    }
    TSFRowItem* C001(TSFRowItem* de, double content = 0.4)
    {
        return Resource(de, QStringLiteral("C001"), QStringLiteral("水泥"), QStringLiteral("P.O 42.5"),
            QStringLiteral("t"), content);
    }
    TSFRowItem* C002(TSFRowItem* de, double content = 1.5)
    {
        return Resource(de, QStringLiteral("C002"), QStringLiteral("砂"), {}, QStringLiteral("m3"), content);
    }
    TSFRowItem* LibraryLike()
    {
        // Same codes, same contents 2, 0.4 and 1.5 and same order as the library norm, hence no
        // difference rows.
        TSFRowItem* de = Norm();
        R001(de);
        C001(de);
        C002(de);
        return de;
    }

    QString Text(TSFRowItem* de) { return GetDeHsMxTextOf(*fd, de); }
    bool HasDeHs(TSFRowItem* de) { return HasDeHsOf(*fd, de); }
    // "kind:code/sysCode" per difference row.
    QStringList Rows(TSFRowItem* de)
    {
        // A fresh module for each call, so the rows reflect the project as it is now. The project
        // and the parent row are set before Init, and ResetData then fills the rows below
        // CompRoot.
        TDmlDeFxCompareData module;
        module.FFD = fd.get();
        module.FParentRow = de;
        module.Init();
        module.ResetData();
        const auto& f = module.Fields();
        QStringList out;
        for (int i = 0; i < module.CompRoot()->Count(); ++i) {
            TSFRowItem* row = module.CompRoot()->GetChildren(i);
            // As the tests show, kind 0 is a changed or replaced resource and kind 2 a removed
            // one, whose project code stays empty: "0:C005/C001", "2:/R001". The two codes go in
            // by one arg call, so a percent sign in the first could not be taken for a
            // placeholder.
            out << QStringLiteral("%1:%2/%3")
                       .arg(row->GetPropAsInteger(f.Kind))
                       .arg(row->GetPropAsString(f.OrigBh), row->GetPropAsString(f.SysBh));
        }
        return out;
    }
};

} // namespace

TEST_F(DeCompare, ANormWithoutLibraryNormOrEqualToItShowsNothing)
{
    // The content 7 would differ from any norm in the library, but with no norm of this code there
    // is nothing to hold it against.
    TSFRowItem* unknown = Norm(QStringLiteral("99-9"));
    R001(unknown, 7);
    TSFRowItem* equal = LibraryLike();
    for (TSFRowItem* de : {unknown, equal}) {
        EXPECT_TRUE(Rows(de).isEmpty());
        EXPECT_FALSE(HasDeHs(de));
        EXPECT_EQ(Text(de), QString());
    }
    // Rows of other classes and no row at all answer nothing either.
    EXPECT_EQ(Text(qd), QString());
    EXPECT_EQ(Text(nullptr), QString());
    // A library without the library schema (one that only bears keys) has no norms to compare.
    host->AddLibrary(jgk16De, {QStringLiteral("土建01-1-1"), QStringLiteral("R001")});
    EXPECT_EQ(Text(equal), QString());
    EXPECT_FALSE(HasDeHs(equal));
}

TEST_F(DeCompare, DifferencesGiveOneLineEachNumberedWhenSeveral)
{
    // Build fills an empty norm 01-1-1 with children, and Text is the exact text expected for it,
    // line ends included.
    struct TCase {
        const char* Name;
        std::function<void(TSFRowItem* de)> Build;
        QString Text;
    };
    // The expected texts fix the format. A single difference has neither number nor semicolon;
    // with two, each line gets "1." or "2." in front and ";" behind. Contents show two decimals,
    // so 2.5 reads 2.50, and an empty model leaves no trailing blank inside the brackets.
    const QList<TCase> cases {
        {"one content",
            [this](TSFRowItem* de) {
                R001(de, 2.5);
                C001(de);
                C002(de);
            },
            QStringLiteral("[R001 综合工日] 含量值调整为2.50\r\n")},
        {"content and removed",
            [this](TSFRowItem* de) {
                R001(de, 2.5);
                C001(de);
            },
            QStringLiteral("1.[R001 综合工日] 含量值调整为2.50;\r\n2.删除 [C002 砂];\r\n")},
        {"added",
            [this](TSFRowItem* de) {
                R001(de);
                C001(de);
                C002(de);
                Resource(de, QStringLiteral("C009"), QStringLiteral("钢筋"), QStringLiteral("HRB400"),
                    QStringLiteral("t"), 1);
            },
            QStringLiteral("添加 [C009 钢筋 HRB400]\r\n")},
        {"removed with its model",
            [this](TSFRowItem* de) {
                R001(de);
                C002(de);
            },
            QStringLiteral("删除 [C001 水泥 P.O 42.5]\r\n")},
        {"replaced with another content",
            [this](TSFRowItem* de) {
                R001(de);
                // C005 takes the place of C001 with 0.5 instead of 0.4. The line names the
                // library's resource, not the one that replaced it.
                Resource(de, QStringLiteral("C005"), QStringLiteral("白水泥"), {}, QStringLiteral("t"), 0.5);
                C002(de);
            },
            QStringLiteral("[C001 水泥 P.O 42.5] 含量值调整为0.50\r\n")},
        {"project order differs from the library's",
            [this](TSFRowItem* de) {
                // The rows stand in reverse of the library's order, yet only the content 0.45
                // against 0.4 is reported: order alone is no difference.
                C002(de);
                C001(de, 0.45);
                R001(de);
            },
            QStringLiteral("[C001 水泥 P.O 42.5] 含量值调整为0.45\r\n")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new norm for each case keeps the children of earlier cases out of the comparison.
        TSFRowItem* de = Norm();
        c.Build(de);
        EXPECT_EQ(Text(de), c.Text);
        EXPECT_TRUE(HasDeHs(de));
    }
}

TEST_F(DeCompare, AReplacedResourceIsOneChangedRow)
{
    TSFRowItem* de = Norm();
    R001(de);
    Resource(de, QStringLiteral("C005"), QStringLiteral("白水泥"), {}, QStringLiteral("t"), 0.4);
    C002(de);
    // One row carrying both codes, not an added C005 beside a removed C001.
    EXPECT_EQ(Rows(de), QStringList {QStringLiteral("0:C005/C001")});
    // The same content: a difference without a line.
    EXPECT_TRUE(HasDeHs(de));
    EXPECT_EQ(Text(de), QString());
}

TEST_F(DeCompare, AnUndeterminedMaterialsOwnCodeIsNoDifference)
{
    for (const bool flagged : {true, false}) {
        SCOPED_TRACE(flagged);
        // Both passes build the same children; only the norm's mark differs, so the mark alone
        // decides the result of HasDeHs.
        TSFRowItem* de = Norm(QStringLiteral("01-1-1"), flagged ? TDeMarks {dmExistsWqdCl} : TDeMarks {});
        R001(de);
        Resource(de, QStringLiteral("W001"), QStringLiteral("水泥"), {}, QStringLiteral("t"), 0.4,
            QStringLiteral("C001"));
        C002(de);
        // The difference row is there with or without the mark. Only the difference test leaves it
        // out for a marked norm, and the text stays empty both times because the content equals
        // the library's 0.4.
        EXPECT_EQ(Rows(de), QStringList {QStringLiteral("0:W001/C001")});
        EXPECT_EQ(HasDeHs(de), !flagged);
        EXPECT_EQ(Text(de), QString());
    }
}

TEST_F(DeCompare, AFaultyLibraryNormGivesDefinedRows)
{
    // The library norm names R001 twice and a resource no library has: the missing one is not
    // compared, the repeated one is removed once.
    TSFRowItem* de = Norm(QStringLiteral("01-1-2"));
    // One project row with content 1 answers one of the library norm's two R001 rows, which leaves
    // the other to be reported as removed.
    Resource(de, QStringLiteral("R001"), QStringLiteral("综合工日"), {}, QStringLiteral("工日"), 1);
    EXPECT_EQ(Rows(de), QStringList {QStringLiteral("2:/R001")});
    EXPECT_EQ(Text(de), QStringLiteral("删除 [R001 综合工日]\r\n"));
}

TEST_F(DeCompare, TheCachedTextIsTheUncachedOneAfterEveryChange)
{
    const file_schema::TFields& fs = fd->Fields();
    TSFRowItem* de = Norm();
    TSFRowItem* r001 = R001(de);
    TSFRowItem* c001 = C001(de);
    TSFRowItem* c002 = C002(de);
    // The cache starts empty, so even the first step, which changes nothing, must count one
    // rebuild.
    TDeHsMxTextCache cache(*fd);
    struct TStep {
        const char* Name;
        std::function<void()> Change;
    };
    // The steps run in this order on the same norm and their changes add up. After c002 is taken
    // out no later step may touch it, and the code C002 given to c001 comes only once the real
    // C002 row is gone.
    const QList<TStep> steps {
        {"nothing changed", [] {}},
        {"a content",
            [&] {
                b->Set(r001, {{fs.FxGlj.TzHl, 2.5}});
            }},
        {"a resource's name",
            [&] {
                b->Set(b->FindGlj(QStringLiteral("C001")), {{fs.Glj.Mc, QStringLiteral("白水泥")}});
            }},
        {"a resource's unit",
            [&] {
                b->Set(b->FindGlj(QStringLiteral("C001")), {{fs.Glj.Dw, QStringLiteral("kg")}});
            }},
        {"a child added",
            [&] {
                Resource(de, QStringLiteral("C009"), QStringLiteral("钢筋"), {}, QStringLiteral("t"), 1);
            }},
        {"a child removed", [&] { TSFRowItemHelper::RemoveFromParent(c002); }},
        {"a child's code",
            [&] {
                b->Set(c001, {{fs.FxGlj.OrigDeFxBh, QStringLiteral("C002")}});
            }},
        {"a typed quantity",
            [&] {
                b->Set(r001, {{fs.FxGlj.IsSrSl, true}});
            }},
        {"the norm's code",
            [&] {
                b->Set(de, {{fs.De.Bh, QStringLiteral("01-1-2")}});
            }},
        {"the norm's code back",
            [&] {
                // Going back to an earlier code must count as a rebuild as well: the cache holds
                // one text per norm, not one for each state the norm has been in.
                b->Set(de, {{fs.De.Bh, QStringLiteral("01-1-1")}});
            }},
        {"another library", [&] { host->SetLibrary(jgk16De, Library(QStringLiteral("de16b.lib"), 2.5)); }},
        {"no library", [&] { host->RemoveLibrary(jgk16De); }},
    };
    int64_t rebuilds = 0;
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Name);
        step.Change();
        // The uncached text is made after the change and serves as the expected value, so the
        // steps need no texts of their own.
        const QString uncached = Text(de);
        EXPECT_EQ(cache.Text(de), uncached);
        // Exactly one rebuild per step, also where the new text happens to equal the old one: the
        // count goes to 1 after the first step, 2 after the second, and so on.
        EXPECT_EQ(cache.Rebuilds(), rebuilds + 1);
        // A second read finds the text kept.
        EXPECT_EQ(cache.Text(de), uncached);
        rebuilds = cache.Rebuilds();
    }
    // All rebuilds concerned one norm, so they replaced its entry instead of adding further ones.
    EXPECT_EQ(cache.Count(), 1);
    EXPECT_GT(cache.MemoryUsed(), 0u);
}

TEST_F(DeCompare, TheCacheKeepsTextsThroughReadsItCannotVouchForQuickly)
{
    const file_schema::TFields& fs = fd->Fields();
    // A composite norm (a norm among its children) and a row under edit: the facts are read and
    // found unchanged, so the kept text is answered without making it again.
    TSFRowItem* composite = Norm(QStringLiteral("01-1-3"));
    Resource(composite, QStringLiteral("R001"), QStringLiteral("综合工日"), {}, QStringLiteral("工日"), 1);
    TSFRowItem* child = b->De(
        composite, QStringLiteral("01-1-2"), {.Kind = kCompareTj, .Mc = QStringLiteral("有误的定额")});
    // The expression 0.6 against the library's 0.5 gives the composite norm a text that is not
    // empty, so a kept text can be told from a missing one.
    b->Set(child, {{fs.De.Dw, QStringLiteral("m3")}, {fs.De.SlExpr, QStringLiteral("0.6")}, {fs.De.Sl, 0.6}});
    TSFRowItem* de = Norm();
    TSFRowItem* r001 = R001(de, 2.5);
    C001(de);
    C002(de);
    TDeHsMxTextCache cache(*fd);
    for (TSFRowItem* norm : {composite, de})
        EXPECT_EQ(cache.Text(norm), Text(norm));
    // An assertion that ends the test, since the reads below would prove nothing about a row under
    // edit if the edit had not begun.
    ASSERT_TRUE(fd->sdFile().Edit(r001));
    for (TSFRowItem* norm : {composite, de})
        EXPECT_EQ(cache.Text(norm), Text(norm));
    fd->sdFile().CancelEdit();
    // One rebuild for each of the two norms, from the first loop; the reads during the edit added
    // none.
    EXPECT_EQ(cache.Rebuilds(), 2);
    // The composite norm's child changes its expression: made again.
    b->Set(child, {{fs.De.SlExpr, QStringLiteral("0.5")}, {fs.De.Sl, 0.5}});
    // At 0.5 the child agrees with the library again, so the text becomes empty. The count rises
    // from 2 to 3 for this norm alone.
    EXPECT_EQ(cache.Text(composite), QString());
    EXPECT_EQ(cache.Rebuilds(), 3);
}

TEST_F(DeCompare, TheNormsTextFieldReadsThroughTheCache)
{
    // The norm object gives the field its cached text.
    const file_schema::TFields& fs = fd->Fields();
    TSFRowItem* de = Norm();
    TSFRowItem* r001 = R001(de);
    C001(de);
    C002(de);
    // This first read makes and keeps an empty text. The read after the change must therefore
    // notice the new content and not answer the kept one.
    EXPECT_EQ(de->GetPropAsString(fs.De.DeHsMxNr), QString());
    b->Set(r001, {{fs.FxGlj.TzHl, 2.5}});
    EXPECT_EQ(de->GetPropAsString(fs.De.DeHsMxNr), QStringLiteral("[R001 综合工日] 含量值调整为2.50\r\n"));
    // A norm the library does not have reads as empty through the field too, just as in the direct
    // comparison.
    EXPECT_EQ(Norm(QStringLiteral("99-9"))->GetPropAsString(fs.De.DeHsMxNr), QString());
}

TEST_F(DeCompare, ANormChildIsComparedByItsEvaluatedExpression)
{
    const file_schema::TFields& fs = fd->Fields();
    struct TCase {
        QString SlExpr;
        double Sl;
        QString Text;
    };
    // The library content is 0.5, so the first case shows no difference. The second writes its
    // decimal point as the ideographic full stop, which must still evaluate to 0.6 and be reported
    // as 0.60.
    const QList<TCase> cases {{QStringLiteral("0.5"), 0.5, QString()},
        {QStringLiteral("0。6"), 0.6, QStringLiteral("[01-1-2 有误的定额] 含量值调整为0.60\r\n")}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.SlExpr.toStdString());
        TSFRowItem* de = Norm(QStringLiteral("01-1-3"));
        Resource(de, QStringLiteral("R001"), QStringLiteral("综合工日"), {}, QStringLiteral("工日"), 1);
        TSFRowItem* child
            = b->De(de, QStringLiteral("01-1-2"), {.Kind = kCompareTj, .Mc = QStringLiteral("有误的定额")});
        // The quantity is set along with the expression and agrees with it, as both fields
        // describe the same value.
        b->Set(child, {{fs.De.Dw, QStringLiteral("m3")}, {fs.De.SlExpr, c.SlExpr}, {fs.De.Sl, c.Sl}});
        EXPECT_EQ(Text(de), c.Text);
        EXPECT_EQ(HasDeHs(de), !c.Text.isEmpty());
    }
}

TEST_F(DeCompare, LibraryRowsAreOrderedAsTheProjectRowsNameThem)
{
    const file_schema::TFields& fs = fd->Fields();
    TSFRowItem* de = Norm();
    TSFRowItem* c002 = C002(de);
    TSFRowItem* c001 = C001(de);
    // A variant code counts by its origin code before the first ".".
    b->Set(c001, {{fs.FxGlj.XyqBh, QStringLiteral("C001.1")}});
    std::shared_ptr<TSysDataHandler> library = host->GetDe16Data();
    // Norms are found in the library by the specialty name followed directly by the norm's code.
    // The shared pointer held here keeps the library's rows alive while they are sorted.
    TSFRowItem* sysDe = library->FindRow(QStringLiteral("土建01-1-1"));
    ASSERT_NE(sysDe, nullptr);
    TSFRowItemArray libraryRows;
    for (int i = 0; i < sysDe->Count(); ++i)
        libraryRows.push_back(sysDe->GetChildren(i));
    // The project rows are passed with C002 first, the reverse of the library's R001, C001, C002,
    // so the comparer has to change the order to satisfy the test.
    TRowComparer comparer = TSysFxRowItemComparer::Create(*fd, library, {c002, c001});
    // A stable sort keeps rows the comparer calls equal in library order, which makes the expected
    // sequence definite.
    std::stable_sort(libraryRows.begin(), libraryRows.end(),
        [&comparer](TSBaseRowItem* a, TSBaseRowItem* b) { return comparer->Compare(a, b) < 0; });
    QStringList codes;
    // The cast is valid because only TSFRowItem pointers were put into the array. The code is read
    // with the library's own field definitions, not the project's.
    for (TSBaseRowItem* row : libraryRows)
        codes << static_cast<TSFRowItem*>(row)->GetPropAsString(library->Fields().DeFx.Bh);
    // C002 before C001 as in the project; R001, named by no project row, keeps its place before
    // C001 among the siblings.
    EXPECT_EQ(codes, (QStringList {QStringLiteral("R001"), QStringLiteral("C002"), QStringLiteral("C001")}));
}
