// The business-rule layer: the dispatchers with an empty registry, a registered test rule
// reached through posts, the listener tables, failing rules and the shared row helpers.
#include "file_datahandle_test_helpers.h"

#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"

#include "uPricingProjectBuilder.h"
#include "uSysDataHandle.h"
#include "ubizClasses.h"
#include "ubizDeMc.h"

#include <stdexcept>

namespace {

// What the test rule saw and how it behaves.
struct TTestRuleLog {
    int Live = 0; // instances alive now
    int Applied = 0;
    int CopyRuns = 0;
    // Holds the answer of the last run, since each DoApply overwrites it.
    bool McChanged = false;
    bool SawCopyState = false;
    // Starts as true so that a test expecting false also proves that the nested call was made.
    bool ReentryResult = true;
    bool Throw = false;
    bool Reenter = false;
    bool Result = false;
};
// Rules are built by the class descriptor, which has no log to hand over, so the fixture publishes
// its own here. It must be set before a rule is created, because the constructor dereferences it
// unchecked.
TTestRuleLog* gLog = nullptr;

class TTestRule final : public TBizBase {
public:
    // Constructor and destructor form a pair, so Live is back at 0 once a dispatcher has released
    // its rule, also after an exception.
    TTestRule(TFileDataHandler* fd, TBizClass cls) : TBizBase(fd, cls) { ++gLog->Live; }
    ~TTestRule() override { --gLog->Live; }
    bool DoApply(TSFRowItem* row, void*) override
    {
        ++gLog->Applied;
        gLog->McChanged = IsChangedField(FFileData->Fields().De.Mc);
        // Calls the public dispatcher with the rule's own ID while the rule is still active.
        // Applied was raised before this point, so a nested run that got through would show as a
        // count of 2.
        if (gLog->Reenter)
            gLog->ReentryResult = BizApplyOnFieldChange(FBizID, FFileData, row, FFieldChangeds);
        // Thrown after the counting, so a failed run is still counted in Applied.
        if (gLog->Throw)
            throw std::runtime_error("rule failed");
        return gLog->Result;
    }
    bool DoAfterCopyData(TSFRowItem*) override
    {
        ++gLog->CopyRuns;
        // Sampled during the call because the state is gone again when BizAfterCopyRows returns.
        gLog->SawCopyState = FFileData->BizStates().Contains(bsDataIsCopy);
        return true;
    }
};

// Descriptor that gets registered by address. The registry keeps that pointer, so the fixture owns
// the object and clears the registry before it dies.
class TTestRuleClass final : public TBizClassDesc {
public:
    std::unique_ptr<TBizBase> Create(TFileDataHandler* fd) const override
    {
        return std::make_unique<TTestRule>(fd, this);
    }
    bool CanApply(TSFRowItem* row, TFileDataHandler*) const override
    {
        return TdmlFileData::RowToFileType(row) == fotDe;
    }
    // Copies pass the same filter as edits, so a bill in a copied batch is skipped.
    bool CanApplyOfAfterCopyData(TSFRowItem* row, TFileDataHandler* fd) const override { return CanApply(row, fd); }
};

// Member order matters here: the project is built with the address of registry, while fs, the
// builder and the rows are taken from the project. Members are destroyed in reverse, so registry
// outlives the project.
struct BizClasses : PricingProjectTest {
    TTestRuleLog log;
    TTestRuleClass ruleClass;
    // The norm object computes the library name (De.OrigMc) the name rule reads.
    TFileDataImpRegistry registry = [] {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        return r;
    }();
    std::unique_ptr<TFileDataHandler> fd = NewProject(QStringLiteral("p.kys"), {}, &registry);
    const file_schema::TFields& fs = fd->Fields();
    TPricingProjectBuilder b {*fd};
    // Kind 1 is set on this row alone of the bill's ancestors; RowHelpers reads it back from a
    // bill further down.
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = 1});
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("101")), QStringLiteral("010101001001"), {.Mc = QStringLiteral("挖土方")});
    TSFRowItem* de = b.De(qd, QStringLiteral("01-1-1"), {.Kind = 1, .Mc = QStringLiteral("人工挖土方")});

    BizClasses()
    {
        gLog = &log;
    }
    ~BizClasses() override
    {
        // Runs in the destructor body, while ruleClass still exists. The registry is reached
        // through free functions and outlasts the fixture, so a leftover entry would point at a
        // destroyed descriptor in the next test.
        ClearBizRegistry();
        gLog = nullptr;
    }
    // The text lists row classes separated by semicolons, each with its fields separated by
    // commas. Tests that rely on posts call this before StartRules, because the listener tables
    // are filled from it when the extension data is built.
    void RegisterTestRule(const QString& notify = QStringLiteral("De=Mc,Bh;Qd=Sl"))
    {
        RegisterBiz({.ID = BizID_ZjHs, .ObjClass = &ruleClass, .Title = QStringLiteral("测试"), .EditNotify = notify});
    }
    // Starts the rules of the project: extension data, listener tables and the post hook.
    void StartRules()
    {
        // The assertion leaves this helper on failure, so the hook is not installed on a project
        // without extension data.
        ASSERT_NE(EnsureBizExtData(fd.get()), nullptr);
        HookBizFieldsChanged(*fd);
    }
    QString Mc(TSFRowItem* row) const { return row->GetPropAsString(fs.De.Mc); }
};

} // namespace

