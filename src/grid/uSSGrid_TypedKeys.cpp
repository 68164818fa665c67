// The grid's notes of the keys typed since the last click, so that keys which reach the
// program before the click they followed still go to the cell the user clicked.
#include "uSSGrid.h"

#include <QApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextLayout>

namespace grid {

namespace {

// More than a clerk types in the moment a window manager holds a click.
constexpr size_t kMaxTypedKeys = 64;

// An Enter among the notes.
const QString kEnterText = QStringLiteral("\r");

// What a key types: its character, "\r" for an Enter, nothing for any other key.
QString TypedText(const QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & ~Qt::KeypadModifier))
        return kEnterText;
    const QString text = e->text();
    if (text.isEmpty() || text.at(0).unicode() < 0x20 || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return {};
    return text;
}

} // namespace

bool& TSSCustomGrid::ClicksMayOvertake()
{
    // Only on X11 do keys and clicks carry the same clock and may a click come late: elsewhere
    // events arrive in the order they happened.
    static bool mayOvertake = QGuiApplication::platformName() == QLatin1String("xcb");
    return mayOvertake;
}

bool TSSCustomGrid::NoteTypedKey(const QKeyEvent* e)
{
    // Keys the grid sends itself are not noted here: the character that opens the editor was
    // noted as it came, and Retype notes the keys it types again.
    if (!FromUser(e))
        return false;
    const QString typed = TypedText(e);
    if (typed.isEmpty() || e->timestamp() == 0 || !ClicksMayOvertake()) {
        FTypedKeys.clear();
        return false;
    }
    NoteKey(e->timestamp(), KeyPlace(e), typed);
    return typed == kEnterText;
}

bool TSSCustomGrid::NoteInputMethod(const QInputMethodEvent* e)
{
    if (FRetyping)
        return false;
    const QString commit = e->commitString();
    const QString preedit = e->preeditString();
    const bool wasComposing = FComposing;
    if (!wasComposing && (!preedit.isEmpty() || !commit.isEmpty())) {
        FCompositionTime = FirstUnsettledKeyTime();
        FCompositionPlace = FirstUnsettledKeyPlace();
    }
    FComposing = !preedit.isEmpty();
    FPreedit = preedit;
    FComposition.reset(FComposing ? static_cast<QInputMethodEvent*>(e->clone()) : nullptr);
    if (commit.isEmpty()) {
        if (FComposing)
            FFinishedComposition.clear(); // the input method is on to new keys
        return false;
    }
    // An input method that was slower than the click which ended its composition commits it
    // again when its keys are done, before it composes anything new: the text is in the item
    // left already, and the item clicked is not where it was typed.
    const QString finished = std::exchange(FFinishedComposition, QString());
    if (!wasComposing && preedit.isEmpty() && commit == finished)
        return true;
    if (FCompositionTime == 0 || !ClicksMayOvertake())
        FTypedKeys.clear();
    else
        NoteKey(FCompositionTime, FCompositionPlace, commit, true);
    return false;
}

void TSSCustomGrid::FinishComposition()
{
    // The input method commits to the focus: the editor, or the grid that hands it on.
    QWidget* focus = QApplication::focusWidget();
    if (!FComposing || !FInplaceEdit || !focus || !(focus == this || isAncestorOf(focus)))
        return;
    const QString shown = FPreedit;
    if (InputTraced())
        TraceInput(QStringLiteral("grid ends the composition \"%1\" where it was typed").arg(shown));
    // The input methods' clients end a composition in their own ways: IBus's commits what it
    // shows on a commit; fcitx5's does nothing then, and on a reset commits what it shows (its
    // commit text) and has the input method drop the composition, as on a focus change.
    QGuiApplication::inputMethod()->commit();
    if (FComposing)
        QGuiApplication::inputMethod()->reset();
    if (FComposing) {
        // An input method that dropped the composition without committing it: what it showed
        // is what the user typed there.
        QInputMethodEvent commit;
        commit.setCommitString(shown);
        QCoreApplication::sendEvent(focus, &commit);
    }
    if (!FComposing)
        FFinishedComposition = shown;
}

void TSSCustomGrid::ClickRead(quint64 stamp)
{
    // Only the keys read before the click have reached the input method, and it has answered
    // them all: what it shows is what they made, and ending it now ends it where they were typed.
    auto* grid = dynamic_cast<TSSCustomGrid*>(QApplication::focusWidget());
    if (grid && grid->FComposing && !KeyReadSince(stamp) && !KeysAwaitedBefore(stamp))
        grid->FinishComposition();
}

