// The template model: names unique over the report, pages moved, freed and copied with their
// children, view classes registered by name, variables, template functions and the script
// context's view of the report's datasets.
#include "report_test_helpers.h"
#include "uRptFuncExt.h"

#include <gtest/gtest.h>

using namespace reporttest;

namespace {

// A page with two bands, a memo and a line, as a designer would make it.
TReportPage* BuildPage(TReport& report)
{
    // Every object gets its name as it is added, so this order of calls decides the numbers the
    // tests rely on: the memo in the title band is Memo1 and the one in the data band Memo2. The
    // report owns the objects; the returned page is only a pointer to one of them.
    TReportPage* page = report.AddPage();
    TReportBand* title = report.AddBand(page, bkReportTitle);
    // AddView returns the base view class. The cast is right only because the class name "Memo"
    // creates a TReportMemoView.
    auto* memo = static_cast<TReportMemoView*>(report.AddView(title, QStringLiteral("Memo")));
    memo->Text = QStringLiteral("[标题]");
    memo->Left = 37.8;
    TReportBand* data = report.AddBand(page, bkMasterData);
    data->DataSetName = QStringLiteral("T1");
    report.AddView(data, QStringLiteral("Memo"));
    report.AddView(data, QStringLiteral("Line"));
    return page;
}

// Gives the names in the order of AllObjects: a page, then each band followed directly by its own
// views. Comparing the list therefore checks the tree order as well as the names.
QStringList Names(const TReport& report)
{
    QStringList names;
    for (TReportComponent* object : report.AllObjects())
        names.append(object->Name());
    return names;
}

} // namespace

TEST(ReportModel, NamesAreUniqueOverTheReport)
{
    TReport report;
    BuildPage(report);
    EXPECT_EQ(
        Names(report), QStringList({"Page1", "ReportTitle1", "Memo1", "MasterData1", "Memo2", "Line1"}));
    // Memo1 and Memo2 are taken, so the next number is 3. The prefix keeps the case it was asked
    // for, though the search for taken names ignores it.
    EXPECT_EQ(report.UniqueName(QStringLiteral("Memo")), QStringLiteral("Memo3"));
    EXPECT_EQ(report.UniqueName(QStringLiteral("memo")), QStringLiteral("memo3")) << "names ignore case";
    EXPECT_EQ(report.UniqueName(QStringLiteral("Band")), QStringLiteral("Band1"));
    // Child(1) of the page is the data band and its Child(0) the second memo, found here by a name
    // in capitals.
    EXPECT_EQ(report.FindObject(QStringLiteral("MEMO2")), report.Page(0)->Child(1)->Child(0));
    EXPECT_EQ(report.FindObject(QStringLiteral("Memo9")), nullptr);

    TReportComponent* memo = report.FindObject(QStringLiteral("Memo1"));
    // Refused because Line1 exists and case does not count. A name of blanks is refused as well,
    // and the memo keeps its old name after both.
    EXPECT_THROW(report.Rename(memo, QStringLiteral("line1")), Exception);
    EXPECT_THROW(report.Rename(memo, QStringLiteral(" ")), Exception);
    report.Rename(memo, QStringLiteral("Memo1")); // its own name is no clash
    report.Rename(memo, QStringLiteral("标题"));
    EXPECT_EQ(report.FindObject(QStringLiteral("标题")), memo);
    EXPECT_EQ(report.UniqueName(QStringLiteral("Memo")), QStringLiteral("Memo1"))
        << "the freed number is reused";

    // A view class that is not registered throws instead of returning null.
    EXPECT_THROW(
        report.AddView(static_cast<TReportBand*>(memo->Parent()), QStringLiteral("Hologram")), Exception);
}

