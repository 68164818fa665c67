// Reading and writing an exchange file through the shared data module.
#include "uExchangeData.h"

#include "uAnsiCodec.h"
#include "uFileSystem.h"
#include "uRegistry.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

namespace exchange {

namespace {

const QString kSettingsKey = QStringLiteral("\\SOFTWARE\\Keltostar\\Tenvora\\Exchange");
const QString kReadError = QStringLiteral("Xml文件读取错误！\r");
const QString kWrongKeyOrDamaged = QStringLiteral("密钥错误或文件已损坏！");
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

// The encodings the text of an exchange file is read in. The format writes UTF-8; a file saved
// elsewhere in UTF-16 or UTF-32 (with a byte-order mark or without) or declared GBK, GB2312 or
// GB18030 is turned into UTF-8 on its way to the reader.
enum class TTextEncoding { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE, Gb18030 };

QString EncodingName(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case TTextEncoding::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case TTextEncoding::Utf16BE:
        return QStringLiteral("UTF-16BE");
    case TTextEncoding::Utf32LE:
        return QStringLiteral("UTF-32LE");
    case TTextEncoding::Utf32BE:
        return QStringLiteral("UTF-32BE");
    case TTextEncoding::Gb18030:
        return QStringLiteral("GB18030");
    }
    return {};
}

// The encoding named in an XML declaration at the start of `head`, lower case; empty without.
QByteArray DeclaredEncoding(QByteArrayView head)
{
    if (!head.trimmed().startsWith("<?xml"))
        return {};
    static const QRegularExpression declaration(
        QStringLiteral("^\\s*<\\?xml[^>]*?encoding\\s*=\\s*[\"']\\s*([A-Za-z0-9._:-]+)\\s*[\"']"));
    const QRegularExpressionMatch match
        = declaration.match(QString::fromLatin1(head.first(std::min<qsizetype>(head.size(), 256))));
    return match.hasMatch() ? match.captured(1).toLower().toLatin1() : QByteArray();
}

// The encoding the first bytes of a text show: its byte-order mark; without one, the zero bytes
// beside its first character, an XML document's '<' or blank (which no text of a one-byte
// encoding has there); otherwise the declaration's GBK, GB2312, GB18030 or CP936, and UTF-8
// for anything else (which the reader checks).
TTextEncoding TextEncodingOf(QByteArrayView head)
{
    if (head.startsWith(QByteArrayView("\x00\x00\xFE\xFF", 4)))
        return TTextEncoding::Utf32BE;
    if (head.startsWith(QByteArrayView("\xFF\xFE\x00\x00", 4)))
        return TTextEncoding::Utf32LE;
    if (head.startsWith("\xFE\xFF"))
        return TTextEncoding::Utf16BE;
    if (head.startsWith("\xFF\xFE"))
        return TTextEncoding::Utf16LE;
    if (head.size() >= 4) {
        const auto opening = [&](int i) { return head[i] != '\0' && std::strchr("< \t\r\n", head[i]); };
        const auto zero = [&](int i) { return head[i] == '\0'; };
        if (zero(0) && zero(1) && zero(2) && opening(3))
            return TTextEncoding::Utf32BE;
        if (opening(0) && zero(1) && zero(2) && zero(3))
            return TTextEncoding::Utf32LE;
        if (zero(0) && opening(1))
            return TTextEncoding::Utf16BE;
        if (opening(0) && zero(1))
            return TTextEncoding::Utf16LE;
    }
    const QByteArray declared = DeclaredEncoding(head);
    if (declared == "gbk" || declared == "gb2312" || declared == "gb18030" || declared == "cp936")
        return TTextEncoding::Gb18030;
    return TTextEncoding::Utf8;
}

int UnitSize(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE:
        return 2;
    case TTextEncoding::Utf32LE:
    case TTextEncoding::Utf32BE:
        return 4;
    default:
        return 1;
    }
}

// The code unit (UTF-16) or scalar (UTF-32) of `size` bytes at `p`.
char32_t UnitAt(const char* p, int size, bool bigEndian)
{
    char32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= char32_t(static_cast<unsigned char>(p[bigEndian ? size - 1 - i : i])) << (8 * i);
    return value;
}

