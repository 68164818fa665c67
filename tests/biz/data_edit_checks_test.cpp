// Edit checks and their container, data editors and the business-object list of a project.
#include "ubizDataFileClasses.h"

#include "core/dataset_test_helpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A check that writes each question it is asked into a shared log as "<name>.<question>", and
// answers as its settings say.
class TRecordingCheck : public TbizDataEditCheck {
public:
    // The log is kept by reference and written to from the destructor as well, so a test has to
    // declare it before the container that holds the checks. Without an id the check keeps 0, the
    // same as a plain TbizDataEditCheck.
    TRecordingCheck(QStringList& log, QString name, int id = 0)
        : FLog(log)
        , FName(std::move(name))
    {
        FID = id;
    }
    // The entry appears when the last shared_ptr lets go, which is how the tests see the moment of
    // release.
    ~TRecordingCheck() override { FLog << FName + ".freed"; }

    bool RefuseDelete = false;
    bool RefuseCellEdit = false;
    bool AllowCellEdit = false; // overrides an earlier refusal
    bool ActionAnswer = true;
    // Runs inside RowEdit after the question is logged; lets a test change the container while it
    // is still asking.
    std::function<void()> OnRowEdit;

    bool CanAction(TbizActionGroup group) override
    {
        FLog << FName + ".CanAction" + QString::number(int(group));
        return ActionAnswer;
    }
    void RowEdit(TFileObjType rowType, const QString& fieldName, bool& allow) override
    {
        // Logs the flag as it arrives, 1 or 0, so the entry shows what earlier checks left in it.
        FLog << QStringLiteral("%1.RowEdit(%2,%3,%4)").arg(FName).arg(int(rowType)).arg(fieldName).arg(allow);
        if (OnRowEdit)
            OnRowEdit();
    }
    void CellEdit(TSBaseRowItem*, TSRowField*, bool& allow) override
    {
        FLog << QStringLiteral("%1.CellEdit(%2)").arg(FName).arg(allow);
        if (RefuseCellEdit)
            allow = false;
        // Tested after the refusal and not as its else, so with both settings on the answer is
        // true.
        if (AllowCellEdit)
            allow = true;
    }
    void Delete(TSBaseRowItem* row, bool& allow) override
    {
        FLog << QStringLiteral("%1.Delete(%2)").arg(FName, TMockGrid::Name(row));
        if (RefuseDelete)
            allow = false;
    }
    void Move(TSBaseRowItem*, TSBaseRowItem*, bool&) override { FLog << FName + ".Move"; }
    void AddRows(TFileObjTypes rowTypes, bool&) override
    {
        // The count is taken before the set is changed. If the checks shared one set, the second
        // check would log 3 rather than 2 for {fotQd, fotDe}.
        FLog << QStringLiteral("%1.AddRows(%2)").arg(FName).arg(rowTypes.Count());
        rowTypes.Include(fotFb); // the next check still gets the caller's set
    }

private:
    QStringList& FLog;
    QString FName;
};

// Rows named by their Code, for the delete questions.
struct TRows {
    TMemDataSet ds;
    // Destroyed before ds, which made the rows it points at.
    TSFRowItems rows;
    TRows()
    {
        TSClass* cls = AddItemClass(ds);
        TMemRowItem* root = ds.OpenWithRoot(cls);
        for (const char* code : {"r1", "r2"}) {
            TMemRowItem* row = ds.Add(root, cls);
            row->SetPropAsStringByName("Code", code);
            rows.Add(row);
        }
    }
};

