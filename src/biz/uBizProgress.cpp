// The null-safe wrapper of the host's progress indicator.
#include "uBizProgress.h"

#include <algorithm>

TBizProgress::TBizProgress(IBizProgressPtr progress)
    : FProgress(std::move(progress))
{
}

TBizProgress::~TBizProgress()
{
    End();
}

bool TBizProgress::Begin(const QString& caption, bool repeat)
{
    // FStarted becomes true only past this test, so a second Begin, or one on an indicator that
    // already runs, changes nothing and leaves its ending to whoever started it.
    if (!FProgress || FStarted || FProgress->IsProgressing())
        return false;
    FProgress->BeginProgress(caption, repeat);
    FStarted = true;
    return true;
}

void TBizProgress::StepName(const QString& name)
{
    if (FProgress)
        FProgress->SetStepName(name);
}

void TBizProgress::Value(int value)
{
    // An input of 140 goes on as 100, which still hides the indicator.
    if (FProgress)
        FProgress->SetValue(std::clamp(value, 0, 100));
}

int TBizProgress::Value() const
{
    return FProgress ? FProgress->GetValue() : 0;
}

void TBizProgress::PushStep(int count)
{
    if (FProgress)
        FProgress->PushStep(count);
}

void TBizProgress::StepIt()
{
    if (FProgress)
        FProgress->StepIt();
}

void TBizProgress::PopStep()
{
    if (FProgress)
        FProgress->PopStep();
}

void TBizProgress::End()
{
    if (!FStarted)
        return;
    // Cleared before the call, so a repeated End cannot reach EndProgress twice. FProgress needs
    // no test here: Begin sets FStarted only with an indicator present.
    FStarted = false;
    FProgress->EndProgress();
}
