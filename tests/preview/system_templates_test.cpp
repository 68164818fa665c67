// The report templates shipped under data/Jsb/PDF模板: each kind's template loads for a new
// document of that kind, prepares without an error over the kind's dictionary, shows the
// document's values, builds its contents and outline, and exports; the bid kind offers two.
#include "doc_preview_fixture.h"
#include "uTextFile.h"
#include "uWidgetTest.h"

#include <QLabel>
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
    // The amounts of the covers, typed to the fen, come out on the page as typed: no item of
    // the shipped dictionaries rounds a sum of money to hundreds or thousands.
    struct Case {
        TValueFileKind kind;
        const char* moneyCode;
    } cases[] = {{vfkZbWithZgYs, "CZ02000022"}, {vfkZb, "CZ02000004"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moneyCode);
        TShippedDoc doc(c.kind);
        doc.h->SaveValues({{QString::fromUtf8(c.moneyCode), QStringLiteral("98765432.1")}}, nullptr);
        doc.Open();
        EXPECT_EQ(doc.Shown(QStringLiteral("98765")), QStringLiteral("98765432.1"));
    }
    // The tender's bid bond is kept to the fen as well.
    TShippedDoc tender(vfkZb);
    QString bond = QStringLiteral("12345.67");
    tender.h->Data()->HandleAsFloat(tender.h->Data()->FindPropRow(QStringLiteral("CZ02000006")), bond);
    EXPECT_EQ(bond, QStringLiteral("12345.67"));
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
