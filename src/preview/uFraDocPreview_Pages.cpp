// The preview's page operations: page groups and their check list, deleting, copying and pasting
// pages, blank and picture pages, and the insertion of template pages all of them share.
#include "uFraDocPreview.h"

#include "uDialogUtils.h"
#include "uException.h"
#include "uFraCheckList.h"
#include "uHourglass.h"
#include "uReportXml.h"

#include "uClipboardFiles.h"
#include "uCommaText.h"
#include "uFileSystem.h"
#include "uListHelpers.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>

#include <algorithm>

namespace {

// These captions also serve as the keys that tie a ticked list item back to its pages. Pages 3 to
// 5 read "第3页~第5页", a single page 4 reads "第4页".
const QString GroupRangeCaption = QStringLiteral("第%1页~第%2页");
const QString GroupPageCaption = QStringLiteral("第%1页");
const QString DeletePagesTitle = QStringLiteral("选择好删除的页");
const QString CopyPagesTitle = QStringLiteral("选择要复制的页");
const QString PastePagesTitle = QStringLiteral("选择要粘贴的页");
const QString PictureDialogTitle = QStringLiteral("选择要插入的图片");
const QString ClipboardEmptyMsg = QStringLiteral("剪切板为空");
const QString PictureUnreadableMsg = QStringLiteral("无法读取图片文件：%1");
// The band of an inserted page starts this far below the top margin.
constexpr double InsertedBandTopMM = 5;

// The extensions of the picture formats the graphics library reads, in lower case.
QStringList PictureExtensions()
{
    // Feeds both the dialog's filter and the test of a pasted file's name, so the two accept the
    // same formats.
    QStringList extensions;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        extensions << QString::fromLatin1(format).toLower();
    return extensions;
}

// The picture dialog's filter: every registered picture format.
QString PictureFilter()
{
    QStringList patterns;
    for (const QString& extension : PictureExtensions())
        patterns << QStringLiteral("*.") + extension;
    // arg() replaces both %1 places with the list: with png and jpg the filter becomes
    // "图片文件(*.png;*.jpg)|*.png;*.jpg", label first and patterns after the bar.
    const QString list = patterns.join(u';');
    return QStringLiteral("图片文件(%1)|%1").arg(list);
}

// Whether the file's extension is a picture format's, in any letter case ("IMG_0001.JPG").
bool IsPictureFileName(const QString& AFileName)
{
    // The suffix is what follows the last dot, without the dot itself; a name without one gives an
    // empty suffix and is refused.
    const QString suffix = QFileInfo(AFileName).suffix().toLower();
    return !suffix.isEmpty() && PictureExtensions().contains(suffix);
}

// Data holds a file's own bytes or, for a clipboard image, PNG bytes. Size is in pixels and
// becomes the natural size that FitPictureView starts from.
struct TPicture {
    QByteArray Data; // as stored in the picture view
    QSize Size;
};

// Reads a picture file through the file-system seam; Exception with the file's name when it is
// no picture the graphics library reads.
TPicture LoadPictureFile(const QString& AFileName)
{
    TPicture picture;
    try {
        picture.Data = platform::fileSystem().readAll(AFileName);
    } catch (const platform::FileSystemError&) {
        // The file-system error is turned into the same Exception as an undecodable picture, so
        // InsertImagePages needs to catch one type for both.
        throw Exception(PictureUnreadableMsg.arg(AFileName));
    }
    // Decoded to prove that the bytes are a picture and to learn its size; the view later gets the
    // file's bytes unchanged, not a re-encoded copy.
    QImage image;
    if (!image.loadFromData(picture.Data))
        throw Exception(PictureUnreadableMsg.arg(AFileName));
    picture.Size = image.size();
    return picture;
}

// A clipboard image has no file bytes to keep, so it is encoded as PNG, which loses no picture
// detail. The buffer writes straight into the result's Data.
TPicture PictureOfImage(const QImage& AImage)
{
    TPicture picture;
    QBuffer buffer(&picture.Data);
    buffer.open(QIODevice::WriteOnly);
    AImage.save(&buffer, "PNG");
    picture.Size = AImage.size();
    return picture;
}

// A picture view with that picture at `ATop` of the band, fitted; answers its bottom.
double PlacePicture(TReport& AReport, TReportBand* ABand, const TPicture& APicture, double ATop)
{
    auto* view = static_cast<TReportPictureView*>(AReport.AddView(ABand, QStringLiteral("Picture")));
    view->PictureData = APicture.Data;
    // Top must be set before fitting: FitPictureView takes it from the band's height to find the
    // room that is left.
    view->Top = ATop;
    FitPictureView(*view, *ABand, APicture.Size.width(), APicture.Size.height());
    // The bottom is the Top for the next picture when several are stacked on one band.
    return view->Top + view->Height;
}

QString GroupCaption(int AFirst, int ALast)
{
    return AFirst == ALast ? GroupPageCaption.arg(AFirst) : GroupRangeCaption.arg(AFirst).arg(ALast);
}

} // namespace

