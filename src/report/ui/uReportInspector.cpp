// The template designer's object inspector; see uReportInspector.h.
#include "uReportInspector.h"

#include "uDialogUtils.h"

#include <QBuffer>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFontComboBox>
#include <QHeaderView>
#include <QImage>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Records how each property of an object is edited.
class TPropKindReader : public TReportPropVisitor {
public:
    // Filled in the order in which the object visits its properties; Refresh turns that order into
    // the table's rows.
    QList<TReportInspector::TPropInfo> Props;
    // The visitor hands over references to the live values, but this reader leaves them alone and
    // notes just name and kind. Text is the one type split further, by name: a name ending in
    // "Color" gets the colour picker, the exact name "FontName" the font list, and the rest stay
    // plain text. A new text property whose name ends in "Color" therefore can't be typed into its
    // cell.
    void Text(const char* AName, QString&) override
    {
        const QString name = QString::fromUtf8(AName);
        Add(name,
            name.endsWith(u"Color")   ? TReportInspector::pkColor
                : name == u"FontName" ? TReportInspector::pkFont
                                      : TReportInspector::pkText);
    }
    // The limits passed along are dropped here; a number out of range is left to SetReportProps,
    // which answers with an error text.
    void Number(const char* AName, double&, double, double) override
    {
        Add(AName, TReportInspector::pkNumber);
    }
    void Integer(const char* AName, int&, int, int) override { Add(AName, TReportInspector::pkInteger); }
    void Boolean(const char* AName, bool&) override { Add(AName, TReportInspector::pkBoolean); }
    // The names are kept with the property because the delegate fills its list from them later,
    // when the visitor is gone.
    void Choice(const char* AName, int&, const QStringList& ANames) override
    {
        Add(AName, TReportInspector::pkChoice, ANames);
    }
    void Bytes(const char* AName, QByteArray&) override { Add(AName, TReportInspector::pkBytes); }

private:
    void Add(const QString& AName, TReportInspector::TPropKind AKind, const QStringList& AChoices = {})
    {
        Props.append({AName, AKind, AChoices});
    }
};

QString BytesCaption(const QString& ABase64)
{
    if (ABase64.isEmpty())
        return QStringLiteral("(无)");
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing.
    const QByteArray bytes = QByteArray::fromBase64(ABase64.toLatin1());
    const QImage image = QImage::fromData(bytes);
    return image.isNull() ? QStringLiteral("(%1 字节)").arg(bytes.size())
                          : QStringLiteral("(图片 %1×%2)").arg(image.width()).arg(image.height());
}

} // namespace

// Edits choices and yes/no from a list, fonts from the font list, the rest as text; keeps the
// open editor so that a pending input can be committed from outside.
class TReportInspector::TDelegate : public QStyledItemDelegate {
public:
    // The inspector is both the Qt parent, which deletes the delegate, and the source of the
    // property kinds read in createEditor.
    TDelegate(TReportInspector* AOwner)
        : QStyledItemDelegate(AOwner)
        , FOwner(AOwner)
    {
    }
    // The view deletes an editor when it closes; the QPointer then turns null by itself, so
    // CommitPendingInput can tell an open editor from a finished one.
    QPointer<QWidget> Editor;

    // Picks the editor by the row's property kind, so the model row must match the index in
    // FProps, as Refresh sets it up. Kinds without a list of their own get Qt's standard editor
    // for the cell.
    QWidget* createEditor(
        QWidget* AParent, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        const TPropInfo& info = FOwner->FProps[AIndex.row()];
        QWidget* editor = nullptr;
        if (info.Kind == pkChoice || info.Kind == pkBoolean) {
            auto* combo = new QComboBox(AParent);
            // These two words are matched against the cell text in setEditorData and written back
            // in setModelData, so they must be spelled as the stored property text is.
            combo->addItems(info.Kind == pkBoolean
                    ? QStringList {QStringLiteral("true"), QStringLiteral("false")}
                    : info.Choices);
            editor = combo;
        } else if (info.Kind == pkFont) {
            auto* combo = new QFontComboBox(AParent);
            // A template may name a font that isn't installed here; an editable box can show that
            // name and accept one typed by hand.
            combo->setEditable(true);
            editor = combo;
        } else {
            editor = QStyledItemDelegate::createEditor(AParent, AOption, AIndex);
        }
        // createEditor is const in Qt's interface, yet the editor has to be remembered for
        // CommitPendingInput, hence the cast.
        const_cast<TDelegate*>(this)->Editor = editor;
        return editor;
    }
    // The font box is a QComboBox too, so this one branch serves the lists and the fonts.
    void setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const override
    {
        if (auto* combo = qobject_cast<QComboBox*>(AEditor)) {
            combo->setCurrentText(AIndex.data().toString());
            // A fixed list can't show a text it doesn't contain. findText then gives -1, which is
            // raised to 0, so the first entry is selected instead of leaving the box blank.
            if (!combo->isEditable())
                combo->setCurrentIndex(std::max(0, combo->findText(AIndex.data().toString())));
            return;
        }
        QStyledItemDelegate::setEditorData(AEditor, AIndex);
    }
    // Writing to the model changes the table item, and that leads to OnItemChanged; the object
    // itself isn't touched here.
    void setModelData(QWidget* AEditor, QAbstractItemModel* AModel, const QModelIndex& AIndex) const override
    {
        if (auto* combo = qobject_cast<QComboBox*>(AEditor)) {
            // The visible text is stored, not the index, because properties are set from text in
            // SetValue. Without this branch the standard delegate would write the editor's own
            // user property.
            AModel->setData(AIndex, combo->currentText());
            return;
        }
        QStyledItemDelegate::setModelData(AEditor, AModel, AIndex);
    }

private:
    TReportInspector* FOwner;
};

