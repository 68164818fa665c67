// The pricing project's query vocabulary for bills and norms: a bill's labour, material and
// auxiliary cost items per bill unit, quantity-detail lines and a bill's quantity precision,
// the norm tests of the coefficient and conversion rules, the bills of a project level and the
// totals by project type or name.
//
// Every function is stateless and takes the project first. A null row, a row of another class
// or of another dataset, and a missing aggregate give the stated default (null, 0, false, an
// empty text or nothing appended); nothing here raises.
#pragma once

#include "uFileData.h"
#include "uSFDataHelpers.h"

#include <QString>
#include <functional>
#include <vector>

// ---- cost items of a bill

// One cost item of a bill, per bill unit.
struct TFxItem {
    QString Mc; // name
    QString Dw; // unit
    double Dj = 0; // unit price
    double Sl = 0; // amount per bill unit
    double Hj = 0; // Sl x Dj, rounded to 2 decimals
};
using TFxItems = std::vector<TFxItem>;

// Accepts a category (GljLb) or a summary row (GljHz) of a bill's resource summary.
using TFxRowPredicate = std::function<bool(TSFRowItem* row)>;

// Appends to `items` the cost items of the bill's resource summary: for each category the
// predicate accepts and each of its summary rows it accepts (an empty predicate takes all), in
// order. With q the bill's Sl (1 when 0): a main-material or equipment row (IsZcSbMark) gives
// Dj 1 and Sl = Hj / q rounded to 2 decimals; any other row Dj = its Dj rounded to 2 decimals
// (skipped when that is 0) and Sl = its Sl / q rounded to `decimals`. Rows with Sl 0 are skipped.
// Rows of one call with equal name, unit and price ("%s_%s_%f", the price with six decimals and
// "." whatever the locale) make one item whose Sl is their sum; Hj is recomputed from it.
// Nothing is appended for a row that is not a bill or a bill without a resource summary.
void PickQdFx(
    TdmlFileData& fd, TSFRowItem* qdRow, TFxItems& items, int decimals, const TFxRowPredicate& predicate);
// Labour items: categories and summary rows of Kind 1.
void PickQdRgf(TdmlFileData& fd, TSFRowItem* qdRow, int digit, TFxItems& rgfItems);
// Material items: categories of Kind 2, summary rows without a main-material, equipment or "L"
// mark (IsZcSbOrLMark).
void PickGlQdZcf(TdmlFileData& fd, TSFRowItem* qdRow, int digit, TFxItems& zcfItems);
// The sum of Hj of PickQdRgf and of PickGlQdZcf; 0 without items.
double CalcQdRgf(TdmlFileData& fd, TSFRowItem* qdRow, int digit);
double CalcGlQdZcf(TdmlFileData& fd, TSFRowItem* qdRow, int digit);
// The sum of Hj of the items, with 2 decimals, of the rows of Kind-2 categories that do hold a
// main-material, equipment or "L" mark.
double CalcGlQdFcf(TdmlFileData& fd, TSFRowItem* qdRow);

// ---- quantity details and precision

// The Jsz of the detail line named `mxMc` in the quantity-detail list of a norm, analysed
// resource, bill or division (the list is never created): true and `value` set when found;
// false, `value` untouched, otherwise.
bool FindGclMxValue(TdmlFileData& fd, TSFRowItem* row, const QString& mxMc, double& value);
// The text of that line: empty when missing. The quantity line (Code "sl") and the total line
// (Mc "合计") of a norm with a unit amount Dwl other than 0 show Jsz / Dwl as a general number
// text; every other line shows the display text of Jsz.
QString FindGclMxText(TdmlFileData& fd, TSFRowItem* row, const QString& mxMc);

// A quantity-detail name with the position of its line within its list.
struct TGclMxName {
    QString Mc;
    int Position = 0;
};
using TGclMxNames = std::vector<TGclMxName>;

// Adds the trimmed names of the quantity-detail lines of a unit project (all units of all
// single projects for null; nothing for another row) to `mcItems`, skipping empty names and
// names already held. A new name goes after the last held name (searched from the end) whose
// position is not greater than its own, else at the end. The walk takes each unit's division
// items: a division's lines, then its children; a bill's lines, then its norms and analysed
// resources; a norm's lines and, for a composite norm only, its child norms and analysed
// resources; an analysed resource's lines. It stops once `max` names are held (max above 0).
void PickGclMxItems(TdmlFileData& fd, TGclMxNames& mcItems, TSFRowItem* dwGc, int max);

// The number of decimals of a bill's quantity: the bill's own CustomedGclJd when it is
// customised; else the project group's precision table (QdGclJd): the used row of the bill's
// unit, else the table row itself when used; such a row gives 0 with AsInt, else its Jdz when
// at least 1. False, `prec` untouched, when nothing applies.
bool GetQdGclJd(TdmlFileData& fd, TSFRowItem* qdRow, int& prec);

