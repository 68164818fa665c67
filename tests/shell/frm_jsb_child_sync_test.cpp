// The follow rules of the document window over recording panes: what a row change, a page
// change, the page commands, undo and the recorded place ask of the data pane and the preview.
#include "shell_test_paths.h"
#include "uDmlData.h"
#include "uDmlValue.h"
#include "uFrmJsbChild_Sync.h"
#include "uJsbFileHandler.h"
#include "uSFDataHelpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The data pane as the rules see it; every call is recorded.
struct TRecordingPane final : IChildDataPane {
    TSFRowItem* Selected = nullptr;
    TDmlData* Data = nullptr;
    bool Editing = false;
    bool Typing = false;
    bool AutoSync = true;
    // Set to false, it plays a pane that refuses to select the row: the call is recorded but the
    // selection stays as it was.
    bool InnerLocateAnswer = true;
    QStringList Calls;

    TSFRowItem* SelectedRow() override { return Selected; }
    // Data is touched only when a row is selected, so it must be set before Selected is.
    QString CurrCode() override { return Selected ? Data->GetRowCode(Selected) : QString(); }
    bool RowEditing() override { return Editing; }
    bool EditorHoldsTyping() override { return Typing; }
    bool AutoSyncByDoc() override { return AutoSync; }
    bool LocateCode(const QString& ACode) override
    {
        Calls << QStringLiteral("LocateCode ") + ACode;
        // An unknown code clears the selection as well as answering false.
        Selected = Data->FindPropRow(ACode);
        return Selected != nullptr;
    }
    bool InnerLocateRow(TSFRowItem* ARow) override
    {
        Calls << QStringLiteral("InnerLocateRow ") + Data->GetRowCode(ARow);
        if (InnerLocateAnswer)
            Selected = ARow;
        return InnerLocateAnswer;
    }
    void InvaliteData() override { Calls << QStringLiteral("InvaliteData"); }
    void SetCurrentColumn(int ACol) override { Calls << QStringLiteral("Col %1").arg(ACol); }
};

// The preview as the rules see it: pages listing the variables they show, an outline of paths.
struct TRecordingPreview final : IChildDocPreview {
    QList<QStringList> PageVars; // page n (1-based) shows PageVars[n - 1]
    QHash<QString, int> Outline; // "a\b" -> page
    int PageNo = 1;
    // Read by the rules while a page event runs, so a test sets it before Move and resets it
    // after.
    bool FromRefresh = false;
    QStringList Calls;
    // Run on every page change, as the real preview's page event runs.
    std::function<void()> OnPageChanged;

