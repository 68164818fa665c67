// Reading and writing an exchange file through the shared data module.
#include "uExchangeData.h"

#include "uFileSystem.h"
#include "uRegistry.h"

#include <QBuffer>
#include <cctype>

namespace exchange {

namespace {

const QString kSettingsKey = QStringLiteral("\\SOFTWARE\\Keltostar\\Tenvora\\Exchange");
// The built-in key of the file cipher. The cipher only keeps a peer format's files from being
// read as plain text; it protects nothing.
const char kDefaultCipherKey[] = "5A3C9E17B2D84F60A1C7E39B0D6F2845";

bool ParseKey(const QString& text, TAESKey128& key)
{
    const QByteArray hex = text.trimmed().toLatin1();
    if (hex.size() != 32)
        return false;
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    const QByteArray bytes = QByteArray::fromHex(hex);
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return true;
}

// The bytes written, in order, into a file in chunks, each 16-byte block enciphered on its own
// when a key is given (the last one filled with zero bytes by Finish). A write the file refuses
// is answered with -1 and its reason as the device's error text, so the writer above raises.
class TFileSink final : public QIODevice {
public:
    static constexpr qsizetype Chunk = qsizetype(1) << 16;

    TFileSink(platform::IFile& file, const TAESExpandedKey128* key)
        : FFile(file)
        , FKey(key)
    {
        open(QIODevice::WriteOnly);
    }
    // Writes what is left; raises when the file refuses it.
    void Finish()
    {
        if (FKey && FPending.size() % 16 != 0)
            FPending.append(16 - FPending.size() % 16, '\0');
        if (!Drain(FPending.size()))
            throw Exception(errorString());
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        FPending.append(data, qsizetype(len));
        if (FPending.size() >= Chunk && !Drain(FPending.size() - FPending.size() % 16))
            return -1;
        return len;
    }

private:
    bool Drain(qsizetype count)
    {
        auto* bytes = reinterpret_cast<uint8_t*>(FPending.data());
        if (FKey)
            for (qsizetype i = 0; i + 16 <= count; i += 16)
                AesEncryptBlock(bytes + i, *FKey, bytes + i);
        try {
            FFile.writeAllAt(FOffset, bytes, count);
            FOffset += count;
        } catch (const std::exception& e) {
            setErrorString(ExceptionText(e));
            return false;
        }
        FPending.remove(0, count);
        return true;
    }

    platform::IFile& FFile;
    const TAESExpandedKey128* FKey;
    QByteArray FPending;
    int64_t FOffset = 0;
};

} // namespace

QString ExceptionText(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->Message();
    return QString::fromUtf8(e.what());
}

TExchangeSettings ReadExchangeSettings()
{
    TExchangeSettings settings;
    ParseKey(QString::fromLatin1(kDefaultCipherKey), settings.CipherKey);
    const platform::Registry registry;
    if (const auto key = registry.readString(kSettingsKey, QStringLiteral("CipherKey")))
        ParseKey(*key, settings.CipherKey);
    int megabytes = int(TExchangeSettings::DefaultMaxFileSize >> 20);
    registry.readNumber(kSettingsKey, QStringLiteral("MaxFileSizeMB"), megabytes, 1, 1 << 20);
    settings.MaxFileSize = int64_t(megabytes) << 20;
    return settings;
}

TExchangeData::TExchangeData(const QString& datasetName, TExchangeFileRules rules)
    : sd(datasetName)
    , FRules(std::move(rules))
    , FSettings(ReadExchangeSettings())
{
    sd.Options.Include(sfoMemory);
}

TExchangeData::~TExchangeData()
{
    if (sd.Active())
        sd.Close();
}

void TExchangeData::Setup(
    const TExSchema& schema, const TExSchemaVariant& variant, std::span<const TInstName> instNames)
{
    FHandles = DeclareExchangeSchema(sd, schema, variant);
    FXmlMap.Build(sd, instNames, FRules.Map);
    PrepareCipherKeys();
}

void TExchangeData::PrepareCipherKeys()
{
    AesExpandKey(FSettings.CipherKey, FEKey);
    FDKey = FEKey;
    AesInvertKey(FDKey);
}

void TExchangeData::ApplySettings(const TExchangeSettings& settings)
{
    FSettings = settings;
    PrepareCipherKeys();
}

void TExchangeData::Init()
{
    if (!sd.Active()) {
        sd.Options.Include(sfoUnExistsCreate);
        sd.Open();
        sd.CreateRoot(FHandles.Classes.front());
    }
    RootRow()->ClearItems();
}

QByteArray TExchangeData::Decipher(const QByteArray& cipher) const
{
    if (cipher.isEmpty() || cipher.size() % 16 != 0)
        throw Exception(FRules.DecipherError);
    QByteArray plain = cipher;
    auto* bytes = reinterpret_cast<uint8_t*>(plain.data());
    for (qsizetype i = 0; i < plain.size(); i += 16)
        AesDecryptBlock(bytes + i, FDKey, bytes + i);
    return plain;
}

void TExchangeData::ReadStream(const QByteArray& bytes, QString& Info, const TOnXmlProgress& onProgress,
    bool getRootOnly, QString* rootCaption, QString* version)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    TXmlToSSDbReader reader(&buffer, sd, FRules.Map);
    if (getRootOnly) {
        QString ver;
        const QString caption = reader.ReadRootCaption(ver);
        if (rootCaption)
            *rootCaption = caption;
        if (version)
            *version = ver;
        return;
    }
    try {
        reader.ReadToDb(FXmlMap, RootRow(), Info, onProgress);
    } catch (...) {
        FOverlong = reader.Overlong();
        throw;
    }
    FOverlong = reader.Overlong();
}

