// The query vocabulary of an open pricing project: which standard and work kind the file has,
// its calculation mode, which project row a row belongs to, which fee and price fields apply,
// the compilation notes and the report selections. Stateless functions over the project module;
// nil rows, rows of another project and missing aggregates get the stated default, never an error.
#pragma once

#include "uAllMark.h"
#include "uFileData.h"

#include <QString>
#include <functional>
#include <vector>

// A unit project with the single project and the project group above it.
using TDwGcPredicate = std::function<bool(TSFRowItem* qtGc, TSFRowItem* dxGc, TSFRowItem* dwGc)>;

// ---- the file

// The project group: child 0 of the data root when it is one; nil otherwise.
TSFRowItem* FindQtGc(TdmlFileData& fd);
// The resource-category root: child 1 of the data root when it is one; nil otherwise.
TSFRowItem* FindGljRoot(TdmlFileData& fd);

// Values of the project group; 0, false or empty without one.
TJjGfKind GetJjGf(TdmlFileData& fd);
TFileWorkKind GetWorkKind(TdmlFileData& fd);
bool GetOnlyDwGc(TdmlFileData& fd);
bool IsQtHy(TdmlFileData& fd);
bool IsJpFx(TdmlFileData& fd);

// Bill mode is by standard (jgk13Qd, jgk18GlQd), norm mode by work kind (budget, estimate): a
// bill-standard budget file is in both.
bool IsQdMode(TdmlFileData& fd);
bool IsDeMode(TdmlFileData& fd);
bool IsGlQdFile(TdmlFileData& fd); // road-works bill file
bool IsGlDeFile(TdmlFileData& fd);
bool IsZtbMode(TdmlFileData& fd); // tender or bid
bool IsZbFile(TdmlFileData& fd);
bool IsTbFile(TdmlFileData& fd);
// The group's list of attached tender files has rows.
bool HasZbFiles(TdmlFileData& fd);
bool IsDeModeWithZbFiles(TdmlFileData& fd);
bool IsDeModeWithoutZbFiles(TdmlFileData& fd);
// A tender file, or norm mode without tender files.
bool IsZbOrTbFile(TdmlFileData& fd);
// In bill mode a bid file; otherwise a file with tender files.
bool IsTbOrDeFile(TdmlFileData& fd);
// The special tender version (QdGf) is a water-works one.
bool IsSlQdZtb(TdmlFileData& fd);
// A water-works bill file: a jgk13Qd file with a water-works tender version, or whose group
// and some unit project have QdKind 20, or whose group's QdKind is 20 and whose first single
// project is empty.
bool IsSlQdFile(TdmlFileData& fd);
bool IsGlQdZtbVer(TdmlFileData& fd); // road-works bill file with QdGf 8, 10 or 12
bool IsSpecialQdGf(TdmlFileData& fd); // bill mode and QdGf 13 to 17
bool IsQdGf13(TdmlFileData& fd);
bool IsSlOrQtHyTb(TdmlFileData& fd);
// The template group the file was made from; without one, the group of its standard
// ("上海2000预算定额", "上海2013清单", "上海2016预算定额", "2018全国公路清单") or empty.
QString GetMbFl(TdmlFileData& fd);
bool IsQdModeOrMbFl(TdmlFileData& fd);
// "清单" or "定额" for a one-unit file (by mode), else the work kind's word ("招标", "投标",
// "预算", "概算") or empty.
QString GetGcLxTag(TdmlFileData& fd);
// The norm standard of the file: 1 without a project group; in norm mode the group's JjGf,
// else its DeGf.
int GetFileDeGf(TdmlFileData& fd);
// 2 full precision; -1 precision control off; 0 or 1 for resource prices of 2 or 3 decimals;
// -1 for any other number of decimals (and without a project group).
int FindCalcMode(TdmlFileData& fd);
// The calculation mode the group's three precision settings give (as `FindCalcMode`).
int CalcModeOf(bool noAnyTrunc, bool precControl, int truncGljDjDigit);
bool IsStdCalcMode(TdmlFileData& fd);
bool IsCalcMode1(TdmlFileData& fd);
bool HasQdDwGc(TdmlFileData& fd, TDeGljKind kind);
bool HasDeDwGc(TdmlFileData& fd, TDeGljKind kind);
// The distinct QdKind values of the unit projects, in the order first met.
std::vector<TDeGljKind> GetDeGljKinds(TdmlFileData& fd);
// How many unit projects satisfy `predicate` (an empty one counts them all).
int CountDwGc(TdmlFileData& fd, const TDwGcPredicate& predicate);
// The review mark of `row`: `state` -1 takes the group's "BsZt" field (false without it). From
// the row upwards, each row with a field "HtYcBj" is tested for all bits of the mask (2 for a
// state above 4, else 1): true at the first that has them, false at the first row without the
// field. False for a nil or blank row.
bool GetBsState(TdmlFileData& fd, TSFRowItem* row, int state);

