// The template designer window; see uFrmReportDesigner.h.
#include "uFrmReportDesigner.h"

#include "uCopyBandUtils.h"
#include "uDialogUtils.h"
#include "uModalHost.h"
#include "uReportDesignCanvas.h"
#include "uReportInspector.h"
#include "uReportXml.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <climits>

namespace {

// Palette captions of the view classes; other registered classes show their class name.
QString ViewClassCaption(const QString& AClassName)
{
    // Built once on first use. The class name doubles as the fallback, so a class missing from the
    // table still gets a caption.
    static const QHash<QString, QString> captions {{QStringLiteral("Memo"), QStringLiteral("文本")},
        {QStringLiteral("CheckBox"), QStringLiteral("复选框")},
        {QStringLiteral("Picture"), QStringLiteral("图片")},
        {QStringLiteral("RichText"), QStringLiteral("富文本")},
        {QStringLiteral("Line"), QStringLiteral("线条")},
        {QStringLiteral("PDFPageView"), QStringLiteral("PDF页面")}};
    return captions.value(AClassName, AClassName);
}

// A small drawn icon for a palette entry.
QIcon PaletteIcon(const QString& AClassName)
{
    // Matches the 20-pixel icon size set on the toolbar, so the drawing is not scaled.
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x30, 0x50, 0x80), 1.4));
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    if (AClassName == u"Memo") {
        p.drawRect(QRectF(2.5, 3.5, 15, 13));
        p.drawText(QRectF(2, 3, 16, 14), Qt::AlignCenter, QStringLiteral("A"));
    } else if (AClassName == u"CheckBox") {
        p.drawRect(QRectF(3.5, 3.5, 13, 13));
        p.drawPolyline(QPolygonF({QPointF(6, 10), QPointF(9, 13), QPointF(14, 6)}));
    } else if (AClassName == u"Picture") {
        p.drawRect(QRectF(2.5, 3.5, 15, 13));
        p.setBrush(QColor(0x70, 0xa0, 0x50));
        p.drawPolygon(QPolygonF({QPointF(4, 15), QPointF(9, 8), QPointF(16, 15)}));
    } else if (AClassName == u"RichText") {
        p.drawRect(QRectF(2.5, 3.5, 15, 13));
        p.setPen(QColor(0xb0, 0x30, 0x30));
        p.drawText(QRectF(2, 3, 16, 14), Qt::AlignCenter, QStringLiteral("R"));
    } else if (AClassName == u"Line") {
        p.drawLine(QPointF(3, 16), QPointF(17, 4));
    } else if (AClassName == u"PDFPageView") {
        p.setBrush(QColor(0xc8, 0x28, 0x28));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(2, 3, 16, 14), 2, 2);
        p.setPen(Qt::white);
        // Three letters do not fit at 11 pixels. The painter holds its own copy of the font, so
        // the smaller one has to be set again.
        font.setPixelSize(7);
        p.setFont(font);
        p.drawText(QRectF(2, 3, 16, 14), Qt::AlignCenter, QStringLiteral("PDF"));
    } else if (AClassName.isEmpty()) {
        // An empty class name stands for the selection tool, drawn as an arrow pointer.
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(5, 2), QPointF(5, 16), QPointF(8.5, 12.5), QPointF(11, 18),
            QPointF(13, 17), QPointF(10.5, 11.5), QPointF(15, 11.5)}));
    } else {
        // Classes without a drawing of their own get a frame with their first letter.
        p.drawRect(QRectF(3.5, 3.5, 13, 13));
        p.drawText(QRectF(2, 3, 16, 14), Qt::AlignCenter, AClassName.left(1));
    }
    return QIcon(pixmap);
}

// The views of a report of any shape, page by page.
std::vector<TReportComponent*> ViewsOf(const TReport& AReport)
{
    std::vector<TReportComponent*> views;
    for (TReportComponent* object : AReport.AllObjects())
        if (dynamic_cast<TReportView*>(object))
            views.push_back(object);
    return views;
}

// OK and Cancel with the program's captions.
QDialogButtonBox* OkCancelButtons()
{
    // Created without a parent; the layout that takes the button row adopts it.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    return buttons;
}

// Data roles on column 0 of the data tree: trInsert holds the text a double click puts into the
// editor, and trFunctions marks the node that opens the function editor instead. They start at
// UserRole to stay clear of Qt's own roles.
enum TTreeRole { trInsert = Qt::UserRole, trFunctions };

} // namespace

