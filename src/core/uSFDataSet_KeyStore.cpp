// The stored side of the key dictionary and the reference lists: read from the auxiliary streams when a database is
// opened, written into them before a save.
#include "uSFDataSet_Storage.h"

void TSFDataSet::LoadKeyStore() {}

void TSFDataSet::SaveKeyStore(TSaveContext&) {}

void TSFDataSet::ReleaseKeyStore() {}
