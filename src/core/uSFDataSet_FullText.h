// Full-text indexes of a database: the index directory, the term splitter, posting lists,
// building an index over rows and the ranked search. Where the term dictionary and the
// posting blobs live is the store's business (IFullTextStore): the database keeps them in
// its "FullTextHash", "FullTextItem" and "FullTextData" streams, tests in memory.
#pragma once

#include "uException.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

class TCustomSDataSet;
class TSBaseRowItem;
class TFiledHashTable;
class TSDSRecordStream;

constexpr int MaxFullTextIndexes = 255;
constexpr int MaxFullTextTerms = 255; // terms taken from one text
constexpr int MaxFullTextQueryTerms = 48;
constexpr uint16_t FullTextTermWeight = 10;
constexpr int FullTextIndexNameLength = 64;
constexpr QChar FullTextCodeSeparator = QChar(13);

// The index directory: index names (at most 64 characters) to two-digit upper-case
// hexadecimal codes, and the codes freed by deleted indexes.
class TFTIndexInfo {
public:
    // The code of `indexName`. A missing one is created when `createIfNotExist`: the first
    // freed code, else the count + 1 in hexadecimal. Raises "Index Name can not be null."
    // and "Max Index Count Reached: 255.". Empty when missing and not created.
    QString GetFTCode(const QString& indexName, bool createIfNotExist);
    QString GetValues(const QString& indexName) const; // the code, or empty
    void DeleteIndex(const QString& indexName);
    void Clear();
    // Index names in the directory's order.
    QStringList Names() const;
    int Count() const { return int(FEntries.size()); }
    const QByteArray& DelChain() const { return FDelChain; }

    // The directory blob: count, entries of (length byte + 64 bytes name, length byte +
    // 2 bytes code), the length of the freed-code chain and the chain.
    QByteArray SerializeToStream() const;
    // Reads a directory blob; a malformed one raises the damaged-file error and leaves the
    // directory unchanged.
    void LoadFromStream(const QByteArray& data);

    int32_t FRecNo = -1; // the directory's blob in "BlobData"
    bool FEdited = false;

private:
    struct Entry {
        QString Name;
        QString Code;
    };
    std::vector<Entry> FEntries;
    QByteArray FDelChain; // codes separated by ";"
};

struct TFullTextTerm {
    QString Text; // code + #13 + term
    bool NewSegment = false; // the term follows a segment separator
    uint16_t Weight = 0;
};

// The ordered terms of one text.
struct TFullTextTerms {
    std::vector<TFullTextTerm> Items;
    int Segments = 1; // the segment counter after splitting
};

// Splits `text` into the terms of the index `code`: runs of ASCII letters (with '<' and
// '>'), runs of digits (with '.'), and every other character that is not a separator as a
// term of its own. Letters are lower-cased (ASCII only). At most 255 terms.
TFullTextTerms SplitTerms(const QString& code, const QString& text);

// One posting: the row, the 1-based position of the term in the row's text, and the
// number of terms of that text. Stored as 6 bytes, sorted by row, then position.
struct TFullTextPosting {
    int32_t ObjId;
    uint8_t Pos;
    uint8_t Terms;
    friend bool operator==(const TFullTextPosting&, const TFullTextPosting&) = default;
};

QByteArray EncodePostings(const std::vector<TFullTextPosting>& postings);
// Reads a posting blob, checking its length and order; garbage raises the damaged-file error.
std::vector<TFullTextPosting> DecodePostings(QByteArrayView blob);
// Inserts in order; false when the same row and position is there already.
bool InsertPosting(std::vector<TFullTextPosting>& postings, const TFullTextPosting& posting);

#pragma pack(push, 1)
// One matching row of a search (20 bytes).
struct TFullTextSearchData {
    int32_t ObjId;
    uint16_t Weight; // sum of the weights of the query terms found
    uint8_t Terms; // number of terms of the row's text
    uint8_t SPos; // number of the last query term found
    uint8_t DPos[9]; // positions of that term kept for the adjacency test
    uint8_t DPosLen;
    uint16_t SeqWeight; // adjacency bonus
};
#pragma pack(pop)
static_assert(sizeof(TFullTextSearchData) == 20);

struct TSearchExtraData {
    int TermCount = 0;
    int Segment = 0;
};

// The matching rows of a search, sorted by ObjId, in segments of at most 256 records so
// that inserting among many thousands stays cheap.
class TFullTextSearchDynList {
public:
    static constexpr int SegmentCapacity = 256;

    struct TFullTextSearchResult {
        int Idx = 0; // segment
        int SegIdx = 0; // index within the segment
    };

    int Count() const { return FCount; }
    int SegmentCount() const { return int(FIdxSegList.size()); }
    // Adds a copy of `data` at `pos` (or at the very end with `appendOnly`); `pos` comes
    // back naming the record's place.
    void DoAdd(const TFullTextSearchData& data, TFullTextSearchResult& pos, bool appendOnly);
    // Looks for `value` from `from` on; `res` is the record or the insertion point.
    bool Find(int32_t value, TFullTextSearchResult& res, TFullTextSearchResult from) const;
    TFullTextSearchData& GetItems(const TFullTextSearchResult& at);
    // The records best first: score (Weight + 2 × SeqWeight) descending, then the distance
    // of their term count to the query's, then `place` of their ObjId ascending (the ObjId
    // itself without one). Records whose place is negative are left out.
    std::vector<const TFullTextSearchData*> Ranked(
        const TSearchExtraData& extra, const std::function<int64_t(int32_t objId)>& place = {}) const;

private:
    std::deque<TFullTextSearchData> FData; // stable storage
    std::vector<std::vector<TFullTextSearchData*>> FIdxSegList;
    int FCount = 0;
};

