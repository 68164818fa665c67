// Full-text indexes: directory, splitter, postings, build and ranked search.
#include "uSFDataSet_FullText.h"

#include "uAnsiCodec.h"
#include "uSFile.h"
#include "uSFileStream.h"
#include "uSFiledHash.h"
#include "uSSDataSet.h"
#include "uSimpleHash.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace {

// Keeps term indexes over dataset rows and answers ranked searches on them. The directory gives an
// index name a short code, and SplitTerms puts that code before each term, so that several indexes
// can share one term store. A build walks the rows, collects a sorted posting list per term and
// writes each list once; a search splits the query the same way, merges the posting lists by
// object id into a dynamic list and ranks it. Postings must stay sorted by object and position,
// because decoding rejects anything else and the merge moves forward through the ids.
const QString kDamaged = QStringLiteral("Bad FullText Index Data.\r文件不可识别或已损坏！");

// Characters beyond ASCII that separate terms instead of being terms.
bool isWideSeparator(char32_t c)
{
    // The binary search needs this list in ascending order; a new code point must go in at its
    // sorted place or lookups will miss.
    static const char32_t list[] = {168, 176, 177, 183, 215, 247, 934, 936, 937, 948, 949, 952, 955, 961, 963,
        966, 967, 968, 969, 8212, 8216, 8217, 8220, 8221, 8230, 8240, 8451, 8470, 12289, 12290, 12298, 12299,
        12304, 12305, 65281, 65283, 65285, 65286, 65288, 65289, 65291, 65292, 65295, 65306, 65307, 65309,
        65311, 65312, 65343, 65344, 65374, 65509};
    return std::binary_search(std::begin(list), std::end(list), c);
}

// Separators that also begin a new segment of the text.
bool startsSegment(char32_t c)
{
    // Asked only about characters already found to be separators. Others, such as a tab, end a
    // term but leave the next one in the same segment.
    return c == 13 || c == ' ' || c == ',' || c == ';' || c == 12289 || c == 12290 || c == 65292
        || c == 65307;
}

bool isAsciiLetter(char32_t c)
{
    // Angle brackets count as letters, so "<b>" stays one term instead of being cut down to "b".
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '<' || c == '>';
}

// Writes a length byte and then exactly width bytes, padded with zeros, because LoadFromStream
// finds its fields at fixed offsets.
void writeShortString(QByteArray& out, const QString& text, int width)
{
    QByteArray bytes = text.toLatin1().left(width); // names are stored as their own bytes
    out.append(char(bytes.size()));
    bytes.resize(width, '\0');
    out.append(bytes);
}

} // namespace

// ---- directory

QString TFTIndexInfo::GetFTCode(const QString& indexName, bool createIfNotExist)
{
    // Looks the name up and, if asked to, gives it a code: a released one first, otherwise the
    // next number. With nine entries and no released codes the new one is "0A".
    if (indexName.isEmpty())
        throw Exception(QStringLiteral("Index Name can not be null."));
    const QString code = GetValues(indexName);
    if (!code.isEmpty() || !createIfNotExist)
        return code;
    QString newCode;
    if (!FDelChain.isEmpty()) {
        // Takes the oldest released code: "03;07" yields "03" and leaves "07" in the chain.
        QList<QByteArray> codes = FDelChain.split(';');
        newCode = QString::fromLatin1(codes.takeFirst());
        FDelChain = codes.join(';');
    } else {
        if (Count() >= MaxFullTextIndexes)
            throw Exception(QStringLiteral("Max Index Count Reached: %1.").arg(MaxFullTextIndexes));
        // With an empty chain no issued code is missing from the entries, so the entry count plus
        // one is a code not yet in use.
        newCode = QStringLiteral("%1").arg(Count() + 1, 2, 16, QLatin1Char('0')).toUpper();
    }
    FEntries.push_back({indexName.left(FullTextIndexNameLength), newCode});
    FEdited = true;
    return newCode;
}

QString TFTIndexInfo::GetValues(const QString& indexName) const
{
    // Names are cut to the same length when stored and when looked up, so two names that differ
    // only after that length mean the same index.
    const QString key = indexName.left(FullTextIndexNameLength);
    for (const Entry& e : FEntries)
        if (e.Name == key)
            return e.Code;
    return {};
}