// The outermost handler for the menu commands: an exception ends here as an error dialog instead
// of travelling on into Qt's signal delivery. Exception comes first so that its own Message is
// shown; other standard exceptions have their what() read as local 8-bit text.
void RunPreviewCommand(const std::function<void()>& ACommand)
{
    try {
        ACommand();
    } catch (const Exception& e) {
        ui::TDialogUtils::Show(e.Message(), ui::MB_OK | ui::MB_ICONERROR);
    } catch (const std::exception& e) {
        ui::TDialogUtils::Show(QString::fromLocal8Bit(e.what()), ui::MB_OK | ui::MB_ICONERROR);
    }
}

// Walks the prepared pages and joins neighbours made from the same template page. Template names
// A, A, B, A give three groups: pages 1 to 2, page 3 and page 4, the first and last both pointing
// to template page A. Page numbers count from 1, so an ACurrPageNo of 0 leaves Current empty. The
// current caption is appended to AChecked, which is not cleared first.
TPageGroups ListPageGroups(
    const TReport& AReport, const TPreparedReport& APages, int ACurrPageNo, QStringList* AChecked)
{
    QHash<QString, TReportPage*> pageByName;
    for (int i = 0; i < AReport.PageCount(); ++i)
        pageByName.insert(AReport.Page(i)->Name(), AReport.Page(i));

    TPageGroups groups;
    const int count = int(APages.Pages.size());
    TReportPage* groupPage = nullptr;
    int first = 0;
    // Ends the open group at page ALast and files it under its caption in the three maps. Before
    // the first group has begun there is nothing to file.
    auto close = [&](int ALast) {
        if (!groupPage)
            return;
        const QString caption = GroupCaption(first, ALast);
        groups.Captions << caption;
        groups.Pages.insert(caption, groupPage);
        groups.PageCounts.insert(caption, ALast - first + 1);
        groups.FirstPages.insert(caption, first);
        if (first <= ACurrPageNo && ACurrPageNo <= ALast)
            groups.Current = caption;
    };
    for (int i = 0; i < count; ++i) {
        const QString& name = APages.Pages[size_t(i)].TemplateName;
        if (groupPage && name == groupPage->Name())
            continue;
        TReportPage* page = pageByName.value(name);
        if (!page)
            continue; // a page of no template page stays in the group before it
        // The zero-based index of the new group's first page equals the one-based number of the
        // page before it. A new group at i = 2 closes the old one at page 2 and starts at page 3.
        close(i);
        groupPage = page;
        first = i + 1;
    }
    // No later page closes the last group, so it is closed here at the final page number. With no
    // pages groupPage is still null and nothing is added.
    close(count);
    if (AChecked && !groups.Current.isEmpty())
        AChecked->append(groups.Current);
    return groups;
}

std::unique_ptr<TReport> TFraDocPreview::NewReport()
{
    // A report for moving pages about, apart from the document's own. It gets the same page-set
    // lookup and data sets, so the pages put into it can refer to them as they do in the document.
    auto report = std::make_unique<TReport>();
    report->OnFindPageSet = FReport->OnFindPageSet;
    BindDataSets(*report);
    return report;
}

