// The band batch copier; see uCopyBandUtils.h.
#include "uCopyBandUtils.h"

#include "uDialogUtils.h"
#include "uFrmConfirm.h"
#include "uHourglass.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

// Copies a band of one kind, with its views, from a chosen page onto the pages after it.
// CollectCandidates lists the pages whose first band of the kind, found by FirstBandOf, can serve
// as a source; BuildContent offers them, CheckChoice rules on the choice, and DoExecute asks once
// more before CopyToFollowing runs CopyBand for each later page. Page list and candidates are
// rebuilt together, because a candidate refers to its page by index in that list. Candidates also
// hold plain band pointers, so they must not outlive a change to the report's pages or bands.
TReportBand* FirstBandOf(TReportPage* APage, TReportBandKind AKind)
{
    for (int i = 0; i < APage->ChildCount(); ++i)
        if (auto* band = dynamic_cast<TReportBand*>(APage->Child(i)); band && band->Kind == AKind)
            return band;
    return nullptr;
}

TBandBatchCopier::TBandBatchCopier(TReport& AReport, TReportBandKind ABandKind, const QString& ABandType)
    : FReport(AReport)
    , FBandKind(ABandKind)
    , FBandType(ABandType)
{
    // Collecting here already lets a caller use Candidates, CheckChoice and CopyToFollowing
    // without showing the dialog.
    CollectCandidates();
}

bool TBandBatchCopier::Execute(TReport& AReport, TReportBandKind ABandKind, const QString& ABandType)
{
    TBandBatchCopier copier(AReport, ABandKind, ABandType);
    return copier.DoExecute();
}

void TBandBatchCopier::CollectCandidates()
{
    FPages.clear();
    FCandidates.clear();
    for (int i = 0; i < FReport.PageCount(); ++i)
        FPages.push_back(FReport.Page(i));
    for (int i = 0; i < int(FPages.size()); ++i) {
        TReportPage* page = FPages[size_t(i)];
        TReportBand* band = FirstBandOf(page, FBandKind);
        // The orientation decides which paper measure is the height, however the two are stored.
        // Landscape A4 takes 210 mm, so its band may be up to 70 mm high; a band of exactly a
        // third still qualifies.
        const double pageHeight
            = (page->Orientation == roLandscape ? std::min(page->PaperWidth, page->PaperHeight)
                                                : std::max(page->PaperWidth, page->PaperHeight))
            * ReportUnitsPerMM;
        if (!band || band->Height > pageHeight / 3)
            continue;
        const QString caption = page->Name().isEmpty()
            ? QString::number(i + 1)
            : QStringLiteral("第%1页[%2]").arg(i + 1).arg(page->Name());
        FCandidates.push_back({caption, i, band});
    }
}

// Only refusals are written here; for a usable choice both outputs stay as the caller set them.
void TBandBatchCopier::CheckChoice(int AIndex, bool& AAccept, QString& AHint) const
{
    if (AIndex < 0 || AIndex >= int(FCandidates.size())) {
        AAccept = false;
        AHint = QStringLiteral("请选择模板%1所在页面").arg(FBandType);
    } else if (AIndex == int(FCandidates.size()) - 1
        && FCandidates[size_t(AIndex)].PageIndex == int(FPages.size()) - 1) {
        AAccept = false;
        AHint = QStringLiteral("没有后续页面");
    }
}

// Returns a widget without a parent, which the caller owns; AList points at the list inside it and
// lives only as long as that widget.
QWidget* TBandBatchCopier::BuildContent(QComboBox*& AList)
{
    auto* content = new QWidget;
    content->setFixedSize(350, 130);
    auto* box = new QGroupBox(content);
    box->setGeometry(10, 10, content->width() - 2 * 10, 0);
    auto* label = new QLabel(QStringLiteral("选择模板%1所在页面：").arg(FBandType), box);
    label->adjustSize();
    label->move(20, 30);
    AList = new QComboBox(box);
    AList->setEditable(false);
    AList->setGeometry(label->x(), label->geometry().bottom() + 1 + 5, box->width() - 2 * label->x(),
        AList->sizeHint().height());
    for (const TCandidate& candidate : FCandidates)
        AList->addItem(candidate.Caption);
    // With no candidates the index is -1, which CheckChoice answers with the request to choose a
    // page.
    AList->setCurrentIndex(FCandidates.empty() ? -1 : 0);
    // The box was created with no height and is sized here to the list, leaving the same gap below
    // it as above the label. The +1 is there because QRect::bottom() is the last row inside the
    // rectangle.
    box->resize(box->width(), AList->geometry().bottom() + 1 + label->y());
    return content;
}

bool TBandBatchCopier::DoExecute()
{
    // Collected again because pages and bands may have changed since construction.
    CollectCandidates();
    QComboBox* list = nullptr;
    std::unique_ptr<QWidget> content(BuildContent(list));
    const auto accept
        = [&](QWidget*, bool& ok, QString& hint) { CheckChoice(list->currentIndex(), ok, hint); };
    const auto confirm = [&](QWidget*, QString& message) {
        const int index = list->currentIndex();
        if (index < 0 || index >= int(FCandidates.size())) {
            message = QStringLiteral(" ");
            return;
        }
        const TCandidate& candidate = FCandidates[size_t(index)];
        // With five pages and a source at index 1, three pages follow.
        const int following = int(FPages.size()) - candidate.PageIndex - 1;
        const int answer = ui::TDialogUtils::Show(QStringLiteral("把%1的%2复制到后续的%3个页面上？")
                                                      .arg(candidate.Caption, FBandType)
                                                      .arg(following),
            QStringLiteral("批量复制") + FBandType, ui::MB_OKCANCEL | ui::MB_ICONQUESTION);
        if (answer != ui::mrOk) {
            message = QStringLiteral(" "); // stays open without a message
            return;
        }
        {
            // The inner block ends the wait object before the success message appears.
            platform::gui::THourglass wait;
            CopyToFollowing(candidate);
        }
        ui::TDialogUtils::Show(QStringLiteral("复制成功"));
    };
    // The list changing updates OK and the hint.
    return ui::TFrmConfirm::Execute<QWidget>(QStringLiteral("批量复制%1").arg(FBandType), content.get(),
        accept, confirm, nullptr, {}, false, true);
}

int TBandBatchCopier::CopyToFollowing(const TCandidate& ACandidate)
{
    int count = 0;
    // Starts one past the source page, so CopyBand never gets the source's own page.
    for (size_t i = size_t(ACandidate.PageIndex) + 1; i < FPages.size(); ++i, ++count)
        CopyBand(FReport, *ACandidate.Band, FPages[i]);
    return count;
}

// ASource must not be the first band of its kind on APage: it would then be the target, and its
// children would be freed before they could be copied.
void TBandBatchCopier::CopyBand(TReport& AReport, TReportBand& ASource, TReportPage* APage)
{
    TReportBand* target = FirstBandOf(APage, TReportBandKind(ASource.Kind));
    if (target) {
        // Removing from the end avoids shifting the remaining children. The loop relies on
        // FreeObject taking the child off the band.
        while (target->ChildCount() > 0)
            AReport.FreeObject(target->Child(target->ChildCount() - 1));
    } else {
        target = AReport.AddBand(APage, TReportBandKind(ASource.Kind));
    }
    AssignReportProps(*target, ASource);
    for (int i = 0; i < ASource.ChildCount(); ++i) {
        TReportComponent* child = ASource.Child(i);
        TReportView* copy = AReport.AddView(target, child->ClassName());
        AssignReportProps(*copy, *child);
    }
}
