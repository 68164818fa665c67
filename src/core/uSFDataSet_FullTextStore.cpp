// The full-text indexes of the stored database: the term dictionary over "FullTextHash" and
// "FullTextItem", posting lists in "FullTextData", the directory blob in "BlobData" (record 517),
// and the row numbering that keeps postings naming the right rows across saves and reopens.
#include "uDiagnostics.h"
#include "uSFDataSet_FullText.h"
#include "uSFDataSet_Storage.h"
#include "uSFiledHash.h"
#include "uSimpleHash.h"

#include <unordered_map>

using namespace sfdb_format;

namespace {

const QString kNotActive = QStringLiteral("Can not Build FullText Index without FullTextHash activation.");
const QString kBadDirectory = QStringLiteral("Bad FullText Index Data.\r文件不可识别或已损坏！");
// The directory holds at most 255 entries of 68 bytes and a chain of freed codes ("XX;" each):
// a longer blob is damage.
constexpr int64_t kMaxDirectoryBytes = 4 + int64_t(MaxFullTextIndexes) * 68 + 4 + MaxFullTextIndexes * 3;

// The store of the database: the record-stream store once the term dictionary is open. While
// a build, delete or reset runs, file-backed streams work on in-memory copies that are written
// back once at the end.
class TDataSetFullTextStore final : public IFullTextStore {
public:
    std::unique_ptr<TSFFullTextStore> Files; // null until the dictionary is open
    std::vector<TSDSRecordFile*> ProxyStreams; // copied to memory while a build runs

    bool Active() const override { return Files && Files->Active(); }
    bool FindTerm(const QString& term, uint16_t& weight, std::vector<TFullTextPosting>& postings) override
    {
        return Active() && Files->FindTerm(term, weight, postings);
    }
    void RemoveTerms(const QString& prefix) override { Files->RemoveTerms(prefix); }
    void PutTerm(const QString& term, uint16_t weight, const std::vector<TFullTextPosting>& postings) override
    {
        Files->PutTerm(term, weight, postings);
    }
    void Reset() override { Files->Reset(); }

