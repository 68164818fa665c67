// The value frames; see uFraValueFrames.h.
#include "uFraValueFrames.h"

#include "uFrmConfirm.h"

#include <QVBoxLayout>
#include <memory>

namespace ui {

namespace {

// Asks the user for one value: a text, an item of a list, one of several options, or a yes or no.
// Behind each static Execute, a unique_ptr holds the frame while TFrmConfirm::Execute runs it with
// callbacks for checking, confirming and setting up; a caller's variable is written only when that
// returns true. The TFraConfirmStr overloads end in two bodies, one for free text and ExecutePick
// for list items. The other three frames save their answer in a local variable during the confirm
// callback and copy it out afterwards, and they take their dialog title through TitleOr.
QString TitleOr(const QString& title)
{
    return title.isEmpty() ? QStringLiteral("设置") : title;
}

} // namespace

TFraConfirmStr::TFraConfirmStr(QWidget* parent)
    : QWidget(parent)
{
    resize(323, 45);
    lblPrompt = new QLabel(QStringLiteral("="), this);
    lblPrompt->move(16, 12);
    lblPrompt->adjustSize();
    cmb = new QComboBox(this);
    cmb->setEditable(true);
    // Without this, pressing Enter in the editable box would add the typed text to its items.
    cmb->setInsertPolicy(QComboBox::NoInsert);
    cmb->move(37, 9);
}

void TFraConfirmStr::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The gap right of the box equals the label's left margin: at width 323 the box gets 323 - 37
    // - 16 = 270.
    cmb->resize(width() - cmb->x() - lblPrompt->x(), cmb->sizeHint().height());
}

// Makes room for a longer prompt but never gives any back. If the label grows from 8 to 100
// pixels, the box moves from x 37 to 129 and the frame widens from 323 to 415, so the box keeps
// its 270. A shorter prompt moves nothing.
void TFraConfirmStr::SetPrompt(const QString& value)
{
    const int oldWidth = lblPrompt->width();
    lblPrompt->setText(value);
    lblPrompt->adjustSize();
    const int delta = lblPrompt->width() - oldWidth;
    if (delta > 0) {
        cmb->move(cmb->x() + delta, cmb->y());
        resize(width() + delta, height());
        // Only an embedded frame has a form to widen; without a parent, window() would be the
        // frame itself, which would then grow twice. Execute sets the prompt before the frame has
        // a parent, so only the frame grows there.
        if (QWidget* form = parentWidget() ? window() : nullptr)
            form->resize(form->width() + delta, form->height());
    }
    // Set here as well, because Qt holds back the resize event of a hidden widget until it is
    // shown.
    cmb->resize(width() - cmb->x() - lblPrompt->x(), cmb->height());
}

// Replaces the choices and keeps the text being edited. A null list leaves the old choices in
// place, while an empty one clears them.
void TFraConfirmStr::SetPickList(const QStringList* APickList)
{
    if (!APickList)
        return;
    const QString text = cmb->currentText();
    cmb->clear();
    cmb->addItems(*APickList);
    // Filling an empty combo box selects its first item, so the selection is undone before the
    // saved text goes back.
    cmb->setCurrentIndex(-1);
    cmb->setCurrentText(text);
}

bool TFraConfirmStr::Execute(const QString& ATitle, const QString& APrompt, QString& AValue, bool ACanEmpty,
    const QStringList* APickList, TAcceptStrEvent AAcceptEvent, TConfirmStrEvent AConfirmEvent)
{
    auto frame = std::make_unique<TFraConfirmStr>();
    frame->SetPrompt(APrompt);
    frame->SetPickList(APickList);
    frame->SetValue(AValue);
    const bool ok = TFrmConfirm::Execute<TFraConfirmStr>(
        ATitle, frame.get(),
        [&](TFraConfirmStr* f, bool& accept, QString& hint) {
            const QString value = f->Value().trimmed();
            // The caller's check runs before the test for empty text, so its hint wins when both
            // would refuse. Any hint text counts as a refusal.
            if (AAcceptEvent) {
                AAcceptEvent(value, hint);
                if (!hint.isEmpty()) {
                    accept = false;
                    return;
                }
            }
            if (!ACanEmpty && value.isEmpty()) {
                accept = false;
                hint = QStringLiteral("不可为空");
            }
        },
        [&](TFraConfirmStr* f, QString& message) {
            if (AConfirmEvent)
                AConfirmEvent(f->Value(), message);
        },
        nullptr, [](TFraConfirmStr* f) { f->cmb->setFocus(); }, false, true);
    // The frame is read after the dialog has returned, so it must outlive it. On cancel AValue
    // keeps what the caller passed in.
    if (ok)
        AValue = frame->Value().trimmed();
    return ok;
}

