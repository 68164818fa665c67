// Bill insertion: empty bills, copies of bills of an open project, library bills, and the copy
// and rescaling of the norms and resources under a bill.
#include "uQdDataImp.h"

#include "uFileDatahandle.h"
#include "uSFDataSet.h"
#include "ubizClasses.h"

void TQdDataImp::CopyChildren(TSFRowItem*, TSFRowItem*, bool) { }
void TQdDataImp::AdjustChildrenGcl(TSFRowItem*, double) { }
TSFRowItem* TQdDataImp::Add(TSFRowItem*, bool) { return nullptr; }
TSFRowItem* TQdDataImp::AddTzNr(TSFRowItem*, TQdTzNrKind, const QString&) { return nullptr; }
bool TQdDataImp::GetTzNrItemPickValues(TSFRowItem*, QStringList&, QList<TSFRowItem*>&) { return false; }
bool TQdDataImp::CanInsertAt(TSFRowItem*, TSFRowItem*) { return false; }
TSFRowItem* TQdDataImp::InsertAt(TSFRowItem*, TSFRowItem*, bool, int, bool, bool) { return nullptr; }
void TQdDataImp::FillAsTemp(TSFRowItem*) { }
bool TQdDataImp::CopyZbClHzRows(TSFRowItem*, TSFRowItem*) { return false; }
void TQdDataImp::UpdateFyMb(TSFRowItem*, const QString&, bool) { }
void TQdDataImp::UpdateFlz(TSFRowItem*, const QString&, double) { }