TEST(ReportModel, PagesMoveFreeAndCopyIntoAnotherReport)
{
    TReport source;
    TReportPage* original = BuildPage(source);
    original->OutlineText = QStringLiteral("'封面'");
    // An attribute kept beside the regular properties. Copying the page has to carry it along,
    // which the comparison of Extras below checks.
    original->Extras().Attributes.append({QStringLiteral("Future"), QStringLiteral("1")});

    TReport target;
    BuildPage(target);
    // Target already has the same six names, so each copied object gets the next free number of
    // its kind: Memo1 becomes Memo3 and Memo2 becomes Memo4.
    TReportPage* copy = target.CopyPage(*original);
    EXPECT_EQ(Names(target),
        QStringList({"Page1", "ReportTitle1", "Memo1", "MasterData1", "Memo2", "Line1", "Page2",
            "ReportTitle2", "Memo3", "MasterData2", "Memo4", "Line2"}));
    EXPECT_EQ(copy->OutlineText, QStringLiteral("'封面'"));
    EXPECT_EQ(copy->Extras(), original->Extras());
    auto* memo = static_cast<TReportMemoView*>(copy->Child(0)->Child(0));
    EXPECT_EQ(memo->Text, QStringLiteral("[标题]"));
    EXPECT_EQ(memo->Left, 37.8);
    EXPECT_EQ(static_cast<TReportBand*>(copy->Child(1))->DataSetName, QStringLiteral("T1"));
    // The copied objects must point to their new report and page. A pointer left on the source
    // would dangle once the source is gone.
    EXPECT_EQ(memo->Report(), &target);
    EXPECT_EQ(memo->Parent()->Parent(), copy);
    EXPECT_EQ(source.PageCount(), 1) << "the source keeps its page";

    // Into an empty report the names stay as they were.
    TReport empty;
    empty.CopyPage(*original);
    EXPECT_EQ(Names(empty), Names(source));
    // A copy of a page within its own report.
    source.CopyPage(*original);
    // Six objects and six copies. removeDuplicates returns how many entries it took out, so 0
    // means that all twelve names differ.
    EXPECT_EQ(Names(source).size(), 12);
    EXPECT_EQ(Names(source).removeDuplicates(), 0);

    // The copy goes from index 1 to the front. The later move to 99 lies past the end and puts the
    // page last, at index 1, instead of failing.
    target.MovePage(copy, 0);
    EXPECT_EQ(target.Page(0), copy);
    target.MovePage(copy, 99);
    EXPECT_EQ(target.Page(1), copy);
    // After the moves, page 0 is the one built first in target. With it go Memo1 and Memo2, while
    // the copy keeps Memo3 and Memo4, so Memo1 is free to be given again.
    target.FreePage(target.Page(0));
    EXPECT_EQ(target.PageCount(), 1);
    EXPECT_EQ(target.FindObject(QStringLiteral("Memo1")), nullptr) << "a freed page takes its objects";
    EXPECT_EQ(target.UniqueName(QStringLiteral("Memo")), QStringLiteral("Memo1"));
}

TEST(ReportModel, ViewClassesRegisteredByName)
{
    // A view class made outside the model. Its own property Seal is offered to the visitor by name
    // in VisitProps, since code that knows only TReportView cannot see the field; the override
    // also has to call VisitGeometry to offer the position and size.
    class TStampView : public TReportView {
    public:
        QString Seal;
        QString ClassName() const override { return QStringLiteral("StampView"); }
        void VisitProps(TReportPropVisitor& v) override
        {
            VisitGeometry(v);
            v.Text("Seal", Seal);
        }
    };
    // Asking for an unknown class by this route gives null, while AddView throws for one.
    EXPECT_EQ(CreateReportView(QStringLiteral("StampView")), nullptr);
    // The registration names no report, so both report and other below can create the class.
    RegisterReportViewClass(QStringLiteral("StampView"), [] { return std::make_unique<TStampView>(); });
    TReport report;
    TReportPage* page = report.AddPage();
    auto* stamp = static_cast<TStampView*>(
        report.AddView(report.AddBand(page, bkPageFooter), QStringLiteral("StampView")));
    stamp->Seal = QStringLiteral("公章");
    EXPECT_EQ(stamp->Name(), QStringLiteral("StampView1"));
    TReport other;
    // The dynamic cast gives null if the copy was made as some other view class, so the check
    // after it tests the type and not only that a view exists.
    auto* copied = dynamic_cast<TStampView*>(other.CopyPage(*page)->Child(0)->Child(0));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->Seal, QStringLiteral("公章"));
}

TEST(ReportModel, VariablesKeepTheirOrderAndMayHaveNoValue)
{
    TReport report;
    report.AddVariable(QStringLiteral("B"), TSVariant(2));
    report.AddVariable(QStringLiteral("A"), std::nullopt);
    // AddVariable appends even when a name differs from an earlier one only by case, so the list
    // holds both B and b.
    report.AddVariable(QStringLiteral("b"), TSVariant(3));
    report.SetVariable(QStringLiteral("C"), TSVariant(QStringLiteral("c")));
    // SetVariable changes the first variable that matches and appends only if none does, as for C
    // above. The first B becomes 5 and b keeps 3, so "b + 1" gives 6 and not 4.
    report.SetVariable(QStringLiteral("B"), TSVariant(5));
    QStringList names;
    for (const TReportVariable& v : report.Variables())
        names.append(v.Name);
    EXPECT_EQ(names, QStringList({"B", "A", "b", "C"}));
    EXPECT_EQ(report.Script().Calc(QStringLiteral("b + 1")), TSVariant(6.0))
        << "the first of equal names answers";
    EXPECT_TRUE(report.Script().Calc(QStringLiteral("A")).IsNull()) << "a variable without a value is Null";
    TSVariant value;
    QString err;
    // This form of Calc reports an unknown name by returning false, where the form with one
    // argument throws.
    EXPECT_FALSE(report.Script().Calc(QStringLiteral("D"), value, err));
}