bool IsBigEndian(TTextEncoding encoding)
{
    return encoding == TTextEncoding::Utf16BE || encoding == TTextEncoding::Utf32BE;
}

// Whether `block`, the first bytes of a file in `encoding`, is the start of an XML document's
// text: characters a document may hold, and after a byte-order mark and blanks a '<'; where
// only zero bytes told a wide encoding, nothing but ASCII (nearly every pair of bytes is some
// UTF-16 character). Zero bytes that fill up the last block of an enciphered file may follow.
// Random bytes (a file deciphered with another key) pass with a chance of about one in ten
// million.
bool BeginsAsXmlText(QByteArrayView block, TTextEncoding encoding)
{
    QString text;
    const int unit = UnitSize(encoding);
    if (unit == 1) {
        // A GB file is known by its declaration, whose first bytes are ASCII.
        QStringDecoder decoder(QStringConverter::Utf8);
        text = decoder(block);
        if (decoder.hasError())
            return false;
    } else {
        for (qsizetype i = 0; i + unit <= block.size(); i += unit) {
            const char32_t value = UnitAt(block.data() + i, unit, IsBigEndian(encoding));
            if (value > 0x10FFFF)
                return false;
            text += QStringView(QChar::fromUcs4(value));
        }
    }
    while (!text.isEmpty() && text.back().isNull())
        text.chop(1);
    // A pair cut by the block's end leaves its first half alone at the end.
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    if (XmlForbiddenCount(text) > 0)
        return false;
    const bool marked = text.startsWith(QChar(0xFEFF));
    if (unit > 1 && !marked
        && std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x7F; }))
        return false;
    qsizetype i = marked ? 1 : 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n'))
        ++i;
    return i < text.size() && text[i] == u'<';
}

// Text of another encoding turned into UTF-8 for the reader, a piece at a time. Bytes that do
// not read in the encoding end the reading: the read fails, and Fault() says where in the file.
class TUtf8Device final : public QIODevice {
public:
    // `sourceSize`: the size of the inner device's bytes.
    TUtf8Device(QIODevice& inner, TTextEncoding encoding, int64_t sourceSize)
        : FInner(inner)
        , FEncoding(encoding)
        , FMaxSize(std::max<int64_t>(1, sourceSize / 2 * 3 + 3))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // The most bytes the text can take in UTF-8: each character at most half as many again,
    // and a byte-order mark. The reader ends at the text's end, not here.
    qint64 size() const override { return FMaxSize; }
    // Why the text could not be read; empty when it could (or the inner device failed).
    const QString& Fault() const { return FFault; }
    // The bytes of the inner device read so far.
    int64_t SourcePosition() const { return FConsumed + FIn.size(); }

protected:
    qint64 writeData(const char*, qint64) override { return -1; }
    qint64 readData(char* data, qint64 maxSize) override
    {
        while (FOutPos == FOut.size()) {
            if (FFailed)
                return -1;
            if (FInnerDone)
                return 0;
            Refill();
        }
        const qint64 n = std::min<qint64>(maxSize, FOut.size() - FOutPos);
        std::memcpy(data, FOut.constData() + FOutPos, size_t(n));
        FOutPos += n;
        return n;
    }

private:
    static constexpr qsizetype Chunk = qsizetype(1) << 16;

