// The undo/redo manager: transactions, the limit of 20, log stream rotation, replay order,
// events, collected failures and what a damaged log does to the stacks.
#include "undo_test_helpers.h"

#include "uFakeFileSystem.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {

using namespace undotest;
using TSeekOrigin = TCommandStream::TSeekOrigin;

// Exercises the undo/redo manager through a test data set whose probe commands note the values
// they apply. Transactions log numbered changes, Undo and Redo replay them, and the tests compare
// the order of applied values, the recorded events and the stack counts. Failures are injected
// through the data set's fail and misread sets, its work path, or bytes patched into the log. The
// last part covers units of work, which group changes into one step or roll them back. The
// fixture's callbacks share one event list, so tests clear it before the part they check.
class UndoManagerTest : public ::testing::Test {
protected:
    UndoManagerTest()
    {
        fs.makeDirectories(QStringLiteral("/work"));
        mgr.SetOnStartTrans([this](const QString& caption, void* extData) {
            events.push_back(
                QStringLiteral("start ") + caption + (extData ? QStringLiteral(" ext") : QString()));
        });
        mgr.SetOnClearUndoRedo([this](bool isUndo) {
            events.push_back(isUndo ? QStringLiteral("clear undo") : QStringLiteral("clear redo"));
        });
        mgr.SetOnUndoRedoProgress([this](int percent) { progress.push_back(percent); });
        mgr.SetOnFinishUndoRedo([this](void* extData) {
            events.push_back(extData ? QStringLiteral("finish ext") : QStringLiteral("finish"));
        });
        data.Manager().SetOnBeginUndoRedo([this](bool isUndo) {
            // The command state is switched only for the length of a replay and put back by the
            // end handler, so a test that finds cdsGeneral after a failure knows the state was not
            // left behind.
            data.CmdState = isUndo ? cdsUndo : cdsRedo;
            events.push_back(isUndo ? QStringLiteral("begin undo") : QStringLiteral("begin redo"));
        });
        data.Manager().SetOnEndUndoRedo([this] {
            data.CmdState = cdsGeneral;
            events.push_back(QStringLiteral("end"));
        });
    }

    // Runs an undo or redo that must fail, returning the failure's text.
    template <typename E = Exception> QString failingStep(bool isUndo)
    {
        // Only E is caught here. Naming DeSerializeException therefore also checks the type, since
        // any other exception leaves the helper and fails the test.
        try {
            isUndo ? mgr.Undo() : mgr.Redo();
        } catch (const E& e) {
            return e.Message();
        }
        ADD_FAILURE() << "no failure";
        // The empty text makes the caller's comparison fail as well, next to the failure added
        // above.
        return {};
    }

    // Overwrites bytes of the undo stack's current stream at `pos`, keeping its position.
    void patchUndoLog(int64_t pos, const void* bytes, int32_t count)
    {
        TCommandStream& stream = *data.Manager().Stack(true).CurrentStream();
        // The position is the end of the log, from which offsets are counted back, so it has to be
        // restored after the patch.
        const int64_t end = stream.Position();
        stream.Seek(pos, TSeekOrigin::soBeginning);
        stream.Write(bytes, count);
        stream.Seek(end, TSeekOrigin::soBeginning);
    }

    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    TUndoTestDataSet data {QStringLiteral("/work")};
    // A reference into data, which must therefore be declared first.
    ISCommandMgr& mgr = data.Mgr();
    std::vector<QString> events;
    std::vector<int> progress;
};

TEST_F(UndoManagerTest, EmptyStacksRefuseAndFireNoEvent)
{
    EXPECT_FALSE(mgr.CanUndo());
    EXPECT_FALSE(mgr.CanRedo());
    EXPECT_FALSE(mgr.Undo());
    EXPECT_FALSE(mgr.Redo());
    mgr.ClearUndoRedo();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(mgr.GetUndoRedoLimit(), 20);
}