// The order matters: widgets first, then menus and palette, which attach actions to the canvas and
// the group, then the connections, and last the fills, which already call the handlers. Most child
// widgets start without a parent and are adopted by the layouts and splitters they enter.
TFrmReportDesigner::TFrmReportDesigner(
    TReport& AReport, const TReportDesignerSettings& ASettings, QWidget* AParent)
    : QDialog(AParent)
    , FReport(AReport)
    , FSettings(ASettings)
    , FMenuBar(new QMenuBar(this))
    , FTabs(new QTabBar)
    , FScroll(new QScrollArea)
    , FCanvas(new TReportDesignCanvas)
    , FInspector(new TReportInspector)
    , FMemoEditor(new QPlainTextEdit)
    , FDataTree(new QTreeWidget)
    , FStatus(new QLabel)
    , FPalette(new QActionGroup(this))
{
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(1280, 820);
    // New memos take the designer's default font: a negative height is in pixels.
    FCanvas->NewFontName = FSettings.FontName;
    // Pixels at 96 per inch become points at 72 per inch: -16 gives 12 points. A height that is
    // not negative is taken as points directly.
    FCanvas->NewFontSize
        = FSettings.FontHeight < 0 ? -FSettings.FontHeight * 72.0 / 96.0 : FSettings.FontHeight;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(FMenuBar);
    auto* toolBar = new QToolBar;
    toolBar->setIconSize(QSize(20, 20));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(toolBar);

    auto* split = new QSplitter(Qt::Horizontal);
    layout->addWidget(split, 1);
    // Left: the data tree.
    auto* dataBox = new QGroupBox(QStringLiteral("数据"));
    auto* dataLayout = new QVBoxLayout(dataBox);
    dataLayout->setContentsMargins(4, 4, 4, 4);
    dataLayout->addWidget(FDataTree);
    FDataTree->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("说明")});
    FDataTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    FDataTree->setToolTip(QStringLiteral("双击把变量、字段或函数插入正在编辑的文本"));
    split->addWidget(dataBox);
    // Centre: page tabs over the design area.
    auto* centre = new QWidget;
    auto* centreLayout = new QVBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    centreLayout->setSpacing(0);
    FTabs->setMovable(true);
    FTabs->setExpanding(false);
    FTabs->setDocumentMode(true);
    centreLayout->addWidget(FTabs);
    FScroll->setWidget(FCanvas);
    // The canvas keeps its own size, and the scroll area scrolls over it instead of stretching it.
    FScroll->setWidgetResizable(false);
    FScroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FScroll->setBackgroundRole(QPalette::Dark);
    centreLayout->addWidget(FScroll, 1);
    split->addWidget(centre);
    // Right: the inspector over the text editor.
    auto* right = new QSplitter(Qt::Vertical);
    auto* propBox = new QGroupBox(QStringLiteral("属性"));
    auto* propLayout = new QVBoxLayout(propBox);
    propLayout->setContentsMargins(4, 4, 4, 4);
    propLayout->addWidget(FInspector);
    right->addWidget(propBox);
    auto* textBox = new QGroupBox(QStringLiteral("文本内容"));
    auto* textLayout = new QVBoxLayout(textBox);
    textLayout->setContentsMargins(4, 4, 4, 4);
    textLayout->addWidget(FMemoEditor);
    FMemoEditor->setPlaceholderText(QStringLiteral("选择文本对象后在此编辑其内容"));
    right->addWidget(textBox);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 1);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({230, 760, 290});

    FStatus->setContentsMargins(8, 3, 8, 3);
    FStatus->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(FStatus);

    BuildMenus();
    BuildPalette(toolBar);

    connect(FTabs, &QTabBar::currentChanged, this, &TFrmReportDesigner::OnTabChanged);
    // The bar has already moved the tab when this arrives, so only the report has to follow. Tab
    // index and page index must stay equal, as CurrentPage depends on it.
    connect(FTabs, &QTabBar::tabMoved, this, [this](int from, int to) {
        if (FFilling)
            return;
        FReport.MovePage(FReport.Page(from), to);
        OnDesignChanged();
    });
    connect(FTabs, &QTabBar::tabBarDoubleClicked, this, [this](int) { RenameCurrentPage(); });
    connect(FCanvas, &TReportDesignCanvas::SelectionChanged, this, &TFrmReportDesigner::OnSelectionChanged);
    connect(FCanvas, &TReportDesignCanvas::Changed, this, &TFrmReportDesigner::OnDesignChanged);
    // setChecked raises toggled but not triggered, so this moves only the mark in the palette and
    // leaves InsertClass as the canvas has it.
    connect(FCanvas, &TReportDesignCanvas::InsertDone, this, [this] { FActSelect->setChecked(true); });
    // An inspector edit can change sizes and positions, so the canvas is laid out again. If the
    // object is a page, its name may have changed too, and the tabs are rebuilt.
    connect(FInspector, &TReportInspector::Changed, this, [this](TReportComponent* AObject) {
        FCanvas->Relayout();
        if (dynamic_cast<TReportPage*>(AObject))
            FillTabs();
        OnDesignChanged();
    });
    connect(FMemoEditor, &QPlainTextEdit::textChanged, this, &TFrmReportDesigner::OnMemoTextChanged);
    connect(FDataTree, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem* AItem, int) { InsertFromDataTree(AItem); });

    // FillTabs gives the canvas its first page. OnSelectionChanged can then show that page in the
    // inspector, as nothing is selected yet.
    FillTabs();
    FillDataTree();
    OnSelectionChanged();
    UpdateCaption();
}

TFrmReportDesigner::~TFrmReportDesigner() = default;

// Searches the whole window for an exact caption, including trailing dots. Some captions exist
// twice, such as 保存 in the file menu and on the toolbar; the first one found is answered, or null
// when there is none.
QAction* TFrmReportDesigner::ActionByText(const QString& AText) const
{
    for (QAction* action : findChildren<QAction*>())
        if (action->text() == AText)
            return action;
    return nullptr;
}

