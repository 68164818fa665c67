// The pricing project's vocabulary: precision, quantities per bill, road-works fee bills,
// business states and activations, the changed-field stack with the post dispatchers, undo's
// extra data, insertion before trailing rows, auxiliary fee rows and the library lookups.
#include "file_datahandle_test_helpers.h"

#include "uFileDataImpBase.h"
#include "uSysDataHandle.h"

#include <functional>

namespace {

// Puts a pricing project into small, known states and checks the numbers, row kinds, counters and
// event orders it answers with. The fixture makes a new project for each test. A test then sets
// the group's values on which the rule depends, adds just the rows it needs and asks the project.
// The tests of posting hang recorders and callbacks on the project and let these post further
// rows, so the recorded order shows how nested posts are handled.
struct FileDataRules : PricingProjectTest {
    std::unique_ptr<TFileDataHandler> fd = NewProject();
    // Refers into the project, so it has to stay below fd: members are initialised in the order of
    // their declaration.
    const file_schema::TFields& fs = fd->Fields();

    TSFRowItem* Add(TSFRowItem* parent, ClassId id, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values = {})
    {
        return AddRow(*fd, parent, id, values);
    }
    // A unit project with its division items row.
    TSFRowItem* DivisionItems()
    {
        // Each call adds a new single project and unit project to the group, so rows from two
        // calls never share a parent below the group.
        TSFRowItem* dxGc = Add(fd->QtGc(), ClassId::DxGc, {{fs.DxGc.Mc, QStringLiteral("单项")}});
        TSFRowItem* dwGc = Add(dxGc, ClassId::DwGc, {{fs.DwGc.Mc, QStringLiteral("单位")}});
        return Add(dwGc, ClassId::FbFx, {{fs.FbFx.Mc, QStringLiteral("分部分项")}});
    }
};

// Serves both kinds of event with one list, so entries from posts and from calculations can be
// compared in order.
class TRecordingPostHandler final : public ISFEventHandler, public ISFCalcEventHandler {
public:
    QStringList Calls;
    std::function<void(TSFRowItem*, bool)> OnPosted;
    void RowPosted(TSFRowItem* row, bool after) override
    {
        // Written before the hook runs, so a post made inside the hook is logged after the entry
        // that caused it.
        Calls << (after ? QStringLiteral("after ") : QStringLiteral("before ")) + row->SFClassDef()->DefName();
        if (OnPosted)
            OnPosted(row, after);
    }
    void RowCalcPosted(TSFRowItem* row) override { Calls << QStringLiteral("calc ") + row->SFClassDef()->DefName(); }
};

} // namespace