    void BeginBuild() override
    {
        for (TSDSRecordFile* stream : ProxyStreams)
            if (stream->CreateProxyStream(true))
                FProxied.push_back(stream);
    }
    // Writes every copy back, also when one of them fails; the first failure is raised.
    void EndBuild() override
    {
        std::exception_ptr failure;
        for (TSDSRecordFile* stream : FProxied) {
            try {
                stream->ReleaseProxyStream(true);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        FProxied.clear();
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    std::vector<TSDSRecordFile*> FProxied;
};

} // namespace

struct TSFDataSet::TFullTextState {
    TFullTextState()
    {
        Indexes.SetRowNumber(
            [this](TSBaseRowItem* row) { return NumberOf(static_cast<TSFRowItem*>(row), true); });
    }
    TFullTextState(const TFullTextState&) = delete;
    TFullTextState& operator=(const TFullTextState&) = delete;

    TDataSetFullTextStore Store;
    TFiledHashTable Dictionary;
    TFullTextIndexes Indexes {Store};
    // Until a save had to renumber the postings, a row's posting number is its OrgRecNo (the
    // stored record number after an open). From then on it is the number the saved image gave
    // the row, kept here by Id64; rows indexed later are numbered on from NextNumber.
    bool Renumbered = false;
    std::unordered_map<int64_t, int32_t> NumberOfId64;
    int32_t NextNumber = 0;
    // The highest number that may stand in the postings: numbers of rows deleted since lie
    // below it, so a save must drop them before another row can take their number.
    int32_t MaxPosted = -1;

    // The posting number of `row`; -1 for a row without one (assigned when `assign`).
    int32_t NumberOf(const TSFRowItem* row, bool assign)
    {
        if (row->IsCopyObj())
            return -1; // a copy of a row is not stored
        int32_t number = -1;
        if (!Renumbered) {
            number = row->OrgRecNo();
        } else if (const auto it = NumberOfId64.find(row->Id64()); it != NumberOfId64.end()) {
            number = it->second;
        } else if (assign) {
            number = NextNumber++;
            NumberOfId64.emplace(row->Id64(), number);
        }
        if (assign)
            MaxPosted = std::max(MaxPosted, number);
        return number;
    }
};

void TSFDataSet::TFullTextStateDeleter::operator()(TFullTextState* state) const
{
    delete state;
}

TSFDataSet::TFullTextState& TSFDataSet::FullTextState(bool openDictionary)
{
    if (!Active())
        throw Exception(kNotActive);
    if (!FFullText)
        FFullText.reset(new TFullTextState);
    if (openDictionary)
        OpenFullTextDictionary(*FFullText);
    return *FFullText;
}

void TSFDataSet::OpenFullTextDictionary(TFullTextState& state)
{
    if (state.Store.Files)
        return;
    const bool memory = Options.Has(sfoMemory) || WorkPath.isEmpty();
    if (!HasOthersStream(orfFullTextHash))
        SetOthersStream(orfFullTextHash,
            SettleOthersStream(NewBucketStream(orfFullTextHash, int32_t(NextPrime(uint32_t(kFullTextBuckets)))),
                orfFullTextHash, memory ? QString() : WorkPath));
    if (!HasOthersStream(orfFullTextItem)) {
        // Always chained: the dictionary keeps every bucket's items in a chain, also in memory.
        auto items
            = TSDSRecordFile::CreateNew(memory ? QString() : WorkPath + QStringLiteral("/FullTextItem.work"),
                true, OthersStreamDescs(orfFullTextItem), false, true, false, 0, false, memory);
        items->SetName(QString::fromLatin1(kOthersStreams[orfFullTextItem].StreamName));
        SetOthersStream(orfFullTextItem, std::move(items));
    }
    TSDSRecordFile& buckets = OthersStream(orfFullTextHash);
    TSDSRecordFile& items = OthersStream(orfFullTextItem);
    TSDSRecordFile& data = OthersStream(orfFullTextData);
    TSDSRecordFile* blobIndex = data.Indexed() ? &OthersStream(orfIndex) : nullptr;
    state.Dictionary.Open(&buckets, &items);
    state.Store.Files = std::make_unique<TSFFullTextStore>(state.Dictionary, &data, blobIndex);
    state.Store.ProxyStreams.clear();
    if (!memory) {
        state.Store.ProxyStreams = {&buckets, &items, &data};
        if (blobIndex)
            state.Store.ProxyStreams.push_back(blobIndex);
    }
}

void TSFDataSet::BuildFullTextIndex(
    const QString& indexName, const QString& fields, TSFRowItem* from, const TFullTextBuildProgress& progress)
{
    TFullTextState& state = FullTextState(true);
    LoadAllStubs(); // postings are numbered over the whole tree
    TFullTextIndexes::TBuildProgress rowProgress;
    if (progress)
        rowProgress = [&progress](TSBaseRowItem* row, int count, bool& stop) {
            progress(static_cast<TSFRowItem*>(row), count, stop);
        };
    MarkStoresEdited(); // the old postings go first, also when the build then fails
    state.Indexes.BuildFullTextIndex(indexName, fields, *this, from, rowProgress);
}

std::vector<TSFRowItem*> TSFDataSet::FullTextSearch(
    const QString& indexName, const QString& text, uint16_t minMatch, uint16_t maxResultCount)
{
    if (!Active() || !FFullText || !FFullText->Store.Active() || indexName.isEmpty()
        || FFullText->Indexes.Info().GetValues(indexName).isEmpty())
        return {};
    LoadAllStubs(); // rows of equal score rank in the order of the whole tree
    TFullTextState& state = *FFullText;
    // Postings may still name rows deleted since the build: only rows in the tree count. Rows of
    // equal score rank in tree order, which is also the numbering of a saved image, so that the
    // order stays the same after a save and reopen.
    struct TPlaced {
        TSFRowItem* Row = nullptr;
        int64_t Place = -1;
    };
    std::vector<TPlaced> rowOfNumber;
    int64_t place = 0;
    ForEachStoredRow(SFRoot(), [&](TSFRowItem* row) {
        const int32_t number = state.NumberOf(row, false);
        if (number < 0)
            return;
        if (size_t(number) >= rowOfNumber.size())
            rowOfNumber.resize(size_t(number) + 1);
        rowOfNumber[size_t(number)] = {row, place++};
    });
    const auto placeOf = [&](int32_t number) {
        return number >= 0 && size_t(number) < rowOfNumber.size() ? rowOfNumber[size_t(number)].Place : -1;
    };
    std::vector<TSFRowItem*> rows;
    for (int32_t number : state.Indexes.FullTextSearch(indexName, text, minMatch, maxResultCount, placeOf))
        rows.push_back(rowOfNumber[size_t(number)].Row);
    return rows;
}

void TSFDataSet::DeleteFulltextIndex(const QString& indexName)
{
    TFullTextState& state = FullTextState(false);
    if (state.Indexes.Info().GetValues(indexName).isEmpty())
        return;
    OpenFullTextDictionary(state);
    MarkStoresEdited();
    state.Indexes.DeleteFulltextIndex(indexName);
}

void TSFDataSet::ResetFulltextIndex()
{
    TFullTextState& state = FullTextState(true);
    MarkStoresEdited();
    state.Indexes.ResetFulltextIndex();
}

QString TSFDataSet::GetFulltextIndexNames() const
{
    if (!Active() || !FFullText)
        return {};
    return FFullText->Indexes.GetFulltextIndexNames();
}

void TSFDataSet::LoadFullTextStore()
{
    const bool hasStreams = HasOthersStream(orfFullTextHash) || HasOthersStream(orfFullTextItem);
    if (FTIndexInfoRec() <= 0 && !hasStreams)
        return;
    FFullText.reset(new TFullTextState);
    TFullTextState& state = *FFullText;
    // The stored postings may name any record of the stored OrgData.
    state.MaxPosted = int32_t(FIdRecords.size()) - 1;
    if (hasStreams)
        OpenFullTextDictionary(state);
    if (FTIndexInfoRec() > 0) {
        TSDSRecordFile& blobs = OthersStream(orfBlobData);
        auto directory = TSStream::CreateMemory();
        if (blobs.ReadBlobData(FTIndexInfoRec(), *directory, blobs.Indexed() ? BlobIndexStream() : nullptr,
                kMaxDirectoryBytes)
            < 0)
            throw Exception(kBadDirectory);
        state.Indexes.Info().LoadFromStream(directory->ReadAllBytes());
    }
}

void TSFDataSet::RenumberFullTextPostings(TFullTextState& state, const TSaveContext& context)
{
    // The saved number of each numbered row, by its current number.
    std::vector<int32_t> savedOf;
    int32_t savedCount = 0;
    int32_t lastSaved = -1;
    int32_t numberedAsSaved = 0;
    ForEachStoredRow(SFRoot(), [&](TSFRowItem* row) {
        const int32_t saved = context.RecNoOf(row);
        if (saved < 0)
            return;
        ++savedCount;
        lastSaved = std::max(lastSaved, saved);
        const int32_t number = state.NumberOf(row, false);
        if (number < 0)
            return;
        if (size_t(number) >= savedOf.size())
            savedOf.resize(size_t(number) + 1, -1);
        savedOf[size_t(number)] = saved;
        numberedAsSaved += number == saved ? 1 : 0;
    });
    // Every saved row already bears its saved number and no number beyond them was posted: the
    // postings name the saved rows as they are.
    if (numberedAsSaved == savedCount && state.MaxPosted < savedCount)
        return;
    TSFFullTextStore& files = *state.Store.Files;
    std::vector<TFullTextPosting> postings;
    for (const QString& term : files.TermNames()) {
        uint16_t weight = 0;
        try {
            files.FindTerm(term, weight, postings);
        } catch (const Exception& e) {
            // A damaged list cannot be carried over; the index is derived data, the save goes on.
            platform::reportWarning(e.Message());
            files.RemoveTerm(term);
            continue;
        }
        std::vector<TFullTextPosting> renumbered;
        renumbered.reserve(postings.size());
        for (const TFullTextPosting& posting : postings) {
            const int32_t number = posting.ObjId;
            if (number >= 0 && size_t(number) < savedOf.size() && savedOf[size_t(number)] >= 0)
                renumbered.push_back({savedOf[size_t(number)], posting.Pos, posting.Terms});
        }
        std::sort(
            renumbered.begin(), renumbered.end(), [](const TFullTextPosting& a, const TFullTextPosting& b) {
                return a.ObjId != b.ObjId ? a.ObjId < b.ObjId : a.Pos < b.Pos;
            });
        if (renumbered.empty())
            files.RemoveTerm(term);
        else
            files.PutTerm(term, weight, renumbered);
    }
    state.Renumbered = true;
    state.NumberOfId64.clear();
    ForEachStoredRow(SFRoot(), [&](TSFRowItem* row) {
        if (const int32_t saved = context.RecNoOf(row); saved >= 0)
            state.NumberOfId64[row->Id64()] = saved;
    });
    // Saved numbers may leave gaps (the ids of deleted rows): new rows are numbered past them.
    state.NextNumber = lastSaved + 1;
    state.MaxPosted = lastSaved;
    MarkStoresEdited();
}

void TSFDataSet::SaveFullTextStore(TSaveContext& context)
{
    if (!FFullText)
        return;
    TFullTextState& state = *FFullText;
    if (state.Store.Active() && state.Dictionary.Count() > 0)
        RenumberFullTextPostings(state, context);
    TFTIndexInfo& info = state.Indexes.Info();
    if (!info.FEdited)
        return;
    // Written before the previous directory is freed: a failure keeps that one.
    const int32_t recNo = NewBlobDataBlob(info.SerializeToStream());
    if (FTIndexInfoRec() > 0)
        FreeBlobDataBlob(FTIndexInfoRec());
    info.FRecNo = recNo;
    info.FEdited = false;
    SetFTIndexInfoRec(recNo);
    MarkStoresEdited();
}

void TSFDataSet::ReleaseFullTextStore()
{
    FFullText.reset();
}