void TFrmReportDesigner::BuildMenus()
{
    QMenu* file = FMenuBar->addMenu(QStringLiteral("文件(&F)"));
    QAction* save = file->addAction(QStringLiteral("保存"), this, [this] { Save(false); });
    save->setShortcut(QKeySequence::Save);
    file->addAction(QStringLiteral("另存为..."), this, [this] { Save(true); });
    file->addSeparator();
    // close() on a visible dialog leads through reject() into done(), so the checks and questions
    // there also cover this entry.
    file->addAction(QStringLiteral("关闭"), this, [this] { close(); });

    QMenu* edit = FMenuBar->addMenu(QStringLiteral("编辑(&E)"));
    edit->addAction(QStringLiteral("剪切"), this, [this] { CutSelection(); })->setShortcut(QKeySequence::Cut);
    edit->addAction(QStringLiteral("复制"), this, [this] { CopySelection(); })
        ->setShortcut(QKeySequence::Copy);
    edit->addAction(QStringLiteral("粘贴"), this, [this] { Paste(); })->setShortcut(QKeySequence::Paste);
    edit->addAction(QStringLiteral("删除"), this, [this] { FCanvas->DeleteSelection(); });
    edit->addAction(QStringLiteral("全选"), this, [this] { FCanvas->SelectAll(); })
        ->setShortcut(QKeySequence::SelectAll);
    edit->addSeparator();
    QAction* header = edit->addAction(
        QStringLiteral("批量复制页眉"), this, [this] { CopyBands(bkPageHeader, QStringLiteral("页眉")); });
    header->setObjectName(QStringLiteral("actCopyPageHeader"));
    QAction* footer = edit->addAction(
        QStringLiteral("批量复制页脚"), this, [this] { CopyBands(bkPageFooter, QStringLiteral("页脚")); });
    footer->setObjectName(QStringLiteral("actCopyPageFooter"));
    for (QAction* action : edit->actions())
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The clipboard keys belong to the design area; the text editors keep their own.
    for (QAction* action : edit->actions())
        if (!action->shortcut().isEmpty()) {
            // A widget shortcut fires only for a widget that owns the action and has the focus.
            // With the action added to the canvas, Ctrl+C in the text editor still copies text
            // rather than report objects.
            FCanvas->addAction(action);
            action->setShortcutContext(Qt::WidgetShortcut);
        }

    QMenu* page = FMenuBar->addMenu(QStringLiteral("页面(&P)"));
    page->addAction(QStringLiteral("新建页面"), this, [this] { NewPage(); });
    page->addAction(QStringLiteral("删除页面"), this, [this] { DeleteCurrentPage(); });
    page->addAction(QStringLiteral("重命名页面..."), this, [this] { RenameCurrentPage(); });
    page->addSeparator();
    page->addAction(QStringLiteral("页面左移"), this, [this] { MoveCurrentPage(-1); });
    page->addAction(QStringLiteral("页面右移"), this, [this] { MoveCurrentPage(1); });
    page->addSeparator();
    page->addAction(QStringLiteral("页面设置..."), this, [this] { EditPageSettings(); });

    QMenu* bands = FMenuBar->addMenu(QStringLiteral("报表带(&B)"));
    // Walks the enum values from bkReportTitle to bkPageFooter, so a kind added between them gets
    // a menu entry by itself. The lambda captures kind by value, because the loop variable is gone
    // when the entry is chosen.
    for (int kind = bkReportTitle; kind <= bkPageFooter; ++kind)
        bands->addAction(QStringLiteral("添加%1").arg(ReportBandKindCaption(kind)), this,
            [this, kind] { AddBand(TReportBandKind(kind)); });

    QMenu* data = FMenuBar->addMenu(QStringLiteral("数据(&D)"));
    data->addAction(QStringLiteral("模板函数..."), this, [this] { EditFunctions(); });

    QMenu* view = FMenuBar->addMenu(QStringLiteral("查看(&V)"));
    view->addAction(QStringLiteral("适合页宽"), this, [this] {
        // Fitting stays on from here and is repeated on resizing and page changes. Choosing a
        // fixed percentage switches it off, otherwise the next resize would undo the choice.
        FAutoFit = true;
        FitPageWidth();
    });
    for (int percent : {50, 75, 100, 150, 200})
        view->addAction(QStringLiteral("%1%").arg(percent), this, [this, percent] {
            FAutoFit = false;
            FCanvas->SetZoom(percent / 100.0);
        });
}

void TFrmReportDesigner::BuildPalette(QToolBar* AToolBar)
{
    AToolBar->addAction(QStringLiteral("保存"), this, [this] { Save(false); });
    AToolBar->addSeparator();
    FActSelect = AToolBar->addAction(PaletteIcon({}), QStringLiteral("选择"));
    FActSelect->setCheckable(true);
    FActSelect->setChecked(true);
    // A QActionGroup is exclusive by default, so checking one tool unchecks the previous one.
    FPalette->addAction(FActSelect);
    // An empty InsertClass means selecting; a class name means that the next click places an
    // object of that class.
    connect(FActSelect, &QAction::triggered, this, [this] { FCanvas->InsertClass.clear(); });
    // The usual classes come first in a fixed order. Registered classes not yet listed follow, so
    // each name appears once.
    QStringList classes {QStringLiteral("Memo"), QStringLiteral("CheckBox"), QStringLiteral("Picture"),
        QStringLiteral("RichText"), QStringLiteral("Line")};
    for (const QString& name : ReportViewClassNames())
        if (!classes.contains(name))
            classes.append(name);
    for (const QString& name : classes) {
        QAction* action = AToolBar->addAction(PaletteIcon(name), ViewClassCaption(name));
        action->setCheckable(true);
        action->setData(name);
        action->setToolTip(QStringLiteral("插入%1：单击报表带放置").arg(ViewClassCaption(name)));
        FPalette->addAction(action);
        connect(action, &QAction::triggered, this, [this, name] { FCanvas->InsertClass = name; });
    }
}

// ---- pages

void TFrmReportDesigner::FillTabs()
{
    // Removing and adding tabs changes the current index and raises signals. FFilling makes the
    // handlers ignore them until the tabs match the pages again.
    FFilling = true;
    // An empty bar answers -1, which is raised to 0 so that the first fill selects the first page.
    const int current = std::max(0, FTabs->currentIndex());
    while (FTabs->count() > 0)
        FTabs->removeTab(0);
    for (int i = 0; i < FReport.PageCount(); ++i)
        FTabs->addTab(FReport.Page(i)->Name().isEmpty() ? QString::number(i + 1) : FReport.Page(i)->Name());
    FFilling = false;
    // The layout does not follow the bar's hint once it was laid out empty.
    FTabs->setFixedHeight(std::max(26, FTabs->sizeHint().height()));
    // Keeps the position where possible: after deleting the last of three pages, index 2 becomes
    // 1. Without pages the result is -1.
    FTabs->setCurrentIndex(std::min(current, FTabs->count() - 1));
    // Called directly because the bar sends no signal when the index stays the same, although a
    // different page may now stand at that index.
    OnTabChanged(FTabs->currentIndex());
}

TReportPage* TFrmReportDesigner::CurrentPage() const
{
    const int index = FTabs->currentIndex();
    // Null when there is no tab or the index has no page; callers have to test for it.
    return index >= 0 && index < FReport.PageCount() ? FReport.Page(index) : nullptr;
}

