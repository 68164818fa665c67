// Shared by the document preview tests and benchmarks: a document (inline dictionary, value file,
// file handler) on the fake file system, the program and user folders, an option store in memory,
// and small builders for report templates.
#pragma once

#include "document_test_helpers.h"
#include "uDialogSeam.h"
#include "uFakeJsbService.h"
#include "uFraDocPreview.h"
#include "uIdleHub.h"
#include "uJsbFileHandler.h"
#include "uPathService.h"
#include "uReportXml.h"
#include "uSFDataHelpers.h"

#include <QBuffer>
#include <QHash>

#include <memory>

namespace previewdoc {

inline const QString kProgram = QStringLiteral("/prog/");
inline const QString kMyData = QStringLiteral("/my/");

// The program folder and the user data folder on the fake file system.
class TFolderService final : public IPathService {
public:
    IPathPtr ComputeAppDataPath() override { return Path(QStringLiteral("/appdata/")); }
    IPathPtr ComputeLocalAppDataPath() override { return Path(QStringLiteral("/local/")); }
    IPathPtr ComputeTempPath() override { return Path(QStringLiteral("/tmp/")); }
    IPathPtr ComputeMyDocPath() override { return Path(QStringLiteral("/docs/")); }
    IPathPtr AppWorkPath() override { return Path(kProgram); }
    IPathPtr AppConfigPath() override { return Path(kProgram + QStringLiteral("Config/")); }
    IPathPtr AppDataPath() override { return Path(kProgram + QStringLiteral("Data/")); }
    IPathPtr AppOtherPath() override { return Path(kProgram + QStringLiteral("Other/")); }
    IPathPtr MyDataPath() override { return Path(kMyData); }
    IPathPtr MyTempPath() override { return Path(QStringLiteral("/tmp/my/")); }
    IPathPtr MyDocPath() override { return Path(QStringLiteral("/docs/my/")); }

private:
    static IPathPtr Path(const QString& AFolder) { return std::make_shared<TPathProvider>(AFolder); }
};

// Options by "section/key".
class TMemoryOptions final : public ISysOption {
public:
    QHash<QString, QString> Values;
    void ReadSections(QStringList&) override { }
    void ReadSection(const QString&, QStringList&) override { }
    void DeleteKey(const QString& ASection, const QString& AKey) override
    {
        Values.remove(ASection + u'/' + AKey);
    }
    void EraseSection(const QString&) override { }
    int ReadInteger(const QString& S, const QString& K, int D) override
    {
        return Values.value(S + u'/' + K, QString::number(D)).toInt();
    }
    bool ReadBool(const QString&, const QString&, bool D) override { return D; }
    double ReadFloat(const QString&, const QString&, double D) override { return D; }
    QString ReadString(const QString& S, const QString& K, const QString& D) override
    {
        return Values.value(S + u'/' + K, D);
    }
    void WriteInteger(const QString& S, const QString& K, int V) override
    {
        Values[S + u'/' + K] = QString::number(V);
    }
    void WriteBool(const QString&, const QString&, bool) override { }
    void WriteFloat(const QString&, const QString&, double) override { }
    void WriteString(const QString& S, const QString& K, const QString& V) override
    {
        Values[S + u'/' + K] = V;
    }
};

// ---- template builders

inline TReportPage* AddPage(TReport& AReport, const QString& AName = {})
{
    TReportPage* page = AReport.AddPage();
    if (!AName.isEmpty())
        AReport.Rename(page, AName);
    return page;
}

inline TReportBand* AddBand(TReport& AReport, TReportPage* APage, TReportBandKind AKind = bkMasterData,
    double AHeight = 40, const QString& ADataSet = {}, int ARowCount = 1)
{
    TReportBand* band = AReport.AddBand(APage, AKind);
    band->Height = AHeight;
    band->Width = 700;
    band->DataSetName = ADataSet;
    band->RowCount = ARowCount;
    return band;
}

inline TReportMemoView* AddMemo(TReport& AReport, TReportBand* ABand, const QString& AText,
    const QString& AName = {}, double ATop = 0, double AHeight = 20)
{
    auto* memo = static_cast<TReportMemoView*>(AReport.AddView(ABand, QStringLiteral("Memo")));
    if (!AName.isEmpty())
        AReport.Rename(memo, AName);
    memo->Text = AText;
    memo->Top = ATop;
    memo->Left = 10;
    memo->Width = 400;
    memo->Height = AHeight;
    return memo;
}

inline TReportCheckBoxView* AddCheckBox(
    TReport& AReport, TReportBand* ABand, const QString& AExpr, const QString& AName = {})
{
    auto* box = static_cast<TReportCheckBoxView*>(AReport.AddView(ABand, QStringLiteral("CheckBox")));
    if (!AName.isEmpty())
        AReport.Rename(box, AName);
    box->Expression = AExpr;
    box->Left = 420;
    box->Width = 16;
    box->Height = 16;
    return box;
}

// A band that fills a page (so each record or row prints on its own page).
constexpr double kPageBandHeight = 1000;

// A document over an inline dictionary, its folders and options, and the preview frame.
struct TPreviewDoc {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    TFolderService folders;
    TMemoryOptions options;
    TFakeJsbService sys;
    ui::TScriptedDialogs dialogs;
    std::shared_ptr<TJsbFileHandler> h;
    std::unique_ptr<TFraDocPreview> frame;
    int chooserRuns = 0;
    int pageChangedEvents = 0;

