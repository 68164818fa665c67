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
const QString kReadError = QStringLiteral("Xml文件读取错误！\r");
const QString kWrongKeyOrDamaged = QStringLiteral("密钥错误或文件已损坏！");
const QString kWideText = QStringLiteral("文件是%1编码的文本，不是UTF-8编码！");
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

// Whether deciphered bytes begin as an XML document does: a byte-order mark and blanks at
// most before the first '<'.
bool BeginsLikeXml(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    for (char c : bytes) {
        if (c == '<')
            return true;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

// The Unicode encoding wider than a byte that the first bytes of a text show: its byte-order
// mark, or without one the zero bytes beside its first character, an XML document's '<' or
// blank (which UTF-8 text never has there). Empty for any other start, UTF-8 among them.
QString WideEncodingOf(QByteArrayView head)
{
    if (head.startsWith(QByteArrayView("\x00\x00\xFE\xFF", 4)))
        return QStringLiteral("UTF-32BE");
    if (head.startsWith(QByteArrayView("\xFF\xFE\x00\x00", 4)))
        return QStringLiteral("UTF-32LE");
    if (head.startsWith("\xFE\xFF"))
        return QStringLiteral("UTF-16BE");
    if (head.startsWith("\xFF\xFE"))
        return QStringLiteral("UTF-16LE");
    if (head.size() < 4)
        return {};
    const auto opening = [&](int i) { return head[i] != '\0' && std::strchr("< \t\r\n", head[i]); };
    const auto zero = [&](int i) { return head[i] == '\0'; };
    if (zero(0) && zero(1) && zero(2) && opening(3))
        return QStringLiteral("UTF-32BE");
    if (opening(0) && zero(1) && zero(2) && zero(3))
        return QStringLiteral("UTF-32LE");
    if (zero(0) && opening(1))
        return QStringLiteral("UTF-16BE");
    if (opening(0) && zero(1))
        return QStringLiteral("UTF-16LE");
    return {};
}

// A file read from its start in the pieces the reader above asks for. A failed read is
// answered with -1 and its reason as the device's error text.
class TFileDevice final : public QIODevice {
public:
    explicit TFileDevice(std::unique_ptr<platform::IFile> file)
        : FFile(std::move(file))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 writeData(const char*, qint64) override { return -1; }
    qint64 readData(char* data, qint64 maxSize) override
    {
        try {
            const int64_t got = FFile->readAt(FPos, data, maxSize);
            FPos += got;
            return got;
        } catch (const std::exception& e) {
            setErrorString(ExceptionText(e));
            return -1;
        }
    }

private:
    std::unique_ptr<platform::IFile> FFile;
    int64_t FPos = 0;
};

class TFileSource final : public TExchangeSource {
public:
    explicit TFileSource(const QString& fileName)
        : FFileName(fileName)
    {
    }
    std::unique_ptr<QIODevice> Open() const override
    {
        return std::make_unique<TFileDevice>(
            platform::fileSystem().open(FFileName, platform::OpenMode::ReadOnly));
    }
    int64_t Size() const override
    {
        if (FSize < 0)
            FSize = platform::fileSystem().open(FFileName, platform::OpenMode::ReadOnly)->size();
        return FSize;
    }

private:
    QString FFileName;
    mutable int64_t FSize = -1;
};

// The bytes of a source as the XML reader takes them: of the size the source states (for the
// reader's progress), deciphered on the way when a key is given, each 16-byte block on its own.
// Bytes that end in a part of a block cannot be enciphered content: the read fails with
// `decipherError` as the device's error text.
class TReadDevice final : public QIODevice {
public:
    TReadDevice(QIODevice& inner, int64_t size, const TAESExpandedKey128* key, QString decipherError)
        : FInner(inner)
        , FSize(size)
        , FKey(key)
        , FDecipherError(std::move(decipherError))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return FSize; }

protected:
    qint64 writeData(const char*, qint64) override { return -1; }
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (!FKey)
            return Forward(FInner.read(data, maxSize));
        if (FPlainPos == FPlain.size() && !Refill())
            return FFailed ? -1 : 0;
        const qint64 n = std::min<qint64>(maxSize, FPlain.size() - FPlainPos);
        std::memcpy(data, FPlain.constData() + FPlainPos, size_t(n));
        FPlainPos += n;
        return n;
    }

private:
    static constexpr qsizetype Chunk = qsizetype(1) << 16;

    qint64 Forward(qint64 got)
    {
        if (got < 0)
            Fail(FInner.errorString());
        return got;
    }
    void Fail(const QString& text)
    {
        FFailed = true;
        setErrorString(text);
    }
    // Deciphers the next chunk of the inner device into FPlain; false at its end or on failure
    // (with the error text set).
    bool Refill()
    {
        FPlain.resize(Chunk);
        FPlainPos = 0;
        qsizetype done = 0;
        while (done < Chunk) {
            const qint64 got = FInner.read(FPlain.data() + done, Chunk - done);
            if (got < 0) {
                FPlain.clear();
                Forward(got);
                return false;
            }
            if (got == 0)
                break;
            done += qsizetype(got);
        }
        FPlain.resize(done);
        if (done % 16 != 0) {
            FPlain.clear();
            Fail(FDecipherError);
            return false;
        }
        AesDecryptBufferEcb(reinterpret_cast<uint8_t*>(FPlain.data()), done, *FKey);
        return done > 0;
    }

    QIODevice& FInner;
    int64_t FSize;
    const TAESExpandedKey128* FKey;
    QString FDecipherError;
    QByteArray FPlain;
    qsizetype FPlainPos = 0;
    bool FFailed = false;
};

} // namespace