TEST_F(UndoManagerTest, UndoReplaysBackwardsAndRedoForwards)
{
    data.Transaction({1, 2, 3});
    int ext = 0;
    mgr.StartTransaction(QStringLiteral("second"), &ext, nullptr);
    data.LogChange(4);
    // One cancel for each of the two transactions started; an edit still open is closed before a
    // new step begins.
    EXPECT_EQ(data.CancelEditCount, 2);

    events.clear();
    EXPECT_TRUE(mgr.Undo());
    EXPECT_TRUE(mgr.Undo());
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {4, 3, 2, 1}));
    // Undoing the second transaction replays 1 of 1 record, giving 100. The first has three
    // records: 1/3, 2/3 and 3/3 give 33, 66 and 100, rounded down.
    EXPECT_EQ(progress, (std::vector<int> {100, 33, 66, 100}));
    // The pointer passed to StartTransaction comes back in the finish event of the same step,
    // which is undone first here. Finish follows end, so the command state is already general by
    // then.
    EXPECT_EQ(
        events, (std::vector<QString> {"begin undo", "end", "finish ext", "begin undo", "end", "finish"}));
    EXPECT_FALSE(mgr.CanUndo());
    EXPECT_EQ(data.Manager().Stack(false).Count(), 2);

    data.Applied.clear();
    EXPECT_TRUE(mgr.Redo());
    EXPECT_TRUE(mgr.Redo());
    // Undo logged the reverses as 3, 2, 1, and walking that log backwards gives the original order
    // 1, 2, 3. The first transaction was undone last, so it is redone first.
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {1, 2, 3, 4}));
    EXPECT_FALSE(mgr.CanRedo());
    EXPECT_EQ(data.CmdState, cdsGeneral);

    data.Applied.clear();
    EXPECT_TRUE(mgr.Undo());
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {4}));
}

TEST_F(UndoManagerTest, TwentyFirstTransactionDropsTheOldest)
{
    for (int32_t i = 1; i <= 21; ++i)
        data.Transaction({i});
    EXPECT_EQ(data.Manager().Stack(true).Count(), 20);
    int undos = 0;
    while (mgr.CanUndo()) {
        ASSERT_TRUE(mgr.Undo());
        ++undos;
    }
    EXPECT_EQ(undos, 20);
    EXPECT_EQ(data.Applied.front(), 21);
    // Value 1 belonged to the transaction that the 21st pushed out, so the last undo applies 2.
    EXPECT_EQ(data.Applied.back(), 2);
    EXPECT_FALSE(mgr.Undo());
}

TEST_F(UndoManagerTest, TenTransactionsShareAStreamAndTheFourthTenReusesTheFirst)
{
    TCommandStack& stack = data.Manager().Stack(true);
    std::vector<int32_t> streamOf;
    TCommandStream* first = nullptr;
    for (int32_t i = 1; i <= 31; ++i) {
        // Two different values in each transaction show both that the right one is replayed and
        // that its records keep their order.
        data.Transaction({i, -i});
        streamOf.push_back(stack.StreamIdx());
        if (i == 1)
            first = stack.CurrentStream();
    }
    // Transactions 1 to 10 give stream 0, 11 to 20 stream 1 and 21 to 30 stream 2; for 31, 30 / 10
    // = 3 and 3 % 3 = 0. By then the limit of 20 has dropped everything from stream 0, so emptying
    // it loses no transaction that can still be undone.
    for (int32_t i = 1; i <= 31; ++i)
        EXPECT_EQ(streamOf[size_t(i - 1)], ((i - 1) / 10) % 3) << "transaction " << i;
    EXPECT_EQ(stack.CurrentStream(), first) << "the first stream is reused, not replaced";
    EXPECT_EQ(stack.Newest().StartPos, 0) << "and emptied first";
    EXPECT_NE(stack.Stream(1), stack.Stream(2));

    // After 31 transactions the stack holds 12 to 31: 31 in stream 0, 21 to 30 in stream 2 and 12
    // to 20 in stream 1. The undo has to cross both stream borders, including the wrap from 0 back
    // to 2.
    for (int32_t i = 31; i >= 12; --i) {
        data.Applied.clear();
        ASSERT_TRUE(mgr.Undo());
        EXPECT_EQ(data.Applied, (std::vector<int32_t> {-i, i}));
    }
    EXPECT_FALSE(mgr.CanUndo());
    EXPECT_EQ(data.Manager().Stack(false).Count(), 20);
    for (int32_t i = 12; i <= 31; ++i) {
        data.Applied.clear();
        ASSERT_TRUE(mgr.Redo());
        EXPECT_EQ(data.Applied, (std::vector<int32_t> {i, -i}));
    }
}