// Builds a table with names in column 0 and values in column 1. The delegate is set for column 1
// alone, and the two connections carry the two ways of editing: typed input through OnItemChanged,
// pickers through OnDoubleClick.
TReportInspector::TReportInspector(QWidget* AParent)
    : QWidget(AParent)
    , FTable(new QTableWidget(0, 2, this))
    , FDelegate(new TDelegate(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FTable);
    FTable->setHorizontalHeaderLabels({QStringLiteral("属性"), QStringLiteral("值")});
    FTable->horizontalHeader()->setStretchLastSection(true);
    FTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    FTable->verticalHeader()->hide();
    FTable->verticalHeader()->setDefaultSectionSize(22);
    FTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing on a selected cell, clicking it again, the edit key or a double click opens an
    // editor. Cells whose flags lack ItemIsEditable ignore these triggers, which leaves the double
    // click free for the pickers.
    FTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
        | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    FTable->setItemDelegateForColumn(1, FDelegate);
    FTable->setAlternatingRowColors(true);
    connect(FTable, &QTableWidget::itemChanged, this, &TReportInspector::OnItemChanged);
    connect(FTable, &QTableWidget::cellDoubleClicked, this, &TReportInspector::OnDoubleClick);
}

// Shows another object, or the same one again, or an empty table for null.
void TReportInspector::SetObject(TReportComponent* AObject)
{
    // The input belongs to the object still shown, so it is committed while FObject points there;
    // after the assignment it would be written into the new object. When the same object is set
    // again, nothing is committed and the table is just filled anew.
    if (AObject != FObject)
        CommitPendingInput();
    FObject = AObject;
    Refresh();
}

// Rebuilds the table from the object: kinds from VisitProps, values from PropList, joined by
// property name. Rows and FProps keep the same order, and the delegate, OnItemChanged and
// OnDoubleClick rely on that to find a property by its row.
void TReportInspector::Refresh()
{
    // Creating and changing items sends itemChanged. The flag makes OnItemChanged ignore those
    // signals, which would otherwise look like user input.
    FFilling = true;
    FTable->setRowCount(0);
    FProps.clear();
    if (FObject) {
        TPropKindReader reader;
        FObject->VisitProps(reader);
        FProps = reader.Props;
        // The name is put in by hand as row 0, ahead of the visited properties; SetValue treats it
        // apart as well, as a rename.
        FProps.prepend({QStringLiteral("Name"), pkText, {}});
        const auto values = FObject->PropList();
        FTable->setRowCount(int(FProps.size()));
        for (int row = 0; row < FProps.size(); ++row) {
            const TPropInfo& info = FProps[row];
            auto* name = new QTableWidgetItem(info.Name);
            // Without the selectable and editable flags the name column is plain labelling.
            name->setFlags(Qt::ItemIsEnabled);
            name->setBackground(QColor(0xf0, 0xf0, 0xf0));
            FTable->setItem(row, 0, name);
            QString text;
            // A property that PropList doesn't mention keeps an empty text; if a name occurred
            // twice, the last value would be shown.
            for (const auto& [key, value] : values)
                if (key == info.Name)
                    text = value;
            auto* value = new QTableWidgetItem(info.Kind == pkBytes ? BytesCaption(text) : text);
            // These two kinds are changed by the pickers on double click. Were the bytes cell
            // editable, its caption could be taken for the new value.
            if (info.Kind == pkBytes || info.Kind == pkColor)
                value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // An unreadable colour text is shown as it is, without a swatch, rather than as some
            // default colour.
            if (info.Kind == pkColor && QColor::isValidColorName(text))
                value->setIcon([&] {
                    QPixmap swatch(12, 12);
                    swatch.fill(QColor(text));
                    return QIcon(swatch);
                }());
            // Several lines are edited in the text editor, never as one shortened line here.
            if (info.Kind == pkText && text.contains(u'\n')) {
                value->setText(text.section(u'\n', 0, 0) + QStringLiteral(" …"));
                value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            }
            // The full stored text travels with the cell, since what is displayed may be a caption
            // or a shortened first line. OnItemChanged compares with it to see whether anything
            // changed, and the colour picker starts from it.
            value->setData(Qt::UserRole, text);
            FTable->setItem(row, 1, value);
        }
    }
    FFilling = false;
}