// ---- rows

// The nearest unit, else single, else group project of the row (the row itself only with
// `includeSelf`); nil.
TSFRowItem* FindGcRow(TdmlFileData& fd, TSFRowItem* row, bool includeSelf);
// Kind, QdKind and ZtbKind of FindGcRow (the row included); 0.
TDeGljKind GetGcKindOfRow(TdmlFileData& fd, TSFRowItem* row);
TDeGljKind GetQdKindOfRow(TdmlFileData& fd, TSFRowItem* row);
int GetZtbKindOfRow(TdmlFileData& fd, TSFRowItem* row);
// The specialty that applies: QdKind in bill mode, else Kind.
TDeGljKind GetZyKindOfRow(TdmlFileData& fd, TSFRowItem* row);
// The distinct Kind values at and below the row's project: the unit's own; a single project's
// own then its units'; the group's own, then per single project its own and its units'.
std::vector<TDeGljKind> GetGcKindsOfRow(TdmlFileData& fd, TSFRowItem* row);
// Kind of the nearest norm (the row included), else GetGcKindOfRow.
TDeGljKind GetDeKindOfRow(TdmlFileData& fd, TSFRowItem* row);
// JjGf of the nearest non-blank norm (the row included), else GetFileDeGf.
int GetDeGfOfRow(TdmlFileData& fd, TSFRowItem* row);
// JfMs of the nearest unit project (the row included); 2 outside any.
int GetJfMsOfRow(TdmlFileData& fd, TSFRowItem* row);
// The outermost division of the row's chain of divisions (the row included); nil.
TSFRowItem* GetTopFbRow(TdmlFileData& fd, TSFRowItem* row);
// The outermost division's FbBh is "100" (the road-works fee division).
bool IsD100Fb(TdmlFileData& fd, TSFRowItem* row);
// The nearest bill (the row included), else the nearest division (the row included); nil.
TSFRowItem* FindQdOrFbRow(TdmlFileData& fd, TSFRowItem* row);
// The nearest ancestor (not the row) that is a bill, division, unit, single or group; nil.
TSFRowItem* FindQdOrGcRow(TdmlFileData& fd, TSFRowItem* row);
// Where the row's over-height charges are booked: the unit project above the row, or, outside
// norm mode when the unit's over-height setting charges at a JqWz other than 3, the nearest
// bill above the row (nil when there is none); nil outside a unit.
TSFRowItem* GetCgJqRow(TdmlFileData& fd, TSFRowItem* row);
// Whether the row carries a fee calculation of its own: norms and analysed resources below a
// bill in bill mode with ZhDjOnDe, or below a division outside bill mode in a unit with JfMs 2;
// bills always; divisions in bill mode or in a unit with JfMs 1 or 2; any other row. False for nil.
bool IsFyCalcRow(TdmlFileData& fd, TSFRowItem* row);
// A norm shows in the division view: its parent is no norm, or a composite norm.
bool VisibleAsDeInFb(TdmlFileData& fd, TSFRowItem* deRow);
// An analysed resource shows in the division view: below a division or bill, below a composite
// norm, a main material or equipment (also as a tender material's XyqKind), or kind 6 below a
// norm marked dmCalMmDe.
bool VisibleAsFxGljInFb(TdmlFileData& fd, TSFRowItem* fxGljRow);
// Zj of divisions and bills, Hj of norms and analysed resources; nil for other rows.
TSFRowField* GetHjField(TdmlFileData& fd, TSFRowItem* row);
// The unit price shown: ZhDj of bills; for divisions, norms and analysed resources ZhDj when
// all-in prices apply (bill mode with ZhDjOnDe in an open project; outside bill mode a unit
// with JfMs 1), else Dj; nil for other rows.
TSFRowField* GetNomDjField(TdmlFileData& fd, TSFRowItem* row);

// ---- documents and settings

