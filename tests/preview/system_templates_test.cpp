// The report templates shipped under data/Jsb/PDF模板: each kind's template loads for a new
// document of that kind, prepares without an error over the kind's dictionary, shows the
// document's values, builds its contents and outline, and exports; the bid kind offers two.
#include "doc_preview_fixture.h"
#include "uTextFile.h"
#include "uWidgetTest.h"

#include <QLabel>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace previewdoc;

namespace {

const QString kProgramData = QStringLiteral(TENVORA_SOURCE_DIR "/data/");

// The program folder is the repository's data folder; the user folder a temporary one.
class TDataFolders final : public IPathService {
public:
    explicit TDataFolders(const QString& AMyData)
        : FMyData(AMyData + u'/')
    {
    }
    IPathPtr ComputeAppDataPath() override { return P(FMyData); }
    IPathPtr ComputeLocalAppDataPath() override { return P(FMyData); }
    IPathPtr ComputeTempPath() override { return P(FMyData); }
    IPathPtr ComputeMyDocPath() override { return P(FMyData); }
    IPathPtr AppWorkPath() override { return P(kProgramData); }
    IPathPtr AppConfigPath() override { return P(kProgramData); }
    IPathPtr AppDataPath() override { return P(kProgramData); }
    IPathPtr AppOtherPath() override { return P(kProgramData); }
    IPathPtr MyDataPath() override { return P(FMyData); }
    IPathPtr MyTempPath() override { return P(FMyData); }
    IPathPtr MyDocPath() override { return P(FMyData); }

private:
    static IPathPtr P(const QString& AFolder) { return std::make_shared<TPathProvider>(AFolder); }
    QString FMyData;
};

struct TShippedDoc {
    QTemporaryDir myData;
    TDataFolders folders {myData.path()};
    TFakeJsbService sys;
    ui::TScriptedDialogs dialogs;
    std::shared_ptr<TJsbFileHandler> h;
    std::unique_ptr<TFraDocPreview> frame;

    explicit TShippedDoc(TValueFileKind kind)
    {
        sys.Paths = &folders;
        auto valueFile = std::make_unique<TDmlValue>();
        valueFile->OpenAsNew(kind);
        h = std::make_shared<TJsbFileHandler>(&sys, std::move(valueFile));
        h->Data()->LoadFrom(DictTemplateFileName(kProgramData, kind));
        doctest::FillEveryValue(*h->Data(), *h->ValueFile());
    }
    TFraDocPreview& Open()
    {
        frame = std::make_unique<TFraDocPreview>(nullptr, &sys);
        frame->resize(820, 1000);
        frame->show();
        frame->LoadData(h.get());
        return *frame;
    }
    QString Shown(const QString& text)
    {
        QStringList found;
        for (const TPreparedObject& object : frame->Pages().Pages[0].Objects)
            if (object.Kind == pkMemo && object.Text.contains(text))
                found << object.Text;
        return found.join(u'|');
    }
};

// The template a new document of the kind starts from (the bid kind: its default one).
QString DefaultTemplateFile(TValueFileKind AKind)
{
    const QString folder = kProgramData + QStringLiteral("Jsb/PDF模板/") + DocKindWord(AKind) + u'/';
    return folder
        + (AKind == vfkTb ? QStringLiteral("投标文件.xml") : QDir(folder).entryList({QStringLiteral("*.xml")}).value(0));
}

// A document of the kind over its shipped template; the bid kind is given its default template,
// so that no choice is asked.
struct TTemplatedDoc : TShippedDoc {
    explicit TTemplatedDoc(TValueFileKind AKind)
        : TShippedDoc(AKind)
    {
        if (AKind != vfkTb)
            return;
        QFile file(DefaultTemplateFile(AKind));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QBuffer buffer;
        buffer.setData(file.readAll());
        buffer.open(QIODevice::ReadOnly);
        h->ValueFile()->SaveFileData(DocTemplateCode, buffer);
    }
};

// The text of every page of a PDF, as a reader extracts it; empty when it does not load.
QStringList PdfPageTexts(const QString& AFileName)
{
    QPdfDocument pdf;
    QStringList pages;
    if (pdf.load(AFileName) != QPdfDocument::Error::None)
        return pages;
    for (int i = 0; i < pdf.pageCount(); ++i)
        pages << pdf.getAllText(i).text();
    return pages;
}

// Text without its line breaks and blanks: a value wrapped over lines reads as one.
QString Squeezed(QString AText)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return AText.remove(blanks);
}

