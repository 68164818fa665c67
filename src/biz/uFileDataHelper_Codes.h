// The pricing project's query vocabulary for what users and exchange files see of rows: the
// displayed codes of norms and bills, the feature, work-content, quantity and fee-template texts,
// division paths, the object keys by which fee rows, over-height items, resource summaries and
// project rows are found again, and the search for a matching bill in another project.
//
// Every function is stateless and takes the project first. A null row, a row of another class
// or of another dataset, and a missing aggregate give the stated default (empty text, null, 0,
// false); nothing here raises.
#pragma once

#include "uFileDatahandle.h"
#include "uSFDataHelpers.h"

#include <QString>

// ---- norm and bill codes

// The norm's code with the name of its kind in front ("土建" + "1-1-1"); the code alone for kind 0
// or a kind without a name. Empty for a row that is not a norm of the project.
QString GetAsDeBh(TFileDataHandler& fd, TSFRowItem* deRow);
QString GetAsDeBh(TFileDataHandler& fd, int kind, const QString& bh);
// The norm code as shown in the division view: the one-character kind in front in 2000-standard
// files (unless `noKind`), "临"/"补" for temporary norms, "换" and "系" after adjusted ones. A norm
// without a code shows nothing.
QString GetAsDeShowBh(TFileDataHandler& fd, TSFRowItem* deRow, bool noKind = false);
// The library code of a bill without its 3-digit sequence suffix; in road-works bill files a
// code starting with "-" takes the codes of its enclosing divisions in front.
QString GetQdBhBase(TFileDataHandler& fd, TSFRowItem* qdRow);
// The full road-works bill code: Bh, with the parent division's FbBh in front when Bh starts with
// "-"; OrigBh when that gives nothing.
QString GetGlQdWholeBh(TFileDataHandler& fd, TSFRowItem* qdRow);
// A water-works supplementary bill code: at most 6 characters, starting with "SLA" or "SLB".
bool IsSlBcQdBh(const QString& bh);
// A supplementary bill code of this project: a water-works one in a water-works tender file, or
// any code ending with "B". False for an empty code.
bool IsBcQdBh(TFileDataHandler& fd, const QString& bh);
// A well-formed bill code: up to 9 digits, "沪" and up to 9 digits, or two characters and "B"
// (a whole-text match), or a water-works supplementary code in a water-works tender file.
bool IsValidQdBh(TFileDataHandler& fd, const QString& bh);
// The pattern IsValidQdBh matches codes against.
extern const QString kValidQdBhPattern;
// The analysed resource's open-material code, or its library code when that is empty.
QString GetFxGljShowBh(TFileDataHandler& fd, TSFRowItem* fxGljRow);

// ---- description texts

// The feature text of a feature list row (the children of a bill's "XmTz" aggregate): the
// exported items, each "Mc:Nr" (numbered "%d.%s" with `needItemXh`), as CR LF terminated lines
// with `itemReturn`, else as a ";"-delimited list whose items holding ";" or '"' are quoted.
// With `ignoreBlankValueItem` items without content are left out and both parts are trimmed.
QString GetAsXmTzStr(
    TFileDataHandler& fd, TSFRowItem* xmTzRow, bool itemReturn, bool ignoreBlankValueItem, bool needItemXh);
// The same over a work-content list, each item "NrMs:NrSm".
QString GetAsGzNrStr(
    TFileDataHandler& fd, TSFRowItem* gzNrRow, bool itemReturn, bool ignoreBlankValueItem, bool needItemXh);
// The same on the bill's own aggregate; empty when the bill has none.
QString GetQdXmTzStr(
    TFileDataHandler& fd, TSFRowItem* qdRow, bool itemReturn, bool ignoreBlankValueItem, bool needItemXh);
QString GetQdGzNrStr(
    TFileDataHandler& fd, TSFRowItem* qdRow, bool itemReturn, bool ignoreBlankValueItem, bool needItemXh);
