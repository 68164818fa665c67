// The data module shared by the two exchange files: one in-memory dataset declared from a
// schema, its name map, and reading and writing the file, plain or enciphered (AES-128, each
// 16-byte block on its own, the last one filled with zero bytes).
#pragma once

#include "uSAES.h"
#include "uXmlToSSDb.h"

#include <memory>

namespace exchange {

// The settings of the exchange files, in the system scope of the settings store.
struct TExchangeSettings {
    static constexpr int64_t DefaultMaxFileSize = int64_t(512) << 20;
    // The 16 bytes of the file cipher's key.
    TAESKey128 CipherKey {};
    // Files larger than this are refused before they are read.
    int64_t MaxFileSize = DefaultMaxFileSize;
};

// Key "\SOFTWARE\Keltostar\Tenvora\Exchange": "CipherKey" (32 hex digits) and "MaxFileSizeMB".
// A missing or malformed value keeps its built-in default.
TExchangeSettings ReadExchangeSettings();

// What differs between the two exchange files besides their schema.
struct TExchangeFileRules {
    TXmlMapRules Map;
    // The inner message when a file cannot be deciphered.
    QString DecipherError;
    // A plain-looking file whose plain read failed reports the plain read's message before the
    // deciphered read's (otherwise only the latter).
    bool ReportBothMessages = true;
};

class TExchangeData {
public:
    TExchangeData(const QString& datasetName, TExchangeFileRules rules);
    virtual ~TExchangeData();
    TExchangeData(const TExchangeData&) = delete;
    TExchangeData& operator=(const TExchangeData&) = delete;

    // Opens the dataset when closed (with its Root row) and removes every row below the root.
    virtual void Init();
    TSFRowItem* RootRow() const { return sd.SFRoot(); }

    // Reads the file into the dataset below the root row. With getRootOnly only the first
    // element is read: its name goes to *rootCaption, its "版本号" to *version, nothing is
    // added and the result is false. Failures raise "Xml文件读取错误！" + CR + the cause; the
    // rows read before a failure stay. Info receives the over-long notes as comma text.
    bool ReadFromXml(const QString& fileName, QString& Info, const TOnXmlProgress& onProgress = {},
        bool getRootOnly = false, QString* rootCaption = nullptr, QString* version = nullptr);
    // Writes the first child of the root row and everything under it, indented by `indent`
    // blanks, enciphered when `wrap`. The target is replaced atomically once the whole file is
    // made; a failure raises and leaves the previous target as it was.
    bool WriteToXml(
        const QString& fileName, int indent, QString& Info, bool wrap, const TOnXmlProgress& onProgress = {});

    // Replaces the settings read at creation (the cipher keys are prepared again).
    void ApplySettings(const TExchangeSettings& settings);
    const TExchangeSettings& Settings() const { return FSettings; }

    // The texts the last read cut to their fields' lengths.
    const std::vector<TOverlongText>& OverlongTexts() const { return FOverlong; }
    const TXmlNameMap& XmlMap() const { return FXmlMap; }

    // Deciphers a whole file image with this module's key schedule; raises the module's
    // decipher message for a size that is not a multiple of 16.
    QByteArray Decipher(const QByteArray& cipher) const;

protected:
    // Declares the schema, builds the name map and prepares the cipher keys, in this order.
    void Setup(
        const TExSchema& schema, const TExSchemaVariant& variant, std::span<const TInstName> instNames);
    // Rows of `classes` are written right after `field`.
    void XmlMapAttach(TSRowField* field, std::vector<TSClass*> classes)
    {
        FXmlMap.AttachClasses(field, std::move(classes));
    }
    TExSchemaHandles FHandles;

public:
    TSFDataSet sd;

private:
    void PrepareCipherKeys();
    // Raises the decipher message for a size that cannot be enciphered content.
    void CheckCipherSize(int64_t size) const;
    void ReadStream(QIODevice* stream, QString& Info, const TOnXmlProgress& onProgress,
        bool getRootOnly, QString* rootCaption, QString* version);

    TExchangeFileRules FRules;
    TExchangeSettings FSettings;
    TXmlNameMap FXmlMap;
    TAESExpandedKey128 FEKey {};
    TAESExpandedKey128 FDKey {};
    std::vector<TOverlongText> FOverlong;
};

// A write of an exchange file that the disk refused (no room, no rights, a read-only disk): the
// file's name and the reason in the user's words.
class EExchangeWriteError : public Exception {
public:
    EExchangeWriteError(const QString& fileName, const QString& reason)
        : Exception(QStringLiteral("无法写入文件 %1：%2").arg(fileName, reason))
        , FReason(reason)
    {
    }
    const QString& Reason() const { return FReason; }

private:
    QString FReason;
};

// The text of any exception the exchange code may meet.
QString ExceptionText(const std::exception& e);

} // namespace exchange