TEST_F(UndoManagerTest, NewChangeAfterUndoClearsTheRedoStack)
{
    data.Transaction({1});
    mgr.Undo();
    ASSERT_TRUE(mgr.CanRedo());
    events.clear();
    data.Transaction({2});
    EXPECT_FALSE(mgr.CanRedo());
    // The start event comes before the redo history is cleared, and a listener may rely on that
    // order.
    EXPECT_EQ(events, (std::vector<QString> {"start Probe", "clear redo"}));

    events.clear();
    mgr.ClearUndoRedo();
    EXPECT_EQ(events, (std::vector<QString> {"clear undo"})) << "an empty stack is cleared silently";
}

TEST_F(UndoManagerTest, ChangesWithoutTransactionJoinTheNewestOrAreNotLogged)
{
    EXPECT_FALSE(data.LogChange(1)) << "no transaction at all";
    EXPECT_FALSE(mgr.CanUndo());
    data.Transaction({2});
    EXPECT_TRUE(data.LogChange(3));
    // Value 2 from the transaction and 3 logged after it share one step, so the single Undo below
    // applies both.
    EXPECT_EQ(data.Manager().Stack(true).Newest().RecordCount, 2);
    mgr.Undo();
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {3, 2}));
}

TEST_F(UndoManagerTest, LoggingOffLogsNothing)
{
    data.EnableLog = false;
    // Without a command there is nothing to do when logging is off, hence false. The same call
    // with a parameter returns true below, because the command runs even though no transaction is
    // begun.
    EXPECT_FALSE(mgr.StartTransaction(QStringLiteral("off"), nullptr, nullptr));
    EXPECT_FALSE(data.LogChange(1));
    EXPECT_FALSE(mgr.CanUndo());

    auto param = std::make_shared<TProbeParam>(&data, cdsGeneral, 5);
    EXPECT_TRUE(mgr.StartTransaction(QStringLiteral("off"), nullptr, param)) << "the command still runs";
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {5}));
    EXPECT_FALSE(mgr.CanUndo());
    EXPECT_EQ(data.CancelEditCount, 0);
}

TEST_F(UndoManagerTest, ExecuteLogsTheReverseAndRefusesNesting)
{
    std::vector<bool> nested;
    data.OnExecute = [&](int32_t value) {
        // Called while command 1 is still executing. The test on the value keeps 99 from nesting
        // further if it were ever accepted.
        if (value == 1)
            nested.push_back(mgr.Execute(std::make_shared<TProbeParam>(&data, cdsGeneral, 99)));
    };
    auto param = std::make_shared<TProbeParam>(&data, cdsGeneral, 1);
    EXPECT_TRUE(mgr.StartTransaction(QStringLiteral("exec"), nullptr, param));
    EXPECT_EQ(nested, std::vector<bool> {false});
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {1}));
    EXPECT_EQ(data.Manager().Stack(true).Newest().RecordCount, 1);

    std::vector<bool> insideReplay;
    data.OnExecute = [&](int32_t value) {
        // Runs inside the undo's replay. Each call must be turned down by its return value and not
        // by an exception, which would be collected as a failure of the replayed command.
        nested.push_back(mgr.Execute(std::make_shared<TProbeParam>(&data, cdsGeneral, 99)));
        insideReplay.push_back(data.LogChange(value + 100));
        insideReplay.push_back(mgr.StartTransaction(QStringLiteral("inside"), nullptr, nullptr));
    };
    EXPECT_TRUE(mgr.Undo());
    EXPECT_EQ(nested, (std::vector<bool> {false, false})) << "no nesting inside a replay either";
    EXPECT_EQ(insideReplay, (std::vector<bool> {false, false})) << "nothing logged under the walk";
    // The replay's own reverse record is still written, as redo is possible; only calls made from
    // within a command are refused.
    EXPECT_TRUE(mgr.CanRedo());
    EXPECT_FALSE(mgr.CanUndo());

    try {
        // Outside a replay, a parameter made for the undo state is a caller's error and throws,
        // unlike a nested call, which returns false.
        mgr.Execute(std::make_shared<TProbeParam>(&data, cdsUndo, 2));
        ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Error Command State!"));
    }
}

