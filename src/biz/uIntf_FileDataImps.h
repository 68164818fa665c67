// The interfaces of a pricing project's business objects, one per slot of the project's
// factory. Each is declared once here; the module that builds a slot's class adds that class's
// operations to its interface (and a neutral answer to the slot's null object, uFileDataImpNulls).
// Interfaces without operations yet are the slots whose classes come later.
#pragma once

#include "uIntf_SFEvents.h"
#include "uAllMark.h"

#include <QString>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QDate>
#include <QHash>
#include <functional>
#include <memory>

class TSFRowItem;
class TSFRowField;
class TSysDataHandler;
class TdmlFileData;

// ---- bills, projects and fees

// Evaluates the formulas of one quantity-detail list; other lines are named by their codes.
class IGclMxBdsParser {
public:
    virtual ~IGclMxBdsParser() = default;
    // The value of `bds` evaluated for line `destRow`; 0 when the formula fails.
    virtual double ParseBds(TSFRowItem* destRow, const QString& bds) = 0;
    // "含未知代码:%s" with the unknown codes met so far (then the other faults met, each named);
    // empty when every formula evaluated.
    virtual void GetErrMsg(QString& errMsg) = 0;
};

class IGclMxDataImp {
public:
    virtual ~IGclMxDataImp() = default;
    // Recomputes `gclMxRow` and the lines after it, then pushes the total into the list's owner
    // (left alone when a formula of the run failed).
    virtual void RecalcGclMx(TSFRowItem* gclMxRow) { (void)gclMxRow; }
    // Evaluates `bds` for the line without storing anything; false with `errMsg` when it fails.
    virtual bool CalcGclMx(TSFRowItem* gclMxRow, const QString& bds, double& value, QString& errMsg)
    {
        (void)gclMxRow;
        (void)bds;
        value = 0;
        errMsg.clear();
        return false;
    }
    // A new formula parser over the total row `rootRow`.
    virtual void GetBdsParser(TSFRowItem* rootRow, std::shared_ptr<IGclMxBdsParser>& parser)
    {
        (void)rootRow;
        parser.reset();
    }
    // Adjusts the lines so that their total becomes `gcl`; true when it does.
    virtual bool TryUpdateGclMx(TSFRowItem* rootRow, double gcl)
    {
        (void)rootRow;
        (void)gcl;
        return false;
    }
    // Replaces the aggregate's quantity-detail rows by one row per text.
    virtual void SetGclMxItems(TSFRowItem* aggRow, const QStringList& texts) = 0;
    // The faults of the last RecalcGclMx, as GetErrMsg names them; empty when it went through.
    virtual QString LastRecalcErrMsg() const { return {}; }
};

class IFbDataImp {
public:
    virtual ~IFbDataImp() = default;
    // Retitles the quantity-detail fields from the project's FindAllGclMxItems.
    virtual void UpdateGclMxFields() = 0;
    // Gives divisions the project row's tender specialty and re-applies their fee tables (bill
    // mode): `fbRow` alone, or every division of the project row when it is null.
    virtual void SyncDataWithGc(TSFRowItem* gcRow, TSFRowItem* fbRow) = 0;
    // Binds default fee templates to the divisions below the row; the number of divisions that
    // name a default template.
    virtual int InitDefFyMb(TSFRowItem* fbParentRow) = 0;
    // Copies the coefficient, measure and price-difference lists of a division.
    virtual void CopyFbData(TSFRowItem* fbRow, TSFRowItem* srcFbRow) = 0;
    // Inserts an empty division (no source), a copy of a project division or a division of the
    // bill library's catalogue; null when nothing was inserted.
    virtual TSFRowItem* InsertAt(TSFRowItem* fbParentRow, TSFRowItem* srcDataRow, bool supportNewZbCl,
        int insertPos, bool ignoreChild, bool reserveQdBh) = 0;
    // Inserts the road-works chapter division of a chapter code ("200") below the row.
    virtual TSFRowItem* InsertGlZjFbRow(TSFRowItem* parentRow, const QString& zjBh) = 0;
    // Copies every division of one parent below another (bid files: contents matched by name).
    virtual void CopyAllFb(TSFRowItem* fbParentRow, TSFRowItem* srcFbParentRow) = 0;
    // Copies the contents of one division into another.
    virtual void CopyChildren(TSFRowItem* fbRow, TSFRowItem* srcFbRow, bool reserveQdBh) = 0;
    virtual bool IsControlledFb(TSFRowItem* fbRow) = 0;
    virtual bool HasControlledChild(TSFRowItem* fbRow) = 0;
    // Fee templates of a division: leave, join by name, join, join by project type.
    virtual void RemoveFromFyMb(TSFRowItem* fbRow) = 0;
    virtual void SetFyMbByMc(TSFRowItem* fbRow) = 0;
    virtual void SetFyMb(TSFRowItem* fbRow, TSFRowItem* fyMbRow) = 0;
    virtual bool UpdateFyMb(TSFRowItem* fbRow, const QString& gcLx, bool autoSyncChildren) = 0;
    // The five quantity-detail columns of divisions.
    virtual QList<TSFRowField*> GetGclMxFields() = 0;
    virtual TSFRowField* GetGclMxField(const QString& caption) = 0;
    virtual bool IsDynGclMxField(const TSFRowField* field) = 0;
    // Writes a division's three quantity-detail lines: count, coefficient and their product.
    virtual void FillGclMxRows(TSFRowItem* gclMxHjRow, const QString& mc, const QString& code, const QString& xs,
        const QString& fbDw, double fbSl) = 0;
    // The road-works chapter division of a bill code, created where the chapters live when
    // missing; the row itself for codes without a chapter.
    virtual TSFRowItem* GetGlZjRootFbRow(TSFRowItem* parentRow, const QString& bh) = 0;
};

// The bill items of a project (table Qd): inserting and copying bills, their quantities, their
// library rows, codes and fee templates, tender control and the quantity-detail columns. A null
// result means that nothing was done.
class IQdDataImp {
public:
    virtual ~IQdDataImp() = default;
    // 1. Copies the norms and resources of `srcRow` (of any open project) under `destRow`,
    // rescaled to the destination's quantity; `clearDestChildren` removes the old ones first.
    virtual void CopyChildren(TSFRowItem* srcRow, TSFRowItem* destRow, bool clearDestChildren)
    {
        (void)srcRow; (void)destRow; (void)clearDestChildren;
    }
    // 2. Rescales the children of a bill whose quantity is about to become `newQdSl`.
    virtual void AdjustChildrenGcl(TSFRowItem* qdRow, double newQdSl) { (void)qdRow; (void)newQdSl; }
    // 3. An empty bill beside (before the bill at or above) or under (a division) `row`, with
    // an empty norm under it when `needEmptySub`.
    virtual TSFRowItem* Add(TSFRowItem* row, bool needEmptySub) { (void)row; (void)needEmptySub; return nullptr; }
    // 4. An item-feature (qtkXmTz) or work-content (qtkGzNr) line of a bill or of its aggregate.
    virtual TSFRowItem* AddTzNr(TSFRowItem* parent, TQdTzNrKind type, const QString& mc)
    {
        (void)parent; (void)type; (void)mc;
        return nullptr;
    }
    // 5. The library values of an item-feature line, each with its library row; false when none.
    virtual bool GetTzNrItemPickValues(TSFRowItem* tzNrRow, QStringList& values, QList<TSFRowItem*>& rows)
    {
        (void)tzNrRow; (void)values; (void)rows;
        return false;
    }
    // 6. The system-library bill of a code (its first 9 characters for a longer code).
    virtual TSFRowItem* FindSysQdRowByBh(const QString& qdBh) { (void)qdBh; return nullptr; }
    // 7. The system-library bill of a bill or of a norm or resource under it.
    virtual TSFRowItem* FindSysQdRow(TSFRowItem* fileRow) { (void)fileRow; return nullptr; }
    // 8. The unit of the bill in the system library; empty for a temporary bill.
    virtual QString GetQdSysDw(TSFRowItem* qdRow) { (void)qdRow; return {}; }
    // 9. Road-works renumbering below a row; the number of bills changed.
    virtual int RebuildGlQdBh(TSFRowItem* rootRow) { (void)rootRow; return 0; }
    // 10. Draws new codes for every bill under a row.
    virtual void RebuildAllQdBh(TSFRowItem* fromRow) { (void)fromRow; }
    // 11. The codes of the bills under the rows.
    virtual void GetBhList(const QList<TSFRowItem*>& rows, QStringList& list) { (void)rows; (void)list; }
    // 12, 13. Releases the sequence numbers of codes.
    virtual void ClearBhSeqs(const QStringList& bhList) { (void)bhList; }
    virtual void ClearBhSeq(const QString& bh) { (void)bh; }
    // 14. Draws the next code under the prefix in `bh`; false (and `bh` unchanged) when none is
    // left.
    virtual bool GetNextQdBh(QString& bh) { (void)bh; return false; }
    // 15. Releases the numbers of all bills under a row (of the bill itself for a bill).
    virtual void ClearBhSeqOf(TSFRowItem* parentRow) { (void)parentRow; }
    // 16. Whether `srcDataRow` (none: an empty bill) can become a bill under `qdParentRow`.
    virtual bool CanInsertAt(TSFRowItem* qdParentRow, TSFRowItem* srcDataRow)
    {
        (void)qdParentRow; (void)srcDataRow;
        return false;
    }
    // 17. A new bill under `qdParentRow` at `insertPos` (below 0: the first blank child or the
    // end): empty without a source, copied from a bill of an open project, or filled from a row
    // of the system bill library.
    virtual TSFRowItem* InsertAt(TSFRowItem* qdParentRow, TSFRowItem* srcDataRow, bool supportNewZbCl, int insertPos,
        bool ignoreChildren, bool reserveQdBh)
    {
        (void)qdParentRow; (void)srcDataRow; (void)supportNewZbCl; (void)insertPos; (void)ignoreChildren;
        (void)reserveQdBh;
        return nullptr;
    }
    // 18. Turns a bill into a temporary bill with a temporary code.
    virtual void FillAsTemp(TSFRowItem* qdRow) { (void)qdRow; }
    // 19. Copies the tender-material summary of a bill (of any open project); false when it
    // has none.
    virtual bool CopyZbClHzRows(TSFRowItem* srcQdRow, TSFRowItem* qdDestRow)
    {
        (void)srcQdRow; (void)qdDestRow;
        return false;
    }
    // 20. Evaluates a quantity expression for a bill; the error text, empty when valid.
    virtual QString CalcSl(TSFRowItem* qdRow, const QString& expr, double& value, bool ignoreDwl)
    {
        (void)qdRow; (void)expr; (void)ignoreDwl;
        value = 0;
        return {};
    }
    // 21, 22. Re-evaluates the quantity expression of a bill, of every bill of the project.
    virtual void RecalcSl(TSFRowItem* qdRow) { (void)qdRow; }
    virtual void RecalcAllQdSl() { }
    // 23. Binds the bill's fee table to the template of a project type (and its children when
    // `autoSyncChildren`).
    virtual void UpdateFyMb(TSFRowItem* qdRow, const QString& gcLx, bool autoSyncChildren)
    {
        (void)qdRow; (void)gcLx; (void)autoSyncChildren;
    }
    // 24. Changes one rate of the bill's fee template (a shared template is left as it is).
    virtual void UpdateFlz(TSFRowItem* qdRow, const QString& flName, double flz)
    {
        (void)qdRow; (void)flName; (void)flz;
    }
    // 25. Writes the quantity-detail lines of a bill and takes their total as its quantity.
    virtual void SetGclMxItems(TSFRowItem* qdRow, const QStringList& items) { (void)qdRow; (void)items; }
    // 26, 27. Tender control of a bill; whether any direct child bill is controlled.
    virtual bool IsControlledQd(TSFRowItem* qdRow) { (void)qdRow; return false; }
    virtual bool HasControlledQd(TSFRowItem* parentRow) { (void)parentRow; return false; }
    // 28. Renumbers the bills that need it; the number changed.
    virtual int ResetAllQdBh() { return 0; }
    // 29. Whether any bill needs renumbering.
    virtual bool NeedResetQdBh() { return false; }
    // 30. Retitles the five dynamic quantity-detail columns from the project's detail names.
    virtual void UpdateGclMxFields() = 0;
    // 31 to 33. The five dynamic quantity-detail columns.
    virtual QList<TSFRowField*> GetGclMxFields() { return {}; }
    virtual TSFRowField* GetGclMxField(const QString& caption) { (void)caption; return nullptr; }
    virtual bool IsDynGclMxField(const TSFRowField* field) { (void)field; return false; }
    // 34. Checks a fee-base expression of a fee bill; `dyBds` shows it with captions.
    virtual bool VerifyFyJs(TSFRowItem* sender, const QString& expr, QString& dyBds)
    {
        (void)sender; (void)expr;
        dyBds.clear();
        return false;
    }
    // 35. Clears the tender-material marks of a bill.
    virtual void ClearZBClMarks(TSFRowItem* qdRow) { (void)qdRow; }
};