    void Fail(const QString& text)
    {
        FFailed = true;
        setErrorString(text);
    }
    void FailAt(int64_t offset)
    {
        FFault
            = QStringLiteral("第%1字节处：不是有效的%2编码！").arg(offset + 1).arg(EncodingName(FEncoding));
        Fail(FFault);
    }
    // Reads the next piece of the inner device and turns the whole characters it completes into
    // UTF-8; a character cut by the piece's end waits for the next one.
    void Refill()
    {
        FOut.clear();
        FOutPos = 0;
        const qsizetype held = FIn.size();
        FIn.resize(held + Chunk);
        const qint64 got = FInner.read(FIn.data() + held, Chunk);
        if (got < 0) {
            Fail(FInner.errorString());
            return;
        }
        FIn.resize(held + qsizetype(got));
        FInnerDone = got == 0;
        const QString text = UnitSize(FEncoding) == 1 ? TakeGb18030() : TakeUnits();
        if (FFailed)
            return;
        if (FInnerDone && !FIn.isEmpty()) {
            FailAt(FConsumed);
            return;
        }
        FOut = text.toUtf8();
    }
    QString TakeUnits()
    {
        const int unit = UnitSize(FEncoding);
        const bool bigEndian = IsBigEndian(FEncoding);
        const qsizetype units = FIn.size() / unit;
        QString text;
        text.reserve(units);
        qsizetype i = 0;
        for (; i < units; ++i) {
            const char32_t value = UnitAt(FIn.constData() + i * unit, unit, bigEndian);
            if (unit == 4) {
                if (value > 0x10FFFF || QChar::isSurrogate(value)) {
                    FailAt(FConsumed + i * unit);
                    return {};
                }
                text += QStringView(QChar::fromUcs4(value));
                continue;
            }
            if (QChar::isHighSurrogate(value)) {
                if (i + 1 == units && !FInnerDone)
                    break; // its other half comes with the next piece
                if (i + 1 == units
                    || !QChar::isLowSurrogate(UnitAt(FIn.constData() + (i + 1) * unit, unit, bigEndian))) {
                    FailAt(FConsumed + i * unit);
                    return {};
                }
                text += QChar(char16_t(value));
                text += QChar(char16_t(UnitAt(FIn.constData() + ++i * unit, unit, bigEndian)));
                continue;
            }
            if (QChar::isLowSurrogate(value)) {
                FailAt(FConsumed + i * unit);
                return {};
            }
            text += QChar(char16_t(value));
        }
        Consume(i * unit);
        return text;
    }
    QString TakeGb18030()
    {
        // Until the end, the last three bytes wait: they may begin a character the next piece
        // completes. Every character before them is judged whole.
        const qsizetype limit = FInnerDone ? FIn.size() : std::max<qsizetype>(0, FIn.size() - 3);
        const QByteArray whole = platform::AnsiCodec::truncateBytes(FIn, limit);
        const QString text = platform::AnsiCodec::decode(whole);
        // A sequence that does not read became U+FFFD; the code page encodes every character it
        // reads back to the same bytes, so the first difference is the sequence at fault.
        if (text.contains(QChar::ReplacementCharacter)) {
            const QByteArray again = platform::AnsiCodec::encode(text);
            if (again != whole) {
                qsizetype bad = 0;
                while (bad < whole.size() && bad < again.size() && whole[bad] == again[bad])
                    ++bad;
                FailAt(FConsumed + bad);
                return {};
            }
        }
        Consume(whole.size());
        return text;
    }
    void Consume(qsizetype count)
    {
        FIn.remove(0, count);
        FConsumed += count;
    }

    QIODevice& FInner;
    TTextEncoding FEncoding;
    int64_t FMaxSize;
    QByteArray FIn; // bytes read, not yet turned into text
    QByteArray FOut;
    qsizetype FOutPos = 0;
    int64_t FConsumed = 0;
    bool FInnerDone = false;
    bool FFailed = false;
    QString FFault;
};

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