// Failing commands do not stop the replay: the others run, the transaction is used up and one
// failure carrying every message reaches the caller after the end events.
TEST_F(UndoManagerTest, FailingCommandsAreCollectedIntoOneFailure)
{
    data.Transaction({1, 2, 3});
    data.FailOnExecute = {1, 3};
    events.clear();
    // The messages follow the replay order, 3 before 1, each preceded by a carriage return.
    EXPECT_EQ(failingStep(true), QStringLiteral("\rProbe 3 failed\rProbe 1 failed"));
    EXPECT_EQ(events, (std::vector<QString> {"begin undo", "end", "finish"}));
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {2}));
    EXPECT_FALSE(mgr.CanUndo());
    ASSERT_TRUE(mgr.CanRedo());
    // Only command 2 ran, so only its reverse is there to redo. Redoing 1 or 3 would repeat
    // changes that were never taken back.
    EXPECT_EQ(data.Manager().Stack(false).Newest().RecordCount, 1);

    data.Applied.clear();
    data.FailOnExecute.clear();
    EXPECT_TRUE(mgr.Redo());
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {2}));
}

TEST_F(UndoManagerTest, RecordThatFailsToReadIsSkippedWhenReadExactly)
{
    data.Transaction({1, 2, 3});
    data.FailOnRead = {2};
    // Record 2 fails but consumes exactly its own bytes, so the position of the record before it
    // is still known and the replay goes on to 1.
    EXPECT_EQ(failingStep(true), QStringLiteral("\rProbe 2 unreadable"));
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {3, 1}));
    EXPECT_TRUE(mgr.CanRedo());
}

TEST_F(UndoManagerTest, RecordNotReadBackExactlyClearsBothStacks)
{
    struct Case {
        const char* name;
        std::set<int32_t> misread, failOnRead, failOnExecute;
        QString text;
    };
    const Case cases[] = {
        {"short read", {2}, {}, {}, QStringLiteral("\rDeSerialize Command Error!")},
        {"short read after a failed command", {2}, {}, {3},
            QStringLiteral("\rProbe 3 failed\rDeSerialize Command Error!")},
    };
    for (const Case& c : cases) {
        data.Transaction({7});
        mgr.Undo();
        data.Transaction({1});
        // The step {1} below the damaged one is there to show that the whole stack is cleared, not
        // just the transaction that could not be read.
        data.Transaction({1, 2, 3});
        data.MisreadOnRead = c.misread;
        data.FailOnExecute = c.failOnExecute;
        events.clear();
        EXPECT_EQ(failingStep<DeSerializeException>(true), c.text) << c.name;
        EXPECT_FALSE(mgr.CanUndo()) << c.name;
        EXPECT_FALSE(mgr.CanRedo()) << c.name;
        // Clear redo fires although the setup left no redo history: an empty stack is cleared
        // silently, so the undo must already have begun its redo transaction. Both clears come
        // before end, so a listener is still inside the replay when it hears of them.
        EXPECT_EQ(events, (std::vector<QString> {"begin undo", "clear undo", "clear redo", "end", "finish"}))
            << c.name;
        // The injected failures must go before the next case logs its own transactions and before
        // the closing check that the log works again.
        data.MisreadOnRead.clear();
        data.FailOnExecute.clear();
    }
    // The log is usable again afterwards.
    data.Applied.clear();
    data.Transaction({5});
    EXPECT_TRUE(mgr.Undo());
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {5}));
}

TEST_F(UndoManagerTest, ReadPastTheRecordIsRefused)
{
    data.Transaction({1});
    data.PayloadPadding = 64; // the reader now wants more than the record holds
    // The record was written with the smaller padding. Reading must stop at the record's border
    // instead of running on into its back-pointer and whatever follows.
    EXPECT_EQ(failingStep<DeSerializeException>(true),
        QStringLiteral("\rDeSerialize Command Error!\rRead CommandParam out of range!"));
    EXPECT_FALSE(mgr.CanUndo());
}

TEST_F(UndoManagerTest, DamagedLogClearsBothStacks)
{
    struct Case {
        const char* name;
        int64_t offsetFromEnd; // where the patch goes, counted back from the end of the log
        int64_t value;
        int32_t width;
        QString text;
    };
    // One record: class identity (4), value (4), padding (4), back-pointer (8) = 20 bytes.
    const Case cases[] = {
        {"back-pointer before the transaction", 8, -1, 8, QStringLiteral("\rUndoRedo Error!")},
        {"back-pointer past the record", 8, 1000, 8, QStringLiteral("\rUndoRedo Error!")},
        {"unknown command class", 20, 0x7ffffff0, 4, QStringLiteral("\rDeSerialize Command Error!")},
    };
    for (const Case& c : cases) {
        data.Transaction({1});
        TCommandStream& stream = *data.Manager().Stack(true).CurrentStream();
        // In little-endian order the low bytes come first, so a width of 4 writes the right half
        // of the value: 0x7ffffff0 goes out as f0 ff ff 7f.
        const int64_t le = qToLittleEndian(c.value);
        // Counting back 8 bytes hits the back-pointer, and 20 the class identity at the start of
        // the record. A back-pointer is valid only within its transaction, so both -1 and 1000 are
        // refused before anything is read through them.
        patchUndoLog(stream.Position() - c.offsetFromEnd, &le, c.width);
        EXPECT_EQ(failingStep(true), c.text) << c.name;
        EXPECT_FALSE(mgr.CanUndo()) << c.name;
        EXPECT_FALSE(mgr.CanRedo()) << c.name;
    }
}

