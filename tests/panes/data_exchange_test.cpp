// The data-items pane's data exchange: the commands each document kind shows and runs, the XML
// export with its questions and golden output, the XML import as one undo step, and the bill
// imports with their remembered file.
#include "attachment_test_helpers.h"
#include "data_pane_test_helpers.h"
#include "document_test_helpers.h"
#include "pane_paths_test_helpers.h"
#include "uDesktop.h"
#include "uDiagnostics.h"
#include "uDialogSeam.h"
#include "uFraExportXmlOption.h"
#include "uFraImportOption.h"
#include "uFrmConfirm.h"
#include "uMachineIds.h"
#include "uXmlDocLoader.h"

#include <QBuffer>
#include <QCheckBox>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

using panes::TFraData;
using panestest::TRoamingPaths;

namespace {

const QString kTarget = QStringLiteral("/out/数据.XML");

// A document of one kind over its fixture dictionary, every value filled, with its pane; the
// export template of the kind is in the program folder.
struct TExchangeDoc : doctest::HandlerDoc {
    TRoamingPaths Paths;
    std::unique_ptr<TFraData> Pane;
    QStringList Steps;
    int Imported = 0;
    QString TemplateFile;

    explicit TExchangeDoc(TValueFileKind kind)
        : HandlerDoc(kind)
    {
        const QString name = QString::fromUtf16(ValueFileKindNames[kind]);
        EXPECT_EQ(LoadFixture(name + QStringLiteral(".xml")), QString());
        const QString templateName
            = QStringLiteral("导出%1数据模板.xml").arg(QString::fromUtf16(ValueFileKindTemplateNames[kind]));
        TemplateFile = QStringLiteral("/prog/Jsb/NewFile/") + templateName;
        fs.makeDirectories(QStringLiteral("/prog/Jsb/NewFile"));
        fs.makeDirectories(QStringLiteral("/out"));
        fs.setContent(TemplateFile, doctest::ReadText(doctest::FixturePath(templateName)).toUtf8());
        sys.Paths = &Paths;
        vf->sd.EnableLog = true;
        vf->sd.CmdMgr()->SetOnStartTrans([this](const QString& caption, void*) { Steps << caption; });
        Pane = std::make_unique<TFraData>(nullptr, &sys);
        Pane->OnDataImported = [this](TFraData*) { ++Imported; };
        Pane->LoadData(h);
    }
    // The values of the golden files: filled into a plain dictionary of the kind (the table
    // records go straight into this document's value file), then saved item by item.
    void FillGoldenValues()
    {
        TDmlData plain;
        ASSERT_EQ(plain.LoadFrom(doctest::kTemplate), QString()); // the fixture of the kind, already there
        doctest::FillEveryValue(plain, *vf);
        TCodeValuePairs values;
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* parent) {
            for (int i = 0; i < parent->Count(); ++i) {
                TSFRowItem* row = parent->GetChildren(i);
                if (plain.IsItemRow(row)) {
                    const bool plainText
                        = row->ClassDef() == plain.sd_StrProp || row->ClassDef() == plain.sd_BlobProp;
                    const QString code = plain.GetRowCode(row);
                    const QString value = row->GetPropAsString(row->GetFieldByName(
                        plainText ? QStringLiteral("Value") : QStringLiteral("SrcValue")));
                    if (row->ClassDef() == plain.sd_StrProp
                        && row->GetPropAsBoolean(plain.sd_StrProp_AsFile)) {
                        // An attachment: its name with a file behind it.
                        TSFRowItem* valueRow = vf->GetPropRow(vf->sd_StrProp_Code, code);
                        vf->PostValue(valueRow, value);
                        QBuffer content;
                        content.setData("%PDF-1.4");
                        content.open(QIODevice::ReadOnly);
                        vf->sd.SaveBlob(content, vf->GetAsFileDataRow(valueRow), vf->sd_BlobProp_Value);
                    } else
                        values.append({code, value});
                } else
                    walk(row);
            }
        };
        walk(plain.sd.SFRoot());
        h->SaveValues(values, nullptr);
    }
    QString LoadFixture(const QString& name)
    {
        fs.setContent(doctest::kTemplate, doctest::ReadText(doctest::FixturePath(name)).toUtf8());
        return d->LoadFrom(doctest::kTemplate);
    }
};

