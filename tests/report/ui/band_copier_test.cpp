// The band batch copier: which pages are offered, the question and its Cancel, the copy itself
// (properties, children by class with unique names, old children gone), the last page and no
// candidate; a screenshot of the dialog.
#include "uCopyBandUtils.h"
#include "uFrmConfirm.h"
#include "ui/dialog_test_helpers.h"

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using uitest::Idle;

namespace {

// Five A4 pages P1..P5, each with a page header; page 2's header holds a text and a line, the
// others an old text each. Page 4 has a footer of 40 % of its height.
struct TFivePages {
    TReport Report;
    // Report.Page() counts from 0 while the names count from 1: P1 is Page(0), P2 is Page(1) and
    // P4 is Page(3). The tests below mix both, so keep the shift of one in mind.
    TFivePages()
    {
        for (int i = 1; i <= 5; ++i) {
            TReportPage* page = Report.AddPage();
            Report.Rename(page, u"P"_s + QString::number(i));
            TReportBand* header = Report.AddBand(page, bkPageHeader);
            header->Height = 20 * ReportUnitsPerMM;
            auto* memo = static_cast<TReportMemoView*>(Report.AddView(header, u"Memo"_s));
            Report.Rename(memo, u"Old"_s + QString::number(i));
            memo->Text = u"旧页眉"_s;
        }
        // The loop has already put Old2 into this header, so with the memo and the line added
        // below it ends up with three children.
        TReportBand* source = FirstBandOf(Report.Page(1), bkPageHeader);
        // The height is 25 mm against 20 in the other headers, and Tag and OutlineText are set
        // here alone, so the comparison of properties shows when one of them is not copied.
        source->Height = 25 * ReportUnitsPerMM;
        source->Tag = 7;
        source->OutlineText = u"'页眉'"_s;
        auto* memo = static_cast<TReportMemoView*>(Report.AddView(source, u"Memo"_s));
        memo->Text = u"某某建设工程 招标文件"_s;
        memo->FontBold = true;
        memo->HAlign = haCenter;
        memo->Left = 10;
        memo->Width = 600;
        memo->Height = 30;
        auto* line = static_cast<TReportLineView*>(Report.AddView(source, u"Line"_s));
        line->Top = 40;
        line->Width = 700;
        TReportBand* footer = Report.AddBand(Report.Page(3), bkPageFooter);
        // 0.4 * 297 = 118.8 mm, above the limit of a third of the page, 99 mm. The footer is
        // therefore not offered until a test lowers it.
        footer->Height = 297 * ReportUnitsPerMM * 0.4;
    }
};

// Drops the first entry of PropList() without looking at it and relies on that entry being the
// name. A copy gets another name than its source, so the rest is what can be compared. The list
// must not be empty.
QList<std::pair<QString, QString>> PropsWithoutName(TReportComponent* AObject)
{
    auto props = AObject->PropList();
    props.removeFirst();
    return props;
}

// The cast is unchecked. It holds for the batch copier's dialog and must not be used on a dialog
// of another class.
ui::TFrmConfirm& Confirm(QDialog& dialog)
{
    return static_cast<ui::TFrmConfirm&>(dialog);
}

} // namespace

TEST(BandBatchCopier, CopiesThePageHeaderOfPageTwoToTheThreeFollowingPages)
{
    TFivePages doc;
    TReportBand* source = FirstBandOf(doc.Report.Page(1), bkPageHeader);
    ui::TScriptedDialogs script;
    // Cancel at the question keeps the dialog open; OK copies.
    script.MessageAnswers = {ui::mrCancel, ui::mrOk, ui::mrOk};
    // The action is queued here and runs while Execute() below shows the dialog, so it must be in
    // place before that call. An ASSERT inside it leaves the lambda, not the test.
    script.ModalActions.push_back([&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), u"批量复制页眉"_s);
        auto* list = dialog.findChild<QComboBox*>();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->currentIndex(), 0);
        list->setCurrentIndex(1);
        Idle();
        EXPECT_TRUE(Confirm(dialog).btnOk()->isEnabled());
        uitest::Shot(dialog, u"band_copier"_s);
        Confirm(dialog).btnOk()->click();
        EXPECT_TRUE(dialog.isVisible()) << "Cancel at the question keeps the dialog";
        // Page(2) is P3. It still has its one old text, so the cancelled question came before
        // anything was changed.
        EXPECT_EQ(FirstBandOf(doc.Report.Page(2), bkPageHeader)->ChildCount(), 1);
        // This click gets the second answer, OK, and the copy runs; the third answer closes the
        // success message.
        Confirm(dialog).btnOk()->click();
    });
    EXPECT_TRUE(TBandBatchCopier::Execute(doc.Report, bkPageHeader, u"页眉"_s));
    // The question asked twice and the success message make three; Messages[1] is the repeated
    // question.
    ASSERT_EQ(script.Messages.size(), 3u);
    EXPECT_EQ(script.Messages[0].Text, u"把第2页[P2]的页眉复制到后续的3个页面上？"_s);
    EXPECT_EQ(script.Messages[0].Title, u"批量复制页眉"_s);
    // The low four bits of the flags select the buttons, as in the Windows message box; the mask
    // leaves out the icon.
    EXPECT_EQ(script.Messages[0].Flags & 0xF, unsigned(ui::MB_OKCANCEL));
    EXPECT_EQ(script.Messages[2].Text, u"复制成功"_s);

    // Page 1 is untouched; pages 3 to 5 carry page 2's header with fresh names.
    EXPECT_EQ(FirstBandOf(doc.Report.Page(0), bkPageHeader)->Child(0)->Name(), u"Old1"_s);
    QSet<QString> names;
    for (TReportComponent* object : doc.Report.AllObjects())
        EXPECT_FALSE(names.contains(object->Name().toLower())) << object->Name().toStdString();
    for (TReportComponent* object : doc.Report.AllObjects())
        names.insert(object->Name().toLower());
    for (int page = 2; page < 5; ++page) {
        TReportBand* copy = FirstBandOf(doc.Report.Page(page), bkPageHeader);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(PropsWithoutName(copy), PropsWithoutName(source));
        ASSERT_EQ(copy->ChildCount(), source->ChildCount());
        // The children are compared place by place, so a copy must keep their order too.
        for (int i = 0; i < source->ChildCount(); ++i) {
            EXPECT_EQ(copy->Child(i)->ClassName(), source->Child(i)->ClassName());
            EXPECT_EQ(PropsWithoutName(copy->Child(i)), PropsWithoutName(source->Child(i)));
        }
        // Index 2 is P3, whose old text was Old3: the name is gone from the whole report, not just
        // from the header.
        EXPECT_EQ(doc.Report.FindObject(u"Old"_s + QString::number(page + 1)), nullptr);
    }
}

