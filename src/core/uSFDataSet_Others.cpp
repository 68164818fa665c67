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
    std::unique_ptr<TSDSRecordFile>& slot = FOthers[size_t(n)];
    if (slot)
        return *slot;
    const bool memory = Options.Has(sfoMemory) || WorkPath.isEmpty();
    const TOthersStreamDef& def = kOthersStreams[n];
    const bool encrypt = def.EncryptWhenAsked && !memory && Options.Has(sfoCreateEncrypted);
    const QString path = memory ? QString() : WorkPath + u'/' + QString::fromLatin1(def.StreamName) + QStringLiteral(".work");
    slot = TSDSRecordFile::CreateNew(path, true, OthersStreamDescs(n), encrypt,
        OthersStreamChained(n, FCreateVersion, memory), OthersStreamIndexed(n, FCreateVersion), 0, false, memory);
    slot->SetName(QString::fromLatin1(def.StreamName));
    if (n == orfBlobData) {
        // The lead blob: no blob of a blob field and no index directory gets the reference 0.
        TSStream lead(std::make_unique<TSMemoryFile>(QByteArray(kBlobDataLeadLen, '\0')));
        slot->WriteBlobData(lead, kBlobDataLeadLen, -1, slot->Indexed() ? BlobIndexStream() : nullptr);
    }
    return *slot;
}

bool TSFDataSet::HasOthersStream(TOthersStream n) const
{
    CheckOthersIndex(n);
    return FOthers[size_t(n)] != nullptr;
}

void TSFDataSet::SetOthersStream(TOthersStream n, std::unique_ptr<TSDSRecordFile> stream)
{
    CheckOthersIndex(n);
    FOthers[size_t(n)] = std::move(stream);
    FStoresEdited = true;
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
