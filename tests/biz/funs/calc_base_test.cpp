// The calculator base: its 120 elements, the task start and tag decoding, custom rates,
// extension elements and marked sums.
#include "calc_engine_test_helpers.h"
#include "uFileDataHelper_Codes.h"

using file_schema::ClassId;

namespace {

using CalcBaseTest = CalcEngineTest;

// Every element 1 to 120 is reachable by number; on a row with extension elements and a marked
// resource only E71-E73 and E115-E118 are non-zero in the base.
TEST_F(CalcBaseTest, OnlyExtensionAndMarkedElementsAreNonZeroInTheBase)
{
    // The bill gets E71, E72 and E73 with 10, 20 and 30, and one resource C1 of 50. The mark sits
    // on the resource C1, the amount on the bill's own row for it.
    TSFRowItem* qd = b.Qd(Division(), QStringLiteral("010101001001"));
    for (int e = 0; e < 3; ++e)
        b.AddTo(qd, f.Qd.ExtFyYs, ClassId::ExtFyh,
            {{f.ExtFyh.EName, QStringLiteral("E%1").arg(71 + e)}, {f.ExtFyh.EValue, 10.0 * (e + 1)}});
    MarkedGlj(QStringLiteral("C1"), QStringLiteral("z"));
    b.Set(b.FxGlj(qd, QStringLiteral("C1")), {{f.FxGlj.Zj, 50.0}});

    TTestFeeCalc calc;
    calc.Begin(qd);
    calc.SetCalcMarks(QStringLiteral("z"));
    // The reference and the qualified calls below reach the base's own Element, passing by
    // whatever the test calculator overrides.
    TCalcBase& base = calc;
    std::map<int, double> nonZero;
    for (int n = 1; n <= TCalcBase::FyYsCount; ++n) {
        TFyYsMethod method;
        ASSERT_TRUE(base.GetFyYsMethod(n, method)) << n;
        // Skipped only after the assertion above, so element 1 is still shown to be reachable by
        // number.
        if (n == 1)
            continue; // the test calculator's own element
        if (const double value = base.TCalcBase::Element(n, qd); value != 0)
            nonZero[n] = value;
        // The method found by number and the call by number must agree, so an entry bound to the
        // wrong element fails here.
        EXPECT_EQ(method(qd), base.TCalcBase::Element(n, qd)) << n;
    }
    const std::map<int, double> expected {
        {71, 10}, {72, 20}, {73, 30}, {115, 50}, {116, 50}, {117, 50}, {118, 50}};
    EXPECT_EQ(nonZero, expected);

    for (int n : {0, -1, 121, 1000}) {
        // Starts out bound to a real object, so the check that it is empty afterwards shows that a
        // failed lookup clears it and does not leave the old method in place.
        TFyYsMethod method {&calc, 5};
        EXPECT_FALSE(base.GetFyYsMethod(n, method)) << n;
        EXPECT_FALSE(method) << n;
        EXPECT_EQ(base.Element(n, qd), 0) << n;
    }
}

// The 16-bit tag carries two values: the low 9 bits become Tag and the upper 7 become ExtTag. Thus
// 3 + 5 * 512 = 2563 splits into 3 and 5, and 0xFFFF into 511 and 127.
TEST_F(CalcBaseTest, BeginDecodesTheTagAndSkipsItemsOfAggregateAndFeeTableTasks)
{
    TSFRowItem* qd = b.Qd(Division(), QStringLiteral("010101001001"));
    struct Case {
        TCalcTaskClass calcClass;
        uint16_t tag;
        uint16_t wantTag;
        uint8_t wantExtTag;
        bool wantItems;
    };
    const Case cases[] = {
        {ctcDefault, 0xFFFF, 0x1FF, 0x7F, true},
        {ctcDefault, 3 + 5 * 512, 3, 5, true},
        {ctcAggFields, 0, 0, 0, false},
        {ctcElse, 512, 0, 1, false},
        {ctcRefer, 7, 7, 0, true},
        {ctcMix, 2 * 512 + 1, 1, 2, true},
    };
    // One calculator serves all the cases, so each start must replace the whole context of the
    // task before it.
    TCalcBase calc;
    for (const Case& c : cases) {
        // The return value tells the runner whether to visit items; it is false for ctcAggFields
        // and ctcElse, whatever the tag.
        EXPECT_EQ(calc.OnBeginCalc(c.calcClass, c.tag, qd), c.wantItems) << int(c.calcClass);
        EXPECT_EQ(calc.Context().Tag, c.wantTag);
        EXPECT_EQ(calc.Context().ExtTag, c.wantExtTag);
        EXPECT_EQ(calc.Context().CalcClass, c.calcClass);
        EXPECT_EQ(calc.Context().Dest, qd);
        // The project is not passed in; the calculator finds it from the destination row.
        EXPECT_EQ(calc.Context().FileData, fd.get());
    }
    // A nil destination starts a task without project or row.
    EXPECT_TRUE(calc.OnBeginCalc(ctcDefault, 0, nullptr));
    // The cases above left a row and a project in the context, so the nulls show that both were
    // cleared.
    EXPECT_EQ(calc.Context().Dest, nullptr);
    EXPECT_EQ(calc.Context().FileData, nullptr);
}

// In the database's own runner an aggregate task of a calculator visits no item.
TEST_F(CalcBaseTest, TheRunnerEndsAnAggregateTaskWithoutItems)
{
    // Logs the runner's calls in order. The start is handed on to the base and its answer returned
    // unchanged, because that answer is what decides whether items follow.
    class TRecordingCalc : public TCalcBase {
    public:
        QStringList Calls;
        bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* dest) override
        {
            const bool needDetail = TCalcBase::OnBeginCalc(calcClass, tag, dest);
            Calls << QStringLiteral("begin %1 %2").arg(int(calcClass)).arg(needDetail);
            return needDetail;
        }
        void OnCalcItem(TSBaseRowItem*) override { Calls << QStringLiteral("item"); }
        void OnEndCalc(bool needDetail, int detailCount) override
        {
            Calls << QStringLiteral("end %1 %2").arg(needDetail).arg(detailCount);
        }
    };
    // The two norms below this bill are the items that a default task visits.
    TSFRowItem* qd = b.Qd(Division(), QStringLiteral("010101001001"));
    b.De(qd, QStringLiteral("01-1-1"));
    b.De(qd, QStringLiteral("01-1-2"));
    auto recorder = std::make_shared<TRecordingCalc>();
    // The calculator is attached to the class, so a task posted for any row of Qd in this project
    // reaches the recorder.
    fd->Class(ClassId::Qd)->Calcor = recorder;
    TSFDataSet& ds = fd->sdFile();
    ds.Tasks().SetDisableTask(false); // the builder keeps tasks off while it builds
    // Drops whatever was recorded until now, so the lists below hold the calls of one posted task
    // each.
    recorder->Calls.clear();

