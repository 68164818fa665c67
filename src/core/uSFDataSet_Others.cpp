// The auxiliary streams of the database (key dictionary, reference lists, blobs, cell formats,
// full-text index): the stored ones after an open, new ones created on first use, and the
// stores that keep their data there reading it at open and writing it before a save.
#include "uSFDataSet_Storage.h"

using namespace sfdb_format;

namespace {

void CheckOthersIndex(TOthersRecFileEnum n)
{
    if (n <= orfOrgData || n >= kOthersStreamCount)
        throw Exception(QStringLiteral("Invalid auxiliary stream: %1").arg(int(n)));
}

} // namespace

TSDSRecordFile& TSFDataSet::OthersStream(TOthersStream n)
{
    CheckOthersIndex(n);
    if (!Active() && !FStored)
        DataSetError(QStringLiteral("Dataset not active!"));
    if (FOthers[size_t(n)])
        return *FOthers[size_t(n)];
    const bool memory = Options.Has(sfoMemory) || WorkPath.isEmpty();
    const TOthersStreamDef& def = kOthersStreams[n];
    const bool encrypt = def.EncryptWhenAsked && !memory && Options.Has(sfoCreateEncrypted);
    const QString path = memory
        ? QString()
        : WorkPath + u'/' + QString::fromLatin1(def.StreamName) + QStringLiteral(".work");
    PutOthersStream(n,
        TSDSRecordFile::CreateNew(path, true, OthersStreamDescs(n), encrypt,
            OthersStreamChained(n, FCreateVersion, memory), OthersStreamIndexed(n, FCreateVersion), 0, false,
            memory));
    TSDSRecordFile& stream = *FOthers[size_t(n)];
    if (n == orfBlobData) {
        TSStream lead(std::make_unique<TSMemoryFile>(QByteArray(kBlobDataLeadLen, '\0')));
        stream.WriteBlobData(lead, kBlobDataLeadLen, -1, BlobIndexStream());
    }
    return stream;
}

bool TSFDataSet::HasOthersStream(TOthersStream n) const
{
    CheckOthersIndex(n);
    return FOthers[size_t(n)] != nullptr;
}

void TSFDataSet::SetOthersStream(TOthersStream n, std::unique_ptr<TSDSRecordFile> stream)
{
    CheckOthersIndex(n);
    PutOthersStream(n, std::move(stream));
    FStoresEdited = true;
}

void TSFDataSet::PutOthersStream(TOthersStream n, std::unique_ptr<TSDSRecordFile> stream)
{
    // A blob field's reference and the full-text directory's read 0 as "no blob". The stream
    // that numbers their blobs ("IdxOfBlob", or a chained "BlobData" of a file created before
    // the blob streams were indexed) gives its record 0 to its first blob when it is new: the
    // lead blob of "BlobData", which lasts, or a reference list, cell format or posting list,
    // whose owners read 0 as a blob. Freed, record 0 would go to the next blob of any of them,
    // so it is never handed out again (a stored file may have it free already).
    if (stream && (n == orfIndex || (n == orfBlobData && stream->ChainedRec())))
        stream->SetRecordZeroReusable(false);
    // Named also when read from a file, where streams carry no name: messages name the stream.
    if (stream)
        stream->SetName(QString::fromLatin1(kOthersStreams[n].StreamName));
    FOthers[size_t(n)] = std::move(stream);
}

bool TSFDataSet::BlobStreamsIndexed() const
{
    return FOthers[orfBlobData] ? FOthers[orfBlobData]->Indexed()
                                : OthersStreamIndexed(orfBlobData, FCreateVersion);
}

TSDSRecordStream* TSFDataSet::BlobIndexStream()
{
    return BlobStreamsIndexed() ? &OthersStream(orfIndex) : nullptr;
}

void TSFDataSet::SetFTIndexInfoRec(int32_t recNo)
{
    if (recNo != FFTIndexInfoRec)
        FStoresEdited = true;
    FFTIndexInfoRec = recNo;
}

int32_t TSFDataSet::StoredClassFormatRecNo(const TSFClass* cls) const
{
    if (!FStored)
        DataSetError(QStringLiteral("Dataset not active!"));
    for (int i = 0; i < Classes().Count(); ++i)
        if (SFClasses(i) == cls)
            return FStored->ClassFormatRecNo[size_t(i)];
    return -1;
}

void TSFDataSet::LoadStores()
{
    // The blob store reads the formats of the stored rows before anything may load them all.
    LoadBlobStore();
    LoadKeyStore();
    LoadFullTextStore();
}

void TSFDataSet::SaveStores(TSaveContext& context)
{
    SaveKeyStore(context);
    SaveBlobStore(context);
    SaveFullTextStore(context);
}

void TSFDataSet::ReleaseStores()
{
    ReleaseFullTextStore();
    ReleaseBlobStore();
    ReleaseKeyStore();
}