// Forgets the name and queues its code for reuse; an unknown name changes nothing. The postings
// are not touched here, so the caller has to remove them first.
void TFTIndexInfo::DeleteIndex(const QString& indexName)
{
    const QString key = indexName.left(FullTextIndexNameLength);
    auto it = std::find_if(FEntries.begin(), FEntries.end(), [&](const Entry& e) { return e.Name == key; });
    if (it == FEntries.end())
        return;
    if (!FDelChain.isEmpty())
        FDelChain += ';';
    FDelChain += it->Code.toLatin1();
    FEntries.erase(it);
    FEdited = true;
}

void TFTIndexInfo::Clear()
{
    FEntries.clear();
    FDelChain.clear();
    FEdited = true;
}

QStringList TFTIndexInfo::Names() const
{
    QStringList names;
    for (const Entry& e : FEntries)
        names << e.Name;
    return names;
}

// Layout: entry count, fixed-size entries, byte length of the chain, chain bytes, with both
// integers as four little-endian bytes. LoadFromStream must change together with it.
QByteArray TFTIndexInfo::SerializeToStream() const
{
    QByteArray out;
    auto putInt = [&](int32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    putInt(int32_t(FEntries.size()));
    for (const Entry& e : FEntries) {
        // Names are kept in the system code page, as every short string of the database.
        QByteArray name = platform::AnsiCodec::encode(e.Name);
        // The name was limited in characters, but a multi-byte code page can need more bytes than
        // that, so it is cut again to fit the fixed field.
        name = platform::AnsiCodec::truncateBytes(name, FullTextIndexNameLength);
        out.append(char(name.size()));
        name.resize(FullTextIndexNameLength, '\0');
        out.append(name);
        writeShortString(out, e.Code, 2);
    }
    putInt(int32_t(FDelChain.size()));
    out.append(FDelChain);
    return out;
}

// Parses into local variables under bounds checks and raises an exception on the first value that
// does not fit.
void TFTIndexInfo::LoadFromStream(const QByteArray& data)
{
    // Length byte and name field, then length byte and two code bytes, as SerializeToStream writes
    // them.
    constexpr int entrySize = 1 + FullTextIndexNameLength + 1 + 2;
    qsizetype pos = 0;
    auto getInt = [&]() {
        if (pos + 4 > data.size())
            throw Exception(kDamaged);
        int32_t v = qFromLittleEndian<int32_t>(data.constData() + pos);
        pos += 4;
        return v;
    };
    const int32_t count = getInt();
    // The count is limited before it is multiplied, and the whole table must fit in the data, so
    // the loop below needs no bounds check per entry.
    if (count < 0 || count > MaxFullTextIndexes || pos + qsizetype(count) * entrySize > data.size())
        throw Exception(kDamaged);
    std::vector<Entry> entries;
    for (int32_t i = 0; i < count; ++i) {
        const char* p = data.constData() + pos;
        const int nameLen = uint8_t(p[0]);
        const int codeLen = uint8_t(p[1 + FullTextIndexNameLength]);
        // A length byte larger than its field would make the reads below run into the next field
        // or entry.
        if (nameLen > FullTextIndexNameLength || codeLen > 2)
            throw Exception(kDamaged);
        QString name = platform::AnsiCodec::decode(QByteArrayView(p + 1, nameLen));
        QString code = QString::fromLatin1(p + 2 + FullTextIndexNameLength, codeLen);
        entries.push_back({name, code});
        pos += entrySize;
    }
    const int32_t chainLen = getInt();
    if (chainLen < 0 || pos + chainLen > data.size())
        throw Exception(kDamaged);
    // Members change only after every check has passed, so damaged data leaves the directory as it
    // was.
    FEntries = std::move(entries);
    FDelChain = data.mid(pos, chainLen);
    FEdited = false;
}

// ---- splitter

TFullTextTerms SplitTerms(const QString& code, const QString& text)
{
    // Runs a small state machine over the text. Letter runs and digit runs become one term each,
    // and any other character that is not a separator is a term by itself: "Ab12.5中文" gives "ab",
    // "12.5", "中" and "文", each behind the code prefix.
    enum class State { Separator, Letters, Digits, Single };
    TFullTextTerms terms;
    const QString prefix = code + FullTextCodeSeparator;
    // Only ASCII letters form letter runs, so only they are lower-cased.
    QString lower = text;
    for (QChar& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);

    State state = State::Separator;
    qsizetype tokenStart = 0;
    // Starts false, so the first term opens no counted segment unless a segment separator comes
    // before it: "red, apple" has one segment start, at "apple".
    bool segmentFlag = false;
    bool full = false;
    auto addTerm = [&](qsizetype from, qsizetype to) {
        if (to <= from || full)
            return;
        // At the limit the rest of the text is dropped without an error; full also ends the main
        // loop and turns the last emitPending into a no-op.
        if (int(terms.Items.size()) >= MaxFullTextTerms) {
            full = true;
            return;
        }
        terms.Items.push_back({prefix + lower.mid(from, to - from), segmentFlag, 0});
        // Only a stored term uses up the flag, so several separators in a row count as one segment
        // start.
        if (segmentFlag) {
            ++terms.Segments;
            segmentFlag = false;
        }
    };
    // Ends the open run just before position at. In the Single state there is nothing to add,
    // because that character became a term at once.
    auto emitPending = [&](qsizetype at) {
        if (state == State::Letters || state == State::Digits)
            addTerm(tokenStart, at);
    };

    for (qsizetype i = 0; i < lower.size() && !full;) {
        // A surrogate pair is read as one code point and skipped as two units, so a character
        // outside the basic plane is not split into two terms.
        const char32_t c = lower.at(i).isHighSurrogate() && i + 1 < lower.size()
            ? QChar::surrogateToUcs4(lower.at(i), lower.at(i + 1))
            : lower.at(i).unicode();
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        bool separator = false;
        if (c < 0x80) {
            if (c >= '0' && c <= '9') {
                if (state != State::Digits) {
                    emitPending(i);
                    state = State::Digits;
                    tokenStart = i;
                }
            } else if (c == '.' && state == State::Digits) {
                // part of a number such as 12.5
            } else if (isAsciiLetter(c)) {
                if (state != State::Letters) {
                    emitPending(i);
                    state = State::Letters;
                    tokenStart = i;
                }
            } else {
                separator = true;
            }
        } else if (isWideSeparator(c)) {
            separator = true;
        } else {
            // The open run is stored first, so that terms keep the order of the text; their index
            // later becomes the posting position.
            emitPending(i);
            addTerm(i, i + width);
            state = State::Single;
        }
        if (separator) {
            if (state != State::Separator)
                emitPending(i);
            state = State::Separator;
            // Set after the pending run was emitted, so the flag marks the term after the
            // separator and not the one before it.
            if (startsSegment(c))
                segmentFlag = true;
        }
        i += width;
    }
    emitPending(lower.size());
    return terms;
}

// ---- postings

QByteArray EncodePostings(const std::vector<TFullTextPosting>& postings)
{
    // Six bytes per posting: a little-endian object id, the position and the term count. The loop
    // writes every byte, so the buffer needs no clearing.
    QByteArray out(qsizetype(postings.size()) * 6, Qt::Uninitialized);
    char* p = out.data();
    for (const TFullTextPosting& e : postings) {
        qToLittleEndian(e.ObjId, p);
        p[4] = char(e.Pos);
        p[5] = char(e.Terms);
        p += 6;
    }
    return out;
}

// Checks each rule the search relies on: whole six-byte entries, positions from 1 up to the term
// count, and strictly ascending pairs of object and position. An empty blob is a valid empty list.
std::vector<TFullTextPosting> DecodePostings(QByteArrayView blob)
{
    if (blob.size() % 6 != 0)
        throw Exception(kDamaged);
    std::vector<TFullTextPosting> postings;
    postings.reserve(size_t(blob.size() / 6));
    const char* p = blob.data();
    for (qsizetype i = 0; i < blob.size(); i += 6, p += 6) {
        TFullTextPosting e {qFromLittleEndian<int32_t>(p), uint8_t(p[4]), uint8_t(p[5])};
        if (e.Pos == 0 || e.Pos > e.Terms)
            throw Exception(kDamaged);
        if (!postings.empty()) {
            const TFullTextPosting& last = postings.back();
            if (e.ObjId < last.ObjId || (e.ObjId == last.ObjId && e.Pos <= last.Pos))
                throw Exception(kDamaged); // out of order or repeated
        }
        postings.push_back(e);
    }
    return postings;
}

// Inserts at the sorted place, so rows may arrive in any id order. A pair of object and position
// already present is left as it is and gives false.
bool InsertPosting(std::vector<TFullTextPosting>& postings, const TFullTextPosting& posting)
{
    auto less = [](const TFullTextPosting& a, const TFullTextPosting& b) {
        return a.ObjId != b.ObjId ? a.ObjId < b.ObjId : a.Pos < b.Pos;
    };
    auto it = std::lower_bound(postings.begin(), postings.end(), posting, less);
    if (it != postings.end() && it->ObjId == posting.ObjId && it->Pos == posting.Pos)
        return false;
    postings.insert(it, posting);
    return true;
}

// ---- search result list

void TFullTextSearchDynList::DoAdd(
    const TFullTextSearchData& data, TFullTextSearchResult& pos, bool appendOnly)
{
    // The segments hold pointers into FData, so its container must not move existing elements when
    // it grows.
    FData.push_back(data);
    TFullTextSearchData* record = &FData.back();
    ++FCount;
    if (FIdxSegList.empty()) {
        FIdxSegList.push_back({record});
        pos = {0, 0};
        return;
    }
    // Find reports {segment count, -1} when all ids are lower than the wanted one; that position,
    // like appendOnly, turns into the end of the last segment.
    if (appendOnly || pos.Idx >= int(FIdxSegList.size()) || pos.SegIdx < 0) {
        pos.Idx = int(FIdxSegList.size()) - 1;
        pos.SegIdx = int(FIdxSegList.back().size());
    }
    auto& segment = FIdxSegList[size_t(pos.Idx)];
    pos.SegIdx = std::min(pos.SegIdx, int(segment.size()));
    segment.insert(segment.begin() + pos.SegIdx, record);
    // A full segment is split in half to keep later inserts cheap, and pos follows the record.
    // With a capacity of 8, a record at 5 ends up at 1 in the next segment.
    if (int(segment.size()) >= SegmentCapacity) {
        const int half = SegmentCapacity / 2;
        std::vector<TFullTextSearchData*> tail(segment.begin() + half, segment.end());
        segment.resize(size_t(half));
        // This insert can move the outer elements, so the segment reference must not be used after
        // it.
        FIdxSegList.insert(FIdxSegList.begin() + pos.Idx + 1, std::move(tail));
        if (pos.SegIdx >= half) {
            ++pos.Idx;
            pos.SegIdx -= half;
        }
    }
}

// Searches first for the segment, by its last id, and then inside it. On a miss res is the place
// where DoAdd should insert. Records before from are skipped, so the value must not belong ahead
// of that position.
bool TFullTextSearchDynList::Find(int32_t value, TFullTextSearchResult& res, TFullTextSearchResult from) const
{
    const int segments = int(FIdxSegList.size());
    int first = std::clamp(from.Idx, 0, segments);
    // The first segment whose last record is not below the value.
    auto it = std::lower_bound(FIdxSegList.begin() + first, FIdxSegList.end(), value,
        [](const std::vector<TFullTextSearchData*>& seg, int32_t v) { return seg.back()->ObjId < v; });
    if (it == FIdxSegList.end()) {
        res = {segments, -1};
        return false;
    }
    const int seg = int(it - FIdxSegList.begin());
    const auto& items = *it;
    // The starting offset is valid only in the segment it came from; a later segment is searched
    // from its beginning.
    const int start = seg == from.Idx ? std::clamp(from.SegIdx, 0, int(items.size())) : 0;
    auto at = std::lower_bound(items.begin() + start, items.end(), value,
        [](const TFullTextSearchData* d, int32_t v) { return d->ObjId < v; });
    res = {seg, int(at - items.begin())};
    return at != items.end() && (*at)->ObjId == value;
}

TFullTextSearchData& TFullTextSearchDynList::GetItems(const TFullTextSearchResult& at)
{
    return *FIdxSegList.at(size_t(at.Idx)).at(size_t(at.SegIdx));
}

// Orders by score, highest first, then by how close the record's term count is to the query's,
// then by place. Weight 20 with SeqWeight 10 scores 40. Without a place function the object id
// decides.
std::vector<const TFullTextSearchData*> TFullTextSearchDynList::Ranked(
    const TSearchExtraData& extra, const std::function<int64_t(int32_t objId)>& place) const
{
    struct Key {
        int Score;
        int Distance;
        int64_t Place;
        const TFullTextSearchData* Data;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(FCount));
    for (const auto& seg : FIdxSegList)
        for (const TFullTextSearchData* d : seg) {
            const int64_t at = place ? place(d->ObjId) : d->ObjId;
            // A negative place removes the record from the result altogether.
            if (at >= 0)
                keys.push_back({int(d->Weight) + 2 * int(d->SeqWeight),
                    std::abs(int(d->Terms) - extra.TermCount), at, d});
        }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.Score != b.Score)
            return a.Score > b.Score;
        return a.Distance != b.Distance ? a.Distance < b.Distance : a.Place < b.Place;
    });
    std::vector<const TFullTextSearchData*> ranked;
    ranked.reserve(keys.size());
    for (const Key& key : keys)
        ranked.push_back(key.Data);
    return ranked;
}

