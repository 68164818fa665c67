// Small frames that ask for one value in the confirm host: a string typed or picked, one of
// several options, a check box, a yes/no pair.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>
#include <functional>

namespace ui {

class TFraConfirmStr : public QWidget {
    Q_OBJECT
public:
    // The trimmed value; a non-empty hint refuses it (OK off, hint shown).
    using TAcceptStrEvent = std::function<void(const QString& value, QString& hint)>;
    // The value as typed; a non-empty message keeps the dialog open and is shown.
    using TConfirmStrEvent = std::function<void(const QString& value, QString& message)>;
    // The chosen index; False keeps the dialog open without a message.
    using TConfirmItemEvent = std::function<void(int index, bool& ok)>;

    explicit TFraConfirmStr(QWidget* parent = nullptr);

    // A string, typed or picked from the list; on OK AValue becomes the trimmed text.
    static bool Execute(const QString& ATitle, const QString& APrompt, QString& AValue,
        bool ACanEmpty = false, const QStringList* APickList = nullptr, TAcceptStrEvent AAcceptEvent = {},
        TConfirmStrEvent AConfirmEvent = {});
    // The same starting empty; the caller learns the value only through its callbacks.
    static bool Execute(const QString& ATitle, const QString& APrompt, bool ACanEmpty,
        const QStringList* APickList, TAcceptStrEvent AAcceptEvent, TConfirmStrEvent AConfirmEvent);
    // The index of a list item (-1 when none is chosen).
    static bool Execute(const QString& ATitle, const QString& APrompt, const QStringList& APickList,
        int& AItemIndex, bool AAutoWidth = false);
    // The index of a list item, confirmed by the caller; OK only while an item is chosen.
    static bool Execute(const QString& ATitle, const QString& APrompt, const QStringList& APickList,
        TConfirmItemEvent AConfirmEvent, int AItemIndex = -1, bool AAutoWidth = false);

    QString Prompt() const { return lblPrompt->text(); }
    // Sets the prompt; a wider prompt widens the frame (and its window) and moves the box right.
    void SetPrompt(const QString& value);
    QString Value() const { return cmb->currentText(); }
    void SetValue(const QString& value) { cmb->setCurrentText(value); }
    void SetPickList(const QStringList* APickList);

    QLabel* lblPrompt;
    QComboBox* cmb;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static bool ExecutePick(const QString& ATitle, const QString& APrompt, const QStringList& APickList,
        int& AItemIndex, bool AAutoWidth, TConfirmItemEvent AConfirmEvent, bool AOkNeedsItem);
    void FitWidthToItems();
};

class TFraOptionGroup : public QWidget {
    Q_OBJECT
public:
    explicit TFraOptionGroup(QWidget* parent = nullptr);
    // One of AItems as radio buttons; on OK AIndex becomes the ticked one. Title "设置" when empty.
    static bool Execute(
        const QString& ATitle, const QString& AGroupTitle, int& AIndex, const QStringList& AItems);
    QGroupBox* grp;
    QList<QRadioButton*> Buttons;
    int CheckedIndex() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

class TFraCheckBox : public QWidget {
    Q_OBJECT
public:
    explicit TFraCheckBox(QWidget* parent = nullptr);
    static bool Execute(const QString& ATitle, const QString& ACheckTitle, bool& AValue);
    QCheckBox* CheckBox1;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

class TFraCheckBoxYesNo : public QWidget {
    Q_OBJECT
public:
    explicit TFraCheckBoxYesNo(QWidget* parent = nullptr);
    static bool Execute(const QString& ATitle, const QString& ACheckTitle, bool& AValue);
    QGroupBox* GroupBox1;
    QCheckBox* ckbYes;
    QCheckBox* ckbNo;
};

} // namespace ui