// Answers the export option dialog: standard codes, or all codes.
ui::TScriptedDialogs::TModalAction ExportOption(bool allCodes)
{
    return [allCodes](QDialog& dialog) {
        auto* frame = dialog.findChild<TFraExportXmlOption*>();
        ASSERT_NE(frame, nullptr);
        (allCodes ? frame->rbForReuse : frame->rbForZtb)->click();
        static_cast<ui::TFrmConfirm&>(dialog).UpdateActions();
        static_cast<ui::TFrmConfirm&>(dialog).PressOk();
    };
}

ui::TScriptedDialogs::TModalAction ImportOption(bool overwrite)
{
    return [overwrite](QDialog& dialog) {
        auto* frame = dialog.findChild<TFraImportOption*>();
        ASSERT_NE(frame, nullptr);
        frame->ckbOverride->setChecked(overwrite);
        static_cast<ui::TFrmConfirm&>(dialog).PressOk();
    };
}

// The export re-written one element a line with the generation time left out.
QString Canonical(const QByteArray& xml)
{
    pugi::xml_document doc;
    LoadXmlDocument(doc, xml);
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    QString text = QString::fromStdString(out.str());
    text.replace(QRegularExpression(QStringLiteral("文件生成时间=\"[^\"]*\"")), QString());
    return text;
}

TEST(DataExchange, CommandsPerKind)
{
    struct TCase {
        TValueFileKind Kind;
        QStringList Visible;
        const char* ExportTitle;
        const char* ImportTitle;
    };
    const TCase cases[] = {
        {vfkZb, {"导出施工电子招标XML数据文件", "导入施工电子招标XML数据文件", "导入工程量清单价数据文件"},
            "导出施工电子招标XML数据文件", "导入施工电子招标XML数据文件"},
        {vfkTb,
            {"导出施工电子投标XML数据文件", "导入施工电子投标XML数据文件", "导入投标报价工程量清单数据文件"},
            "导出施工电子投标XML数据文件", "导入施工电子投标XML数据文件"},
        {vfkZgYs, {"导出资格预审XML数据文件", "导入资格预审XML数据文件"}, "资格预审XML数据文件",
            "导入资格预审XML数据文件"},
        {vfkZgYsSq, {"导入资格预审XML数据文件", "导出资格预审申请XML数据文件", "导入资格预审申请XML数据文件"},
            "资格预审申请XML数据文件", "导入资格预审申请XML数据文件"},
        // The prequalification commands are shown, the tender ones run.
        {vfkZbWithZgYs, {"导出资格预审XML数据文件", "导入资格预审XML数据文件", "导入工程量清单价数据文件"},
            "导出施工电子招标XML数据文件", "导入施工电子招标XML数据文件"},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(int(t.Kind));
        TExchangeDoc doc(t.Kind);
        QStringList visible;
        for (QAction* action : doc.Pane->pm1->actions())
            if (action->isVisible() && action->text().contains(QStringLiteral("数据文件")))
                visible << action->text();
        EXPECT_EQ(visible, t.Visible);
        ui::TScriptedDialogs dialogs; // both file dialogs cancelled
        dialogs.MessageAnswers = {ui::mrYes}; // the empty document's problems: go on
        doc.Pane->TryExportXmlDataFile();
        doc.Pane->TryImportXmlDataFile();
        ASSERT_EQ(dialogs.FileRequests.size(), 2u);
        EXPECT_EQ(dialogs.FileRequests[0].Title, QString::fromUtf8(t.ExportTitle));
        EXPECT_TRUE(dialogs.FileRequests[0].Save);
        EXPECT_EQ(dialogs.FileRequests[1].Title, QString::fromUtf8(t.ImportTitle));
        EXPECT_TRUE(doc.Steps.isEmpty());
    }
}