void TFrmReportDesigner::OnTabChanged(int AIndex)
{
    if (FFilling)
        return;
    // An index outside the pages, such as -1 for an empty bar, clears the canvas.
    FCanvas->SetPage(AIndex >= 0 && AIndex < FReport.PageCount() ? FReport.Page(AIndex) : nullptr);
    // Before the window is shown the viewport has no settled width to measure; showEvent does the
    // first fit.
    if (FAutoFit && isVisible())
        FitPageWidth();
}

void TFrmReportDesigner::SelectPage(TReportPage* APage)
{
    // A page that does not belong to the report leaves the current tab as it is.
    for (int i = 0; i < FReport.PageCount(); ++i)
        if (FReport.Page(i) == APage)
            FTabs->setCurrentIndex(i);
}

TReportPage* TFrmReportDesigner::NewPage()
{
    TReportPage* page = FReport.AddPage();
    // Only the four margins come from the settings; paper size and orientation stay as AddPage
    // leaves them.
    page->LeftMargin = FSettings.MarginLeft;
    page->RightMargin = FSettings.MarginRight;
    page->TopMargin = FSettings.MarginTop;
    page->BottomMargin = FSettings.MarginBottom;
    FillTabs();
    // FillTabs returns to the earlier tab, so the new page, which stands last, has to be selected
    // afterwards.
    FTabs->setCurrentIndex(FReport.PageCount() - 1);
    OnDesignChanged();
    return page;
}