// The dispatchers differ in what they return when no rule is registered: those that report a
// rule's outcome give false, while the key update, the coefficient call and the batch copy give
// true.
TEST_F(BizClasses, EmptyRegistryDispatchersReportNoRuleAndChangeNothing)
{
    StartRules();
    TSFRowItem* fx = b.FxGlj(de, QStringLiteral("R00001"), {.Kind = 1});
    TFieldChangedData all;
    all.Row = de;
    // Fills the change record to its full capacity, so the dispatchers are also tried at the upper
    // bound of the item array.
    all.Count = TFieldChangedData::MaxItems;
    all.Items.fill(1);

    EXPECT_FALSE(BizAfterCopyRow(de));
    EXPECT_FALSE(BizAfterReadRow(de));
    EXPECT_FALSE(BizOnFieldsChanged(fd.get(), de, &all));
    EXPECT_FALSE(BizApplyOnFieldChange(BizID_ZjHs, fd.get(), de, &all));
    EXPECT_FALSE(BizReferChanged(BizID_CgSz, de));
    EXPECT_TRUE(BizUpdateGljKeyInfo(fd.get(), fx, nullptr));
    EXPECT_TRUE(BizApplyCgSzCzXs(de));
    EXPECT_FALSE(BizAfterRemoveChild(de, fx));
    // The null entry sits between two valid rows to show that a batch goes on past it.
    TSFRowItem* rows[] = {de, nullptr, qd};
    EXPECT_TRUE(BizAfterCopyRows(rows));

    EXPECT_EQ(Mc(de), QStringLiteral("人工挖土方"));
    EXPECT_FALSE(ReadDeMarks(de).Contains(dmMcTz));
    EXPECT_TRUE(fd->BizStates().IsEmpty());
    EXPECT_TRUE(diagnostics.entries.empty());
}

TEST_F(BizClasses, NilForeignControlledAndNotStartedRowsAreRefused)
{
    // Without extension data no rule may run.
    EXPECT_FALSE(CanRunBiz(fd.get()));
    // The same call returns true in the empty-registry test; the difference is that the extension
    // data does not exist yet.
    EXPECT_FALSE(BizApplyCgSzCzXs(de));
    StartRules();
    EXPECT_TRUE(CanRunBiz(fd.get()));
    EXPECT_FALSE(CanRunBiz(nullptr));

    auto other = NewProject(QStringLiteral("other.kys"));
    // A row of another project, passed below together with this project's handler. StartRules was
    // not called for that project.
    TSFRowItem* foreign = other->QtGc();
    TSFRowItem* controlled = b.De(qd, QStringLiteral("01-1-2"), {.Marks = {dmControled}});
    RegisterTestRule();
    // With this result a rule that ran by mistake would turn the expectations below from false to
    // true.
    log.Result = true;
    // The cast gives all three elements one type; a bare nullptr would stop the list's element
    // type from being deduced.
    for (TSFRowItem* row : {static_cast<TSFRowItem*>(nullptr), foreign, controlled}) {
        EXPECT_FALSE(BizAfterCopyRow(row));
        EXPECT_FALSE(BizAfterReadRow(row));
        EXPECT_FALSE(BizApplyOnFieldChange(BizID_ZjHs, fd.get(), row, nullptr));
        EXPECT_FALSE(BizAfterRemoveChild(row, de));
    }
    EXPECT_FALSE(BizApplyCgSzCzXs(controlled));
    EXPECT_EQ(log.Applied, 0);

    // A blank child, or a parent being deleted, runs nothing.
    TSFRowItem* blank = b.Blank(de, ClassId::FxGlj);
    EXPECT_FALSE(BizAfterRemoveChild(de, blank));
    TSFRowItem* fx = b.FxGlj(de, QStringLiteral("R1"));
    // The flag is put on the parent norm and not on the resource, so the refusal must come from
    // looking upwards. It is taken off again so the row is normal at teardown.
    de->RuntimeStatesRef().Include(rrtDeleting);
    EXPECT_FALSE(TbizDeMc::Adjust(fx));
    de->RuntimeStatesRef().Exclude(rrtDeleting);
}

