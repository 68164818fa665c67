// The progress protocol between a running job and the window that hosts it, and the receiver
// of files dropped on that window.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace ui {

class IClosableProgressClient;

// Offered by the executer host to the job it runs; content finds it through its window.
class IProgress {
public:
    virtual ~IProgress() = default;
    virtual void Prepare() = 0;
    virtual QString GetStepName() const = 0;
    virtual void SetStepName(const QString& name) = 0;
    virtual int GetValue() const = 0;
    virtual void SetValue(quint16 value) = 0;
    // Starts a progress; a client that can be cancelled turns the close button into Cancel.
    // With `repeat` the bar runs round by itself until the progress ends.
    virtual void BeginProgress(const QString& stepName, IClosableProgressClient* client, bool repeat) = 0;
    virtual bool IsProgressing() const = 0;
    // Sub-steps: each StepIt of a level of `count` covers a count-th of what is left.
    virtual void PushStep(quint16 count) = 0;
    virtual void StepIt() = 0;
    virtual void PopStep() = 0;
    virtual void EndProgress() = 0;
};

// Content that reports progress.
class IProgressClient {
public:
    virtual ~IProgressClient() = default;
};

// A progress the user may cancel.
class IClosableProgressClient {
public:
    virtual ~IClosableProgressClient() = default;
    // Asked when the user cancels: a message refuses (and is shown), `mayCancel` False refuses.
    virtual void QueryCancel(QString& message, bool& mayCancel) = 0;
    // Told once the host has accepted the cancel.
    virtual void Cancelled() = 0;
};

// Content that takes files dropped on its window; true when it took them.
class IFileDragHandler {
public:
    virtual ~IFileDragHandler() = default;
    virtual bool HandleFiles(const QStringList& files) = 0;
};

// The progress of the window `widget` sits in, or null.
IProgress* FindProgress(QWidget* widget);

} // namespace ui
