// Stand-ins for the bill object's calculated fields, quantity and code operations until their
// own files define them; each answers neutrally (nothing hooked, no change), the code draws
// through the sequence store's code functions.
#include "uQdDataImp.h"

#include "uFileDataHelper.h"
#include "uQdBhCodes.h"

// ---- calculated fields (uQdDataImp_Fields.cpp)
void TQdDataImp::AttachCalcFields() { }

// ---- quantities, library, tender control, quantity details (uQdDataImp_Sl.cpp)
void TQdDataImp::CreateGclMxFields() { }
void TQdDataImp::RoundQdSl(TSFRowItem*, double&) { }
QString TQdDataImp::CalcSl(TSFRowItem*, const QString&, double& value, bool)
{
    value = 0;
    return {};
}
void TQdDataImp::RecalcSl(TSFRowItem*) { }
void TQdDataImp::RecalcAllQdSl() { }
TSFRowItem* TQdDataImp::FindSysQdRowByBh(const QString&) { return nullptr; }
TSFRowItem* TQdDataImp::FindSysQdRow(TSFRowItem*) { return nullptr; }
QString TQdDataImp::GetQdSysDw(TSFRowItem*) { return {}; }
void TQdDataImp::SetGclMxItems(TSFRowItem*, const QStringList&) { }
bool TQdDataImp::IsControlledQd(TSFRowItem*) { return false; }
bool TQdDataImp::HasControlledQd(TSFRowItem*) { return false; }
void TQdDataImp::UpdateGclMxFields() { }
TSFRowField* TQdDataImp::GetGclMxField(const QString&) { return nullptr; }
bool TQdDataImp::IsDynGclMxField(const TSFRowField*) { return false; }
bool TQdDataImp::VerifyFyJs(TSFRowItem*, const QString&, QString& dyBds)
{
    dyBds.clear();
    return false;
}
void TQdDataImp::ClearZBClMarks(TSFRowItem*) { }

// ---- codes (uQdDataImp_Bh.cpp)
int TQdDataImp::RebuildGlQdBh(TSFRowItem*) { return 0; }
void TQdDataImp::RebuildAllQdBh(TSFRowItem*) { }
void TQdDataImp::GetBhList(const QList<TSFRowItem*>&, QStringList&) { }
void TQdDataImp::ClearBhSeqs(const QStringList&) { }
void TQdDataImp::ClearBhSeq(const QString&) { }
bool TQdDataImp::GetNextQdBh(QString& bh)
{
    const std::shared_ptr<IQdSeq>& seq = FFileData.QdSeq();
    return seq && qd_bh::NextQdBh(*seq, bh, IsSlQdZtb(FFileData));
}
void TQdDataImp::ClearBhSeqOf(TSFRowItem*) { }
int TQdDataImp::ResetAllQdBh() { return 0; }
bool TQdDataImp::NeedResetQdBh() { return false; }
QString TQdDataImp::GetTempQdBh(int kind, QString& origBh)
{
    origBh.clear();
    const std::shared_ptr<IQdSeq>& seq = FFileData.QdSeq();
    return seq ? qd_bh::TempQdBh(*seq, TDeGljKind(kind), origBh) : QString();
}
QString TQdDataImp::GetTempQdBh(TSFRowItem* qdRow, QString& origBh)
{
    return GetTempQdBh(int(GetQdKindOfRow(FFileData, qdRow)), origBh);
}
QString TQdDataImp::GetTempSlQdBhPrefx(TSFRowItem*) { return QStringLiteral("SLA"); }
void TQdDataImp::PickupNeedResetBhQdRows(QList<TSFRowItem*>& list) { list.clear(); }