// Asks every question of a check with `allow` set to `start`; answers the flags after each.
QList<bool> AskAll(IbizDataEditCheck& check, bool start, const TSFRowItems& rows)
{
    QList<bool> after;
    // Gives each question its own flag set to start, so a change made by one cannot hide in the
    // next result.
    const auto ask = [&](const std::function<void(bool&)>& question) {
        bool allow = start;
        question(allow);
        after << allow;
    };
    ask([&](bool& a) { check.CanWorkBiz(fwkTb, a, dgkTj); });
    ask([&](bool& a) { check.RowsEdit(rows, "Mc", a); });
    ask([&](bool& a) { check.RowEdit(fotQd, "Mc", a); });
    ask([&](bool& a) { check.RowEditOf(fotQd, "x", a); });
    ask([&](bool& a) { check.Edit(fotDe, ffnMc, a); });
    ask([&](bool& a) { check.CellEdit(nullptr, nullptr, a); });
    ask([&](bool& a) { check.Move(nullptr, nullptr, a); });
    ask([&](bool& a) { check.AddRows({fotQd}, a); });
    ask([&](bool& a) { check.Insert(int(fotDe), a, nullptr, 0); });
    ask([&](bool& a) { check.InsertChild(fotDe, a, nullptr, 0); });
    ask([&](bool& a) { check.Replace(nullptr, fotDe, a); });
    ask([&](bool& a) { check.ReplaceOfSrc(nullptr, nullptr, a); });
    ask([&](bool& a) { check.Delete(nullptr, a); });
    ask([&](bool& a) { check.DeleteRows(rows, a); });
    ask([&](bool& a) { check.DeleteRows(TSFRowItems(), a); });
    return after;
}

} // namespace

// The container without checks and the bare base class are put through the same list, since both
// stand behind IbizDataEditCheck. A new question in AskAll needs the 15 here raised as well.
TEST(DataEditChecks, WithoutChecksEveryQuestionLeavesTheFlagAlone)
{
    TRows rows;
    TbizDataEditCheckContainer container;
    TbizDataEditCheck base;
    for (IbizDataEditCheck* check :
        {static_cast<IbizDataEditCheck*>(&container), static_cast<IbizDataEditCheck*>(&base)}) {
        EXPECT_EQ(AskAll(*check, true, rows.rows), QList<bool>(15, true));
        EXPECT_EQ(AskAll(*check, false, rows.rows), QList<bool>(15, false));
        EXPECT_TRUE(check->CanAction(bagRow));
        EXPECT_EQ(check->GetID(), 0);
    }
}

// DeleteRows finishes all rows with one check before it turns to the next, and stops as soon as
// the flag is false. With "a" refusing, r1 ends it: "a" is not asked about r2 and "b" is not asked
// at all.
TEST(DataEditChecks, DeleteRefusalStopsDeleteRowsBeforeTheNextCheck)
{
    TRows rows;
    QStringList log;
    TbizDataEditCheckContainer container;
    auto first = std::make_shared<TRecordingCheck>(log, "a");
    first->RefuseDelete = true;
    container.ContainerAdd(first);
    container.ContainerAdd(std::make_shared<TRecordingCheck>(log, "b"));

    bool allow = true;
    container.DeleteRows(rows.rows, allow);
    EXPECT_FALSE(allow);
    EXPECT_EQ(log, QStringList({"a.Delete(r1)"}));

    log.clear();
    first->RefuseDelete = false;
    allow = true;
    container.DeleteRows(rows.rows, allow);
    EXPECT_TRUE(allow);
    EXPECT_EQ(log, QStringList({"a.Delete(r1)", "a.Delete(r2)", "b.Delete(r1)", "b.Delete(r2)"}));

    log.clear();
    allow = false; // refused before: nobody is asked
    container.DeleteRows(rows.rows, allow);
    container.Delete(rows.rows[0], allow); // a single delete asks everyone
    EXPECT_EQ(log, QStringList({"a.Delete(r1)", "b.Delete(r1)"}));
}

// One flag travels through the checks by reference and CellEdit does not stop at false, so the
// last check to write it decides. Here "a" receives 1 and clears it, then "b" receives 0.
TEST(DataEditChecks, LaterChecksSeeAndMayOverrideAnEarlierRefusal)
{
    QStringList log;
    TbizDataEditCheckContainer container;
    auto first = std::make_shared<TRecordingCheck>(log, "a");
    auto second = std::make_shared<TRecordingCheck>(log, "b");
    first->RefuseCellEdit = true;
    container.ContainerAdd(first);
    container.ContainerAdd(second);

    bool allow = true;
    container.CellEdit(nullptr, nullptr, allow);
    EXPECT_FALSE(allow);
    EXPECT_EQ(log, QStringList({"a.CellEdit(1)", "b.CellEdit(0)"}));

    second->AllowCellEdit = true;
    allow = true;
    container.CellEdit(nullptr, nullptr, allow);
    EXPECT_TRUE(allow);
}