// ---- in-memory store

bool TMemFullTextStore::FindTerm(
    const QString& term, uint16_t& weight, std::vector<TFullTextPosting>& postings)
{
    // PutTerm builds its key through ObjNameKey too, so both must keep using it or stored terms
    // will not be found.
    auto it = FTerms.find(ObjNameKey(term).toString());
    if (it == FTerms.end())
        return false;
    weight = it->second.Weight;
    postings = DecodePostings(it->second.Postings);
    return true;
}

void TMemFullTextStore::RemoveTerms(const QString& prefix)
{
    // Erasing invalidates the iterator, so the loop continues with the one that erase returns.
    for (auto it = FTerms.begin(); it != FTerms.end();)
        it = it->first.startsWith(prefix) ? FTerms.erase(it) : std::next(it);
}

void TMemFullTextStore::PutTerm(
    const QString& term, uint16_t weight, const std::vector<TFullTextPosting>& postings)
{
    FTerms[ObjNameKey(term).toString()] = {weight, EncodePostings(postings)};
}

// ---- record-stream store

bool TSFFullTextStore::Active() const
{
    // Names live in the dictionary and posting lists in the blob stream, so one without the other
    // is not usable.
    return FDictionary.Active() && FData;
}

bool TSFFullTextStore::FindTerm(
    const QString& term, uint16_t& weight, std::vector<TFullTextPosting>& postings)
{
    int32_t recNo = -1;
    TFiledNameObjRecord item;
    // An inactive store answers like an unknown term and raises no error.
    if (!Active() || !FDictionary.Find(term, recNo, item))
        return false;
    weight = item.Weight();
    postings.clear();
    // A term without a blob is still found, with an empty list; the search skips such terms.
    if (item.ObjIdListRecNo() >= 0) {
        auto blob = TSStream::CreateMemory();
        if (FData->ReadBlobData(item.ObjIdListRecNo(), *blob, FBlobIndex, MaxPostingBytes) < 0)
            throw Exception(kDamaged);
        postings = DecodePostings(blob->ReadAllBytes());
    }
    return true;
}

