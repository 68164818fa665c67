// Small shared building blocks: the text encodings used by the XML reader, the XML writer
// and the text scanner, a keyed (text, integer) list, integer and (integer, double) lists,
// and two tokenizers that split a text at one separator character.
#pragma once

#include "uException.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>
#include <vector>

// Raised for a code page that cannot be converted, and for ranges outside their text or bytes.
class EEncodingError : public Exception {
public:
    using Exception::Exception;
};

// Converts between texts (UTF-16) and bytes. The base class is the system ANSI code page
// (GB18030 through platform::AnsiCodec); derived classes give UTF-16 LE/BE, UTF-8 and other
// code pages. Shared instances live for the whole program and are never freed by callers.
// An empty input gives an empty result in every conversion. Ranged forms check their ranges,
// raise EEncodingError when a range lies outside its text or bytes, and convert the range
// through the whole forms, so a derived class overrides only those.
class Encoding {
public:
    virtual ~Encoding() = default;

    // Bytes of an 8-bit (ANSI) string.
    virtual QByteArray GetBytes(const QByteArray& ansi) const;
    // Writes the bytes of ansi[charIndex, charIndex + charCount) into `bytes` at `byteIndex`,
    // growing `bytes` when it is too short; returns the byte count written (0 for count <= 0).
    virtual int GetBytes(
        const QByteArray& ansi, int charIndex, int charCount, QByteArray& bytes, int byteIndex) const;
    // Bytes of a text.
    virtual QByteArray GetBytes(const QString& text) const;
    // Writes the bytes of text[charIndex, charIndex + charCount) into `bytes` at `byteIndex`,
    // growing `bytes` when it is too short; returns the byte count written (0 for count <= 0).
    virtual int GetBytes(
        const QString& text, int charIndex, int charCount, QByteArray& bytes, int byteIndex) const;
    // 8-bit (ANSI) string of bytes in this encoding.
    virtual QByteArray GetAnsiString(const QByteArray& bytes) const;
    virtual QByteArray GetAnsiString(const QByteArray& bytes, int index, int count) const;
    // Text of bytes in this encoding; malformed sequences become U+FFFD.
    virtual QString GetWideString(const QByteArray& bytes) const;
    virtual QString GetWideString(const QByteArray& bytes, int index, int count) const;
    // Upper bound of the bytes of `charCount` characters, and of the characters of `byteCount` bytes.
    virtual int GetMaxByteCount(int charCount) const;
    virtual int GetMaxCharCount(int byteCount) const;
    // Name of the encoding ("utf-8" for UTF-8, the class name otherwise).
    virtual QString ToString() const;

    QString GetString(const QByteArray& bytes) const { return GetWideString(bytes); }
    QString GetString(const QByteArray& bytes, int index, int count) const
    {
        return GetWideString(bytes, index, count);
    }

    // The shared instances. Default and ASCII are both the ANSI code page.
    static const Encoding* Default();
    static const Encoding* ASCII();
    static const Encoding* Unicode();
    static const Encoding* BigEndianUnicode();
    static const Encoding* UTF8();
    // 1200 Unicode, 1201 BigEndianUnicode, 65001 UTF8, 936 (the ANSI code page) Default; any
    // other code page a CodePageEncoding created on first request and cached. Raises
    // EEncodingError for a code page this system cannot convert.
    static const Encoding* GetEncoding(int codePage);
    // The target's bytes of the source's text of `bytes`; a plain copy when both are the same.
    static QByteArray Convert(const Encoding* source, const Encoding* target, const QByteArray& bytes);
    static QByteArray Convert(
        const Encoding* source, const Encoding* target, const QByteArray& bytes, int index, int count);

protected:
    Encoding() = default;
    // Checks that [index, index + count) lies within `size`; raises EEncodingError otherwise.
    static void CheckRange(qsizetype size, int index, int count);
    // Stores `encoded` into `bytes` at `byteIndex`, growing `bytes` as needed.
    static int Store(const QByteArray& encoded, QByteArray& bytes, int byteIndex);
};