TEST(DataExchange, ExportWritesTheGoldenFile)
{
    doctest::TGoldenMachine machine;
    TExchangeDoc doc(vfkZb);
    doc.FillGoldenValues();
    doc.Steps.clear();
    ui::TScriptedDialogs dialogs;
    platform::gui::RecordingDesktop desktop;
    dialogs.FileAnswers.push_back(panestest::PickFile(kTarget));
    dialogs.ModalActions.push_back(ExportOption(false));
    dialogs.MessageAnswers = {ui::mrYes, ui::mrYes}; // the checks' question, then open the folder
    doc.Pane->actExportAsZbXml->trigger();

    ASSERT_EQ(dialogs.FileRequests.size(), 1u);
    EXPECT_EQ(dialogs.FileRequests[0].FileName, doc.h->FindProjectCode() + QStringLiteral("ZB.XML"));
    ASSERT_TRUE(doc.fs.content(kTarget).has_value());
    EXPECT_EQ(Canonical(*doc.fs.content(kTarget)),
        Canonical(
            doctest::ReadText(doctest::FixturePath(QStringLiteral("golden/招标.export.xml"))).toUtf8()));
    ASSERT_EQ(dialogs.Messages.size(), 2u);
    EXPECT_TRUE(dialogs.Messages[0].Text.startsWith(QStringLiteral("文档中有")));
    EXPECT_EQ(dialogs.Messages[1].Text, "导出成功，是否立即打开所在目录？");
    EXPECT_EQ(dialogs.Messages[1].Title, "导出施工电子招标XML数据文件");
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_EQ(desktop.requests[0].target, kTarget);
    EXPECT_TRUE(doc.Steps.isEmpty());
    platform::ResetMacAddress();
}

TEST(DataExchange, ExportStopsWithoutWriting)
{
    TExchangeDoc doc(vfkZb);
    const QByteArray old("<旧/>");
    doc.fs.setContent(kTarget, old);
    auto run = [&](auto script) {
        ui::TScriptedDialogs dialogs;
        dialogs.FileAnswers.push_back(panestest::PickFile(kTarget));
        script(dialogs);
        dialogs.MessageAnswers.push_front(ui::mrYes); // the empty document's problems: go on
        doc.Pane->actExportAsZbXml->trigger();
        EXPECT_EQ(doc.fs.content(kTarget), old);
        std::vector<ui::TMessageRequest> after(dialogs.Messages);
        EXPECT_FALSE(after.empty() || !after.front().Text.startsWith(QStringLiteral("文档中有")));
        if (!after.empty())
            after.erase(after.begin());
        return after;
    };
    // Declining the overwrite question.
    auto messages = run([](ui::TScriptedDialogs& dialogs) { dialogs.MessageAnswers = {ui::mrNo}; });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text, "选定的文件名称已经存在，即将被覆盖，是否继续？");
    EXPECT_EQ(messages[0].Title, "导出施工电子招标XML数据文件");

    // Held open by another program.
    {
        auto lock = doc.fs.lockFile(kTarget, false);
        messages = run([](ui::TScriptedDialogs& dialogs) { dialogs.MessageAnswers = {ui::mrYes}; });
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1].Text, "选定的XML数据文件已经被打开，请先关闭后再操作！\n\r" + kTarget);
    }

    // Cancel in the option dialog.
    messages = run([](ui::TScriptedDialogs& dialogs) {
        dialogs.MessageAnswers = {ui::mrYes};
        dialogs.ModalActions.push_back([](QDialog& dialog) { dialog.reject(); });
    });
    EXPECT_EQ(messages.size(), 1u);

    // A missing template: the error names it, nothing written.
    platform::CollectingDiagnostics errors;
    doc.fs.remove(doc.TemplateFile);
    messages = run([](ui::TScriptedDialogs& dialogs) {
        dialogs.MessageAnswers = {ui::mrYes};
        dialogs.ModalActions.push_back(ExportOption(true));
    });
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(errors.texts(), QStringList {"模板文件丢失" + doc.TemplateFile});

    // An unwritable folder: the error, the old file intact.
    doc.fs.setContent(doc.TemplateFile,
        doctest::ReadText(doctest::FixturePath(QStringLiteral("导出招标数据模板.xml"))).toUtf8());
    doc.fs.setReadOnly(QStringLiteral("/out"));
    doc.fs.setReadOnly(kTarget);
    messages = run([](ui::TScriptedDialogs& dialogs) {
        dialogs.MessageAnswers = {ui::mrYes};
        dialogs.ModalActions.push_back(ExportOption(true));
    });
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(errors.texts().size(), 2);
}

