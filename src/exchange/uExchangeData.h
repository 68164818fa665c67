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
    // Files larger than this are refused before they are read (an archive entry that inflates
    // past it, while it is read).
    int64_t MaxFileSize = DefaultMaxFileSize;
    // What one node, start tag or element of a file may hold (the total is MaxFileSize): far
    // above what the formats' fields take, low enough that a hostile file is refused within a
    // moment and a few megabytes.
    TVtXmlLimits XmlLimits {
        .MaxNodeBytes = qsizetype(8) << 20, .MaxTagBytes = qsizetype(1) << 20, .MaxAttributes = 64};
};

// Key "\SOFTWARE\Keltostar\Tenvora\Exchange": "CipherKey" (32 hex digits) and "MaxFileSizeMB".
// A missing or malformed value keeps its built-in default.
TExchangeSettings ReadExchangeSettings();

// What differs between the two exchange files besides their schema.
struct TExchangeFileRules {
    TXmlMapRules Map;
    // The inner message when a file cannot be deciphered.
    QString DecipherError;
    // A plain-looking file that reads neither plain nor deciphered reports the plain read's
    // cause before the deciphered read's message (otherwise after it).
    bool PlainCauseFirst = true;
};

// The bytes of one exchange file: a file, or an entry of an archive read through its capped
// stream. Each read pass opens them afresh from their start (a plain-looking file that does
// not read is read once more, deciphered).
class TExchangeSource {
public:
    virtual ~TExchangeSource() = default;
    // A new device over the bytes from their start; raises when they cannot be opened.
    virtual std::unique_ptr<QIODevice> Open() const = 0;
    // Their size in bytes (an archive entry's declared size).
    virtual int64_t Size() const = 0;
    // Called when a read of `device` (one this source opened) failed: raises the source's own
    // failure (a damaged entry, one past its cap) when there is one.
    virtual void RaiseFault(const QIODevice& device) const { (void)device; }
};

// The file at `fileName` as a source; it is opened when read (failures raise then).
std::unique_ptr<TExchangeSource> FileSource(const QString& fileName);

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
    // rows read before a failure stay. Info receives the over-long notes as comma text. The
    // text may be UTF-8, UTF-16 or UTF-32 (told by its byte-order mark or its zero bytes) or
    // declared GBK, GB2312 or GB18030; an enciphered file's encoding is told once deciphered.
    // A file that does not decipher to XML (another key, a damaged file) is refused with the
    // decipher message and "密钥错误或文件已损坏！".
    bool ReadFromXml(const QString& fileName, QString& Info, const TOnXmlProgress& onProgress = {},
        bool getRootOnly = false, QString* rootCaption = nullptr, QString* version = nullptr);
    // The same from any source of bytes.
    bool ReadFromXml(const TExchangeSource& source, QString& Info, const TOnXmlProgress& onProgress = {},
        bool getRootOnly = false, QString* rootCaption = nullptr, QString* version = nullptr);
    // Writes the first child of the root row and everything under it, indented by `indent`
    // blanks, enciphered when `wrap`. The target is replaced atomically once the whole file is
    // made; a failure raises and leaves the previous target as it was.
    bool WriteToXml(
        const QString& fileName, int indent, QString& Info, bool wrap, const TOnXmlProgress& onProgress = {});

    // Replaces the settings read at creation (the cipher keys are prepared again).
    void ApplySettings(const TExchangeSettings& settings);
    const TExchangeSettings& Settings() const { return FSettings; }

    // What the user should hear of the last read that succeeded: texts cut to their fields'
    // lengths, characters removed (see TXmlToSSDbReader::Hints).
    const QStringList& ReadHints() const { return FReadHints; }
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
    // Reads UTF-8 text of at most `maxTextBytes` bytes.
    void ReadStream(QIODevice* stream, int64_t maxTextBytes, QString& Info, const TOnXmlProgress& onProgress,
        bool getRootOnly, QString* rootCaption, QString* version);

    TExchangeFileRules FRules;
    TExchangeSettings FSettings;
    TXmlNameMap FXmlMap;
    TAESExpandedKey128 FEKey {};
    TAESExpandedKey128 FDKey {};
    QStringList FReadHints;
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