void TSFFullTextStore::FreeBlob(int32_t blob)
{
    // A negative number means that the term has no blob.
    if (blob < 0)
        return;
    auto empty = TSStream::CreateMemory();
    FData->WriteBlobData(*empty, 0, blob, FBlobIndex); // writing nothing over a blob frees it
}

void TSFFullTextStore::RemoveTerms(const QString& prefix)
{
    // The callback captures nothing, so the store and the prefix travel through the info pointer;
    // walk has to live until ForEach returns.
    struct Walk {
        TSFFullTextStore* self;
        QString prefix;
    } walk {this, ObjNameKey(prefix).toString()};
    FDictionary.ForEach(
        [](void* info, int32_t, const TFiledNameObjRecord& item, bool& remove, bool&) {
            auto* w = static_cast<Walk*>(info);
            remove = item.Name.Text().startsWith(w->prefix);
            // The blob is released together with its entry, since the item is what holds the
            // blob's number.
            if (remove)
                w->self->FreeBlob(item.ObjIdListRecNo());
        },
        &walk);
}

void TSFFullTextStore::PutTerm(
    const QString& term, uint16_t weight, const std::vector<TFullTextPosting>& postings)
{
    // Replaces a term completely: the old entry is removed and a new one is added, while the old
    // blob number is kept so that its blob can be overwritten.
    int32_t recNo = -1;
    TFiledNameObjRecord item;
    int32_t oldBlob = -1;
    if (FDictionary.Find(term, recNo, item)) {
        oldBlob = item.ObjIdListRecNo();
        FDictionary.Remove(term, recNo);
    }
    const QByteArray bytes = EncodePostings(postings);
    auto source = TSStream::CreateMemory(bytes);
    // With no old blob, oldBlob is -1 and a new blob is written; the number returned goes into the
    // new entry.
    const int32_t blob
        = bytes.isEmpty() ? -1 : FData->WriteBlobData(*source, bytes.size(), oldBlob, FBlobIndex);
    // An empty list writes no blob, so the old one must be freed here or nothing would refer to it
    // any more.
    if (bytes.isEmpty())
        FreeBlob(oldBlob);
    TFiledNameObjRecord record;
    record.SetWeight(weight);
    record.SetObjIdListRecNo(blob);
    FDictionary.Add(term, record);
}