TEST(DataExchange, ExportShowsTheDocumentsProblemsFirst)
{
    // The empty tender misses four required values. "否" writes nothing, asks for no file and
    // selects the first problem; once the four are filled the export asks nothing first.
    TExchangeDoc doc(vfkZb);
    const QStringList required {QStringLiteral("CZ01010073"), QStringLiteral("CZ01010074"),
        QStringLiteral("CZ01000093"), QStringLiteral("CZ03000001")};
    {
        ui::TScriptedDialogs dialogs; // 否, the default
        doc.Pane->actExportAsZbXml->trigger();
        ASSERT_EQ(dialogs.Messages.size(), 1u);
        const QString& text = dialogs.Messages[0].Text;
        EXPECT_EQ(dialogs.Messages[0].Title, "导出施工电子招标XML数据文件");
        EXPECT_TRUE(text.startsWith(QStringLiteral("文档中有4个数据项未通过检查"))) << text.toStdString();
        for (const QString& code : required)
            EXPECT_TRUE(text.contains(QStringLiteral("(%1)：必填项未填写").arg(code))) << code.toStdString();
        EXPECT_TRUE(dialogs.FileRequests.empty());
        EXPECT_FALSE(doc.fs.content(kTarget).has_value());
        EXPECT_EQ(doc.Pane->CurrCode(), required.first());
    }
    // Asked for fewer texts than there are problems, the count stays whole.
    {
        QStringList texts;
        EXPECT_EQ(doc.Pane->FindProblems(2, texts), 4);
        EXPECT_EQ(texts.size(), 2);
    }
    // The evaluation method is an entry of its list.
    doc.h->SaveValues({{required[0], QStringLiteral("SH2024")}, {required[1], QStringLiteral("QJXC")},
                          {required[2], QStringLiteral("杭州")}, {required[3], QStringLiteral("综合评估法")}},
        nullptr);
    QStringList left;
    ASSERT_EQ(doc.Pane->FindProblems(TFraData::kShownProblems, left), 0) << left.join(u'|').toStdString();
    ui::TScriptedDialogs dialogs;
    dialogs.FileAnswers.push_back(panestest::PickFile(kTarget));
    dialogs.ModalActions.push_back(ExportOption(false));
    doc.Pane->actExportAsZbXml->trigger();
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, "导出成功，是否立即打开所在目录？");
    EXPECT_TRUE(doc.fs.content(kTarget).has_value());
}

QByteArray ExchangeFile(const char* fileType, const QString& body, const char* kind = "施工")
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<招标文件 招标类型=\"%1\" 文件类型=\"%2\"><正文>%3</正文></招标文件>")
        .arg(QString::fromUtf8(kind), QString::fromUtf8(fileType), body)
        .toUtf8();
}