// Follows a post from the hook through the listener table of the row's type to the rule, and
// checks which posts get through and what the rule sees as changed.
TEST_F(BizClasses, PostOfAListenedFieldRunsTheRuleOnceWithTheChangedFields)
{
    RegisterTestRule();
    StartRules();
    TBizExtFileData* ext = TBizBase::ExtData(fd.get());
    // A table exists just for the row types named in the registration text: De and Qd have one,
    // FxGlj has none.
    ASSERT_NE(ext->ListenerData->Items(rtDe), nullptr);
    ASSERT_NE(ext->ListenerData->Items(rtQd), nullptr);
    EXPECT_EQ(ext->ListenerData->Items(rtFxGlj), nullptr);
    // The two fields are Mc and Bh from the De part of the text.
    EXPECT_EQ(ext->ListenerData->Items(rtDe)->Items.at(0).Count, 2);

    b.Set(de, {{fs.De.Mc, QStringLiteral("机械挖土方")}});
    EXPECT_EQ(log.Applied, 1);
    EXPECT_TRUE(log.McChanged);
    // The instance made for this post has already been released, and the rule no longer counts as
    // active.
    EXPECT_EQ(log.Live, 0);
    EXPECT_FALSE(fd->BizActivated(BizID_ZjHs));

    // Bh is listened to, so the rule runs, but its question about Mc is now answered with no.
    b.Set(de, {{fs.De.Bh, QStringLiteral("01-1-9")}});
    EXPECT_EQ(log.Applied, 2);
    EXPECT_FALSE(log.McChanged);

    // Sl is registered for Qd, and listening is per row type, so the same field name on a norm
    // triggers nothing.
    b.Set(de, {{fs.De.Sl, 3.0}}); // not listened
    EXPECT_EQ(log.Applied, 2);

    // The handler may veto the rule.
    fd->OnBizChanging = [](TFileDataHandler&, int, TSFRowItem*, bool& allow) { allow = false; };
    b.Set(de, {{fs.De.Mc, QStringLiteral("又一个名称")}});
    EXPECT_EQ(log.Applied, 2);
}

TEST_F(BizClasses, RuleCannotReenterItselfAndCopiesRunInTheCopyState)
{
    RegisterTestRule();
    StartRules();
    log.Reenter = true;
    log.Result = true;
    // The outer call returns the rule's own result, true, and the nested one false, which tells
    // the two apart. Null change data is accepted.
    EXPECT_TRUE(BizApplyOnFieldChange(BizID_ZjHs, fd.get(), de, nullptr));
    EXPECT_FALSE(log.ReentryResult);
    EXPECT_EQ(log.Applied, 1);

    TSFRowItem* rows[] = {de, qd};
    EXPECT_TRUE(BizAfterCopyRows(rows));
    EXPECT_EQ(log.CopyRuns, 1); // the bill is not accepted
    EXPECT_TRUE(log.SawCopyState);
    EXPECT_FALSE(fd->BizStates().Contains(bsDataIsCopy));
}

// The exception must reach the caller, yet the instance, the activation and the project states
// have to be cleaned up on the way.
TEST_F(BizClasses, FailingRuleIsFreedAndLeavesTheProjectUsable)
{
    RegisterTestRule();
    StartRules();
    log.Throw = true;
    EXPECT_THROW(BizApplyOnFieldChange(BizID_ZjHs, fd.get(), de, nullptr), std::runtime_error);
    EXPECT_EQ(log.Live, 0);
    EXPECT_FALSE(fd->BizActivated(BizID_ZjHs));
    EXPECT_TRUE(fd->BizStates().IsEmpty());
    EXPECT_EQ(Mc(de), QStringLiteral("人工挖土方"));

    log.Throw = false;
    log.Result = true;
    // A leftover activation would make this second call look like re-entry and be refused.
    EXPECT_TRUE(BizApplyOnFieldChange(BizID_ZjHs, fd.get(), de, nullptr));
    EXPECT_EQ(log.Applied, 2);
}