void TSFFullTextStore::Reset()
{
    // Every name starts with the empty prefix, so this clears all indexes and frees their blobs on
    // the way.
    RemoveTerms(QString());
}

QStringList TSFFullTextStore::TermNames()
{
    QStringList names;
    FDictionary.ForEach([](void* info, int32_t, const TFiledNameObjRecord& item, bool&,
                            bool&) { static_cast<QStringList*>(info)->append(item.Name.Text()); },
        &names);
    return names;
}

// The item is a local copy, so its blob number is still at hand after the entry is gone. An
// unknown term gives false.
bool TSFFullTextStore::RemoveTerm(const QString& term)
{
    int32_t recNo = -1;
    TFiledNameObjRecord item;
    if (!FDictionary.Find(term, recNo, item))
        return false;
    FDictionary.Remove(term, recNo);
    FreeBlob(item.ObjIdListRecNo());
    return true;
}

// ---- indexes of a database

void TFullTextIndexes::RequireActiveStore() const
{
    // Changing an index without a store is an error, whereas FullTextSearch just finds nothing.
    if (!FStore.Active())
        throw Exception(QStringLiteral("Can not Build FullText Index without FullTextHash activation."));
}

// Removes the terms of one index but keeps its name and code. The separator belongs to the prefix,
// so the match covers the complete code.
void TFullTextIndexes::ResetIndexData(const QString& code)
{
    FStore.RemoveTerms(code + FullTextCodeSeparator);
    FInfo.FEdited = true;
}

