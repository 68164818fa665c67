// The progress indicator the pricing layer reports long operations to. The host hands one in
// (the system service's, or a window's adapted indicator); the layer never looks a window up,
// and every operation goes through TBizProgress, which does nothing when no indicator was given.
#pragma once

#include <QString>
#include <memory>

// A host's progress indicator. Positions run from 0 to 100; 100 or more hides it.
class IBizProgress {
public:
    virtual ~IBizProgress() = default;
    virtual bool IsProgressing() const = 0;
    // Starts it with a caption; `repeat` lets the bar run round by itself until it ends.
    virtual void BeginProgress(const QString& caption, bool repeat) = 0;
    virtual void SetStepName(const QString& name) = 0;
    virtual int GetValue() const = 0;
    virtual void SetValue(int value) = 0;
    // Sub-steps: each StepIt of a level of `count` covers a count-th of what is left.
    virtual void PushStep(int count) = 0;
    virtual void StepIt() = 0;
    virtual void PopStep() = 0;
    virtual void EndProgress() = 0;
};
using IBizProgressPtr = std::shared_ptr<IBizProgress>;

// The null-safe use of an optional indicator. With `begin` set (Begin) it starts the indicator
// unless it already runs, and then ends it exactly once: at End or when it goes away, also
// when the operation throws. An indicator that already ran is left running.
class TBizProgress {
public:
    explicit TBizProgress(IBizProgressPtr progress = nullptr);
    ~TBizProgress();
    TBizProgress(const TBizProgress&) = delete;
    TBizProgress& operator=(const TBizProgress&) = delete;

    // Starts the indicator with `caption` when it does not run yet; answers whether this
    // object started it (and so will end it).
    bool Begin(const QString& caption, bool repeat = false);
    void StepName(const QString& name);
    // The position, clamped to 0 - 100; 0 without an indicator.
    void Value(int value);
    int Value() const;
    void PushStep(int count);
    void StepIt();
    void PopStep();
    // Ends the indicator when this object started it; later calls do nothing.
    void End();
    bool HasIndicator() const { return FProgress != nullptr; }

private:
    IBizProgressPtr FProgress;
    bool FStarted = false;
};