    int DocPageNo() override { return PageNo; }
    int DocPageCount() override { return int(PageVars.size()); }
    void SetDocPageNo(int APageNo) override
    {
        // The request is recorded even when the page is already current; in that case Move raises
        // no event.
        Calls << QStringLiteral("SetDocPageNo %1").arg(APageNo);
        Move(APageNo);
    }
    void Move(int APageNo)
    {
        // Staying on the same page is no page change. Tests that assign PageNo directly skip the
        // event as well, which lets them set a starting page quietly.
        if (APageNo == PageNo)
            return;
        // Assigned before the callback, so whatever the rules ask during the event is answered for
        // the new page.
        PageNo = APageNo;
        if (OnPageChanged)
            OnPageChanged();
    }
    bool ExistsVarOnCurrPage(const QString& AVarName) override
    {
        // The range test comes first and guards the index: page 0 or a page past the end answers
        // false.
        return PageNo >= 1 && PageNo <= PageVars.size() && PageVars[PageNo - 1].contains(AVarName);
    }
    bool StartHintVarOnCurrPage(const QString& AVarName) override
    {
        // Recorded whether or not the variable is on the page, so a miss can be seen in Calls too.
        Calls << QStringLiteral("Hint ") + AVarName;
        return ExistsVarOnCurrPage(AVarName);
    }
    void ReHintingViews(const QString& AVarName) override { Calls << QStringLiteral("ReHint ") + AVarName; }
    bool LocateByFirstVar(const QString& AVarName) override
    {
        Calls << QStringLiteral("LocateByFirstVar ") + AVarName;
        // The scan starts at page 1 wherever the preview stands. With the fixture's pages, "K" is
        // found at index 2 and moves to page 3.
        for (int i = 0; i < PageVars.size(); ++i)
            if (PageVars[i].contains(AVarName)) {
                Move(i + 1);
                return true;
            }
        return false;
    }
    bool LocateByOutlines(const QStringList& AOutlines) override
    {
        Calls << QStringLiteral("LocateByOutlines ") + AOutlines.join(u'\\');
        // The joined path is the whole key, so a partial path finds nothing: "第一章" and "金额表"
        // together give page 3.
        const auto found = Outline.constFind(AOutlines.join(u'\\'));
        if (found == Outline.cend())
            return false;
        Move(*found);
        return true;
    }
    QString FindFirstVarName() override
    {
        // A page without variables answers with an empty name, as page 2 of the fixture does.
        return PageNo >= 1 && PageNo <= PageVars.size() && !PageVars[PageNo - 1].isEmpty()
            ? PageVars[PageNo - 1].first()
            : QString();
    }
    int FindPages(const QStringList&, QList<uint>&) override { return 0; }
    bool SearchNext(const QString& AText) override
    {
        Calls << QStringLiteral("SearchNext ") + AText;
        bool ok = false;
        // Text that is a valid page number jumps there, so "3" goes to page 3. Other text, or a
        // number out of range, stands for a match on the next page, and on the last page the
        // search fails.
        const int page = AText.toInt(&ok);
        if (ok && page >= 1 && page <= PageVars.size())
            Move(page);
        else if (PageNo < PageVars.size())
            Move(PageNo + 1);
        else
            return false;
        return true;
    }
    bool SearchPrev(const QString& AText) override
    {
        Calls << QStringLiteral("SearchPrev ") + AText;
        return false;
    }
    void StartRefreshReport(bool ANeedBack) override { Calls << QStringLiteral("Refresh %1").arg(ANeedBack); }
    void UpdatePropValue(const QString& AName, const TSVariant& AValue) override
    {
        // Null is written out so that it differs from an empty value: "Update K=null" against
        // "Update A4=".
        Calls << QStringLiteral("Update %1=%2")
                     .arg(AName, AValue.IsNull() ? QStringLiteral("null") : AValue.ToString());
    }
    void InvalidatePreivew() override { Calls << QStringLiteral("Repaint"); }
    bool PageEventFromRefresh() override { return FromRefresh; }
};

// Each entry serves a rule: A2 has a default of 3 and a maximum of 10, A3 names a navigation
// entry, A4 does not apply while C1 is "否", and column K of table T is turned into a variable,
// which is how a table can be found in the preview.
const QByteArray kDict = QStringLiteral(R"(<模板><数据字典/><正文>
  <章节 名称="第一章">
    <项 数据项代码="A1" 子目名称="名称" 数据类型="string"/>
    <项 数据项代码="A2" 子目名称="数量" 数据类型="int" 默认值="3" 最大值="10"/>
    <项 数据项代码="A3" 子目名称="金额" 数据类型="decimal" 导航="金额表"/>
    <项 数据项代码="C1" 子目名称="适用" 数据类型="string"/>
    <项 数据项代码="A4" 子目名称="备注" 数据类型="string" 不适用条件域="C1" 不适用条件域值="否"/>
  </章节>
  <章节 名称="第二章">
    <表 数据表代码="T" 子目名称="明细">
      <数据列>
        <列 数据列代码="K" 数据列名称="键" 数据类型="string" 转为变量="是"/>
      </数据列>
    </表>
  </章节>
</正文></模板>)")
                             .toUtf8();