TEST_F(FileDataRules, PrecisionFollowsFullPrecisionPrecisionControlAndCalculationMode1)
{
    using Op = std::function<double(TFileDataHandler&, double)>;
    // Which switch an operation obeys: P precision control, M calculation mode 1, Z any
    // rounding, J prices with IgnoreFullPrec.
    struct OpCase {
        const char* name;
        // The letter N, used by one operation, matches no case in the switch below and so stands
        // for a value that is never rounded.
        char rule;
        Op op;
        double rounded;
    };
    // Has enough decimals to tell the precisions apart: two places give 1.23, three 1.235, four
    // 1.2346 and seven 1.2345679.
    const double x = 1.23456789;
    const OpCase ops[] = {
        {"ValuePrecAsDeJg", 'P', [](TFileDataHandler& f, double v) { return f.ValuePrecAsDeJg(v); }, 1.23},
        {"ValuePrecAsDeSl", 'P', [](TFileDataHandler& f, double v) { return f.ValuePrecAsDeSl(v); }, 1.235},
        {"ValuePrecAsGljJg", 'P', [](TFileDataHandler& f, double v) { return f.ValuePrecAsGljJg(v); }, 1.235},
        {"ValuePrecAsGljSl", 'P', [](TFileDataHandler& f, double v) { return f.ValuePrecAsGljSl(v); }, 1.2346},
        {"ValuePrecAsFxGljSl", 'P', [](TFileDataHandler& f, double v) { return f.ValuePrecAsFxGljSl(v); }, 1.2346},
        {"ValuePrecAsMidValue", 'P', [](TFileDataHandler& f, double v) { return f.ValuePrecAsMidValue(v); }, 1.2346},
        {"ValuePrecAsFbCalc", 'M', [](TFileDataHandler& f, double v) { return f.ValuePrecAsFbCalc(v, true); }, 1.23},
        {"ValuePrecAsQdMidValue", 'M', [](TFileDataHandler& f, double v) { return f.ValuePrecAsQdMidValue(v); }, 1.2345679},
        {"ValuePrecAsQdRCJMidValue", 'M', [](TFileDataHandler& f, double v) { return f.ValuePrecAsQdRCJMidValue(v); }, 1.23},
        {"ValuePrecAsOrig", 'N', [](TFileDataHandler& f, double v) { return f.ValuePrecAsOrig(v); }, x},
        {"Ztb_FormatFl", 'Z', [](TFileDataHandler& f, double v) { return f.Ztb_FormatFl(v); }, 1.23},
        {"Ztb_FormatGlOrQtHyZbClSl", 'Z', [](TFileDataHandler& f, double v) { return f.Ztb_FormatGlOrQtHyZbClSl(v); }, 1.23},
        {"Ztb_FormatGlQdSl", 'Z', [](TFileDataHandler& f, double v) { return f.Ztb_FormatGlQdSl(v); }, 1.23},
        {"Ztb_FormatJg", 'Z', [](TFileDataHandler& f, double v) { return f.Ztb_FormatJg(v); }, 1.23},
        {"Ztb_FormatJg(IgnoreFullPrec)", 'J', [](TFileDataHandler& f, double v) { return f.Ztb_FormatJg(v, true); }, 1.23},
        {"Ztb_FormatSl", 'Z', [](TFileDataHandler& f, double v) { return f.Ztb_FormatSl(v); }, 1.235},
    };
    struct Setting {
        const char* name;
        TPricingGroupValues values;
        // These are the expected effects, not copies of the group's fields. Prices on norms switch
        // precision control on though PrecControl is false. Mode 1 shows only with PrecControl
        // true, three digits and no full precision; any of the other four settings misses one of
        // these.
        bool precControl, mode1, full;
    };
    const Setting settings[] = {
        {"plain", {.PrecControl = false, .TruncGljDjDigit = 2}, false, false, false},
        {"precision control", {.PrecControl = true, .TruncGljDjDigit = 2}, true, false, false},
        {"mode 1", {.PrecControl = true, .TruncGljDjDigit = 3}, true, true, false},
        {"unit prices on norms", {.PrecControl = false, .ZhDjOnDe = true, .TruncGljDjDigit = 3}, true, false, false},
        {"full precision", {.PrecControl = true, .NoAnyTrunc = true, .TruncGljDjDigit = 3}, true, false, true},
    };
    for (const Setting& setting : settings) {
        // The project is reused, so each setting is laid over the one before.
        SetPricingGroup(*fd, setting.values);
        EXPECT_EQ(fd->IsCalcMode1(), setting.mode1) << setting.name;
        for (const OpCase& op : ops) {
            // Full precision turns off the rules P, M and Z but not J: with IgnoreFullPrec, a
            // price of 1.23456789 still comes out as 1.23.
            bool rounds = false;
            switch (op.rule) {
            case 'P': rounds = setting.precControl && !setting.full; break;
            case 'M': rounds = setting.mode1 && !setting.full; break;
            case 'Z': rounds = !setting.full; break;
            case 'J': rounds = true; break;
            default: break;
            }
            EXPECT_DOUBLE_EQ(op.op(*fd, x), rounds ? op.rounded : x) << setting.name << " " << op.name;
            // The negative value must give the mirrored result, so rounding may not lean towards
            // either side.
            EXPECT_DOUBLE_EQ(op.op(*fd, -x), rounds ? -op.rounded : -x) << setting.name << " " << op.name;
        }
    }
    // Halves round away from zero, also where a double holds them a hair low.
    SetPricingGroup(*fd, {});
    // The double nearest to 2.675 is slightly below it, so rounding its exact value would give
    // 2.67. The group was reset first because the last setting had full precision on.
    EXPECT_DOUBLE_EQ(fd->Ztb_FormatJg(2.675), 2.68);
    EXPECT_DOUBLE_EQ(fd->Ztb_FormatJg(-2.675), -2.68);
}

TEST_F(FileDataRules, ResourceQuantitiesPerBill)
{
    struct Case {
        double qdSl, gljSl;
        bool full;
        // The first result is the quantity per unit of the bill, the second the total found again
        // from it.
        double dwSl, slAtQd;
    };
    const Case cases[] = {
        {0, 5, false, 5, 5}, // a quantity of 0 counts as 1
        {-2, 5, false, -2.5, 5}, // a negative one stays the divisor
        {0.0004, 5, false, 5, 0}, // 0 at three decimals counts as 1 ...
        {0.0004, 5, true, 12500, 5}, // ... unless full precision is on
        {3, 1, false, 0.333, 0.999},
        {3, 1, true, 1.0 / 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.qdSl << " " << c.gljSl << " " << c.full);
        SetPricingGroup(*fd, {.NoAnyTrunc = c.full});
        // For 3 and 1 the share is 1/3, kept as 0.333, and three times that gives 0.999, so the
        // way back loses a little. With full precision 5 / 0.0004 = 12500 and the total is 5
        // again.
        EXPECT_DOUBLE_EQ(fd->GetDwSlOfGljAtQd(c.qdSl, c.gljSl), c.dwSl);
        EXPECT_DOUBLE_EQ(fd->GetGljSlAtQd(c.qdSl, c.gljSl), c.slAtQd);
    }
    // Tender materials of road-works files round their quantities to 2 decimals.
    SetPricingGroup(*fd, {.JjGf = jgk18GlQd});
    // Not 0.33 × 3, which would be 0.99. The general result for the same input is 0.999, and at
    // two decimals that is 1.00.
    EXPECT_DOUBLE_EQ(fd->GetZbGljSlAtQd(3, 1), 1.0);
    EXPECT_DOUBLE_EQ(fd->GetDwSlOfZbGljAtQd(3, 1), 0.33);
    EXPECT_DOUBLE_EQ(fd->FormatQdSl(1.2345), 1.23);
    SetPricingGroup(*fd, {.JjGf = jgk13Qd});
    EXPECT_DOUBLE_EQ(fd->GetZbGljSlAtQd(3, 1), 0.999);
    // Outside road works this quantity passes through with its four decimals, while the call above
    // cut it to 1.23.
    EXPECT_DOUBLE_EQ(fd->FormatQdSl(1.2345), 1.2345);
}