// ---- norm tests

// The vocabulary's master norm: the nearest norm (the row included), climbing while the parent
// is a norm that is not composite (dmZhDe); null without a norm. This is the norm the division
// view shows for the row. The business rules' master norm (the outermost norm of the chain) is
// a different question with a name of its own.
TSFRowItem* GetNearestMasterDeRow(TdmlFileData& fd, TSFRowItem* row);
// The row is a norm and its own GetNearestMasterDeRow.
bool IsMasterDeRow(TdmlFileData& fd, TSFRowItem* row);
// The norm a row belongs to: the row itself when it is a norm whose parent is not a norm; else
// the nearest norm ancestor whose parent is not a norm or is a composite norm; null.
TSFRowItem* GetBizDeRow(TdmlFileData& fd, TSFRowItem* row);
// RgXs, ClXs or JxXs of the norm is not 1.
bool HasDeXs(TdmlFileData& fd, TSFRowItem* deRow);
// Some coefficient group of the norm's HsXs list is selected: a group with Selected n above 0
// whose n-th child is an option (XsTz) with Selected other than 0, is some other row, or does
// not exist (fewer children). A group with Selected 0 or below is not selected.
bool HasSelectedDeTz(TdmlFileData& fd, TSFRowItem* deRow);
// False when the norm has no conversion coefficients (no HsXs list, or an empty one).
// Otherwise appends the list's rows that are not coefficient groups and, inside each group, the
// options whose Selected is above 0; true.
bool GetSelectedDeTzMxRows(TdmlFileData& fd, TSFRowItem* deRow, TSFRowItems& list);
// Custom fixed parameters of a pipe norm: the norm's mark text holds "c" or "j" and it has a
// number dictionary. With "c": the dictionary has "管道长度" and the norm's first pipe resource
// (an analysed resource marked "G" or "P") has a content Hl other than its library SysHl. Then
// with "j": the dictionary has "管道节长" with a value other than 5.
bool HasCustomGdCs(TdmlFileData& fd, TSFRowItem* deRow);
// The row is a norm whose mark text holds "F".
bool IsDeMarkF(TdmlFileData& fd, TSFRowItem* row);
// A norm of Kind 8 in a project of kind 12.
bool IsRfDe(TdmlFileData& fd, TSFRowItem* deRow);
// The norm's ZhDeTzList is not empty.
bool HasZhDeTzList(TdmlFileData& fd, TSFRowItem* deRow);

// ---- collections and sums

// Accepts a bill.
using TQdRowPredicate = std::function<bool(TSFRowItem* qdRow)>;

// Appends the bills of a project row: for the group or a single project first the bills of its
// measures (FillCsQdRows); then, walking down level by level (TSFRowItemHelper::CollectRows),
// every non-blank bill, entering single projects (whose measures bills are added as they are
// met), unit projects, division items and divisions. A unit project's measures are not entered.
void FillAllQdRows(TdmlFileData& fd, TSFRowItem* row, TSFRowItems& list);
// Appends the bills below a measures row, blank ones too, entering unit-price measures and
// divisions.
void FillCsQdRows(TdmlFileData& fd, TSFRowItem* csRow, TSFRowItems& list);
// Appends the bills the predicate accepts (non-blank ones for an empty predicate): of a
// division, division items or unit-price measures, entering divisions (and unit and single
// projects met there); of a unit project's division items and unit-price measures; of the
// unit-price measures of a single project's or the group's measures, then of its children.
void CollectGcRows(
    TdmlFileData& fd, TSFRowItems& list, TSFRowItem* row, const TQdRowPredicate& predicate = {});
// Over all single projects: the sum of Zj of their units whose GcLx equals `gcLx`, each times
// the single project's reuse count Fys (0 counts as 1).
double SumDwGcZjOfGcLx(TdmlFileData& fd, const QString& gcLx);
// Over all single projects with reuse count n (Fys, below 1 counts as 1): n x the single
// project's Zj when its trimmed name equals `mc`, else n x Zj of each unit whose trimmed name
// equals it.
double SumZjOfGcMc(TdmlFileData& fd, const QString& mc);
// The provisional-price total of the file: per unit project the sum over the bills of its
// division items and unit-price measures (divisions entered) of Zj for a provisional item
// (ZgXm), else ClZgj, each rounded to 2 decimals; the unit sums rounded to 2 decimals, added.
double FindGcZcbZgj(TdmlFileData& fd);
// Whether a unit project, single project or the group holds water-works earthwork bills (OrigBh
// "500101002" to "500101005" or "沪500101013"): for a unit a bill that is a child of a child of
// its division items, else of its unit-price measures; for a single project or the group such a
// bill of the unit-price measures of its measures. False for other rows.
bool HasSlTfQd(TdmlFileData& fd, TSFRowItem* row);