namespace {

// One class with the fields whose text is indexed for its rows; the pointers are borrowed from the
// dataset.
struct IndexGroup {
    TSClass* Class;
    std::vector<TSRowField*> Fields;
};

// Parses "Doc,Title,Body;Note,Text" into two groups, Doc with two fields and Note with one. Empty
// groups are skipped; a class without fields, or an unknown class or field, raises an exception.
std::vector<IndexGroup> parseGroups(const QString& fields, TCustomSDataSet& dataSet)
{
    std::vector<IndexGroup> groups;
    for (const QString& group : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList items = group.split(QLatin1Char(','));
        if (items.size() < 2)
            throw Exception(QStringLiteral("Build FullTextIndex Params Error."));
        TSClass* cls = dataSet.GetSClassByName(items[0].trimmed());
        if (!cls)
            throw Exception(QStringLiteral("Class: %1 not found.").arg(items[0].trimmed()));
        IndexGroup g {cls, {}};
        for (const QString& name : items.mid(1)) {
            TSRowField* field = cls->GetFieldByName(name.trimmed());
            if (!field)
                throw Exception(
                    QStringLiteral("Field: %1.%2 not found.").arg(cls->DefName(), name.trimmed()));
            g.Fields.push_back(field);
        }
        groups.push_back(std::move(g));
    }
    return groups;
}

} // namespace

// A first build creates the code and a rebuild finds the existing one; the old terms are then
// replaced inside a single BeginBuild and EndBuild bracket.
void TFullTextIndexes::BuildFullTextIndex(const QString& indexName, const QString& fields,
    TCustomSDataSet& dataSet, TSBaseRowItem* from, const TBuildProgress& progress)
{
    const QString code = FInfo.GetFTCode(indexName, true);
    RequireActiveStore();
    InBuild([&] { BuildIndexData(code, fields, dataSet, from, progress); });
}

// Runs work so that EndBuild follows whether it succeeds or throws. After a failure the error from
// work is passed on, even if EndBuild fails as well.
void TFullTextIndexes::InBuild(const std::function<void()>& work)
{
    FStore.BeginBuild();
    try {
        work();
    } catch (...) {
        try {
            FStore.EndBuild();
        } catch (...) {
            // the first error is the one to tell
        }
        throw;
    }
    FStore.EndBuild();
}