class ICommDataImp1 {
public:
    virtual ~ICommDataImp1() = default;
    // The line number of a row under its division or division item; 0 otherwise.
    virtual int RowLineNo(TSFRowItem* row) = 0;
    // The display number of a row: its global order number below a division (numbering runs on
    // across divisions), its order among its siblings below the division-items root or for a
    // fee item, else 0.
    virtual int GetRowNo(TSFRowItem* row) { return RowLineNo(row); }
    // The project key of a code at the row (#QTGC and #DXGC become #GC under their owners).
    // Empty from an object that builds no keys.
    virtual QString BuildRowKey(TSFRowItem* row, const QString& code)
    {
        (void)row;
        (void)code;
        return {};
    }
};

// The export kinds chosen for one tender/bid export run.
using TZtbExportKinds = TEnumSet<TZtbExportKind, uint8_t>;

// The tender, bid and BIM import and export entry points of the project, and the row operations
// the importers call back to create or find rows of the project. Every file argument is a full
// path; every hint is cleared on entry. A row operation answers null when nothing was created or
// found. The defaults do nothing (a project without the exchange module).
class IFileDataHelperForZtb {
public:
    virtual ~IFileDataHelperForZtb() = default;

    // ---- imports
    // A tender or bid exchange file (XML, enciphered XML or zip); with `doneTbWj` given, updates
    // an existing bid from a new tender file.
    virtual bool Ztb_Import(const QString& from, TdmlFileData* doneTbWj, QString& hintMsg)
    {
        (void)from;
        (void)doneTbWj;
        hintMsg.clear();
        return false;
    }
    // A complete priced file; `diffValue` is the file's stated total less the project's total
    // after the import and its recalculation, rounded to cents.
    virtual bool Ztb_ImportVt4(const QString& from, double& diffValue, QString& hintMsg)
    {
        (void)from;
        diffValue = 0;
        hintMsg.clear();
        return false;
    }
    // The BIM-platform files: tender information, project change into `des`, progress
    // measurement, engineering change.
    virtual bool Ztb_ImportBim(const QString& from, QString& hintMsg)
    {
        (void)from;
        hintMsg.clear();
        return false;
    }
    virtual bool Ztb_ImportBimPatch(const QString& from, TSFRowItem* des, QString& hintMsg)
    {
        (void)from;
        (void)des;
        hintMsg.clear();
        return false;
    }
    virtual bool Ztb_ImportBimJdBl(const QString& from, QString& hintMsg)
    {
        (void)from;
        hintMsg.clear();
        return false;
    }
    virtual bool Ztb_ImportBimGcBg(const QString& from, QString& hintMsg)
    {
        (void)from;
        hintMsg.clear();
        return false;
    }

    // ---- exports
    // One exchange file per chosen kind; `to` holds the file names separated by "|", taken in
    // the kinds' order.
    virtual bool Ztb_Export(const QString& to, TZtbExportKinds kinds, QString& hintMsg)
    {
        (void)to;
        (void)kinds;
        hintMsg.clear();
        return false;
    }
    // The BIM pricing-information file.
    virtual bool Ztb_ExportBim(const QString& to, QString& hintMsg)
    {
        (void)to;
        hintMsg.clear();
        return false;
    }