    ds.Tasks().PostCalc(qd, ctcAggFields, 0, false);
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    // Each entry starts with the task class or the detail flag as a number. The end is reported
    // even when no item was wanted, with flag 0 and a count of 0.
    EXPECT_EQ(recorder->Calls, (QStringList {"begin 1 0", "end 0 0"}));

    recorder->Calls.clear();
    ds.Tasks().PostCalc(qd, ctcDefault, 0, false);
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    // The count given at the end, 2, equals the number of items visited.
    EXPECT_EQ(recorder->Calls, (QStringList {"begin 0 1", "item", "item", "end 1 2"}));
}

// Rates are stored as percentages and returned as fractions: 15 becomes 0.15. Of two rows with the
// same name the first one counts, so the 99 is never seen.
TEST_F(CalcBaseTest, CustomRatesAreFractionsOfTheFirstMatchingRate)
{
    TSFRowItem* qd = b.Qd(Division(), QStringLiteral("010101001001"));
    TSFRowItem* bare = b.Qd(Division(), QStringLiteral("010101001002"));
    b.AddTo(qd, f.Qd.CustomFl, ClassId::Flh, {{f.Flh.Mc, QStringLiteral("F3")}, {f.Flh.Value, 15.0}});
    b.AddTo(qd, f.Qd.CustomFl, ClassId::Flh, {{f.Flh.Mc, QStringLiteral("F3")}, {f.Flh.Value, 99.0}});
    TCalcBase calc;
    double value = -1;
    EXPECT_TRUE(calc.GetCustomFl(qd, QStringLiteral("F3"), value));
    EXPECT_DOUBLE_EQ(value, 0.15);
    // Set back to -1 so that the check after the three failing calls shows that a miss leaves the
    // caller's variable alone.
    value = -1;
    EXPECT_FALSE(calc.GetCustomFl(qd, QStringLiteral("F4"), value));
    EXPECT_FALSE(calc.GetCustomFl(bare, QStringLiteral("F3"), value));
    EXPECT_FALSE(calc.GetCustomFl(nullptr, QStringLiteral("F3"), value));
    EXPECT_EQ(value, -1);
    EXPECT_EQ(bare->QueryAggObj(f.Qd.CustomFl), nullptr); // a query creates nothing
}