// Wires the rules to the two recorders: a row change enters through Select, a page change through
// the preview's callback, and the counters note what the rules announce to the window.
struct FollowRules : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<TJsbFileHandler> h;
    TRecordingPane pane;
    TRecordingPreview preview;
    // Declared after the handler, the pane and the preview, so it is destroyed before the objects
    // it was given.
    std::unique_ptr<TJsbChildSync> sync;
    int pageEvents = 0;
    int rowEvents = 0;
    int valueEvents = 0;

    void SetUp() override
    {
        auto vf = std::make_unique<TDmlValue>();
        vf->OpenAsNew(vfkTb);
        h = std::make_shared<TJsbFileHandler>(nullptr, std::move(vf));
        const QString dict = dir.filePath(QStringLiteral("dict.xml"));
        QFile file(dict);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kDict);
        // Closed before loading, so that the whole dictionary is on disk when LoadFrom reads it.
        file.close();
        // LoadFrom answers with a message, and an empty one means success.
        ASSERT_EQ(h->Data()->LoadFrom(dict), QString());
        // Gives A2 its value of 3, which the push test expects without ever saving it.
        h->LoadDefaultValues();
        h->BuildCodeRowsBinds();
        pane.Data = h->Data();
        // Page 1 shows A1 and A2, page 2 only text, page 3 A3 and T's column K.
        preview.PageVars
            = {{QStringLiteral("A1"), QStringLiteral("A2")}, {}, {QStringLiteral("A3"), QStringLiteral("K")}};
        preview.Outline = {{QStringLiteral("第一章"), 1}, {QStringLiteral("第一章\\金额表"), 3}};
        sync = std::make_unique<TJsbChildSync>(*h, pane, preview);
        sync->OnDocPageChanged = [this] { ++pageEvents; };
        sync->OnDataRowChanged = [this] { ++rowEvents; };
        sync->OnDataValueChanged = [this] { ++valueEvents; };
        // Closes the loop: Move calls straight back into the rules, even while they are themselves
        // moving the preview. That nesting is what the guard against ping-pong has to handle.
        preview.OnPageChanged = [this] { sync->PreviewDocPageChanged(); };
    }
    TSFRowItem* Row(const char* code) { return h->Data()->FindPropRow(QString::fromLatin1(code)); }
    void Select(const char* code)
    {
        // The selection is assigned directly, as if the user had clicked, so pane.Calls holds only
        // what the rules ask for.
        pane.Selected = Row(code);
        sync->DataRowChanged();
    }
};

} // namespace

TEST_F(FollowRules, RowChangeMovesThePageWithoutPingPong)
{
    // A3 is not on page 1: its navigation entry takes the preview to page 3 and highlights it.
    Select("A3");
    EXPECT_EQ(preview.PageNo, 3);
    // The path is the chapter's name followed by the item's 导航 value, which the outline maps to
    // page 3.
    EXPECT_TRUE(preview.Calls.contains(QStringLiteral("LocateByOutlines 第一章\\金额表")));
    EXPECT_EQ(preview.Calls.last(), QStringLiteral("Hint A3"));
    // The move is still announced once to the window, although the pane does not follow it.
    EXPECT_EQ(pageEvents, 1);
    EXPECT_EQ(rowEvents, 1);
    // The page moved under the guard: the pane is not asked to follow.
    EXPECT_FALSE(sync->NeedLocateData());
    sync->DoIdle();
    EXPECT_TRUE(pane.Calls.isEmpty());

    // A code on the current page is only highlighted.
    preview.Calls.clear();
    Select("A3");
    // Comparing the whole list also proves that no locate call was made.
    EXPECT_EQ(preview.Calls, QStringList {QStringLiteral("Hint A3")});

    // A table goes to the first page of one of its variable columns.
    Select("A1");
    // The table check needs a start away from page 3, otherwise it would pass without a move. T
    // itself is on no page; its column K is.
    ASSERT_EQ(preview.PageNo, 1);
    Select("T");
    EXPECT_EQ(preview.PageNo, 3);
}

TEST_F(FollowRules, ChapterGoesToItsOutlineElseToItsFirstShownChild)
{
    preview.PageNo = 2;
    // The parent of A1 is the first chapter, whose name alone is an outline key for page 1.
    TSFRowItem* first = Row("A1")->SFParent();
    pane.Selected = first;
    sync->DataRowChanged();
    EXPECT_EQ(preview.PageNo, 1);
    // The second chapter has no outline entry: its table's column finds page 3.
    pane.Selected = Row("T")->SFParent();
    sync->DataRowChanged();
    EXPECT_EQ(preview.PageNo, 3);
}

TEST_F(FollowRules, PageChangeRelocatesAtIdleOnlyWhileFollowingAndNotEditing)
{
    struct Case {
        bool autoSync;
        bool editing;
        bool relocated;
    };
    for (const Case& c : {Case {true, false, true}, Case {false, false, false}, Case {true, true, false}}) {
        SCOPED_TRACE(testing::Message() << "autoSync " << c.autoSync << " editing " << c.editing);
        // Fields are reset directly, so no event from the set-up leaks into the case.
        pane.Selected = Row("A1");
        preview.PageNo = 1;
        pane.AutoSync = c.autoSync;
        pane.Editing = c.editing;
        pane.Calls.clear();
        // Move stands for the user turning the page: it raises the event without an entry in the
        // preview's Calls.
        preview.Move(3);
        EXPECT_EQ(sync->NeedLocateData(), c.relocated);
        // Nothing moves before the idle moment.
        EXPECT_TRUE(pane.Calls.isEmpty());
        sync->DoIdle();
        EXPECT_EQ(pane.Calls.contains(QStringLiteral("LocateCode A3")), c.relocated);
        // A3 is the first variable of page 3, so that is where a following pane ends up; otherwise
        // A1 stays selected.
        EXPECT_EQ(pane.CurrCode(), c.relocated ? QStringLiteral("A3") : QStringLiteral("A1"));
        EXPECT_FALSE(sync->NeedLocateData());
    }
    // The pane's own move under the guard did not move the preview back.
    EXPECT_EQ(preview.PageNo, 3);
    // A current code shown on the new page stays selected; the grid repaints.
    pane.Editing = false;
    pane.AutoSync = true;
    pane.Selected = Row("A3");
    pane.Calls.clear();
    // Asks for the same follow-up without any page change, to reach the branch where the current
    // code is already on the page.
    sync->AutoLocateChanged();
    sync->DoIdle();
    EXPECT_EQ(pane.Calls, QStringList {QStringLiteral("InvaliteData")});
}

