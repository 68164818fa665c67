// The rich-text editing form: toolbar handlers on the edit control's selection, the ruler's
// markers dragged by their middle, RTF in and out through our reader and writer, and F1 for the
// report engine's help.
#include "uFraRichEdit.h"

#include "uDialogSeam.h"
#include "uReportHelp.h"
#include "uRtfReader.h"
#include "uRtfWriter.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QIODevice>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Shared by the ruler's line and ticks and by the edit control's viewport margins, so that ruler
// and text start at the same x. The constants in RichRuler depend on it too: a marker 8 pixels
// wide at left 2 has its middle at 6.
constexpr int RichTextInset = 6;

// Rounding to the nearest integer, ties to even.
int RoundEven(double AValue)
{
    // nearbyint follows the current rounding mode, which is ties to even unless changed: 2.5 gives
    // 2 and 3.5 gives 4.
    return int(std::nearbyint(AValue));
}

// The ruler: a line with a tick at every default tab stop, under the three markers.
class TRulerPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Mid));
        const int y = height() - 6;
        painter.drawLine(RichTextInset, y, width() - RichTextInset, y);
        for (int i = 1; i <= 100; ++i) { // 100 tab stops of half an inch
            // 48 pixels are half an inch at 96 dpi, or 36 points, so the first tick stands at 6 +
            // 48 = 54.
            const int x = RichTextInset + i * 48;
            if (x > width())
                break;
            painter.drawLine(x, y - 4, x, y);
        }
    }
};

// An indent marker: a small triangle, pointing down for the first line, up for the others.
class TIndentMarker : public QWidget {
public:
    TIndentMarker(bool APointsDown, QWidget* AParent)
        : QWidget(AParent)
        , FDown(APointsDown)
    {
        setFixedSize(RichRuler::MarkerWidth, 8);
        setCursor(Qt::SizeHorCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(palette().color(QPalette::Dark));
        painter.setPen(Qt::NoPen);
        // Both triangles have their tip at x = 4, the middle of the marker, which is the point the
        // ruler arithmetic treats as the indent's position.
        const QPolygonF down {{0, 0}, {8, 0}, {4, 7}};
        const QPolygonF up {{0, 8}, {8, 8}, {4, 1}};
        painter.drawPolygon(FDown ? down : up);
    }

private:
    bool FDown;
};

QToolButton* ToolButton(QWidget* AParent, QHBoxLayout* ALayout, const QString& AName, const QString& AText,
    const QString& AHint, bool ACheckable)
{
    auto* button = new QToolButton(AParent);
    button->setObjectName(AName);
    button->setText(AText);
    button->setToolTip(AHint);
    button->setCheckable(ACheckable);
    button->setAutoRaise(true);
    ALayout->addWidget(button);
    return button;
}

// The file picked in the open or save dialog, which starts in the program's folder; empty when
// none was picked.
QString ChooseFile(bool ASave, const QString& AFilter)
{
    // Only a save request carries a default extension. A confirmed dialog with an empty list
    // counts as cancelled, so callers need to test only for an empty name.
    ui::TFileRequest request;
    request.Save = ASave;
    request.Filter = AFilter;
    request.DefExt = ASave ? u"rtf"_qs : QString();
    request.InitialDir = QCoreApplication::applicationDirPath();
    QStringList files;
    return ui::dialogs().FileDialog(request, files) && !files.isEmpty() ? files.first() : QString();
}

void Tell(const QString& AMessage, unsigned AIcon)
{
    ui::dialogs().MessageBox({AMessage, QApplication::applicationDisplayName(), ui::MB_OK | AIcon});
}

} // namespace

TRichEditControl::TRichEditControl(QWidget* AParent)
    : QTextEdit(AParent)
{
    setViewportMargins(RichTextInset, 0, RichTextInset, 0);
}

void TRichEditControl::resizeEvent(QResizeEvent* AEvent)
{
    setViewportMargins(RichTextInset, 0, RichTextInset, 0);
    QTextEdit::resizeEvent(AEvent);
}

