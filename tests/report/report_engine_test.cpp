// Preparation and rendering of small templates over datasets held in memory: page counts and
// names, headers and footers on every page, master-detail output, tall and stretched bands,
// line and page numbers, errors; every page is saved as a picture to look at.
#include "report_test_helpers.h"
#include "uReportEngine.h"
#include "uReportRender.h"
#include "uReportXml.h"
#include "uWidgetTest.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

using namespace reporttest;
using namespace Qt::Literals::StringLiterals;

namespace {

// Objects of a prepared page made from one template object, in page order.
std::vector<const TPreparedObject*> ObjectsOf(const TPreparedPage& page, const QString& name)
{
    // The pointers lead into page.Objects, so they hold only while that page lives and its object
    // list is neither resized nor reordered. A name with no match gives an empty list, which the
    // tests use to check that an object is absent.
    std::vector<const TPreparedObject*> result;
    for (const TPreparedObject& object : page.Objects)
        if (object.TemplateName == name)
            result.push_back(&object);
    return result;
}

// Walks the pages in order and the objects of each page in order. A memo split over several pages
// therefore gives one entry per piece, and an empty result means no page has an object of that
// name.
QStringList TextsOf(const TPreparedReport& prepared, const QString& name)
{
    QStringList result;
    for (const TPreparedPage& page : prepared.Pages)
        for (const TPreparedObject* object : ObjectsOf(page, name))
            result.append(object->Text);
    return result;
}

// Saves every page at zoom 1 under <artifacts>/report/<stem>-<n>.png.
void SavePages(const TPreparedReport& prepared, const QString& stem)
{
    const QString folder = testsupport::ArtifactFolder() + QStringLiteral("/report");
    QDir().mkpath(folder);
    for (size_t i = 0; i < prepared.Pages.size(); ++i) {
        // The first arg call fills %1 and %2 together and the second fills %3 with the page number
        // counted from 1, so the first page of "bid_list" becomes bid_list-1.png.
        const QString path = QStringLiteral("%1/%2-%3.png").arg(folder, stem).arg(i + 1);
        // A failed ASSERT leaves only this helper: the remaining pages are not saved, but the
        // calling test goes on with its own checks.
        ASSERT_TRUE(RenderPreparedPageImage(prepared.Pages[i]).save(path)) << path.toStdString();
    }
}

// The test framework builds a new fixture for each test, so rows added to Projects or template
// objects changed through Report do not reach the next test. Report is declared after the datasets
// and so is destroyed before them, which matters because it is given their addresses.
class ReportEngineTest : public testing::Test {
protected:
    // The second column mixes types: a text, the number 0 and another text. The check boxes of the
    // master band read them as checked, unchecked and checked.
    TMemoryDataSet Projects {QStringLiteral("项目"), {QStringLiteral("名称"), QStringLiteral("完成")},
        {{TSVariant(u"土方工程"), TSVariant(u"是")}, {TSVariant(u"道路面层"), TSVariant(0)},
            {TSVariant(u"排水管网"), TSVariant(u"yes")}}};
    // Two rows, so every project printed with its details gives two detail lines.
    TMemoryDataSet Items {QStringLiteral("明细"), {QStringLiteral("内容"), QStringLiteral("金额")},
        {{TSVariant(u"挖方"), TSVariant(1200.5)}, {TSVariant(u"填方"), TSVariant(830)}}};
    TReport Report;