TEST_F(FollowRules, OnlyAPageTheUserTurnsToMovesThePane)
{
    // The preview's page event after a refresh, a follow overtaken by the user's own pick, and
    // one that would take the selection from an item being typed into: none moves the pane.
    struct Case {
        const char* what;
        bool fromRefresh;
        bool userPicksAfter;
        bool typing;
        bool relocated;
        bool repainted;
    };
    // The two flags differ in the typing case: the selection is left alone but the grid still
    // repaints. After a refresh, or after the user's own pick, the idle moment does neither.
    for (const Case& c : {Case {"page turned", false, false, false, true, true},
             Case {"report refreshed", true, false, false, false, false},
             Case {"user picked an item before idle", false, true, false, false, false},
             Case {"keys typed into the item", false, false, true, false, true}}) {
        SCOPED_TRACE(c.what);
        pane.Selected = Row("A1");
        preview.PageNo = 1;
        pane.Typing = c.typing;
        preview.FromRefresh = c.fromRefresh;
        preview.Move(3);
        preview.FromRefresh = false;
        if (c.userPicksAfter)
            Select("A2");
        // Cleared this late so that only the calls made by DoIdle are judged.
        pane.Calls.clear();
        sync->DoIdle();
        EXPECT_EQ(pane.Calls.contains(QStringLiteral("LocateCode A3")), c.relocated);
        EXPECT_FALSE(sync->NeedLocateData());
        EXPECT_EQ(pane.Calls.contains(QStringLiteral("InvaliteData")), c.repainted);
    }
}

TEST_F(FollowRules, PageCommandsStopAtTheEndsAndFollowTheSwitch)
{
    preview.PageNo = 1;
    EXPECT_FALSE(sync->PageUp());
    // At the first page the preview is not even asked to move.
    EXPECT_TRUE(preview.Calls.isEmpty());
    EXPECT_TRUE(sync->PageDown());
    EXPECT_EQ(preview.PageNo, 2);
    EXPECT_TRUE(sync->NeedLocateData());
    // Uses up the pending follow from PageDown, so the next check of the flag starts from false.
    sync->DoIdle();
    preview.PageNo = 3;
    EXPECT_FALSE(sync->PageDown());
    EXPECT_FALSE(sync->NeedLocateData());
    pane.AutoSync = false;
    // Without the callback, the flag could be set only by PageUp itself, and with following
    // switched off it is not.
    preview.OnPageChanged = nullptr;
    EXPECT_TRUE(sync->PageUp());
    EXPECT_EQ(preview.PageNo, 2);
    EXPECT_FALSE(sync->NeedLocateData());
}

TEST_F(FollowRules, SearchForThePageNumberLeavesThePaneWhereItIs)
{
    // The page event would also ask for a follow; removing it leaves the decision to SearchDocNext
    // alone.
    preview.OnPageChanged = nullptr;
    // The text equals the number of the page reached, so it counts as going to a page and the pane
    // stays.
    EXPECT_TRUE(sync->SearchDocNext(QStringLiteral("3")));
    EXPECT_EQ(preview.PageNo, 3);
    EXPECT_FALSE(sync->NeedLocateData());
    preview.PageNo = 1;
    // This text is no number, so the preview steps from page 1 to 2 and the pane is to follow.
    EXPECT_TRUE(sync->SearchDocNext(QStringLiteral("名称")));
    EXPECT_TRUE(sync->NeedLocateData());
    EXPECT_FALSE(sync->SearchDocPrev(QStringLiteral("名称")));
}

