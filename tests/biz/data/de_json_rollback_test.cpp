// A norm-pricing import that fails part way: what was made is taken back, the failed import is
// nothing the user can redo, and the edits before it keep their undo.
#include "de_test_fixture.h"
#include "uSCommand.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace de_json_rollback {

struct DeJsonRollback : DeTest {
    static QJsonObject Item(const QString& code, const QString& usage)
    {
        return QJsonObject {{"code", code}, {"usage", usage}, {"unit", QStringLiteral("m3")},
            {"name", QStringLiteral("n")}, {"res", QJsonObject {}}, {"children", QJsonArray {}}};
    }
};

TEST_F(DeJsonRollback, AnImportFailingPartWayIsTakenBackAndCannotBeRedone)
{
    fd->sdFile().EnableLog = true; // edits are logged for undo, as in the program
    ISCommandMgr* mgr = fd->sdFile().GetCmdMgr();
    ASSERT_NE(mgr, nullptr);
    // An edit of the user's before the import.
    const QString name = Text(qd, fs.Qd.Mc);
    ASSERT_TRUE(mgr->StartTransaction(QStringLiteral("改名"), nullptr, nullptr));
    b.Set(qd, {{fs.Qd.Mc, QStringLiteral("改过的名称")}});
    ASSERT_TRUE(mgr->CanUndo());
    const QStringList before = Tree(fb);

    // The second item's quantity breaks the evaluator after the first norm was made.
    slExpr->Failing << QStringLiteral("a+b");
    const QJsonArray items {Item(QStringLiteral("A-1"), QStringLiteral("1")), Item(QStringLiteral("A-2"), QStringLiteral("a+b"))};
    EXPECT_ANY_THROW(imp.InsertFromJson(fb, items, -1, false));
    EXPECT_EQ(Tree(fb), before);
    EXPECT_FALSE(fd->BizStates().Contains(bsDataFill));
    EXPECT_FALSE(mgr->CanRedo());
    EXPECT_FALSE(mgr->Redo());
    EXPECT_EQ(Tree(fb), before);

    // Undo takes back the user's edit, not more and not less.
    ASSERT_TRUE(mgr->CanUndo());
    ASSERT_TRUE(mgr->Undo());
    EXPECT_EQ(Text(qd, fs.Qd.Mc), name);
    EXPECT_EQ(Tree(fb), before);

    // The same import without the failure goes in and is undone as one step.
    slExpr->Failing.clear();
    ASSERT_EQ(imp.InsertFromJson(fb, items, -1, false), 2);
    EXPECT_EQ(Tree(fb).size(), before.size() + 2);
    ASSERT_TRUE(mgr->Undo());
    EXPECT_EQ(Tree(fb), before);
}

} // namespace de_json_rollback
