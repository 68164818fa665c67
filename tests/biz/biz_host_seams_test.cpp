// The optional host seams of long pricing operations: the progress indicator and the Yes/No
// prompt. An operation runs the same without them; with them the indicator sees one caption,
// positions within 0 - 100 and one end, also when the operation fails.
#include "file_datahandle_test_helpers.h"
#include "uBizProgress.h"
#include "uUserPrompt.h"

namespace {

// Running is what IsProgressing reports, and through it the wrapper can tell whether somebody else
// has already started the indicator.
class TRecordingProgress final : public IBizProgress {
public:
    QStringList Events;
    bool Running = false;
    int Position = 0;
    bool IsProgressing() const override { return Running; }
    void BeginProgress(const QString& caption, bool repeat) override
    {
        Running = true;
        Events << QStringLiteral("begin %1%2").arg(caption, repeat ? QStringLiteral(" repeat") : QString());
    }
    void SetStepName(const QString& name) override { Events << QStringLiteral("step %1").arg(name); }
    int GetValue() const override { return Position; }
    void SetValue(int value) override
    {
        Position = value;
        Events << QStringLiteral("value %1").arg(value);
    }
    // The stepping calls leave no event, so the recorded list holds just begin, step, value and
    // end entries.
    void PushStep(int) override { }
    void StepIt() override { }
    void PopStep() override { }
    void EndProgress() override
    {
        Running = false;
        Events << QStringLiteral("end");
    }
};

// Hands out the prepared answers in order, and answers no when none are left.
class TScriptedPrompt final : public IUserPrompt {
public:
    QList<bool> Answers;
    QStringList Asked;
    bool Throw = false;
    bool AskYesNo(const QString& message, const QString&) override
    {
        // Recorded before the throw, so a question that fails is still listed.
        Asked << message;
        if (Throw)
            throw Exception(QStringLiteral("对话框已关闭"));
        return Answers.isEmpty() ? false : Answers.takeFirst();
    }
};

// An operation over every unit project, written as the pricing operations are: it reports
// progress to the system service's indicator through the wrapper and asks before renaming a
// unit project that has a name. It asks outside the row's edit, so a failing prompt leaves no
// edit open.
int RenameDwGcs(TFileDataHandler& fd, IUserPrompt* prompt, int positionPastEnd = 0)
{
    // Both the service and its indicator may be absent; the wrapper takes a null pointer and then
    // reports to nobody.
    TBizProgress bar(fd.SysService() ? fd.SysService()->GetProgress() : nullptr);
    bar.Begin(QStringLiteral("重命名单位工程"));
    const auto& fs = fd.Fields();
    // The units are gathered first because the percentage needs their total. With none the loop
    // does not run, so there is no division by zero.
    std::vector<TSFRowItem*> rows;
    for (int i = 0; i < fd.QtGc()->Count(); ++i)
        for (int j = 0; j < fd.QtGc()->GetChildren(i)->Count(); ++j)
            rows.push_back(fd.QtGc()->GetChildren(i)->GetChildren(j));
    int renamed = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        bar.StepName(rows[i]->GetPropAsString(fs.DwGc.Mc));
        // Two units give 50 and 100. With 30 added these are 80 and 130, and the wrapper cuts the
        // second to 100.
        bar.Value(int((i + 1) * 100 / rows.size()) + positionPastEnd);
        // A unit without a name is renamed without a question, as nothing would be lost.
        const bool named = !rows[i]->GetPropAsString(fs.DwGc.Mc).isEmpty();
        // The last argument is the answer taken when there is no prompt. A refused unit is skipped
        // but keeps its number, so the second one still becomes 单位2.
        if (named && !AskUserYesNo(prompt, QStringLiteral("替换名称？"), QStringLiteral("提示"), true))
            continue;
        fd.sdFile().Edit(rows[i]);
        rows[i]->SetPropAsString(fs.DwGc.Mc, QStringLiteral("单位%1").arg(i + 1));
        fd.sdFile().Post();
        ++renamed;
    }
    // Reached on the normal way out; when the prompt throws, the wrapper's destructor has to end
    // the indicator.
    bar.End();
    return renamed;
}