int TReportInspector::RowOf(const QString& AName) const
{
    for (int row = 0; row < FProps.size(); ++row)
        if (FProps[row].Name == AName)
            return row;
    return -1;
}

// Finishes an open edit at once instead of waiting for the event loop. commitData makes the view
// call setModelData, the changed item reaches OnItemChanged, and that fills FPending; closeEditor
// then removes the editor without moving to another cell.
void TReportInspector::CommitPendingInput()
{
    if (QWidget* editor = FDelegate->Editor.data()) {
        emit FDelegate->commitData(editor);
        emit FDelegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    // Applied here directly, so the value is in the object when this method returns. The call
    // OnItemChanged queued still arrives later and finds FPending empty.
    ApplyPending();
}

// Reached both from the queue and from CommitPendingInput; whichever comes first applies the
// input, the other does nothing.
void TReportInspector::ApplyPending()
{
    if (!FPending)
        return;
    const auto [name, text] = *FPending;
    // Cleared before SetValue, which refills the table, may show a message and emits Changed: if
    // one of these leads back here, the same input isn't applied twice. The values were copied out
    // first for that reason.
    FPending.reset();
    SetValue(name, text);
}

// The common end of typed input and pickers. The name goes through the report, because a rename
// concerns its other objects as well, and reports refusal by an exception; other properties go
// through SetReportProps, which returns an error text, empty on success. Both are brought to one
// error string.
bool TReportInspector::SetValue(const QString& AName, const QString& AText)
{
    if (!FObject)
        return false;
    QString error;
    if (AName == u"Name") {
        try {
            FObject->Report()->Rename(FObject, AText.trimmed());
        } catch (const Exception& e) {
            error = e.Message();
        }
    } else {
        error = SetReportProps(*FObject, {{AName, AText}});
    }
    if (!error.isEmpty()) {
        ui::TDialogUtils::Show(error, ui::MB_OK | ui::MB_ICONERROR);
        // The cell still holds the refused input; reading the object again puts the stored value
        // back.
        Refresh();
        return false;
    }
    // The table is refilled before Changed is emitted, so a listener that looks at it finds the
    // value as the object stored it, which may be written differently from what was typed, such as
    // a trimmed name.
    Refresh();
    emit Changed(FObject);
    return true;
}

void TReportInspector::OnItemChanged(QTableWidgetItem* AItem)
{
    // Lets through just changes to a value cell made outside Refresh.
    if (FFilling || AItem->column() != 1 || AItem->row() >= FProps.size())
        return;
    const TPropInfo info = FProps[AItem->row()];
    const QString text = AItem->text();
    // An editor that was opened and closed without a change would otherwise count as an edit and
    // emit Changed.
    if (text == AItem->data(Qt::UserRole).toString())
        return;
    // The cells are filled anew afterwards: the table finishes with the item first.
    FPending = {info.Name, text};
    // Queued, because Refresh deletes the very item whose signal is being handled.
    QMetaObject::invokeMethod(this, &TReportInspector::ApplyPending, Qt::QueuedConnection);
}

// Opens the picker for colours and bytes; other kinds are edited in the cell, so nothing happens
// for them here.
void TReportInspector::OnDoubleClick(int ARow, int AColumn)
{
    if (!FObject || AColumn != 1 || ARow >= FProps.size())
        return;
    // A copy, since SetValue leads to Refresh, which clears FProps while the name is still in use.
    const TPropInfo info = FProps[ARow];
    if (info.Kind == pkColor) {
        const QColor initial(FTable->item(ARow, 1)->data(Qt::UserRole).toString());
        const QColor color = QColorDialog::getColor(
            initial.isValid() ? initial : Qt::black, this, QStringLiteral("选择颜色"));
        // A cancelled dialog returns an invalid colour and leaves the property alone. name()
        // writes the form #rrggbb, so black is stored as "#000000".
        if (color.isValid())
            SetValue(info.Name, color.name());
    } else if (info.Kind == pkBytes) {
        QString fileName;
        if (!ui::Dialog::OpenFile(QStringLiteral("选择图片"),
                QStringLiteral("图片文件|*.png;*.jpg;*.jpeg;*.bmp;*.gif"), fileName))
            return;
        QFile file(fileName);
        // peek reads without moving the file position, so the readAll below still begins at the
        // first byte. The check decodes the content and doesn't trust the file's extension.
        if (!file.open(QIODevice::ReadOnly) || QImage::fromData(file.peek(64 * 1024 * 1024)).isNull()) {
            ui::TDialogUtils::Show(
                QStringLiteral("不是可识别的图片文件：%1").arg(fileName), ui::MB_OK | ui::MB_ICONERROR);
            return;
        }
        // The file's own bytes are stored, not the decoded image, so its format and compression
        // stay as they were; Base64 is the text form in which bytes properties are set.
        SetValue(info.Name, QString::fromLatin1(file.readAll().toBase64()));
    }
}