const TValueFileKind kAllKinds[] = {vfkZb, vfkTb, vfkZgYs, vfkZgYsSq, vfkZbWithZgYs};

} // namespace

TEST(SystemTemplates, EachKindPreparesItsTemplateOverItsDictionary)
{
    struct Case {
        TValueFileKind kind;
        const char* nameCode;
        const char* moneyCode;
        const char* checkCode; // an item of two values, the first one set
        const char* checkValue;
        const char* optionCode; // an option item, its second value set
        const char* optionValue;
        const char* numberCode;
        const char* dateCode;
    } cases[] = {
        {vfkZb, "CZ01000087", "CZ02000004", "CZ02000010", "是", "CZ01000094", "YQ", "CZ02000002",
            "CZ02000008"},
        {vfkZgYs, "CY01020005", "CY02000004", "CY02000009", "合格制", "CY02000001", "1", "CY02000002",
            "CY02000007"},
        {vfkZgYsSq, "CS01000003", "CS02000001", "CS02000005", "是", "CS01000007", "02", "CS02000003",
            "CS01000011"},
        {vfkZbWithZgYs, "CZ01000087", "CZ02000022", "CZ02000024", "是", "CZ02000021", "ZJ", "CZ01000100",
            "CZ01000098"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DocKindWord(c.kind).toStdString());
        TShippedDoc doc(c.kind);
        doc.h->SaveValues({{QString::fromUtf8(c.nameCode), QStringLiteral("城南污水处理厂工程")},
                              {QString::fromUtf8(c.moneyCode), QStringLiteral("1234567.8")},
                              {QString::fromUtf8(c.checkCode), QString::fromUtf8(c.checkValue)},
                              {QString::fromUtf8(c.optionCode), QString::fromUtf8(c.optionValue)},
                              {QString::fromUtf8(c.numberCode), QStringLiteral("180")},
                              {QString::fromUtf8(c.dateCode), QStringLiteral("2025-03-01")}},
            nullptr);
        TFraDocPreview& frame = doc.Open();
        ASSERT_FALSE(frame.NeedPopLoadTemplate());
        EXPECT_EQ(frame.ErrorPanelText(), QString());
        EXPECT_TRUE(frame.ErrorPanel()->isHidden());
        EXPECT_GE(frame.DocPageCount(), 5);
        EXPECT_EQ(doc.Shown(QStringLiteral("城南")), QStringLiteral("城南污水处理厂工程"));
        EXPECT_EQ(doc.Shown(QStringLiteral("180")), QStringLiteral("180"));
        EXPECT_EQ(doc.Shown(QStringLiteral("2025")), QStringLiteral("2025年03月01日"));
        // The amount in words, as the item's precision leaves it.
        EXPECT_TRUE(doc.Shown(QStringLiteral("壹佰贰拾叁万")).endsWith(u'整')
            || doc.Shown(QStringLiteral("壹佰贰拾叁万")).endsWith(u'角'));
        QList<bool> boxes;
        for (const TPreparedObject& object : frame.Pages().Pages[0].Objects)
            if (object.Kind == pkCheckBox)
                boxes << object.Checked;
        EXPECT_EQ(boxes, (QList<bool> {true, false, false, true}));
        EXPECT_TRUE(frame.ExistsVarOnCurrPage(QString::fromUtf8(c.nameCode)));

        // The contents page fills from the outline: chapters with headings of levels 2 and 3.
        frame.ActionSyncIndexPages()->trigger();
        ASSERT_TRUE(frame.ActionSyncIndexPages()->isChecked());
        int levels[4] = {};
        for (const TOutlineItem& item : frame.OutlineItems())
            ++levels[std::clamp(item.FLevel, 0, 3)];
        EXPECT_EQ(levels[1], 3);
        EXPECT_EQ(levels[2], 3);
        EXPECT_EQ(levels[3], 3);
        EXPECT_EQ(frame.ErrorPanelText(), QString());
        if (c.kind == vfkZb)
            testsupport::SaveScreenshot(frame, QStringLiteral("system_template_zb_cover"));

        const QString pdf = doc.myData.filePath(QStringLiteral("doc.pdf"));
        EXPECT_TRUE(frame.ExportToPDFFile(pdf));
    }
}