// The base class handles the release first, so that the text cursor has its final position when
// OnClick runs; the advanced editor reads the cursor from there to find the clicked code.
void TRichEditControl::mouseReleaseEvent(QMouseEvent* AEvent)
{
    QTextEdit::mouseReleaseEvent(AEvent);
    if (OnClick)
        OnClick();
}

// Qt keeps a left margin for the whole paragraph and a first-line offset relative to it, while
// TParaIndents measures the first line from the edge and the other lines from the first line. A
// left margin of 48 with a text indent of -24 gives left = 36 and first = 36 - 18 = 18, so
// FirstIndent is 18 and LeftIndent is 18.
TParaIndents ParaIndentsOf(const QTextBlockFormat& AFormat)
{
    // Document units are pixels at 96 dpi: 4/3 of a point.
    const double left = AFormat.leftMargin() * 3 / 4;
    const double first = left + AFormat.textIndent() * 3 / 4;
    return {RoundEven(first), RoundEven(left - first), RoundEven(AFormat.rightMargin() * 3 / 4)};
}

// The inverse of ParaIndentsOf: 18 and 18 give a left margin of 36 * 4 / 3 = 48 and a text indent
// of -24. Since indents are whole points, other margins shift slightly on the way through: 10
// pixels are 7.5 points, are read as 8 and come back as 10.67 pixels.
void SetParaIndents(QTextBlockFormat& AFormat, const TParaIndents& AIndents)
{
    AFormat.setLeftMargin((AIndents.FirstIndent + AIndents.LeftIndent) * 4.0 / 3);
    AFormat.setTextIndent(-AIndents.LeftIndent * 4.0 / 3);
    AFormat.setRightMargin(AIndents.RightIndent * 4.0 / 3);
}

namespace RichRuler {

// The 2 is the text inset of 6 less half a marker, 4, so that the marker's middle stands over the
// indent. 18 points are 24 pixels and put the marker at 26.
int FirstMarkerLeft(const TParaIndents& AIndents)
{
    return RoundEven(AIndents.FirstIndent * 4.0 / 3) + 2;
}

// LeftIndent counts from the first line, so both indents are added to get the distance from the
// edge: 18 + 18 = 36 points are 48 pixels, which puts the marker at 50.
int LeftMarkerLeft(const TParaIndents& AIndents)
{
    return RoundEven((AIndents.LeftIndent + AIndents.FirstIndent) * 4.0 / 3) + 2;
}

// Counts back from the ruler's right end. With a ruler of 600 pixels, no indent gives 600 - 8 - 6
// = 586, and 18 points give 600 - 32 - 6 = 562.
int RightMarkerLeft(const TParaIndents& AIndents, int ARulerWidth)
{
    return ARulerWidth - RoundEven((AIndents.RightIndent + 6) * 4.0 / 3) - 6;
}

// Undoes FirstMarkerLeft when the drag offset is half the marker's width: a marker at 26 gives (26
// + 4 - 6) * 3 / 4 = 18 points. If the 2 in FirstMarkerLeft changes, the 6 here has to change with
// it.
int FirstIndentAt(int AMarkerLeft, int ADragOfs)
{
    return RoundEven((AMarkerLeft + ADragOfs - 6) * 3.0 / 4);
}

// The marker's position gives the distance from the edge, from which the first line's indent is
// taken: a marker at 50 gives 36, and less 18 that is 18. The result is negative when the marker
// stands left of the first line's, which is how an ordinary first-line indent is expressed.
int LeftIndentAt(int ALeftMarkerLeft, int ADragOfs, int AFirstIndent)
{
    return RoundEven((ALeftMarkerLeft + ADragOfs - 6) * 3.0 / 4) - AFirstIndent;
}

// Undoes RightMarkerLeft for the same ruler width: with 600 pixels and a marker at 562, (600 + 4 -
// 562 - 2) * 3 / 4 = 30, less 12 is 18 points.
int RightIndentAt(int ARightMarkerLeft, int ADragOfs, int ARulerWidth)
{
    return RoundEven((ARulerWidth + ADragOfs - ARightMarkerLeft - 2) * 3.0 / 4) - 12;
}

} // namespace RichRuler