    // Reads the template first and stops on a load error before the datasets are added. The ASSERT
    // returns only from Load, so the calling test still runs on and reports the failure along with
    // its own.
    void Load(const char* fixture)
    {
        LoadReportFromXml(Report, ReadFixture(QString::fromUtf8(fixture)));
        ASSERT_TRUE(Report.Errors().isEmpty()) << Report.Errors().join(u'\n').toStdString();
        Report.AddDataSet(&Projects);
        Report.AddDataSet(&Items);
    }
};

TEST_F(ReportEngineTest, MasterDetailWithHeadersFootersAndNumbers)
{
    Load("bid_list.xml");
    // Enough projects that the list runs over several pages.
    for (int i = 0; i < 40; ++i)
        Projects.Rows.push_back({TSVariant(QStringLiteral("附属工程%1").arg(i + 1)), TSVariant(i % 2)});
    const TPreparedReport prepared = PrepareReport(Report);
    // Fatal on purpose of the later code: the checks below index Pages[0] and would read past the
    // end of an empty list.
    ASSERT_GE(prepared.Pages.size(), 3u);
    const int pages = int(prepared.Pages.size());
    SavePages(prepared, QStringLiteral("bid_list"));

    QStringList footers, headers;
    for (int i = 0; i < pages; ++i) {
        const TPreparedPage& page = prepared.Pages[size_t(i)];
        EXPECT_EQ(page.TemplateName, QStringLiteral("清单"));
        EXPECT_EQ(page.OutlineText, QStringLiteral("'清单'"));
        ASSERT_EQ(ObjectsOf(page, QStringLiteral("PageFooterMemo")).size(), 1u) << i;
        ASSERT_EQ(ObjectsOf(page, QStringLiteral("HeaderMemo")).size(), 1u) << i;
        // The title only on the first page.
        EXPECT_EQ(ObjectsOf(page, QStringLiteral("TitleMemo")).size(), i == 0 ? 1u : 0u);
        // The footer of the first page already needs the total, which is known only once the last
        // page is made. With three pages the first reads "第 1 页 共 3 页".
        EXPECT_EQ(ObjectsOf(page, QStringLiteral("PageFooterMemo"))[0]->Text,
            QStringLiteral("第 %1 页 共 %2 页").arg(i + 1).arg(pages));
        EXPECT_TRUE(ObjectsOf(page, QStringLiteral("HeaderMemo"))[0]->Text.endsWith(
            QStringLiteral("第%1页").arg(i + 1)));
        // Nothing runs into the page footer or off the paper.
        const double footerTop = ObjectsOf(page, QStringLiteral("PageFooterMemo"))[0]->Rect.top();
        // The small 1e-6 allows for rounding in sums of doubles when a band ends exactly where the
        // page footer begins. The footer itself is left out of that comparison, but must end on
        // the paper like the other objects.
        for (const TPreparedObject& object : page.Objects) {
            if (object.TemplateName != QStringLiteral("PageFooterMemo")) {
                EXPECT_LE(object.Rect.bottom(), footerTop + 1e-6) << object.TemplateName.toStdString();
            }
            EXPECT_LE(object.Rect.bottom(), page.HeightUnits());
        }
    }
    // Master lines count from 1; each master record has its two details, numbered from 1.
    const QStringList masterNos = TextsOf(prepared, QStringLiteral("MasterNo"));
    ASSERT_EQ(masterNos.size(), 43);
    EXPECT_EQ(masterNos.first(), QStringLiteral("1."));
    EXPECT_EQ(masterNos.last(), QStringLiteral("43."));
    const QStringList names = TextsOf(prepared, QStringLiteral("MasterName"));
    EXPECT_EQ(names.mid(0, 3), (QStringList {u"土方工程"_s, u"道路面层"_s, u"排水管网"_s}));
    const QStringList detailNos = TextsOf(prepared, QStringLiteral("DetailNo"));
    // 43 master records times two details each. This also shows that the detail dataset is read
    // from its start again for every master.
    ASSERT_EQ(detailNos.size(), 86);
    // The third entry is "1)" again, not "3)": the line number restarts with each master record.
    EXPECT_EQ(detailNos.mid(0, 4), (QStringList {u"1)"_s, u"2)"_s, u"1)"_s, u"2)"_s}));
    EXPECT_EQ(
        TextsOf(prepared, QStringLiteral("DetailAmount")).mid(0, 2), (QStringList {u"1200.5"_s, u"830"_s}));
    // The footer after the records, once, with the total known at the end.
    EXPECT_EQ(TextsOf(prepared, QStringLiteral("FooterMemo")),
        QStringList {QStringLiteral("以上共 %1 页，均为投标文件的组成部分。").arg(pages)});
    // Check boxes read "是", 0 and "yes".
    const auto checks = ObjectsOf(prepared.Pages[0], QStringLiteral("MasterDone"));
    ASSERT_GE(checks.size(), 3u);
    EXPECT_TRUE(checks[0]->Checked);
    EXPECT_FALSE(checks[1]->Checked);
    EXPECT_TRUE(checks[2]->Checked);
}

TEST_F(ReportEngineTest, BandAsTallAsThePrintableAreaGivesOnePagePerRecord)
{
    Load("tall_band.xml");
    const TPreparedReport prepared = PrepareReport(Report);
    // Three projects and a band that fills the printable area, so each record needs a page of its
    // own.
    ASSERT_EQ(prepared.Pages.size(), 3u);
    EXPECT_EQ(TextsOf(prepared, QStringLiteral("Big")),
        (QStringList {u"1：土方工程"_s, u"2：道路面层"_s, u"3：排水管网"_s}));
    SavePages(prepared, QStringLiteral("tall_band"));

    // Taller than a page and not to be split: placed once, clipped, never looping.
    auto* band = FindObjectAs<TReportBand>(Report, u"Master1");
    // The template is changed in place and prepared again from the same Report. Both the band and
    // its memo are made taller, and the page count must still be three, so the second run reads
    // all the records again.
    band->Height = 3000;
    FindObjectAs<TReportMemoView>(Report, u"Big")->Height = 3000;
    const TPreparedReport clipped = PrepareReport(Report);
    ASSERT_EQ(clipped.Pages.size(), 3u);
    for (const TPreparedPage& page : clipped.Pages)
        EXPECT_LE(page.Objects.at(0).Rect.bottom(), page.HeightUnits() - 10 * ReportUnitsPerMM + 1e-6);
}

TEST_F(ReportEngineTest, StretchedMemoGrowsItsBandAndContinuesOnTheNextPage)
{
    TMemoryDataSet notes {QStringLiteral("说明"), {QStringLiteral("正文")}, {}};
    QString text;
    // Builds 70 numbered paragraphs, each ended by a line break, enough text to need several
    // pages.
    for (int i = 1; i <= 70; ++i)
        text += QStringLiteral("第%1条　施工单位应按照设计图纸和施工规范组织施工，确保工程质量与安全。\n")
                    .arg(i);
    // One record that fits its band, then one that has to stretch and split.
    notes.Rows = {{TSVariant(u"总则：本说明适用于城东道路工程。")}, {TSVariant(text)}};
    Load("stretch.xml");
    Report.AddDataSet(&notes);
    const TPreparedReport prepared = PrepareReport(Report);
    SavePages(prepared, QStringLiteral("stretch"));
    ASSERT_GE(prepared.Pages.size(), 3u);

    // The short record keeps its band's height; the long one is split at line boundaries.
    const auto first = ObjectsOf(prepared.Pages[0], QStringLiteral("Body"));
    // The first page holds two objects made from Body: the whole short record and the first piece
    // of the long one, which starts right below it instead of on a new page.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_DOUBLE_EQ(first[0]->Rect.height(), 30);
    QStringList pieces = TextsOf(prepared, QStringLiteral("Body"));
    // Drops the short record, so that what is left is the long text alone, cut into one piece per
    // page.
    pieces.removeFirst();
    const QString joined = pieces.join(u'\n');
    QString expected = text;
    expected.chop(1);
    // Line breaks are taken out of both sides, because joining the pieces puts one at every page
    // change, whether the text had one there or not. A character lost or printed twice at a split
    // would still show.
    EXPECT_EQ(QString(joined).remove(u'\n'), QString(expected).remove(u'\n'));
    for (const TPreparedPage& page : prepared.Pages) {
        EXPECT_EQ(ObjectsOf(page, QStringLiteral("HeaderMemo")).size(), 1u);
        for (const TPreparedObject& object : page.Objects)
            EXPECT_LE(object.Rect.bottom(), page.HeightUnits() - 10 * ReportUnitsPerMM + 1e-6);
    }
}

TEST_F(ReportEngineTest, ErrorsNameTheObjectAndStopNothingWhenSilent)
{
    Load("bid_list.xml");
    // Each call makes another with a larger N, so the evaluation never ends by itself and has to
    // fail. The title calls it, which puts the error into a known object.
    Report.SetFunction({QStringLiteral("Loop"), {QStringLiteral("N")}, QStringLiteral("Loop(N + 1)")});
    FindObjectAs<TReportMemoView>(Report, u"TitleMemo")->Text = QStringLiteral("[Loop(1)]");
    EXPECT_THROW(PrepareReport(Report), Exception);

    Report.Silent = true;
    // Cleared so that the first error checked below can only come from the silent run.
    Report.Errors().clear();
    const TPreparedReport prepared = PrepareReport(Report);
    EXPECT_FALSE(prepared.Pages.empty());
    ASSERT_FALSE(Report.Errors().isEmpty());
    EXPECT_TRUE(Report.Errors().first().startsWith(QStringLiteral("TitleMemo：")))
        << Report.Errors().first().toStdString();

    // A missing dataset is reported and preparation goes on.
    Report.Errors().clear();
    // Silent is still set and the title still calls Loop, so the list may hold other messages too.
    // That is why the check looks for the message anywhere in the list rather than in first place.
    Report.RemoveDataSet(&Items);
    EXPECT_FALSE(PrepareReport(Report).Pages.empty());
    EXPECT_TRUE(Report.Errors().contains(QStringLiteral("Detail1：数据集 明细 不存在")));
}

TEST_F(ReportEngineTest, TerminatedStopsBetweenBands)
{
    Load("bid_list.xml");
    // The hook runs when an expression calls a script method. The UpperCase call put into
    // MasterName below sets Terminated while the first master band is being filled: that band is
    // still completed, but no detail band follows.
    Report.Script().SetCallHook([this](const TScriptMethodInfo&) { Report.Terminated = true; });
    FindObjectAs<TReportMemoView>(Report, u"MasterName")->Text = QStringLiteral("[UpperCase(项目.\"名称\")]");
    const TPreparedReport prepared = PrepareReport(Report);
    EXPECT_EQ(TextsOf(prepared, QStringLiteral("MasterName")).size(), 1);
    EXPECT_TRUE(TextsOf(prepared, QStringLiteral("DetailNo")).isEmpty());
}

TEST_F(ReportEngineTest, PreparedObjectsEvaluateAgainFromTheirTemplate)
{
    Load("bid_list.xml");
    Report.SetVariable(QStringLiteral("状态"), TSVariant(u"否"));
    FindObjectAs<TReportMemoView>(Report, u"TitleMemo")->Text = QStringLiteral("状态：[状态]");
    TPreparedReport prepared = PrepareReport(Report);
    // A reference into prepared, not a copy, so evaluating it again changes the prepared report
    // itself.
    TPreparedObject& title = prepared.Pages[0].Objects[size_t(
        std::find_if(prepared.Pages[0].Objects.begin(), prepared.Pages[0].Objects.end(),
            [](const TPreparedObject& o) { return o.TemplateName == QStringLiteral("TitleMemo"); })
        - prepared.Pages[0].Objects.begin())];
    EXPECT_EQ(title.Text, QStringLiteral("状态：否"));
    Report.SetVariable(QStringLiteral("状态"), TSVariant(u"是"));
    // Changing the variable leaves the prepared text as it was. The call goes back to the template
    // named by TemplateName, evaluates its text with the new value and writes the result to title.
    EXPECT_TRUE(ReevaluatePreparedObject(Report, title));
    EXPECT_EQ(title.Text, QStringLiteral("状态：是"));
    title.TemplateName = QStringLiteral("HeaderLine"); // a line is not evaluated
    EXPECT_FALSE(ReevaluatePreparedObject(Report, title));
}

// A memo's embedded expressions: nested delimiters and delimiters inside quotes belong to the
// expression around them; an expression left open is kept as text.
TEST_F(ReportEngineTest, MemoExpressionsNestAndSkipQuotedDelimiters)
{
    Load("bid_list.xml");
    Report.SetVariable(QStringLiteral("名称"), TSVariant(u"滨江"));
    Report.SetFunction({QStringLiteral("Wrap"), {QStringLiteral("T")}, QStringLiteral("'<' + T + '>'")});
    // In the second case the inner brackets stand in a quoted string, so Wrap gets the characters
    // [名称] and the variable is not put in. In the third the first ] is quoted and the expression
    // ends at the second, which gives a<]>b. The last has no closing bracket and stays as it is,
    // without an error.
    const struct {
        const char16_t* Text;
        const char16_t* Shown;
    } cases[] = {
        {u"[名称]桥", u"滨江桥"},
        {u"[Wrap('[名称]')]", u"<[名称]>"},
        {u"a[Wrap(']')]b", u"a<]>b"},
        {u"x [名称", u"x [名称"},
    };
    for (const auto& c : cases) {
        FindObjectAs<TReportMemoView>(Report, u"TitleMemo")->Text = QString::fromUtf16(c.Text);
        // Errors are cleared for each case, so a message is reported against the text that caused
        // it.
        Report.Errors().clear();
        const QStringList texts = TextsOf(PrepareReport(Report), QStringLiteral("TitleMemo"));
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.first(), QString::fromUtf16(c.Shown)) << QString::fromUtf16(c.Text).toStdString();
        EXPECT_TRUE(Report.Errors().isEmpty()) << Report.Errors().join(u'|').toStdString();
    }
}