// A norm's extension value is divided by its NomSl, while a bill's is returned as stored. With 12
// stored and a quantity of 4 the norm gives 3.
TEST_F(CalcBaseTest, ExtensionElementsOfANormArePerNormQuantity)
{
    TSFRowItem* qd = b.Qd(Division(), QStringLiteral("010101001001"));
    TSFRowItem* de0 = b.De(qd, QStringLiteral("01-1-1"));
    TSFRowItem* de4 = b.De(qd, QStringLiteral("01-1-2"));
    // Only de4 gets a quantity. de0 keeps zero, and its value must then come back undivided as 12
    // instead of dividing by zero.
    Calc(de4, f.De.NomSl, 4);
    // Bills and norms keep their lists in different aggregate fields, so the field has to be
    // chosen by row.
    for (TSFRowItem* row : {qd, de0, de4})
        b.AddTo(row, row == qd ? f.Qd.ExtFyYs : f.De.ExtFyYs, ClassId::ExtFyh,
            {{f.ExtFyh.EName, QStringLiteral("E72")}, {f.ExtFyh.EValue, 12.0}});
    TCalcBase calc;
    EXPECT_EQ(calc.ValueOfExtFyYs(qd, QStringLiteral("E72")), 12);
    EXPECT_EQ(calc.ValueOfExtFyYs(de0, QStringLiteral("E72")), 12);
    EXPECT_EQ(calc.ValueOfExtFyYs(de4, QStringLiteral("E72")), 3);
    EXPECT_EQ(calc.ValueOfExtFyYs(de4, QStringLiteral("E71")), 0);
    EXPECT_EQ(calc.ValueOfExtFyYs(nullptr, QStringLiteral("E72")), 0);
    // A bill without any list answers 0, the same as a list that lacks the name.
    EXPECT_EQ(calc.ValueOfExtFyYs(b.Qd(Division(), QStringLiteral("2")), QStringLiteral("E72")), 0);
}

// The record holds three sums, for E71, E72 and E73 in that order. Names are matched exactly, so
// E99 and the lower-case e71 are dropped without an error.
TEST_F(CalcBaseTest, ExtensionRecordAddsOnlyToItsOwnNames)
{
    TExtFyRec rec;
    EXPECT_TRUE(rec.HaveNoExtFy());
    rec.Inc(QStringLiteral("E99"), 5);
    rec.Inc(QStringLiteral("e71"), 5);
    EXPECT_TRUE(rec.HaveNoExtFy());
    rec.Inc(QStringLiteral("E73"), 2);
    rec.Inc(QStringLiteral("E73"), 1.5);
    // Adding to the same name accumulates: 2 + 1.5 = 3.5 in the third slot.
    EXPECT_EQ(rec.EValues, (std::array<double, 3> {0, 0, 3.5}));
    EXPECT_FALSE(rec.HaveNoExtFy());
}

