// The program's clipboard row list: copying rows, cells or editor text to the clipboard, the
// per-process row format, reading the clipboard back, and dropping stale cut or copy marks.
#include "uSGrid.h"

#include "uCommaText.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QUuid>

namespace grid {

namespace {

// The marker stored under the row format: the text as UTF-16 with its terminating zero.
QByteArray RowFormatMarker()
{
    const QString text = QStringLiteral("SSObjDb-BasicRow");
    // The byte length is the character count times two, and size() leaves out the terminator, so
    // two zero bytes are added by hand. The 16 characters here give 32 + 2 = 34 bytes. QByteArray
    // copies them, so nothing points into text after the return.
    QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), qsizetype(text.size() * 2));
    bytes.append(2, '\0');
    return bytes;
}

} // namespace

QString TGridPasteData::RowFormat()
{
    // Made once per run of the program. Another running copy has a different name, so
    // CheckClipboard accepts only data whose row pointers belong to this process.
    static const QString format = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    return format;
}

TGridPasteData& TGridPasteData::Instance()
{
    // Never deleted, so the object still exists for calls made while the program shuts down, and
    // the this pointer held by the clipboard connection stays valid.
    static TGridPasteData* instance = new TGridPasteData();
    return *instance;
}

TGridPasteData::TGridPasteData()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        QObject::connect(clipboard, &QClipboard::dataChanged, qApp, [this] { ClipboardChanged(); });
}

void TGridPasteData::ClipboardChanged()
{
    // This also runs after the program's own copies. A row copy survives because its data carries
    // RowFormat(); a text copy, or one made by another program, drops the rows and their marks.
    if (!CheckClipboard())
        ClearRows();
}

bool TGridPasteData::CheckClipboard()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    FValidObjList = data && data->hasFormat(RowFormat());
    return FValidObjList;
}

void TGridPasteData::ClearRows()
{
    // The list is emptied before the repaint is requested, so AsPasteRow no longer finds the rows
    // and the grid paints without marks. FGrid must still be set at this point, which is why it is
    // reset last.
    if (FRows.ClearList() && FGrid)
        FGrid->viewport()->update();
    FGrid = nullptr;
}

// Forgets a grid that must not be used any more. Without this, a later ClearRows would call
// viewport() through a stale FGrid. Rows taken from another grid stay, and no repaint is asked
// for.
void TGridPasteData::GridGone(TSGrid* grid)
{
    if (FGrid == grid) {
        FRows.ClearList();
        FGrid = nullptr;
    }
}

IBasicRow* TGridPasteData::Objects(int index) const
{
    // Null stands for three cases: the clipboard no longer holds these rows, the index is out of
    // range, or the row has become invalid since the copy. Callers have to test each result.
    if (!FValidObjList || index < 0 || index >= FRows.Count())
        return nullptr;
    IBasicRow* row = FRows.Items(index);
    return row->GetInvalid() ? nullptr : row;
}

bool TGridPasteData::AsPasteRow(const TSGrid* grid, IBasicRow* row) const
{
    // The grid is compared too, so a row shown in two grids is marked only in the one it was
    // copied from.
    return grid && grid == FGrid && FRows.Exist(row);
}

int TGridPasteData::TextColCount(int row) const
{
    return row >= 0 && row < TextRowCount() ? int(FTextList[size_t(row)].size()) : 0;
}

QString TGridPasteData::CellText(int col, int row) const
{
    // QStringList::value returns an empty string for a column outside the line, so lines of
    // unequal length need no check by the caller.
    return row >= 0 && row < TextRowCount() ? FTextList[size_t(row)].value(col) : QString();
}

std::vector<QStringList> TGridPasteData::ParseText(const QString& text)
{
    std::vector<QStringList> rows;
    QString line;
    bool quoted = false;
    auto flush = [&] {
        rows.push_back(DelimitedItems(line, u'\t', true));
        line.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Quotes only switch the state and stay in the line for DelimitedItems to handle. A break
        // between quotes belongs to the cell; a doubled quote switches twice and so changes
        // nothing.
        if (c == u'"')
            quoted = !quoted;
        if (!quoted && (c == u'\r' || c == u'\n')) {
            // A CR LF pair counts as one break. An empty line in the middle still becomes a row:
            // "a", CR LF, CR LF, "b" gives three rows.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            flush();
            continue;
        }
        line += c;
    }
    // Only a last line without a break is left over here, so a text that ends in a break gains no
    // extra empty row.
    if (!line.isEmpty())
        flush();
    return rows;
}