TEST(BandBatchCopier, OffersOnlyLowBandsAndNamesUnnamedPagesByNumber)
{
    TFivePages doc;
    // An unnamed sixth page whose header is fine.
    auto page = std::make_unique<TReportPage>();
    // The null parent makes it a page of the report itself, and the empty name leaves it unnamed.
    // Its caption is then the bare number 6, without the brackets the named pages have.
    auto* unnamed = static_cast<TReportPage*>(doc.Report.AddLoaded(nullptr, std::move(page), QString()));
    doc.Report.AddBand(unnamed, bkPageHeader)->Height = 50;
    struct TCase {
        TReportBandKind Kind;
        QStringList Captions;
    };
    const TCase cases[] = {
        {bkPageHeader,
            {u"第1页[P1]"_s, u"第2页[P2]"_s, u"第3页[P3]"_s, u"第4页[P4]"_s, u"第5页[P5]"_s, u"6"_s}},
        {bkPageFooter, {}}, // page 4's footer is 40 % of the page
    };
    for (const TCase& c : cases) {
        TBandBatchCopier copier(doc.Report, c.Kind, u"页眉"_s);
        QStringList captions;
        for (const auto& candidate : copier.Candidates())
            captions.append(candidate.Caption);
        EXPECT_EQ(captions, c.Captions);
    }
    // A footer of a third of the page or less is offered.
    FirstBandOf(doc.Report.Page(3), bkPageFooter)->Height = 297 * ReportUnitsPerMM / 3;
    // 297 / 3 = 99 mm is the limit itself and still counts as low enough.
    EXPECT_EQ(TBandBatchCopier(doc.Report, bkPageFooter, u"页脚"_s).Candidates().size(), 1u);
}

TEST(BandBatchCopier, TheLastPageAndNoCandidateLeaveOkDisabled)
{
    TFivePages doc;
    ui::TScriptedDialogs script;
    // The two actions are used up in order, one by each Execute() below.
    script.ModalActions.push_back([&](QDialog& dialog) {
        auto* list = dialog.findChild<QComboBox*>();
        // The last entry is P5, which has no page after it.
        list->setCurrentIndex(list->count() - 1);
        Idle();
        EXPECT_FALSE(Confirm(dialog).btnOk()->isEnabled());
        EXPECT_EQ(Confirm(dialog).lblHint()->text(), u"没有后续页面"_s);
    });
    script.ModalActions.push_back([&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), u"批量复制页脚"_s);
        EXPECT_EQ(dialog.findChild<QComboBox*>()->count(), 0);
        Idle();
        EXPECT_FALSE(Confirm(dialog).btnOk()->isEnabled());
        EXPECT_EQ(Confirm(dialog).lblHint()->text(), u"请选择模板页脚所在页面"_s);
    });
    // Neither action presses OK, so both calls report that nothing was copied.
    EXPECT_FALSE(TBandBatchCopier::Execute(doc.Report, bkPageHeader, u"页眉"_s));
    EXPECT_FALSE(TBandBatchCopier::Execute(doc.Report, bkPageFooter, u"页脚"_s));
    EXPECT_TRUE(script.Messages.empty());
    // P5's old text still sits in its own header, which shows that the report was left alone.
    EXPECT_EQ(doc.Report.FindObject(u"Old5"_s)->Parent(), FirstBandOf(doc.Report.Page(4), bkPageHeader));
}

TEST(BandBatchCopier, APageWithoutTheBandGetsANewOne)
{
    TFivePages doc;
    TReportBand* footer = FirstBandOf(doc.Report.Page(3), bkPageFooter);
    footer->Height = 40;
    doc.Report.AddView(footer, u"CheckBox"_s);
    TBandBatchCopier copier(doc.Report, bkPageFooter, u"页脚"_s);
    ASSERT_EQ(copier.Candidates().size(), 1u);
    // The result counts the pages written: P5 is the one page after P4, and it had no footer
    // before.
    EXPECT_EQ(copier.CopyToFollowing(copier.Candidates().front()), 1);
    TReportBand* made = FirstBandOf(doc.Report.Page(4), bkPageFooter);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Height, 40);
    ASSERT_EQ(made->ChildCount(), 1);
    EXPECT_EQ(made->Child(0)->ClassName(), u"CheckBox"_s);
}
