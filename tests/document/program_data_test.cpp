// The program data under data/Jsb/NewFile, read through the real loaders: every kind's dictionary
// loads without a message and names its project items, its export template writes a file that
// reads back into a new document, and the packages' conversions (tender to bid format,
// prequalification to application and to the tender after it) carry the mapped values over.
#include "document_test_helpers.h"
#include "uDmlValue.h"
#include "uExportUtils.h"
#include "uImportUtils.h"
#include "uMachineIds.h"
#include "uXmlDocLoader.h"

#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// These tests read the shipped data from the source tree on disk, through a path put together at
// compile time, so an edit to those files can make them fail.
const QString kProgramFolder = QStringLiteral(TENVORA_SOURCE_DIR "/data");

QString KindName(TValueFileKind kind)
{
    return QString::fromUtf16(ValueFileKindNames[kind]);
}

// The item's value text in the value file, whatever its class; "<none>" without a value row.
QString ItemValue(TDmlValue& vf, const QString& code)
{
    // Each class of value row has its own code field, so a code is looked up in all four until one
    // of them finds a row.
    for (TSFRowField* field :
        {vf.sd_StrProp_Code, vf.sd_IntProp_Code, vf.sd_FloatProp_Code, vf.sd_BlobProp_Code})
        if (TSFRowItem* row = vf.FindPropRow(field, code))
            return vf.GetValue(row);
    return QStringLiteral("<none>");
}

struct TExported {
    QHash<QString, QString> Items; // code -> text
    QHash<QString, int> Records; // table code -> records
    QString RootName, FileKind, Created;
};

// Reads the exported XML without the importer, so that a fault shared by export and import cannot
// hide itself in the comparison.
TExported ReadExport(const QString& file)
{
    pugi::xml_document doc;
    LoadXmlFile(doc, file);
    TExported out;
    const pugi::xml_node root = doc.document_element();
    out.RootName = XmlName(root);
    out.FileKind = XmlText(root.attribute("文件类型").value());
    out.Created = XmlText(root.attribute("文件生成时间").value());
    // Just the direct children of the body are read. A code that occurs twice keeps its last text,
    // because inserting into the hash replaces the earlier entry.
    for (pugi::xml_node node : root.child("正文").children()) {
        if (XmlName(node) == QStringLiteral("数据项子目"))
            out.Items.insert(XmlText(node.attribute("数据项代码").value()), XmlText(node.text().get()));
        else if (XmlName(node) == QStringLiteral("数据表子目"))
            out.Records.insert(XmlText(node.attribute("数据表代码").value()),
                int(std::distance(node.children("数据行子目").begin(), node.children("数据行子目").end())));
    }
    return out;
}

// A filled document of the kind, exported through the program's template.
struct TProgramDocument {
    // The constructor loads the dictionary and opens an empty value file of the same kind. Values
    // come from FillEveryValue, which a test has to call before it exports. The load report is
    // kept for the test to check.
    explicit TProgramDocument(TValueFileKind kind)
        : Kind(kind)
    {
        Report = data.LoadFrom(DictTemplateFileName(kProgramFolder, kind));
        vf.OpenAsNew(kind);
    }
    bool Export(const QString& dest, QString& error)
    {
        return ExportDataXml(&data, &vf, ExportTemplateFileName(kProgramFolder, Kind), false, dest, error);
    }
    TValueFileKind Kind;
    TDmlData data;
    TDmlValue vf;
    QString Report;
};

// The machine's network address is replaced by a fixed one, so the tests do not depend on the
// computer they run on. The reset follows the assignment in SetUp and is repeated in TearDown,
// which runs before the members, and with them the replacement, are destroyed.
struct ProgramData : ::testing::Test {
    platform::FakeMachineIds ids;
    platform::ScopedMachineIds scopedIds {ids};
    QTemporaryDir dir;
    void SetUp() override
    {
        ids.network = QStringLiteral("0A-1B-2C-3D-4E-5F");
        platform::ResetMacAddress();
    }
    void TearDown() override { platform::ResetMacAddress(); }
};

} // namespace

