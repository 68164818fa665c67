// The pricing project's query vocabulary for fees: the fee table of a row and the fee template
// (FyMbb) that applies to it, calculated fee values by template item, name or code, comparing
// and sharing templates, the rates written in fee formulas, the tender specialty of a bill kind
// and the engineering-fee tables of the project group.
//
// Every function is stateless and takes the project first (the pure text functions excepted).
// A null row, a row of another class and a missing aggregate give the stated default (null, 0,
// false, empty); nothing here raises, and no value returned is infinite or NaN.
#pragma once

#include "uAllMark.h"
#include "uFileData.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// ---- fee tables and templates of a row

// The fee table (Fyb aggregate) of a norm, analysed resource, bill, division, unit, single
// project or group row, made when missing; null for other rows and read-only rows without one.
TSFRowItem* GetFybOfRow(TdmlFileData& fd, TSFRowItem* row);
// The same without making it. With `lookUp` a norm, analysed resource, bill or division without
// one looks further up: in bill mode the parent bill's table, else the grandparent division's;
// outside bill mode the parent division's.
TSFRowItem* GetFybOfRowEx(TdmlFileData& fd, TSFRowItem* row, bool lookUp);
// The fee table of the nearest unit (the row included) that has one, else of the nearest single
// project, else of the project group; null.
TSFRowItem* GetGcFybOfRow(TdmlFileData& fd, TSFRowItem* row);
// The template that GetGcFybOfRow's table names by its MbKey; null for an empty key or a key
// that names no template.
TSFRowItem* FindFyMbbOfFyb(TdmlFileData& fd, TSFRowItem* row);
// The template list (FyMb) of the nearest unit (the row included) that has one, else single
// project, else group; null.
TSFRowItem* GetFyMbOfRow(TdmlFileData& fd, TSFRowItem* row);
// The template that applies to the row: a fee table's by its key (the owner's with an empty
// key); a norm's or analysed resource's own only when it carries a fee calculation of its own,
// else the bill's or division's above; a bill's own, else its divisions'; a division's own (with
// a fee calculation of its own), else its parent divisions', else the "default" template of its
// project; a unit's, single project's or group's of scope "-". Null otherwise.
TSFRowItem* FindFyMb(TdmlFileData& fd, TSFRowItem* row);
// The item with code `bh` (FyXm.Bh, searched depth first) of FindFyMb; null.
TSFRowItem* FindFyXmRow(TdmlFileData& fd, TSFRowItem* row, const QString& bh);
// In GetFyMbOfRow's list: for an empty `gcLb` the template of scope "default", else the first
// whose scope is not "-" and whose GcLb is `gcLb`; null.
TSFRowItem* FindGcDefFyMb(TdmlFileData& fd, TSFRowItem* row, const QString& gcLb);
// The Wh of the "default" template of GetFyMbOfRow's list; empty.
QString GetDefFyMbWh(TdmlFileData& fd, TSFRowItem* row);
// Rate F1 of the "default" template, times 100; 0.
double GetDefFl1(TdmlFileData& fd, TSFRowItem* row);
// The named rate field (F1 .. F50) of the "-" template, times 100; 0.
double GetFlOfRow(TdmlFileData& fd, TSFRowItem* row, const QString& name);
// Rate F1 of FindFyMb's rate table, times 100; GetDefFl1 without such a table.
double GetFl1OfRow(TdmlFileData& fd, TSFRowItem* row);
// The template of a unit project whose name is most like `mc` (similarity at least `threshold`).
// Null unless the unit's JfMs is 1 or 2 and it holds more than 2 templates, and null when the
// best one has scope "-" or "default".
TSFRowItem* FindDwGcFyMbByMc(TdmlFileData& fd, TSFRowItem* dwGc, const QString& mc, double threshold);

// ---- fee values

// The value the template item `fyXmRow` takes for `row`: by position in the row's own fee table,
// or summed from the row's children (bills with all-in prices on norms; divisions in bill mode or
// in units with JfMs 2), each child's item found along the item's path of names (`byMc`) or row
// numbers. Norms, analysed resources and divisions without a fee calculation of their own give 0.
double FindFyXmJsz(TdmlFileData& fd, TSFRowItem* row, TSFRowItem* fyXmRow, bool byMc);
// FindFyXmJsz of the item named `mc` in FindFyMb(row), by name; 0.
double FindFyXmJszByMc(TdmlFileData& fd, TSFRowItem* row, const QString& mc);
// The fee row of the table whose Mc best matches the first name it contains (names tried in
// order); its Jsz rounded by calculation mode. False for a null or empty table or no match.
bool FindFyhJsz(TdmlFileData& fd, TSFRowItem* fybRow, const QStringList& names, double& value);
double FindFyhJsz(TdmlFileData& fd, TSFRowItem* fybRow, const QStringList& names);
// One fee row's value: its Jsz, or, when the owner's values come from its template (bills with
// all-in prices on norms, divisions and project rows), FindFyXmJsz of the template item at the
// same position.
double FindFyhJsz(TdmlFileData& fd, TSFRowItem* fyhRow);
// The fee row of the table with Bh `fyBh`: its Jsz rounded by calculation mode (2 decimals in
// mode 0, 3 in mode 1, none otherwise). False when there is none.
bool FindFyhJszByBh(TdmlFileData& fd, TSFRowItem* fybRow, const QString& fyBh, double& value);
double FindFyhJszByBh(TdmlFileData& fd, TSFRowItem* fybRow, const QString& fyBh);
// Whether the tax row (Bh "sj") that applies to the row has a formula with "11%" or "0.11": the
// unit's table; else the single project (its own table in a 2013-bill file, else its units); else
// the group (its own table in a 2013-bill file, else its single projects). False without one.
bool IsSj11Rate(TdmlFileData& fd, TSFRowItem* row);