bool TSSCustomGrid::WriteCellTextAside(int, int, const QString&)
{
    return false;
}

void TSSCustomGrid::NoteItemLeft(quint64 clickTime)
{
    FItemLeft.reset();
    if (clickTime == 0 || !hasFocus() || !KeysAwaitedBefore(clickTime) || FCurrent.X < 0 || FCurrent.Y < 0)
        return;
    TItemLeft left;
    left.Since = clickTime;
    left.SincePlace = ClickPlace(clickTime);
    left.Col = FCurrent.X;
    left.Item = ItemShownIn(FCurrent.Y);
    if (!left.Item)
        return;
    if (FInplaceEdit && FInplaceEdit->isVisible() && FInplaceCol == FCurrent.X && FInplaceRow == FCurrent.Y) {
        const QTextCursor cursor = FInplaceEdit->textCursor();
        left.Anchor = cursor.anchor();
        left.Position = cursor.position();
    } else {
        // The first text typed into a cell without its editor takes the place of what it holds.
        left.Position = int(GetCellEditText(FCurrent.X, FCurrent.Y).size());
    }
    if (InputTraced())
        TraceInput(QStringLiteral("grid: the click at %1 leaves item %2, %3 a claim")
                       .arg(clickTime)
                       .arg(left.Col)
                       .arg(FCurrent.Y));
    FItemLeft = std::move(left);
    // What the input method shows is made of keys typed there: it ends there, not here.
    FComposing = false;
    FPreedit.clear();
    FComposition.reset();
    FFinishedComposition.clear();
}

bool TSSCustomGrid::ToItemLeft(QEvent* e)
{
    if (!FItemLeft || FRetyping)
        return false;
    const bool key = e->type() == QEvent::KeyPress && FromUser(e);
    if (!key && e->type() != QEvent::InputMethod)
        return false;
    // A key comes with its time; what the input method hands over belongs to the key it answers.
    // A key of the click's own millisecond was typed before it where it was read before it.
    const quint64 time = key ? static_cast<QKeyEvent*>(e)->timestamp() : FirstUnsettledKeyTime();
    const quint64 place = key ? KeyPlace(static_cast<QKeyEvent*>(e)) : FirstUnsettledKeyPlace();
    if (time == 0 || !InputBefore(time, place, FItemLeft->Since, FItemLeft->SincePlace)) {
        // The input method hands back the keys it does not take through the window system's
        // queue, which what it composes of later keys can overtake: the item left keeps its
        // claim until a key typed after the click has come with none before it unanswered.
        if (key && !KeysAwaitedBefore(FItemLeft->Since))
            FItemLeft.reset();
        return false;
    }
    e->accept();
    QString typed;
    bool erase = false;
    if (key) {
        const auto* k = static_cast<QKeyEvent*>(e);
        erase = k->key() == Qt::Key_Backspace;
        typed = TypedText(k);
        if (typed == kEnterText)
            typed.clear();
    } else {
        typed = static_cast<QInputMethodEvent*>(e)->commitString();
    }
    // Other keys (an Enter: the click wrote the item already; moves within it) have nothing
    // more to do there, nor has a composition that shows without committing.
    if (typed.isEmpty() && !erase)
        return true;
    const int row = RowShowingItem(FItemLeft->Item.get());
    if (row < 0)
        return true;
    QString text = GetCellEditText(FItemLeft->Col, row);
    int from = std::clamp(std::min(FItemLeft->Anchor, FItemLeft->Position), 0, int(text.size()));
    int to = std::clamp(std::max(FItemLeft->Anchor, FItemLeft->Position), from, int(text.size()));
    if (erase && from == to && from > 0)
        --from;
    text.replace(from, to - from, typed);
    if (InputTraced())
        TraceInput(QStringLiteral("grid: \"%1\" made before the click goes to the item left")
                       .arg(erase ? QStringLiteral("<erase>") : typed));
    if (WriteCellTextAside(FItemLeft->Col, row, text)) {
        FItemLeft->Anchor = FItemLeft->Position = from + int(typed.size());
        viewport()->update();
    }
    return true;
}