TEST(DataExchange, ImportIsOneStep)
{
    panestest::TPaneDoc doc;
    ui::TScriptedDialogs dialogs;
    doc.fs.makeDirectories(QStringLiteral("/in"));
    int imported = 0;
    doc.Pane->OnDataImported = [&](TFraData*) { ++imported; };
    const QString file = QStringLiteral("/in/数据.xml");
    doc.fs.setContent(file,
        ExchangeFile("投标文件",
            QStringLiteral("<数据项子目 数据项代码=\"XMMC\">示范工程</数据项子目>"
                           "<数据项子目 数据项名称=\"金额\">100</数据项子目>"
                           "<数据项子目 数据项代码=\"DW\">只读的</数据项子目>")));
    dialogs.FileAnswers.push_back(panestest::PickFile(file));
    dialogs.ModalActions.push_back(ImportOption(false));
    doc.Pane->actImportAsTbXml->trigger();
    EXPECT_EQ(doc.Steps, QStringList {"导入施工电子投标XML数据文件"});
    EXPECT_EQ(doc.Stored(QStringLiteral("XMMC")), "示范工程");
    EXPECT_EQ(doc.Stored(QStringLiteral("JE")), "100");
    EXPECT_EQ(doc.Stored(QStringLiteral("DW")), QString()); // read-only items are not imported
    EXPECT_EQ(imported, 1);
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, "完成导入");
    ASSERT_FALSE(doc.Changed.empty());
    EXPECT_TRUE(doc.Changed.back().contains(QStringLiteral("ZJE"))); // the dependent of JE
    EXPECT_FALSE(doc.Pane->ImportWithOverride());

    doc.vf->sd.CmdMgr()->Undo();
    EXPECT_EQ(doc.Stored(QStringLiteral("XMMC")), QString());
    EXPECT_EQ(doc.Stored(QStringLiteral("JE")), QString());
}

// Files that are refused change nothing: no step, the values as they were, and the reason
// shown with the file's name (a file gone before it is read ends silently).
TEST(DataExchange, ImportRefusals)
{
    panestest::TPaneDoc doc;
    doc.fs.makeDirectories(QStringLiteral("/in"));
    doc.Set(QStringLiteral("XMMC"), QStringLiteral("原有的"));
    doc.Steps.clear();
    const QString file = QStringLiteral("/in/数据.xml");
    struct TCase {
        const char* What;
        std::optional<QByteArray> Content; // none: the chosen file does not exist
        const char* Message; // null: none
    };
    const TCase cases[] = {
        {"not XML", "这不是XML", "所选文件并不是正常的XML文件\r\n"},
        {"malformed XML",
            ExchangeFile("投标文件", QStringLiteral("<数据项子目 数据项代码=\"XMMC\">别的</数据项子目>"))
                .replace("</招标文件>", ""), // the root is never closed
            "所选文件并不是正常的XML文件\r\n"},
        {"a DOCTYPE", "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>", "所选文件并不是正常的XML文件\r\n"},
        {"no body", "<招标文件 招标类型=\"施工\" 文件类型=\"投标文件\"/>",
            "所选文件中不存在【正文】节点\r\n"},
        {"another file type",
            ExchangeFile("招标文件", QStringLiteral("<数据项子目 数据项代码=\"XMMC\">别的</数据项子目>")),
            "已选择的文件并不是正常的施工电子投标XML数据文件, 是否继续？\r\n"},
        {"another kind of works",
            ExchangeFile(
                "投标文件", QStringLiteral("<数据项子目 数据项代码=\"XMMC\">别的</数据项子目>"), "SG"),
            "已选择的文件并不是正常的施工电子投标XML数据文件, 是否继续？\r\n"},
        {"a missing file", std::nullopt, nullptr},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.What);
        ui::TScriptedDialogs dialogs; // No to the continue question
        doc.fs.remove(file);
        if (t.Content)
            doc.fs.setContent(file, *t.Content);
        dialogs.FileAnswers.push_back(panestest::PickFile(file));
        doc.Pane->actImportAsTbXml->trigger();
        if (t.Message) {
            ASSERT_EQ(dialogs.Messages.size(), 1u);
            EXPECT_EQ(dialogs.Messages[0].Text, QString::fromUtf8(t.Message) + file);
        } else
            EXPECT_TRUE(dialogs.Messages.empty());
        EXPECT_TRUE(doc.Steps.isEmpty());
        EXPECT_EQ(doc.Stored(QStringLiteral("XMMC")), "原有的");
    }
}

