// The template file: a template with every element and attribute reloads to the same model and
// bytes, unknown content survives a save, bad values are reported, and files that are no
// template are refused without touching the report.
#include "report_test_helpers.h"
#include "uFakeFileSystem.h"
#include "uReportXml.h"

#include <gtest/gtest.h>

using namespace reporttest;

namespace {

// Everything the model holds, one line per item, so two models compare as texts.
QStringList DumpModel(TReport& report)
{
    // The order is fixed: title, variables, functions, the report's own extras, then the objects
    // as AllObjects gives them. A changed order therefore shows as a difference too.
    QStringList lines {QStringLiteral("Title=") + report.Title};
    // The kind is printed beside the text so that an integer 3 and a text 3 give different lines.
    // A variable without a value prints '-', while one holding a cleared value prints its kind and
    // an empty text.
    for (const TReportVariable& v : report.Variables())
        lines.append(QStringLiteral("Var %1 %2 %3")
                         .arg(v.Name, v.Value ? QString::number(int(v.Value->Kind())) : QStringLiteral("-"),
                             v.Value && !v.Value->IsClear() ? ScriptValueToText(*v.Value) : QString()));
    for (const TReportFunction& f : report.Functions())
        lines.append(QStringLiteral("Fn %1(%2) %3").arg(f.Name, f.Params.join(u','), f.Expr));
    // Extras are the attributes and elements the loader did not know. They are indented under
    // their owner's line, so one that moved to another owner makes the dumps differ.
    auto extras = [&](const TReportExtras& e) {
        for (const auto& [name, value] : e.Attributes)
            lines.append(QStringLiteral("  @%1=%2").arg(name, value));
        for (const std::string& xml : e.Elements)
            lines.append(QStringLiteral("  <") + QString::fromStdString(xml));
    };
    extras(report.Extras());
    for (TReportComponent* object : report.AllObjects()) {
        // Naming the parent makes the dump sensitive to nesting: the same object under another
        // band gives another line.
        QString line = object->ClassName() + QStringLiteral(" in ")
            + (object->Parent() ? object->Parent()->Name() : QStringLiteral("report")) + u':';
        for (const auto& [name, value] : object->PropList())
            line += u' ' + name + u'=' + value;
        lines.append(line);
        extras(object->Extras());
    }
    return lines;
}

// Returns the message of a refused load, or an empty string when the load went through. Only
// EReportLoadError is caught; another exception escapes and fails the test.
QString LoadError(TReport& report, const QByteArray& data)
{
    try {
        LoadReportFromXml(report, data);
    } catch (const EReportLoadError& e) {
        return e.Message();
    }
    return {};
}

} // namespace

// Goes round twice: fixture to first to saved, then saved to second. The fixture is compared with
// the output byte for byte, so a change in how the writer formats or orders things means that the
// fixture has to change with it.
TEST(ReportXml, AllObjectsReloadToTheSameModelAndBytes)
{
    const QByteArray original = ReadFixture(QStringLiteral("all_objects.xml"));
    // ReadFixture gives an empty array when the file cannot be opened, so the test stops here and
    // not later in the parser.
    ASSERT_FALSE(original.isEmpty());
    TReport first;
    LoadReportFromXml(first, original);
    EXPECT_EQ(first.Errors(), QStringList());
    const QByteArray saved = SaveReportToXml(first);
    EXPECT_EQ(QString::fromUtf8(saved), QString::fromUtf8(original)) << "the fixture is in the written form";

    TReport second;
    LoadReportFromXml(second, saved);
    EXPECT_EQ(DumpModel(second), DumpModel(first));
    EXPECT_EQ(SaveReportToXml(second), saved);

    // Spot checks that the values arrived typed, not only as texts.
    auto* page = FindObjectAs<TReportPage>(first, u"封面");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Orientation, roLandscape);
    EXPECT_DOUBLE_EQ(page->BottomMargin, 12.5);
    // The eight bytes of the PNG signature. None of them is zero, so the constructor that takes a
    // C string keeps them all.
    EXPECT_EQ(page->BackgroundPicture, QByteArray("\x89PNG\r\n\x1a\n"));
    auto* memo = FindObjectAs<TReportMemoView>(first, u"Memo1");
    ASSERT_NE(memo, nullptr);
    // XML parsing turns raw line breaks inside an attribute into spaces, so \r\n needs care when
    // it is written.
    EXPECT_EQ(memo->Text, QStringLiteral("[项目名称]\r\n投标函")) << "line breaks survive as written";
    EXPECT_EQ(memo->ExprDelimiters, QStringLiteral("<,>"));
    auto* rich = FindObjectAs<TReportRichView>(first, u"RichText1");
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(rich->ExprDelimiters, QStringLiteral("【,】"));
    // Stops on a mismatch, since the next lines index up to 6.
    ASSERT_EQ(first.Variables().size(), 7u);
    EXPECT_EQ(first.Variables()[1].Value, TSVariant(int64_t(3)));
    // Two different states: variable 5 holds a value that is null, variable 6 holds no value at
    // all. Merging them in the loader or the writer would break one of these checks.
    EXPECT_TRUE(first.Variables()[5].Value && first.Variables()[5].Value->IsNull());
    EXPECT_FALSE(first.Variables()[6].Value.has_value());
    // The names must resolve in the report's own script after loading: ChapterNo(2) gives 第2章,
    // Pair gives a-b, and + joins the texts.
    EXPECT_EQ(first.Script().Calc(QStringLiteral("ChapterNo(2) + Pair('a', 'b')")),
        TSVariant(QStringLiteral("第2章a-b")));
}