TEST(ReportModel, TemplateFunctionsRunOnTheReportsContext)
{
    TReport report;
    // A template function is a name, its parameter names and one expression as its body.
    report.SetFunction(
        {QStringLiteral("Fmt"), {QStringLiteral("N")}, QStringLiteral("'(' + IntToStr(N) + ')'")});
    EXPECT_EQ(report.Script().Calc(QStringLiteral("Fmt(3)")), TSVariant(QStringLiteral("(3)")));
    // The name matches Fmt with case ignored, so the function is replaced and not added: the count
    // stays 1 and Fmt(3) now gives "[3]".
    report.SetFunction(
        {QStringLiteral("fmt"), {QStringLiteral("N")}, QStringLiteral("'[' + IntToStr(N) + ']'")});
    EXPECT_EQ(report.Functions().size(), 1u);
    EXPECT_EQ(report.Script().Calc(QStringLiteral("Fmt(3)")), TSVariant(QStringLiteral("[3]")));
    // A name with a space cannot be called from an expression and is refused when it is set, not
    // at the first call.
    EXPECT_THROW(report.SetFunction({QStringLiteral("a b"), {}, QStringLiteral("1")}), EScriptError);
    // A function calling itself stops at the engine's limits, never overflowing the stack.
    report.SetFunction({QStringLiteral("Loop"), {QStringLiteral("N")}, QStringLiteral("Loop(N)")});
    EXPECT_THROW(report.Script().Calc(QStringLiteral("Loop(1)")), EScriptError);
    report.ClearFunctions();
    EXPECT_THROW(report.Script().Calc(QStringLiteral("Fmt(3)")), EScriptError);
}

TEST(ReportModel, ScriptReadsFieldsOfEnabledDataSets)
{
    TMemoryDataSet t1(QStringLiteral("T1"), {"F", "N"},
        {{TSVariant(QStringLiteral("a")), TSVariant(1)}, {TSVariant(QStringLiteral("b")), TSVariant(2)}});
    TReport report;
    report.AddDataSet(&t1);
    // Moves from the first row (a, 1) to the second (b, 2). Fields are read from the current row,
    // so the expressions below give "b" and 2 * 10 = 20.
    t1.Next();
    EXPECT_EQ(report.Script().Calc(QStringLiteral("T1.\"F\"")), TSVariant(QStringLiteral("b")));
    EXPECT_EQ(report.Script().Calc(QStringLiteral("<t1.\"n\"> * 10")), TSVariant(20.0));
    TSVariant value;
    QString err;
    EXPECT_FALSE(report.Script().Calc(QStringLiteral("T1.\"X\""), value, err)) << "an unknown field";
    // A disabled dataset is hidden from scripts and from FindDataSet but not forgotten: enabling
    // it again is enough, with no second AddDataSet.
    report.SetDataSetEnabled(&t1, false);
    EXPECT_FALSE(report.Script().Calc(QStringLiteral("T1.\"F\""), value, err)) << "a disabled dataset";
    EXPECT_EQ(report.FindDataSet(QStringLiteral("T1")), nullptr);
    report.SetDataSetEnabled(&t1, true);
    EXPECT_EQ(report.FindDataSet(QStringLiteral("t1")), &t1);

    TReportBand* band = report.AddBand(report.AddPage(), bkMasterData);
    band->DataSetName = QStringLiteral("T9");
    report.AddBand(report.Page(0), bkDetailData)->DataSetName = QStringLiteral("T1");
    // Two bands name a dataset, and only T9 is unknown. The result is 1, with one message that
    // names the band and the dataset.
    EXPECT_EQ(report.CheckDataSets(), 1);
    EXPECT_EQ(report.Errors(), QStringList({QStringLiteral("MasterData1：数据集 T9 不存在")}));
    report.RemoveDataSet(&t1);
    EXPECT_EQ(report.FindDataSet(QStringLiteral("T1")), nullptr);
}

