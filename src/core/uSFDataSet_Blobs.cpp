// The stored side of blobs and cell formats: read from the auxiliary streams when a database is
// opened, written into them before a save.
#include "uSFDataSet_Storage.h"

void TSFDataSet::LoadBlobStore() {}

void TSFDataSet::SaveBlobStore(TSaveContext&) {}

void TSFDataSet::ReleaseBlobStore() {}