// Lets the user tick page groups and answers a separate report with the template pages behind
// them, or null when the list is cancelled. The document's own template is read but its pages are
// not moved.
std::unique_ptr<TReport> TFraDocPreview::SelectPagesAsReport(const QString& ATitle, bool APreselectAll)
{
    // The chosen pages go out (or onto the clipboard) with their contents pages current.
    if (FOutlineInvalid || FHasIndexPage) {
        platform::gui::THourglass wait;
        RebuildOutline();
    }
    // ListPageGroups puts the current page's group in here, which makes it the ticked one unless
    // all are to be preselected.
    QStringList checked;
    TPageGroups groups;
    {
        platform::gui::THourglass wait;
        groups = ListPageGroups(*FReport, FPrepared, FPageNo, &checked);
    }
    if (APreselectAll)
        checked = groups.Captions;
    // The last argument is the list position of the current group, or -1 when no group is current.
    if (!ui::TFraCheckList::Execute(
            ATitle, groups.Captions, checked, false, int(groups.Captions.indexOf(groups.Current))))
        return nullptr;

    platform::gui::THourglass wait;
    std::unique_ptr<TReport> report = NewReport();
    // With all groups ticked the whole template is carried over through its XML, which also takes
    // along what a page-by-page copy would leave behind.
    if (checked.size() == groups.Captions.size()) {
        LoadReportFromXml(*report, SaveReportToXml(*FReport));
        return report;
    }
    // The pages' texts call the template's functions: they come along with the pages.
    report->Title = FReport->Title;
    for (const TReportFunction& function : FReport->Functions())
        report->SetFunction(function);
    for (const QString& caption : checked)
        if (const TReportPage* page = groups.Pages.value(caption))
            report->CopyPage(*page);
    return report;
}

void TFraDocPreview::StoreDocTemplate()
{
    QBuffer buffer;
    // The data goes in before the buffer is opened, since QBuffer ignores setData on an open
    // buffer.
    buffer.setData(SaveReportToXml(*FReport));
    buffer.open(QIODevice::ReadOnly);
    // The changed template is written to the document's store under its fixed code. Deleting and
    // inserting pages both come through here before they refresh the preview.
    FValueFile->SaveFileData(DocTemplateCode, buffer);
}

// ---- deleting pages

void TFraDocPreview::DeletePages()
{
    TPageGroups groups;
    {
        platform::gui::THourglass wait;
        groups = ListPageGroups(*FReport, FPrepared, FPageNo);
    }
    // Starts empty: unlike copying, deleting does not tick the current page's group beforehand.
    QStringList checked;
    if (!ui::TFraCheckList::Execute(
            DeletePagesTitle, groups.Captions, checked, false, int(groups.Captions.indexOf(groups.Current))))
        return;

    platform::gui::THourglass wait;
    const int oldPageNo = FPageNo;
    // First page of the group being viewed, or 0 when no group is current; ticked groups that
    // start before it shift the view.
    const int currFirst = groups.FirstPages.value(groups.Current, 0);
    // Counts the deleted pages in front of the current group. With groups 1 to 2, 3 and 4 to 6,
    // viewing page 5 and deleting the first group gives 2.
    int before = 0;
    QSet<TReportPage*> freed;
    for (const QString& caption : checked) {
        TReportPage* page = groups.Pages.value(caption);
        // One template page may make two groups apart from each other: it goes once.
        if (page && !freed.contains(page)) {
            // The pointer is remembered before the page is freed. Afterwards it serves as a mark
            // to compare with and must not be followed.
            freed.insert(page);
            FReport->FreePage(page);
        }
        if (!groups.Current.isEmpty() && groups.FirstPages.value(caption) < currFirst)
            before += groups.PageCounts.value(caption);
    }
    StoreDocTemplate();
    StopHinting();
    ClearHinting();
    // Read again from the template, because the index page may be among those just deleted.
    FHasIndexPage = HasIndexPageOf(*FReport);
    FOutlineInvalid = true;
    DoRefreshReport();
    // Keeps the user on the same content: page 5 with 2 pages gone before it becomes page 3.
    // Deletions at or after the current group leave the number as it was.
    FPageNo = before > 0 && before < oldPageNo ? oldPageNo - before : oldPageNo;
    // The last pages may be gone, so the number is cut to the new count; with no pages left it
    // becomes 0.
    FPageNo = std::min(FPageNo, GetDocPageCount());
    SyncPageNo();
    if (OnDocPageChanged)
        OnDocPageChanged(this);
}