void TFrmReportDesigner::DeleteCurrentPage()
{
    TReportPage* page = CurrentPage();
    if (!page)
        return;
    if (FReport.PageCount() == 1) {
        ui::TDialogUtils::Show(QStringLiteral("模板至少要有一个页面"), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    if (!ui::Dialog::Question(QStringLiteral("确定删除页面“%1”吗？").arg(page->Name())))
        return;
    FReport.FreePage(page);
    // The canvas still points at the freed page. That pointer is dropped before FillTabs shows the
    // page that is now at this position.
    FCanvas->SetPage(nullptr);
    FillTabs();
    OnDesignChanged();
}

void TFrmReportDesigner::RenameCurrentPage()
{
    TReportPage* page = CurrentPage();
    QString name;
    if (!page
        || !ui::Dialog::InputBox(
            QStringLiteral("重命名页面"), QStringLiteral("页面名称："), page->Name(), name))
        return;
    // An unchanged name, apart from blanks around it, ends here, so the design is not marked as
    // modified for nothing.
    if (name.trimmed() == page->Name())
        return;
    try {
        // Rename reports a name it refuses by an exception. The tabs, the inspector and the
        // modified mark are then left untouched.
        FReport.Rename(page, name.trimmed());
    } catch (const Exception& e) {
        ui::TDialogUtils::Show(e.Message(), ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    FillTabs();
    // The status line and the inspector show the name as well, so they are read again.
    OnSelectionChanged();
    OnDesignChanged();
}

void TFrmReportDesigner::MoveCurrentPage(int ADelta)
{
    const int from = FTabs->currentIndex();
    const int to = from + ADelta;
    // Nothing happens at either end of the row or without a page: moving index 0 by -1 gives -1
    // and stops here.
    if (from < 0 || to < 0 || to >= FReport.PageCount())
        return;
    FReport.MovePage(FReport.Page(from), to);
    FillTabs();
    // FillTabs restores the old index, where another page now stands; selecting the target index
    // keeps the moved page in view.
    FTabs->setCurrentIndex(to);
    OnDesignChanged();
}

// Edits copies of the page's values in a dialog and writes them back only after OK, so cancelling
// leaves the page as it was. Answers true when the values were written.
bool TFrmReportDesigner::EditPageSettings()
{
    TReportPage* page = CurrentPage();
    if (!page)
        return false;
    struct TPaper {
        QString Name;
        double Width, Height;
    };
    static const TPaper papers[]
        = {{QStringLiteral("A4 (210×297 毫米)"), 210, 297}, {QStringLiteral("A3 (297×420 毫米)"), 297, 420},
            {QStringLiteral("B5 (176×250 毫米)"), 176, 250}, {QStringLiteral("A5 (148×210 毫米)"), 148, 210}};
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("页面设置"));
    dialog.setMinimumWidth(340);
    auto* form = new QFormLayout(&dialog);
    auto* paper = new QComboBox;
    for (const TPaper& p : papers)
        paper->addItem(p.Name);
    paper->addItem(QStringLiteral("自定义"));
    // Builds a millimetre field without a parent; the form adopts it when its row is added.
    const auto number = [](double value, double max) {
        auto* box = new QDoubleSpinBox;
        box->setRange(0, max);
        box->setDecimals(1);
        box->setSuffix(QStringLiteral(" 毫米"));
        box->setValue(value);
        return box;
    };
    QDoubleSpinBox* width = number(page->PaperWidth, 10000);
    QDoubleSpinBox* height = number(page->PaperHeight, 10000);
    // The shared range starts at 0, which suits margins, but a sheet without width or height could
    // not be laid out or fitted.
    width->setMinimum(1);
    height->setMinimum(1);
    auto* orientation = new QComboBox;
    orientation->addItems({QStringLiteral("纵向"), QStringLiteral("横向")});
    // The list index is the orientation value itself, here and when it is written back, so the
    // order of the two entries must match the enum.
    orientation->setCurrentIndex(page->Orientation);
    QDoubleSpinBox* margins[] = {number(page->LeftMargin, 10000), number(page->TopMargin, 10000),
        number(page->RightMargin, 10000), number(page->BottomMargin, 10000)};
    auto* outline = new QLineEdit(page->OutlineText);
    auto* tag = new QSpinBox;
    // A spin box covers only 0 to 99 by default and would clamp other tags.
    tag->setRange(INT_MIN, INT_MAX);
    tag->setValue(page->Tag);
    // Starts one past the table, which is the entry for a custom size, and stays there if no
    // format matches. Comparing the smaller and the larger side lets 297×210 still be recognised
    // as A4.
    int chosen = int(std::size(papers));
    for (int i = 0; i < int(std::size(papers)); ++i)
        if (qFuzzyCompare(papers[i].Width, std::min(page->PaperWidth, page->PaperHeight))
            && qFuzzyCompare(papers[i].Height, std::max(page->PaperWidth, page->PaperHeight)))
            chosen = i;
    paper->setCurrentIndex(chosen);
    // Connected after the initial choice, so opening the dialog does not overwrite the page's
    // sizes. The custom entry lies beyond the table and leaves both fields alone.
    connect(paper, &QComboBox::currentIndexChanged, &dialog, [=](int index) {
        if (index < int(std::size(papers))) {
            width->setValue(papers[index].Width);
            height->setValue(papers[index].Height);
        }
    });
    form->addRow(QStringLiteral("纸张："), paper);
    form->addRow(QStringLiteral("宽度："), width);
    form->addRow(QStringLiteral("高度："), height);
    form->addRow(QStringLiteral("方向："), orientation);
    form->addRow(QStringLiteral("左边距："), margins[0]);
    form->addRow(QStringLiteral("上边距："), margins[1]);
    form->addRow(QStringLiteral("右边距："), margins[2]);
    form->addRow(QStringLiteral("下边距："), margins[3]);
    form->addRow(QStringLiteral("目录文字："), outline);
    form->addRow(QStringLiteral("标记(Tag)："), tag);
    auto* buttons = OkCancelButtons();
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (ui::dialogs().ShowModal(dialog) != QDialog::Accepted)
        return false;
    page->PaperWidth = width->value();
    page->PaperHeight = height->value();
    page->Orientation = orientation->currentIndex();
    page->LeftMargin = margins[0]->value();
    page->TopMargin = margins[1]->value();
    page->RightMargin = margins[2]->value();
    page->BottomMargin = margins[3]->value();
    page->OutlineText = outline->text();
    page->Tag = tag->value();
    // The canvas has to take up the new paper before the inspector and the drawing are refreshed.
    FCanvas->Relayout();
    OnSelectionChanged();
    OnDesignChanged();
    return true;
}

TReportBand* TFrmReportDesigner::AddBand(TReportBandKind AKind)
{
    TReportPage* page = CurrentPage();
    if (!page)
        return nullptr;
    TReportBand* band = FReport.AddBand(page, AKind);
    // Gives the new band a visible height of 10 mm, converted to report units.
    band->Height = 10 * ReportUnitsPerMM;
    // The canvas is laid out with the new band before it is asked to select it.
    FCanvas->Relayout();
    FCanvas->SetSelection({band});
    OnDesignChanged();
    return band;
}

// ---- selection, changes, the text editor

void TFrmReportDesigner::OnSelectionChanged()
{
    // One selected object goes to the inspector, and an empty selection stands for the page
    // itself. With several objects the inspector gets null, so nothing is edited for just one of
    // them.
    const auto& selection = FCanvas->Selection();
    TReportComponent* object = selection.size() == 1 ? selection.first() : nullptr;
    if (selection.isEmpty())
        object = FCanvas->Page();
    FInspector->SetObject(object);
    // Setting the editor's text raises textChanged. Without the flag OnMemoTextChanged would treat
    // it as typing, write it back and mark the design as modified.
    FFilling = true;
    auto* memo = dynamic_cast<TReportMemoView*>(object);
    auto* rich = dynamic_cast<TReportRichView*>(object);
    FMemoEditor->setEnabled(memo || rich);
    // For a rich view the editor shows its stored source text, not the formatted result. Other
    // objects leave the editor empty and disabled.
    FMemoEditor->setPlainText(memo ? memo->Text : rich ? rich->RichText : QString());
    FFilling = false;
    if (selection.size() > 1)
        FStatus->setText(QStringLiteral("已选择 %1 个对象").arg(selection.size()));
    else if (object)
        FStatus->setText(QStringLiteral("%1 (%2)").arg(object->Name(), object->ClassName()));
    else
        FStatus->setText(QStringLiteral("请新建页面"));
}

void TFrmReportDesigner::OnMemoTextChanged()
{
    if (FFilling)
        return;
    // The inspector's object is the one OnSelectionChanged loaded into the editor, so the text
    // goes back to where it came from.
    TReportComponent* object = FInspector->Object();
    if (auto* memo = dynamic_cast<TReportMemoView*>(object))
        memo->Text = FMemoEditor->toPlainText();
    else if (auto* rich = dynamic_cast<TReportRichView*>(object))
        rich->RichText = FMemoEditor->toPlainText();
    else
        return;
    FInspector->Refresh();
    FCanvas->update();
    SetModified(true);
}

// Common last step of the design changes: the inspector and the canvas show the new values, and
// the title gets its mark. It does no layout, so callers that change geometry call Relayout first.
void TFrmReportDesigner::OnDesignChanged()
{
    FInspector->Refresh();
    FCanvas->update();
    SetModified(true);
}

void TFrmReportDesigner::SetModified(bool AValue)
{
    FModified = AValue;
    UpdateCaption();
}

void TFrmReportDesigner::SetFileName(const QString& AValue)
{
    FFileName = AValue;
    UpdateCaption();
}

void TFrmReportDesigner::UpdateCaption()
{
    // Composes for instance "模板设计器 - Invoice *": the name appears only when it is set, and the
    // star only while changes are unsaved.
    QString caption = QStringLiteral("模板设计器");
    if (!FFileName.isEmpty())
        caption += QStringLiteral(" - ") + FFileName;
    if (FModified)
        caption += QStringLiteral(" *");
    setWindowTitle(caption);
}

// A value still being typed in the inspector has not reached its object yet. Code that reads the
// whole design, such as copying bands, saving or closing, has to call this first.
void TFrmReportDesigner::CommitPendingInput()
{
    FInspector->CommitPendingInput();
}

void TFrmReportDesigner::CopyBands(TReportBandKind AKind, const QString& AType)
{
    CommitPendingInput();
    // False means that no copy was confirmed, so neither the layout nor the modified mark changes.
    if (!TBandBatchCopier::Execute(FReport, AKind, AType))
        return;
    FCanvas->Relayout();
    // The copy replaces views on later pages, so what the inspector and the text editor show is
    // set up again.
    OnSelectionChanged();
    OnDesignChanged();
}

// ---- saving and closing

QStringList TFrmReportDesigner::CheckDesign()
{
    QStringList problems;
    QHash<QString, QString> names;
    for (TReportComponent* object : FReport.AllObjects()) {
        // Names are compared without regard to case, so "Memo1" and "memo1" count as duplicates.
        const QString key = object->Name().toLower();
        if (object->Name().trimmed().isEmpty())
            problems.append(QStringLiteral("%1 没有名称").arg(object->ClassName()));
        else if (names.contains(key))
            problems.append(QStringLiteral("名称重复：%1").arg(object->Name()));
        names.insert(key, object->Name());
    }
    // Name problems are reported alone; the trial load below runs only once the names are in
    // order.
    if (!problems.isEmpty())
        return problems;
    // What is written must read back: the loader's caps and checks decide.
    TReport probe;
    try {
        LoadReportFromXml(probe, SaveReportToXml(FReport));
    } catch (const Exception& e) {
        problems.append(e.Message());
        return problems;
    }
    // Besides throwing, the loader collects errors it could read past. Those count as problems
    // too, because the reloaded template would differ.
    for (const QString& error : probe.Errors())
        problems.append(error);
    return problems;
}

// Commits typed input, checks the design and only then calls the host's handler, so a design with
// problems never reaches it. Answers true only when the handler reports success. The modified mark
// is not cleared here; the handler receives the form and can do that.
bool TFrmReportDesigner::Save(bool ASaveAs)
{
    CommitPendingInput();
    const QStringList problems = CheckDesign();
    if (!problems.isEmpty()) {
        ui::TDialogUtils::Show(QStringLiteral("模板有以下问题，未保存：\n") + problems.join(u'\n'),
            ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    // Without a handler there is nowhere to save to, which counts as not saved.
    if (!FEvents.OnSaveReport || !FEvents.OnSaveReport(*this, ASaveAs))
        return false;
    // Bands naming datasets the document lacks are only a warning: a library template may
    // serve other documents.
    QStringList missing;
    for (TReportComponent* object : FReport.AllObjects())
        if (auto* band = dynamic_cast<TReportBand*>(object);
            band && !band->DataSetName.isEmpty() && !FReport.FindDataSet(band->DataSetName))
            missing.append(band->DataSetName);
    // Several bands may use the same absent dataset, but it is named once.
    missing.removeDuplicates();
    FStatus->setText(missing.isEmpty()
            ? QStringLiteral("模板已保存")
            : QStringLiteral("模板已保存；本文档没有数据集：%1").arg(missing.join(u'、')));
    return true;
}

// Sets the zoom so that the paper fills the viewport's width, within 50 to 100 percent.
void TFrmReportDesigner::FitPageWidth()
{
    TReportPage* page = CurrentPage();
    if (!page)
        return;
    // Dividing by the current zoom gives the paper's width at 100 percent: 600 pixels at zoom 0.75
    // are 800.
    const double paper = FCanvas->PaperRect().width() / FCanvas->Zoom();
    // Takes off the space left of the paper and 24 pixels on the right.
    const double room = FScroll->viewport()->width() - (FCanvas->PaperRect().left() + 24);
    // Room for 600 pixels and paper of 800 give 0.75; room for 1000 would give 1.25 and is held at
    // 1. With very little room, as in a collapsed pane, the zoom stays as it is.
    if (paper > 0 && room > 100)
        FCanvas->SetZoom(std::clamp(room / paper, 0.5, 1.0));
}

void TFrmReportDesigner::resizeEvent(QResizeEvent* AEvent)
{
    QDialog::resizeEvent(AEvent);
    if (FAutoFit && layout()) {
        // Applies the pending layout now, so that the viewport already has its new width when
        // FitPageWidth measures it.
        layout()->activate();
        FitPageWidth();
    }
}

void TFrmReportDesigner::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    // A window can be shown more than once, but the first fit and the host's OnShow belong to the
    // first time only.
    if (!FShown) {
        FShown = true;
        layout()->activate();
        FitPageWidth();
        if (FEvents.OnShow)
            FEvents.OnShow(*this);
    }
}

// Closing by the menu, the window button or Esc ends up here, so this is the one place that can
// keep the window open: each early return does so. FClosing lets a call that arrives while
// QDialog::done is running pass without asking again.
void TFrmReportDesigner::done(int AResult)
{
    if (!FClosing) {
        CommitPendingInput();
        // A design that would not load again can only be left unsaved: the close question's
        // "save" must never keep it.
        if (FModified) {
            // Only a modified design is checked; one without changes can be closed whatever its
            // state.
            const QStringList problems = CheckDesign();
            if (!problems.isEmpty()) {
                const int answer = ui::TDialogUtils::Show(
                    QStringLiteral("模板有以下问题，不能保存：\n%1\n\n关闭将放弃修改，是否关闭？")
                        .arg(problems.join(u'\n')),
                    QStringLiteral("提示"), ui::MB_YESNO | ui::MB_ICONWARNING | ui::MB_DEFBUTTON2);
                if (answer != ui::mrYes)
                    return;
                // The user has given up the changes. Clearing the mark first means that
                // OnCloseQuery sees an unmodified design and has no reason to offer saving.
                SetModified(false);
            }
        }
        if (FEvents.OnCloseQuery && !FEvents.OnCloseQuery(*this))
            return;
    }
    FClosing = true;
    QDialog::done(AResult);
    FClosing = false;
}

// ---- clipboard

void TFrmReportDesigner::CopySelection()
{
    QList<TReportView*> views;
    // Only views are copied; bands in the selection are passed over. If no view remains, the
    // clipboard keeps what it held.
    for (TReportComponent* object : FCanvas->Selection())
        if (auto* view = dynamic_cast<TReportView*>(object))
            views.append(view);
    if (views.isEmpty())
        return;
    TReport clip;
    // The views are wrapped in a report with one page and one band, so the clipboard text is a
    // complete template that Paste can read with the ordinary loader.
    TReportBand* band = clip.AddBand(clip.AddPage(), bkMasterData);
    for (TReportView* view : views) {
        TReportView* copy = clip.AddView(band, view->ClassName());
        AssignReportProps(*copy, *view);
        // The copy takes over the original name where the scratch report has it free, so that
        // Paste can restore the name later.
        if (!clip.FindObject(view->Name()))
            clip.Rename(copy, view->Name());
    }
    QApplication::clipboard()->setText(QString::fromUtf8(SaveReportToXml(clip)));
}

void TFrmReportDesigner::CutSelection()
{
    // Copying has to come first, as the views must still exist to be written out.
    CopySelection();
    FCanvas->DeleteSelection();
}

void TFrmReportDesigner::Paste()
{
    const QString text = QApplication::clipboard()->text();
    if (text.trimmed().isEmpty()) {
        ui::TDialogUtils::Show(QStringLiteral("剪切板为空"));
        return;
    }
    TReport clip;
    try {
        // Loads into a scratch report, so unreadable clipboard text changes nothing in the design.
        // It owns the source views and must live until they have been copied.
        LoadReportFromXml(clip, text.toUtf8());
    } catch (const EReportLoadError& e) {
        ui::TDialogUtils::Show(e.Message(), ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    // Views are taken from any page and band of the text, so a whole template can be pasted as
    // well; its pages and bands are not.
    const std::vector<TReportComponent*> views = ViewsOf(clip);
    if (views.empty()) {
        ui::TDialogUtils::Show(QStringLiteral("剪切板中没有可粘贴的对象"), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    // Into the band of the selection, else the page's first band.
    TReportBand* target = nullptr;
    if (!FCanvas->Selection().isEmpty()) {
        // A selected band is the target itself, and a selected view stands for the band that holds
        // it. Anything else, such as a page, leaves the target null, and the search below takes
        // over.
        TReportComponent* first = FCanvas->Selection().first();
        target = dynamic_cast<TReportBand*>(first) ? static_cast<TReportBand*>(first)
                                                   : dynamic_cast<TReportBand*>(first->Parent());
    }
    // Stops at the first child that is a band. Without a current page the loop does not run, and
    // the message below follows.
    for (int i = 0; !target && CurrentPage() && i < CurrentPage()->ChildCount(); ++i)
        target = dynamic_cast<TReportBand*>(CurrentPage()->Child(i));
    if (!target) {
        ui::TDialogUtils::Show(QStringLiteral("请先添加报表带"), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    QList<TReportComponent*> pasted;
    for (TReportComponent* source : views) {
        TReportView* view = FReport.AddView(target, source->ClassName());
        AssignReportProps(*view, *source);
        // After a cut the old name is free again, so the view gets it back. After a copy the
        // original still holds it, and the new view keeps the name AddView gave it.
        if (!FReport.FindObject(source->Name())) {
            FReport.Rename(view, source->Name());
        } else {
            // Beside the original, so both stay visible.
            view->Left += FCanvas->GridMM * ReportUnitsPerMM * 2;
            view->Top += FCanvas->GridMM * ReportUnitsPerMM * 2;
        }
        pasted.append(view);
    }
    FCanvas->Relayout();
    // The pasted views become the selection, ready to be moved together.
    FCanvas->SetSelection(pasted);
    OnDesignChanged();
}

// ---- the data tree

void TFrmReportDesigner::FillDataTree()
{
    FDataTree->clear();
    auto* variables = new QTreeWidgetItem(FDataTree, {QStringLiteral("变量")});
    for (const TReportVariable& variable : FReport.Variables()) {
        // Shows only the first line of a value, as a tree row has room for one. A variable without
        // a value gets an empty description.
        auto* item = new QTreeWidgetItem(variables,
            {variable.Name,
                variable.Value ? ScriptValueToText(*variable.Value).section(u'\n', 0, 0) : QString()});
        // Square brackets mark an expression inside memo text; the entries below follow the same
        // form.
        item->setData(0, trInsert, QStringLiteral("[%1]").arg(variable.Name));
    }
    for (TReportDataSet* dataSet : FReport.DataSets()) {
        auto* node = new QTreeWidgetItem(FDataTree, {dataSet->UserName(), QStringLiteral("数据集")});
        QStringList fields;
        dataSet->GetFieldList(fields);
        for (const QString& field : fields) {
            auto* item = new QTreeWidgetItem(node, {field});
            // Gives for example [Orders."Price"]. The two-string arg fills both places in one
            // pass, so a percent sign with a digit in a name is not taken for a placeholder.
            item->setData(0, trInsert, QStringLiteral("[%1.\"%2\"]").arg(dataSet->UserName(), field));
        }
    }
    auto* extensions = new QTreeWidgetItem(FDataTree, {QStringLiteral("扩展")});
    for (const TScriptMethodInfo* method : FReport.Script().Methods()) {
        // Only the script methods of this one category are listed, out of all that the script
        // engine knows.
        if (method->Category != u"扩展")
            continue;
        auto* item = new QTreeWidgetItem(extensions, {method->Name, method->Declaration});
        item->setToolTip(0, method->Declaration);
        item->setToolTip(1, method->Declaration);
        item->setData(0, trInsert,
            QStringLiteral("[%1(%2)]").arg(method->Name, method->ParamNames.join(QStringLiteral(", "))));
    }
    auto* functions
        = new QTreeWidgetItem(FDataTree, {QStringLiteral("模板函数"), QStringLiteral("双击编辑")});
    // Only the group node carries this role; the functions below it hold insert text and behave
    // like any other entry.
    functions->setData(0, trFunctions, true);
    for (const TReportFunction& function : FReport.Functions()) {
        const QString call
            = QStringLiteral("%1(%2)").arg(function.Name, function.Params.join(QStringLiteral(", ")));
        auto* item = new QTreeWidgetItem(functions, {call, function.Expr});
        item->setData(0, trInsert, QStringLiteral("[%1]").arg(call));
    }
    variables->setExpanded(true);
}

void TFrmReportDesigner::InsertFromDataTree(QTreeWidgetItem* AItem)
{
    if (!AItem)
        return;
    if (AItem->data(0, trFunctions).toBool()) {
        // EditFunctions may rebuild the tree and delete AItem with it, so nothing reads the item
        // after this call.
        EditFunctions();
        return;
    }
    const QString text = AItem->data(0, trInsert).toString();
    // Group nodes carry no insert text, so a double click on them only folds or unfolds them.
    if (text.isEmpty())
        return;
    if (!FMemoEditor->isEnabled()) {
        FStatus->setText(QStringLiteral("请先选择要编辑的文本对象"));
        return;
    }
    // Replaces any selected text. The editor then raises textChanged, and OnMemoTextChanged
    // carries the new text into the object.
    FMemoEditor->insertPlainText(text);
}

// Edits the template's functions as rows of a table. The report is written only when OK is pressed
// and every row passes the check; otherwise the dialog stays open with the rows as typed.
void TFrmReportDesigner::EditFunctions()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("模板函数"));
    dialog.resize(620, 340);
    auto* layout = new QVBoxLayout(&dialog);
    auto* table = new QTableWidget(0, 3);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("函数名"), QStringLiteral("参数（逗号分隔）"), QStringLiteral("表达式")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    const auto addRow = [table](const QString& name, const QString& params, const QString& expr) {
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, 0, new QTableWidgetItem(name));
        table->setItem(row, 1, new QTableWidgetItem(params));
        table->setItem(row, 2, new QTableWidgetItem(expr));
    };
    for (const TReportFunction& function : FReport.Functions())
        addRow(function.Name, function.Params.join(QStringLiteral(", ")), function.Expr);
    layout->addWidget(table);
    auto* buttons = OkCancelButtons();
    auto* add = buttons->addButton(QStringLiteral("添加"), QDialogButtonBox::ActionRole);
    auto* remove = buttons->addButton(QStringLiteral("删除"), QDialogButtonBox::ActionRole);
    // Capturing by reference works here because the dialog runs modally inside this method, while
    // the table and addRow are still alive.
    connect(add, &QPushButton::clicked, &dialog, [&] { addRow(QString(), QString(), QString()); });
    connect(remove, &QPushButton::clicked, &dialog, [&] { table->removeRow(table->currentRow()); });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        std::vector<TReportFunction> functions;
        for (int row = 0; row < table->rowCount(); ++row) {
            const auto cell = [&](int column) {
                // A cell may have no item, which reads as empty text.
                return table->item(row, column) ? table->item(row, column)->text().trimmed() : QString();
            };
            // A row without a name is dropped, so an added row that was never filled in does no
            // harm.
            if (cell(0).isEmpty())
                continue;
            QStringList params;
            // Parameters are split at commas and empty parts skipped: "a, b,,c" gives a, b and c.
            for (const QString& param : cell(1).split(u',', Qt::SkipEmptyParts))
                params.append(param.trimmed());
            functions.push_back({cell(0), params, cell(2)});
        }
        // A check on a scratch report first, so a bad name leaves the template's functions as they were.
        TReport probe;
        try {
            for (const TReportFunction& function : functions)
                probe.SetFunction(function);
        } catch (const Exception& e) {
            ui::TDialogUtils::Show(e.Message(), ui::MB_OK | ui::MB_ICONERROR);
            // Returns without accepting, so the user can correct the row that was refused.
            return;
        }
        // Clearing first makes removed and renamed functions disappear; setting alone would leave
        // the old ones in place.
        FReport.ClearFunctions();
        for (const TReportFunction& function : functions)
            FReport.SetFunction(function);
        dialog.accept();
    });
    layout->addWidget(buttons);
    if (ui::dialogs().ShowModal(dialog) != QDialog::Accepted)
        return;
    FillDataTree();
    OnDesignChanged();
}

// ---- the run

TReportDesignerWindow::TReportDesignerWindow(const TReportDesignerSettings& ASettings)
    : FSettings(ASettings)
{
}

// Runs the designer modally and returns when it is closed. Edits go straight into AReport, so
// changes that were not saved are still in it afterwards.
void TReportDesignerWindow::DesignReport(
    TReport& AReport, const QString& AFileName, const TReportDesignerEvents& AEvents)
{
    TFrmReportDesigner form(AReport, FSettings, ui::TModalHost::GetDefaultOwner());
    form.setModal(true);
    form.SetEvents(AEvents);
    form.SetFileName(AFileName);
    // Comes after the setup, so the window starts unmodified whatever the filling raised.
    form.SetModified(false);
    FForm = &form;
    // Clears FForm on every way out, including an exception. Declared after form, it is destroyed
    // first, so FForm never points at a destroyed window.
    struct TReset {
        TFrmReportDesigner*& Form;
        ~TReset() { Form = nullptr; }
    } reset {FForm};
    ui::dialogs().ShowModal(form);
}

void TReportDesignerWindow::Close()
{
    // Takes the normal closing path, so the user or the host can still refuse. Without a running
    // window it does nothing.
    if (FForm)
        FForm->close();
}

void RegisterTenvoraReportDesigner()
{
    // Registers a factory instead of a window, so each request gets its own object with the
    // settings of that moment.
    RegisterReportDesigner([](const TReportDesignerSettings& ASettings) {
        return std::make_unique<TReportDesignerWindow>(ASettings);
    });
}