bool TFraConfirmStr::Execute(const QString& ATitle, const QString& APrompt, bool ACanEmpty,
    const QStringList* APickList, TAcceptStrEvent AAcceptEvent, TConfirmStrEvent AConfirmEvent)
{
    // Starts with a blank box and drops the final text, so the caller learns it only through
    // AConfirmEvent.
    QString value;
    return Execute(
        ATitle, APrompt, value, ACanEmpty, APickList, std::move(AAcceptEvent), std::move(AConfirmEvent));
}

bool TFraConfirmStr::Execute(const QString& ATitle, const QString& APrompt, const QStringList& APickList,
    int& AItemIndex, bool AAutoWidth)
{
    // No item is required here: OK with nothing selected returns true and sets AItemIndex to -1.
    return ExecutePick(ATitle, APrompt, APickList, AItemIndex, AAutoWidth, {}, false);
}

bool TFraConfirmStr::Execute(const QString& ATitle, const QString& APrompt, const QStringList& APickList,
    TConfirmItemEvent AConfirmEvent, int AItemIndex, bool AAutoWidth)
{
    if (APickList.isEmpty())
        AItemIndex = -1;
    // AItemIndex is this method's own copy, so the choice reaches the caller through AConfirmEvent
    // alone. OK needs a selected item, which an empty list cannot offer.
    return ExecutePick(ATitle, APrompt, APickList, AItemIndex, AAutoWidth, std::move(AConfirmEvent), true);
}

bool TFraConfirmStr::ExecutePick(const QString& ATitle, const QString& APrompt, const QStringList& APickList,
    int& AItemIndex, bool AAutoWidth, TConfirmItemEvent AConfirmEvent, bool AOkNeedsItem)
{
    auto frame = std::make_unique<TFraConfirmStr>();
    frame->SetPrompt(APrompt);
    frame->cmb->setEditable(false);
    frame->cmb->addItems(APickList);
    // An index outside the list shows no selection. The -1 must be set explicitly because addItems
    // has already selected the first item.
    frame->cmb->setCurrentIndex(AItemIndex >= 0 && AItemIndex < APickList.size() ? AItemIndex : -1);
    TFrmConfirm::TAcceptEventOf<TFraConfirmStr> accept;
    if (AOkNeedsItem)
        accept = [](TFraConfirmStr* f, bool& ok, QString&) { ok = f->cmb->currentIndex() >= 0; };
    const bool ok = TFrmConfirm::Execute<TFraConfirmStr>(
        ATitle, frame.get(), accept,
        [&](TFraConfirmStr* f, QString& message) {
            if (!AConfirmEvent)
                return;
            bool itemOk = true;
            AConfirmEvent(f->cmb->currentIndex(), itemOk);
            // The item event reports a refusal without giving a reason, so a single blank makes
            // the message non-empty.
            if (!itemOk)
                message = QStringLiteral(" ");
        },
        nullptr,
        [AAutoWidth](TFraConfirmStr* f) {
            f->cmb->setFocus();
            // The fitting resizes window(), so it waits for this callback instead of running while
            // the frame still stands alone.
            if (AAutoWidth)
                f->FitWidthToItems();
        },
        false, true);
    if (ok)
        AItemIndex = frame->cmb->currentIndex();
    return ok;
}

// Widens the form for the item with the most characters, which is not necessarily the widest in
// pixels. With a 300-pixel text and a 270-pixel box, w is 300 + 25 - 270 = 55.
void TFraConfirmStr::FitWidthToItems()
{
    QString longest;
    for (int i = 0; i < cmb->count(); ++i)
        if (cmb->itemText(i).length() > longest.length())
            longest = cmb->itemText(i);
    if (longest.isEmpty())
        return;
    QWidget* form = window();
    const int w = form->fontMetrics().horizontalAdvance(longest) + 25 - cmb->width();
    // One call at most doubles the form: if w is 655 and the form 400 wide, it grows by 400 to
    // 800. It never shrinks.
    if (w > 0)
        form->resize(form->width() + std::min(w, form->width()), form->height());
}

TFraOptionGroup::TFraOptionGroup(QWidget* parent)
    : QWidget(parent)
{
    resize(487, 188);
    grp = new QGroupBox(this);
    grp->setGeometry(27, 23, 424, 136);
    // Passing grp to the constructor installs the layout and makes grp its owner; Execute later
    // reaches it through grp->layout().
    new QVBoxLayout(grp);
}

void TFraOptionGroup::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    grp->setGeometry(27, 23, width() - 27 - 36, height() - 23 - 29);
}

int TFraOptionGroup::CheckedIndex() const
{
    for (qsizetype i = 0; i < Buttons.size(); ++i)
        if (Buttons[i]->isChecked())
            return static_cast<int>(i);
    return -1;
}