TEST(ReportValueCheckedTest, ReadsNumbersBooleansAndWords)
{
    // A number counts as checked when it is not zero, negative fractions included. A text counts
    // by its word, so the text "1" is unchecked while the number 1 is checked. Null and a value
    // never set are both unchecked.
    const std::vector<std::pair<TSVariant, bool>> cases {{TSVariant(1), true}, {TSVariant(-0.5), true},
        {TSVariant(0), false}, {TSVariant(true), true}, {TSVariant(false), false}, {TSVariant(u"是"), true},
        {TSVariant(u"TRUE"), true}, {TSVariant(u"yes"), true}, {TSVariant(u"否"), false},
        {TSVariant(u"1"), false}, {TSVariant::Null(), false}, {TSVariant(), false}};
    for (const auto& [value, checked] : cases)
        EXPECT_EQ(ReportValueChecked(value), checked) << ScriptValueToText(value).toStdString();
}

TEST(ReportRenderTest, TextScalesWithZoomAndStaysInsideItsMemo)
{
    // The page is put together by hand, so rendering is tested without a template, a dataset or
    // the engine.
    TPreparedPage page;
    page.WidthMM = 60;
    page.HeightMM = 30;
    TPreparedObject memo;
    memo.Text = QStringLiteral("投标报价汇总表（含税）");
    memo.FontName = QStringLiteral("宋体");
    // Left 10, top 10, width 200 and height 30, so the memo ends at 210 across and 40 down. These
    // are the limits checked below, multiplied by the zoom.
    memo.Rect = QRectF(10, 10, 200, 30);
    memo.FrameColor = QStringLiteral("#000000");
    memo.HAlign = haCenter;
    page.Objects.push_back(memo);
    // Dark pixels are inside the memo's rectangle and twice as many rows tall at zoom 2.
    auto inkRows = [&](double zoom) {
        // With no frame colour the dark pixels come from the text alone; a frame would always span
        // the full height of the memo and hide the size of the letters.
        page.Objects[0].FrameColor.clear();
        const QImage image = RenderPreparedPageImage(page, zoom);
        // The bounds start inside out, so the first dark pixel sets all four. A blank picture
        // leaves them so and returns a negative row count, which fails the check for more than 8
        // rows.
        int top = image.height(), bottom = -1, left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        EXPECT_GE(left, 10 * zoom);
        EXPECT_LE(right, 210 * zoom);
        EXPECT_GE(top, 10 * zoom);
        EXPECT_LE(bottom, 40 * zoom);
        return bottom - top + 1;
    };
    const int one = inkRows(1), two = inkRows(2);
    EXPECT_GT(one, 8);
    // Letters are fitted to whole pixels at each size, so the doubled height may be off by up to
    // three rows: 15 rows at zoom 1 allow 27 to 33 at zoom 2.
    EXPECT_NEAR(two, 2 * one, 3);
}

} // namespace