TEST_F(UndoManagerTest, FailedWriteDropsTheHalfWrittenRecord)
{
    data.Transaction({1});
    data.FailOnWrite = {2};
    EXPECT_THROW(data.LogChange(2), Exception);
    // This record must begin where the failed one began. If the partial bytes stayed, its
    // back-pointer chain would lead into them, and the undo below would not go from 3 straight to
    // 1.
    data.LogChange(3);
    EXPECT_EQ(data.Manager().Stack(true).Newest().RecordCount, 2);
    EXPECT_TRUE(mgr.Undo());
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {3, 1}));
}

TEST_F(UndoManagerTest, UnusableWorkFolderFailsWithoutChangingTheStacks)
{
    data.WorkPath = QStringLiteral("/missing");
    // The folder is first needed when a transaction opens its log stream, so a bad path shows up
    // here and not when the data set is built.
    EXPECT_THROW(mgr.StartTransaction(QStringLiteral("t"), nullptr, nullptr), platform::FileSystemError);
    EXPECT_FALSE(mgr.CanUndo());

    // An undo whose redo transaction cannot begin leaves its transaction in place.
    data.WorkPath = QStringLiteral("/work");
    data.Transaction({1});
    data.WorkPath = QStringLiteral("/missing");
    // The undo stack already has its stream, but the redo stack needs its first one and cannot
    // create it. The redo transaction has to begin before anything is replayed; otherwise changes
    // would be taken back with no way to redo them.
    EXPECT_THROW(mgr.Undo(), Exception);
    EXPECT_TRUE(mgr.CanUndo());
    EXPECT_TRUE(data.Applied.empty());
    EXPECT_EQ(data.CmdState, cdsGeneral);
}

TEST_F(UndoManagerTest, LongTransactionSpillsToTheArchiveAndReplaysCompletely)
{
    data.PayloadPadding = 1000;
    mgr.StartTransaction(QStringLiteral("big"), nullptr, nullptr);
    for (int32_t i = 0; i < 3000; ++i) // about 3 MB: beyond the 1 MiB ring of an undo stream
        data.LogChange(i);
    // A size above zero proves that part of the log left the ring, so the replay below has to read
    // its oldest records back from the archive.
    EXPECT_GT(data.Manager().Stack(true).CurrentStream()->ArchiveSize(), 0);
    EXPECT_TRUE(mgr.Undo());
    ASSERT_EQ(data.Applied.size(), 3000u);
    EXPECT_EQ(data.Applied.front(), 2999);
    EXPECT_EQ(data.Applied.back(), 0);
    // The limit is five blocks for the whole manager, although undo and redo have by now each
    // logged about 3 MB.
    EXPECT_LE(data.Manager().MemoryUsed(), 4 * TCommandStream::BlockSize + 1 * TCommandStream::BlockSize);
    data.Applied.clear();
    EXPECT_TRUE(mgr.Redo());
    EXPECT_EQ(data.Applied.back(), 2999);
}

// ---- units of work

// n transactions logging 1..n, the newest k of them undone.
void buildHistory(TUndoTestDataSet& d, int32_t n, int32_t k)
{
    for (int32_t i = 1; i <= n; ++i)
        d.Transaction({i});
    // ASSERT_TRUE returns from the function on failure and so needs a void one; walkHistory
    // returns a value and has to use EXPECT_TRUE.
    for (int32_t i = 0; i < k; ++i)
        ASSERT_TRUE(d.Mgr().Undo());
    d.Applied.clear();
}