// ---- template comparison and sharing

// Whether two templates (possibly of two projects) agree: their fields but codes, names, classes,
// scope, rate list and distribution mode; their specialty classes; their rates (a missing rate
// table counting as zeros); and their item trees (trimmed names, formulas, expressions).
bool IsSameFyMb(TdmlFileData& fd, TSFRowItem* fyMbRow, TSFRowItem* otherFyMbRow);
// The first child of `parent` other than the template that IsSameFyMb to it; null.
TSFRowItem* FindFirstSameFyMbRowFrom(TdmlFileData& fd, TSFRowItem* parent, TSFRowItem* fyMbRow);
// The same over the template's siblings.
TSFRowItem* FindFirstSameFyMbRow(TdmlFileData& fd, TSFRowItem* fyMbRow);
// A template copied from another: its GcLb_ reads "<base>-<integer>" and another template of the
// same list has Mc or GcLb_ equal to the base.
bool IsFyMbCopy(TdmlFileData& fd, TSFRowItem* fyMbRow);
// Whether changing the template for `row` would change it for others too: it is referred to by
// fee tables of rows outside `row`; `row` has a fee table without key; or, for the "default"
// template, another row of the division items or unit-price measures with a fee calculation of
// its own, not above `row`, uses it.
bool IsFyMbShared(TdmlFileData& fd, TSFRowItem* fyMbRow, TSFRowItem* row);
// True when no item of the list has a non-empty Mc.
bool IsFyXmListBlank(TdmlFileData& fd, TSFRowItem* list);
// The text without its trailing digits (at most 9) and a "-" that then ends it; unchanged when
// it ends in no digit ("安装-2" -> "安装", "装饰12" -> "装饰").
QString GetGcLbPrefix(const QString& text);
// GetGcLbPrefix of the template's GcLb_.
QString GetFyMbGcLbPrefix(TdmlFileData& fd, TSFRowItem* fyMbRow);

// ---- rates

// The rate field (F1 .. F50) an expression multiplies by: the first whose "*" and name end the
// text (blanks removed). Unless `exact`, then the last field written after a "*" anywhere, then
// the last field named anywhere. Empty when none ("人工费*F12" -> "F12"; "F1+F2" exact -> "").
QString FindFlhField(const QString& text, bool exact);
// The rate a fee item's formula used: the rate field of its expression (Bds) is `flName`; the
// starred percentages of its formula (Jss) are tried, and the last one whose text put for the
// field in Bds gives Jss (blanks removed, case ignored) is `value`. False when none matched.
bool GetFyXmFlValue(TdmlFileData& fd, TSFRowItem* fyXmRow, QString& flName, bool exact, double& value);
// Brings the name=value lines of `list` up to date with the rates the items of the list (and
// their children, depth first) use: a differing value text is replaced, a missing positive rate
// is added ("F1=5.5"). Value texts use "." whatever the locale. Answers the number of changes.
int CollectFlChanges(TdmlFileData& fd, TSFRowItem* fyXmList, QStringList& list);
// The (Mc, Value) pairs of the rate rows below the row, in order.
std::vector<std::pair<QString, double>> GetFlhPairs(TdmlFileData& fd, TSFRowItem* flbRow);

// ---- specialty of a project row

// The tender specialty of a bill kind: fixed for kinds 8, 9, 12, 17 and 24; for kinds 10, 15, 20
// and 22 the one whose name is most like `text`. False for any other kind, or an empty text for
// the kinds chosen by name.
bool GetZtbKindOfQdKind(int qdKind, const QString& text, TZtbZy& ztbKind);

// ---- the engineering-fee tables of the project group (made when missing)

// The row of its rate table with Mc `mc`; null.
TSFRowItem* FindGcFyXmFlbRow(TdmlFileData& fd, const QString& mc);
// The row of its calculation table with Mc `mc`; null.
TSFRowItem* FindGcFyXmJsbRow(TdmlFileData& fd, const QString& mc);
// Over the calculation table's rows in order, the first charged item with WzMc `mc`; null.
TSFRowItem* FindGcFyXmJfXmRow(TdmlFileData& fd, const QString& mc);
// The same for an engineering-fee item: the name is its trimmed Flb, JfXm or Slb text, or its
// trimmed Mc when that text is empty.
TSFRowItem* FindGcFyXmFlbRow(TdmlFileData& fd, TSFRowItem* gcFyXmRow);
TSFRowItem* FindGcFyXmJfXmRow(TdmlFileData& fd, TSFRowItem* gcFyXmRow);
TSFRowItem* FindGcFyXmJsbRow(TdmlFileData& fd, TSFRowItem* gcFyXmRow);