    // `dict` holds the items and tables (inside "正文"); the kind decides the template folders.
    explicit TPreviewDoc(const QString& dict, TValueFileKind kind = vfkTb)
    {
        sys.Paths = &folders;
        sys.Options = &options;
        fs.makeDirectories(QStringLiteral("/t"));
        fs.makeDirectories(kProgram);
        auto valueFile = std::make_unique<TDmlValue>();
        valueFile->OpenAsNew(kind);
        h = std::make_shared<TJsbFileHandler>(&sys, std::move(valueFile));
        fs.setContent(
            doctest::kTemplate, QStringLiteral("<模板><数据字典/><正文>%1</正文></模板>").arg(dict).toUtf8());
        h->Data()->LoadFrom(doctest::kTemplate);
    }
    ~TPreviewDoc() { frame.reset(); }

    TDmlValue& vf() { return *h->ValueFile(); }
    QString KindWord() { return DocKindWord(vf().FileKind()); }
    QString SysFolder() { return kProgram + QStringLiteral("Jsb/PDF模板/") + KindWord() + u'/'; }
    QString UserFolder() { return kMyData + QStringLiteral("PDF模板/") + KindWord() + u'/'; }

    // Writes the template into the system folder under `name`.xml.
    void AddSystemTemplate(TReport& report, const QString& name)
    {
        fs.makeDirectories(SysFolder());
        fs.setContent(SysFolder() + name + QStringLiteral(".xml"), SaveReportToXml(report));
    }
    // Embeds the bytes as the document's own template.
    void EmbedTemplate(const QByteArray& bytes)
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        vf().SaveFileData(DocTemplateCode, buffer);
    }
    void Set(const QString& code, const QString& value) { h->SaveValues({{code, value}}, nullptr); }
    TSFRowItem* AddRecord(const QString& table, const QStringList& cells)
    {
        TSFRowItem* record = vf().GetTableRow(table)->Add(vf().sd_DataRow);
        for (const QString& cell : cells) {
            TSFRowItem* row = record->Add(vf().sd_StrProp);
            TSFRowItemHelper::SetStrValue(row, vf().sd_StrProp_Code, cell.section(u'=', 0, 0), false);
            vf().PostValue(row, cell.section(u'=', 1));
        }
        return record;
    }

    // Makes the frame (shown offscreen, smaller than a page) and loads the document.
    TFraDocPreview& Open()
    {
        frame = std::make_unique<TFraDocPreview>(nullptr, &sys);
        frame->resize(640, 480);
        frame->OnChooseTemplate = [this] { ++chooserRuns; };
        frame->OnDocPageChanged = [this](TFraDocPreview*) { ++pageChangedEvents; };
        frame->show();
        frame->LoadData(h.get());
        return *frame;
    }
    // Loads `report` as the document's own template and opens the frame.
    TFraDocPreview& Open(TReport& report)
    {
        EmbedTemplate(SaveReportToXml(report));
        return Open();
    }
    static bool Idle() { return platform::IdleHub::instance().runIdle(); }
    // Runs idle jobs until none is left.
    static void IdleAll()
    {
        for (int i = 0; i < 20 && Idle(); ++i) { }
    }
    // The shown text of the prepared memo made from template memo `name` on page `page` (1-based).
    QString MemoText(int page, const QString& name) const
    {
        for (const TPreparedObject& object : frame->Pages().Pages[size_t(page - 1)].Objects)
            if (object.TemplateName == name)
                return object.Text;
        return QStringLiteral("<none>");
    }
};

// Items of every value class, a master table with a detail, for the preview tests.
inline const QString kDict = QStringLiteral(R"(
    <章节 名称="第一章" 导航="是">
      <项 数据项代码="A1" 子目名称="名称" 数据类型="string"/>
      <项 数据项代码="A2" 子目名称="数量" 数据类型="int"/>
      <项 数据项代码="A3" 子目名称="金额" 数据类型="decimal"/>
      <项 数据项代码="A4" 子目名称="日期" 数据类型="date"/>
      <项 数据项代码="YN" 子目名称="是否" 数据类型="string"/>
      <表 数据表代码="T" 子目名称="明细">
        <数据列>
          <列 数据列代码="K" 数据列名称="键" 数据类型="string"/>
          <列 数据列代码="N" 数据列名称="名称" 数据类型="string"/>
          <列 数据列代码="V" 数据列名称="值" 数据类型="decimal"/>
        </数据列>
      </表>
      <表 数据表代码="D" 子目名称="子表" 主表代码="T" 关联数据列="TK" 主表数据列="K">
        <数据列>
          <列 数据列代码="TK" 数据列名称="主键" 数据类型="string"/>
          <列 数据列代码="X" 数据列名称="内容" 数据类型="string"/>
        </数据列>
      </表>
    </章节>)");

} // namespace previewdoc