TEST_F(ProgramData, EveryDictionaryLoadsWithoutMessageAndNamesItsProjectItems)
{
    for (int k = 0; k < ValueFileKindCount; ++k) {
        const auto kind = TValueFileKind(k);
        SCOPED_TRACE(KindName(kind).toStdString());
        TProgramDocument doc(kind);
        EXPECT_EQ(doc.Report, QString());
        // The name, head and tail codes must each lead to an item. A code that belongs to a table
        // or a chapter fails here just like a missing one.
        for (const TValueFileKindTexts* codes :
            {&ProjectNameCodes, &ProjectCodeHeadCodes, &ProjectCodeTailCodes})
            EXPECT_TRUE(doc.data.IsItemRow(doc.data.FindPropRow(QString::fromUtf16((*codes)[k]))))
                << QString::fromUtf16((*codes)[k]).toStdString();
    }
}

// A column without a data type the dictionary knows has no cells to show: the preview and the
// exports read such a column as empty whatever was typed into it.
TEST_F(ProgramData, EveryTableColumnHasAKnownDataType)
{
    for (int k = 0; k < ValueFileKindCount; ++k) {
        const auto kind = TValueFileKind(k);
        SCOPED_TRACE(KindName(kind).toStdString());
        TProgramDocument doc(kind);
        int columns = 0;
        // The walk starts at the dictionary's root and passes over every row that is not a table,
        // so tables are found wherever they stand in the tree.
        ForEachLoadedRow(doc.data.sd.SFRoot(), [&](TSFRowItem* row) {
            if (!doc.data.IsTableRow(row))
                return;
            for (int i = 0; i < doc.data.FindColCount(row); ++i) {
                const QString column = doc.data.FindColCode(row, i);
                // The type itself is not looked at; what counts is that the lookup succeeds.
                TCodeDataType type;
                EXPECT_TRUE(doc.data.FindDataType(row, column, type))
                    << doc.data.GetRowCode(row).toStdString() << '.' << column.toStdString();
                ++columns;
            }
        });
        // Without a lower bound the test would pass if the walk met no tables at all.
        EXPECT_GT(columns, 5);
    }
}

// The data pane shows a chapter by its name: one without a name is a blank row there.
TEST_F(ProgramData, EveryChapterHasAName)
{
    for (int k = 0; k < ValueFileKindCount; ++k) {
        const auto kind = TValueFileKind(k);
        SCOPED_TRACE(KindName(kind).toStdString());
        TProgramDocument doc(kind);
        int chapters = 0;
        ForEachLoadedRow(doc.data.sd.SFRoot(), [&](TSFRowItem* row) {
            if (!doc.data.IsChapterRow(row))
                return;
            ++chapters;
            // The name is trimmed first, so one made of spaces counts as missing. With no name to
            // print, the message gives the chapter's position in the walk instead.
            EXPECT_FALSE(row->GetPropAsString(doc.data.sd_Zj_Name).trimmed().isEmpty())
                << "chapter " << chapters << " in load order";
        });
        // As with the columns, this keeps an empty walk from passing.
        EXPECT_GT(chapters, 1);
    }
}