TEST(DataExchange, ImportReadsAGbkDeclaredFile)
{
    panestest::TPaneDoc doc;
    ui::TScriptedDialogs dialogs;
    doc.fs.makeDirectories(QStringLiteral("/in"));
    const QString file = QStringLiteral("/in/gbk.xml");
    // <a 招标类型="施工" 文件类型="投标文件"><正文><数据项子目 数据项代码="XMMC">示范工程</数据项子目>
    // </正文></a> declared and written in GBK.
    const QByteArray bytes = QByteArray::fromHex(
        "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d2247424b223f3e3c6120d5d0b1eac0e0d0cd3d22ca"
        "a9"
        "b9a42220cec4bcfec0e0d0cd3d22cdb6b1eacec4bcfe223e3cd5fdcec43e3ccafdbeddcfeed7d3c4bf20cafdbeddcfeeb4fa"
        "c2"
        "eb3d22584d4d43223ecabeb7b6b9a4b3cc3c2fcafdbeddcfeed7d3c4bf3e3c2fd5fdcec43e3c2f613e");
    doc.fs.setContent(file, bytes);
    dialogs.FileAnswers.push_back(panestest::PickFile(file));
    dialogs.ModalActions.push_back(ImportOption(true));
    doc.Pane->actImportAsTbXml->trigger();
    EXPECT_EQ(doc.Stored(QStringLiteral("XMMC")), "示范工程");
    EXPECT_TRUE(doc.Pane->ImportWithOverride());
}

// A bid document whose item NAME takes the project name of a bill, with its pane; the bill
// "/bills/标段.TBQD" is there.
struct TBillDoc : doctest::HandlerDoc {
    TFraData pane {nullptr, &sys};
    QStringList steps;
    const QString bill = QStringLiteral("/bills/标段.TBQD");