bool TFraOptionGroup::Execute(
    const QString& ATitle, const QString& AGroupTitle, int& AIndex, const QStringList& AItems)
{
    auto frame = std::make_unique<TFraOptionGroup>();
    for (const QString& item : AItems) {
        // Radio buttons sharing a parent exclude one another, so no button group is needed.
        // Buttons follows the order of AItems, which makes a position in it the index returned.
        auto* button = new QRadioButton(item, frame->grp);
        frame->grp->layout()->addWidget(button);
        frame->Buttons << button;
    }
    const int needed = static_cast<int>(AItems.size()) * 20 + 20;
    // Each option counts for 20 pixels, plus 20 more. Five need 120 and fit the initial 136; eight
    // need 180, so the frame grows by 44 to 232 and its resize event gives the group 180.
    if (frame->grp->height() < needed)
        frame->resize(frame->width(), frame->height() + needed - frame->grp->height());
    int checked = -1;
    const bool ok = TFrmConfirm::Execute<TFraOptionGroup>(
        TitleOr(ATitle), frame.get(),
        [](TFraOptionGroup* f, bool& accept, QString& hint) {
            if (f->CheckedIndex() < 0) {
                accept = false;
                hint = QStringLiteral("请选择");
            }
        },
        [&](TFraOptionGroup* f, QString&) { checked = f->CheckedIndex(); }, nullptr,
        [&](TFraOptionGroup* f) {
            f->grp->setTitle(AGroupTitle);
            f->grp->setToolTip(AGroupTitle);
            // An index out of range ticks nothing, and OK is then refused until the user picks an
            // option.
            if (AIndex >= 0 && AIndex < f->Buttons.size())
                f->Buttons[AIndex]->setChecked(true);
        },
        true, true);
    if (ok)
        AIndex = checked;
    return ok;
}

TFraCheckBox::TFraCheckBox(QWidget* parent)
    : QWidget(parent)
{
    resize(394, 112);
    CheckBox1 = new QCheckBox(this);
    CheckBox1->setGeometry(30, 23, 328, 66);
}

void TFraCheckBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    CheckBox1->resize(width() - 30 - 36, CheckBox1->height());
}

bool TFraCheckBox::Execute(const QString& ATitle, const QString& ACheckTitle, bool& AValue)
{
    auto frame = std::make_unique<TFraCheckBox>();
    bool ticked = AValue;
    const bool ok = TFrmConfirm::Execute<TFraCheckBox>(
        TitleOr(ATitle), frame.get(), {},
        [&](TFraCheckBox* f, QString&) { ticked = f->CheckBox1->isChecked(); }, nullptr,
        [&](TFraCheckBox* f) {
            f->CheckBox1->setText(ACheckTitle);
            f->CheckBox1->setToolTip(ACheckTitle);
            f->CheckBox1->setChecked(AValue);
        },
        true, true);
    if (ok)
        AValue = ticked;
    return ok;
}

TFraCheckBoxYesNo::TFraCheckBoxYesNo(QWidget* parent)
    : QWidget(parent)
{
    resize(363, 166);
    GroupBox1 = new QGroupBox(this);
    GroupBox1->setGeometry(20, 30, 308, 105);
    ckbYes = new QCheckBox(QStringLiteral("是"), GroupBox1);
    ckbYes->move(64, 44);
    ckbNo = new QCheckBox(QStringLiteral("否"), GroupBox1);
    ckbNo->move(166, 44);
    // Ticking one of the pair unticks the other; unticking leaves both unticked.
    QObject::connect(ckbYes, &QCheckBox::toggled, this, [this](bool on) {
        // Only a tick acts. The untick it causes makes the other box send toggled(false), which
        // ends at its own test, so the handlers do not call each other endlessly.
        if (on)
            ckbNo->setChecked(false);
    });
    QObject::connect(ckbNo, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            ckbYes->setChecked(false);
    });
}

bool TFraCheckBoxYesNo::Execute(const QString& ATitle, const QString& ACheckTitle, bool& AValue)
{
    auto frame = std::make_unique<TFraCheckBoxYesNo>();
    bool yes = AValue;
    const bool ok = TFrmConfirm::Execute<TFraCheckBoxYesNo>(
        TitleOr(ATitle), frame.get(),
        [](TFraCheckBoxYesNo* f, bool& accept, QString& hint) {
            // Both boxes can be empty after the user unticks the one set at the start. Since both
            // cannot be ticked together, ckbYes alone gives the answer once this check passes.
            if (!f->ckbYes->isChecked() && !f->ckbNo->isChecked()) {
                accept = false;
                hint = QStringLiteral("请选择");
            }
        },
        [&](TFraCheckBoxYesNo* f, QString&) { yes = f->ckbYes->isChecked(); }, nullptr,
        [&](TFraCheckBoxYesNo* f) {
            f->GroupBox1->setTitle(ACheckTitle);
            f->GroupBox1->setToolTip(ACheckTitle);
            (AValue ? f->ckbYes : f->ckbNo)->setChecked(true);
        },
        true, true);
    if (ok)
        AValue = yes;
    return ok;
}

} // namespace ui
