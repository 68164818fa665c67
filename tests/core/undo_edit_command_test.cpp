// The single field edit: an edited cell is undone and redone with the exact stored bytes, and a
// row that is no longer loaded gives a collected "Restore Edit Error!".
#include "undo_test_helpers.h"

#include "uFakeFileSystem.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace undotest;
using TSeekOrigin = TCommandStream::TSeekOrigin;

// Runs single-field edits through the undo manager on a test data set and compares what undo and
// redo write back with the bytes stored before. An edit parameter carries row, field and new text;
// StartTransaction executes it and logs the old value, which Undo later writes back while logging
// the reverse for Redo. Most checks go through the public manager, but one reads the raw log
// record and so pins its byte layout. The fake file system and its scope are members declared
// before the data set, so they are in place when it is built and outlive it.
class UndoEditCommandTest : public ::testing::Test {
protected:
    UndoEditCommandTest() { fs.makeDirectories(QStringLiteral("/work")); }

    // Edits one cell as the grid does: a new transaction that executes the edit.
    bool editCell(int64_t row, int32_t field, const QString& text)
    {
        auto param = std::make_shared<TSEditParam>(&data, cdsGeneral);
        // The text is converted here, before any transaction exists, so text that does not fit the
        // field throws without touching the log.
        param->SetEditValue(row, field, text);
        return data.Mgr().StartTransaction(QStringLiteral("Edit"), nullptr, param);
    }
    int32_t integerAt(int64_t row)
    {
        return qFromLittleEndian<int32_t>(data.Field(row, IntegerField).constData());
    }

    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    TUndoTestDataSet data {QStringLiteral("/work")};
};

TEST_F(UndoEditCommandTest, EditFiveToSevenUndoesAndRedoes)
{
    // SetField puts the starting value in directly and logs nothing, which is why a single Undo at
    // the end leaves nothing more to undo.
    data.SetField(1, IntegerField, TUndoTestDataSet::IntegerBytes(5));
    ASSERT_TRUE(editCell(1, IntegerField, QStringLiteral("7")));
    EXPECT_EQ(integerAt(1), 7);

    ASSERT_TRUE(data.Mgr().Undo());
    EXPECT_EQ(integerAt(1), 5);
    ASSERT_TRUE(data.Mgr().Redo());
    EXPECT_EQ(integerAt(1), 7);
    ASSERT_TRUE(data.Mgr().Undo());
    EXPECT_EQ(integerAt(1), 5);
    EXPECT_FALSE(data.Mgr().CanUndo());
}

// The old value is written back as stored bytes, so values a 15-digit text would change
// come back unchanged.
TEST_F(UndoEditCommandTest, UndoAndRedoRestoreDoublesBitForBit)
{
    QByteArray quietNaNWithPayload = TUndoTestDataSet::DoubleBytes(std::numeric_limits<double>::quiet_NaN());
    // Changing the first byte alters only low mantissa bits in little-endian storage, so the value
    // stays a NaN but carries a payload that a trip through text would lose.
    quietNaNWithPayload[0] = char(0x5a);
    const QByteArray cases[] = {
        TUndoTestDataSet::DoubleBytes(0.1 + 0.2),
        TUndoTestDataSet::DoubleBytes(1.0 / 3.0),
        TUndoTestDataSet::DoubleBytes(-0.0),
        TUndoTestDataSet::DoubleBytes(std::numeric_limits<double>::denorm_min()),
        TUndoTestDataSet::DoubleBytes(123456789.123456789),
        quietNaNWithPayload,
    };
    int64_t row = 1;
    for (const QByteArray& before : cases) {
        data.SetField(row, DoubleField, before);
        ASSERT_TRUE(editCell(row, DoubleField, QStringLiteral("1.5")));
        const QByteArray after = data.Field(row, DoubleField);
        EXPECT_EQ(after, TUndoTestDataSet::DoubleBytes(1.5));
        ASSERT_TRUE(data.Mgr().Undo());
        // Bytes are compared, not doubles: a NaN is unequal to itself, and -0.0 equals 0.0, so a
        // numeric comparison would fail on the one and miss a lost sign on the other.
        EXPECT_EQ(data.Field(row, DoubleField).toHex(), before.toHex());
        ASSERT_TRUE(data.Mgr().Redo());
        EXPECT_EQ(data.Field(row, DoubleField), after);
        ASSERT_TRUE(data.Mgr().Undo());
        EXPECT_EQ(data.Field(row, DoubleField).toHex(), before.toHex());
        ++row;
    }
}