TEST(SystemTemplates, MoneyIsPrintedAsEnteredToTheFen)
{
    // The amounts of the covers come out on the page and in the PDF as typed, to the fen: no
    // item rounds a sum to thousands, and a tenth keeps its second decimal.
    struct Case {
        TValueFileKind kind;
        const char* moneyCode;
        const char* typed;
        const char* printed;
    } cases[] = {
        {vfkZbWithZgYs, "CZ02000022", "98765432.10", "98765432.10"},
        {vfkZbWithZgYs, "CZ02000022", "12345678.9", "12345678.90"},
        {vfkZb, "CZ02000004", "12345678.9", "12345678.90"},
        {vfkZb, "CZ02000004", "500", "500.00"},
        {vfkTb, "CT02000001", "1198000.5", "1198000.50"},
        {vfkZgYsSq, "CS02000001", "3000000", "3000000.00"},
        // The registered capital keeps the four decimals its item allows, and at least two.
        {vfkZgYs, "CY02000004", "1234.5", "1234.50"},
        {vfkZgYs, "CY02000004", "1234.5678", "1234.5678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.moneyCode) + " " + c.typed);
        TTemplatedDoc doc(c.kind);
        doc.h->SaveValues({{QString::fromUtf8(c.moneyCode), QString::fromUtf8(c.typed)}}, nullptr);
        TFraDocPreview& frame = doc.Open();
        const QString printed = QString::fromUtf8(c.printed);
        EXPECT_EQ(doc.Shown(printed.left(4)), printed);
        const QString pdf = doc.myData.filePath(QStringLiteral("money.pdf"));
        ASSERT_TRUE(frame.ExportToPDFFile(pdf));
        const QStringList pages = PdfPageTexts(pdf);
        ASSERT_FALSE(pages.isEmpty());
        EXPECT_TRUE(Squeezed(pages[0]).contains(printed)) << Squeezed(pages[0]).toStdString();
    }
    // The tender's bid bond is kept to the fen as well.
    TShippedDoc tender(vfkZb);
    QString bond = QStringLiteral("12345.67");
    tender.h->Data()->HandleAsFloat(tender.h->Data()->FindPropRow(QStringLiteral("CZ02000006")), bond);
    EXPECT_EQ(bond, QStringLiteral("12345.67"));
}

TEST(SystemTemplates, TheExportedDocumentHoldsItsContentsAndNoPlaceholder)
{
    // The contents page of what goes out lists the chapters with their pages, whether or not the
    // screen keeps it in step; an embedded-PDF frame with nothing inserted prints blank, though
    // the preview keeps inviting an insertion.
    for (TValueFileKind kind : kAllKinds) {
        SCOPED_TRACE(DocKindWord(kind).toStdString());
        TTemplatedDoc doc(kind);
        TFraDocPreview& frame = doc.Open();
        ASSERT_FALSE(frame.ActionSyncIndexPages()->isChecked());
        EXPECT_GE(doc.frame->DocPageCount(), 5);
        bool previewInvites = false;
        for (const TPreparedPage& page : frame.Pages().Pages)
            for (const TPreparedObject& object : page.Objects)
                previewInvites |= object.Kind == pkPageSet && object.EmptyHint == QStringLiteral("(请插入PDF文件)");

        const QString pdf = doc.myData.filePath(QStringLiteral("whole.pdf"));
        ASSERT_TRUE(frame.ExportToPDFFile(pdf));
        const QStringList pages = PdfPageTexts(pdf);
        ASSERT_GE(pages.size(), 3);
        int contentsPage = -1;
        for (int i = 0; i < pages.size() && contentsPage < 0; ++i)
            if (Squeezed(pages[i]).startsWith(QStringLiteral("目录")))
                contentsPage = i;
        ASSERT_GE(contentsPage, 0) << "the template has a contents page";
        // Chapters and their headings in order, each followed by its page number.
        const QString contents = Squeezed(pages[contentsPage]);
        static const QRegularExpression listed(QStringLiteral("第1章.+\\d第2章.+\\d第3章.+\\d$"));
        EXPECT_TRUE(listed.match(contents).hasMatch()) << contents.toStdString();
        for (const QString& page : pages)
            EXPECT_FALSE(page.contains(QStringLiteral("请插入PDF文件"))) << page.toStdString();
        if (kind == vfkZb) {
            EXPECT_TRUE(previewInvites) << "the screen still shows where a PDF may go";
        }
    }
}

TEST(SystemTemplates, EveryFilledValueIsPrintedWhole)
{
    // Every item of each kind filled with a long value: each value the template prints, item by
    // item and table cell by table cell, is in the PDF's own text whole, however it wraps.
    int checked = 0;
    for (TValueFileKind kind : kAllKinds) {
        SCOPED_TRACE(DocKindWord(kind).toStdString());
        TTemplatedDoc doc(kind);
        TDmlData& data = *doc.h->Data();
        TDmlValue& vf = *doc.h->ValueFile();
        // Long values by type; texts as long as their items allow (up to 90 characters), each
        // beginning with its code so that no value stands in for another.
        QHash<QString, QString> printed; // what the PDF must show, by code or table.column#record
        TCodeValuePairs itemValues;
        const auto longText = [](const QString& code, int len) {
            QString text = code + QStringLiteral("号");
            const QString filler = QStringLiteral("钱江新城市政配套工程北岸引桥及附属设施");
            while (text.size() < len)
                text += filler;
            return text.left(len);
        };
        const auto valueOf = [&](TCodeDataType type, const QString& code, int len, QString& shown) -> QString {
            switch (type) {
            case cdtInteger:
                shown = QStringLiteral("987654321");
                return shown;
            case cdtYear:
                shown = QStringLiteral("2026");
                return shown;
            case cdtFloat:
                shown = QStringLiteral("98765432.21");
                return shown;
            case cdtDate:
            case cdtDateTime:
                shown.clear(); // printed in the template's own date form
                return QStringLiteral("2026-12-31");
            default:
                shown = longText(code, len > 0 ? std::min(len, 90) : 90);
                return shown;
            }
        };
        ForEachLoadedRow(data.sd.SFRoot(), [&](TSFRowItem* row) {
            if (data.IsItemRow(row)) {
                TCodeDataType type = cdtString;
                data.FindDataType(row, type);
                int len = 0;
                data.FindDataLen(row, len);
                const QString code = data.GetRowCode(row);
                QString shown;
                itemValues.push_back({code, valueOf(type, code, len, shown)});
                if (!shown.isEmpty())
                    printed.insert(code, shown);
            } else if (data.IsTableRow(row)) {
                const QString table = data.GetRowCode(row);
                TSFRowItem* values = vf.GetTableRow(table);
                values->ClearItems();
                for (int record = 1; record <= 3; ++record) {
                    TSFRowItem* dataRow = values->Add(vf.sd_DataRow);
                    for (int col = 0; col < data.FindColCount(row); ++col) {
                        const QString column = data.FindColCode(row, col);
                        TCodeDataType type = cdtString;
                        data.FindDataType(row, column, type);
                        int len = 0;
                        data.FindDataLen(row, column, len);
                        QString shown;
                        const QString value
                            = valueOf(type, column + QString::number(record), std::min(len > 0 ? len : 60, 60), shown);
                        TSFRowItem* cell = dataRow->Add(vf.sd_StrProp);
                        TSFRowItemHelper::SetStrValue(cell, vf.sd_StrProp_Code, column, false);
                        TSFRowItemHelper::SetStrValue(cell, vf.sd_StrProp_Value, value, false);
                        if (!shown.isEmpty())
                            printed.insert(table + u'.' + column + u'#' + QString::number(record), shown);
                    }
                }
            }
        });

        doc.h->SaveValues(itemValues, nullptr);
        // Attachments and items that do not apply hold no text of their own to print.
        for (const auto& [code, value] : itemValues)
            if (printed.contains(code) && data.GetCodeValueStr(code) != value)
                printed.remove(code);

        // What the template prints plainly: an item's value as "[code]", a table's cells as the
        // data field of a memo, the amount in words of a money item.
        const QString templateText = QString::fromUtf8([&] {
            QFile file(DefaultTemplateFile(kind));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }());
        ASSERT_FALSE(templateText.isEmpty());
        QStringList expected;
        static const QRegularExpression itemRef(QStringLiteral("Text=\"[^\"]*\\[([A-Z]{2}\\d{8})\\][^\"]*\""));
        for (auto m = itemRef.globalMatch(templateText); m.hasNext();) {
            const QString code = m.next().captured(1);
            if (printed.contains(code))
                expected << printed.value(code);
        }
        // Detail records follow their master's link values, which these rows do not set.
        QStringList details;
        static const QRegularExpression detailBand(QStringLiteral("Kind=\"DetailData\" DataSet=\"([^\"]+)\""));
        for (auto m = detailBand.globalMatch(templateText); m.hasNext();)
            details << m.next().captured(1);
        static const QRegularExpression cellRef(QStringLiteral("DataSet=\"([^\"]+)\" DataField=\"([^\"]+)\""));
        for (auto m = cellRef.globalMatch(templateText); m.hasNext();) {
            const auto match = m.next();
            if (details.contains(match.captured(1)))
                continue;
            for (int record = 1; record <= 3; ++record) {
                const QString key = match.captured(1) + u'.' + match.captured(2) + u'#' + QString::number(record);
                if (printed.contains(key))
                    expected << printed.value(key);
            }
        }
        if (templateText.contains(QStringLiteral("UpperCurrency")))
            expected << QStringLiteral("玖仟捌佰柒拾陆万伍仟肆佰叁拾贰元贰角壹分");
        expected.removeDuplicates();
        EXPECT_GE(expected.size(), 5) << "the template prints the document's values";

        TFraDocPreview& frame = doc.Open();
        EXPECT_EQ(frame.ErrorPanelText(), QString());
        const QString pdf = doc.myData.filePath(QStringLiteral("long.pdf"));
        ASSERT_TRUE(frame.ExportToPDFFile(pdf));
        const QString text = Squeezed(PdfPageTexts(pdf).join(QString()));
        for (const QString& value : expected) {
            ++checked;
            EXPECT_TRUE(text.contains(Squeezed(value))) << value.toStdString();
        }
        const QString name = QStringLiteral("long_values_") + QString::number(int(kind));
        testsupport::SaveScreenshot(frame, name);
        QFile::remove(testsupport::ArtifactFolder() + u'/' + name + QStringLiteral(".pdf"));
        QFile::copy(pdf, testsupport::ArtifactFolder() + u'/' + name + QStringLiteral(".pdf"));
        // The cover as the PDF shows it, for a look.
        QPdfDocument reader;
        if (reader.load(pdf) == QPdfDocument::Error::None)
            reader.render(0, QSize(794, 1123))
                .save(testsupport::ArtifactFolder() + u'/' + name + QStringLiteral("_pdf_cover.png"));
    }
    EXPECT_GE(checked, 50);
}

TEST(SystemTemplates, BidKindOffersTwoTemplatesWithADefault)
{
    TShippedDoc doc(vfkTb);
    EXPECT_EQ(SystemTemplateNames(doc.folders, vfkTb),
        (QStringList {QStringLiteral("投标文件"), QStringLiteral("投标文件（简版）")}));
    TFraDocPreview& frame = doc.Open();
    EXPECT_TRUE(frame.NeedPopLoadTemplate());
    const QStringList ini = ReadTextLines(kProgramData + QStringLiteral("Jsb/NewFile/投标.ini"));
    EXPECT_TRUE(ini.contains(QStringLiteral("[默认]")));
    EXPECT_TRUE(ini.contains(QStringLiteral("PDF模板=投标文件")));

    // Each of the two prepares cleanly when it is the document's own template.
    for (const QString& name : SystemTemplateNames(doc.folders, vfkTb)) {
        SCOPED_TRACE(name.toStdString());
        TShippedDoc own(vfkTb);
        QFile file(kProgramData + QStringLiteral("Jsb/PDF模板/投标/") + name + QStringLiteral(".xml"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QBuffer buffer;
        buffer.setData(file.readAll());
        buffer.open(QIODevice::ReadOnly);
        own.h->ValueFile()->SaveFileData(DocTemplateCode, buffer);
        TFraDocPreview& f = own.Open();
        EXPECT_EQ(f.ErrorPanelText(), QString());
        EXPECT_GE(f.DocPageCount(), 4);
    }
}

TEST(SystemTemplates, TheBrokenTemplateShowsThePanel)
{
    TShippedDoc doc(vfkZb);
    QFile file(QStringLiteral(TENVORA_TEST_DATA "/preview/broken_template.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QBuffer buffer;
    buffer.setData(file.readAll());
    buffer.open(QIODevice::ReadOnly);
    doc.h->ValueFile()->SaveFileData(DocTemplateCode, buffer);
    TFraDocPreview& frame = doc.Open();
    EXPECT_FALSE(frame.ErrorPanel()->isHidden());
    EXPECT_TRUE(frame.ErrorPanelText().contains(QStringLiteral("NoSuchFunction")));
}
