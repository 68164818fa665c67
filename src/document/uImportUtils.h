// The data-exchange XML import: item values and table records of an exchange file read back
// into a document's value file, matched through the dictionary's codes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <pugixml.hpp>

class TDmlData;
class TDmlValue;

// The texts of a refused import.
inline const QString kImportNoRoot = QStringLiteral("文件格式错误");
inline const QString kImportNoBody = QStringLiteral("所选文件中不存在【正文】节点");

// What an import may do. The callers map onto it as follows:
// - the document window importing an exchange package's data file or stream, and the
//   conversion of a tender or prequalification document into a bid (the message-less
//   ImportDataXmlFile form): FromOtherKind, both read-only and editable, overriding;
// - the document pane (ImportXmlBodyValues): not FromOtherKind, editable only, DontOverride as
//   the opposite of the import dialog's "覆盖已存在数据", ChangedCodes the pane's list;
// - "match by code only" of the exchange packages is FromOtherKind false with the caption
//   index left out (MatchByCaption false); it maps no codes through the other kinds'.
struct TDataXmlImportOptions {
    // Codes are mapped through "资格预审数据项代码" / "招标数据项代码" and nothing is matched
    // by caption.
    bool FromOtherKind = false;
    bool ImportReadOnly = true;
    bool ImportEditable = true;
    // Present values and tables with records are kept; empty source values are ignored.
    bool DontOverride = false;
    // Without FromOtherKind, a row whose code is not found is looked up by caption.
    bool MatchByCaption = true;
    // Receives, once each, the codes of the items whose value was written.
    QStringList* ChangedCodes = nullptr;
};

// Load the file or bytes through the one XML loader (EXmlLoadError for malformed, DOCTYPE-
// carrying or oversized input) and import them. False with AErrMsg for a document without
// root ("文件格式错误") or without "正文"; nothing is changed then.
bool ImportDataXmlFile(TDmlData* AData, TDmlValue* AValueFile, const QString& AFileName,
    const TDataXmlImportOptions& AOptions, QString& AErrMsg);
// The same without a message.
bool ImportDataXmlFile(
    TDmlData* AData, TDmlValue* AValueFile, const QString& AFileName, const TDataXmlImportOptions& AOptions);
bool ImportDataXmlStream(TDmlData* AData, TDmlValue* AValueFile, const QByteArray& AStream,
    const TDataXmlImportOptions& AOptions, QString& AErrMsg);
bool ImportDataXml(TDmlData* AData, TDmlValue* AValueFile, const pugi::xml_document& AXml,
    const TDataXmlImportOptions& AOptions, QString& AErrMsg);
// Imports the children of a "正文" element. Elements, records and cells that match nothing
// are skipped; the import never fails on content.
void ImportDataXmlBody(TDmlData* AData, TDmlValue* AValueFile, const pugi::xml_node& ABody,
    const TDataXmlImportOptions& AOptions);