// UTF-16, low byte first.
class UnicodeEncoding : public Encoding {
public:
    using Encoding::GetAnsiString;
    using Encoding::GetBytes;
    using Encoding::GetWideString;
    QByteArray GetBytes(const QByteArray& ansi) const override;
    QByteArray GetBytes(const QString& text) const override;
    QByteArray GetAnsiString(const QByteArray& bytes) const override;
    // byteCount / 2 characters; an odd last byte is ignored.
    QString GetWideString(const QByteArray& bytes) const override;
    int GetMaxByteCount(int charCount) const override;
    int GetMaxCharCount(int byteCount) const override;
    QString ToString() const override;

protected:
    friend class Encoding;
    UnicodeEncoding() = default;
};

// UTF-16, high byte first. Every code unit is decoded, zero units included.
class BigEndianUnicodeEncoding : public UnicodeEncoding {
public:
    using Encoding::GetAnsiString;
    using Encoding::GetBytes;
    using Encoding::GetWideString;
    QByteArray GetBytes(const QString& text) const override;
    QString GetWideString(const QByteArray& bytes) const override;
    QString ToString() const override;

private:
    friend class Encoding;
    BigEndianUnicodeEncoding() = default;
};

// UTF-8 without a byte-order mark.
class UTF8Encoding : public Encoding {
public:
    using Encoding::GetAnsiString;
    using Encoding::GetBytes;
    using Encoding::GetWideString;
    QByteArray GetBytes(const QByteArray& ansi) const override;
    QByteArray GetBytes(const QString& text) const override;
    QByteArray GetAnsiString(const QByteArray& bytes) const override;
    QString GetWideString(const QByteArray& bytes) const override;
    int GetMaxByteCount(int charCount) const override;
    int GetMaxCharCount(int byteCount) const override;
    QString ToString() const override;

private:
    friend class Encoding;
    UTF8Encoding() = default;
};

// Any other Windows code page, converted through iconv under the matching iconv name.
// Characters the code page cannot hold become '?'; malformed bytes become U+FFFD.
class CodePageEncoding : public Encoding {
public:
    // Raises EEncodingError when iconv knows no conversion for `codePage`.
    explicit CodePageEncoding(int codePage);
    using Encoding::GetAnsiString;
    using Encoding::GetBytes;
    using Encoding::GetWideString;
    QByteArray GetBytes(const QByteArray& ansi) const override;
    QByteArray GetBytes(const QString& text) const override;
    QByteArray GetAnsiString(const QByteArray& bytes) const override;
    QString GetWideString(const QByteArray& bytes) const override;
    QString ToString() const override;
    int CodePage() const { return FCodePage; }
    // The iconv name of a Windows code page ("CP1252" for 1252); empty when none is known.
    static QByteArray IconvName(int codePage);

private:
    int FCodePage;
    QByteArray FIconvName;
};

// A list of (text, integer) pairs; once sorted, kept sorted by ordinal key comparison.
class TIntValueStringList {
public:
    void Assign(const TIntValueStringList& source);
    // Appends, or inserts at the sorted position once sorted; returns the index. A key already
    // present in a sorted list raises Exception `String "key" is already in the list`.
    int Add(const QString& s, int code);
    // Inserts at `index` (0..Count); the list is no longer taken as sorted.
    void Insert(int index, const QString& key, int value);
    void Delete(int index);
    void Clear();
    void Sort();
    // Sorted: bisection, `index` is the insertion point when absent. Unsorted: linear, -1 when absent.
    bool Find(const QString& key, int& index) const;
    int IndexOf(const QString& key) const;
    int Count() const { return int(FCodeStrings.size()); }
    bool Sorted() const { return FSorted; }
    const QString& Keys(int index) const { return FCodeStrings.at(CheckedIndex(index)).first; }
    int Values(int index) const { return FCodeStrings.at(CheckedIndex(index)).second; }
    void SetValues(int index, int value) { FCodeStrings.at(CheckedIndex(index)).second = value; }

private:
    size_t CheckedIndex(int index) const;
    std::vector<std::pair<QString, int>> FCodeStrings;
    bool FSorted = false;
};