// Saving overwrites a row's old list in three ways: existing rows are set to zero or to the new
// value, missing names get a row only for a non-zero value, and no row is deleted.
TEST_F(CalcBaseTest, SavingExtensionElementsZeroesOldValuesAndCreatesNothingForZeros)
{
    TSFRowItem* bare = b.Qd(Division(), QStringLiteral("010101001001"));
    TSFRowItem* qd = b.Qd(Division(), QStringLiteral("010101001002"));
    b.AddTo(
        qd, f.Qd.ExtFyYs, ClassId::ExtFyh, {{f.ExtFyh.EName, QStringLiteral("E71")}, {f.ExtFyh.EValue, 7.0}});
    b.AddTo(
        qd, f.Qd.ExtFyYs, ClassId::ExtFyh, {{f.ExtFyh.EName, QStringLiteral("E90")}, {f.ExtFyh.EValue, 8.0}});
    TTestFeeCalc calc;

    calc.Begin(bare);
    // An empty record on a bill without a list must not create the list either.
    calc.SaveExtFyYs(TExtFyRec {}, 0);
    EXPECT_EQ(bare->QueryAggObj(f.Qd.ExtFyYs), nullptr);

    calc.Begin(qd);
    calc.SaveExtFyYs(TExtFyRec {}, 0);
    TSFRowItem* list = qd->QueryAggObj(f.Qd.ExtFyYs);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    // Both rows stay and become 0, even E90, which the record cannot hold; a stale value would
    // otherwise still be read by name.
    for (int i = 0; i < list->Count(); ++i)
        EXPECT_EQ(list->GetChildren(i)->GetPropAsFloat(f.ExtFyh.EValue), 0) << i;

    // Values land in the row of their name, a new row when there is none, times the factor.
    TExtFyRec rec;
    rec.Inc(QStringLiteral("E71"), 2);
    rec.Inc(QStringLiteral("E73"), 3);
    // The factor 10 turns 2 into 20 and 3 into 30. E71 reuses its row, E73 is appended, and E72 is
    // zero in the record and so gets no row.
    calc.SaveExtFyYs(rec, 10);
    QStringList saved;
    for (int i = 0; i < list->Count(); ++i)
        saved << list->GetChildren(i)->GetPropAsString(f.ExtFyh.EName) + u'='
                + list->GetChildren(i)->GetPropAsString(f.ExtFyh.EValue);
    EXPECT_EQ(saved, (QStringList {"E71=20", "E90=0", "E73=30"}));

    calc.Begin(bare);
    // A factor of 0 means that the values are saved unscaled: E73 comes back as 3, not as 0.
    calc.SaveExtFyYs(rec, 0);
    list = bare->QueryAggObj(f.Qd.ExtFyYs);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(calc.ValueOfExtFyYs(bare, QStringLiteral("E73")), 3);
}