    // ---- row operations of the importers
    // A new single project; a new, emptied unit project under the single project of `parent`.
    virtual TSFRowItem* Ztb_NewDxGc(TSFRowItem* parent, TZtbZy ztbZy, TDeGljKind qdZy)
    {
        (void)parent;
        (void)ztbZy;
        (void)qdZy;
        return nullptr;
    }
    virtual TSFRowItem* Ztb_NewDwGc(TSFRowItem* parent, TZtbZy ztbZy, TDeGljKind qdZy)
    {
        (void)parent;
        (void)ztbZy;
        (void)qdZy;
        return nullptr;
    }
    virtual TSFRowItem* Ztb_NewFb(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_NewQd(TSFRowItem* parent) { return (void)parent, nullptr; }
    // Fills a bill item from the system bill library (its code less the last three characters).
    virtual void Ztb_ReadQdData(TSFRowItem* qd) { (void)qd; }
    virtual TSFRowItem* Ztb_NewSlSb(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_NewXmTz(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_NewGcNr(TSFRowItem* parent) { return (void)parent, nullptr; }
    // The total-price and unit-price measure nodes of a unit project (or of its Cs row).
    virtual TSFRowItem* Ztb_GetZjCsRow(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_GetDjCsRow(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_GetAqWmCsFl(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_GetQtCsFl(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_NewZjCsXm(TSFRowItem* parent) { return (void)parent, nullptr; }
    // The groups of other items.
    virtual TSFRowItem* Ztb_GetZlJeFl(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_GetZgjXxFl(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_GetJrgFl(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_GetZcbFwfFl(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_GetDlbjFl(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_NewZlJe(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_NewZcbFwf(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_NewJrg(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_GetZyGcZgjFl(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_GetClZgjFl(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_NewZyGcZgj(TSFRowItem* parent) { return (void)parent, nullptr; }
    virtual TSFRowItem* Ztb_NewClZgj(TSFRowItem* parent) { return (void)parent, nullptr; }
    // The code (Glj.Bh) of the project resource for a provisional-price material row of the
    // exchange dataset, built when needed; empty when none.
    virtual QString Ztb_GetZgjClBh(TSFRowItem* from, const QString& zbBh, bool forceNew)
    {
        (void)from;
        (void)zbBh;
        (void)forceNew;
        return {};
    }
    // Copies the children of `sourceQd` onto `destQd` (its old children removed first).
    virtual void Ztb_CloneZjXx(TSFRowItem* destQd, TSFRowItem* sourceQd)
    {
        (void)destQd;
        (void)sourceQd;
    }
    // A new sub-row of a fee item.
    virtual TSFRowItem* Ztb_AddFyXmZx(TSFRowItem* fyXm) { return (void)fyXm, nullptr; }
};

class IDwGcDataImp {
public:
    virtual ~IDwGcDataImp() = default;
    // Sets the unit project's tender specialty; true when it changed.
    virtual bool UpdateZtbKind(TSFRowItem* row, int kind) = 0;
    // DwGc.D100Z of the unit (road-works chapter 100).
    virtual double CalcE79(TSFRowItem* dwGc) = 0;
    // The highway elements E110 to E114 of the unit project.
    virtual double CalcE110(TSFRowItem* dwGc) = 0;
    virtual double CalcE111(TSFRowItem* dwGc) = 0;
    virtual double CalcE112(TSFRowItem* dwGc) = 0;
    virtual double CalcE113(TSFRowItem* dwGc) = 0;
    virtual double CalcE114(TSFRowItem* dwGc) = 0;
    // Charging mode, specialty and bill specialty of the unit project at or above the row
    // (the group's specialties without one; 0 without either).
    virtual int GetRowJfMs(TSFRowItem* row) { (void)row; return 0; }
    virtual TDeGljKind GetRowGcKind(TSFRowItem* row) { (void)row; return TDeGljKind(0); }
    virtual TDeGljKind GetRowQdKind(TSFRowItem* row) { (void)row; return TDeGljKind(0); }
    // Copies settings and fee templates of a unit project (of any open project); true when
    // anything changed.
    virtual bool CopyGcData(TSFRowItem* dwGcRow, TSFRowItem* srcDwRow, bool skipCgSz)
    {
        (void)dwGcRow; (void)srcDwRow; (void)skipCgSz;
        return false;
    }
    // Copies a unit project's whole content into an existing unit project.
    virtual void CopyAllData(TSFRowItem* dwGcRow, TSFRowItem* srcDwRow) { (void)dwGcRow; (void)srcDwRow; }
    // A copy of a unit project under a single project (below 0: appended); null when none was made.
    virtual TSFRowItem* CopyAt(TSFRowItem* dxRow, TSFRowItem* srcDwRow, int insertPos)
    {
        (void)dxRow; (void)srcDwRow; (void)insertPos;
        return nullptr;
    }
    // Responds to the tender materials of the bills; the number of lines inserted, and the
    // number of materials still to respond to.
    virtual int RespAllZbGlj(TSFRowItem* dwGc) { (void)dwGc; return 0; }
    virtual int CalcNoRespedZbGlj(TSFRowItem* dwGc) { (void)dwGc; return 0; }
    // Moves the formwork bills into the unit-price measures; the number of bills found.
    virtual int MoveTemplateQdToCs(TSFRowItem* dwGc) { (void)dwGc; return 0; }
    // Applies the business rules of the unit project's specialty.
    virtual void ExecuteBiz(TSFRowItem* dwGcRow) { (void)dwGcRow; }
    // Fee-template categories of the system library and the templates loaded from them.
    virtual TSFRowItem* FindMatchedSysFyMbFl(TSFRowItem* dwGcRow, const QString& defWh)
    {
        (void)dwGcRow; (void)defWh;
        return nullptr;
    }
    virtual void LoadDefaultGcFyMb(TSFRowItem* dwGcRow, const QString& wh) { (void)dwGcRow; (void)wh; }
    virtual void LoadAllFyMb(TSFRowItem* dwGcRow, const QString& jfYj) { (void)dwGcRow; (void)jfYj; }
    virtual bool LoadGlZzFyMb(TSFRowItem* dwGcRow) { (void)dwGcRow; return false; }
    // Binds road-works chapter 100 to the general-chapter template; true when a row changed.
    virtual bool AdjustFb100GcLx(TSFRowItem* dwGcRow) { (void)dwGcRow; return false; }
    // Runs the other-items adjustment on the unit project.
    virtual void HandleForGzZcb(TSFRowItem* dwGcRow) { (void)dwGcRow; }
};

// Copies one unit project of a project into another project.
class IDwGcExporter {
public:
    virtual ~IDwGcExporter() = default;
    virtual void Execute() = 0;
};

class IQtXmDataImp {
public:
    virtual ~IQtXmDataImp() = default;
    // The first category of the other items of `parent` (an other-items row, one of its
    // categories, a unit project, or a single project or group, whose list is made when missing)
    // of that type; null when none.
    virtual TSFRowItem* FindFl(TSFRowItem* parent, TQtXmLb type) { (void)parent; (void)type; return nullptr; }
    // The provisional-estimate sub-category of that type; null when none.
    virtual TSFRowItem* FindFl(TSFRowItem* parent, TZgjXxLb type) { (void)parent; (void)type; return nullptr; }
    // A new detail row of the category of that type (its Mc set unless `mc` is empty); null
    // without the category. Raises EFDImpException for a category that takes no details.
    virtual TSFRowItem* AddMx(TSFRowItem* parent, TQtXmLb type, const QString& mc)
    {
        (void)parent; (void)type; (void)mc;
        return nullptr;
    }
    virtual TSFRowItem* AddMx(TSFRowItem* parent, TZgjXxLb type, const QString& mc)
    {
        (void)parent; (void)type; (void)mc;
        return nullptr;
    }
    // The default categories and first rows of an other-items row.
    virtual void InitDefData(TSFRowItem* qtXmRow) { (void)qtXmRow; }
    // Copies the other items of another other-items row (possibly of another open project).
    virtual void CopyAllData(TSFRowItem* qtXmRow, TSFRowItem* srcQtXmRow) { (void)qtXmRow; (void)srcQtXmRow; }
    // Gives the professional provisional estimates that have a specialty the new one.
    virtual void UpdateZtbKind(TSFRowItem* qtXmRow, TZtbZy destZtbKind) { (void)qtXmRow; (void)destZtbKind; }
    // Drops the general-contractor service and the professional estimates (bill standard 13).
    virtual void HandleForGzZcb(TSFRowItem* qtXmRow) { (void)qtXmRow; }
};

class IGljHzDataImp {
public:
    virtual ~IGljHzDataImp() = default;
    // Makes or finds the summary row of the row's resource; true when one exists afterwards.
    virtual bool EnsureGljHzRow(TSFRowItem* row) = 0;
    // Writes the values into the summary row with the summary rules applied. The summary row
    // that shows the edited resource afterwards (null from objects that keep no summary).
    virtual TSFRowItem* UpdateFieldValue(TSFRowItem* gljHz, const QStringList& fields, const QList<QVariant>& values,
        bool flag) = 0;
    virtual void SetAsAllJg(TSFRowItem* gljHz) = 0;
    // Partly owner-supplied with that quantity (0 clears it).
    virtual void HandleAsPartJgl(TSFRowItem* gljHz, double quantity) = 0;
    // The summary one owner up has a row for the row's code; false without an owner above.
    virtual bool AddToUpLevelHz(TSFRowItem* row) { return EnsureGljHzRow(row); }
    // Links many rows at once, in their order, with the rows and levels AddToUpLevelHz would
    // give one by one; the number of rows linked.
    virtual int BuildHzRows(const std::vector<TSFRowItem*>& rows)
    {
        int linked = 0;
        for (TSFRowItem* row : rows)
            linked += AddToUpLevelHz(row) ? 1 : 0;
        return linked;
    }
    // The summary row of a resource in an owner's summary, made when missing.
    virtual TSFRowItem* AddHzRow(TSFRowItem* gljRow, TSFRowItem* ownerRow, TSFRowItem* srcRow)
    {
        (void)gljRow; (void)ownerRow; (void)srcRow;
        return nullptr;
    }
    // The summary row of a code in a summary aggregate; null when none.
    virtual TSFRowItem* FindHzRow(TSFRowItem* hzRootRow, const QString& bh)
    {
        (void)hzRootRow; (void)bh;
        return nullptr;
    }
    // Copies the tender-material rows of a summary (possibly of another project) to the owner.
    virtual void CopyZbClHzRows(TSFRowItem* hzOwnerRow, TSFRowItem* srcHzRootRow)
    {
        (void)hzOwnerRow; (void)srcHzRootRow;
    }
    // Removes the summary rows nobody refers to.
    virtual void RemoveNoReferedItems(TSFRowItem* hzRootRow) { (void)hzRootRow; }
    // Copies the owner supply of matching rows from another summary.
    virtual void CopyGljJgl(TSFRowItem* gljHzRow, TSFRowItem* srcGljHzRow) { (void)gljHzRow; (void)srcGljHzRow; }
    // Distributes an owner-supplied quantity down the levels.
    virtual void DispachJgl(TSFRowItem* gljHzRow, double value) { (void)gljHzRow; (void)value; }
    // Passes settlement fields (by name) down the levels.
    virtual void DispachJcVal(TSFRowItem* gljHzRow, const QStringList& fields, const QList<QVariant>& values)
    {
        (void)gljHzRow; (void)fields; (void)values;
    }
    // Recomputes the settlement price difference of the row.
    virtual void RecalcJsJc(TSFRowItem* gljHzRow) { (void)gljHzRow; }
    // Stores the material attributions of the rows in the system library; the number stored.
    virtual int SaveToSysGljGsLbData(const QList<TSFRowItem*>& rows) { (void)rows; return 0; }
    // Removes the tender-material mark from every row of a summary.
    virtual void ClearZBClMarks(TSFRowItem* gljHzRootRow) { (void)gljHzRootRow; }
    // Clears the provisional-item flag, or the tender-material marks, of the bills below a row.
    virtual void ClearQdZgXmMarks(TSFRowItem* gljHzRow) { (void)gljHzRow; }
    virtual void ClearAllQdZBClMarks(TSFRowItem* gljHzRow) { (void)gljHzRow; }
    // Queues the recalculation of a row through its lowest referrers.
    virtual void RecalcSl(TSFRowItem* gljHzRow) { (void)gljHzRow; }
};

class IFyMbbDataImp {
public:
    virtual ~IFyMbbDataImp() = default;
    // Brings the template's rate list up to date and fills its rate table.
    virtual void FillFlb(TSFRowItem* fyMbb) = 0;
    // The template to use after a rate change (the same row when nothing changes).
    virtual TSFRowItem* GetFyMbOfNewFlz(TSFRowItem* fyMbb, const QString& flName, double fl) = 0;
    virtual void UpdateFyMbFlz(TSFRowItem* fyMbb, const QString& flName, double fl) = 0;
    // Gives the row's fee table a template equal to the source.
    virtual void CopyFyMbData(TSFRowItem* row, TSFRowItem* sourceFyMbb) = 0;
    virtual void LoadFromMbFl(TSFRowItem* fyMbb, TSFRowItem* libRateTemplate, int from, int mode) = 0;
    // The template a row's own rate change goes to: cloned (and renamed) first when shared.
    virtual bool AdjustFlz(TSFRowItem*& fyMbb, TSFRowItem* scopeRow, const QString& flName, double fl)
    {
        (void)fyMbb; (void)scopeRow; (void)flName; (void)fl;
        return false;
    }
    // A copy of the template in its list (at `index`, else appended), not renamed.
    virtual TSFRowItem* CloneFyMb(TSFRowItem* fyMbb, int index) { (void)fyMbb; (void)index; return nullptr; }
    // Removes the unused numbered copies among the templates of the keys.
    virtual void RemoveNoUsedFyMb(const QStringList& keys) { (void)keys; }
    // Merges the template into the first identical sibling; true when it was merged.
    virtual bool ReplaceBySamedFyMb(TSFRowItem*& fyMbb) { (void)fyMbb; return false; }
    // Binds the row's fee table and those of its divisions and bills below to the template.
    virtual void ReplaceFyMb(TSFRowItem* scopeRow, TSFRowItem* newFyMbb) { (void)scopeRow; (void)newFyMbb; }
    // Narrows the candidate categories to those whose rates agree best with the project template.
    virtual void FilterFyMbFlRowsByFyMbFlz(TSFRowItem* fyMbRoot, QList<TSFRowItem*>& categories)
    {
        (void)fyMbRoot; (void)categories;
    }
    // The library template a category names for a project row and pricing mode; null.
    virtual TSFRowItem* FindSysFyMb(TSFRowItem* gcRow, TSFRowItem* category, int jfMs, int zhDjKind)
    {
        (void)gcRow; (void)category; (void)jfMs; (void)zhDjKind;
        return nullptr;
    }
    // Rebuilds a project row's template list with one project template loaded from the library.
    virtual void LoadGcFyMb(TSFRowItem* fyMbRoot, const QString& fyMbKey) { (void)fyMbRoot; (void)fyMbKey; }
    // Gives the template a specialty class text its siblings do not use.
    virtual void RenameFyMb(TSFRowItem* fyMbb) { (void)fyMbb; }
    virtual bool MergeOrRenameFyMb(TSFRowItem* fyMbb) { (void)fyMbb; return false; }
    // The templates of provisional professional-project sums and tender materials of a unit.
    virtual TSFRowItem* GetGlQdZyGcZgjFyMb(TSFRowItem* dwGc) { (void)dwGc; return nullptr; }
    virtual TSFRowItem* GetGlQdZbClFyMb(TSFRowItem* dwGc) { (void)dwGc; return nullptr; }
    // Resets the fee-table bindings below a project row, numbered copies excepted.
    virtual void ClearCustomedDefFyMb(TSFRowItem* parentRow, const QString& defMbKey)
    {
        (void)parentRow; (void)defMbKey;
    }
    // Renumbers the row variables of the items after an inserted or removed item.
    virtual void UpdateFyXmExpr(TSFRowItem* fyMbb, TSFRowItem* fromFyXm, bool increase)
    {
        (void)fyMbb; (void)fromFyXm; (void)increase;
    }
    // Re-derives the formulas of the items whose expression uses the rate.
    virtual void UpdateFyXmJssFlz(TSFRowItem* fyMbb, const QString& flName, double fl)
    {
        (void)fyMbb; (void)flName; (void)fl;
    }
    // A new fee item under the parent (the template when null) at `index`; null.
    virtual TSFRowItem* InsertAt(TSFRowItem* fyMbb, TSFRowItem* parent, int index)
    {
        (void)fyMbb; (void)parent; (void)index;
        return nullptr;
    }
};

class IFyXmDataImp {
public:
    virtual ~IFyXmDataImp() = default;
    // Sets the named rate in the template's fee items; whether anything changed.
    virtual bool UpdateFyXmFlz(TSFRowItem* fyMbb, const QString& flName, double fl) = 0;
    // Appends a fee item to a template or fee item; null.
    virtual TSFRowItem* AddFyXm(TSFRowItem* row) { (void)row; return nullptr; }
    // The value of the fee item for a row with a fee table bound to the item's template; 0.
    virtual double GetRowFyhJsz(TSFRowItem* row, TSFRowItem* fyXm) { (void)row; (void)fyXm; return 0; }
};

class IFyhDataImp {
public:
    virtual ~IFyhDataImp() = default;
};

class ISqShBcXmDataImp {
public:
    virtual ~ISqShBcXmDataImp() = default;
};

class IFybDataImp {
public:
    virtual ~IFybDataImp() = default;
    // The rates, kinds and classes of the source list's templates onto the destination's, by position.
    virtual void CopyRates(TSFRowItem* srcFyMbRoot, TSFRowItem* destFyMbRoot) { (void)srcFyMbRoot; (void)destFyMbRoot; }
    // Reloads the templates of a project row and the project rows below it from the matching categories.
    virtual void AutoLoadSubFyMb(TSFRowItem* gcRow, const QString& defWh) { (void)gcRow; (void)defWh; }
    // Reloads the project and default templates of a project row from a category.
    virtual void ReloadQdGcFyMb(TSFRowItem* gcRow, TSFRowItem* category, bool keepRates)
    {
        (void)gcRow; (void)category; (void)keepRates;
    }
};

class IDataSetImp {
public:
    virtual ~IDataSetImp() = default;
};

// The file-level operations of a project.
// The rules of a bill merge (bit n = the TQdMergeRule of ordinal n).
using TQdMergeRules = TEnumSet<TQdMergeRule, uint8_t>;

class IFileDataImp {
public:
    virtual ~IFileDataImp() = default;
    // The version upgrades of an opened file by its LastEditVersion.
    virtual void HandleUpgrade() = 0;
    // Queues a default recalculation of every unit project of every single project.
    virtual void RecalcAllDwGc() = 0;
    // Reload the fee templates of the project group, and of all projects, from their settings.
    virtual void ReloadQtGcFyMb() = 0;
    virtual void ReloadAllGcFyMb() = 0;
    // Folds the bills of the unit and single projects `gcRows` into the first project of each
    // bill kind under the rules.
    virtual void MergeQd(TQdMergeRules rules, const QList<TSFRowItem*>& gcRows) { (void)rules; (void)gcRows; }
    // Makes the file a road-works bill file with one single and one unit project.
    virtual void InitAsGlQdFile() { }
    // Copies the user's options into the project group.
    virtual void InitFileOptions() { }
    // Replaces the lump-sum or unit-price measures of the row by those of a template key.
    virtual bool LoadZjCsFromTemplate(TSFRowItem* zjCsRow, const QString& proKey) { (void)zjCsRow; (void)proKey; return false; }
    virtual bool LoadDjCsFromTemplate(TSFRowItem* djCsRow, const QString& proKey) { (void)djCsRow; (void)proKey; return false; }
    // Clears the exchange identities (Guid, Xh) of the row and the rows below it.
    virtual void ClearXhGuid(TSFRowItem* fromRow) { (void)fromRow; }
    // Fills the specialty defaults of a unit project.
    virtual void FillSysKindData(TSFRowItem* dwGcRow) { (void)dwGcRow; }
    // A new single project; null when nothing was created.
    virtual TSFRowItem* NewDxGc(TSFRowItem* parent, int insertIdx, TZtbZy ztbZy, TDeGljKind qd, TDeGljKind zy)
    {
        (void)parent; (void)insertIdx; (void)ztbZy; (void)qd; (void)zy;
        return nullptr;
    }
    // A new unit project from the template parameters "Pro=..,Wh=..[,GcLx=..]"; null when none.
    virtual TSFRowItem* NewDwGc(TSFRowItem* parent, const QString& newGcParams, bool parentInited, int insertIdx)
    {
        (void)parent; (void)newGcParams; (void)parentInited; (void)insertIdx;
        return nullptr;
    }
    virtual void InitDwGc(TSFRowItem* dwGcRow, const QString& wh, bool onlyDwGc) { (void)dwGcRow; (void)wh; (void)onlyDwGc; }
    // A new unit project of a specialty; null when none was created.
    virtual TSFRowItem* NewDwGcOf(TSFRowItem* parent, TDeGljKind qd, TDeGljKind zy, TZtbZy ztbZy, const QString& gcLx,
        bool parentInited, int insertIdx)
    {
        (void)parent; (void)qd; (void)zy; (void)ztbZy; (void)gcLx; (void)parentInited; (void)insertIdx;
        return nullptr;
    }
    // A copy of a project row through the host's project templates; null when none was made.
    virtual TSFRowItem* CloneGcRow(TSFRowItem* parent, TSFRowItem* source, int insertIdx)
    {
        (void)parent; (void)source; (void)insertIdx;
        return nullptr;
    }
    // Replaces the project overview by the default overview of the pricing standard.
    virtual void CoverDefaultGcGk() { }
    // The program's version stamps: of a new file (CreateVersion and the stamp) and of a save.
    virtual void StampNewFile() { }
    virtual void StampVersion() { }
};

// The project's store of bill sequence numbers (1 to 999 per code prefix).
class IQdSeq {
public:
    virtual ~IQdSeq() = default;
    // Draws the next free number in the project's store; the prefix may be replaced by a
    // supplementary or fallback prefix. 0 when none is left. `dw` is the unit recorded for the
    // prefix when the number came from the prefix as given, else empty.
    virtual int GetNextSeq(QString& prefix, QString& dw) = 0;
    // The same in the store held under `store` (null: the project's store).
    virtual int GetNextSeqIn(QString& prefix, TSFRowItem* store) = 0;
    // Marks a number as taken without unlinking it; creates the prefix row when missing.
    virtual bool MarkSeqUsed(const QString& prefix, int number) = 0;
    // Gives a handed-out number back; false when it was not handed out.
    virtual bool ReleaseSeq(const QString& prefix, int number) = 0;
    // Deletes the prefix row with its blocks; false when it does not exist.
    virtual bool RemoveQdBh(const QString& prefix) = 0;
    // Deletes every prefix row of the project's store.
    virtual bool ClearAll() = 0;
    // Records a unit for the prefix, creating the row when missing.
    virtual void SetQdBhDw(const QString& prefix, const QString& dw) = 0;
};

class IGcGkXmDataImp {
public:
    virtual ~IGcGkXmDataImp() = default;
    // Refreshes the project-overview items.
    virtual void UpdateGcGkXm() = 0;
    // Recomputes the work kind's indicator and every calculated overview item.
    virtual void RecalcGcGk() = 0;
};

class IFbFxDataImp {
public:
    virtual ~IFbFxDataImp() = default;
};

class ICsDataImp {
public:
    virtual ~ICsDataImp() = default;
    // Copies a measures row from another one (possibly of another open project).
    virtual void CopyData(TSFRowItem* csRow, TSFRowItem* srcCsRow) { (void)csRow; (void)srcCsRow; }
};

class IDjCsDataImp {
public:
    virtual ~IDjCsDataImp() = default;
    // Copies unit-price measures; a merge of prices in bid files.
    virtual void CopyData(TSFRowItem* djCsRow, TSFRowItem* srcDjCsRow) { (void)djCsRow; (void)srcDjCsRow; }
};

class IZjCsXmDataImp {
public:
    virtual ~IZjCsXmDataImp() = default;
    // Whether the base expression verifies for the lump-sum item; `dys` its print form.
    virtual bool GetJsJcDys(TSFRowItem* zjCsXmRow, const QString& jsJc, QString& dys)
    {
        (void)zjCsXmRow; (void)jsJc;
        dys.clear();
        return false;
    }
    // The default lump-sum part, its two categories and the unit-price part, where missing.
    virtual void InitZjCsFl(TSFRowItem* csRow) { (void)csRow; }
};

class IDxGcDataImp {
public:
    virtual ~IDxGcDataImp() = default;
    virtual bool UpdateZtbKind(TSFRowItem* row, int kind) = 0;
    // The next free single-project name (empty: "单项工程" or the last one's name) and the index
    // of the last single project whose name was taken, -1 when the first candidate was free.
    virtual int GetNewDxGcMc(QString& gcMc) { (void)gcMc; return -1; }
    // Copies a single project's data, possibly of another project, into an existing one.
    virtual void CopyDataFrom(TSFRowItem* dxGcRow, TSFRowItem* srcDxGcRow, bool ignoreChildren)
    {
        (void)dxGcRow; (void)srcDxGcRow; (void)ignoreChildren;
    }
    // A copy of a single project under the group (a negative position appends); null when none
    // could be made.
    virtual TSFRowItem* CopyAt(TSFRowItem* srcDxGcRow, int insertPos, bool ignoreChildren)
    {
        (void)srcDxGcRow; (void)insertPos; (void)ignoreChildren;
        return nullptr;
    }
    // Empty settings from a unit project; the settings of the group.
    virtual void ResetGcDataByDwGc(TSFRowItem* dxGcRow) { (void)dxGcRow; }
    virtual void ResetGcDataByQtGc(TSFRowItem* dxGcRow) { (void)dxGcRow; }
    // The fee-template category of the system library for a single project; null.
    virtual TSFRowItem* FindMatchedSysFyMbFl(TSFRowItem* dxGcRow, const QString& defWh)
    {
        (void)dxGcRow; (void)defWh;
        return nullptr;
    }
    // Prepares a single project for the whole-single-project norm mode.
    virtual void LoadDxGcZtData(TSFRowItem* dxGcRow, bool forceResetFyMb) { (void)dxGcRow; (void)forceResetFyMb; }
    // Copies the group's tax rate into the single project's first template.
    virtual void LoadGcSjFlz(TSFRowItem* dxGcRow) { (void)dxGcRow; }
    virtual void HandleForGzZcb(TSFRowItem* dxGcRow) { (void)dxGcRow; }
};

// Responds the analysed resources below a bill, a norm or one line to the bill's tender
// materials by name and model. Keeps the tender materials of the last bill it was given.
class IZbClAutoResper {
public:
    virtual ~IZbClAutoResper() = default;
    virtual void ExecuteQd(TSFRowItem* qdRow) = 0;
    virtual void ExecuteDe(TSFRowItem* deRow) = 0;
    virtual void ExecuteFxGlj(TSFRowItem* fxGljRow) = 0;
};

class IZbClImp {
public:
    virtual ~IZbClImp() = default;
    // Makes the analysed resource respond to the tender material.
    virtual void Resp(TSFRowItem* zbClRow, TSFRowItem* fxGlj, double factor) = 0;
    // The next free tender-material ("_ZBCL001") and tender-machine ("_ZBJX001") codes.
    virtual QString GetNextZbClBh() { return {}; }
    virtual QString GetNextZbJxBh() { return {}; }
    // Adds a tender material (from `srcDataRow`, else an empty one of `defKind`) to the bill's
    // summary; the summary row, null when none could be made.
    virtual TSFRowItem* InsertAt(TSFRowItem* qdRow, TSFRowItem* srcDataRow, TDeGljKind defKind, int insertIndex)
    {
        (void)qdRow; (void)srcDataRow; (void)defKind; (void)insertIndex;
        return nullptr;
    }
    // Responds every analysed resource of code `clBh` below the bill, unit-converted.
    void Resp(TSFRowItem* qdRow, TSFRowItem* zbClRow, const QString& clBh) { RespCode(qdRow, zbClRow, clBh); }
    virtual void RespCode(TSFRowItem* qdRow, TSFRowItem* zbClRow, const QString& clBh)
    {
        (void)qdRow; (void)zbClRow; (void)clBh;
    }
    // Undoes the responses of the lines below the bill that had the code `origClBh`.
    virtual void CancelResp(TSFRowItem* qdRow, const QString& origClBh) { (void)qdRow; (void)origClBh; }
    // Undoes the response of one analysed resource.
    virtual void RestoreFxGlj(TSFRowItem* fxGljRow) { (void)fxGljRow; }
    // Undoes the responses to `zbClBh` below the row, to every tender material when empty.
    virtual void CancelAllResp(TSFRowItem* parentRow, const QString& zbClBh) { (void)parentRow; (void)zbClBh; }
    // The resource the line had before its response; null when none can be found or made.
    virtual TSFRowItem* FindXyqGljRow(TSFRowItem* fxGljRow) { (void)fxGljRow; return nullptr; }
    // The names of the resources a summary row was drawn from.
    virtual QString GetXyGljListStr(TSFRowItem* zbGljRow) { (void)zbGljRow; return {}; }
    // A new automatic responder for this project; null without the register.
    virtual std::shared_ptr<IZbClAutoResper> BuildAutoResper() { return nullptr; }
};

class IQtGcDataImp {
public:
    virtual ~IQtGcDataImp() = default;
    virtual bool UpdateZtbKind(TSFRowItem* row, int kind) = 0;
    // The default norm library name of the file; whether it is an estimate-norm library.
    virtual QString GetDefDeFl() { return {}; }
    virtual bool IsDefGsDeFl() { return false; }
    // Fills the group's empty settings from one of its single projects.
    virtual void ResetGcDataByDxGc(bool resetFyb) { (void)resetFyb; }
    // Reloads the group's fee templates from the matched category.
    virtual void LoadFyMbData() { }
    // Copies a project group, possibly of another project, into this one.
    virtual void CopyDataFrom(TSFRowItem* srcQtGcRow, bool ignoreChildren) { (void)srcQtGcRow; (void)ignoreChildren; }
    // Sets the special tender version and the template group.
    virtual void InitQdGf(int qdGf) { (void)qdGf; }
    virtual TSFRowItem* FindMatchedSysFyMbFl(const QString& defWh) { (void)defWh; return nullptr; }
    // Switches the whole-single-project norm mode on and off.
    virtual void OpenZtDxData() { }
    virtual void CloseZtDxData() { }
    // Takes the tax rate from the first unit project.
    virtual void LoadGcSjFlzFromChild() { }
    virtual void SetGljJpFx(bool value) { (void)value; }
    // Caps the bill-quantity precisions at `maxDigit`.
    virtual void ResetQdGclJdz(int maxDigit) { (void)maxDigit; }
};

class IGcFybDataImp {
public:
    virtual ~IGcFybDataImp() = default;
    // Rebuilds the whole-project fee-table object's dictionaries after an open.
    virtual void InitDict() = 0;
    // Re-evaluates the engineering-fee rows of the project fee table.
    virtual void UpdateGcFy() = 0;
    // The message for giving the item a code, and for its current code; empty when fine.
    virtual QString CheckBh(TSFRowItem* gcFyXm, const QString& newBh) = 0;
    virtual QString CheckBh(TSFRowItem* gcFyXm) = 0;
    virtual void UpdateBh(TSFRowItem* gcFyXm, const QString& newBh) = 0;
    virtual void UpdateJsFs(TSFRowItem* gcFyXm, TGcFyXmJsFs jsFs) = 0;
    // The message for giving the item a base, and for its current base; empty when fine.
    virtual QString CheckJsJs(TSFRowItem* gcFyXm, const QString& expr) = 0;
    virtual QString CheckJsJs(TSFRowItem* gcFyXm) = 0;
    virtual void UpdateJsJs(TSFRowItem* gcFyXm, const QString& expr) = 0;
    // The value of a base expression for the item; false when it cannot be evaluated.
    virtual bool CalcJsJcExpr(TSFRowItem* gcFyXm, const QString& expr, double& value) = 0;
    // Refreshes SrSl of a method-5 or method-6 item; false for others or without a table.
    virtual bool UpdateSl(TSFRowItem* gcFyXm) = 0;
    // Computes and stores the amount (then of what depends on it); true when Je changed.
    virtual bool UpdateJe(TSFRowItem* gcFyXm, bool needCalcNext) = 0;
    virtual QList<TSFRowItem*> FindNextNeedCalcRows(TSFRowItem* gcFyXm) = 0;
    virtual void DeleteRow(TSFRowItem* gcFyXm) = 0;
    // Replaces the project fee table by a copy of another project's GcFyb row.
    virtual void LoadDataFrom(TSFRowItem* srcGcZFyb) = 0;
};

class IGfXmDataImp {
public:
    virtual ~IGfXmDataImp() = default;
    // The fee row of that code among the top-level rows of the row's fee table and their
    // children (two levels); null when none.
    virtual TSFRowItem* FindFyhByBh(TSFRowItem* row, const QString& bh) { (void)row; (void)bh; return nullptr; }
};

class ISjXmDataImp {
public:
    virtual ~ISjXmDataImp() = default;
    // The first fee row coded "sj" at any depth of the row's fee table; null when none.
    virtual TSFRowItem* FindSjFyh(TSFRowItem* row) { (void)row; return nullptr; }
};

class IAssFyhImp {
public:
    virtual ~IAssFyhImp() = default;
};

class IZjCsDataImp {
public:
    virtual ~IZjCsDataImp() = default;
    // Copies lump-sum measures; a merge in bid files.
    virtual void CopyData(TSFRowItem* zjCsRow, TSFRowItem* srcZjCsRow) { (void)zjCsRow; (void)srcZjCsRow; }
};

// Bill-mode and norm-mode measure items, chosen after each open.
class IQdCsXmDataImp {
public:
    virtual ~IQdCsXmDataImp() = default;
    // The lump-sum category of that type of a lump-sum part (a unit project stands for its
    // measures' lump-sum part); null when none.
    virtual TSFRowItem* FindOfLb(TSFRowItem* parent, TZjCsLb type) { (void)parent; (void)type; return nullptr; }
    // A new lump-sum item below a category or an item; null for any other parent.
    virtual TSFRowItem* AddOfZjXm(TSFRowItem* parent, const QString& mc) { (void)parent; (void)mc; return nullptr; }
};

class IDeCsXmDataImp {
public:
    virtual ~IDeCsXmDataImp() = default;
};

// ---- norms and resources

class QJsonArray;

// The content adjuster of one norm's analysed resources: the norm's conversion coefficients,
// fixed parameters and labour, material and machine coefficients worked into the contents, and
// its quantity coefficients into the norm's own adjusted quantity. Made for one norm
// (IDeDataImp::CreateFxGljHlTz) and used while that norm's coefficients stay as they are.
class IFxGljHlTz {
public:
    virtual ~IFxGljHlTz() = default;
    // `hl` holds the analysed resource's content on entry and its adjusted content on exit;
    // whether any adjustment applied.
    virtual bool CalcTzHl(TSFRowItem* fxGlj, double& hl) = 0;
    // Writes the adjusted content of an analysed resource of the norm, or applies the quantity
    // coefficients to the norm itself (`flag`: also on a typed quantity below a parent norm);
    // whether the row was adjusted.
    virtual bool ApplyTzHl(TSFRowItem* row, bool flag) = 0;
};

// The norm operations of a project (table `De`). Below, a norm is a `De` row, a resource row an
// `FxGlj` row. An operation given a row of a class it does not handle does nothing and answers
// false, 0 or null. The insertion, conversion and adjustment slots do nothing until their
// modules are built (each answers false, 0 or null until then).
class IDeDataImp {
public:
    virtual ~IDeDataImp() = default;
    // 1. Retitles the five dynamic quantity-detail columns from the project's detail names.
    virtual void UpdateGclMxFields() = 0;
    // 2. Whether `source` (a project or library row; none: any) may be inserted at `target`.
    virtual bool CanInsertFrom(TSFRowItem* target, TSFRowItem* source) = 0;
    // 3. A new norm below `parent` at `index`, copied from `source` (none: blank).
    virtual TSFRowItem* InsertAt(TSFRowItem* parent, TSFRowItem* source, bool noChildren, int index, bool flag)
    {
        (void)parent; (void)source; (void)noChildren; (void)index; (void)flag;
        return nullptr;
    }
    // 4. Norms made from JSON items below `row` at `index`; the number of rows made.
    virtual int InsertFromJson(TSFRowItem* row, const QJsonArray& items, int index, bool fromLibrary)
    {
        (void)row; (void)items; (void)index; (void)fromLibrary;
        return 0;
    }
    // 5. Fills the norm as the temporary norm of code `tempBh`.
    virtual void FillAsTemp(TSFRowItem* deRow, const QString& tempBh) { (void)deRow; (void)tempBh; }
    // 6. Evaluates a quantity text for a norm or resource row: `error` empty when valid. Written
    // in real units, the value is divided by the row's unit amount unless `noDivision`.
    virtual void CalcSlExpr(TSFRowItem* row, const QString& expr, QString& error, bool noDivision, double& value) = 0;
    // 7. The row's own quantity expression evaluated with division; 0 on error.
    virtual double GetSlExprValue(TSFRowItem* row) = 0;
    // 8. Re-evaluates the row's expression into its quantity (with `clear`, both emptied first); a
    //    row without an expression keeps its quantity.
    virtual void UpdateSlByExpr(TSFRowItem* row, bool clear) = 0;
    // 9. Quantity details of a norm from texts; the norm's quantity becomes their total.
    virtual void SetGclMxItems(TSFRowItem* de, const QStringList& items) = 0;
    // 10. Fills the norm's quantity details from its division's.
    virtual void FillGclMxRows(TSFRowItem* de) { (void)de; }
    // 11. Whether a direct child is a controlled norm with a positive quantity.
    virtual bool HasControledDe(TSFRowItem* row) = 0;
    // 12. Whether a resource below the row is an undetermined material its library can resolve.
    virtual bool HasAccessableWqdCl(TSFRowItem* row, bool includeUndetermined) = 0;
    // 13. The library norm of the norm's own pricing standard; null when none.
    virtual TSFRowItem* FindSysDeRowByJjGf(TSFRowItem* de) = 0;
    // 14. The quantity factor the row passes to its children (1 for rows above norms).
    virtual double GetChildSlYz(TSFRowItem* row) = 0;
    // 15. Passes the quantity factors down from the row (and to it unless `onlyChildren`).
    virtual void UpdateSlYz(TSFRowItem* row, bool onlyChildren) = 0;
    // 16. Applies (or with `revert`, takes back) a composite norm's adjustment rows.
    virtual void ExecuteZhDeTz(TSFRowItem* de, const QList<TSFRowItem*>& rows, bool revert)
    {
        (void)de; (void)rows; (void)revert;
    }
    // 17. Applies the library's norm coefficient `xsId` (named `deMc`) to a norm read from a
    // library.
    virtual void SelectXsTz(TSFRowItem* deRow, int xsId, const QString& deMc)
    {
        (void)deRow; (void)xsId; (void)deMc;
    }
    // 18, 19. The unit and the coefficient adjustments kept in step; whether anything changed.
    virtual bool UpdateXsTzByDw(TSFRowItem* de) { (void)de; return false; }
    virtual bool UpdateDwByXsTz(TSFRowItem* de) { (void)de; return false; }
    // 20. The business rules after copying, for the row and every row below it.
    virtual void ApplyCopyRules(TSFRowItem* row) = 0;
    // 21 to 23. Fills the norm's conversions from its library (or the given aggregate row).
    virtual bool FillZjHs(TSFRowItem* de, TSFRowItem* aggRow) { (void)de; (void)aggRow; return false; }
    virtual bool FillHsXs(TSFRowItem* de, TSFRowItem* aggRow) { (void)de; (void)aggRow; return false; }
    virtual bool FillHhlPhb(TSFRowItem* de, TSFRowItem* aggRow) { (void)de; (void)aggRow; return false; }
    // 24. Takes back the quantity conversions; the number of rows changed.
    virtual int CancelGclXsHs(TSFRowItem* de) { (void)de; return 0; }
    // 25. Recomputes the contents of the norm's resources; the number changed.
    virtual int UpdateAllFxHl(TSFRowItem* de, bool flag) { (void)de; (void)flag; return 0; }
    // 26. The content adjuster of the norm's resources; null when none.
    virtual std::shared_ptr<IFxGljHlTz> CreateFxGljHlTz(TSFRowItem* de) { (void)de; return nullptr; }
    // 27 to 31. Marks, added and replaced resources and names of the norm's conversions.
    virtual bool UpdateZmXsMark(TSFRowItem* de) { (void)de; return false; }
    virtual int UpdateDeZmAddiFxGlj(TSFRowItem* de) { (void)de; return 0; }
    virtual int UpdateDeZmReplaceFxGlj(TSFRowItem* de) { (void)de; return 0; }
    virtual bool UpdateDeHsMark(TSFRowItem* de) { (void)de; return false; }
    virtual bool FormatMMDeMc(TSFRowItem* de) { (void)de; return false; }
    // 32 to 34. Price adjustments of a norm.
    virtual void AdjustZhDj(TSFRowItem* de, double zhDj) { (void)de; (void)zhDj; }
    virtual void AdjustZjf(TSFRowItem* de, double zjf, double rgf, double clf, double jxf)
    {
        (void)de; (void)zjf; (void)rgf; (void)clf; (void)jxf;
    }
    virtual void AdjustKindDiff(TSFRowItem* de, TDeGljKind kind, double diff) { (void)de; (void)kind; (void)diff; }
    // 35. The five dynamic quantity-detail columns in order.
    virtual QList<TSFRowField*> GetGclMxFields() = 0;
    // 36. The first dynamic column with exactly that caption; null when none.
    virtual TSFRowField* GetGclMxField(const QString& caption) = 0;
    // 37. Whether the field is one of the dynamic columns.
    virtual bool IsDynGclMxField(const TSFRowField* field) = 0;
    // 38. Gives the norm the fee template of the nearest project row of that scope (empty:
    // "default"); false, changing nothing, when there is none.
    virtual bool UpdateFyMb(TSFRowItem* de, const QString& scope) = 0;
    // 39. Sets a rate of the norm's fee template (a shared template is not changed in place).
    virtual void UpdateFlz(TSFRowItem* de, const QString& flName, double value) = 0;
    // 40. Makes the matching resources below the row respond to the summary resource; how many.
    virtual int RespondZbCl(TSFRowItem* row, TSFRowItem* zbCl) = 0;
};

// The rules of the project's resources. A project without them answers empty texts and false
// and fills nothing.
class IGljDataImp {
public:
    virtual ~IGljDataImp() = default;
    // The number part of the next supplementary code after `startBh` (may be empty): "0001"
    // when the file has none yet, "0008" after _BC0001 and _BC0007.
    virtual QString GetNexBcGljSeq(const QString& startBh) { (void)startBh; return {}; }
    // Whether `newGljBh` may stand for `gljBh` (2016 norm standard only; the new code must exist).
    virtual bool IsMatchedGljBh(const QString& gljBh, const QString& newGljBh)
    {
        (void)gljBh; (void)newGljBh;
        return false;
    }
    // The readable names "名称 规格(单位)" of the codes as comma text; unknown codes as they are.
    virtual QString GetGljMcListStr(const QStringList& gljBhs) { (void)gljBhs; return {}; }
    // Fills the machine analysis of a machine resource from the machine-cost library.
    virtual void LoadJxFxData(TSFRowItem* jxGljRow) { (void)jxGljRow; }
    // The identifier of the resource attribution category `gljGsLb`, made when missing.
    virtual QString ForceGljGsLbGuid(const QString& gljGsLb) { (void)gljGsLb; return {}; }
};

class IGljKeyInfo;
class IJglBackuper;

// Keeps the owner-supplied quantity of a resource's summary row across a rebinding of one
// analysed resource: made before the rebinding, restored after it.
class IJglBackuper {
public:
    virtual ~IJglBackuper() = default;
    // The backed-up owner-supplied quantity is not 0.
    virtual bool HasJgl() = 0;
    // Hands the kept supply on to the summary row of the analysed resource's new resource.
    virtual void RestoreJgl() = 0;
};

// The resource-record callback (declared again with the builder below).
using TSetKeyInfoFun
    = std::function<bool(TSFRowItem* srcRow, std::shared_ptr<IGljKeyInfo>& keyInfo, void* param)>;

// The operations on analysed resources (class `FxGlj`). Without the class's object each answers
// null, false or nothing.
class IFxGljDataImp {
public:
    virtual ~IFxGljDataImp() = default;
    // 1. A new analysed resource of the library code below `parent` at `index`.
    virtual TSFRowItem* Insert(TSFRowItem* parent, const QString& fxBh, void* param, const TSetKeyInfoFun& callFun,
        int index)
    {
        (void)parent; (void)fxBh; (void)param; (void)callFun; (void)index;
        return nullptr;
    }
    // 2. Rebinds the row to the library code; whether a resource row was found or made.
    virtual bool Replace(TSFRowItem* fxSrc, const QString& newBh, void* params, const TSetKeyInfoFun& callFun)
    {
        (void)fxSrc; (void)newBh; (void)params; (void)callFun;
        return false;
    }
    // 3. Replaces the row's undetermined material by the chosen material.
    virtual bool ReplaceAsWqdCl(TSFRowItem* destFxGljRow, const QString& newClBh)
    {
        (void)destFxGljRow; (void)newClBh;
        return false;
    }
    // 4. Rebinds the row after the callback amended its record (overwriting an unshared
    // resource in place where allowed).
    virtual bool Update(TSFRowItem* fxSrc, TSFRowItem* cmpRegion, void* params, const TSetKeyInfoFun& callFun)
    {
        (void)fxSrc; (void)cmpRegion; (void)params; (void)callFun;
        return false;
    }
    // 5. Removes the row and the resource rows of its code nothing uses any more.
    virtual bool Delete(TSFRowItem* fxSrc) { (void)fxSrc; return false; }
    // 6, 7. Copies a row (or the children of a row, pairwise) of any open project into this
    // project. `keepNewZbCl`: tender materials under the newer handling; `applyHlTz`: apply the
    // norm's content adjustment.
    virtual void CloneFrom(TSFRowItem* source, TSFRowItem* target, bool keepNewZbCl, bool applyHlTz)
    {
        (void)source; (void)target; (void)keepNewZbCl; (void)applyHlTz;
    }
    virtual void CloneChildrenFrom(TSFRowItem* source, TSFRowItem* target, bool keepNewZbCl, bool applyHlTz)
    {
        (void)source; (void)target; (void)keepNewZbCl; (void)applyHlTz;
    }
    // 8. Binds the row (a norm row is first replaced by a new analysed resource) to the resource.
    virtual void BindGlj(TSFRowItem*& fxGljRow, TSFRowItem* gljRow) { (void)fxGljRow; (void)gljRow; }
    // 9. Reads the library composition of the row's resource into the row.
    virtual void ReadGljFxData(TSFRowItem* fxGljRow) { (void)fxGljRow; }
    // 10. Binds the row to the resource of a library row; false without a match.
    virtual bool TryFillAsSysGlj(TSFRowItem*& fxGljRow, TSFRowItem* srcRow)
    {
        (void)fxGljRow; (void)srcRow;
        return false;
    }
    // 11. Applies the norm's content adjustment to the row; false without a norm.
    virtual bool UpdateTzHl(TSFRowItem* fxGljRow) { (void)fxGljRow; return false; }
    virtual void UpdateGclMxFields() = 0;
    // The five dynamic quantity-detail fields in order; the one with the caption; whether a field
    // is one of them. Without the class's object: none, null, false.
    virtual QList<TSFRowField*> GetGclMxFields() { return {}; }
    virtual TSFRowField* GetGclMxField(const QString& caption)
    {
        (void)caption;
        return nullptr;
    }
    virtual bool IsDynGclMxField(TSFRowField* field)
    {
        (void)field;
        return false;
    }
    // 16. Gives the row the default fee template of the project type; false without one.
    virtual bool UpdateFyMb(TSFRowItem* fxGljRow, const QString& gcLx)
    {
        (void)fxGljRow; (void)gcLx;
        return false;
    }
    // 17. Sets one rate of the row's fee template (a shared template is not changed in place).
    virtual void UpdateFlz(TSFRowItem* fxGljRow, const QString& flName, double flz)
    {
        (void)fxGljRow; (void)flName; (void)flz;
    }
    // 18. The marked-resource update of one analysed resource: a tender-material row loses its
    // marks and is bound to the plain resource of its values.
    virtual void UpdateMarkedFxGlj(TSFRowItem* fxGljRow) { (void)fxGljRow; }
    // 19. UpdateMarkedFxGlj on every file-marked analysed resource below the row.
    virtual void UpdateMarkedFxGljs(TSFRowItem* row) { (void)row; }
    // 20. Changes the row's kind and equipment type.
    virtual void SetGljKind(TSFRowItem* fxGljRow, TDeGljKind kind, TSbKind sbKind)
    {
        (void)fxGljRow; (void)kind; (void)sbKind;
    }
    // 21. The owner-supply keeper of the row, made before it is rebound.
    virtual std::shared_ptr<IJglBackuper> CreateJglBackuper(TSFRowItem* fxGljRow)
    {
        (void)fxGljRow;
        return nullptr;
    }
};

class ICgXmDataImp {
public:
    virtual ~ICgXmDataImp() = default;
};

class IDeFyXsMxDataImp {
public:
    virtual ~IDeFyXsMxDataImp() = default;
};

// The attributes of a resource record that were given: only those take part in matching and
// writing. The last value is never set.
enum class TGljKeyInfoCompare : uint8_t {
    gkicBh,
    gkicMc,
    gkicGg,
    gkicDw,
    gkicBj,
    gkicGsLb,
    gkicKind,
    gkicMark,
    gkicFdl,
    gkicSrDj,
    gkicTxZlXs,
    gkicZzClKind,
    gkicSbKind,
    gkicJj,
    gkicZsl,
    gkicFbCgFs,
    gkicFbCgr,
    gkicSrZbj,
    gkicSrJsj,
    gkicFxXs,
    gkicZbBh,
    gkicZbClKind,
    gkicJpFx,
    gkic,
};
using enum TGljKeyInfoCompare;
using TGljKeyInfoCompares = TEnumSet<TGljKeyInfoCompare, uint32_t>;

// The identity and price record of a resource: the values a resource row is found by or built
// from, with the set of attributes that were given. A plain value: every setter adds its flag,
// also when the value does not change; the version values (submitted Ss, approved Sd, initial
// Ys, contract Ht, Zbq, settlement Js), SysGljBh, GljFl and the price notes carry no flag and are
// never compared. Made by the resource builder (IGljBuilder::BuildKeyInfo) and shared by its
// callers.
class IGljKeyInfo {
public:
    virtual ~IGljKeyInfo() = default;

    // Sets one attribute by its field name through its setter; false for a name it does not
    // know (names are compared exactly). A value that does not convert gives 0.
    virtual bool UpdatePropery(const QString& name, const QVariant& value) = 0;
    // A copy with the same values and change set.
    virtual std::shared_ptr<IGljKeyInfo> Clone() const = 0;

#define TV_GLJ_KEY_TEXT(name, flag) \
    const QString& name() const { return F##name; } \
    void Set##name(const QString& value) \
    { \
        F##name = value; \
        FChangeds.Include(flag); \
    }
#define TV_GLJ_KEY_VALUE(type, name, flag) \
    type name() const { return F##name; } \
    void Set##name(type value) \
    { \
        F##name = value; \
        FChangeds.Include(flag); \
    }
#define TV_GLJ_KEY_PLAIN(type, name) \
    type name() const { return F##name; } \
    void Set##name(type value) { F##name = value; }
#define TV_GLJ_KEY_PLAIN_TEXT(name) \
    const QString& name() const { return F##name; } \
    void Set##name(const QString& value) { F##name = value; }

    TV_GLJ_KEY_TEXT(OrigBh, gkicBh)
    TV_GLJ_KEY_TEXT(Mc, gkicMc)
    TV_GLJ_KEY_TEXT(Gg, gkicGg)
    TV_GLJ_KEY_TEXT(Dw, gkicDw)
    TV_GLJ_KEY_TEXT(Bj, gkicBj)
    TV_GLJ_KEY_TEXT(GsLbGuid, gkicGsLb)
    TV_GLJ_KEY_VALUE(TGljMarks, Mark, gkicMark)
    TV_GLJ_KEY_TEXT(ZbBh, gkicZbBh)
    TV_GLJ_KEY_VALUE(TDeGljKind, Kind, gkicKind)
    TV_GLJ_KEY_VALUE(double, Fdl, gkicFdl)
    TV_GLJ_KEY_VALUE(double, SrDj, gkicSrDj)
    // 0 is stored as 1: a resource without amortisation counts whole.
    double TxZlXs() const { return FTxZlXs; }
    void SetTxZlXs(double value)
    {
        FTxZlXs = value == 0 ? 1.0 : value;
        FChangeds.Include(gkicTxZlXs);
    }
    TV_GLJ_KEY_VALUE(TZzClKind, ZzClKind, gkicZzClKind)
    TV_GLJ_KEY_VALUE(TSbKind, SbKind, gkicSbKind)
    TV_GLJ_KEY_VALUE(double, Jj, gkicJj)
    TV_GLJ_KEY_VALUE(double, Zsl, gkicZsl)
    TV_GLJ_KEY_VALUE(TFbCgFs, FbCgFs, gkicFbCgFs)
    TV_GLJ_KEY_VALUE(TFbCgr, FbCgr, gkicFbCgr)
    TV_GLJ_KEY_VALUE(double, FxXs, gkicFxXs)
    TV_GLJ_KEY_VALUE(double, SrJsj, gkicSrJsj)
    TV_GLJ_KEY_VALUE(double, SrZbj, gkicSrZbj)
    TV_GLJ_KEY_VALUE(TZbClKind, ZbClKind, gkicZbClKind)
    TV_GLJ_KEY_VALUE(TGljJpFxType, JpFx, gkicJpFx)
    TV_GLJ_KEY_PLAIN_TEXT(SysGljBh)
    TV_GLJ_KEY_PLAIN_TEXT(GljFl)
    TV_GLJ_KEY_PLAIN_TEXT(DjLyBz)
    // The change set, read and replaced whole.
    TGljKeyInfoCompares Changeds() const { return FChangeds; }
    void SetChangeds(TGljKeyInfoCompares value) { FChangeds = value; }

    // ---- version values (no flag)
    TV_GLJ_KEY_PLAIN(double, SdSrDj)
    TV_GLJ_KEY_PLAIN(double, SsSrDj)
    TV_GLJ_KEY_PLAIN(double, YsCsj)
    TV_GLJ_KEY_PLAIN(double, YsZbDj)
    TV_GLJ_KEY_PLAIN(double, SsDj)
    TV_GLJ_KEY_PLAIN(double, SdDj)
    TV_GLJ_KEY_PLAIN(double, SsZsl)
    TV_GLJ_KEY_PLAIN(double, SdZsl)
    TV_GLJ_KEY_PLAIN(double, JsSsZsl)
    TV_GLJ_KEY_PLAIN(double, JsSdZsl)
    TV_GLJ_KEY_PLAIN(int, SsZzClKind)
    TV_GLJ_KEY_PLAIN(int, SdZzClKind)
    TV_GLJ_KEY_PLAIN(double, SsTxZlXs)
    TV_GLJ_KEY_PLAIN(double, SdTxZlXs)
    TV_GLJ_KEY_PLAIN(double, SsSrJsj)
    TV_GLJ_KEY_PLAIN(double, SsCsj)
    TV_GLJ_KEY_PLAIN(double, SdCsj)
    TV_GLJ_KEY_PLAIN(double, SsSrZbj)
    TV_GLJ_KEY_PLAIN(double, SdSrZbj)
    TV_GLJ_KEY_PLAIN(double, YsZsl)
    TV_GLJ_KEY_PLAIN(double, YsFdl)
    TV_GLJ_KEY_PLAIN(double, YsTxZlXs)
    TV_GLJ_KEY_PLAIN(int, YsZzClKind)
    TV_GLJ_KEY_PLAIN(double, SsFdl)
    TV_GLJ_KEY_PLAIN(double, SdFdl)
    TV_GLJ_KEY_PLAIN(double, HtCsj)
    TV_GLJ_KEY_PLAIN(double, ZbqSl)
    TV_GLJ_KEY_PLAIN(int, SdJsBj)
    TV_GLJ_KEY_PLAIN_TEXT(YsDjLyBz)
    TV_GLJ_KEY_PLAIN_TEXT(SsDjLyBz)
    TV_GLJ_KEY_PLAIN_TEXT(SdDjLyBz)
#undef TV_GLJ_KEY_TEXT
#undef TV_GLJ_KEY_VALUE
#undef TV_GLJ_KEY_PLAIN
#undef TV_GLJ_KEY_PLAIN_TEXT

protected:
    IGljKeyInfo() = default;
    IGljKeyInfo(const IGljKeyInfo&) = default;
    IGljKeyInfo& operator=(const IGljKeyInfo&) = default;

private:
    QString FOrigBh, FMc, FGg, FDw, FBj, FGsLbGuid;
    TGljMarks FMark;
    QString FZbBh;
    TDeGljKind FKind = dgkUnknown;
    double FFdl = 0, FSrDj = 0, FTxZlXs = 0;
    TZzClKind FZzClKind = zckNone;
    TSbKind FSbKind = sbkNone;
    double FJj = 0, FZsl = 0;
    TFbCgFs FFbCgFs {};
    TFbCgr FFbCgr {};
    TGljKeyInfoCompares FChangeds;
    double FFxXs = 0, FSrJsj = 0, FSrZbj = 0;
    TZbClKind FZbClKind = zbclkZgDj;
    QString FSysGljBh, FGljFl;
    TGljJpFxType FJpFx = gjtAll;
    double FSsSrDj = 0, FSdSrDj = 0, FYsZbDj = 0, FYsCsj = 0, FHtCsj = 0, FZbqSl = 0, FSsDj = 0, FSdDj = 0,
           FSsZsl = 0, FSdZsl = 0;
    int FSsZzClKind = 0, FSdZzClKind = 0;
    double FSsTxZlXs = 0, FSdTxZlXs = 0, FSsSrJsj = 0, FSsCsj = 0, FSdCsj = 0, FSsFdl = 0, FSdFdl = 0, FYsZsl = 0,
           FYsFdl = 0, FYsTxZlXs = 0;
    int FYsZzClKind = 0;
    double FJsSsZsl = 0, FJsSdZsl = 0, FSsSrZbj = 0, FSdSrZbj = 0;
    int FSdJsBj = 0;
    QString FDjLyBz, FYsDjLyBz, FSsDjLyBz, FSdDjLyBz;
};
using IGljKeyInfoPtr = std::shared_ptr<IGljKeyInfo>;

// Lets a caller amend a resource record before the builder uses it: (source row, the record,
// the caller's untyped parameter); the caller decides what the answer means.
using TSetKeyInfoFun = std::function<bool(TSFRowItem* srcRow, IGljKeyInfoPtr& keyInfo, void* param)>;


// The finder and builder of the project's resource rows (class Glj below the resource root).
// Every operation runs on the main thread against the open project; the builder keeps no state
// of its own.
class IGljBuilder {
public:
    virtual ~IGljBuilder() = default;
    // The row agrees with every attribute given in the record (a record with nothing given
    // matches every row).
    virtual bool MatchKeyInfo(TSFRowItem* row, const IGljKeyInfo& keyInfo) = 0;
    // The matching row (unless `forceNew`); else, with `findNoRefered`, the unreferenced row of
    // the record's given code overwritten in place; else a new row. Fills an empty code first.
    virtual TSFRowItem* FindAndBuild(IGljKeyInfo& keyInfo, bool findNoRefered, bool forceNew) = 0;
    // The resource row of a library resource (system or user library) for a norm (or null);
    // null when the source is not a library resource.
    virtual TSFRowItem* FindAndBuild(TSFRowItem* parentDeRow, TSFRowItem* srcRow) = 0;
    // A new posted resource row for the record (a variant of its code when the code is taken).
    virtual TSFRowItem* Build(IGljKeyInfo& keyInfo) = 0;
    // The matching resource row, or null.
    virtual TSFRowItem* Find(IGljKeyInfo& keyInfo) = 0;
    // A new empty record; always true.
    virtual bool BuildKeyInfo(IGljKeyInfoPtr& outKey) = 0;
    // A record from a project, system-library or user-library row (`src` may be null: an empty
    // record) for a resource that will belong to `parent` (or null). Raises EFDImpException for
    // a library row of another class.
    virtual bool BuildKeyInfoWith(TSFRowItem* parent, TSFRowItem* src, IGljKeyInfoPtr& outKey) = 0;
    // The record of a library resource code; false when no library knows the code.
    virtual bool BuildKeyInfoOfBase(TSFRowItem* parent, const QString& gljBh, IGljKeyInfoPtr& outKey) = 0;
    // Writes the given attributes of the record into a resource row and posts it.
    virtual void FillGljData(TSFRowItem* gljRow, const IGljKeyInfo& keyInfo) = 0;
    // The first resource row with these values (price with tax and rate compared at 4
    // decimals), or null.
    virtual TSFRowItem* FindGlj(const QString& mc, const QString& gg, TGljMarks marks, TDeGljKind kind, double zsl,
        double srDj, const QString& dw) = 0;
    // A new supplementary material code ("_BC" and four digits).
    virtual QString BuildBcClBh() = 0;
    // The temporary resource of that name, found or made.
    virtual TSFRowItem* BuildBcCl(const QString& mc, const QString& gg, TDeGljKind kind, double dj, const QString& dw)
        = 0;
    // Makes sure every resource the analysed resources below `sourceRow` (of any open project)
    // name has a matching row in this project.
    virtual void BuildAllGljs(TSFRowItem* sourceRow) = 0;
};

class IClZgjMxDataImp {
public:
    virtual ~IClZgjMxDataImp() = default;
};

class IGljLbDataImp {
public:
    virtual ~IGljLbDataImp() = default;
};

// A reader of one system library's rows into the project. Every operation of a reader that is
// not there yet reads nothing and answers 0, false or null.
class ISysDataReader {
public:
    virtual ~ISysDataReader() = default;
    // The project's library of a pricing standard.
    virtual std::shared_ptr<TSysDataHandler> GetSysData(TJjGfKind jjGf) { (void)jjGf; return nullptr; }
    // Reads the row of `key` into `dest`; true when a row was read.
    virtual bool Read(const QString& key, TSFRowItem*& dest) { (void)key; (void)dest; return false; }
    // Reads the row of `key` as a new row under `parent` at `insIdx`; the number of rows read.
    virtual int ReadData(const QString& key, TSFRowItem* parent, int insIdx, bool asFx)
    {
        (void)key; (void)parent; (void)insIdx; (void)asFx;
        return 0;
    }
    // Reads the row of `key` into `dest` (which must be given); the number of rows read.
    virtual int ReadDataInto(const QString& key, TSFRowItem*& dest, bool asFx)
    {
        (void)key; (void)dest; (void)asFx;
        return 0;
    }
    // Copies `source` into `dest` (with its children unless `ignoreChild`).
    virtual int ReadRowData(TSFRowItem* source, TSFRowItem* dest, bool ignoreChild)
    {
        (void)source; (void)dest; (void)ignoreChild;
        return 0;
    }
    virtual int ReadChildrenData(TSFRowItem* source, TSFRowItem* dest) { (void)source; (void)dest; return 0; }
    // Reads what an analysis row of a library norm names (a nested norm, or a resource with the
    // row's content, kind and price) into `dest`, which is replaced when it cannot take it; the
    // number of rows read.
    virtual int ReadAnalysisRowInto(TSFRowItem* fxRow, TSFRowItem*& dest, bool ignoreChild)
    {
        (void)fxRow; (void)dest; (void)ignoreChild;
        return 0;
    }
    // The undetermined-material configuration row of a code; null when none.
    virtual TSFRowItem* FindWqdClCfgRow(const QString& wqdClBh) { (void)wqdClBh; return nullptr; }
    virtual bool IsAccessableWqdCl(const QString& wqdClBh) { return FindWqdClCfgRow(wqdClBh) != nullptr; }
    // Fills the fields of a bill or norm row from the library row of `key`.
    virtual bool FillRowFields(const QString& key, TSFRowItem* dest) { (void)key; (void)dest; return false; }
    // The fee-template category rows that suit a project, best first.
    virtual void FillMatchedFyMbFlRows(const QList<TDeGljKind>& kinds, QList<TSFRowItem*>& list, const QString& gcMb,
        const QString& wh, const QString& gcLx)
    {
        (void)kinds; (void)list; (void)gcMb; (void)wh; (void)gcLx;
    }
    virtual TSFRowItem* FindMatchedFyMbFlRow(TDeGljKind kind, const QString& gcMb, const QString& wh, const QString& gcLx)
    {
        (void)kind; (void)gcMb; (void)wh; (void)gcLx;
        return nullptr;
    }
};

// ---- calculation

// The quantity-expression service of a project: evaluates a quantity typed as an expression
// ("q*0.5", "d/10+2", "3。5") for a row. Problems come back as text, never as exceptions.
class ISFExpr {
public:
    virtual ~ISFExpr() = default;
    // Evaluates `expr` for `row`: empty when valid, else the problems as comma text. `value` is
    // written in both cases (0 for an invalid expression).
    virtual QString Calc(TSFRowItem* row, const QString& expr, double& value, bool includeSelf) = 0;
    // The same without a value; with `onlyGrammar` known items are accepted without computing them.
    virtual QString Check(TSFRowItem* row, const QString& expr, bool onlyGrammar, bool includeSelf) = 0;
};

// ---- checking, merging and comparison

// Severity of a check finding, most severe first.
enum TCheckResultKind : uint8_t { crUnabled, crkError, crkWarnning, crkHint };
// The export a check run prepares: none, bid, tender, tender control price.
enum TCheckWorkKind : uint8_t { cwkCommon, cwkTb, cwkZb, cwkZbKzj };

// One finding of a check: the row concerned (nil when none), its severity, its text and the
// chain of names from the checked row down to it, joined by "\\".
struct TCheckResultItem {
    TSFRowItem* Row = nullptr;
    TCheckResultKind ResultKind = crkHint;
    QString Msg;
    QString Path;
};
using TCheckResults = std::vector<TCheckResultItem>;
// Progress of a check run: the current path, the percentage done, the caller's findings and
// a flag (false on entry) the callee sets to ask for cancellation.
using TCheckProgressEvent = std::function<void(const QString& path, uint16_t percent, TCheckResults& results, bool& cancel)>;
// Check options by key; an option is on only when present with true.
using TCheckOptions = QHash<QString, bool>;

class IUserPrompt;

class IDataChecker {
public:
    virtual ~IDataChecker() = default;
    // The date of a text in the user's locale (its separator read as "-").
    virtual bool TryStrToDate(const QString& s, QDate& value) { (void)s; (void)value; return false; }
    // "yyyy-MM-dd".
    virtual QString GetDateStr(const QDate& value) { (void)value; return {}; }
    // The corrections below ask the user (through the prompt set here) before they change the text.
    virtual bool TryCorrectDate(QString& dateStr) { (void)dateStr; return false; }
    virtual bool TryCorrectInt(QString& numberStr) { (void)numberStr; return false; }
    virtual bool TryCorrectFloat(QString& numberStr) { (void)numberStr; return false; }
    // The message for a project-overview item's value; empty when it is acceptable.
    virtual QString CheckAsGcXmValue(TSFRowItem* row, const QString& value) { (void)row; (void)value; return {}; }
    // The message for a measure code or a bill code; empty when it is acceptable.
    virtual QString CheckAsZjCsXmBh(TSFRowItem* row, const QString& value) { (void)row; (void)value; return {}; }
    virtual QString CheckAsQdBh(const QString& value) { (void)value; return {}; }
    // One check run over `row` and its subtree; appends to `results` and returns the number of
    // counted findings. `progress` may be empty.
    virtual int Check(TCheckWorkKind workKind, TSFRowItem* row, TCheckResults& results,
        const TCheckProgressEvent& progress, bool forQtHy, const TCheckOptions& options)
    {
        (void)workKind; (void)row; (void)results; (void)progress; (void)forQtHy; (void)options;
        return 0;
    }
    // Moves bills of overused code stems to free stems; the number of bills changed.
    virtual int RepairQdBh() { return 0; }
    // The number of bills the repair would change at most.
    virtual int CalcCountOfNeedAutoRepairQdBh() { return 0; }
    // Where the corrections ask their questions; none: every question answers No.
    virtual void SetUserPrompt(std::shared_ptr<IUserPrompt> prompt) { (void)prompt; }
};

// The progress of a comparison or merge: the step path (segments joined by "\\"), the
// progress (0 to 100) and a cancel flag, preset to false, that the callback may set.
using TDataProgressEvent = std::function<void(const QString& stepPath, int percent, bool& cancel)>;

// Brings rows and pricing from another open project (the owner of the source rows) into this one.
class IDataMerger {
public:
    using TProgressEvent = TDataProgressEvent;
    virtual ~IDataMerger() = default;
    // Merges the pairs by position; the number of pairs that changed.
    virtual int Merge(const QList<TSFRowItem*>& destRows, const QList<TSFRowItem*>& sourceRows,
        const TProgressEvent& progress) = 0;
    // Merges the source project group into this project's group; true when anything changed.
    virtual bool MergeAll(TSFRowItem* sourceQtGcRow, const TProgressEvent& progress) = 0;
    // Carries bill-item pricing to the matching bill items below `destRow`; the number of bill
    // items (or merge steps) that received pricing.
    virtual int MergeQdZj(TSFRowItem* destRow, TSFRowItem* sourceRow, int matchPercent) = 0;
    // One pair without progress.
    int Merge(TSFRowItem* destRow, TSFRowItem* sourceRow) { return Merge({destRow}, {sourceRow}, {}); }
    int MergeQdZj(TSFRowItem* destRow, TSFRowItem* sourceRow) { return MergeQdZj(destRow, sourceRow, 0); }
};

// Compares rows of this project (the destination) with rows of another open project (the
// owner of the source rows), field by field and then children by position. Never changes either.
class IDataComparer {
public:
    using TProgressEvent = TDataProgressEvent;
    virtual ~IDataComparer() = default;
    // The rows' own fields and aggregate sub-rows are equal (children are not looked at).
    virtual bool SameAllField(TSFRowItem* destRow, TSFRowItem* sourceRow, bool forEdit,
        const TProgressEvent& progress) = 0;
    // Same number of children, each pair by position equal by SameRow.
    virtual bool SameChildren(TSFRowItem* destRow, TSFRowItem* sourceRow, bool forEdit,
        const TProgressEvent& progress) = 0;
    // The rows with everything below them are equal by the rule of the destination row's class.
    virtual bool SameRow(TSFRowItem* destRow, TSFRowItem* sourceRow, bool forEdit, const TProgressEvent& progress) = 0;
    // The index of the first pair that differs; -1 when none (and at once for no source rows).
    virtual int IndexOfDiffRow(const QList<TSFRowItem*>& destRows, const QList<TSFRowItem*>& sourceRows,
        bool forEdit, const TProgressEvent& progress) = 0;
    // The same without progress; `forEdit` non-zero compares as for editing.
    bool SameAllField(TSFRowItem* destRow, TSFRowItem* sourceRow) { return SameAllField(destRow, sourceRow, false, {}); }
    bool SameChildren(TSFRowItem* destRow, TSFRowItem* sourceRow, int forEdit)
    {
        return SameChildren(destRow, sourceRow, forEdit != 0, {});
    }
    bool SameRow(TSFRowItem* destRow, TSFRowItem* sourceRow, int forEdit)
    {
        return SameRow(destRow, sourceRow, forEdit != 0, {});
    }
};

// ---- the design-number lookup

class IThird {
public:
    virtual ~IThird() = default;
    // Lets the user choose the design number of the project-overview row `row` (a `GcGkXm` row)
    // in the lookup window, which writes the choice back into the overview.
    virtual void ResetSjBh(TSFRowItem* row) = 0;
};