TEST_F(BizClasses, ListenerTableLimitsAndBadRegistrations)
{
    // A 22nd listened field is reported and skipped.
    QStringList names;
    TSFClass* deClass = fd->Class(ClassId::De);
    for (int i = 0; i < deClass->Count() && names.size() < 22; ++i) {
        auto* field = static_cast<TSFRowField*>(deClass->Fields(i));
        // Takes the first 22 fields that have an edit index, one more than a listener entry can
        // hold.
        if (field->EditIndex() >= 0)
            names << field->FieldName();
    }
    ASSERT_EQ(names.size(), 22);
    RegisterTestRule(QStringLiteral("De=") + names.join(u','));
    StartRules();
    TRowObjListenerData* listeners = TBizBase::ExtData(fd.get())->ListenerData->Items(rtDe);
    EXPECT_EQ(listeners->Items.at(0).Count, 21);
    // One field too many gives one message, and the 21 before it stay listened to.
    ASSERT_EQ(diagnostics.texts().size(), 1);
    EXPECT_TRUE(diagnostics.texts().front().startsWith(QStringLiteral("定义的监听字段超出最大数量")));
    EXPECT_TRUE(diagnostics.texts().front().contains(QStringLiteral("src/biz/ubizClasses")));

    struct Bad {
        QString notify;
        QString message;
    };
    // The first and last texts begin with a valid part, so one bad part is enough to reject a
    // registration. The second shows that class names are case-sensitive; Glj is a known class but
    // has no row type.
    const Bad cases[] = {
        {QStringLiteral("De=Mc;Xyz=Mc"), QStringLiteral("注册监听行对象错误，Xyz类在文件对象中未定义!")},
        {QStringLiteral("de=Mc"), QStringLiteral("注册监听行对象错误，de类在文件对象中未定义!")},
        {QStringLiteral("De=Mc;Glj=Mc"), QStringLiteral("注册监听行对象错误，Glj 类型行TRowType未定义!")},
    };
    for (const Bad& c : cases) {
        auto project = NewProject(QStringLiteral("bad.kys"));
        // Each pass registers the same ID again, and the expected message quotes the text of this
        // pass, so the newest registration has to be the one that is read.
        RegisterTestRule(c.notify);
        try {
            EnsureBizExtData(project.get());
            ADD_FAILURE() << c.notify.toStdString();
        } catch (const EBizException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // A failed build leaves no half-filled extension data behind, and so the rules of that
        // project stay off.
        EXPECT_EQ(project->BizExtData, nullptr);
        EXPECT_FALSE(CanRunBiz(project.get()));
    }
}

TEST_F(BizClasses, RowHelpers)
{
    struct CommaCase {
        const char* item;
        const char* list;
        int pos;
        const char* rest;
    };
    // Positions count characters from 1, and 0 means not found: in "1,2,3" the item 3 starts at
    // character 5. Removing an item also takes one comma with it, and a missing item leaves the
    // list as it was.
    const CommaCase commaCases[] = {
        {"2", "1,2,3", 3, "1,3"},
        {"1", "1,2,3", 1, "2,3"},
        {"3", "1,2,3", 5, "1,2"},
        {"4", "1,2,3", 0, "1,2,3"},
        {"3", "3", 1, ""},
        {"1", "11,1", 4, "11"}, // a later whole item behind a longer one is found
        {"1", "11,21", 0, "11,21"},
    };
    for (const CommaCase& c : commaCases) {
        SCOPED_TRACE(std::string(c.item) + " in " + c.list);
        EXPECT_EQ(PosOfCommaItem(QString::fromUtf8(c.item), QString::fromUtf8(c.list)), c.pos);
        EXPECT_EQ(DeleteMarkedPart(QString::fromUtf8(c.item), QString::fromUtf8(c.list)), QString::fromUtf8(c.rest));
    }

    EXPECT_EQ(CompareAt4Dec(1.00004, 1.0), 0);
    EXPECT_EQ(CompareAt4Dec(1.0002, 1.0), 1);
    EXPECT_EQ(CompareAt4Dec(0.9997, 1.0), -1);

    TBizBase biz(fd.get(), nullptr);
    // The step is the whole part of 100 divided by the total: 3 gives 33 and 200 gives 0. Zero and
    // negative totals fall back to 1.
    for (auto [total, step] : {std::pair {0, 1}, {3, 33}, {200, 0}, {-5, 1}}) {
        biz.UpdateTotalStep(total);
        EXPECT_EQ(biz.FStepVal, step) << total;
    }

    // The kind comes from the nearest ancestor that has one.
    TSFRowItem* plainQd = b.Qd(b.Fb(dw, QStringLiteral("102")), QStringLiteral("010101001002"));
    EXPECT_EQ(TBizBase::GetRowKind(plainQd), 1);
    EXPECT_EQ(TBizBase::GetRowProKind(plainQd), 0);
    EXPECT_EQ(TBizBase::GetRowKind(nullptr), 0);

    TRowItemList list;
    list.FillChildren(de);
    EXPECT_EQ(list.Count(), 0);
    list.Add(qd);
    list.Add(plainQd);
    // An unknown field name leaves the list untouched instead of emptying it; the next call then
    // removes the row whose Mc differs.
    list.RemoveOtherRows(QStringLiteral("NoSuchField"), 1);
    EXPECT_EQ(list.Count(), 2);
    list.RemoveOtherRows(QStringLiteral("Mc"), QStringLiteral("挖土方"));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetRows(0), qd);

    EXPECT_EQ(RowTypeOfName(QStringLiteral("FyXm")), rtFyXm);
    EXPECT_EQ(RowTypeOfName(QStringLiteral("de")), rtUnknown);
    EXPECT_EQ(GetRowType(de), rtDe);
    EXPECT_EQ(TBizBase::GetFbFxRow(dw), b.FbFx(dw));
    EXPECT_THROW(TBizBase::GetFbFxRow(nullptr), EBizException);
    // The resource hangs below a norm that is itself a child of de, and the search goes on to the
    // outermost norm.
    EXPECT_EQ(GetMasterDeRow(b.FxGlj(b.De(de, QStringLiteral("01-1-1.1")), QStringLiteral("R2"))), de);
    EXPECT_TRUE(diagnostics.entries.empty());
}