void TFraDocPreview::CreatePageActions()
{
    auto action = [this](const QString& ACaption, std::function<void()> ACommand) {
        auto* act = new QAction(ACaption, this);
        // The command is captured by value, because the lambda parameter is gone by the time the
        // action is triggered.
        connect(act, &QAction::triggered, this, [ACommand] { RunPreviewCommand(ACommand); });
        return act;
    };
    FActExportDoc = action(QStringLiteral("导出文档"), [this] { ExportDoc(); });
    FActDeletePage = action(QStringLiteral("删除页"), [this] { DeletePages(); });
    FActCopyPage = action(QStringLiteral("复制页"), [this] { CopyPages(); });
    FActAppendFromClipbrd = action(QStringLiteral("粘贴为新页"), [this] { AppendFromClipboard(); });
    FActAppendFromClipbrd->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V));
    // Added to the widget as well as to the popup, so that the shortcut works while the popup is
    // closed.
    addAction(FActAppendFromClipbrd);
    FActInsertPage = action(QStringLiteral("在当前页前面"), [this] { InsertBlankPage(false); });
    FActAppendPage = action(QStringLiteral("在当前页后面"), [this] { InsertBlankPage(true); });
    FActInsertImagePage = action(QStringLiteral("在当前页前面"), [this] { InsertImagePage(false); });
    FActAppendImagePage = action(QStringLiteral("在当前页后面"), [this] { InsertImagePage(true); });

    FPopup->addAction(FActExportDoc);
    FPopup->addSeparator();
    FPopup->addAction(FActDeletePage);
    FPopup->addAction(FActCopyPage);
    FPopup->addAction(FActAppendFromClipbrd);
    QMenu* blank = FPopup->addMenu(QStringLiteral("插入空白页"));
    blank->addAction(FActInsertPage);
    blank->addAction(FActAppendPage);
    QMenu* pictures = FPopup->addMenu(QStringLiteral("插入图片页"));
    pictures->addAction(FActInsertImagePage);
    pictures->addAction(FActAppendImagePage);
    // The enabled states are worked out just before the popup shows, so code that changes the
    // document need not keep them up to date.
    connect(FPopup, &QMenu::aboutToShow, this, [this] { UpdatePageActions(); });
}

void TFraDocPreview::UpdatePageActions()
{
    FActDeletePage->setEnabled(GetDocPageCount() > 0);
    // The prepared-pages store exists once a document is bound, even when it prints no page.
    const bool hasStore = FValueFile != nullptr;
    for (QAction* act : {FActInsertPage, FActAppendPage, FActInsertImagePage, FActAppendImagePage})
        act->setEnabled(hasStore);
}

// ---- copying and pasting pages

void TFraDocPreview::CopyPages()
{
    std::unique_ptr<TReport> report = SelectPagesAsReport(CopyPagesTitle, false);
    if (!report)
        return;
    // The data sets that NewReport bound are taken out before saving, so the XML does not carry
    // them. The pasting side binds those of its own document through NewReport.
    report->RemoveDataSet(FOutlineDataSet.get());
    for (const auto& ds : FDataSets)
        report->RemoveDataSet(ds.get());
    // The pages travel as plain text, which PasteClipboardPages recognises by its leading "<".
    QGuiApplication::clipboard()->setText(QString::fromUtf8(SaveReportToXml(*report)));
}

void TFraDocPreview::AppendFromClipboard()
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || mime->formats().isEmpty()) {
        ui::TDialogUtils::Show(ClipboardEmptyMsg);
        return;
    }
    // Pasted pages go after the current page. The place is settled once, before either kind of
    // paste changes the template.
    const int index = InsertIndex(true);
    // A picture is tried first, and pages are looked for in the text when that answers false. True
    // means the clipboard has been dealt with, even if nothing was inserted.
    if (!PasteClipboardPicture(index))
        PasteClipboardPages(index);
    // Pasted template pages can bring an index page with them, so the flag is read again;
    // SelectPagesAsReport rebuilds the outline once it is marked invalid.
    FHasIndexPage = HasIndexPageOf(*FReport);
    FOutlineInvalid = true;
}

bool TFraDocPreview::PasteClipboardPicture(int AIndex)
{
    TPicture picture;
    // A copied file takes precedence over image data on the clipboard. A missing file or one that
    // is no picture ends the paste without a message, while an unreadable picture throws to the
    // command handler.
    const QString file = platform::gui::GetClipboardFirstFile();
    if (!file.isEmpty()) {
        // A file list never falls back to the clipboard's text.
        if (!platform::fileSystem().exists(file) || !IsPictureFileName(file))
            return true;
        picture = LoadPictureFile(file);
    } else {
        // AppendFromClipboard has already made sure that there is MIME data; anyone else calling
        // this must do the same.
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        if (!mime->hasImage())
            return false;
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (image.isNull())
            return false;
        picture = PictureOfImage(image);
    }
    InsertPageAt(AIndex, [&](TReportBand* ABand) {
        PlacePicture(*FReport, ABand, picture, 0);
        return true;
    });
    return true;
}