void TFullTextIndexes::BuildIndexData(const QString& code, const QString& fields, TCustomSDataSet& dataSet,
    TSBaseRowItem* from, const TBuildProgress& progress)
{
    ResetIndexData(code);
    const std::vector<IndexGroup> groups = parseGroups(fields, dataSet);
    // With no groups the index stays empty, since its old terms are already gone.
    if (groups.empty())
        return;

    // Postings collect in a side table while the rows are walked; the dictionary gets
    // each term once, at the end.
    std::map<QString, size_t> termSlots;
    // termSlots maps a term to an index into lists, because an index stays valid when the vector
    // grows and a pointer would not.
    std::vector<std::vector<TFullTextPosting>> lists;
    int count = 0;
    bool stop = false;

    // Each row before its children, then its sub-rows; an explicit stack, so that a deep tree
    // cannot exhaust the call stack.
    std::vector<TSBaseRowItem*> pending {from ? from : RowOfIntf(dataSet.RootItem().Get())};
    while (!pending.empty() && !stop) {
        TSBaseRowItem* row = pending.back();
        pending.pop_back();
        if (!row)
            continue;
        // Matches the row's own class by pointer and takes the first group that names it; other
        // rows are not indexed, but their children are still visited.
        auto group = std::find_if(
            groups.begin(), groups.end(), [&](const IndexGroup& g) { return g.Class == row->ClassDef(); });
        if (group != groups.end()) {
            QString text;
            for (TSRowField* field : group->Fields) {
                // The space keeps the last word of one field from joining the first word of the
                // next.
                if (!text.isEmpty())
                    text += QLatin1Char(' ');
                text += row->GetPropAsString(field);
            }
            const TFullTextTerms terms = SplitTerms(code, text);
            const int n = int(terms.Items.size());
            // A row with a negative number gets no postings, though it is still counted and
            // reported to progress.
            const int32_t number = FRowNumber ? FRowNumber(row) : int32_t(row->Id());
            for (int i = 0; i < n && number >= 0; ++i) {
                const QString key = ObjNameKey(terms.Items[size_t(i)].Text).toString();
                // emplace keeps an existing slot; for a new term the slot equals the old size of
                // lists, which is where the next line adds the empty list.
                auto [slot, fresh] = termSlots.emplace(key, lists.size());
                if (fresh)
                    lists.emplace_back();
                // Positions count from 1, as DecodePostings demands. Position and term count are
                // stored in one byte each, so MaxFullTextTerms must not exceed 255.
                InsertPosting(lists[slot->second], {number, uint8_t(i + 1), uint8_t(n)});
            }
            ++count;
            // progress can set stop, which ends the walk after this row; the postings collected so
            // far are still written below.
            if (progress)
                progress(row, count, stop);
        }
        // The stack returns the last entry first, so rows are pushed in reverse and sub-rows
        // before children. Children A and B with sub-row X are pushed as X, B, A and visited as A,
        // B, X.
        for (int i = row->AggFieldsCount() - 1; i >= 0; --i)
            pending.push_back(row->GetExtChildren(i));
        for (int i = row->Count() - 1; i >= 0; --i)
            pending.push_back(row->GetChildrenObj(i));
    }

    for (const auto& [term, slot] : termSlots)
        FStore.PutTerm(term, FullTextTermWeight, lists[slot]);
}