    TBillDoc()
        : HandlerDoc(vfkTb)
    {
        EXPECT_EQ(Load(QStringLiteral(R"(<项 数据项代码="NAME" TBQD="项目基本信息\工程名称"/>
            <项 数据项代码="COPY" 数据类型="string"/>)")),
            QString());
        vf->sd.EnableLog = true;
        vf->sd.CmdMgr()->SetOnStartTrans([this](const QString& caption, void*) { steps << caption; });
        pane.LoadData(h);
        fs.makeDirectories(QStringLiteral("/bills"));
        fs.setContent(bill, doctest::ReadText(doctest::FixturePath("bill_tbqd.xml")).toUtf8());
    }
};

TEST(DataExchange, BillImport)
{
    TBillDoc doc;
    TFraData& pane = doc.pane;
    QStringList& steps = doc.steps;
    const QString bill = doc.bill;
    doc.fs.setContent(
        QStringLiteral("/bills/错的.TBQD"), QByteArray("<根 文件类型='XX'><正文><工程量清单/></正文></根>"));

    {
        ui::TScriptedDialogs dialogs;
        dialogs.FileAnswers.push_back(panestest::PickFile(QStringLiteral("/bills/错的.TBQD")));
        pane.actImportTBQD->trigger();
        ASSERT_EQ(dialogs.Messages.size(), 1u);
        EXPECT_EQ(dialogs.Messages[0].Text, "所选文件并非是工程量清单数据文件");
        EXPECT_EQ(dialogs.FileRequests[0].Title, "选择投标工程量清单数据文件");
        EXPECT_EQ(doc.vf->FindTBQDFileName(), QString());
    }
    {
        ui::TScriptedDialogs dialogs;
        dialogs.FileAnswers.push_back(panestest::PickFile(bill));
        pane.actImportTBQD->trigger();
        ASSERT_EQ(dialogs.Messages.size(), 1u);
        EXPECT_EQ(dialogs.Messages[0].Text, "导入完成");
        EXPECT_EQ(doc.Stored("NAME"), "示范道路改建工程");
        EXPECT_EQ(doc.vf->FindTBQDFileName(), bill);
        EXPECT_EQ(steps, QStringList {"导入工程量清单数据文件"});
    }
    {
        // The remembered file is proposed; a gone file gives its folder.
        ui::TScriptedDialogs dialogs;
        pane.actImportTBQD->trigger();
        EXPECT_EQ(dialogs.FileRequests[0].FileName, bill);
        doc.fs.remove(bill);
        pane.actImportTBQD->trigger();
        EXPECT_EQ(dialogs.FileRequests[1].FileName, QString());
        EXPECT_EQ(dialogs.FileRequests[1].InitialDir, "/bills");
        pane.actImportZbQD->trigger();
        EXPECT_EQ(dialogs.FileRequests[2].Title, "选择工程量清单数据文件");
        EXPECT_EQ(dialogs.FileRequests[2].DefExt, "ZBQD");
    }
}

// A bill that cannot be imported changes nothing: no step, the values and the remembered bill
// as they were, and the reason shown (the loader's own for a file it cannot read).
TEST(DataExchange, BillImportFailuresChangeNothing)
{
    TBillDoc doc;
    doc.Set(QStringLiteral("NAME"), QStringLiteral("原有的"));
    doc.vf->SetTBQDFileName(doc.bill);
    doc.steps.clear();
    const QString file = QStringLiteral("/bills/坏的.TBQD");
    struct TCase {
        const char* What;
        std::optional<QByteArray> Content; // none: the chosen file does not exist
        QString Message; // shown in a message box
        QString Error; // reported as an error: a part of its text
    };
    const TCase cases[] = {
        {"another kind of file", "<根 文件类型='XX'><正文><工程量清单/></正文></根>",
            QStringLiteral("所选文件并非是工程量清单数据文件"), {}},
        {"no bill", "<根 文件类型='TBQD'><正文/></根>", QStringLiteral("所选文件中不存在【工程量清单】节点"),
            {}},
        {"malformed XML", "<根 文件类型='TBQD'><正文><工程量清单>", {},
            QStringLiteral("（位置 ")}, // the parser's reason
        {"a missing file", std::nullopt, {}, QStringLiteral("无法读取文件：") + file},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.What);
        doc.fs.remove(file);
        if (t.Content)
            doc.fs.setContent(file, *t.Content);
        ui::TScriptedDialogs dialogs;
        platform::CollectingDiagnostics errors;
        dialogs.FileAnswers.push_back(panestest::PickFile(file));
        doc.pane.actImportTBQD->trigger();
        if (t.Message.isEmpty())
            EXPECT_TRUE(dialogs.Messages.empty());
        else {
            ASSERT_EQ(dialogs.Messages.size(), 1u);
            EXPECT_EQ(dialogs.Messages[0].Text, t.Message);
        }
        if (t.Error.isEmpty())
            EXPECT_TRUE(errors.entries.empty());
        else {
            ASSERT_EQ(errors.entries.size(), 1u);
            EXPECT_TRUE(errors.entries[0].text.contains(t.Error)) << errors.entries[0].text.toStdString();
        }
        EXPECT_TRUE(doc.steps.isEmpty());
        EXPECT_EQ(doc.Stored(QStringLiteral("NAME")), "原有的");
        EXPECT_EQ(doc.vf->FindTBQDFileName(), doc.bill);
    }
}

} // namespace