// What redoing everything and then undoing everything replays: the history as a user walks it.
std::vector<int32_t> walkHistory(TUndoTestDataSet& d)
{
    d.Applied.clear();
    // The walk changes the history: it ends with everything undone, so it belongs after the checks
    // on the stack counts.
    while (d.Mgr().CanRedo())
        EXPECT_TRUE(d.Mgr().Redo());
    while (d.Mgr().CanUndo())
        EXPECT_TRUE(d.Mgr().Undo());
    return d.Applied;
}

// The walk of buildHistory(n, k): the undone ones redone in order, then all that the ring
// holds undone, newest first.
std::vector<int32_t> expectedWalk(int32_t n, int32_t k)
{
    std::vector<int32_t> values;
    for (int32_t i = n - k + 1; i <= n; ++i)
        values.push_back(i);
    // For n = 22 and k = 1 the walk redoes 22, then undoes 22 down to 22 - 20 + 1 = 3. For n = 3
    // the lower bound is 1, and for n = 0 neither loop adds a value.
    for (int32_t i = n; i >= std::max(1, n - TCommandStack::Limit + 1); --i)
        values.push_back(i);
    return values;
}

// A unit that opens others and calls StartTransaction is one step: the inner ones begin
// nothing, Undo and Redo wait for it, and its commit ends the redo history.
TEST_F(UndoManagerTest, NestedUnitsAndTransactionsBecomeOneStep)
{
    buildHistory(data, 2, 1);
    events.clear();
    {
        TSUndoTransaction outer(&mgr, QStringLiteral("import"));
        ASSERT_TRUE(outer.Logged());
        data.LogChange(10);
        {
            TSUndoTransaction inner(&mgr, QStringLiteral("merge"));
            EXPECT_TRUE(inner.Logged());
            // Inside a unit this succeeds without beginning a step: no start event for it appears
            // in the list below, and the change logged next belongs to the unit.
            EXPECT_TRUE(mgr.StartTransaction(QStringLiteral("template"), nullptr, nullptr));
            data.LogChange(11);
            EXPECT_FALSE(mgr.Undo());
            EXPECT_FALSE(mgr.Redo());
            EXPECT_TRUE(mgr.CanRedo()) << "the redo history waits for the unit's end";
            inner.Commit();
        }
        data.LogChange(12);
        outer.Commit();
    }
    EXPECT_EQ(events, (std::vector<QString> {"start import", "clear redo"}));
    // The step left by buildHistory and the import. The inner unit and the template transaction
    // add none.
    EXPECT_EQ(data.Manager().Stack(true).Count(), 2);
    EXPECT_FALSE(mgr.CanRedo());
    EXPECT_TRUE(mgr.Undo());
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {12, 11, 10}));
    data.Applied.clear();
    EXPECT_TRUE(mgr.Redo());
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {10, 11, 12}));
}