TEST(ReportModel, InsertNoNumbersThroughATemplateFunction)
{
    TReport report;
    // InsertNo comes from this extension, so it has to be registered on the report's own script
    // context before the expression is evaluated.
    TRptFuncExt::Reg(report.Script());
    report.SetFunction(
        {QStringLiteral("ChapterNo"), {QStringLiteral("N")}, QStringLiteral("'第' + IntToStr(N) + '章'")});
    // The text has two lines, a and b. For each, InsertNo calls the function named in its second
    // argument with the line number, 1 and then 2, and puts the result in front. Every line of the
    // result ends with a line break, the last one too, though the input has none there.
    EXPECT_EQ(report.Script().Calc(QStringLiteral("InsertNo('a'#13#10'b', 'ChapterNo')")),
        TSVariant(QStringLiteral("第1章a\r\n第2章b\r\n")));
}

TEST(ReportModel, ObjectsAreFreedAndMovedBetweenBandsKeepingTheirNames)
{
    TReport report;
    TReportPage* page = BuildPage(report);
    auto* title = static_cast<TReportBand*>(page->Child(0));
    auto* data = static_cast<TReportBand*>(page->Child(1));
    TReportComponent* memo = title->Child(0);
    // The data band had a memo and a line, so it now has three children. The memo is the same
    // object as before, not a copy, so the pointer and the name still hold.
    report.MoveObject(memo, data);
    EXPECT_EQ(memo->Parent(), data);
    EXPECT_EQ(data->ChildCount(), 3);
    EXPECT_EQ(title->ChildCount(), 0);
    EXPECT_EQ(memo->Name(), QStringLiteral("Memo1"));
    EXPECT_THROW(report.MoveObject(memo, page), Exception); // a view never sits on a page
    // Frees the band with all its views, the moved memo among them. The pointers data and memo
    // must not be used after this.
    report.FreeObject(data);
    EXPECT_EQ(report.FindObject(QStringLiteral("Memo1")), nullptr);
    EXPECT_EQ(Names(report), (QStringList {QStringLiteral("Page1"), QStringLiteral("ReportTitle1")}));
    report.FreeObject(page);
    EXPECT_EQ(report.PageCount(), 0);
}

TEST(ReportModel, PropertiesSetFromTextsAreCheckedAndARefusedSetChangesNothing)
{
    TReport report;
    TReportPage* page = BuildPage(report);
    auto* memo = static_cast<TReportMemoView*>(page->Child(0)->Child(0));
    struct TCase {
        QList<std::pair<QString, QString>> Props;
        bool Ok;
    };
    // The cases run in order on one memo, so accepted values stay for the checks after the loop.
    // The third pairs a valid Left with a Height that is no number, and the Tag value is larger
    // than a 32-bit integer can hold.
    const TCase cases[] = {
        {{{QStringLiteral("Width"), QStringLiteral("120.5")},
             {QStringLiteral("HAlign"), QStringLiteral("Center")}},
            true},
        {{{QStringLiteral("Width"), QStringLiteral("-1")}}, false},
        {{{QStringLiteral("Left"), QStringLiteral("5")}, {QStringLiteral("Height"), QStringLiteral("x")}},
            false},
        {{{QStringLiteral("Tag"), QStringLiteral("99999999999")}}, false},
        {{{QStringLiteral("FontBold"), QStringLiteral("1")}}, false},
        {{{QStringLiteral("VAlign"), QStringLiteral("Middle")}}, false},
        {{{QStringLiteral("Text"), QStringLiteral("[XMMC]\n第二行")}}, true},
    };
    for (const TCase& c : cases) {
        const auto before = memo->PropList();
        // An empty result means that the whole set was taken; otherwise it is the error message
        // and the property list must equal the one read just before.
        const QString error = SetReportProps(*memo, c.Props);
        EXPECT_EQ(error.isEmpty(), c.Ok) << error.toStdString();
        if (!c.Ok) {
            EXPECT_EQ(memo->PropList(), before) << "the valid half of a refused set is not taken either";
        }
    }
    // Still the value from the first case: the later attempt to set -1 was refused.
    EXPECT_DOUBLE_EQ(memo->Width, 120.5);
    EXPECT_EQ(memo->HAlign, haCenter);
    EXPECT_EQ(memo->Text, QStringLiteral("[XMMC]\n第二行"));

    // An exact copy takes even what lies outside the ranges; the name stays.
    memo->Width = -3;
    TReportView* copy = report.AddView(static_cast<TReportBand*>(page->Child(1)), QStringLiteral("Memo"));
    AssignReportProps(*copy, *memo);
    EXPECT_DOUBLE_EQ(copy->Width, -3);
    EXPECT_EQ(static_cast<TReportMemoView*>(copy)->Text, memo->Text);
    EXPECT_NE(copy->Name(), memo->Name());
    EXPECT_TRUE(ReportViewClassNames().contains(QStringLiteral("Memo")));
}