// Gives pasted objects new names where the document already uses theirs, comparing without regard
// to letter case. If the document has Page1 and Page2 and the paste brings Page1 and Page3, the
// pasted Page1 tries 1, 2 and 3 in vain and becomes Page4.
void TFraDocPreview::RenameClashingNames(TReport& APasted)
{
    QSet<QString> docNames;
    for (TReportComponent* object : FReport->AllObjects())
        docNames.insert(object->Name().toLower());
    const std::vector<TReportComponent*> pasted = APasted.AllObjects();
    // The paste's own names are collected up front, so a new name cannot collide with an object
    // whose turn is still to come.
    QSet<QString> pastedNames;
    for (TReportComponent* object : pasted)
        pastedNames.insert(object->Name().toLower());
    for (TReportComponent* object : pasted) {
        if (!docNames.contains(object->Name().toLower()))
            continue;
        QString stem = object->Name();
        QString digits;
        SplitTrailingDigits(stem, digits);
        // Counting starts at the object's own number. A name without digits starts at 0, and so
        // does one whose digits do not fit into 64 bits, since toLongLong then answers 0.
        qint64 number = digits.isEmpty() ? 0 : digits.toLongLong();
        QString name;
        do
            name = stem + QString::number(number++);
        while (docNames.contains(name.toLower()) || pastedNames.contains(name.toLower()));
        try {
            // The old name is released and the new one entered in both sets, so that the objects
            // after it avoid the new name too.
            pastedNames.remove(object->Name().toLower());
            APasted.Rename(object, name);
            pastedNames.insert(name.toLower());
            docNames.insert(name.toLower());
        } catch (const Exception&) {
            // The copy of the page settles the name instead.
        }
    }
}

void TFraDocPreview::PasteClipboardPages(int AIndex)
{
    const QString text = QGuiApplication::clipboard()->text();
    // Text that does not begin with "<" cannot be report XML and is passed over without a message.
    if (text.isEmpty() || !text.startsWith(u'<'))
        return;
    std::unique_ptr<TReport> pasted = NewReport();
    // Another party's data: refused with the loader's reason before anything changes.
    LoadReportFromXml(*pasted, text.toUtf8());
    RenameClashingNames(*pasted);
    PrepareReportExt(*pasted);
    TPreparedReport pages;
    {
        platform::gui::THourglass wait;
        try {
            // Prepared to find out which pages there are to choose from. On failure the message is
            // shown, pages stays empty, and the method ends below because there are no captions.
            pages = PrepareReport(*pasted);
        } catch (const Exception& e) {
            ui::TDialogUtils::Show(e.Message());
        }
    }
    // Page 0 matches no group, so the list opens without a current one and with nothing ticked.
    const TPageGroups groups = ListPageGroups(*pasted, pages, 0);
    QStringList checked;
    if (groups.Captions.isEmpty()
        || !ui::TFraCheckList::Execute(PastePagesTitle, groups.Captions, checked, false))
        return;
    platform::gui::THourglass wait;
    const int first = AIndex;
    TReportPage* firstPage = nullptr;
    // Counts up with each page, which keeps the ticked order: three pages pasted at 2 land at 2, 3
    // and 4. Storing and refreshing then happen once for all of them.
    int index = AIndex;
    for (const QString& caption : checked) {
        TReportPage* page = NewTemplatePageAt(index++, groups.Pages.value(caption));
        if (!firstPage)
            firstPage = page;
    }
    if (firstPage)
        AfterPagesInserted(first, firstPage);
}

// ---- inserting pages

int TFraDocPreview::CurrTemplateIndex() const
{
    // Without a current page the last template page stands in. A template with no pages gives -1,
    // which InsertIndex turns into 0.
    if (FRptPreview->PageNo() < 1 || GetDocPageCount() == 0)
        return FReport->PageCount() - 1;
    const int pageIndex = FRptPreview->PageNo() - 1;
    const QString& name = FPrepared.Pages[size_t(pageIndex)].TemplateName;
    for (int i = 0; i < FReport->PageCount(); ++i)
        if (FReport->Page(i)->Name() == name)
            return i;
    // The prepared page names no page of the template, so its own position is used instead.
    return pageIndex;
}