// A unit rolled back, by its own call or the end of its scope, replays what it logged and logs
// nothing for redo: both stacks are as they were, also a full ring whose oldest transaction
// the unit's pushed out, and a pending redo.
TEST_F(UndoManagerTest, RolledBackUnitLeavesTheHistoryAsItWas)
{
    struct Case {
        const char* Name;
        int32_t Transactions, Undone;
        bool Nested, ByScope;
    } cases[] = {
        {"redo pending", 3, 1, false, false},
        {"redo pending, inner unit committed", 3, 1, true, false},
        {"ring full, next at a stream's start", 20, 0, true, true},
        {"ring full, next inside a stream", 25, 0, false, true},
        {"ring full after an undo, redo pending", 22, 1, true, false},
        {"empty history", 0, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TUndoTestDataSet d {QStringLiteral("/work")};
        buildHistory(d, c.Transactions, c.Undone);
        // The counts are taken before the unit opens. With 22 transactions and one undone, the
        // undo stack holds 3 to 21, which is 19, and the unit's own transaction fills the ring
        // again.
        const int32_t undoCount = d.Manager().Stack(true).Count();
        const int32_t redoCount = d.Manager().Stack(false).Count();
        {
            TSUndoTransaction unit(&d.Mgr(), QStringLiteral("import"));
            d.LogChange(100);
            if (c.Nested) {
                TSUndoTransaction inner(&d.Mgr(), QStringLiteral("merge"));
                d.LogChange(101);
                // An inner commit is not final: its change 101 now belongs to the outer unit and
                // is rolled back with it.
                inner.Commit();
            }
            d.LogChange(102);
            // When RollBack is not called, the unit's destructor at the closing brace does the
            // same, since Commit was never reached.
            if (!c.ByScope)
                unit.RollBack();
        }
        EXPECT_EQ(
            d.Applied, c.Nested ? (std::vector<int32_t> {102, 101, 100}) : (std::vector<int32_t> {102, 100}));
        EXPECT_EQ(d.CmdState, cdsGeneral);
        EXPECT_EQ(d.Manager().Stack(true).Count(), undoCount);
        EXPECT_EQ(d.Manager().Stack(false).Count(), redoCount);
        // Equal counts could hide a wrong transaction, so the contents are walked too. In the
        // full-ring cases this shows that the oldest one, pushed out when the unit began, is back.
        EXPECT_EQ(walkHistory(d), expectedWalk(c.Transactions, c.Undone));
    }
}

// An inner unit rolled back takes back its own part only; the outer one goes on and stays one
// step. A record that fails in a rollback is reported after the whole part was replayed.
TEST_F(UndoManagerTest, InnerRollBackTakesBackItsOwnPartOnly)
{
    buildHistory(data, 1, 0);
    {
        TSUndoTransaction outer(&mgr, QStringLiteral("import"));
        data.LogChange(10);
        {
            TSUndoTransaction inner(&mgr, QStringLiteral("merge"));
            data.LogChange(11);
            data.LogChange(12);
            // Value 12 is replayed first and fails, so 11 appearing in Applied shows that the
            // rollback went on after the failure.
            data.FailOnExecute = {12};
            try {
                inner.RollBack();
                ADD_FAILURE() << "no failure";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("\rProbe 12 failed"));
            }
            data.FailOnExecute.clear();
        }
        EXPECT_EQ(data.Applied, (std::vector<int32_t> {11}));
        // Change 13 follows 10 directly in the log. The inner part is gone, including the record
        // whose replay failed, so the undo below applies 13 and 10 only.
        data.LogChange(13);
        outer.Commit();
    }
    EXPECT_EQ(data.Manager().Stack(true).Count(), 2);
    data.Applied.clear();
    EXPECT_TRUE(mgr.Undo());
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {13, 10}));
    // The import was just undone, so the walk redoes 10 and 13, then undoes 13 and 10, and finally
    // 1 from the first step.
    EXPECT_EQ(walkHistory(data), (std::vector<int32_t> {10, 13, 13, 10, 1}));
}

// A unit that logged nothing, or one kept only for its rollback, leaves no step; only one that
// changed something ends the redo history. With logging off a unit logs nothing and joins
// nothing.
TEST_F(UndoManagerTest, UnitsThatLeaveNoStep)
{
    struct Case {
        const char* Name;
        bool Change, KeepStep;
        int32_t UndoSteps;
        bool RedoKept;
    } cases[] = {
        {"nothing logged", false, true, 1, true},
        {"logged, step not kept", true, false, 1, false},
        {"logged and kept", true, true, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TUndoTestDataSet d {QStringLiteral("/work")};
        buildHistory(d, 2, 1);
        // The unit stays in scope past its Commit, so the transaction started further down shows
        // that Commit itself closes the unit, not the destructor.
        TSUndoTransaction unit(&d.Mgr(), QStringLiteral("import"));
        if (c.Change)
            d.LogChange(10);
        unit.Commit(c.KeepStep);
        // One step is the transaction kept by buildHistory; the second appears only when the unit
        // logged something and kept it. The unkept unit still ends the redo history, because the
        // data has changed since those records were written.
        EXPECT_EQ(d.Manager().Stack(true).Count(), c.UndoSteps);
        EXPECT_EQ(d.Mgr().CanRedo(), c.RedoKept);
        d.Transaction({3});
        d.Applied.clear();
        EXPECT_TRUE(d.Mgr().Undo());
        EXPECT_EQ(d.Applied, (std::vector<int32_t> {3})) << "the next step stands on its own";
    }

    data.EnableLog = false;
    // Opened while logging is off and still in scope when it is switched on again, so the
    // transaction below must begin its own step instead of joining this unit.
    TSUndoTransaction off(&mgr, QStringLiteral("off"));
    EXPECT_FALSE(off.Logged());
    data.EnableLog = true;
    EXPECT_TRUE(mgr.StartTransaction(QStringLiteral("own"), nullptr, nullptr));
    EXPECT_EQ(data.Manager().Stack(true).Count(), 1) << "no open unit to join";
}

} // namespace
