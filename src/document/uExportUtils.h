// The data-exchange XML export: a document's item values and table records written into the
// export template of its kind, each tagged with its dictionary code and caption.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <pugixml.hpp>

class TDmlData;
class TDmlValue;
class TSFRowItem;

// The texts of a refused export.
inline const QString kExportTemplateNoRoot = QStringLiteral("模板文件格式错误");
inline const QString kExportTemplateNoBody = QStringLiteral("模板文件中丢失【正文】节点");

// Fills one export template. The dictionary's item rows carry the current values; the value
// file holds the table records. Neither is owned.
class TXmlExporter {
public:
    TXmlExporter(TDmlData* AData, bool AAllCode, TDmlValue* AValueFile);

    // Loads the template through the one XML loader, fills it and saves it atomically to
    // ADestFile as UTF-8. A template without root or without "正文" answers false with the
    // text in LastError() and writes nothing. An unreadable template (EXmlLoadError) and an
    // unwritable destination (platform::FileSystemError, the previous file intact) raise.
    bool ExportFile(const QString& ATemplateFile, const QString& ADestFile);
    const QString& LastError() const { return FLastError; }

    // The clock of "文件生成时间" (local time); tests replace it.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    // The embedded document of an item exported as XML: UTF-8, compact, its root ARootName
    // holding what the chapters destined for ACode contribute.
    QString AsXMLContent(const QString& ACode, const QString& ARootName);

private:
    struct TWalk {
        QString DefaultDestCode;
        QString MatchedDestCode;
        bool IgnoreHided = false;
        bool ZjMust = false;
        bool ParentHided = false;
    };
    void HandlePropRows(TSFRowItem* AParentRow, pugi::xml_node AParentNode, const TWalk& AWalk);
    void HandleTableRows(TSFRowItem* AParentRow, pugi::xml_node AParentNode, const TWalk& AWalk);
    // The chapter's walk, or false when the chapter is skipped.
    bool ChapterWalk(TSFRowItem* AChapter, bool AHided, const TWalk& AWalk, TWalk& AInner);
    // Whether the row is hidden, and whether it is exported at all (false: skipped).
    bool RowVisibility(TSFRowItem* ARow, const TWalk& AWalk, bool ATableWalk, bool& AHided);
    void HandleAsPropRow(pugi::xml_node AParentNode, TSFRowItem* APropRow, bool AZjMust, bool AAsHided);
    QString ItemValue(TSFRowItem* APropRow);
    pugi::xml_node AddPropNode(pugi::xml_node AParentNode, const QString& ACode, const QString& AName);
    void AddChapterSerial(pugi::xml_node ANode, TSFRowItem* ARow, bool AZjMust);
    pugi::xml_node ExportTableNode(TSFRowItem* ATableRow, pugi::xml_node AParentNode, bool AZjMust);
    void HandleAsTableRow(TSFRowItem* ATableRow, pugi::xml_node AParentNode, bool AZjMust);
    void HandleAsDataRow(TSFRowItem* ATableRow, TSFRowItem* ADataRow, pugi::xml_node ARowNode);
    QString CellText(TSFRowItem* ATableRow, TSFRowItem* ADataRow, const QString& ACode, QString AText);
    void FillRootAttributes(pugi::xml_node ARoot);

    TDmlData* FData;
    TDmlValue* FValueFile;
    bool FAllCode;
    QString FLastError;
    // Codes whose embedded documents are being built, outermost first.
    QStringList FEmbeddingCodes;
};

// Exports the document through a TXmlExporter. False with AErrMsg set for a template without
// root or "正文"; raises as ExportFile does.
bool ExportDataXml(TDmlData* AData, TDmlValue* AValueFile, const QString& ATemplateFile, bool AAllCode,
    const QString& ADestFile, QString& AErrMsg);

// Receives the attached files of a document (the export wizards' file-selection frame).
class IAttachedFileSink {
public:
    virtual ~IAttachedFileSink() = default;
    virtual void AddFile(const QString& AFileName, const QByteArray& AFileData) = 0;
};

// Hands every attached file of the document to the sink: attachments of string items whose
// dictionary row takes files, then those of table cells whose column takes files. Names pass
// through the one name sanitiser; a refused name is reported through the diagnostics sink and
// its file left out. Answers how many files were added.
int PickAttachedFiles(IAttachedFileSink& AFiles, TDmlData* AData, TDmlValue* AValueFile);

// "YYYY-MM-DD hh:nn:ss" (a "T" read as a blank) becomes "YYYY-MM-DDThh:nn:ss"; a text that
// already holds a "T", holds no blank or is no date-time stays as it is.
QString NormalizeExportDateTime(const QString& AText);

// The text with the characters XML 1.0 forbids removed; ADropped counts them.
QString XmlSafeText(const QString& AText, int& ADropped);