TEST_F(BizClasses, LibraryRowsByKindUseTheRulePrefix)
{
    host->AddLibrary(jgk2kDe, {QStringLiteral("7#1ZM"), QStringLiteral("7#2CZ"), QStringLiteral("7#9X")});
    struct KeyCase {
        TBizID id;
        const char* code;
        const char* prefix;
        const char* key;
    };
    // The key is the kind, a prefix and the code. With an empty prefix the rule ID supplies it:
    // kind 7 and ZM under BizID_ZmXs give "7#1ZM". A given prefix replaces it, so "#9" and X give
    // "7#9X".
    const KeyCase cases[] = {
        {BizID_ZmXs, "ZM", "", "7#1ZM"},
        {BizID_CzXs, "CZ", "", "7#2CZ"},
        {BizID_CzXs, "X", "#9", "7#9X"},
    };
    for (const KeyCase& c : cases) {
        TBizBase biz(fd.get(), nullptr);
        biz.FBizID = c.id;
        TSFRowItem* row = biz.FindOfBaseByProKind(QString::fromUtf8(c.code), 7, QString::fromUtf8(c.prefix), int(jgk2kDe));
        ASSERT_NE(row, nullptr) << c.key;
        // Compares pointers: the result is the library's own row, not a copy.
        EXPECT_EQ(row, host->LibraryRow(jgk2kDe, QString::fromUtf8(c.key)));
    }
    TBizBase biz(fd.get(), nullptr);
    EXPECT_EQ(biz.FindOfBaseByProKind(QStringLiteral("ZM"), 0, {}, int(jgk2kDe)), nullptr);
    EXPECT_EQ(biz.FindOfBase(QString(), int(jgk2kDe)), nullptr);
    // The two refused lookups report one message each, which also shows that the successful ones
    // above reported nothing.
    EXPECT_EQ(diagnostics.texts().size(), 2);
    EXPECT_TRUE(diagnostics.texts().value(0).startsWith(QStringLiteral("需要传入专业")));
    EXPECT_TRUE(diagnostics.texts().value(1).startsWith(QStringLiteral("没有传入Key")));
}