TEST_F(ProgramData, EveryKindExportsThroughItsTemplateAndReadsBack)
{
    // Matches a date followed by T and a time, such as 2024-03-05T08:00:00. A date alone does not
    // match and is compared like other text.
    const QRegularExpression dateTime(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT"));
    for (int k = 0; k < ValueFileKindCount; ++k) {
        const auto kind = TValueFileKind(k);
        SCOPED_TRACE(KindName(kind).toStdString());
        TProgramDocument doc(kind);
        doctest::FillEveryValue(doc.data, doc.vf);
        // Each kind writes a file of its own, named by its number, so no round reads what another
        // one wrote.
        const QString dest = dir.filePath(QStringLiteral("%1.xml").arg(k));
        QString error;
        // A failed export ends the whole test, so the kinds after it are not tried in that run.
        ASSERT_TRUE(doc.Export(dest, error)) << error.toStdString();
        const TExported exported = ReadExport(dest);
        EXPECT_FALSE(exported.FileKind.isEmpty()) << "the template's own attributes stay";
        EXPECT_FALSE(exported.Created.isEmpty());
        // These lower bounds make sure that the loops below have something to compare.
        EXPECT_GT(exported.Items.size(), 10);
        EXPECT_GE(exported.Records.size(), 2);

        // The import goes into a new value file with the same dictionary, so a value found there
        // can only have come from the exported file.
        TDmlValue fresh;
        fresh.OpenAsNew(kind);
        ASSERT_TRUE(ImportDataXmlFile(&doc.data, &fresh, dest, {}, error)) << error.toStdString();
        for (auto it = exported.Items.begin(); it != exported.Items.end(); ++it) {
            // Three sorts of text are not compared: empty ones, dates with a time, and texts that
            // start with an angle bracket.
            if (it.value().isEmpty() || dateTime.match(it.value()).hasMatch() || it.value().startsWith(u'<'))
                continue;
            EXPECT_EQ(ItemValue(fresh, it.key()), it.value()) << it.key().toStdString();
        }
        for (auto it = exported.Records.begin(); it != exported.Records.end(); ++it) {
            // A table that is absent counts as having no records, so an exported table without
            // records does not need one in the new file.
            TSFRowItem* table = fresh.FindTableRow(it.key());
            EXPECT_EQ(table ? table->Count() : 0, it.value()) << it.key().toStdString();
        }
    }
}

TEST_F(ProgramData, PackageConversionsCarryTheMappedValues)
{
    // Each case names a source kind, a target kind and pairs of codes that must carry the same
    // text. One source can feed two targets: CY01000024 arrives as CS01000001 in one case and as
    // CZ01010073 in the other.
    const struct {
        TValueFileKind from, to;
        std::vector<std::pair<const char*, const char*>> codes; // source code -> converted code
    } cases[] = {
        {vfkZb, vfkTb,
            {{"CZ01010073", "CT01000001"}, {"CZ01010074", "CT01000002"}, {"CZ01000087", "CT01000003"},
                {"CZ01000090", "CT01000014"}, {"CZ02000002", "CT02000003"}}},
        {vfkZgYs, vfkZgYsSq,
            {{"CY01000024", "CS01000001"}, {"CY01000025", "CS01000002"}, {"CY01020005", "CS01000003"}}},
        {vfkZgYs, vfkZbWithZgYs,
            {{"CY01000024", "CZ01010073"}, {"CY01000025", "CZ01010074"}, {"CY01020005", "CZ01000087"},
                {"CY01000027", "CZ01000102"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((KindName(c.from) + QStringLiteral(" -> ") + KindName(c.to)).toStdString());
        TProgramDocument source(c.from);
        doctest::FillEveryValue(source.data, source.vf);
        // The cases share this file name. Each one exports again before it reads, so the file
        // holds the current source.
        const QString sourceFile = dir.filePath(QStringLiteral("source.xml"));
        QString error;
        ASSERT_TRUE(source.Export(sourceFile, error)) << error.toStdString();
        const TExported sourceData = ReadExport(sourceFile);

        TProgramDocument converted(c.to);
        TDataXmlImportOptions options;
        // Source and target use different codes, so the import has to be told that the file comes
        // from another kind.
        options.FromOtherKind = true;
        ASSERT_TRUE(ImportDataXmlFile(&converted.data, &converted.vf, sourceFile, options, error))
            << error.toStdString();
        for (const auto& [from, to] : c.codes) {
            const QString value = sourceData.Items.value(QString::fromUtf8(from));
            // Looking up a code that was not exported gives an empty text. This check reports that
            // as a fault of the source, apart from the comparison of the converted value.
            EXPECT_FALSE(value.isEmpty()) << from;
            EXPECT_EQ(ItemValue(converted.vf, QString::fromUtf8(to)), value) << from << " -> " << to;
        }
        // The converted data leaves through the other side's export template.
        ASSERT_TRUE(converted.Export(dir.filePath(QStringLiteral("converted.xml")), error))
            << error.toStdString();
    }
}
