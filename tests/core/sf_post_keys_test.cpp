// Posting with row keys: result codes, key violations, over-long keys, read-only databases,
// blank rows filled with defaults, and the key dictionary kept in step with posts and deletes.
#include "sf_test_helpers.h"
#include "uSSException.h"

namespace {
struct TKeyDb : TSFTestDb {
    TKeyDb() { Item->SetKeyFields(QStringLiteral("Code")); }
};

// Runs `fn` and answers the text and code of the SSException it raised ("" / 0 for none).
template <typename F> std::pair<QString, int> SSErrorOf(F&& fn)
{
    try {
        fn();
    } catch (const SSException& e) {
        return {e.Message(), e.ErrorCode()};
    }
    return {};
}
} // namespace

TEST(SFPostKeys, PostResultCodes)
{
    TKeyDb db;
    EXPECT_EQ(db.Ds.Post(), sfpNotActive);
    EXPECT_EQ(db.Ds.TryPost(), sfpNotActive);
    TSFRowItem* root = db.Open();
    EXPECT_EQ(db.Ds.Post(), 0); // nothing to post
    TSFRowItem* row = db.AddItem(root, QStringLiteral("A"));
    ASSERT_TRUE(db.Ds.Edit(row));
    EXPECT_EQ(db.Ds.Post(), 0); // nothing changed
    EXPECT_EQ(db.Ds.EditingObj(), nullptr);

    db.Item->BeforePost = [&](TSFRowItem*, auto) { db.Ds.CancelEdit(); };
    ASSERT_TRUE(db.Ds.Edit(row));
    row->SetPropAsString(db.Name, QStringLiteral("x"));
    EXPECT_EQ(db.Ds.Post(), sfpEditEnded);
    EXPECT_EQ(row->GetPropAsString(db.Name), QString());
}

TEST(SFPostKeys, DuplicateKeyIsAViolation)
{
    TKeyDb db;
    TSFRowItem* root = db.Open();
    TSFRowItem* a = db.AddItem(root, QStringLiteral("A"));
    TSFRowItem* b = db.AddItem(root, QStringLiteral("B"));
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("A"), false), a);
    EXPECT_EQ(db.Ds.GetNamedObjCount(), 2);

    ASSERT_TRUE(db.Ds.Edit(b));
    b->SetPropAsString(db.Code, QStringLiteral("A"));
    auto [text, code] = SSErrorOf([&] { db.Ds.Post(); });
    EXPECT_EQ(text, QStringLiteral("Key violation: A!"));
    EXPECT_EQ(code, sfpKeyViolation);
    EXPECT_EQ(db.Ds.EditingObj(), b); // a raising post leaves the edit open to be fixed
    b->SetPropAsString(db.Code, QStringLiteral("C"));
    EXPECT_EQ(db.Ds.Post(), 0);
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("C"), true), b);
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("B"), true), nullptr);

    ASSERT_TRUE(db.Ds.Edit(b));
    b->SetPropAsString(db.Code, QStringLiteral("A"));
    EXPECT_EQ(db.Ds.TryPost(), sfpKeyViolation);
    EXPECT_EQ(db.Ds.EditingObj(), nullptr); // cancelled
    EXPECT_EQ(b->GetPropAsString(db.Code), QStringLiteral("C"));
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("A"), false), a);

    root->DeleteItem(root->IndexOfItem(a));
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("A"), false), nullptr);
    EXPECT_EQ(db.Ds.GetNamedObjCount(), 1);
    db.AddItem(root, QStringLiteral("A")); // the key is free again
    EXPECT_EQ(db.Ds.GetNamedObjCount(), 2);
}

TEST(SFPostKeys, KeyLengthIsCountedInAnsiBytes)
{
    TKeyDb db;
    db.Code->SetLength(40);
    TSFRowItem* root = db.Open();
    const QString sixteen = QString(16, QChar(0x4E2D)); // 32 ANSI bytes: fits
    const QString seventeen = QString(17, QChar(0x4E2D)); // 34 ANSI bytes
    TSFRowItem* row = db.AddItem(root, sixteen);
    EXPECT_EQ(db.Ds.FindObject(sixteen, false), row);

    TSFRowItem* other = root->Add(db.Item);
    ASSERT_TRUE(db.Ds.Edit(other));
    other->SetPropAsString(db.Code, seventeen);
    auto [text, code] = SSErrorOf([&] { db.Ds.Post(); });
    EXPECT_EQ(text, QStringLiteral("Key length too long: %1!").arg(seventeen));
    EXPECT_EQ(db.Ds.TryPost(), code);
    EXPECT_EQ(db.Ds.FindObject(seventeen, false), row); // the canonical form is the first 32 bytes
}

TEST(SFPostKeys, ReadOnlyDatabaseRefusesEdits)
{
    TKeyDb db;
    db.Ds.SetReadOnly(true);
    TSFRowItem* root = db.Open();
    try {
        db.Ds.Edit(root);
        FAIL() << "edit allowed";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("当前只读状态，不能编辑!"));
    }
}