bool TExchangeData::ReadFromXml(const QString& fileName, QString& Info, const TOnXmlProgress& onProgress,
    bool getRootOnly, QString* rootCaption, QString* version)
{
    Info.clear();
    FOverlong.clear();
    try {
        if (!sd.Active())
            Init();
        platform::IFileSystem& fs = platform::fileSystem();
        const int64_t size = fs.fileSize(fileName);
        if (size > FSettings.MaxFileSize)
            throw Exception(QStringLiteral("文件大小超过允许的%1 MB！").arg(FSettings.MaxFileSize >> 20));
        const QByteArray bytes = fs.readAll(fileName);
        const QString head = QString::fromUtf8(bytes.left(10));
        const bool plain = head.startsWith(QLatin1Char('<')) || head.mid(1, 1) == QLatin1String("<");
        if (!plain) {
            ReadStream(Decipher(bytes), Info, onProgress, getRootOnly, rootCaption, version);
        } else {
            try {
                ReadStream(bytes, Info, onProgress, getRootOnly, rootCaption, version);
            } catch (const std::exception& plainError) {
                const QString first = ExceptionText(plainError);
                try {
                    ReadStream(Decipher(bytes), Info, onProgress, getRootOnly, rootCaption, version);
                } catch (const std::exception& decipheredError) {
                    const QString second = ExceptionText(decipheredError);
                    throw Exception(FRules.ReportBothMessages ? first + QLatin1Char('\r') + second : second);
                }
            }
        }
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Xml文件读取错误！\r") + ExceptionText(e));
    }
    return !getRootOnly;
}

bool TExchangeData::WriteToXml(
    const QString& fileName, int indent, QString& Info, bool wrap, const TOnXmlProgress& onProgress)
{
    TSFRowItem* root = RootRow();
    if (!root || root->Count() == 0)
        throw Exception(QStringLiteral("没有可写出的数据！"));
    bool ok = false;
    // The file is made beside the target and replaces it only once complete.
    platform::fileSystem().writeFileAtomically(fileName, [&](platform::IFile& file) {
        TFileSink sink(file, wrap ? &FEKey : nullptr);
        TSSDbToXMLWriter writer(&sink, sd, indent);
        ok = writer.WriteToXml(FXmlMap, root->GetChildren(0), QStringLiteral("1.0"), Info, onProgress);
        sink.Finish();
    });
    return ok;
}

} // namespace exchange