TFraRichEdit::TFraRichEdit(QWidget* AParent)
    : QWidget(AParent)
{
    setWindowTitle(QStringLiteral("Rich Editor"));
    resize(625, 300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(2, 2, 2, 2);
    barLayout->setSpacing(1);
    OpenB = ToolButton(bar, barLayout, u"OpenB"_qs, u"打开"_qs, u"打开 RTF 文件"_qs, false);
    SaveB = ToolButton(bar, barLayout, u"SaveB"_qs, u"保存"_qs, u"另存为"_qs, false);
    UndoB = ToolButton(bar, barLayout, u"UndoB"_qs, u"撤销"_qs, u"撤销"_qs, false);
    TTB = ToolButton(bar, barLayout, u"TTB"_qs, u"字体"_qs, u"字体"_qs, false);
    FontNameCB = new QFontComboBox(bar);
    FontNameCB->setObjectName(u"FontNameCB"_qs);
    FontNameCB->setMaximumWidth(150);
    barLayout->addWidget(FontNameCB);
    FontSizeCB = new QComboBox(bar);
    FontSizeCB->setObjectName(u"FontSizeCB"_qs);
    FontSizeCB->setEditable(true);
    for (int size : {5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        FontSizeCB->addItem(QString::number(size));
    FontSizeCB->setMaximumWidth(56);
    barLayout->addWidget(FontSizeCB);
    if (logicalDpiX() > 96) { // the boxes keep a small font on dense screens
        for (QWidget* box : std::initializer_list<QWidget*> {FontNameCB, FontSizeCB}) {
            QFont small = box->font();
            small.setPixelSize(11);
            box->setFont(small);
        }
    }
    BoldB = ToolButton(bar, barLayout, u"BoldB"_qs, u"B"_qs, u"粗体"_qs, true);
    ItalicB = ToolButton(bar, barLayout, u"ItalicB"_qs, u"I"_qs, u"斜体"_qs, true);
    UnderlineB = ToolButton(bar, barLayout, u"UnderlineB"_qs, u"U"_qs, u"下划线"_qs, true);
    // One font object serves the three buttons in turn, so each attribute is switched off again
    // before the next is set; otherwise "I" would be bold as well.
    QFont styled = BoldB->font();
    styled.setBold(true);
    BoldB->setFont(styled);
    styled.setBold(false);
    styled.setItalic(true);
    ItalicB->setFont(styled);
    styled.setItalic(false);
    styled.setUnderline(true);
    UnderlineB->setFont(styled);
    LeftAlignB = ToolButton(bar, barLayout, u"LeftAlignB"_qs, u"左"_qs, u"左对齐"_qs, true);
    CenterAlignB = ToolButton(bar, barLayout, u"CenterAlignB"_qs, u"中"_qs, u"居中"_qs, true);
    RightAlignB = ToolButton(bar, barLayout, u"RightAlignB"_qs, u"右"_qs, u"右对齐"_qs, true);
    BlockAlignB = ToolButton(bar, barLayout, u"BlockAlignB"_qs, u"齐"_qs, u"两端对齐"_qs, true);
    BulletsB = ToolButton(bar, barLayout, u"BulletsB"_qs, u"•"_qs, u"项目符号"_qs, true);
    barLayout->addStretch();
    layout->addWidget(bar);

    Ruler = new TRulerPanel(this);
    Ruler->setObjectName(u"Ruler"_qs);
    Ruler->setFixedHeight(26);
    FirstInd = new TIndentMarker(true, Ruler);
    FirstInd->setObjectName(u"FirstInd"_qs);
    FirstInd->move(2, 2);
    LeftInd = new TIndentMarker(false, Ruler);
    LeftInd->setObjectName(u"LeftInd"_qs);
    LeftInd->move(2, 12);
    // This marker gets no starting position here because its place depends on the ruler's width;
    // PlaceMarkers sets it.
    RightInd = new TIndentMarker(false, Ruler);
    RightInd->setObjectName(u"RightInd"_qs);
    // The markers only paint themselves. Their mouse events are handled by this form's
    // eventFilter, which can tell them apart and reach the edit control.
    for (QWidget* marker : {FirstInd, LeftInd, RightInd})
        marker->installEventFilter(this);
    Ruler->installEventFilter(this);
    layout->addWidget(Ruler);

    FEdit = new TRichEditControl(this);
    FEdit->setObjectName(u"Edit"_qs);
    FEdit->setAcceptRichText(true);
    layout->addWidget(FEdit, 1);

    // The order has to match the alignment table in AlignClicked, as the index is the only thing
    // passed on.
    const auto aligns = {LeftAlignB, CenterAlignB, RightAlignB, BlockAlignB};
    int tag = 0;
    for (QToolButton* button : aligns) {
        // A copy for each button, because tag goes on counting while the lambda lives on.
        const int t = tag++;
        connect(button, &QToolButton::clicked, this, [this, t] { AlignClicked(t); });
    }
    // The three share one handler, since StyleClicked reads the state of all of them. The clicked
    // signal is not sent by setChecked, so SelectionChanged can light the buttons without starting
    // an edit.
    for (QToolButton* button : {BoldB, ItalicB, UnderlineB})
        connect(button, &QToolButton::clicked, this, [this] { StyleClicked(); });
    connect(BulletsB, &QToolButton::clicked, this, [this] { BulletsClicked(); });
    connect(UndoB, &QToolButton::clicked, FEdit, &QTextEdit::undo);
    connect(TTB, &QToolButton::clicked, this, [this] { FontClicked(); });
    connect(OpenB, &QToolButton::clicked, this, [this] { OpenClicked(); });
    connect(SaveB, &QToolButton::clicked, this, [this] { SaveClicked(); });
    // The activated signal reports the user's choice from the list and not a change made in code.
    // A size typed by hand is taken on Enter through the line edit connected next.
    connect(FontSizeCB, &QComboBox::activated, this, [this] { SizeChosen(); });
    connect(FontSizeCB->lineEdit(), &QLineEdit::returnPressed, this, [this] { SizeChosen(); });
    connect(FontNameCB, &QFontComboBox::activated, this, [this] { FontNameChosen(); });
    connect(FEdit, &QTextEdit::cursorPositionChanged, this, [this] { SelectionChanged(); });
    // The format at the cursor can change while the cursor stays put, for instance when bold is
    // switched on before typing, so the position signal alone would leave the toolbar behind.
    connect(FEdit, &QTextEdit::currentCharFormatChanged, this, [this] { SelectionChanged(); });
    // The callback is looked up at each change, not when connecting, so an owner may set
    // OnRichChanged later or leave it empty.
    connect(FEdit, &QTextEdit::textChanged, this, [this] {
        if (OnRichChanged)
            OnRichChanged();
    });
    FEdit->OnClick = [this] {
        if (OnRichClick)
            OnRichClick();
    };
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    // F1 works while the focus is in this form or one of its children, and leaves the key to
    // others elsewhere in the window.
    help->setContext(Qt::WidgetWithChildrenShortcut);
    connect(help, &QShortcut::activated, this, [this] { TFrmReportHelp::ShowFor(this); });
    // Brings toolbar and markers in step with the still empty document, as no signal has done so
    // yet.
    SelectionChanged();
}

// Works through a cursor of its own, so the user's selection is not replaced by the added text.
void TFraRichEdit::Append(const QString& AStr)
{
    QTextCursor cursor(FEdit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(AStr);
}

QString TFraRichEdit::Text() const
{
    return FEdit->toPlainText();
}

// True only when the device took the whole RTF; a short write counts as a failure.
bool TFraRichEdit::SaveToStream(QIODevice& AStream) const
{
    const QByteArray rtf = WriteRtf(*FEdit->document());
    return AStream.write(rtf) == rtf.size();
}

// Reads from the stream's present position, so the caller has to place it. Data not recognised as
// RTF is taken as UTF-8 plain text. The result says only that there was data: damaged RTF also
// returns true, and the caller learns of it from LoadError(), as OpenClicked does.
bool TFraRichEdit::LoadFromStream(QIODevice& AStream)
{
    const QByteArray data = AStream.readAll();
    FLoadError.clear();
    if (IsRtf(data)) {
        const TRtfReadResult read = ReadRtf(data, *FEdit->document());
        // A reader that stops without a reason still gets a text here, because a non-empty
        // FLoadError is the only sign of damage that callers see.
        if (!read.Complete)
            FLoadError = read.Error.isEmpty() ? u"RTF 内容不完整"_qs : read.Error;
    } else
        FEdit->setPlainText(QString::fromUtf8(data));
    SelectionChanged();
    return !data.isEmpty();
}

// FUpdating is raised while the controls are written, and the toolbar handlers return at once when
// they find it set. Without it, a control reporting its new value would be applied to the text as
// if the user had chosen it.
void TFraRichEdit::SelectionChanged()
{
    FUpdating = true;
    const QTextCursor cursor = FEdit->textCursor();
    const QTextCharFormat format = FEdit->currentCharFormat();
    // Weights from DemiBold up light the button, although StyleClicked itself writes only Bold or
    // Normal.
    BoldB->setChecked(format.fontWeight() >= QFont::DemiBold);
    ItalicB->setChecked(format.fontItalic());
    UnderlineB->setChecked(format.fontUnderline());
    BulletsB->setChecked(cursor.currentList() != nullptr);
    // A format without a size of its own reports 0, so the document's default font stands in for
    // it. The box shows whole points: 10.5 appears as 10 because of the tie rule, and the text
    // keeps its real size.
    const double size
        = format.fontPointSize() > 0 ? format.fontPointSize() : FEdit->document()->defaultFont().pointSizeF();
    FontSizeCB->setCurrentText(QString::number(RoundEven(size)));
    const QStringList families = format.fontFamilies().toStringList();
    FontNameCB->setCurrentText(
        families.isEmpty() ? FEdit->document()->defaultFont().family() : families.first());
    const Qt::Alignment align = cursor.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    // Left is lit whenever none of the other three applies, so a paragraph with no explicit
    // alignment shows as left-aligned.
    LeftAlignB->setChecked(!(align & (Qt::AlignHCenter | Qt::AlignRight | Qt::AlignJustify)));
    CenterAlignB->setChecked(align & Qt::AlignHCenter);
    RightAlignB->setChecked(bool(align & Qt::AlignRight));
    BlockAlignB->setChecked(bool(align & Qt::AlignJustify));
    PlaceMarkers();
    FUpdating = false;
}

// Only x follows the indents of the cursor's paragraph. The first two markers keep their own
// heights, and the right one is put on the lower row at 12.
void TFraRichEdit::PlaceMarkers()
{
    const TParaIndents indents = ParaIndentsOf(FEdit->textCursor().blockFormat());
    FirstInd->move(RichRuler::FirstMarkerLeft(indents), FirstInd->y());
    LeftInd->move(RichRuler::LeftMarkerLeft(indents), LeftInd->y());
    RightInd->move(RichRuler::RightMarkerLeft(indents, Ruler->contentsRect().width()), 12);
}

// Merging touches just the three properties set here, so font and size survive. All three are
// written on each click: pressing bold on a mixed selection also gives its whole length the italic
// and underline states the buttons show.
void TFraRichEdit::StyleClicked()
{
    if (FUpdating)
        return;
    // The three toggles together: bold 1, italic 2, underline 4.
    QTextCharFormat format;
    format.setFontWeight(BoldB->isChecked() ? QFont::Bold : QFont::Normal);
    format.setFontItalic(ItalicB->isChecked());
    format.setFontUnderline(UnderlineB->isChecked());
    FEdit->mergeCurrentCharFormat(format);
}

void TFraRichEdit::AlignClicked(int ATag)
{
    if (FUpdating)
        return;
    static const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
    FEdit->setAlignment(aligns[std::clamp(ATag, 0, 3)]);
    // A checkable button flips itself when clicked, so clicking the lit one would leave no
    // alignment lit; reading the paragraph back restores it and puts out the others.
    SelectionChanged();
}

void TFraRichEdit::SizeChosen()
{
    if (FUpdating)
        return;
    bool ok = false;
    const int size = FontSizeCB->currentText().trimmed().toInt(&ok);
    // Only whole numbers from 1 to 1638 are applied; "10.5" or an empty box leaves the text alone,
    // and the box keeps what was typed until the next SelectionChanged.
    if (!ok || size <= 0 || size > 1638)
        return;
    QTextCharFormat format;
    format.setFontPointSize(size);
    FEdit->mergeCurrentCharFormat(format);
}

void TFraRichEdit::FontNameChosen()
{
    if (FUpdating)
        return;
    QTextCharFormat format;
    format.setFontFamilies({FontNameCB->currentFont().family()});
    FEdit->mergeCurrentCharFormat(format);
}

void TFraRichEdit::FontClicked()
{
    if (FUpdating)
        return;
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, FEdit->currentCharFormat().font(), this);
    if (!ok)
        return;
    QTextCharFormat format;
    // Only the properties explicitly set in the chosen font go into the format, so the merge does
    // not overwrite others with defaults.
    format.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    FEdit->mergeCurrentCharFormat(format);
    SelectionChanged();
}

// The paragraph at the cursor decides for the whole selection: if it is in a list, bullets are
// taken off, otherwise the selection becomes one new disc list. The edit block makes this a single
// undo step.
void TFraRichEdit::BulletsClicked()
{
    if (FUpdating)
        return;
    QTextCursor cursor = FEdit->textCursor();
    cursor.beginEditBlock();
    // Each block's own list is looked up in the loop, because a selection may run over several
    // lists.
    if (QTextList* list = cursor.currentList()) {
        // Every selected paragraph leaves its list.
        const QTextBlock last = FEdit->document()->findBlock(cursor.selectionEnd());
        for (QTextBlock block = FEdit->document()->findBlock(cursor.selectionStart()); block.isValid();
             block = block.next()) {
            if (QTextList* own = block.textList())
                own->remove(block);
            QTextCursor at(block);
            // The format has to be read after the removal. One taken earlier would still name the
            // list and put the paragraph back into it, and the removal itself adds the list's
            // indent, which is then reset to 0.
            QTextBlockFormat format = block.blockFormat();
            format.setIndent(0);
            at.setBlockFormat(format);
            if (block == last)
                break;
        }
        (void)list;
    } else
        cursor.createList(QTextListFormat::ListDisc);
    cursor.endEditBlock();
    SelectionChanged();
}

// False for a file that cannot be opened and also for an empty one, because LoadFromStream reports
// no data. A damaged file gives true with LoadError() set.
bool TFraRichEdit::OpenFile(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return LoadFromStream(file);
}

bool TFraRichEdit::SaveFile(const QString& AFileName)
{
    const QFileInfo info(AFileName);
    // Only the last extension is replaced: "a.b.txt" is saved as "a.b.rtf" and "notes" as
    // "notes.rtf". The name written can therefore differ from the one picked in the dialog.
    const QString name = info.path() + u'/' + info.completeBaseName() + u".rtf"_qs;
    QFile file(name);
    // The flush belongs to the result, since written bytes may still sit in the file's buffer and
    // a full disk may show only when they go out.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && SaveToStream(file) && file.flush();
}

void TFraRichEdit::OpenClicked()
{
    const QString name = ChooseFile(false, u"RTF 文件 (*.rtf)"_qs);
    if (name.isEmpty())
        return;
    // The two cases exclude each other: FLoadError is looked at only after a successful open,
    // since a file that could not be opened never reached LoadFromStream and may leave an older
    // text there.
    if (!OpenFile(name))
        Tell(u"无法打开文件“%1”。"_qs.arg(name), ui::MB_ICONWARNING);
    else if (!FLoadError.isEmpty())
        Tell(u"文件“%1”已损坏，只读出了其中前面的内容：%2"_qs.arg(name, FLoadError), ui::MB_ICONWARNING);
}

void TFraRichEdit::SaveClicked()
{
    const QString name = ChooseFile(true, u"RTF 文件 (*.rtf);;文本文件 (*.txt)"_qs);
    if (!name.isEmpty() && !SaveFile(name))
        Tell(u"无法保存文件“%1”。"_qs.arg(name), ui::MB_ICONERROR);
}

// Drags a marker along the ruler. Its press, move and release events are consumed here and the
// paragraph is left alone until the release; other events and other objects go to the base class.
bool TFraRichEdit::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    auto* marker = qobject_cast<QWidget*>(AWatched);
    if (marker != FirstInd && marker != LeftInd && marker != RightInd)
        return QWidget::eventFilter(AWatched, AEvent);
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
        FDragging = true;
        // The offset is half the marker wherever it was pressed, so its middle moves under the
        // mouse at the first move, and the release arithmetic can rely on 4 pixels.
        FDragOfs = marker->width() / 2;
        return true;
    case QEvent::MouseMove:
        if (FDragging) {
            // The event's position is relative to the marker, which itself moves, so it is mapped
            // to the ruler first. On a ruler of 600 pixels the marker stays between 0 and 592; the
            // inner max keeps the upper bound from falling below 0 on a ruler narrower than the
            // marker.
            const int x = marker->mapToParent(static_cast<QMouseEvent*>(AEvent)->position().toPoint()).x();
            marker->move(
                std::clamp(x - FDragOfs, 0, std::max(0, Ruler->width() - marker->width())), marker->y());
        }
        return true;
    case QEvent::MouseButtonRelease:
        if (FDragging) {
            // The drag is ended before the indents are applied, so that the flag is already down
            // while MarkerReleased changes the text and moves the markers.
            FDragging = false;
            MarkerReleased(marker);
        }
        return true;
    default:
        return QWidget::eventFilter(AWatched, AEvent);
    }
}

void TFraRichEdit::MarkerReleased(QWidget* AMarker)
{
    // FDragOfs is still 0 when this is called before a marker was ever pressed; half the marker's
    // width then gives the same result as a drag.
    const int ofs = FDragOfs > 0 ? FDragOfs : AMarker->width() / 2;
    QTextCursor cursor = FEdit->textCursor();
    QTextBlockFormat format = cursor.blockFormat();
    TParaIndents indents = ParaIndentsOf(format);
    // LeftIndent counts from the first line, so it is worked out anew when only the first line's
    // marker moves; otherwise the other lines would shift along. With both indents at 18, dragging
    // this marker from 26 to 2 gives FirstIndent 0 and LeftIndent (50 + 4 - 6) * 3 / 4 - 0 = 36,
    // so the other lines stay 36 points from the edge.
    if (AMarker == FirstInd) {
        indents.FirstIndent = RichRuler::FirstIndentAt(FirstInd->x(), ofs);
        indents.LeftIndent = RichRuler::LeftIndentAt(LeftInd->x(), ofs, indents.FirstIndent);
    } else if (AMarker == LeftInd)
        indents.LeftIndent = RichRuler::LeftIndentAt(LeftInd->x(), ofs, indents.FirstIndent);
    else
        indents.RightIndent = RichRuler::RightIndentAt(RightInd->x(), ofs, Ruler->contentsRect().width());
    SetParaIndents(format, indents);
    // The whole block format is set, not just the indents, so with a selection its paragraphs take
    // over the format of the cursor's paragraph.
    cursor.setBlockFormat(format);
    FEdit->setTextCursor(cursor);
    // Moves the markers to where the rounded indents put them, which can be a pixel away from
    // where the mouse let go.
    SelectionChanged();
}