// Rich views written before they had expression delimiters read with the default ones and are
// written back to the same bytes.
TEST(ReportXml, RichViewsWithoutDelimitersTakeTheDefault)
{
    // Has to be in the exact form the writer uses, as it is compared byte for byte below: two
    // spaces per level, a space before the closing slash, &lt; but a bare >, and a line break at
    // the end.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Report Version="1">
  <Page Name="P">
    <Band Name="B" Height="40">
      <RichText Name="R" Width="100" Height="20" RichText="&lt;p>[XMMC]&lt;/p>" />
    </Band>
  </Page>
</Report>
)";
    TReport report;
    LoadReportFromXml(report, xml);
    EXPECT_EQ(report.Errors(), QStringList());
    auto* rich = FindObjectAs<TReportRichView>(report, u"R");
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(rich->ExprDelimiters, QStringLiteral("[,]"));
    // The default must not be written out: an added ExprDelimiters attribute would change the
    // bytes.
    EXPECT_EQ(QString::fromUtf8(SaveReportToXml(report)), QString::fromUtf8(xml));
}

TEST(ReportXml, UnknownContentIsReportedAndWrittenBack)
{
    // Unknown items sit at the report, page, band and memo levels. Style inside Styles gets no
    // message of its own, because an unknown element is kept as a whole.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Report Version="1" Future="x">
  <Styles><Style Name="s1" /></Styles>
  <Page Name="P" Watermark="draft">
    <Band Name="B" Kind="MasterData" Glow="1">
      <Hologram Name="H1" Depth="3" />
      <Memo Name="M" Text="t" Shadow="2"><Effect Kind="blur" /></Memo>
    </Band>
  </Page>
</Report>
)";
    TReport report;
    LoadReportFromXml(report, xml);
    // The list is compared exactly, so order counts: messages follow the document, with an
    // object's unknown attributes before its unknown elements.
    EXPECT_EQ(report.Errors(),
        QStringList({QStringLiteral("Report：未知的属性 Future"), QStringLiteral("Report：未知的元素 Styles"),
            QStringLiteral("Page P：未知的属性 Watermark"), QStringLiteral("Band B：未知的属性 Glow"),
            QStringLiteral("Band B：未知的元素 Hologram"), QStringLiteral("Memo M：未知的属性 Shadow"),
            QStringLiteral("Memo M：未知的元素 Effect")}));
    const QString saved = QString::fromUtf8(SaveReportToXml(report));
    // Only fragments are looked for, so where the writer puts the kept content within its owner is
    // left open.
    for (const char* kept : {"Future=\"x\"", "<Style Name=\"s1\" />", "Watermark=\"draft\"", "Glow=\"1\"",
             "<Hologram Name=\"H1\" Depth=\"3\" />", "Shadow=\"2\"", "<Effect Kind=\"blur\" />"})
        EXPECT_TRUE(saved.contains(QString::fromUtf8(kept))) << kept << "\n" << saved.toStdString();

    // Kept content must not pile up or move: a second load and save gives the same bytes.
    TReport again;
    LoadReportFromXml(again, saved.toUtf8());
    EXPECT_EQ(SaveReportToXml(again), saved.toUtf8());
}