TEST_F(UndoEditCommandTest, LogRecordHoldsTheRowFieldAndOldBytes)
{
    // The row number has eight different bytes, so a swapped or shortened row number shows up in
    // the record.
    data.SetField(0x0102030405060708, IntegerField, TUndoTestDataSet::IntegerBytes(5));
    ASSERT_TRUE(editCell(0x0102030405060708, IntegerField, QStringLiteral("7")));
    TCommandStream& stream = *data.Manager().Stack(true).CurrentStream();
    // Identity 4, row 8, field 4, old value 4 and back-pointer 8 make 28 bytes. The position
    // equals the record size because this is the first record in the stream.
    ASSERT_EQ(stream.Position(), 4 + 8 + 4 + 4 + 8);
    QByteArray record(int(stream.Position()), Qt::Uninitialized);
    stream.Seek(0, TSeekOrigin::soBeginning);
    stream.Read(record.data(), int32_t(record.size()));
    EXPECT_EQ(qFromLittleEndian<int32_t>(record.constData()), TSEditCommand::Class()->Identity);
    EXPECT_EQ(record.mid(4, 8).toHex(), QByteArray("0807060504030201"));
    EXPECT_EQ(qFromLittleEndian<int32_t>(record.constData() + 12), IntegerField);
    EXPECT_EQ(qFromLittleEndian<int32_t>(record.constData() + 16), 5);
    EXPECT_EQ(qFromLittleEndian<int64_t>(record.constData() + 20), 0) << "back-pointer to the record's start";
}

// A row that is no longer loaded cannot be restored: the failure is collected, the other edits
// of the transaction are still undone, and nothing is dereferenced.
TEST_F(UndoEditCommandTest, MissingRowGivesACollectedRestoreEditError)
{
    data.SetField(1, IntegerField, TUndoTestDataSet::IntegerBytes(5));
    data.SetField(2, IntegerField, TUndoTestDataSet::IntegerBytes(6));
    // Without a parameter the transaction starts empty, and both Execute calls below then join it
    // as two records of one step.
    data.Mgr().StartTransaction(QStringLiteral("Two cells"), nullptr, nullptr);
    for (int64_t row : {1, 2}) {
        auto param = std::make_shared<TSEditParam>(&data, cdsGeneral);
        param->SetEditValue(row, IntegerField, QStringLiteral("9"));
        ASSERT_TRUE(data.Mgr().Execute(param));
    }
    // Undo replays backwards, so row 2 is restored first and the failure comes with row 1.
    data.Rows.erase(1);

    try {
        data.Mgr().Undo();
        ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
        // Each collected message is preceded by a carriage return; the same error thrown straight
        // from an edit has none.
        EXPECT_EQ(e.Message(), QStringLiteral("\rRestore Edit Error!"));
    }
    EXPECT_EQ(integerAt(2), 6);
    EXPECT_FALSE(data.Mgr().CanUndo());
    ASSERT_TRUE(data.Mgr().CanRedo());
    // Only the restored row 2 logged its reverse, so redo holds one record instead of two.
    EXPECT_EQ(data.Manager().Stack(false).Newest().RecordCount, 1);
}

TEST_F(UndoEditCommandTest, EditOfAMissingRowChangesAndLogsNothing)
{
    try {
        editCell(42, IntegerField, QStringLiteral("1"));
        ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Restore Edit Error!"));
    }
    EXPECT_TRUE(data.Rows.empty());
    // The transaction is begun before the command runs, so it stays on the stack after the
    // failure, but with no record.
    EXPECT_EQ(data.Manager().Stack(true).Newest().RecordCount, 0);
}

TEST_F(UndoEditCommandTest, CaptionAndParameterChecks)
{
    auto param = std::make_shared<TSEditParam>(&data, cdsGeneral);
    EXPECT_EQ(TSEditCommand::CreateCommand(param)->GetCaption(), QStringLiteral("Edit Field Value"));
    EXPECT_THROW(param->SetEditValue(1, IntegerField, QStringLiteral("seven")), Exception);
    // A parameter of another command's class is refused when the command is created, before it
    // could run.
    EXPECT_THROW(TSEditCommand::CreateCommand(std::make_shared<TProbeParam>(&data, cdsGeneral)), Exception);
}

} // namespace