// Runs the marked sum through its three sources in turn: resources and norms of a bill, the
// resource summary of a division, and resources below a norm chosen by a filter.
TEST_F(CalcBaseTest, MarkedSumsOfBillsDivisionsAndFilteredNorms)
{
    TSFRowItem* fb = Division();
    TSFRowItem* qd = b.Qd(fb, QStringLiteral("010101001001"));
    // A mark is a single letter within the stored text, so a search for z finds "xz" and "za" but
    // neither "y" nor "a".
    MarkedGlj(QStringLiteral("C1"), QStringLiteral("xz"));
    MarkedGlj(QStringLiteral("C2"), QStringLiteral("y"));
    MarkedGlj(QStringLiteral("C3"), QStringLiteral("za"));
    MarkedGlj(QStringLiteral("C4"), QStringLiteral("a"));
    b.Set(b.FxGlj(qd, QStringLiteral("C1")), {{f.FxGlj.Zj, 50.0}});
    b.Set(b.FxGlj(qd, QStringLiteral("C2")), {{f.FxGlj.Zj, 1000.0}});
    TSFRowItem* marked = b.De(qd, QStringLiteral("01-1-1"));
    b.Set(marked, {{f.De.Bj, QStringLiteral("z")}});
    TSFRowItem* unmarked = b.De(qd, QStringLiteral("01-1-2"));
    // The norms' direct cost comes from the norm rules; until they land a handler stands in.
    Calc(marked, f.De.Zjf, 300);
    Calc(unmarked, f.De.Zjf, 7000);

    TTestFeeCalc calc;
    calc.Begin(qd);
    calc.SetCalcMarks(QStringLiteral("z"));
    double value = -1;
    // Kind 0 adds the marked resource C1 and the marked norm's direct cost, 50 + 300 = 350. The
    // 1000 of C2 and the 7000 of the unmarked norm are left out.
    EXPECT_TRUE(calc.CalcMarkedSum(0, value));
    EXPECT_EQ(value, 350);
    EXPECT_TRUE(calc.CalcMarkedSum(9, value)); // an unknown kind takes only the resources
    EXPECT_EQ(value, 50);

    // A division sums the marked resources of its resource summary, whatever the kind.
    // Summary rows are keyed below their owner, apart from the resources of the same code.
    fd->Class(ClassId::GljHz)->OnBuildKey
        = [this](TSFRowItem* row, const QString& key) { return BuildQdKey(*fd, row, key); };
    // The summary rows lie one level down, below a category, so the sum has to look inside the
    // categories of the division's summary.
    TSFRowItem* category = b.AddTo(fb, f.Fb.GljHz, ClassId::GljLb, {{f.GljLb.Mc, QStringLiteral("材料")}});
    b.Add(category, ClassId::GljHz, {{f.GljHz.Bh, QStringLiteral("C1")}, {f.GljHz.Hj, 40.0}});
    b.Add(category, ClassId::GljHz, {{f.GljHz.Bh, QStringLiteral("C4")}, {f.GljHz.Hj, 4.0}});
    b.Add(category, ClassId::GljHz, {{f.GljHz.Bh, QStringLiteral("C3")}, {f.GljHz.Hj, 2.5}});
    calc.Begin(fb);
    calc.SetCalcMarks(QStringLiteral("z"));
    EXPECT_TRUE(calc.CalcMarkedSum(3, value));
    // C1 and C3 carry z, which gives 40 + 2.5; the 4 of C4 is left out.
    EXPECT_EQ(value, 42.5);

    // Without marks a filter sums Dj x Sl below a norm, child norms included; kind 4 per norm
    // quantity.
    TSFRowItem* de = b.De(qd, QStringLiteral("01-1-3"), {.Sl = 7});
    TSFRowItem* child = b.De(de, QStringLiteral("01-1-4"));
    std::set<TSFRowItem*> kept;
    // Adds a C2 resource with a given price and quantity, and notes its row in kept if the filter
    // is to accept it. The filter thus goes by the row itself, since all three share one code.
    auto resource = [&](TSFRowItem* parent, double dj, double sl, bool keep) {
        TSFRowItem* fxGlj = b.FxGlj(parent, QStringLiteral("C2"));
        Calc(fxGlj, f.FxGlj.Dj, dj);
        Calc(fxGlj, f.FxGlj.Sl, sl);
        if (keep)
            kept.insert(fxGlj);
    };
    resource(de, 10, 3, true);
    resource(child, 2.5, 2, true);
    // Rejected by the filter; its 99 would show up at once in either sum.
    resource(child, 99, 1, false);
    auto keep = [&](TSFRowItem* fxGlj) { return kept.count(fxGlj) > 0; };
    calc.Begin(de);
    calc.SetCalcMarks({});
    EXPECT_TRUE(calc.CalcMarkedSum(4, value, keep));
    // The accepted rows give 10 * 3 + 2.5 * 2 = 35, and kind 4 divides that by the norm's quantity
    // of 7.
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(calc.CalcMarkedSum(0, value, keep));
    EXPECT_EQ(value, 35);
    // With neither marks nor a filter nothing is selected, so the sum is 0 and the earlier 35 is
    // overwritten.
    EXPECT_TRUE(calc.CalcMarkedSum(0, value));
    EXPECT_EQ(value, 0);

    // Nothing to sum: no destination, or marks on a row kind without marked sums.
    calc.Begin(nullptr);
    calc.SetCalcMarks(QStringLiteral("z"));
    EXPECT_TRUE(calc.CalcMarkedSum(0, value));
    EXPECT_EQ(value, 0);
}