TEST(SFPostKeys, BlankRowGetsDefaultsAndUndoBlanksItAgain)
{
    TKeyDb db;
    db.Name->SetDefaultValue(TSVariant(QStringLiteral("unnamed")));
    TSFRowItem* root = db.Open();
    db.Ds.EnableLog = true;
    TSFRowItem* row = root->Add(db.Item);
    ASSERT_TRUE(row->RowState().Has(rsBlank));
    ASSERT_TRUE(db.Ds.CmdMgr()->StartTransaction(QStringLiteral("fill"), nullptr, nullptr));
    ASSERT_TRUE(db.Ds.Edit(row));
    EXPECT_EQ(row->GetPropAsString(db.Name), QStringLiteral("unnamed"));
    row->SetPropAsString(db.Code, QStringLiteral("K"));
    EXPECT_EQ(db.Ds.Post(), 0);
    EXPECT_FALSE(row->RowState().Has(rsBlank));
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("K"), false), row);

    EXPECT_EQ(db.Ds.CmdMgr()->Stack(true).Newest().RecordCount, 1);
    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    EXPECT_TRUE(row->RowState().Has(rsBlank));
    EXPECT_EQ(row->GetPropAsString(db.Name), QString());
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("K"), false), nullptr);
    ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
    EXPECT_FALSE(row->RowState().Has(rsBlank));
    EXPECT_EQ(row->GetPropAsString(db.Name), QStringLiteral("unnamed"));
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("K"), false), row);
}

// An edit taken back keeps what unlogged writes (the calculations') put on the row since, in the
// fields the edit did not change, while the row stays in use; a childless row taken back to blank
// is calculated no more, so it takes back every field as it was then.
TEST(SFPostKeys, UndoToBlankTakesBackEveryFieldOfAChildlessRow)
{
    TKeyDb db;
    TSFRowItem* root = db.Open();
    TSFRowItem* used = db.AddItem(root, QStringLiteral("U"), 1);
    TSFRowItem* blank = root->Add(db.Item);
    db.Ds.EnableLog = true;
    ASSERT_TRUE(db.Ds.CmdMgr()->StartTransaction(QStringLiteral("fill"), nullptr, nullptr));
    for (TSFRowItem* row : {used, blank}) {
        ASSERT_TRUE(db.Ds.Edit(row));
        row->SetPropAsInteger(db.Num, 7);
        ASSERT_EQ(db.Ds.Post(), 0);
    }
    // A calculation's write: not logged.
    db.Ds.EnableLog = false;
    for (TSFRowItem* row : {used, blank}) {
        ASSERT_TRUE(db.Ds.Edit(row));
        row->SetPropAsFloat(db.Qty, 22.5);
        ASSERT_EQ(db.Ds.Post(), 0);
    }
    db.Ds.EnableLog = true;
    ASSERT_FALSE(blank->RowState().Has(rsBlank));

    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    EXPECT_EQ(used->GetPropAsInteger(db.Num), 0);
    EXPECT_EQ(used->GetPropAsFloat(db.Qty), 22.5);
    EXPECT_TRUE(blank->RowState().Has(rsBlank));
    EXPECT_EQ(blank->GetPropAsInteger(db.Num), 0);
    EXPECT_EQ(blank->GetPropAsFloat(db.Qty), 0);
    ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
    EXPECT_FALSE(blank->RowState().Has(rsBlank));
    EXPECT_EQ(blank->GetPropAsInteger(db.Num), 7);
}

// A field the table's own rule writes before the post (a code it derives when none was typed)
// is a change of that post: its key is checked and entered like a typed one. A rule that raises
// leaves the edit open, the row and the dictionary as they were.
TEST(SFPostKeys, AKeyTheTableRuleWritesIsEnteredLikeATypedOne)
{
    TKeyDb db;
    bool raise = false;
    db.Item->BeforePost = [&](TSFRowItem* row, auto) {
        if (raise)
            throw Exception(QStringLiteral("no code for this row"));
        if (row->GetPropAsString(db.Code).isEmpty())
            row->SetPropAsString(db.Code, QStringLiteral("R%1").arg(row->GetPropAsInteger(db.Num)));
    };
    TSFRowItem* root = db.Open();
    TSFRowItem* row = root->Add(db.Item);
    ASSERT_TRUE(db.Ds.Edit(row));
    row->SetPropAsInteger(db.Num, 1);
    ASSERT_EQ(db.Ds.Post(), 0);
    EXPECT_EQ(row->GetPropAsString(db.Code), QStringLiteral("R1"));
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("R1"), false), row);
    EXPECT_EQ(db.Ds.GetNamedObjCount(), 1);

    TSFRowItem* other = root->Add(db.Item);
    ASSERT_TRUE(db.Ds.Edit(other));
    other->SetPropAsInteger(db.Num, 1);
    EXPECT_EQ(SSErrorOf([&] { db.Ds.Post(); }), std::make_pair(QStringLiteral("Key violation: R1!"), int(sfpKeyViolation)));
    EXPECT_EQ(other->GetPropAsString(db.Code), QStringLiteral("R1")); // the edit stays open to be fixed
    other->SetPropAsString(db.Code, QString());
    other->SetPropAsInteger(db.Num, 2);
    ASSERT_EQ(db.Ds.Post(), 0);
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("R2"), false), other);

    raise = true;
    ASSERT_TRUE(db.Ds.Edit(other));
    other->SetPropAsString(db.Code, QString());
    other->SetPropAsInteger(db.Num, 3);
    try {
        db.Ds.Post();
        ADD_FAILURE() << "the rule's failure was not passed on";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("no code for this row"));
    }
    EXPECT_EQ(db.Ds.EditingObj(), other);
    db.Ds.CancelEdit();
    EXPECT_EQ(other->GetPropAsString(db.Code), QStringLiteral("R2"));
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("R2"), false), other);
    raise = false;
    ASSERT_TRUE(db.Ds.Edit(other));
    other->SetPropAsString(db.Name, QStringLiteral("usable"));
    EXPECT_EQ(db.Ds.Post(), 0);
    EXPECT_EQ(db.Ds.GetNamedObjCount(), 2);
}
