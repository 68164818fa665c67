// The undo/redo manager: transactions, the limit of 20, log stream rotation, replay order,
// events, collected failures and what a damaged log does to the stacks.
#include "undo_test_helpers.h"

#include "uFakeFileSystem.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {

using namespace undotest;
using TSeekOrigin = TCommandStream::TSeekOrigin;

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
        try {
            isUndo ? mgr.Undo() : mgr.Redo();
        } catch (const E& e) {
            return e.Message();
        }
        ADD_FAILURE() << "no failure";
        return {};
    }

    // Overwrites bytes of the undo stack's current stream at `pos`, keeping its position.
    void patchUndoLog(int64_t pos, const void* bytes, int32_t count)
    {
        TCommandStream& stream = *data.Manager().Stack(true).CurrentStream();
        const int64_t end = stream.Position();
        stream.Seek(pos, TSeekOrigin::soBeginning);
        stream.Write(bytes, count);
        stream.Seek(end, TSeekOrigin::soBeginning);
    }

    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    TUndoTestDataSet data {QStringLiteral("/work")};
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
    EXPECT_EQ(data.CancelEditCount, 2);

    events.clear();
    EXPECT_TRUE(mgr.Undo());
    EXPECT_TRUE(mgr.Undo());
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {4, 3, 2, 1}));
    EXPECT_EQ(progress, (std::vector<int> {100, 33, 66, 100}));
    EXPECT_EQ(
        events, (std::vector<QString> {"begin undo", "end", "finish ext", "begin undo", "end", "finish"}));
    EXPECT_FALSE(mgr.CanUndo());
    EXPECT_EQ(data.Manager().Stack(false).Count(), 2);

    data.Applied.clear();
    EXPECT_TRUE(mgr.Redo());
    EXPECT_TRUE(mgr.Redo());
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
    EXPECT_EQ(data.Applied.back(), 2);
    EXPECT_FALSE(mgr.Undo());
}

TEST_F(UndoManagerTest, TenTransactionsShareAStreamAndTheFourthTenReusesTheFirst)
{
    TCommandStack& stack = data.Manager().Stack(true);
    std::vector<int32_t> streamOf;
    TCommandStream* first = nullptr;
    for (int32_t i = 1; i <= 31; ++i) {
        data.Transaction({i, -i});
        streamOf.push_back(stack.StreamIdx());
        if (i == 1)
            first = stack.CurrentStream();
    }
    for (int32_t i = 1; i <= 31; ++i)
        EXPECT_EQ(streamOf[size_t(i - 1)], ((i - 1) / 10) % 3) << "transaction " << i;
    EXPECT_EQ(stack.CurrentStream(), first) << "the first stream is reused, not replaced";
    EXPECT_EQ(stack.Newest().StartPos, 0) << "and emptied first";
    EXPECT_NE(stack.Stream(1), stack.Stream(2));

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
    EXPECT_EQ(data.Manager().Stack(true).Newest().RecordCount, 2);
    mgr.Undo();
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {3, 2}));
}

TEST_F(UndoManagerTest, LoggingOffLogsNothing)
{
    data.EnableLog = false;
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
        nested.push_back(mgr.Execute(std::make_shared<TProbeParam>(&data, cdsGeneral, 99)));
        insideReplay.push_back(data.LogChange(value + 100));
        insideReplay.push_back(mgr.StartTransaction(QStringLiteral("inside"), nullptr, nullptr));
    };
    EXPECT_TRUE(mgr.Undo());
    EXPECT_EQ(nested, (std::vector<bool> {false, false})) << "no nesting inside a replay either";
    EXPECT_EQ(insideReplay, (std::vector<bool> {false, false})) << "nothing logged under the walk";
    EXPECT_TRUE(mgr.CanRedo());
    EXPECT_FALSE(mgr.CanUndo());

    try {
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
    EXPECT_EQ(failingStep(true), QStringLiteral("\rProbe 3 failed\rProbe 1 failed"));
    EXPECT_EQ(events, (std::vector<QString> {"begin undo", "end", "finish"}));
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {2}));
    EXPECT_FALSE(mgr.CanUndo());
    ASSERT_TRUE(mgr.CanRedo());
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
        data.Transaction({1, 2, 3});
        data.MisreadOnRead = c.misread;
        data.FailOnExecute = c.failOnExecute;
        events.clear();
        EXPECT_EQ(failingStep<DeSerializeException>(true), c.text) << c.name;
        EXPECT_FALSE(mgr.CanUndo()) << c.name;
        EXPECT_FALSE(mgr.CanRedo()) << c.name;
        EXPECT_EQ(events, (std::vector<QString> {"begin undo", "clear undo", "clear redo", "end", "finish"}))
            << c.name;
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
        const int64_t le = qToLittleEndian(c.value);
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
    data.LogChange(3);
    EXPECT_EQ(data.Manager().Stack(true).Newest().RecordCount, 2);
    EXPECT_TRUE(mgr.Undo());
    EXPECT_EQ(data.Applied, (std::vector<int32_t> {3, 1}));
}

TEST_F(UndoManagerTest, UnusableWorkFolderFailsWithoutChangingTheStacks)
{
    data.WorkPath = QStringLiteral("/missing");
    EXPECT_THROW(mgr.StartTransaction(QStringLiteral("t"), nullptr, nullptr), platform::FileSystemError);
    EXPECT_FALSE(mgr.CanUndo());

    // An undo whose redo transaction cannot begin leaves its transaction in place.
    data.WorkPath = QStringLiteral("/work");
    data.Transaction({1});
    data.WorkPath = QStringLiteral("/missing");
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
    EXPECT_GT(data.Manager().Stack(true).CurrentStream()->ArchiveSize(), 0);
    EXPECT_TRUE(mgr.Undo());
    ASSERT_EQ(data.Applied.size(), 3000u);
    EXPECT_EQ(data.Applied.front(), 2999);
    EXPECT_EQ(data.Applied.back(), 0);
    EXPECT_LE(data.Manager().MemoryUsed(), 4 * TCommandStream::BlockSize + 1 * TCommandStream::BlockSize);
    data.Applied.clear();
    EXPECT_TRUE(mgr.Redo());
    EXPECT_EQ(data.Applied.back(), 2999);
}

} // namespace