// A list of 32-bit integers with a comma-separated text form.
class TIntegerList {
public:
    int Add(int val);
    // The index of `val` when present, else adds it.
    int AddOfOnly(int val);
    bool Find(int val, int& index) const;
    int IndexOf(int val) const;
    // Removes the first occurrence; returns its former index or -1.
    int Remove(int val);
    void Delete(int index);
    void Clear() { FItems.clear(); }
    void Sort();
    // '' for an empty list, else the items joined by ",".
    QString CommaText() const;
    // Clears, then adds every ","-separated item that reads as an integer.
    void SetCommaText(const QString& text);
    // Removes the first occurrence of every ","-separated integer of `items`; returns how many.
    int RemoveItems(const QString& items);
    int Items(int index) const { return FItems.at(CheckedIndex(index)); }
    void SetItems(int index, int value) { FItems[CheckedIndex(index)] = value; }
    int Count() const { return int(FItems.size()); }

private:
    qsizetype CheckedIndex(int index) const;
    QList<int> FItems;
};

// A list of (integer key, double value) pairs; once sorted, kept in ascending key order.
class TDoubleValIntList {
public:
    // Appends, or inserts in key order once sorted; a key already present in a sorted list
    // raises Exception `String "5" is already in the list`. Returns the index.
    int Add(int k, double v);
    // Inserts at `index` (0..Count); the list is no longer taken as sorted.
    void Insert(int index, int k, double v);
    void Delete(int index);
    // Removes the first item with that key; returns its former index or -1.
    int Remove(int key);
    void Clear();
    void Sort();
    // Bisection when sorted, linear otherwise; `index` -1 when absent.
    bool Find(int key, int& index) const;
    int IndexOf(int key) const;
    double ValueOf(int key, double def) const;
    int Count() const { return int(FItems.size()); }
    int Keys(int index) const { return FItems.at(CheckedIndex(index)).first; }
    double Values(int index) const { return FItems.at(CheckedIndex(index)).second; }
    // Changing a key gives up the sorted order.
    void SetKeys(int index, int key);
    void SetValues(int index, double value) { FItems.at(CheckedIndex(index)).second = value; }

private:
    size_t CheckedIndex(int index) const;
    std::vector<std::pair<int, double>> FItems;
    bool FSorted = false;
};

// Hands out the items of a text split at one separator character. Iteration ends at the first
// empty item: a leading separator is skipped, two adjacent separators end it.
class IStrSplt {
public:
    virtual ~IStrSplt() = default;
    // Advances to the next item; false when it is empty or the text is exhausted.
    virtual bool NextToken() = 0;
    virtual QString Token() const = 0;
};

// Splits its own copy of a text.
class TStrSplitter : public IStrSplt {
public:
    // `len` -1 means up to the first zero character.
    TStrSplitter(const QChar* data, QChar splitter, qsizetype len = -1);
    TStrSplitter(const QString& data, QChar splitter);
    bool NextToken() override;
    QString Token() const override;

private:
    QString FData;
    QChar FSplitter;
    qsizetype FBufPtr = 0;
    qsizetype FBufEnd = 0;
};

// Splits a caller's text in place. The pointer form reads the caller's memory, which must
// outlive the reader; the string form keeps a reference to the string.
class TStrItemReader : public IStrSplt {
public:
    TStrItemReader(const QChar* data, QChar splitter, qsizetype len = -1);
    TStrItemReader(const QString& data, QChar splitter);
    void SetData(const QChar* data, qsizetype len = -1);
    void SetData(const QString& data);
    bool NextToken() override;
    QString Token() const override;

private:
    QString FStrVal;
    const QChar* FData = nullptr;
    QChar FSplitter;
    qsizetype FLength = 0;
    qsizetype FBufPtr = 0;
    qsizetype FBufEnd = 0;
};