TEST_F(FollowRules, ValuesPushedByClassAndUndoPushesTheSelectedRowAgain)
{
    // C1 set to "否" makes A4 not applicable, so A4 is pushed as empty although "说明" was saved for
    // it.
    h->SaveValues({{QStringLiteral("A1"), QStringLiteral("桥")}, {QStringLiteral("C1"), QStringLiteral("否")},
                      {QStringLiteral("A4"), QStringLiteral("说明")}},
        nullptr);
    sync->RowValueChanged({Row("A1"), Row("A2"), Row("A4")});
    // One repaint follows the three updates, and the value event below is likewise raised once for
    // the whole batch.
    EXPECT_EQ(preview.Calls,
        (QStringList {QStringLiteral("Update A1=桥"), QStringLiteral("Update A2=3"),
            QStringLiteral("Update A4="), QStringLiteral("Repaint")}));
    EXPECT_EQ(valueEvents, 1);

    // A table without records pushes its columns as Null and prepares the report again.
    preview.Calls.clear();
    sync->PushRowValues({Row("T")});
    EXPECT_EQ(
        preview.Calls.mid(1), (QStringList {QStringLiteral("Update K=null"), QStringLiteral("Refresh 1")}));

    preview.Calls.clear();
    pane.Selected = Row("A1");
    sync->AfterUndoRedo();
    EXPECT_EQ(preview.Calls, (QStringList {QStringLiteral("Update A1=桥"), QStringLiteral("Repaint")}));
    EXPECT_EQ(pageEvents, 1);
}

TEST_F(FollowRules, RecentCodeWrittenOnlyWhenChangedAndReselectedAfterLoad)
{
    TDmlValue& vf = *h->ValueFile();
    TSFRowItem* root = vf.Root();
    pane.Selected = Row("A3");
    // Writes both the code and the name of the chapter above it to the root, where InitAfterLoad
    // finds them again.
    sync->SaveRecentCode();
    EXPECT_EQ(root->GetPropAsString(vf.sd_Root_RecentCode), QStringLiteral("A3"));
    EXPECT_EQ(root->GetPropAsString(vf.sd_Root_RecentPath), QStringLiteral("第一章"));
    // Logging starts after the first save, so the repeat with the same row is the one being
    // checked: it must not change the edited state.
    vf.sd.EnableLog = true;
    const bool editedBefore = vf.sd.Edited();
    sync->SaveRecentCode();
    EXPECT_EQ(vf.sd.Edited(), editedBefore);

    // With no selection left, the item can come back only from the recorded code.
    pane.Selected = nullptr;
    // A page event from before the item was re-selected no longer moves the pane.
    sync->AutoLocateChanged();
    sync->InitAfterLoad();
    EXPECT_FALSE(sync->NeedLocateData());
    EXPECT_EQ(pane.Calls, (QStringList {QStringLiteral("InnerLocateRow A3"), QStringLiteral("Col 3")}));
    EXPECT_EQ(preview.Calls.last(), QStringLiteral("Hint A3"));
    // A row the pane cannot select without history is located by its code.
    pane.Calls.clear();
    // The refusal forces the second way: LocateCode follows the failed attempt, and the column is
    // set last in both cases.
    pane.InnerLocateAnswer = false;
    sync->InitAfterLoad();
    EXPECT_EQ(pane.Calls,
        (QStringList {
            QStringLiteral("InnerLocateRow A3"), QStringLiteral("LocateCode A3"), QStringLiteral("Col 3")}));
}

TEST_F(FollowRules, HintOfTheSelectedRowWithAProblem)
{
    // Three cases without a message come first: no selection, a chapter, and an item whose value
    // of 3 is within its limit.
    EXPECT_EQ(sync->FindCurrHintMsg(), QString());
    pane.Selected = Row("A1")->SFParent();
    EXPECT_EQ(sync->FindCurrHintMsg(), QString());
    pane.Selected = Row("A2");
    EXPECT_EQ(sync->FindCurrHintMsg(), QString());
    // 20 is above the maximum of 10, yet the value is stored and the problem is reported by
    // GetRowError.
    h->SaveValues({{QStringLiteral("A2"), QStringLiteral("20")}}, nullptr);
    const QString error = h->Data()->GetRowError(Row("A2"));
    ASSERT_TRUE(error.startsWith(QStringLiteral("输入值已超过规定的最大值"))) << error.toStdString();
    // The message is built as code, bar, item name, colon and the row's own error.
    EXPECT_EQ(sync->FindCurrHintMsg(), QStringLiteral("A2|数量: ") + error);
}
