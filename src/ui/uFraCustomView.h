// The base frame of frame dialogs: data handed in by the dialog, verification on OK, shortcuts of
// its own actions only while the focus is inside it; and the one-line input frame built on it.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>
#include <functional>

namespace ui {

// What a frame dialog container asks of its content.
class IDialogContent {
public:
    virtual ~IDialogContent() = default;
    // The client size the content wants.
    virtual QSize DialogContentSize() const = 0;
    // The dialog's data object and data pointer, once, before the dialog shows.
    virtual void InitDialogData(QObject* fileData, void* data) = 0;
    // Asked when an OK command is pressed, with the command's data; false keeps the dialog open.
    virtual bool VerifyDialogData(int commandData, QVariant& value) = 0;
};

class TfraCustomView : public QWidget, public IDialogContent {
    Q_OBJECT
public:
    explicit TfraCustomView(QWidget* parent = nullptr);

    void InitData(void* AData); // DoInitData, then DoLoadData
    bool VerifyData(const QVariant& AParams, QVariant& Value) { return DoVerifyData(AParams, Value); }
    // Reloads the controls, and the view style of every frame inside.
    void UpdateViewStyle();
    // The first window up the parent chain that implements I; null when none does.
    template <class I> I* GetParentInterface() const
    {
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* found = dynamic_cast<I*>(w))
                return found;
        return nullptr;
    }

    QObject* FileData() const { return FFileData; }
    void* DataPointer() const { return FDataPointer; }
    std::function<void(QObject*)> OnAfterRedo, OnAfterUndo, OnUpdateViewStyle;

    QSize DialogContentSize() const override { return size(); }
    void InitDialogData(QObject* fileData, void* data) override;
    bool VerifyDialogData(int commandData, QVariant& value) override
    {
        return VerifyData(QVariant(commandData), value);
    }

protected:
    virtual void DoInitData(void*) { }
    virtual void DoLoadData() { }
    virtual bool DoVerifyData(const QVariant&, QVariant&) { return true; }
    virtual void BeginDataUpdate() { }
    virtual void EndDataUpdate() { }
    // Every action added to the frame acts only while the focus is inside the frame.
    void actionEvent(QActionEvent* event) override;

private:
    QObject* FFileData = nullptr;
    void* FDataPointer = nullptr;
};

// The data of an input box: the prompt, and the value shown on entry and returned on OK. A prompt
// that starts with a line feed asks for a password (the line feed is not shown).
struct TInputBoxParams {
    QString Prompt;
    QString Value;
};

class TfraInputBox : public TfraCustomView {
    Q_OBJECT
public:
    explicit TfraInputBox(QWidget* parent = nullptr);
    QLabel* Label1;
    QLineEdit* edtInput;

protected:
    void DoInitData(void* data) override;
    bool DoVerifyData(const QVariant& params, QVariant& value) override;

private:
    TInputBoxParams* FParams = nullptr;
};

} // namespace ui
