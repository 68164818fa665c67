// Reading and writing an exchange file through the shared data module.
#include "uExchangeData.h"

#include "uFileSystem.h"
#include "uRegistry.h"

#include <QIODevice>
#include <cctype>
#include <cstring>
#include <optional>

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
// is answered with -1 and its reason as the device's error text, so the writer above raises;
// the file system's own failure is kept for the caller to report.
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
    // The file system's refusal of a write, when one ended the writing.
    const std::optional<platform::FileSystemError>& Failure() const { return FFailure; }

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
            AesEncryptBufferEcb(bytes, count, *FKey);
        try {
            FFile.writeAllAt(FOffset, bytes, count);
            FOffset += count;
        } catch (const platform::FileSystemError& e) {
            FFailure.emplace(e);
            setErrorString(ExceptionText(e));
            return false;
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
    std::optional<platform::FileSystemError> FFailure;
};

// A file read from its start in the pieces the reader above asks for, deciphered on the way
// when a key is given (the file's size must then be a multiple of 16, which the caller checks).
// A failed read is answered with -1 and its reason as the device's error text.
class TFileSource final : public QIODevice {
public:
    TFileSource(platform::IFile& file, int64_t size, const TAESExpandedKey128* key)
        : FFile(file)
        , FSize(size)
        , FKey(key)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return FSize; }

protected:
    qint64 writeData(const char*, qint64) override { return -1; }
    qint64 readData(char* data, qint64 maxSize) override
    {
        try {
            const int64_t start = pos();
            const int64_t wanted = std::min<int64_t>(maxSize, FSize - start);
            if (wanted <= 0)
                return 0;
            if (!FKey)
                return FFile.readAt(start, data, wanted);
            int64_t done = 0;
            while (done < wanted) {
                const int64_t at = start + done;
                auto* out = reinterpret_cast<uint8_t*>(data + done);
                if (at % 16 == 0 && wanted - done >= 16) {
                    // Whole blocks straight into the caller's buffer.
                    const int64_t count = (wanted - done) / 16 * 16;
                    FFile.readExactAt(at, out, count);
                    AesDecryptBufferEcb(out, count, *FKey);
                    done += count;
                } else {
                    // A block the caller wants only part of.
                    uint8_t block[16];
                    const int64_t blockStart = at / 16 * 16;
                    FFile.readExactAt(blockStart, block, 16);
                    AesDecryptBufferEcb(block, 16, *FKey);
                    const int64_t n = std::min<int64_t>(16 - (at - blockStart), wanted - done);
                    std::memcpy(out, block + (at - blockStart), size_t(n));
                    done += n;
                }
            }
            return done;
        } catch (const std::exception& e) {
            setErrorString(ExceptionText(e));
            return -1;
        }
    }

private:
    platform::IFile& FFile;
    int64_t FSize;
    const TAESExpandedKey128* FKey;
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
    FXmlMap.BuildXmlMap(sd, instNames, FRules.Map);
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

void TExchangeData::CheckCipherSize(int64_t size) const
{
    if (size <= 0 || size % 16 != 0)
        throw Exception(FRules.DecipherError);
}

QByteArray TExchangeData::Decipher(const QByteArray& cipher) const
{
    CheckCipherSize(cipher.size());
    QByteArray plain = cipher;
    AesDecryptBufferEcb(reinterpret_cast<uint8_t*>(plain.data()), plain.size(), FDKey);
    return plain;
}

void TExchangeData::ReadStream(QIODevice* stream, QString& Info, const TOnXmlProgress& onProgress,
    bool getRootOnly, QString* rootCaption, QString* version)
{
    TXmlToSSDbReader reader(stream, sd, FRules.Map);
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
        // The file is read in the reader's pieces, deciphered on the way when it is not plain:
        // no image of the whole file is held.
        const std::unique_ptr<platform::IFile> file
            = platform::fileSystem().open(fileName, platform::OpenMode::ReadOnly);
        const int64_t size = file->size();
        if (size > FSettings.MaxFileSize)
            throw Exception(QStringLiteral("文件大小超过允许的%1 MB！").arg(FSettings.MaxFileSize >> 20));
        char headBytes[10];
        const int64_t headSize = file->readAt(0, headBytes, std::min<int64_t>(size, sizeof headBytes));
        const QString head = QString::fromUtf8(headBytes, qsizetype(headSize));
        const bool plain = head.startsWith(QLatin1Char('<')) || head.mid(1, 1) == QLatin1String("<");
        const auto readDeciphered = [&] {
            CheckCipherSize(size);
            TFileSource source(*file, size, &FDKey);
            ReadStream(&source, Info, onProgress, getRootOnly, rootCaption, version);
        };
        if (!plain) {
            readDeciphered();
        } else {
            try {
                TFileSource source(*file, size, nullptr);
                ReadStream(&source, Info, onProgress, getRootOnly, rootCaption, version);
            } catch (const std::exception& plainError) {
                const QString first = ExceptionText(plainError);
                try {
                    readDeciphered();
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
    // The file is made beside the target and replaces it only once complete. A refusal of the
    // disk (no room, no rights, a read-only disk) is reported in the user's words with the
    // target's name; the previous target stays as it was.
    try {
        platform::fileSystem().writeFileAtomically(fileName, [&](platform::IFile& file) {
            TFileSink sink(file, wrap ? &FEKey : nullptr);
            try {
                TSSDbToXMLWriter writer(&sink, sd, indent);
                ok = writer.WriteToXml(FXmlMap, root->GetChildren(0), QStringLiteral("1.0"), Info, onProgress);
                sink.Finish();
            } catch (const Exception&) {
                if (sink.Failure())
                    throw *sink.Failure();
                throw;
            }
        });
    } catch (const platform::FileSystemError& e) {
        throw EExchangeWriteError(fileName, e.userReason());
    }
    return ok;
}

} // namespace exchange
