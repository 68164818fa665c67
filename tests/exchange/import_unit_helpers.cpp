// The history checks of an import's unit of work, over a project renamed twice.
#include "import_unit_helpers.h"

#include "biz/file_datahandle_test_helpers.h"
#include "uPricingProjectImage.h"
#include "uSCommand.h"
#include "uSFDataSet.h"

#include <gtest/gtest.h>

namespace exchange_test {

namespace {

// Renames the project as one step of its history.
void Rename(TFileDataHandler& fd, const QString& name)
{
    TSFDataSet& ds = fd.sdFile();
    ASSERT_TRUE(ds.CmdMgr()->StartTransaction(QStringLiteral("修改工程名称"), nullptr, nullptr));
    ASSERT_TRUE(ds.Edit(fd.QtGc()));
    fd.QtGc()->SetPropAsString(fd.Fields().QtGc.Mc, name);
    ASSERT_EQ(ds.Post(), 0);
}

// Every row as the user meets it once the calculations queued by the last step have run (as
// the program runs them when idle).
QString Rows(TFileDataHandler& fd)
{
    fd.sdFile().ProcessTasks();
    return DumpRows(fd.Root());
}

// The rows now, which must be `expected` and what a full recalculation gives.
void ExpectRows(TFileDataHandler& fd, const QString& expected, const char* when)
{
    SCOPED_TRACE(when);
    EXPECT_TRUE(SameDump(Rows(fd), expected));
    EXPECT_TRUE(RecalcAllFigures(fd));
    EXPECT_TRUE(SameDump(Rows(fd), expected)) << "after a full recalculation";
}

} // namespace

void ExpectImportIsOneUnitOfWork(TFileDataHandler& fd, const std::function<QString()>& refused,
    const QString& refusal, const std::function<QString()>& accepted)
{
    TSFDataSet& ds = fd.sdFile();
    TSCommandMgr& mgr = *ds.CmdMgr();
    ds.EnableLog = true;
    ASSERT_TRUE(RecalcAllFigures(fd));
    const QString before = Rows(fd);
    Rename(fd, QStringLiteral("第一次改名"));
    const QString now = Rows(fd);
    Rename(fd, QStringLiteral("第二次改名"));
    const QString redone = Rows(fd);
    ASSERT_TRUE(mgr.Undo());
    ASSERT_EQ(mgr.Stack(true).Count(), 1);

    EXPECT_EQ(refused(), refusal);
    ExpectRows(fd, now, "refused");
    EXPECT_EQ(mgr.Stack(true).Count(), 1) << "refused";
    ASSERT_EQ(mgr.Stack(false).Count(), 1) << "refused";
    ASSERT_TRUE(mgr.Redo());
    EXPECT_TRUE(SameDump(Rows(fd), redone)) << "the rename redone after the refusal";
    ASSERT_TRUE(mgr.Undo());
    EXPECT_TRUE(SameDump(Rows(fd), now));

    ASSERT_EQ(accepted(), QString());
    const QString imported = Rows(fd);
    EXPECT_NE(imported, now) << "the import changed nothing";
    EXPECT_EQ(mgr.Stack(true).Count(), 2) << "one step for the whole import";
    EXPECT_FALSE(mgr.CanRedo()) << "the import ends the redo history";
    ASSERT_TRUE(mgr.Undo());
    ExpectRows(fd, now, "undone");
    ASSERT_TRUE(mgr.Redo());
    ExpectRows(fd, imported, "redone");
    ASSERT_TRUE(mgr.Undo());
    ASSERT_TRUE(mgr.Undo());
    EXPECT_TRUE(SameDump(Rows(fd), before)) << "the whole history undone";
    EXPECT_FALSE(mgr.CanUndo());
}

} // namespace exchange_test
