// The stored side of the full-text indexes: read from the auxiliary streams when a database is
// opened, written into them before a save.
#include "uSFDataSet_Storage.h"

void TSFDataSet::LoadFullTextStore() {}

void TSFDataSet::SaveFullTextStore(TSaveContext&) {}

void TSFDataSet::ReleaseFullTextStore() {}