TEST(ReportXml, BadValuesAndNamesAreReportedNotFatal)
{
    // Neither an XML declaration nor a Version is given, and the load still goes through. The
    // numbers fail in different ways: NaN and inf are not finite, 1e300 is a number but out of
    // range, -3 and 0 are below what is allowed, and x1 is no number. PictureData is known on a
    // Picture but not on a Memo.
    const QByteArray xml = R"(<Report>
  <Variables><Variable Name="n" Type="Integer" Value="x1" /><Variable Name="d" Type="Weekday" Value="1" /></Variables>
  <Functions><Function Name="1bad" Expr="1" /><Function Name="Broken" Expr="1 +" /></Functions>
  <Page Name="P" PaperWidth="NaN" PaperHeight="1e300" LeftMargin="-3" Orientation="Sideways">
    <Band Name="B" Height="inf" RowCount="-1" Stretched="yes" Kind="Middle">
      <Memo Name="m" Width="99999999" FontSize="0" PictureData="x" />
      <Memo Name="M" />
      <Memo Name="Memo1" />
      <Memo />
      <Picture Name="Pic" PictureData="*not base64*" />
    </Band>
  </Page>
  <Page Name="p" />
</Report>)";
    TReport report;
    LoadReportFromXml(report, xml);
    const QStringList errors = report.Errors();
    // Tested with contains, so further messages do not fail the test.
    for (const QString& expected : {QStringLiteral("变量 n：值无效"), QStringLiteral("变量 d：值无效"),
             QStringLiteral("Page P：属性 PaperWidth 的值无效：NaN"),
             QStringLiteral("Page P：属性 PaperHeight 的值无效：1e300"),
             QStringLiteral("Page P：属性 LeftMargin 的值无效：-3"),
             QStringLiteral("Page P：属性 Orientation 的值无效：Sideways"),
             QStringLiteral("Band B：属性 Height 的值无效：inf"),
             QStringLiteral("Band B：属性 RowCount 的值无效：-1"),
             QStringLiteral("Band B：属性 Stretched 的值无效：yes"),
             QStringLiteral("Band B：属性 Kind 的值无效：Middle"),
             QStringLiteral("Memo m：属性 Width 的值无效：99999999"),
             QStringLiteral("Memo m：属性 FontSize 的值无效：0"),
             QStringLiteral("Memo m：未知的属性 PictureData"), QStringLiteral("名称重复：M，已改为 M1"),
             QStringLiteral("Memo 缺少名称，已命名为 Memo2"),
             QStringLiteral("Picture Pic：属性 PictureData 的值无效：*not base64*"),
             QStringLiteral("名称重复：p，已改为 p1")})
        EXPECT_TRUE(errors.contains(expected)) << expected.toStdString();
    // Filtered by name, as the rest of these messages is not pinned here; size 1 means that each
    // function is reported once.
    EXPECT_EQ(errors.filter(QStringLiteral("函数 1bad")).size(), 1);
    EXPECT_EQ(errors.filter(QStringLiteral("函数 Broken")).size(), 1);

    // Bad values keep the defaults; every object is there under a unique name.
    auto* page = FindObjectAs<TReportPage>(report, u"P");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->PaperWidth, 210);
    EXPECT_EQ(page->LeftMargin, 10);
    auto* band = FindObjectAs<TReportBand>(report, u"B");
    ASSERT_NE(band, nullptr);
    // All five children are there: bad values or a bad name do not cost an object its place.
    EXPECT_EQ(band->ChildCount(), 5);
    EXPECT_EQ(band->RowCount, 1);
    QStringList names;
    for (TReportComponent* object : report.AllObjects())
        names.append(object->Name());
    // Names clash without regard to case: M meets m and becomes M1, p meets P and becomes p1. The
    // unnamed memo cannot be Memo1, which is taken, so it becomes Memo2.
    EXPECT_EQ(names, QStringList({"P", "B", "m", "M1", "Memo1", "Memo2", "Pic", "p1"}));
    EXPECT_EQ(report.Variables().size(), 2u) << "kept, without a value";
    EXPECT_FALSE(report.Variables()[0].Value.has_value());
}

