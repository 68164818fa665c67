// The frame dialog container: shows a frame as a modal dialog with a bar of command buttons
// below it, hands it its data and asks it to verify on OK; frames can be registered by name.
#pragma once

#include "uModalHost.h"

#include <QLabel>
#include <QPushButton>
#include <functional>
#include <vector>

namespace ui {

class IDialogContent;

enum class TCmdMode { cmNone, cmOK, cmCancel, cmOther, cmAbort };
enum class TCmdMsgType { cmtHint, cmtWarning, cmtError };

class TDialogContainer : public TModalHost {
    Q_OBJECT
public:
    struct TBtnItem {
        int ID;
        QPushButton* Item;
        int Data;
        TCmdMode State;
    };
    static constexpr int kCommandHeight = 48;
    static constexpr QSize kButtonSize {90, 28};

    explicit TDialogContainer(QWidget* owner);

    // The content announces its size: the client area becomes that plus the insets and the bar.
    void SetContentSize(QSize size);
    void SetContent(QWidget* content);
    QWidget* Content() const { return FContent; }

    void AddCmd(int AID, const QString& ACaption, TCmdMode AState);
    // Runs the command as if its button were clicked; nothing for an unknown ID.
    void CmdExec(int AID);
    // A message in the command bar: hints and warnings blue, errors red and bold after "* ".
    // An empty text, or a container not shown, hides it.
    void ShowMsg(const QString& AVal, TCmdMsgType AMsgType, int AData = 0);

    const std::vector<TBtnItem>& Buttons() const { return FBtns; }
    QLabel* MessageLabel() const { return FMsgLab; }
    int MessageData() const { return FMessageData; }
    // The client area the content is laid out in: the insets taken off.
    QRect ContentRect() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CommandClicked(const TBtnItem& item);
    bool VerifyContent(const TBtnItem& item);
    void PlaceButtons();
    QWidget* FContent = nullptr;
    QLabel* FMsgLab = nullptr;
    std::vector<TBtnItem> FBtns;
    int FMessageData = 0;
};

// A frame class: makes the frame under its owner.
using TFrameClass = std::function<QWidget*(QWidget* owner)>;
template <class T> TFrameClass FrameClassOf()
{
    return [](QWidget* owner) { return new T(owner); };
}

struct TDlgFrameInfo {
    QString Name;
    TFrameClass Frame;
    QString Title;
};

} // namespace ui