// Where an index's term dictionary and posting lists are kept.
class IFullTextStore {
public:
    virtual ~IFullTextStore() = default;
    // Whether the term dictionary can be used; building needs it.
    virtual bool Active() const = 0;
    // The term's weight and postings; false when the dictionary has no such term.
    virtual bool FindTerm(const QString& term, uint16_t& weight, std::vector<TFullTextPosting>& postings) = 0;
    // Removes every term starting with `prefix` with its postings.
    virtual void RemoveTerms(const QString& prefix) = 0;
    // Adds or replaces a term.
    virtual void PutTerm(const QString& term, uint16_t weight, const std::vector<TFullTextPosting>& postings)
        = 0;
    // Removes every term of every index.
    virtual void Reset() = 0;
    // Brackets a build, so the store can work on in-memory copies and write them back at
    // the end, also after an error.
    virtual void BeginBuild() { }
    virtual void EndBuild() { }
};

// A store held in memory; terms are keyed by their canonical name (cut to 32 bytes).
class TMemFullTextStore final : public IFullTextStore {
public:
    bool Active() const override { return FActive; }
    void SetActive(bool active) { FActive = active; }
    bool FindTerm(const QString& term, uint16_t& weight, std::vector<TFullTextPosting>& postings) override;
    void RemoveTerms(const QString& prefix) override;
    void PutTerm(
        const QString& term, uint16_t weight, const std::vector<TFullTextPosting>& postings) override;
    void Reset() override { FTerms.clear(); }
    int TermCount() const { return int(FTerms.size()); }

private:
    struct Item {
        uint16_t Weight;
        QByteArray Postings;
    };
    bool FActive = true;
    std::map<QString, Item> FTerms;
};

// The store of a database file: the term dictionary is the field hash table over the
// "FullTextHash" buckets and "FullTextItem" items (weight and posting blob per term), the
// posting lists are blobs of "FullTextData" (through "IdxOfBlob" when that is given).
// Nothing is owned; the streams must outlive the store.
class TSFFullTextStore final : public IFullTextStore {
public:
    // Posting blobs longer than this are taken for damage.
    static constexpr int64_t MaxPostingBytes = int64_t(6) * 255 * 16 * 1024 * 1024;

    TSFFullTextStore(
        TFiledHashTable& dictionary, TSDSRecordStream* data, TSDSRecordStream* blobIndex = nullptr)
        : FDictionary(dictionary)
        , FData(data)
        , FBlobIndex(blobIndex)
    {
    }
    bool Active() const override;
    bool FindTerm(const QString& term, uint16_t& weight, std::vector<TFullTextPosting>& postings) override;
    void RemoveTerms(const QString& prefix) override;
    void PutTerm(
        const QString& term, uint16_t weight, const std::vector<TFullTextPosting>& postings) override;
    void Reset() override;
    // The canonical names of every term in the dictionary.
    QStringList TermNames();
    // Removes one term and frees its posting blob; false when absent.
    bool RemoveTerm(const QString& term);

private:
    void FreeBlob(int32_t blob);

    TFiledHashTable& FDictionary;
    TSDSRecordStream* FData;
    TSDSRecordStream* FBlobIndex;
};

// The full-text indexes of one database.
class TFullTextIndexes {
public:
    // Called after each indexed row: the row, the count so far; set `stop` to end the build.
    using TBuildProgress = std::function<void(TSBaseRowItem* row, int count, bool& stop)>;
    // The number a row is known by in the postings; a negative one leaves the row out.
    using TRowNumber = std::function<int32_t(TSBaseRowItem* row)>;
    // The place of the row a posting number stands for, in the order that ranks rows of equal
    // score; negative when the number stands for no row (any more).
    using TRowPlace = std::function<int64_t(int32_t number)>;

    explicit TFullTextIndexes(IFullTextStore& store)
        : FStore(store)
    {
    }

    TFTIndexInfo& Info() { return FInfo; }
    const TFTIndexInfo& Info() const { return FInfo; }
    // Replaces the row numbering of later builds (by default a row's Id()).
    void SetRowNumber(TRowNumber rowNumber) { FRowNumber = std::move(rowNumber); }

    // (Re)builds `indexName` over the rows below `from` (the root of `dataSet` when null).
    // `fields`: groups separated by ";", each a class name and its field names separated by
    // ",". Raises "Can not Build FullText Index without FullTextHash activation.",
    // "Build FullTextIndex Params Error.", "Class: X not found.", "Field: X.Y not found.".
    void BuildFullTextIndex(const QString& indexName, const QString& fields, TCustomSDataSet& dataSet,
        TSBaseRowItem* from, const TBuildProgress& progress = {});
    // Row numbers best first; empty when the index does not exist or nothing matches, and when
    // the query's full score is not positive. Rows of equal score rank by `place` (by number
    // without one); numbers without a place are passed over: they neither count toward
    // maxResultCount nor end the scan.
    std::vector<int32_t> FullTextSearch(const QString& indexName, const QString& text, uint16_t minMatch,
        uint16_t maxResultCount, const TRowPlace& place = {});
    void DeleteFulltextIndex(const QString& indexName);
    void ResetFulltextIndex();
    // Index names separated by ";".
    QString GetFulltextIndexNames() const { return FInfo.Names().join(QLatin1Char(';')); }

private:
    void RequireActiveStore() const;
    void ResetIndexData(const QString& code);
    // Runs `work` between the store's BeginBuild and EndBuild, ending the build also on an error.
    void InBuild(const std::function<void()>& work);
    void BuildIndexData(const QString& code, const QString& fields, TCustomSDataSet& dataSet,
        TSBaseRowItem* from, const TBuildProgress& progress);

    IFullTextStore& FStore;
    TFTIndexInfo FInfo;
    TRowNumber FRowNumber;
};