TEST(ReportXml, InputThatIsNoTemplateLeavesTheReportAlone)
{
    // The first line of each refusal; the reason comes after the line break.
    const QString kCorrupt = QStringLiteral("模板文件不可识别或已损坏！\n");
    // 10000 levels against a limit of 64. The tags are balanced, so depth alone is the ground for
    // refusal.
    QByteArray nested;
    for (int i = 0; i < 10000; ++i)
        nested += "<Page>";
    for (int i = 0; i < 10000; ++i)
        nested += "</Page>";
    // 33 MiB in one attribute of an otherwise well-formed template, so that its size is what gets
    // it refused.
    QByteArray huge = "<Report><Page Name=\"P\" OutlineText=\"";
    huge += QByteArray(33 * 1024 * 1024, 'x');
    huge += "\"/></Report>";
    // Each entry breaks one thing. The entity case is refused for having a DOCTYPE at all, and
    // version 2 is well formed but above the supported 1.
    const struct {
        const char* what;
        QByteArray data;
        const char* reason; // a part of the reason line
    } cases[] = {
        {"malformed", "<Report><Page Name=\"P\"></Report>", "结束标记与起始标记不匹配"},
        {"empty", "", "没有根元素"},
        {"wrong top element", "<Template Version=\"1\"/>", "顶层元素应为 Report，而不是 Template"},
        {"entities", "<!DOCTYPE Report [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;\">]><Report Title=\"&b;\"/>",
            "DOCTYPE"},
        {"deep nesting", "<Report>" + nested + "</Report>", "元素嵌套超过 64 层"},
        {"over the size cap", huge, ""},
        {"newer version", "<Report Version=\"2\"/>", "版本 2 高于本程序支持的版本 1"},
        {"bad version", "<Report Version=\"one\"/>", "版本号无效：one"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh report with the whole fixture in it; with an empty one, a
        // load that wiped the model before failing would go unnoticed.
        TReport report;
        LoadReportFromXml(report, ReadFixture(QStringLiteral("all_objects.xml")));
        // Cleared first, so that a message found afterwards can only come from the refused load.
        report.Errors().clear();
        const QByteArray before = SaveReportToXml(report);
        const QString error = LoadError(report, c.data);
        EXPECT_TRUE(error.startsWith(kCorrupt)) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << c.what << ": " << error.toStdString();
        EXPECT_GT(error.size(), kCorrupt.size()) << c.what << ": the reason follows";
        EXPECT_EQ(SaveReportToXml(report), before) << c.what;
        EXPECT_EQ(report.Errors(), QStringList()) << c.what;
    }
}

TEST(ReportXml, FilesSaveAtomicallyAndLoadThroughTheSeam)
{
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope(fs);
    fs.makeDirectories(QStringLiteral("/t"));
    const QString path = QStringLiteral("/t/封面.xml");
    TReport report;
    report.AddPage();
    SaveReportToFile(report, path);
    const QByteArray first = *fs.content(path);

    // Without this change both saves would give the same bytes, and an overwritten file would look
    // untouched.
    report.Title = QStringLiteral("changed");
    fs.failWriteAt(1, platform::FakeFileSystem::WriteFault::NoSpace);
    EXPECT_THROW(SaveReportToFile(report, path), Exception);
    EXPECT_EQ(*fs.content(path), first) << "a failed save keeps the previous file";

    TReport reloaded;
    // Loads after the failed save, which also shows that the kept file is still a whole template.
    LoadReportFromFile(reloaded, path);
    EXPECT_EQ(reloaded.PageCount(), 1);
    EXPECT_EQ(reloaded.Page(0)->Name(), QStringLiteral("Page1"));
    // Uses try and catch instead of EXPECT_THROW because the message is checked; ADD_FAILURE
    // covers a load that does not throw.
    try {
        LoadReportFromFile(reloaded, QStringLiteral("/t/missing.xml"));
        ADD_FAILURE();
    } catch (const EReportLoadError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("模板文件不可识别或已损坏！\n无法读取文件：/t/missing.xml"));
    }
    // The failed load leaves the page loaded before it in place.
    EXPECT_EQ(reloaded.PageCount(), 1);
}
