// The grid's notes of the keys typed since the last click, so that keys which reach the
// program before the click they followed still go to the cell the user clicked.
#include "uSSGrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScopedValueRollback>

namespace grid {

namespace {

// More than a clerk types in the moment a window manager holds a click.
constexpr size_t kMaxTypedKeys = 64;

// An Enter among the notes.
const QString kEnterText = QStringLiteral("\r");

// Only on X11 do keys and clicks carry the same clock and may a click come late: elsewhere
// events arrive in the order they happened.
bool ClicksMayOvertake()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// X server times count milliseconds and wrap at 2^32.
bool AtOrAfter(quint64 time, quint64 since)
{
    return qint32(quint32(time) - quint32(since)) >= 0;
}

} // namespace

bool TSSCustomGrid::NoteTypedKey(const QKeyEvent* e)
{
    // Keys the grid sends itself are not noted here: the character that opens the editor was
    // noted as it came, and Retype notes the keys it types again.
    if (!e->spontaneous())
        return false;
    const QString text = e->text();
    const bool enter = (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        && !(e->modifiers() & ~Qt::KeypadModifier);
    const bool typed = enter
        || (!text.isEmpty() && text.at(0).unicode() >= 0x20
            && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)));
    if (!typed || e->timestamp() == 0 || !ClicksMayOvertake()) {
        FTypedKeys.clear();
        return false;
    }
    NoteKey(e->timestamp(), enter ? kEnterText : text);
    return enter;
}

void TSSCustomGrid::NoteKey(quint64 time, const QString& text)
{
    TTypedKey key;
    key.Time = time;
    key.Text = text;
    key.Cell = FCurrent;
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
    const auto first = std::find_if(
        notes.begin(), notes.end(), [time](const TTypedKey& key) { return AtOrAfter(key.Time, time); });
    if (first == notes.end() || time == 0 || !FInplaceEdit)
        return {};
    // One Enter wrote the cell the keys went into and moved on; the notes cannot tell what more
    // Enters wrote in the cells after it.
    const auto enters
        = std::count_if(first, notes.end(), [](const TTypedKey& key) { return key.Text == kEnterText; });
    if (enters > 1 || (enters == 0 && !(first->Cell == FCurrent)))
        return {};
    const bool shown = FInplaceEdit->isVisible();
    if (enters == 1) {
        // The keys after the Enter are in an editor of the cell it moved to, unwritten: they go
        // again. The cell the Enter wrote gets the text it had before the keys, written by the
        // click as an edit of it.
        FInplaceCol = -1;
        FInplaceRow = -1;
        FInplaceEdit->Hide();
        FEditorMode = false;
        if (!(first->Cell == FCurrent))
            MoveCurrentCell(first->Cell.X, first->Cell.Y, true, false);
        FInplaceCol = first->Cell.X;
        FInplaceRow = first->Cell.Y;
    }
    if ((first->EditorShown && shown) || enters == 1) {
        FInplaceEdit->FLoading = true;
        FInplaceEdit->setPlainText(first->EditorText);
        FInplaceEdit->FLoading = false;
        QTextCursor cursor = FInplaceEdit->textCursor();
        cursor.setPosition(first->Anchor);
        cursor.setPosition(first->Position, QTextCursor::KeepAnchor);
        FInplaceEdit->setTextCursor(cursor);
        FInplaceEdit->document()->setModified(first->Modified || enters == 1);
    } else if (shown) {
        // The first of the keys opened the editor: it goes again, its text unwritten.
        FInplaceCol = -1;
        FInplaceRow = -1;
        FInplaceEdit->Hide();
    }
    FEditorMode = first->EditorMode;
    return {first, notes.end()};
}

void TSSCustomGrid::Retype(const std::vector<TTypedKey>& keys)
{
    for (const TTypedKey& typed : keys) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !(focus == this || isAncestorOf(focus)))
            return;
        // Noted again with their time: a click that comes later still may take them on.
        NoteKey(typed.Time, typed.Text);
        const bool enter = typed.Text == kEnterText;
        const QScopedValueRollback<bool> keep(FEnterNoted, enter);
        QKeyEvent key(QEvent::KeyPress, enter ? Qt::Key_Return : Qt::Key_unknown, Qt::NoModifier, typed.Text);
        QCoreApplication::sendEvent(focus, &key);
    }
}

} // namespace grid