int TFraDocPreview::InsertIndex(bool AAfter) const
{
    const int index = CurrTemplateIndex();
    if (index < 0)
        return 0;
    // For a current template page at index 2, inserting before answers 2 and inserting after
    // answers 3.
    return AAfter ? index + 1 : index;
}

TReportPage* TFraDocPreview::NewTemplatePageAt(int AIndex, const TReportPage* ASource)
{
    // The page is made first and then moved if its place is not the last. With four pages after
    // the addition, index 1 needs a move while index 3 or more leaves the page at the end. A null
    // source gives an empty page.
    TReportPage* page = ASource ? FReport->CopyPage(*ASource) : FReport->AddPage();
    if (AIndex < FReport->PageCount() - 1)
        FReport->MovePage(page, std::max(AIndex, 0));
    return page;
}

// Makes a page with one band over its printable area and lets AFill put the content on it. When
// AFill answers false the page stays, but storing, refreshing and showing it are left to a later
// call; InsertImagePages uses this to refresh once for several pages.
TReportPage* TFraDocPreview::InsertPageAt(int AIndex, const TFillBandEvent& AFill)
{
    TReportPage* page = FReport->AddPage();
    TReportBand* band = FReport->AddBand(page, bkMasterData);
    band->RowCount = 1;
    band->Stretched = true;
    band->Top = InsertedBandTopMM * ReportUnitsPerMM;
    band->Width = (page->PaperWidth - page->LeftMargin - page->RightMargin) * ReportUnitsPerMM;
    // What remains below the band's top: paper 297 mm high with margins of 10 mm above and below
    // leaves 277 mm, less the 5 mm offset makes 272 mm, in report units.
    band->Height = (page->PaperHeight - page->TopMargin - page->BottomMargin) * ReportUnitsPerMM - band->Top;
    bool complete = true;
    try {
        if (AFill)
            complete = AFill(band);
    } catch (...) {
        // Whatever AFill throws, the half-made page is removed before the exception goes on, so
        // callers have no page to clean up.
        FReport->FreePage(page);
        throw;
    }
    if (AIndex < FReport->PageCount() - 1)
        FReport->MovePage(page, std::max(AIndex, 0));
    if (complete) {
        platform::gui::THourglass wait;
        AfterPagesInserted(AIndex, page);
    }
    return page;
}

// The closing step of an insertion: stores the template, prepares the preview again and goes to
// the first page made from APage. Call it after the last change to the template, since what is
// added later would be neither stored nor shown.
void TFraDocPreview::AfterPagesInserted(int AIndex, TReportPage* APage)
{
    if (FHasIndexPage)
        FOutlineInvalid = true;
    StoreDocTemplate();
    StopHinting();
    ClearHinting();
    DoRefreshReport();
    // The preview was empty and now has its first pages, so page 1 becomes current even if the
    // search below finds nothing.
    if (FRptPreview->PageNo() == 0 && GetDocPageCount() > 0) {
        FPageNo = 1;
        SyncPageNo();
        if (AutoPageWidth())
            FRptPreview->SetZoomMode(TReportPreviewControl::zmPageWidth);
    }
    // The page made from APage, looked for from AIndex on and then from the start.
    const QString name = APage->Name();
    const int count = GetDocPageCount();
    // AIndex counts template pages while the search runs over prepared pages, and one template
    // page may print several or none. It is therefore just a starting point: with AIndex 3 and 10
    // pages, positions 3 to 9 are tried, then 0 to 2. If nothing matches, the current page stays.
    int found = -1;
    for (int i = std::max(AIndex, 0); i < count && found < 0; ++i)
        if (FPrepared.Pages[size_t(i)].TemplateName == name)
            found = i;
    for (int i = 0; i < std::min(AIndex, count) && found < 0; ++i)
        if (FPrepared.Pages[size_t(i)].TemplateName == name)
            found = i;
    if (found >= 0) {
        FPageNo = found + 1;
        SyncPageNo();
    }
    if (OnDocPageChanged)
        OnDocPageChanged(this);
}