TEST_F(CalcBaseTest, NamedFieldAccessIgnoresFieldsTheRowLacks)
{
    TSFRowItem* qd = b.Qd(Division(), QStringLiteral("010101001001"), {.Sl = 3});
    // The using declarations make these base members callable from the test without changing what
    // they do.
    class TAccess : public TCalcBase {
    public:
        using TCalcBase::GetAggJsJc;
        using TCalcBase::GetFieldValueByName;
        using TCalcBase::SetFieldValueByName;
    } calc;
    EXPECT_EQ(calc.GetFieldValueByName(qd, QStringLiteral("Sl")), 3);
    EXPECT_EQ(calc.GetFieldValueByName(qd, QStringLiteral("NoSuchField")), 0);
    EXPECT_EQ(calc.GetFieldValueByName(nullptr, QStringLiteral("Sl")), 0);
    // The row must be in edit state for the setters. Writing the unknown field first shows that it
    // does not disturb the valid write that follows.
    ASSERT_TRUE(fd->sdFile().Edit(qd));
    calc.SetFieldValueByName(qd, QStringLiteral("NoSuchField"), 5);
    calc.SetFieldValueByName(qd, QStringLiteral("Sl"), 4);
    fd->sdFile().Post();
    EXPECT_EQ(qd->GetPropAsFloat(f.Qd.Sl), 4);
    // Without a summary to read, and likewise without a row, the aggregate lookup gives 0.
    EXPECT_EQ(calc.GetAggJsJc(qd, QStringLiteral("GljHz")), 0);
    EXPECT_EQ(calc.GetAggJsJc(nullptr, QStringLiteral("GljHz")), 0);
}

} // namespace

namespace {

// The result setters round by the project's precision rules and leave values whole under full
// precision or without precision control.
TEST_F(CalcBaseTest, ResultSettersRoundByTheProjectsPrecision)
{
    // All the cases write the same field of this one bill, so the number of decimals can only come
    // from the setter and the project's settings, not from the field.
    TSFRowItem* qd = b.Qd(Division(), QStringLiteral("010101001001"));
    using TSetter = void (TCalcBase::*)(TSFRowField*, TSFRowItem*, double);
    struct Case {
        bool precControl;
        bool fullPrecision;
        TSetter setter;
        double want;
    };
    const double given = 1.23456789;
    // With control on, 1.23456789 is rounded to 2 decimals by the first setter, to 3 by the next
    // two and to 4 by the last. Either full precision or control switched off leaves the number as
    // given.
    const Case cases[] = {
        {true, false, &TCalcBase::SetDeJgFldValue, 1.23},
        {true, false, &TCalcBase::SetDeSlFldValue, 1.235},
        {true, false, &TCalcBase::SetGljJgFldValue, 1.235},
        {true, false, &TCalcBase::SetMidFldValue, 1.2346},
        {true, true, &TCalcBase::SetDeJgFldValue, given},
        {true, true, &TCalcBase::SetMidFldValue, given},
        {false, false, &TCalcBase::SetDeJgFldValue, given},
        {false, false, &TCalcBase::SetDeSlFldValue, given},
    };
    TTestFeeCalc calc;
    for (const Case& c : cases) {
        // The settings are changed before Begin, so each case runs as a task started under its own
        // rules.
        SetPricingGroup(*fd, {.PrecControl = c.precControl, .NoAnyTrunc = c.fullPrecision});
        calc.Begin(qd);
        ASSERT_TRUE(fd->sdFile().Edit(qd));
        (calc.*c.setter)(f.Qd.Sl, qd, given);
        fd->sdFile().Post();
        EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(f.Qd.Sl), c.want) << c.precControl << c.fullPrecision;
    }
}

} // namespace