std::unique_ptr<TExchangeSource> FileSource(const QString& fileName)
{
    return std::make_unique<TFileSource>(fileName);
}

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
    TVtXmlLimits limits = FSettings.XmlLimits;
    limits.MaxTotalBytes = FSettings.MaxFileSize;
    reader.SetLimits(limits);
    if (getRootOnly) {
        QString ver;
        const QString caption = reader.ReadRootCaption(ver);
        if (rootCaption)
            *rootCaption = caption;
        if (version)
            *version = ver;
        return;
    }
    reader.ReadToDb(FXmlMap, RootRow(), Info, onProgress);
    FReadHints = reader.Hints();
}

bool TExchangeData::ReadFromXml(const QString& fileName, QString& Info, const TOnXmlProgress& onProgress,
    bool getRootOnly, QString* rootCaption, QString* version)
{
    return ReadFromXml(*FileSource(fileName), Info, onProgress, getRootOnly, rootCaption, version);
}

bool TExchangeData::ReadFromXml(const TExchangeSource& source, QString& Info,
    const TOnXmlProgress& onProgress, bool getRootOnly, QString* rootCaption, QString* version)
{
    Info.clear();
    FReadHints.clear();
    // One pass over the source, deciphered on the way with `key` when given: no image of the
    // whole file is held. A failure of the source itself (a damaged archive entry) is the one
    // reported.
    const auto readPass = [&](const TAESExpandedKey128* key) {
        const std::unique_ptr<QIODevice> bytes = source.Open();
        TReadDevice device(*bytes, source.Size(), key, FRules.DecipherError);
        try {
            ReadStream(&device, Info, onProgress, getRootOnly, rootCaption, version);
        } catch (...) {
            source.RaiseFault(*bytes);
            throw;
        }
    };
    try {
        if (!sd.Active())
            Init();
        const int64_t size = source.Size();
        if (size > FSettings.MaxFileSize)
            throw Exception(QStringLiteral("文件大小超过允许的%1 MB！").arg(FSettings.MaxFileSize >> 20));
        QByteArray head(16, '\0');
        head.truncate(std::max<qint64>(0, source.Open()->read(head.data(), head.size())));
        const QString text = QString::fromUtf8(head.first(std::min<qsizetype>(head.size(), 10)));
        const bool plain = text.startsWith(QLatin1Char('<')) || text.mid(1, 1) == QLatin1String("<");
        // Enciphered content begins like XML once deciphered; anything else was enciphered
        // with another key, or is no enciphered file at all.
        const bool deciphersToXml
            = size > 0 && size % 16 == 0 && head.size() >= 16 && BeginsLikeXml(Decipher(head));
        // Text in another encoding is neither: it is named before any read, whose messages
        // would quote its zero bytes.
        if (const QString wide = WideEncodingOf(head); !wide.isEmpty() && !deciphersToXml)
            throw Exception(kWideText.arg(wide));
        const auto readDeciphered = [&] {
            if (!deciphersToXml)
                throw Exception(FRules.DecipherError + QLatin1Char('\r') + kWrongKeyOrDamaged);
            try {
                readPass(&FDKey);
            } catch (const XmlException& e) {
                throw Exception(kWrongKeyOrDamaged + QLatin1Char('\r') + e.Message());
            }
        };
        if (!plain) {
            readDeciphered();
        } else {
            try {
                readPass(nullptr);
            } catch (const std::exception& plainError) {
                const QString first = ExceptionText(plainError);
                QString second;
                try {
                    readDeciphered();
                    return !getRootOnly;
                } catch (const std::exception& decipheredError) {
                    second = ExceptionText(decipheredError);
                }
                // A plain-looking file that is no enciphered one either: the plain read's
                // cause is what the user needs.
                if (second.startsWith(FRules.DecipherError))
                    second = FRules.DecipherError;
                throw Exception(FRules.PlainCauseFirst ? first + QLatin1Char('\r') + second
                                                       : second + QLatin1Char('\r') + first);
            }
        }
    } catch (const std::exception& e) {
        throw Exception(kReadError + ExceptionText(e));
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