struct BizHostSeams : PricingProjectTest {
    std::unique_ptr<TFileDataHandler> fileData = NewProject();
    TSFRowItem* dxGc = nullptr;
    void SetUp() override { AddUnitProjects(); }
    // Kept apart from SetUp because one test replaces the project and needs the rows again. It
    // also resets dxGc, which would otherwise point into the old project.
    void AddUnitProjects()
    {
        const auto& fs = fileData->Fields();
        dxGc = AddRow(*fileData, fileData->QtGc(), ClassId::DxGc, {{fs.DxGc.Mc, QStringLiteral("单项")}});
        AddRow(*fileData, dxGc, ClassId::DwGc, {{fs.DwGc.Mc, QStringLiteral("甲")}});
        AddRow(*fileData, dxGc, ClassId::DwGc, {{fs.DwGc.Mc, QStringLiteral("乙")}});
    }
    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < dxGc->Count(); ++i)
            names << dxGc->GetChildren(i)->GetPropAsString(fileData->Fields().DwGc.Mc);
        return names;
    }
};

TEST_F(BizHostSeams, WithoutServiceIndicatorOrPromptTheOperationCompletes)
{
    // Without a prompt the operation takes the answer its caller chose for that case.
    EXPECT_EQ(RenameDwGcs(*fileData, nullptr), 2);
    EXPECT_EQ(Names(), QStringList({"单位1", "单位2"}));

    // Replaces the project by one created with a null service, so the operation cannot even ask
    // for an indicator.
    fileData = TFileDataHandler::InnCreate(PathOf(QStringLiteral("nohost.kys")), nullptr, false);
    AddUnitProjects();
    EXPECT_EQ(RenameDwGcs(*fileData, nullptr), 2);
    EXPECT_EQ(Names(), QStringList({"单位1", "单位2"}));

    // Without the fourth argument a missing prompt means no.
    EXPECT_FALSE(AskUserYesNo(nullptr, QStringLiteral("?"), QString()));
    TBizProgress none;
    EXPECT_FALSE(none.Begin(QStringLiteral("x")));
    EXPECT_EQ(none.Value(), 0);
}

TEST_F(BizHostSeams, ARecordingIndicatorSeesCaptionPositionsAndOneEnd)
{
    auto progress = std::make_shared<TRecordingProgress>();
    // The operation asks the service for the indicator when it starts, so setting it after the
    // project was created is early enough.
    host->Progress = progress;
    TScriptedPrompt prompt;
    prompt.Answers = {false, true};
    EXPECT_EQ(RenameDwGcs(*fileData, &prompt, 30), 1);
    EXPECT_EQ(Names(), QStringList({"甲", "单位2"}));
    EXPECT_EQ(prompt.Asked.size(), 2);
    // The refused first unit still reports its step and position, because both are sent before the
    // question.
    EXPECT_EQ(progress->Events,
        QStringList({"begin 重命名单位工程", "step 甲", "value 80", "step 乙", "value 100", "end"}));
    EXPECT_FALSE(progress->Running);
}

TEST_F(BizHostSeams, AnIndicatorAlreadyRunningIsLeftRunning)
{
    auto progress = std::make_shared<TRecordingProgress>();
    host->Progress = progress;
    // Begun from outside the operation, so the wrapper does not own it and must send no end when
    // it finishes.
    progress->BeginProgress(QStringLiteral("外层"), false);
    RenameDwGcs(*fileData, nullptr);
    EXPECT_TRUE(progress->Running);
    EXPECT_EQ(progress->Events.count(QStringLiteral("end")), 0);
}

TEST_F(BizHostSeams, AThrowingPromptReachesTheCallerAndLeavesNoEditOpen)
{
    auto progress = std::make_shared<TRecordingProgress>();
    host->Progress = progress;
    TScriptedPrompt prompt;
    prompt.Throw = true;
    try {
        RenameDwGcs(*fileData, &prompt);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("对话框已关闭"));
    }
    // The question is asked before Edit is called, so there is no open edit to roll back and both
    // names are unchanged.
    EXPECT_EQ(fileData->sdFile().EditingObj(), nullptr);
    EXPECT_EQ(Names(), QStringList({"甲", "乙"}));
    // The explicit End was skipped by the exception, so this one event comes from the wrapper
    // during unwinding.
    EXPECT_EQ(progress->Events.count(QStringLiteral("end")), 1);
    EXPECT_FALSE(progress->Running);
}

} // namespace