TEST_F(FileDataRules, FeeBillsOfTheRoadWorksDivision100)
{
    SetPricingGroup(*fd, {.JjGf = jgk18GlQd});
    TSFRowItem* fbFx = DivisionItems();
    TSFRowItem* fb100 = Add(fbFx, ClassId::Fb, {{fs.Fb.FbBh, QStringLiteral("100")}});
    TSFRowItem* fb101 = Add(fb100, ClassId::Fb, {{fs.Fb.FbBh, QStringLiteral("101")}});
    TSFRowItem* fbDash = Add(fb101, ClassId::Fb, {{fs.Fb.FbBh, QStringLiteral("-2")}});
    TSFRowItem* fb200 = Add(fbFx, ClassId::Fb, {{fs.Fb.FbBh, QStringLiteral("200")}});
    // The origin code is empty unless given; just one case below uses it.
    auto bill = [&](TSFRowItem* parent, const char* bh, const char* origBh = "") {
        return Add(parent, ClassId::Qd, {{fs.Qd.Bh, QString::fromLatin1(bh)}, {fs.Qd.OrigBh, QString::fromLatin1(origBh)},
                                            {fs.Qd.Mc, QStringLiteral("清单")}});
    };
    struct Case {
        TSFRowItem* bill;
        TGlFyQdKind kind;
    };
    // A code with a leading dash is read relative to its division. In the fifth case the parent's
    // own code is "-2", so the search goes on up to 101 and "-1-b" gets the same kind as in the
    // first case. An empty or unmatched code under 100 is still a fee bill, of the kind fqkQtFy.
    const Case cases[] = {
        {bill(fb101, "-1-b"), fqkSzx},
        {bill(fb101, "-1-a"), fqkYqx},
        {bill(fb100, "102-3"), fqkAqScf},
        {bill(fb101, "-7", "102-3"), fqkAqScf}, // a dash code takes its origin code
        {bill(fbDash, "-1-b"), fqkSzx}, // the nearest division without a dash
        {bill(fb101, ""), fqkQtFy},
        {bill(fb101, "-9"), fqkQtFy},
        {bill(fb200, "101-1-a"), fqkNone}, // not under "100"
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(fd->IsFyQd(cases[i].bill), cases[i].kind) << i;
    // Takes a bill or a division and looks through all levels above it: fbDash is two divisions
    // below 100.
    EXPECT_TRUE(fd->IsD100ZFb(cases[0].bill));
    EXPECT_TRUE(fd->IsD100ZFb(fbDash));
    EXPECT_FALSE(fd->IsD100ZFb(fb200));
    // A null row and a row that is no bill both answer fqkNone, so callers may pass either.
    EXPECT_EQ(fd->IsFyQd(nullptr), fqkNone);
    EXPECT_EQ(fd->IsFyQd(fb100), fqkNone);

    // The rows are untouched. The standard of the group alone decides, and it is read at the call.
    SetPricingGroup(*fd, {.JjGf = jgk13Qd}); // only road-works bill files have fee bills
    EXPECT_EQ(fd->IsFyQd(cases[0].bill), fqkNone);
}

TEST_F(FileDataRules, BusinessStatesAreCountedAndActivationsNamedFrom14)
{
    fd->BeginBizState(bsBizRun);
    fd->BeginBizState(bsBizRun);
    // Two begins and one end leave the state on; only the matching second end removes it.
    fd->EndBizState(bsBizRun);
    EXPECT_TRUE(fd->BizStates().Contains(bsBizRun));
    fd->EndBizState(bsBizRun);
    EXPECT_FALSE(fd->BizStates().Contains(bsBizRun));
    fd->BeginBizState(bsDataFill);
    // Unlike EndBizState it leaves the state in the set, so here the count is 0 while the set
    // still holds the state. Code that asks the one can get another answer than code that asks the
    // other.
    fd->CancelState(bsDataFill); // counts down only
    EXPECT_EQ(fd->BizStateCount(bsDataFill), 0);
    EXPECT_TRUE(fd->BizStates().Contains(bsDataFill));

    EXPECT_FALSE(fd->BizActivatedOf(QStringLiteral("合并")));
    // Names get their numbers in the order in which they are first met: the first takes 14 and the
    // next 15. Asking about a name is enough to meet it.
    EXPECT_EQ(fd->BizIdOf(QStringLiteral("合并")), 14);
    EXPECT_EQ(fd->BizIdOf(QStringLiteral("拆分")), 15);
    fd->SetBizActivatedOf(QStringLiteral("拆分"), true);
    EXPECT_TRUE(fd->BizActivated(15));
    EXPECT_FALSE(fd->BizActivated(14));
    fd->SetBizActivated(15, true);
    fd->SetBizActivated(15, false);
    // Number 15 was switched on twice, once by name and once by number. One switch-off leaves 1,
    // so it is still active until the second.
    EXPECT_TRUE(fd->BizActivated(15)); // counted
    fd->SetBizActivated(15, false);
    EXPECT_FALSE(fd->BizActivatedOf(QStringLiteral("拆分")));
    // A number out of range, above or below, counts as not active and raises no error.
    EXPECT_FALSE(fd->BizActivated(5000));
    EXPECT_FALSE(fd->BizActivated(-1));

    int changed = 0;
    fd->OnBizChanged = [&](TFileDataHandler&, int id) { changed = id; };
    // The answer goes back through the reference parameter: every number but 3 is allowed.
    fd->OnBizChanging = [](TFileDataHandler&, int id, TSFRowItem*, bool& allow) { allow = id != 3; };
    fd->BizChanged(7);
    EXPECT_EQ(changed, 7);
    EXPECT_TRUE(fd->BizCanExec(2, nullptr));
    EXPECT_FALSE(fd->BizCanExec(3, nullptr));
}

TEST_F(FileDataRules, NestedPostsPairTheirSnapshotsAndRulesPostsAreNotTracked)
{
    TSFRowItem* fbFx = DivisionItems();
    TSFRowItem* fb = Add(fbFx, ClassId::Fb, {{fs.Fb.FbBh, QStringLiteral("1")}});
    TSFRowItem* qd = Add(fb, ClassId::Qd, {{fs.Qd.Bh, QStringLiteral("010101001001")}});
    TSFRowItem* de = Add(qd, ClassId::De, {{fs.De.Bh, QStringLiteral("01-1-1")}});
    TSFRowItem* other = Add(fb, ClassId::Qd, {{fs.Qd.Bh, QStringLiteral("010101001002")}});

    QStringList rules;
    fd->OnBizFieldsChanged = [&](TFileDataHandler& f, TSFRowItem* row, const TFieldChangedData& data) {
        // Each entry has the class, whether Qd.Mc changed and whether the snapshot's count lies
        // between 1 and the maximum. For the norm row the middle part is "-", since its changed
        // name is a field of another class.
        rules << QStringLiteral("%1 %2 %3")
                     .arg(row->SFClassDef()->DefName())
                     .arg(TFileDataHandler::IsFieldChanged(f.Fields().Qd.Mc, data) ? "Mc" : "-")
                     .arg(data.Count > 0 && data.Count <= TFieldChangedData::MaxItems ? "ok" : "bad");
        // This nested post changes the other bill, yet it adds no entry to the rules or to the
        // handler's calls.
        if (row == qd) // a rule's own post is not tracked
            SetValues(f, other, {{f.Fields().Qd.Mc, QStringLiteral("由规则改")}});
    };
    auto handler = std::make_shared<TRecordingPostHandler>();
    bool postingMc = false;
    handler->OnPosted = [&](TSFRowItem* row, bool after) {
        // Asked while the bill is being posted, when its snapshot is the current one: the name
        // counts as posting and the code, which was not changed, does not.
        if (!after && row == qd)
            postingMc = fd->IsFieldPostting({fs.Qd.Mc}) && !fd->IsFieldPostting({fs.Qd.Bh});
        // Limited to the bill, because the handler also hears the norm row's post and would
        // otherwise post it again from there.
        if (after && row == qd) // a handler's post after a post is tracked on its own
            SetValues(*fd, de, {{fs.De.Mc, QStringLiteral("子目")}});
    };
    fd->PostEvents()->Register(handler, {fd->Class(ClassId::Qd), fd->Class(ClassId::De)});

    SetValues(*fd, qd, {{fs.Qd.Mc, QStringLiteral("挖土方")}});
    // The bill's rule comes first, then that of the norm row posted from the after-call. Neither
    // entry is mixed with the other's fields, so each post found its own snapshot.
    EXPECT_EQ(rules, (QStringList {"Qd Mc ok", "De - ok"}));
    EXPECT_EQ(handler->Calls, (QStringList {"before Qd", "after Qd", "before De", "after De"}));
    EXPECT_TRUE(postingMc);
    // Back to 0, so each snapshot put on the stack was taken off, nested posts included.
    EXPECT_EQ(fd->ChangedDataDepth(), 0);
    // The rule's change did reach the row, although nothing was told about it.
    EXPECT_EQ(other->GetPropAsString(fs.Qd.Mc), QStringLiteral("由规则改"));
}

TEST_F(FileDataRules, TheDispatchersCallEachHandlerOncePerPostOfItsClasses)
{
    TSFRowItem* fbFx = DivisionItems();
    TSFRowItem* fb = Add(fbFx, ClassId::Fb, {{fs.Fb.FbBh, QStringLiteral("1")}});
    auto handler = std::make_shared<TRecordingPostHandler>();
    auto stranger = std::make_shared<TRecordingPostHandler>();
    ISFEvents& events = *fd->PostEvents();
    events.Register(handler, {fd->Class(ClassId::Qd)});
    // Overlaps with the line above on purpose. The second call adds the norm class, but the bill
    // class must not hold the handler twice, or each bill post would be logged double.
    events.Register(handler, {fd->Class(ClassId::Qd), fd->Class(ClassId::De)});
    TSFRowItem* qd = Add(fb, ClassId::Qd, {{fs.Qd.Bh, QStringLiteral("1")}});
    Add(qd, ClassId::De, {{fs.De.Bh, QStringLiteral("1")}});
    Add(fb, ClassId::Fb, {{fs.Fb.FbBh, QStringLiteral("2")}}); // no handlers for divisions
    EXPECT_EQ(handler->Calls, (QStringList {"before Qd", "after Qd", "before De", "after De"}));
    events.UnRegister(stranger); // never registered: nothing changes
    SetValues(*fd, qd, {{fs.Qd.Mc, QStringLiteral("甲")}});
    // Four entries from the two added rows, plus a before and an after for this change.
    EXPECT_EQ(handler->Calls.size(), 6);
    events.UnRegister(handler);
    SetValues(*fd, qd, {{fs.Qd.Mc, QStringLiteral("乙")}});
    // Still 6: after the removal the bill's post reaches no handler.
    EXPECT_EQ(handler->Calls.size(), 6);

    ISFCalcEvents& calcEvents = *fd->PostCalcEvents();
    calcEvents.Register(handler, {fd->Class(ClassId::Qd)});
    calcEvents.Register(handler, {fd->Class(ClassId::Qd)});
    // Called directly, with no calculation run. The bill was registered twice and gives one entry;
    // the division has no handler and gives none.
    calcEvents.AfterCalcPost(qd);
    calcEvents.AfterCalcPost(fb);
    EXPECT_EQ(handler->Calls.mid(6), (QStringList {"calc Qd"}));
}

TEST_F(FileDataRules, EditFlagsAreReadWithinTheSnapshot)
{
    TFieldChangedData data;
    // Both flags are set in the array, so the false answer for 244 comes from the limit on the
    // index and not from the stored value.
    data.Count = TFieldChangedData::MaxItems;
    data.Items[243] = 1;
    data.Items[244] = 1;
    EXPECT_FALSE(TFileDataHandler::IsEditFlagSet(243, data)); // no row
    // Without a row the snapshot counts as empty, whatever its items hold.
    data.Row = fd->QtGc();
    EXPECT_TRUE(TFileDataHandler::IsEditFlagSet(243, data));
    EXPECT_FALSE(TFileDataHandler::IsEditFlagSet(244, data)); // past the cap
    EXPECT_FALSE(TFileDataHandler::IsEditFlagSet(-1, data));
    EXPECT_FALSE(TFileDataHandler::IsFieldChanged(fs.Qd.Mc, data)); // another class's field
    EXPECT_FALSE(fd->IsFieldPostting({fs.QtGc.Mc})); // nothing posting
}

TEST_F(FileDataRules, UndoWithExtraData1Or2RecalculatesTheProjectGroup)
{
    TSFDataSet& ds = fd->sdFile();
    ds.EnableLog = true;
    for (intptr_t extra : {intptr_t(1), intptr_t(2), intptr_t(3), intptr_t(0)}) {
        SCOPED_TRACE(extra);
        ds.Tasks().ClearAllTask();
        // The pointer parameter carries a small number here, not an address, so it may be compared
        // but not followed.
        ASSERT_TRUE(ds.CmdMgr()->StartTransaction(QStringLiteral("改名"), reinterpret_cast<void*>(extra), nullptr));
        SetValues(*fd, fd->QtGc(), {{fs.QtGc.Mc, QStringLiteral("工程%1").arg(extra)}});
        // The edit may queue work of its own. Clearing it here means that what is counted after
        // the undo was queued by the undo.
        ds.Tasks().ClearAllTask();
        ASSERT_TRUE(ds.CmdMgr()->Undo());
        // One queued task for 1 and 2, none for 3 and 0, though the same field is changed and
        // undone each time.
        EXPECT_EQ(ds.Tasks().DispatchQueue().Count(), extra == 1 || extra == 2 ? 1 : 0);
    }
}

TEST_F(FileDataRules, RowsAreInsertedBeforeTrailingBlankOrControlledRows)
{
    TSFRowItem* fbFx = DivisionItems();
    // Builds a new division for each case, so the rows of one case can't affect the next.
    auto division = [&](std::initializer_list<char> kinds) {
        TSFRowItem* fb = Add(fbFx, ClassId::Fb, {{fs.Fb.FbBh, QStringLiteral("1")}});
        for (char kind : kinds) {
            if (kind == 'b')
                fb->Add(fd->Class(ClassId::Qd)); // blank
            else
                Add(fb, ClassId::Qd, {{fs.Qd.Bh, QStringLiteral("1")}, {fs.Qd.Mark, kind == 'c' ? 1 : 0}});
        }
        return fb;
    };
    struct Case {
        std::initializer_list<char> kinds; // r regular, b blank, c controlled
        int index, expected;
    };
    // The trailing run is found from the end. For r, b, b it starts at 1, so both -1, meaning
    // append, and 9 become 1, while 0 lies before it and stays. In b, r the last row is regular,
    // so -1 stays. With no rows at all even 4 is left alone.
    const Case cases[] = {
        {{'r', 'b', 'b'}, -1, 1},
        {{'r', 'c', 'b'}, -1, 1},
        {{'r', 'b', 'b'}, 9, 1},
        {{'r', 'b', 'b'}, 0, 0},
        {{'b', 'r'}, -1, -1},
        {{'b', 'b'}, -1, 0},
        {{}, 4, 4},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        int index = cases[i].index;
        // The index is changed in place, so a caller has to use the variable after the call and
        // not the number it passed.
        TFileDataImpBase::AdjustInsertIndex(division(cases[i].kinds), index);
        EXPECT_EQ(index, cases[i].expected) << i;
    }
    int index = 3;
    TFileDataImpBase::AdjustInsertIndex(nullptr, index);
    EXPECT_EQ(index, 3);
}

TEST_F(FileDataRules, AuxiliaryFeeRowsAreRebuiltAndTrimmed)
{
    TSFRowItem* fyb = fd->QtGc()->GetAggObj(fs.QtGc.Fyb);
    ASSERT_EQ(fyb->SFClassDef(), fd->Class(ClassId::Fyb));
    // 40 fee rows in pre-order: every fifth top-level row holds one child.
    std::vector<TSFRowItem*> rows;
    // Counts parents and children together: index 0 gives fee rows 1 and 2, index 5 rows 7 and 8.
    // It ends with 33 top-level rows and 7 children, which makes 40.
    for (int i = 0; rows.size() < 40; ++i) {
        rows.push_back(Add(fyb, ClassId::Fyh, {{fs.Fyh.Mc, QStringLiteral("费用%1").arg(i)}}));
        if (i % 5 == 0 && rows.size() < 40)
            rows.push_back(Add(rows.back(), ClassId::Fyh, {{fs.Fyh.Mc, QStringLiteral("子%1").arg(i)}}));
    }
    TSFRowItem* ass = fyb->GetAggObj(fs.Fyb.Ass);
    // The auxiliary rows don't exist until something asks for a fee row, or until they are built
    // explicitly.
    EXPECT_EQ(ass->Count(), 0);
    // Row 33 is past the auxiliary rows: they are built, and it is read from row 1, field 0.
    EXPECT_EQ(fd->FyhByRowNo(ass, 33), rows[32]);
    // One auxiliary row holds 32 positions, so 40 fee rows need two. Row 33 has (33 - 1) / 32 = 1
    // and remainder 0, hence row 1, field 0.
    ASSERT_EQ(ass->Count(), 2);
    EXPECT_EQ(ass->GetChildren(1)->GetPropAsInteger(fs.AssFyh.FyhId), rows[32]->GetId());
    EXPECT_EQ(fd->FyhByRowNo(ass, 1), rows[0]);
    EXPECT_EQ(fd->FyhByRowNo(ass, 40), rows[39]);
    // Positions 41 to 64 exist in the second auxiliary row but are empty, while 65 would need a
    // third. Both answer null, as do row number 0 and a null parent.
    EXPECT_EQ(fd->FyhByRowNo(ass, 41), nullptr); // an unfilled position
    EXPECT_EQ(fd->FyhByRowNo(ass, 65), nullptr); // beyond even after a rebuild
    EXPECT_EQ(fd->FyhByRowNo(ass, 0), nullptr);
    EXPECT_EQ(fd->FyhByRowNo(nullptr, 1), nullptr);

    // Deletes from the end, so the indexes of the rows that stay don't move. Ten top-level rows
    // remain, two of them with a child: 12 fee rows, which fit into one auxiliary row.
    while (fyb->Count() > 10)
        fyb->DeleteItem(fyb->Count() - 1);
    fd->BuildAssFyh(fyb);
    EXPECT_EQ(ass->Count(), 1); // the surplus row is dropped
    // The child of the first fee row, so the rebuild numbers nested rows in pre-order as before.
    EXPECT_EQ(fd->FyhByRowNo(ass, 2), rows[1]);
    EXPECT_EQ(fd->FyhByRowNo(ass, 33), nullptr);
}

TEST_F(FileDataRules, LibrariesComeFromTheServiceAndAMissingOneIsReported)
{
    // Null is the answer for a missing library, and each request adds one message that names the
    // standard.
    EXPECT_EQ(fd->GetSysDB(jgk13Qd), nullptr);
    EXPECT_EQ(fd->GetSysDB(jgkUserDe), nullptr);
    EXPECT_EQ(diagnostics.texts(),
        (QStringList {QStringLiteral("2013工程量清单计价规范数据库没有？"), QStringLiteral("用户定额计价规范数据库没有？")}));
    auto qd13 = host->AddLibrary(jgk13Qd, {"010101001"});
    auto qd18 = host->AddLibrary(jgk18GlQd, {"101-1-a"});
    auto de2k = host->AddLibrary(jgk2kDe, {"A", "01-1-1"});
    // In the norm library a norm is keyed by the name of its kind followed by its code, so the
    // kind of 8 given to the norm row below has to match this one.
    const QString normKey = DeGljKindName(TDeGljKind(8)) + QStringLiteral("01-1-1");
    auto de16 = host->AddLibrary(jgk16De, {"B", normKey});
    EXPECT_EQ(fd->GetSysDB(jgk13Qd), qd13);
    SetPricingGroup(*fd, {.JjGf = jgk18GlQd});
    EXPECT_EQ(fd->SysQdData(), qd18);
    EXPECT_EQ(fd->DeGf(), jgk18GlDe);
    ASSERT_NE(host->LibraryRow(jgk18GlQd, "101-1-a"), nullptr);
    EXPECT_EQ(fd->FindSysRow(QStringLiteral("101-1-a")), host->LibraryRow(jgk18GlQd, "101-1-a"));
    // Clears the messages of the missing libraries, so that the check below sees the one for the
    // empty key only.
    diagnostics.entries.clear();
    EXPECT_EQ(fd->FindSysRow({}), nullptr);
    EXPECT_EQ(diagnostics.texts(), QStringList {QStringLiteral("没有传入Key")});

    // The norm standard of a resource row: its own, else its norm's, tested against the
    // library holding its code.
    SetPricingGroup(*fd, {.JjGf = jgk13Qd});
    EXPECT_EQ(fd->DeGf(), jgk2kDe); // a 0 counts as the 2000 norms
    EXPECT_EQ(fd->SysQdData(), qd13);
    TSFRowItem* fbFx = DivisionItems();
    TSFRowItem* fb = Add(fbFx, ClassId::Fb, {{fs.Fb.FbBh, QStringLiteral("1")}});
    TSFRowItem* qd = Add(fb, ClassId::Qd, {{fs.Qd.Bh, QStringLiteral("1")}});
    TSFRowItem* de16Row = Add(qd, ClassId::De, {{fs.De.Bh, QStringLiteral("01-1-1")}, {fs.De.JjGf, int(jgk16De)}, {fs.De.Kind, 8}});
    // Analysed resources reach their library code through the file's resource of their code.
    Add(fd->GljRoot(), ClassId::Glj, {{fs.Glj.Bh, QStringLiteral("GA")}, {fs.Glj.OrigBh, QStringLiteral("A")}});
    Add(fd->GljRoot(), ClassId::Glj, {{fs.Glj.Bh, QStringLiteral("GB")}, {fs.Glj.OrigBh, QStringLiteral("B")}});
    TSFRowItem* inBoth = Add(de16Row, ClassId::FxGlj, {{fs.FxGlj.Bh, QStringLiteral("GB")}});
    TSFRowItem* only2k = Add(de16Row, ClassId::FxGlj, {{fs.FxGlj.Bh, QStringLiteral("GA")}});
    TSFRowItem* own = Add(de16Row, ClassId::FxGlj, {{fs.FxGlj.Bh, QStringLiteral("GB")}, {fs.FxGlj.JjGf, int(jgk2kDe)}});
    // Filled in when the row was added: its code GA leads to the file's resource GA, whose origin
    // code is A. The lookups below depend on it.
    ASSERT_EQ(only2k->GetPropAsString(fs.FxGlj.OrigBh), QStringLiteral("A"));
    // The row has no standard of its own, so its norm's is taken, and the 2016 library does hold
    // B.
    EXPECT_EQ(fd->GetDeGfOf(inBoth), jgk16De);
    // The norm says 2016, but that library has no A. The 2000 library has it, so the answer
    // changes.
    EXPECT_EQ(fd->GetDeGfOf(only2k), jgk2kDe);
    EXPECT_EQ(fd->GetDeGfOf(own), jgk16De); // a 2000 answer whose code the 2016 library holds
    // A bill and a null row have no norm to ask and get the project's own norm standard.
    EXPECT_EQ(fd->GetDeGfOf(qd), jgk2kDe);
    EXPECT_EQ(fd->GetDeGfOf(nullptr), jgk2kDe);
    ASSERT_NE(host->LibraryRow(jgk16De, normKey), nullptr);
    // Given a resource, this looks for the norm it belongs to, so the key is the norm's and not
    // the resource's.
    EXPECT_EQ(fd->FindSysDeRow(inBoth), host->LibraryRow(jgk16De, normKey));
    EXPECT_EQ(fd->GetDeFxDB(inBoth), de16);
    ASSERT_NE(host->LibraryRow(jgk2kDe, "A"), nullptr);
    EXPECT_EQ(fd->FindSysGljRow(only2k), host->LibraryRow(jgk2kDe, "A"));
    // The expected row is the 2000 library's if it has B, else the 2016 library's.
    EXPECT_EQ(fd->FindSysGljRow(inBoth), host->LibraryRow(jgk2kDe, "B") ? host->LibraryRow(jgk2kDe, "B")
                                                                       : host->LibraryRow(jgk16De, "B"));
    // The part from the point on is dropped when the code is looked up, so A.1 finds the row of A.
    EXPECT_EQ(fd->FindGljRow(QStringLiteral("A.1")), host->LibraryRow(jgk2kDe, "A"));
    EXPECT_EQ(fd->FindGljRow({}), nullptr);
    EXPECT_EQ(fd->FindSysGljRow(nullptr), nullptr);
}

TEST_F(FileDataRules, ValuesOfTheProjectGroup)
{
    EXPECT_EQ(fd->JsFs(), 0);
    EXPECT_EQ(fd->WorkKindName(), QStringLiteral("招标"));
    EXPECT_EQ(fd->PrjTemplateGroupName(), QStringLiteral("上海2013清单"));
    SetPricingGroup(*fd, {.JjGf = jgk16De, .WorkKind = fwkYs});
    EXPECT_EQ(fd->WorkKindName(), QStringLiteral("预算"));
    EXPECT_EQ(fd->PrjTemplateGroupName(), QStringLiteral("上海2016预算定额"));
    SetPricingGroup(*fd, {.JjGf = jgk13Qd, .WorkKind = fwkTb, .QdGf = 13});
    // With the same kind of work, the value of QdGf picks the name: 13 here, and 1 a few lines
    // below gives another.
    EXPECT_EQ(fd->WorkKindName(), QStringLiteral("工程总承包"));
    SetPricingGroup(*fd, {.JjGf = jgk13Qd, .WorkKind = fwkTb, .QdGf = 1});
    EXPECT_EQ(fd->WorkKindName(), QStringLiteral("水务投标"));
    SetPricingGroup(*fd, {.JjGf = jgkGsZbDe});
    // A standard without a template group answers with an empty name and not with that of another
    // standard.
    EXPECT_EQ(fd->PrjTemplateGroupName(), QString());

    fd->SaveGljToUserDB(QStringLiteral("常用"), fd->GljRoot());
    fd->SaveDeToUserDB(QStringLiteral("常用"), fd->QtGc());
    // Both saves go through to the host, in call order: the resource first, then the norm.
    // Asserted because the entries are read by index.
    ASSERT_EQ(host->Saved.size(), 2u);
    EXPECT_EQ(host->Saved[0].Kind, QStringLiteral("Glj"));
    EXPECT_EQ(host->Saved[1].GroupName, QStringLiteral("常用"));

    TPricingTestHost none; // no project group, no service
    TFileDataHandlerParams params;
    auto empty = TFileDataHandler::Create(params, false);
    // Without a project group this is 1, while a new project with a group gives 0, so the value
    // alone can't be taken for a stored setting.
    EXPECT_EQ(empty->JsFs(), 1);
    EXPECT_EQ(empty->WorkKindName(), QString());
    // The calls that need a group or a service answer null, empty or false here instead of
    // failing.
    EXPECT_EQ(empty->GetSysDB(jgk13Qd), nullptr);
    EXPECT_EQ(empty->FindGljRow(QStringLiteral("A")), nullptr);
    EXPECT_FALSE(empty->IsPublicZtb());
}