bool TGridPasteData::CopyToClipboard(TSGrid* grid, bool curRowAsSelected, bool asCut)
{
    QString text;
    bool rowsTaken = false;
    TSelectList& selection = *grid->SelectList();
    const bool editorOpen = grid->EditorMode() && grid->InplaceEditor() && grid->InplaceEditor()->isVisible();
    const TSSGridRect cells = grid->SelectedRect();
    const bool singleCell = cells.Left == cells.Right && cells.Top == cells.Bottom;
    auto lineOf = [&](int gridRow, int fromCol, int toCol) {
        QStringList items;
        for (int c = fromCol; c <= toCol && c < grid->ColCount(); ++c)
            items << grid->GetCellDrawText(c, gridRow);
        return DelimitedText(items, u'\t');
    };
    // Selected rows come first, even over an open editor. With no selection, the current row
    // counts as selected only if the caller asks for it and no larger block of cells is marked.
    if (selection.Count() > 0 || (!editorOpen && curRowAsSelected && grid->SelectedIntf() && singleCell)) {
        // ClearRows sets FGrid to null, so it has to run before the new grid is stored.
        ClearRows();
        FGrid = grid;
        FAsCut = asCut;
        if (selection.Count() == 0) {
            FRows.Add(grid->SelectedIntf());
            if (grid->Col() > 0)
                text = grid->GetCellDrawText(grid->Col(), grid->Row());
        } else {
            // Sorted before the loop, because the loop fills both the row list and the text from
            // it and the two must agree in order.
            selection.SortList();
            QStringList lines;
            for (int i = 0; i < selection.Count(); ++i) {
                IBasicRow* row = selection.Items(i);
                FRows.Add(row);
                const int index = grid->ViewList()->FindAItem(row);
                // View index 0 is grid row 1, below the title. A row that is not in the view adds
                // an empty line, so there is still one line for each row.
                lines << (index >= 0 ? lineOf(index + 1, 1, grid->ColCount() - 1) : QString());
            }
            text = lines.join(QStringLiteral("\r\n"));
        }
        FValidObjList = true;
        rowsTaken = true;
    } else if (editorOpen) {
        ClearRows();
        FAsCut = asCut;
        if (asCut)
            grid->InplaceEditor()->cut();
        else
            grid->InplaceEditor()->copy();
        return !QGuiApplication::clipboard()->text().isEmpty();
    } else {
        ClearRows();
        FAsCut = asCut;
        QStringList lines;
        // Grid row 0 is the title and is left out, as are grid rows beyond the end of the view
        // list.
        for (int r = cells.Top; r <= cells.Bottom; ++r)
            if (r >= 1 && r - 1 < grid->ViewList()->Count())
                lines << lineOf(r, cells.Left, cells.Right);
        text = lines.join(QStringLiteral("\r\n"));
    }
    // Empty text ends the copy with the clipboard untouched, though the old rows are already
    // dropped. A row copy goes on even with empty text, since the rows are what counts.
    if (text.isEmpty() && !rowsTaken)
        return false;
    auto* data = new QMimeData();
    data->setText(text);
    if (rowsTaken)
        data->setData(RowFormat(), RowFormatMarker());
    // The clipboard takes ownership of data, so it must not be used or deleted after this call.
    QGuiApplication::clipboard()->setMimeData(data);
    FValidObjList = rowsTaken;
    if (FValidObjList && FRows.Count() > 0)
        grid->viewport()->update();
    return true;
}

bool TGridPasteData::LoadFromClipboard(bool parseText)
{
    // The program's own rows win over text. Any text parsed earlier is dropped, so that a caller
    // does not find both.
    if (CheckClipboard()) {
        ClearText();
        return true;
    }
    FRows.ClearList();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const QString text = data && data->hasText() ? data->text() : QString();
    if (!parseText)
        return !text.isEmpty();
    FTextList = ParseText(text);
    return !FTextList.empty();
}

// ---- the grid's clipboard operations

bool TSGrid::CopySelectedDataToClipboard(bool curRowAsSelected, bool asCut)
{
    return TGridPasteData::Instance().CopyToClipboard(this, curRowAsSelected, asCut);
}

// Hands back either rows or text, never both: the row branch returns with text still empty, and
// the text branch is reached with rows empty.
void TSGrid::GetPasteDataFromClipboard(bool& asCut, QString& text, std::vector<TIntf<IBasicRow>>& rows)
{
    TGridPasteData& paste = TGridPasteData::Instance();
    rows.clear();
    text.clear();
    asCut = false;
    const bool own = paste.CheckClipboard();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!own && !(data && data->hasText()))
        return;
    asCut = paste.AsCut();
    if (own && paste.RowCount() > 0) {
        // Objects gives null for rows that became invalid after the copy. They are skipped, so
        // rows can end up shorter than RowCount().
        for (int i = 0; i < paste.RowCount(); ++i)
            if (IBasicRow* row = paste.Objects(i))
                rows.emplace_back(row);
        return;
    }
    text = data && data->hasText() ? data->text() : QString();
}

void TSGrid::ClearObjOnClipboard()
{
    TGridPasteData::Instance().ClearRows();
}

bool TSGrid::HaveObjOnClipboard()
{
    TGridPasteData& paste = TGridPasteData::Instance();
    // The row count is tested first, so the system clipboard is asked only when there are rows it
    // could confirm.
    return paste.RowCount() > 0 && paste.CheckClipboard();
}

} // namespace grid