bool TSSCustomGrid::HoldForComposition(const QKeyEvent* e)
{
    if (!FromUser(e) || e->timestamp() == 0 || (!FComposing && FKeysAfterComposition.empty()))
        return false;
    const quint64 place = KeyPlace(e);
    if (FCompositionTime != 0 && InputBefore(e->timestamp(), place, FCompositionTime, FCompositionPlace))
        return false;
    TTypedKey key;
    key.Text = TypedText(e);
    if (key.Text.isEmpty())
        return false;
    key.Time = e->timestamp();
    key.Place = place;
    if (InputTraced())
        TraceInput(QStringLiteral("grid holds \"%1\" at %2 for the composition's commit")
                       .arg(key.Text)
                       .arg(key.Time));
    if (FKeysAfterComposition.empty())
        KeysHeldSince(key.Time);
    FKeysAfterComposition.push_back(std::move(key));
    if (!FCompositionWait.isActive())
        FCompositionWait.start();
    return true;
}

void TSSCustomGrid::ReleaseKeysAfterComposition()
{
    FCompositionWait.stop();
    if (FKeysAfterComposition.empty())
        return;
    // After the commit, or where none came in time, as they came.
    Retype(std::exchange(FKeysAfterComposition, {}));
    KeysHeldSince(0);
}

void TSSCustomGrid::PostShowComposition()
{
    if (!FComposing || FShowCompositionPosted)
        return;
    FShowCompositionPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FShowCompositionPosted = false;
            ShowComposition();
        },
        Qt::QueuedConnection);
}

void TSSCustomGrid::ShowComposition()
{
    if (!FComposing || !FComposition)
        return;
    if (EditorTakesKeys()) {
        const QTextLayout* layout = FInplaceEdit->textCursor().block().layout();
        if (layout && layout->preeditAreaText() == FPreedit)
            return;
    }
    // As the input method shows it: into the editor, opening it where it is closed.
    const std::unique_ptr<QEvent> shown(FComposition->clone());
    const QScopedValueRollback<bool> retyping(FRetyping, true);
    QCoreApplication::sendEvent(this, shown.get());
}

void TSSCustomGrid::NoteKey(quint64 time, quint64 place, const QString& text, bool composed)
{
    TTypedKey key;
    key.Time = time;
    key.Place = place;
    key.Text = text;
    key.Composed = composed;
    key.Cell = FCurrent;
    key.Mark = OnChangeMark ? OnChangeMark() : 0;
    key.EditorMode = FEditorMode;
    key.EditorShown
        = FInplaceEdit && FInplaceEdit->isVisible() && FInplaceCol == FCurrent.X && FInplaceRow == FCurrent.Y;
    if (key.EditorShown) {
        const QTextCursor cursor = FInplaceEdit->textCursor();
        key.EditorText = FInplaceEdit->toPlainText();
        key.Anchor = cursor.anchor();
        key.Position = cursor.position();
        key.Modified = FInplaceEdit->document()->isModified();
    } else {
        // What an Enter among the keys may write over.
        key.EditorText = GetCellEditText(FCurrent.X, FCurrent.Y);
    }
    if (FTypedKeys.size() >= kMaxTypedKeys)
        FTypedKeys.erase(FTypedKeys.begin());
    FTypedKeys.push_back(std::move(key));
}