void TExchangeData::ReadStream(QIODevice* stream, int64_t maxTextBytes, QString& Info,
    const TOnXmlProgress& onProgress, bool getRootOnly, QString* rootCaption, QString* version)
{
    TXmlToSSDbReader reader(stream, sd, FRules.Map);
    TVtXmlLimits limits = FSettings.XmlLimits;
    limits.MaxTotalBytes = maxTextBytes;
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
    // One pass over the source, deciphered on the way with `key` when given and turned into
    // UTF-8 from `encoding`: no image of the whole file is held. A failure of the source itself
    // (a damaged archive entry) or of its text (bytes that do not read in its encoding) is the
    // one reported.
    const auto readPass = [&](const TAESExpandedKey128* key, TTextEncoding encoding) {
        const std::unique_ptr<QIODevice> bytes = source.Open();
        TReadDevice device(*bytes, source.Size(), key, FRules.DecipherError);
        if (encoding == TTextEncoding::Utf8) {
            try {
                ReadStream(
                    &device, FSettings.MaxFileSize, Info, onProgress, getRootOnly, rootCaption, version);
            } catch (...) {
                source.RaiseFault(*bytes);
                throw;
            }
            return;
        }
        TUtf8Device text(device, encoding, source.Size());
        // The progress follows the file's bytes, not those of its UTF-8 text.
        const int64_t size = std::max<int64_t>(1, source.Size());
        TOnXmlProgress progress;
        if (onProgress)
            progress = [&](int) { onProgress(int(text.SourcePosition() * 100 / size)); };
        // Every character takes at most half as many bytes again in UTF-8.
        const int64_t maxTextBytes = FSettings.MaxFileSize / 2 * 3 + 3;
        // The reader counts the bytes of the UTF-8 text; its places are said to be so.
        const QString counted
            = QStringLiteral("（文件是%1编码，以上字节位置按其UTF-8文本计）").arg(EncodingName(encoding));
        try {
            ReadStream(&text, maxTextBytes, Info, progress, getRootOnly, rootCaption, version);
        } catch (const XmlException& e) {
            source.RaiseFault(*bytes);
            if (!text.Fault().isEmpty())
                throw XmlException(text.Fault());
            throw XmlException(e.Message() + counted, e.Offset(), e.ByteOffset());
        } catch (const std::exception& e) {
            source.RaiseFault(*bytes);
            throw Exception(ExceptionText(e) + counted);
        }
    };
    try {
        if (!sd.Active())
            Init();
        const int64_t size = source.Size();
        if (size > FSettings.MaxFileSize)
            throw Exception(QStringLiteral("文件大小超过允许的%1 MB！").arg(FSettings.MaxFileSize >> 20));
        // The first bytes, enough for an XML declaration: a device may hand them in pieces.
        QByteArray head(256, '\0');
        {
            const std::unique_ptr<QIODevice> bytes = source.Open();
            qsizetype got = 0;
            while (got < head.size()) {
                const qint64 n = bytes->read(head.data() + got, head.size() - got);
                if (n <= 0)
                    break;
                got += qsizetype(n);
            }
            head.truncate(got);
        }
        // Content enciphered with this key begins as XML text once deciphered, in whichever
        // encoding it shows then; content enciphered with another key almost never does.
        const bool fitsCipher = size > 0 && size % 16 == 0;
        const QByteArray deciphered
            = fitsCipher && head.size() >= 16 ? Decipher(head.first(head.size() / 16 * 16)) : QByteArray();
        const TTextEncoding decipheredEncoding = TextEncodingOf(deciphered);
        const bool deciphersToXml
            = !deciphered.isEmpty() && BeginsAsXmlText(deciphered.first(16), decipheredEncoding);
        const TTextEncoding plainEncoding = TextEncodingOf(head);
        const bool plainText
            = BeginsAsXmlText(head.first(std::min<qsizetype>(head.size(), 16)), plainEncoding);
        // A file whose first or second character is '<' looks plain too (the second allows a
        // byte-order mark).
        const QString start = QString::fromUtf8(head.first(std::min<qsizetype>(head.size(), 10)));
        const bool plain = plainText
            || (!deciphersToXml
                && (start.startsWith(QLatin1Char('<')) || start.mid(1, 1) == QLatin1String("<")));
        const auto readDeciphered = [&] {
            if (!deciphersToXml)
                throw Exception(FRules.DecipherError + QLatin1Char('\r') + kWrongKeyOrDamaged);
            try {
                readPass(&FDKey, decipheredEncoding);
            } catch (const XmlException& e) {
                throw Exception(kWrongKeyOrDamaged + QLatin1Char('\r') + e.Message());
            }
        };
        if (!plain) {
            readDeciphered();
        } else {
            try {
                readPass(nullptr, plainEncoding);
            } catch (const std::exception& plainError) {
                const QString first = ExceptionText(plainError);
                QString second;
                try {
                    readDeciphered();
                    return !getRootOnly;
                } catch (const std::exception& decipheredError) {
                    second = ExceptionText(decipheredError);
                }
                // Bytes that are no text after their '<', of a size an enciphered file has, were
                // enciphered with another key or damaged: what the plain read met is no help.
                if (!plainText && fitsCipher)
                    throw Exception(second);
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