void TFraDocPreview::InsertBlankPage(bool AAfter)
{
    InsertPageAt(InsertIndex(AAfter), [this](TReportBand* ABand) {
        auto* rich = static_cast<TReportRichView*>(FReport->AddView(ABand, QStringLiteral("RichText")));
        // Fills the band; the stretched band lets it grow with what the user writes.
        rich->Left = 0;
        rich->Top = 0;
        rich->Width = ABand->Width;
        rich->Height = ABand->Height;
        return true;
    });
}

// Spreads the files over new pages, stacking pictures while there is room on the band. Answers
// false after showing an error; the pages finished before it stay. An empty list inserts nothing
// and answers true.
bool TFraDocPreview::InsertImagePages(const QStringList& AFiles, bool AAfter)
{
    int index = InsertIndex(AAfter);
    const int firstIndex = index;
    TReportPage* firstPage = nullptr;
    // The next file to place, shared by reference with the fill function, so each new page carries
    // on where the last one stopped.
    int next = 0;
    QString error;
    while (next < AFiles.size() && error.isEmpty()) {
        TReportPage* page = nullptr;
        try {
            page = InsertPageAt(index, [&](TReportBand* ABand) {
                double y = 0;
                for (;;) {
                    TPicture picture;
                    try {
                        picture = LoadPictureFile(AFiles[next]);
                    } catch (const Exception& e) {
                        if (ABand->ChildCount() == 0)
                            throw; // the empty page goes again
                        // Pictures already on this page are kept: the error is noted for the loop
                        // to stop on, and true makes InsertPageAt store and refresh at once.
                        error = e.Message();
                        return true;
                    }
                    y = PlacePicture(*FReport, ABand, picture, y);
                    // Moves on after a successful placing, so a file that failed is not counted as
                    // done.
                    ++next;
                    // A page ends when the band is full or fewer than two files remain, so the
                    // last picture starts a page of its own. Three small pictures give one page
                    // with two and one page with the third.
                    if (AFiles.size() - next < 2 || y >= ABand->Height)
                        break;
                }
                // True for the page that used up the files, which makes that one trigger the
                // refresh for all.
                return next >= AFiles.size();
            });
        } catch (const Exception& e) {
            error = e.Message();
            break;
        }
        if (!firstPage)
            firstPage = page;
        // Pages follow in the order chosen.
        ++index;
    }
    if (!error.isEmpty()) {
        // Earlier pages may have answered false and so not be stored or shown yet. This catches up
        // and goes to the first of them.
        if (firstPage)
            AfterPagesInserted(firstIndex, firstPage);
        ui::TDialogUtils::Show(error, ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    return true;
}

void TFraDocPreview::InsertImagePage(bool AAfter)
{
    QString files;
    if (!ui::Dialog::OpenFile(PictureDialogTitle, PictureFilter(), files,
            static_cast<ui::TDialogOptions>(ui::TDialogOption::doMulitSelect)))
        return;
    // The dialog returns several files as one comma-separated text, which is split into the list
    // here.
    InsertImagePages(CommaItems(files), AAfter);
}

// Shrinks a picture into the room below the view's Top and centres it across, without enlarging
// it. On a band 700 by 1000 a picture of 1400 by 1050 at Top 0 becomes 700 by 525. At Top 800 just
// 200 of height remain, so the width drops to about 267 and Left becomes about 217.
void FitPictureView(TReportPictureView& AView, const TReportBand& ABand, int AWidth, int AHeight)
{
    // A width of 0 would divide by zero, so the ratio falls back to 1.
    const double ratio = AWidth > 0 ? double(AHeight) / AWidth : 1;
    const bool wideEnough = ABand.Width >= AWidth;
    AView.Width = wideEnough ? AWidth : ABand.Width;
    AView.Left = (ABand.Width - AView.Width) / 2;
    // The smallest of three limits: the height that suits the width, the room left on the band,
    // and the picture's own height.
    AView.Height = std::min({ratio * AView.Width, ABand.Height - AView.Top, double(AHeight)});
    // Every ratio but 0 keeps its aspect, a square picture included.
    if (ratio != 0 && AView.Height < ratio * AView.Width) {
        // The height was cut, so the width follows it and the view is centred again. A ratio of 0,
        // from a picture without height, is kept out of this division.
        AView.Width = AView.Height / ratio;
        AView.Left = (ABand.Width - AView.Width) / 2;
    }
    AView.KeepAspectRatio = true;
    AView.Center = true;
}