namespace {

// Extension elements collected from fee lists and from the machine analysis of a resource.
TEST_F(CalcBaseTest, ExtensionElementsAreCollectedFromListsAndMachineAnalysis)
{
    // Opens the two collecting methods to the test, on top of the test calculator that supplies
    // Begin.
    class TCollector : public TTestFeeCalc {
    public:
        using TCalcBase::AddExtFyhValues;
        using TCalcBase::AddJxFxValues;
    } calc;
    TSFRowItem* qd = b.Qd(Division(), QStringLiteral("010101001001"));
    // The list mixes a normal value, a zero, a name outside E71 to E73 and a second normal value
    // out of numerical order, so slots must be filled by name and not by position.
    for (auto [name, value] : {std::pair {"E71", 2.0}, {"E73", 0.0}, {"E99", 5.0}, {"E72", 1.5}})
        b.AddTo(qd, f.Qd.ExtFyYs, ClassId::ExtFyh,
            {{f.ExtFyh.EName, QString::fromLatin1(name)}, {f.ExtFyh.EValue, value}});
    TSFRowItem* list = qd->QueryAggObj(f.Qd.ExtFyYs);
    TExtFyRec rec;
    // With the last argument true this list adds nothing, although it holds non-zero values; the
    // same call with false adds them.
    calc.AddExtFyhValues(rec, list, 3, true);
    EXPECT_TRUE(rec.HaveNoExtFy());
    calc.AddExtFyhValues(rec, list, 3, false);
    calc.AddExtFyhValues(rec, nullptr, 3, false);
    // The factor 3 gives 2 * 3 = 6 and 1.5 * 3 = 4.5. The null list added nothing, and E99 has no
    // slot.
    EXPECT_EQ(rec.EValues, (std::array<double, 3> {6, 4.5, 0}));

    // The machine analysis of the resource, per unit content of the analysed resource.
    TSFRowItem* glj = b.Glj(QStringLiteral("J1"));
    // Only this row can contribute: the next has an amount but no element name, and the last has a
    // name but an amount of zero.
    b.AddTo(glj, f.Glj.JxFx, ClassId::JxFx, {{f.JxFx.EName, QStringLiteral("E73")}, {f.JxFx.Hj, 4.0}});
    b.AddTo(glj, f.Glj.JxFx, ClassId::JxFx, {{f.JxFx.EName, QString()}, {f.JxFx.Hj, 100.0}});
    b.AddTo(glj, f.Glj.JxFx, ClassId::JxFx, {{f.JxFx.EName, QStringLiteral("E71")}, {f.JxFx.Hj, 0.0}});
    TSFRowItem* fxGlj = b.FxGlj(qd, QStringLiteral("J1"));
    // The content scales the analysis, so the 4 stored for E73 counts as 4 * 0.5 = 2 for this
    // bill.
    Calc(fxGlj, f.FxGlj.NomHl, 0.5);
    calc.Begin(qd);
    TExtFyRec machine;
    calc.AddJxFxValues(machine, fxGlj);
    calc.AddJxFxValues(machine, nullptr);
    // No resource was set up under this code, so there is no analysis to add; like the null row,
    // it leaves the record as it was.
    calc.AddJxFxValues(machine, b.FxGlj(qd, QStringLiteral("NONE")));
    EXPECT_EQ(machine.EValues, (std::array<double, 3> {0, 0, 2}));
}

} // namespace