// Takes the query terms one by one and merges their postings into a list sorted by object id,
// adding up weights and phrase bonuses. An empty name, an unknown index or an inactive store gives
// an empty result.
std::vector<int32_t> TFullTextIndexes::FullTextSearch(const QString& indexName, const QString& text,
    uint16_t minMatch, uint16_t maxResultCount, const TRowPlace& place)
{
    if (indexName.isEmpty() || !FStore.Active())
        return {};
    const QString code = FInfo.GetValues(indexName);
    if (code.isEmpty())
        return {};
    const TFullTextTerms query = SplitTerms(code, text);
    const int termCount = std::min(int(query.Items.size()), MaxFullTextQueryTerms);
    // The score that counts as 100 percent. A term that starts a segment cannot earn the adjacency
    // bonus, worth 20 after doubling, so that much is taken off: three terms with one segment
    // start give 90 - 20 = 70.
    const int fullScore = 30 * termCount - 20 * query.Segments;
    if (termCount == 0 || fullScore <= 0)
        return {}; // no percentage can be computed: nothing is found

    TFullTextSearchDynList results;
    std::vector<TFullTextPosting> postings;
    for (int k = 1; k <= termCount; ++k) {
        const TFullTextTerm& term = query.Items[size_t(k - 1)];
        uint16_t weight = 0;
        if (!FStore.FindTerm(term.Text, weight, postings) || postings.empty())
            continue;
        // The first term with postings fills an empty list, and its ids ascend, so plain appending
        // keeps the list sorted without a search.
        const bool appendOnly = results.Count() == 0;
        // A cursor into the results. The postings ascend by id, so each lookup can start where the
        // last one ended; a new term starts again at the front.
        TFullTextSearchDynList::TFullTextSearchResult at {0, 0};
        for (size_t i = 0; i < postings.size();) {
            const int32_t objId = postings[i].ObjId;
            uint8_t positions[9];
            uint8_t npos = 0;
            const uint8_t terms = postings[i].Terms;
            // Gathers the postings of one object. Only the first nine positions are kept, but i
            // moves past all of them, so the outer loop continues with the next object.
            for (; i < postings.size() && postings[i].ObjId == objId; ++i)
                if (npos < 9)
                    positions[npos++] = postings[i].Pos;

            TFullTextSearchDynList::TFullTextSearchResult found = at;
            if (!appendOnly && results.Find(objId, found, at)) {
                TFullTextSearchData& d = results.GetItems(found);
                d.Weight = uint16_t(d.Weight + weight);
                uint8_t adjacent[9];
                uint8_t nadj = 0;
                // The bonus needs a match of the query term just before this one, in the same
                // segment. If that term stood at position 4 in the row, this one has to be at 5.
                if (d.SPos + 1 == k && !term.NewSegment) {
                    for (uint8_t p = 0; p < npos; ++p)
                        for (uint8_t q = 0; q < d.DPosLen; ++q)
                            if (positions[p] == d.DPos[q] + 1) {
                                adjacent[nadj++] = positions[p];
                                // Each position is added at most once, so adjacent cannot overflow
                                // its nine places.
                                break;
                            }
                }
                if (nadj > 0) {
                    d.SeqWeight = uint16_t(d.SeqWeight + 10);
                    // Only positions that continue the phrase are kept. With the first term at 2
                    // and 7 and the second at 8 and 12, just 8 stays, so a third term earns the
                    // bonus at 9 but not at 13.
                    std::memcpy(d.DPos, adjacent, nadj);
                    d.DPosLen = nadj;
                } else {
                    // The phrase is broken, so all positions of this term are kept and a new run
                    // can start from any of them.
                    std::memcpy(d.DPos, positions, npos);
                    d.DPosLen = npos;
                }
                // Records the last query term that matched; the adjacency test of the next term
                // compares against it.
                d.SPos = uint8_t(k);
                at = found;
            } else {
                TFullTextSearchData d {};
                d.ObjId = objId;
                d.Weight = weight;
                d.Terms = terms;
                d.SPos = uint8_t(k);
                std::memcpy(d.DPos, positions, npos);
                d.DPosLen = npos;
                // found is the insert position from the failed lookup; DoAdd updates it to where
                // the record really landed, also after a split, and it becomes the new cursor.
                results.DoAdd(d, found, appendOnly);
                at = found;
            }
        }
    }

    std::vector<int32_t> ids;
    for (const TFullTextSearchData* d : results.Ranked({termCount, query.Segments}, place)) {
        if (int(ids.size()) >= maxResultCount)
            break;
        // For two terms in one segment fullScore is 60, so Weight 20 and SeqWeight 10 give (20 +
        // 20) / 60, about 67 percent.
        const double percent = (int(d->Weight) + 2.0 * d->SeqWeight) / fullScore * 100.0;
        // Ranked sorts by falling score, so every later record would be below the limit too and
        // the loop can end.
        if (percent < minMatch)
            break;
        ids.push_back(d->ObjId);
    }
    return ids;
}

void TFullTextIndexes::DeleteFulltextIndex(const QString& indexName)
{
    // An unknown name returns before the store is checked, so it raises no error even when the
    // store is inactive.
    const QString code = FInfo.GetValues(indexName);
    if (code.isEmpty())
        return;
    RequireActiveStore();
    InBuild([&] { ResetIndexData(code); });
    // Comes after the terms are gone, because it releases the code for another index. If the
    // removal throws, the name stays and the deletion can be repeated.
    FInfo.DeleteIndex(indexName);
}

void TFullTextIndexes::ResetFulltextIndex()
{
    RequireActiveStore();
    InBuild([&] { FStore.Reset(); });
    // Drops the released codes together with the names, so numbering starts again at "01".
    FInfo.Clear();
}