// CanAction returns an answer instead of passing a flag, and a false ends the round: "c" is absent
// from the second log.
TEST(DataEditChecks, CanActionStopsAtTheFirstFalse)
{
    QStringList log;
    TbizDataEditCheckContainer container;
    for (const char* name : {"a", "b", "c"})
        container.ContainerAdd(std::make_shared<TRecordingCheck>(log, name));
    EXPECT_TRUE(container.CanAction(bagField));
    EXPECT_EQ(log, QStringList({"a.CanAction3", "b.CanAction3", "c.CanAction3"}));

    log.clear();
    auto refusing = std::make_shared<TRecordingCheck>(log, "x");
    refusing->ActionAnswer = false;
    TbizDataEditCheckContainer second;
    second.ContainerAdd(std::make_shared<TRecordingCheck>(log, "a"));
    second.ContainerAdd(refusing);
    second.ContainerAdd(std::make_shared<TRecordingCheck>(log, "c"));
    EXPECT_FALSE(second.CanAction(bagNode));
    EXPECT_EQ(log, QStringList({"a.CanAction1", "x.CanAction1"}));
}

// TRecordingCheck does not override Edit, so the entries show Edit ending in RowEdit with the
// field kind turned into its name. ffnZbj arrives as "Hz_Zbj", not "Zbj"; 20 and 21 are the
// ordinals of fotQd and fotDe.
TEST(DataEditChecks, EditAsksRowEditWithTheFieldName)
{
    QStringList log;
    TbizDataEditCheckContainer container;
    container.ContainerAdd(std::make_shared<TRecordingCheck>(log, "a"));
    bool allow = true;
    container.Edit(fotQd, ffnMc, allow);
    container.Edit(fotDe, ffnZbj, allow);
    EXPECT_EQ(log, QStringList({"a.RowEdit(20,Mc,1)", "a.RowEdit(21,Hz_Zbj,1)"}));
}

TEST(DataEditChecks, MoveAndAddRowsReachEveryCheck)
{
    QStringList log;
    TbizDataEditCheckContainer container;
    container.ContainerAdd(std::make_shared<TRecordingCheck>(log, "a"));
    container.ContainerAdd(std::make_shared<TRecordingCheck>(log, "b"));
    bool allow = true;
    container.Move(nullptr, nullptr, allow);
    container.AddRows({fotQd, fotDe}, allow);
    EXPECT_EQ(log, QStringList({"a.Move", "b.Move", "a.AddRows(2)", "b.AddRows(2)"}));
}

// Four registrations, three of them with id 7, leave only "k". The check "t" is registered on both
// sides of "u", so it loses its last owner after "u" does and logs one release for two removals.
TEST(DataEditChecks, RemoveTakesEveryCheckOfTheIdAndReleasesIt)
{
    QStringList log;
    TbizDataEditCheckContainer container;
    auto twice = std::make_shared<TRecordingCheck>(log, "t", 7);
    container.ContainerAdd(twice);
    container.ContainerAdd(std::make_shared<TRecordingCheck>(log, "k", 8));
    container.ContainerAdd(std::make_shared<TRecordingCheck>(log, "u", 7));
    container.ContainerAdd(twice);
    // Watches "t" without owning it; a shared_ptr kept here would hold the check alive.
    const std::weak_ptr<IbizDataEditCheck> watch = twice;
    twice.reset();

    container.ContainerRemove(7);
    EXPECT_EQ(container.Count(), 1);
    EXPECT_TRUE(watch.expired());
    container.ContainerRemove(99);
    EXPECT_EQ(container.Count(), 1);
    EXPECT_EQ(log, QStringList({"u.freed", "t.freed"}));
}

TEST(DataEditChecks, ACheckMayRemoveItselfWhileAnswering)
{
    QStringList log;
    TbizDataEditCheckContainer container;
    auto self = std::make_shared<TRecordingCheck>(log, "s", 5);
    // The callback changes the container in the middle of its own RowEdit round; "b" has id 0 and
    // is not touched by the removal.
    self->OnRowEdit = [&container] { container.ContainerRemove(5); };
    container.ContainerAdd(self);
    container.ContainerAdd(std::make_shared<TRecordingCheck>(log, "b"));
    // With the test's own pointer still held, "s.freed" would not be logged before the log is
    // compared.
    self.reset();

    bool allow = true;
    container.RowEdit(fotQd, "Mc", allow);
    // The question still reaches the checks registered when it was asked; the removed one is
    // released once the question is answered.
    EXPECT_EQ(log, QStringList({"s.RowEdit(20,Mc,1)", "b.RowEdit(20,Mc,1)", "s.freed"}));
    EXPECT_EQ(container.Count(), 1);
}