// One feature line as shown: the content (pumped-concrete and slump texts shortened), with the
// feature's name in front for the few names that say what the number is ("桩长:18m").
QString GetXmTzShowText(TFileDataHandler& fd, TSFRowItem* xmTzItem);
// The quantity formula of a quantity-detail list: the counted values joined with "+" (for
// editing, or when no detail has an expression), else one "Mc: Bds=value" line per detail.
QString GetAsGclMxStr(TFileDataHandler& fd, TSFRowItem* gclMxHjRow, bool forEdit);
// The fee items of a list, each "Mc:Bds:Jss:<sub-list>", joined as a ";"-delimited list.
QString GetFyMbStr(TFileDataHandler& fd, TSFRowItem* fyXmList);
// The names of the divisions around the row (the row itself when it is one), outermost first,
// separated by single blanks.
QString GetFbPath(TFileDataHandler& fd, TSFRowItem* row);
// 0 to 100: how alike two bills read (name, unit, features and work contents on one line). The
// other bill may belong to another open project; each is read in its own project.
double GetQdSimilarity(TFileDataHandler& fd, TSFRowItem* qdRow, TSFRowItem* otherQdRow, bool ignoreBlank);

// ---- object keys: an owner row's hex id, "." or ".#", and a code

// Hex id of the row, ".", the code; empty for a null row.
QString GetRowKey(TFileDataHandler& fd, TSFRowItem* row, const QString& code);
// Hex id of the row, ".#", the code; empty for a null row.
QString GetRowSharpKey(TFileDataHandler& fd, TSFRowItem* row, const QString& code);
// Over-height items and norms of key kind 1: the key under the row where over-height charges are
// booked; empty without a code or such a row.
QString BuildCgXmKey(TFileDataHandler& fd, TSFRowItem* row, const QString& code);
// Norms of key kind 2: the key under the nearest bill, else division (the row included); empty
// without a code or such a row.
QString BuildQdOrFbKey(TFileDataHandler& fd, TSFRowItem* row, const QString& code);
// Norms, by their KeyKind: 1 BuildCgXmKey, 2 BuildQdOrFbKey; any other kind keeps `key` as it is.
QString BuildDeKey(TFileDataHandler& fd, TSFRowItem* row, const QString& key);
// Fee-coefficient details: BuildQdOrFbKey when the detail's JsCc is above 0, else empty.
QString BuildDeFyXsMxKey(TFileDataHandler& fd, TSFRowItem* row, const QString& code);
// Fee rows: the sharp key under the nearest norm, analysed resource, bill or division above the
// row; empty without a code or such a row.
QString BuildFyhKey(TFileDataHandler& fd, TSFRowItem* row, const QString& code);
// Fee rows of nested tables: BuildFyhKey from the nearest such ancestor, so the second one owns it.
QString BuildFyhKeyOfParent(TFileDataHandler& fd, TSFRowItem* row, const QString& code);
// Project-level rows: "#QTGC" becomes "#GC" under the project group, "#DXGC" "#GC" under the
// single project, any other code stays under the nearest unit, single or group project (the row
// included); the code alone without such an owner.
QString BuildGcKey(TFileDataHandler& fd, TSFRowItem* row, const QString& code);
// Resource summaries and analysed resources: the key under the nearest bill, division, unit,
// single or group project above the row; empty without a code or such a row.
QString BuildQdKey(TFileDataHandler& fd, TSFRowItem* row, const QString& code);
// Resource summaries of a nested list: BuildQdKey from the nearest bill-or-project ancestor.
QString BuildQdKeyOfParent(TFileDataHandler& fd, TSFRowItem* row, const QString& code);
// The row keyed `code` under the nearest unit, single or group project above the row (the row
// itself not counting); null when none.
TSFRowItem* FindGcChildByCode(TFileDataHandler& fd, TSFRowItem* row, const QString& code);
// The export code of a tender material: "<number>|<system code>|<class number>|", padded with
// "0" or cut to exactly 20 characters.
QString BuildZbClKey(TFileDataHandler& fd, const QString& bh, const QString& sysGljBh, const QString& gljFl);

// ---- bill matching

// Fills `list` with the bills at or below `destRow` (which may belong to another open project)
// whose library code is the same as `qdRow`'s, best first. `matchPercent` above 0 asks for that
// similarity at least; `ignoreBlankZj` leaves out bills without a non-blank child. The list is
// cleared first.
void FindMatchedQdList(TFileDataHandler& fd, TSFRowItem* qdRow, TSFRowItem* destRow, double matchPercent,
    bool ignoreBlankZj, TSFRowItems& list);
// The first bill of that list; null when it is empty.
TSFRowItem* FindMatchedQd(
    TFileDataHandler& fd, TSFRowItem* qdRow, TSFRowItem* destRow, double matchPercent, bool ignoreBlankZj);