// The project description category of the compilation notes: the one with Lb 2 in a tender
// file, Lb 4 in a bid file (none when missing), else the first; under review ("BsZt" above 0)
// the one with Lb 5 when there is one. Nil without categories.
TSFRowItem* GetBzSmRow(TdmlFileData& fd);
// The BzSm text of GetBzSmRow; of the category with Lb 2; with Lb 4. Empty when missing.
QString GetBzSm(TdmlFileData& fd);
QString GetZbSm(TdmlFileData& fd);
QString GetTbSm(TdmlFileData& fd);
// The data root's Report row, appended when missing and `force` is set; nil.
TSFRowItem* FindProjectReportRow(TdmlFileData& fd, bool force);
// The report's batch selections; empty without a report row.
QString LoadReportBatchSelects(TdmlFileData& fd);
// Stores the batch selections, creating the report row only for a text that is not empty.
// False when nothing was stored (no row for an empty text, a read-only file).
bool SaveReportBatchSelects(TdmlFileData& fd, const QString& value);
// Loads the root's children when it has none, makes its first two utility rows (added when
// missing: utility rows are not saved) the utility and cache-update nodes, and makes Universal
// the default class of aggregates declared without one. Nothing on a closed dataset.
void InitUtilityNode(TdmlFileData& fd);

// The part of the vocabulary offered to callers that hold the project module as a plain
// parameter; each function forwards to the vocabulary function of the same name.
class TFileDataUtils {
public:
    TFileDataUtils() = delete;

    static int FindCalcMode(TdmlFileData& fd) { return ::FindCalcMode(fd); }
    static bool IsStdCalcMode(TdmlFileData& fd) { return ::IsStdCalcMode(fd); }
    static QString GetGcLxTag(TdmlFileData& fd) { return ::GetGcLxTag(fd); }
    static bool GetOnlyDwGc(TdmlFileData& fd) { return ::GetOnlyDwGc(fd); }
    static TFileWorkKind GetWorkKind(TdmlFileData& fd) { return ::GetWorkKind(fd); }
    static TJjGfKind GetJjGf(TdmlFileData& fd) { return ::GetJjGf(fd); }
    static bool IsQdMode(TdmlFileData& fd) { return ::IsQdMode(fd); }
    static bool IsZtbMode(TdmlFileData& fd) { return ::IsZtbMode(fd); }
    static bool IsDeMode(TdmlFileData& fd) { return ::IsDeMode(fd); }
    static bool IsSlQdZtb(TdmlFileData& fd) { return ::IsSlQdZtb(fd); }
    static bool IsSlQdFile(TdmlFileData& fd) { return ::IsSlQdFile(fd); }
    static bool IsGlQdFile(TdmlFileData& fd) { return ::IsGlQdFile(fd); }
    static bool IsGlDeFile(TdmlFileData& fd) { return ::IsGlDeFile(fd); }
    static TSFRowItem* FindQtGc(TdmlFileData& fd) { return ::FindQtGc(fd); }
    static TSFRowItem* FindGljRoot(TdmlFileData& fd) { return ::FindGljRoot(fd); }
    static bool HasQdDwGc(TdmlFileData& fd, TDeGljKind kind) { return ::HasQdDwGc(fd, kind); }
    static bool IsJpFx(TdmlFileData& fd) { return ::IsJpFx(fd); }
    static TSFRowItem* GetBzSmRow(TdmlFileData& fd) { return ::GetBzSmRow(fd); }
    static QString GetBzSm(TdmlFileData& fd) { return ::GetBzSm(fd); }
    static QString GetZbSm(TdmlFileData& fd) { return ::GetZbSm(fd); }
    static QString GetTbSm(TdmlFileData& fd) { return ::GetTbSm(fd); }
    static bool VisibleAsDeInFb(TdmlFileData& fd, TSFRowItem* deRow) { return ::VisibleAsDeInFb(fd, deRow); }
    static bool VisibleAsFxGljInFb(TdmlFileData& fd, TSFRowItem* fxGljRow)
    {
        return ::VisibleAsFxGljInFb(fd, fxGljRow);
    }
    static TSFRowItem* FindProjectReportRow(TdmlFileData& fd, bool force)
    {
        return ::FindProjectReportRow(fd, force);
    }
    static QString LoadReportBatchSelects(TdmlFileData& fd) { return ::LoadReportBatchSelects(fd); }
    static bool SaveReportBatchSelects(TdmlFileData& fd, const QString& value)
    {
        return ::SaveReportBatchSelects(fd, value);
    }
    static TSFRowField* GetNomDjField(TdmlFileData& fd, TSFRowItem* row) { return ::GetNomDjField(fd, row); }
    static TSFRowField* GetHjField(TdmlFileData& fd, TSFRowItem* row) { return ::GetHjField(fd, row); }
};