namespace {

class TLoggingEditor : public TbizDataEditor {
public:
    TLoggingEditor(QStringList& log, QString name)
        : FLog(log)
        , FName(std::move(name))
    {
    }
    ~TLoggingEditor() override { FLog << FName + ".freed"; }

protected:
    void DoDataBlockLoaded(TSBaseRowItem* parent) override
    {
        FLog << FName + ".loaded" + (parent ? "" : "(nil)");
    }
    QStringList& FLog;
    QString FName;
};

class TOtherEditor : public TLoggingEditor {
public:
    using TLoggingEditor::TLoggingEditor;
};

// Has no base class and no virtual destructor, so TbizDataImpList can free it correctly only by
// remembering the type it was added with.
class TObjectLogged {
public:
    TObjectLogged(QStringList& log, QString name)
        : FLog(log)
        , FName(std::move(name))
    {
    }
    ~TObjectLogged() { FLog << FName + ".freed"; }

private:
    QStringList& FLog;
    QString FName;
};

} // namespace

TEST(DataEditors, ListTellsInOrderAndFreesLastToFirst)
{
    QStringList log;
    {
        TbizDataEditorList list;
        // A null editor is turned down with -1 and uses no index: the next Add still answers 0.
        EXPECT_EQ(list.Add(nullptr), -1);
        EXPECT_EQ(list.Add(std::make_unique<TLoggingEditor>(log, "a")), 0);
        EXPECT_EQ(list.Add(std::make_unique<TOtherEditor>(log, "b")), 1);
        EXPECT_EQ(list.Add(std::make_unique<TLoggingEditor>(log, "c")), 2);
        EXPECT_EQ(list.GetCount(), 3);

        EXPECT_EQ(list.IndexOf<TLoggingEditor>(), 0); // a descendant counts
        EXPECT_EQ(list.IndexOf<TOtherEditor>(), 1);
        EXPECT_EQ(list.IndexOf<TbizDataEditorList>(), -1);

        list.DataBlockLoaded(nullptr);
        EXPECT_EQ(log, QStringList({"a.loaded(nil)", "b.loaded(nil)", "c.loaded(nil)"}));
        log.clear();

        // Remove passes ownership to the caller, so the editor outlives its place in the list; a
        // second Remove finds none and gives an empty pointer.
        std::unique_ptr<TbizDataEditor> taken = list.Remove<TOtherEditor>();
        ASSERT_TRUE(taken);
        EXPECT_TRUE(log.isEmpty()); // handed out, not freed
        EXPECT_EQ(list.GetCount(), 2);
        EXPECT_FALSE(list.Remove<TOtherEditor>());
        EXPECT_EQ(list.IndexOf<TOtherEditor>(), -1);
        // Coming back puts "b" at the end, not in its old slot. The order is then a, c, b, d,
        // freed from the back as d, b, c, a.
        list.Add(std::move(taken));
        list.Add(std::make_unique<TLoggingEditor>(log, "d"));
    }
    EXPECT_EQ(log, QStringList({"d.freed", "b.freed", "c.freed", "a.freed"}));
}

// Unlike the editor list, this one frees from the front.
TEST(DataEditors, ObjectListFreesInListOrder)
{
    QStringList log;
    int owner = 0;
    {
        TbizDataImpList list(&owner);
        EXPECT_EQ(list.Owner(), &owner);
        for (const char* name : {"a", "b", "c"})
            list.Add(std::make_unique<TObjectLogged>(log, name));
        // The empty pointer is not stored, so Count is 3 + 1 = 4.
        list.Add(std::unique_ptr<TObjectLogged>());
        list.Add(std::make_unique<TLoggingEditor>(log, "e"));
        EXPECT_EQ(list.Count(), 4);
    }
    EXPECT_EQ(log, QStringList({"a.freed", "b.freed", "c.freed", "e.freed"}));
}