std::vector<TSSCustomGrid::TTypedKey> TSSCustomGrid::TakeKeysTypedSince(quint64 time)
{
    std::vector<TTypedKey> notes;
    notes.swap(FTypedKeys);
    const quint64 place = ClickPlace(time);
    const auto typedSince
        = [time, place](const TTypedKey& key) { return !InputBefore(key.Time, key.Place, time, place); };
    const auto first = std::find_if(notes.begin(), notes.end(), typedSince);
    if (first == notes.end() || time == 0 || !FInplaceEdit)
        return {};
    // Keys typed before the click may come after ones typed since (an input method hands back the
    // keys it does not take through the window system's queue, which what it commits of later
    // keys overtakes): what they did is undone with the rest, and they are typed again where
    // they were typed, before the click goes on.
    std::vector<TTypedKey> before, since;
    for (auto key = first; key != notes.end(); ++key)
        (typedSince(*key) ? since : before).push_back(*key);
    const auto isEnter = [](const TTypedKey& key) { return key.Text == kEnterText; };
    const bool entered = std::any_of(first, notes.end(), isEnter);
    if (!entered && !(first->Cell == FCurrent))
        return {};
    const bool shown = FInplaceEdit->isVisible();
    // The keys were written by an Enter among them, or by a rebuild of the rows under the open
    // editor: the cell no longer holds what the editor showed before them.
    const bool written = entered
        || (first->EditorShown && GetCellEditText(first->Cell.X, first->Cell.Y) != first->EditorText);
    const bool takenBack = written && OnTakeBackChanges && OnTakeBackChanges(first->Mark);
    if (entered) {
        // Each Enter wrote the cell the keys before it went into and moved on; the keys after
        // the last are in an editor of the cell it moved to, unwritten: they go again.
        FInplaceCol = -1;
        FInplaceRow = -1;
        FInplaceEdit->Hide();
        FEditorMode = false;
        if (!takenBack) {
            // The cells the later Enters wrote get back what they held before the keys, the
            // newest first, so that a cell written twice ends with its text from before both.
            std::vector<const TTypedKey*> rewritten; // the first key of each
            const TTypedKey* typing = nullptr;
            bool afterEnter = false;
            for (auto key = first; key != notes.end(); ++key) {
                if (isEnter(*key)) {
                    if (typing)
                        rewritten.push_back(typing);
                    typing = nullptr;
                    afterEnter = true;
                } else if (afterEnter && !typing) {
                    typing = &*key;
                }
            }
            for (auto key = rewritten.rbegin(); key != rewritten.rend(); ++key)
                WriteCellBack(**key);
        }
        if (!(first->Cell == FCurrent))
            MoveCurrentCell(first->Cell.X, first->Cell.Y, true, false);
    }
    // The editor as it was before the keys. Where what they wrote stays, the cell the first went
    // into gets its text from before them back when the click writes the editor, as an edit.
    if (first->EditorShown ? shown || entered : entered && !takenBack) {
        FInplaceCol = first->Cell.X;
        FInplaceRow = first->Cell.Y;
        LoadEditorText(*first, first->Modified || (written && !takenBack));
    } else if (shown && !entered) {
        // The first of the keys opened the editor: it goes again, its text unwritten.
        FInplaceCol = -1;
        FInplaceRow = -1;
        FInplaceEdit->Hide();
    }
    FEditorMode = first->EditorMode;
    if (!before.empty()) {
        if (InputTraced())
            TraceInput(QStringLiteral("grid: %1 keys typed before the click at %2 came after those typed since: "
                                      "they go again where they were typed")
                           .arg(before.size())
                           .arg(time));
        Retype(before);
    }
    return since;
}

void TSSCustomGrid::LoadEditorText(const TTypedKey& before, bool modified)
{
    FInplaceEdit->FLoading = true;
    FInplaceEdit->setPlainText(before.EditorText);
    FInplaceEdit->FLoading = false;
    QTextCursor cursor = FInplaceEdit->textCursor();
    cursor.setPosition(before.Anchor);
    cursor.setPosition(before.Position, QTextCursor::KeepAnchor);
    FInplaceEdit->setTextCursor(cursor);
    FInplaceEdit->document()->setModified(modified);
}

void TSSCustomGrid::WriteCellBack(const TTypedKey& before)
{
    FInplaceCol = before.Cell.X;
    FInplaceRow = before.Cell.Y;
    LoadEditorText(before, true);
    CommitEditorText();
    FInplaceCol = -1;
    FInplaceRow = -1;
}

void TSSCustomGrid::Retype(const std::vector<TTypedKey>& keys)
{
    for (const TTypedKey& typed : keys) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !(focus == this || isAncestorOf(focus)))
            return;
        // Noted again with their time: a click that comes later still may take them on.
        NoteKey(typed.Time, typed.Place, typed.Text, typed.Composed);
        if (typed.Composed) {
            const QScopedValueRollback<bool> retyping(FRetyping, true);
            QInputMethodEvent commit;
            commit.setCommitString(typed.Text);
            QCoreApplication::sendEvent(focus, &commit);
            continue;
        }
        const bool enter = typed.Text == kEnterText;
        const QScopedValueRollback<bool> keep(FEnterNoted, enter);
        QKeyEvent key(QEvent::KeyPress, enter ? Qt::Key_Return : Qt::Key_unknown, Qt::NoModifier, typed.Text);
        QCoreApplication::sendEvent(focus, &key);
    }
}

} // namespace grid
