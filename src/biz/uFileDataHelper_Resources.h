// The resource questions of the project query vocabulary: which resources, analysed resources
// and resource-summary rows carry the tender-material marks, which are supplied by the employer
// or answered by the bid, whether a summary price may be typed, which bills use a summary row,
// the machine analysis of a resource, and a resource's price from its base price and back.
// Stateless functions over the project module; nil rows and missing aggregates give the stated
// default, never an error.
#pragma once

#include "uFileDataHelper.h"
#include "uSFDataHelpers.h"

#include <QStringList>

// ---- marks

// The marks that make a resource a tender material in this file: gmZbCl and gmZbJx (9) in a
// water-works tender file, gmZbCl (1) in any other.
int GetGljMarkMask(TdmlFileData& fd);
// The marks share a bit with the mask.
bool HasGljMarkOf(TdmlFileData& fd, TGljMarks marks);
// The GljMark of a resource, analysed resource or summary row; empty for other rows and nil.
TGljMarks GetGljMarksOf(TdmlFileData& fd, TSFRowItem* row);
bool IsGljMarked(TdmlFileData& fd, TSFRowItem* gljRow);
// The row is an analysed resource whose marks share a bit with the mask.
bool IsFxGljMarked(TdmlFileData& fd, TSFRowItem* row);
bool IsGljHzMarked(TdmlFileData& fd, TSFRowItem* gljHz);
// gmZbCl (gmZbJx) in the marks of an analysed resource (summary row).
bool IsFxGljZbCl(TdmlFileData& fd, TSFRowItem* fxGlj);
bool IsGljHzZbCl(TdmlFileData& fd, TSFRowItem* gljHz);
bool IsGljHzZbJx(TdmlFileData& fd, TSFRowItem* gljHz);
// A provisional material: gmZbCl, and in a water-works tender file also ZbClKind 0.
bool IsZgClHzRow(TdmlFileData& fd, TSFRowItem* gljHzRow);
bool IsZgFxClRow(TdmlFileData& fd, TSFRowItem* fxGljRow);
// The mark text of an analysed resource, summary row or resource holds a main-material or
// equipment mark.
bool IsZcSbGlj(TdmlFileData& fd, TSFRowItem* row);
// An analysed resource whose mark text holds "G" or "P".
bool IsZcSbFxGlj(TdmlFileData& fd, TSFRowItem* row);
// An analysed resource of the other-material code: "32421910" under the 2016 norms, else
// "M00000000".
bool IsQtClfGlj(TdmlFileData& fd, TSFRowItem* row);

// ---- supplied and tender materials

// Supplied by the employer (see the definition for the AllJg values).
bool IsZbClRow(TdmlFileData& fd, TSFRowItem* gljHz);
// A tender material the bid answers: below a bill, a referred summary row with source codes
// (with `strict` also priced, fully answered and, for machines, analysed); above the bills, a
// referred row all of whose referrers count.
bool IsTbZbClRow(TdmlFileData& fd, TSFRowItem* gljHz, bool strict);
// Whether the price of a summary row may be typed; a registered edit check may refuse.
bool CanEditGljHzDj(TdmlFileData& fd, TSFRowItem* gljHz);
// False when Visible is false; with `byRefer` whether some row refers to the row, else
// whether Sl, Hj or Jgl is not 0.
bool IsGljHzVisible(TdmlFileData& fd, TSFRowItem* gljHz, bool byRefer);
// The category of `kind` in a summary list (the owner's GljHz aggregate); nil.
TSFRowItem* FindGljLbOfKind(TdmlFileData& fd, TSFRowItem* gljLbList, int kind);
// The Hj of the gmZyCl rows of the list's material category (Kind 2); 0 without it.
double SumZbClHj(TdmlFileData& fd, TSFRowItem* gljLbList);
// Some row of the bill's material summary category holds gmZbCl.
bool IsQdWithZbCl(TdmlFileData& fd, TSFRowItem* qdRow);
// A road-works bill file, and the nearest bill (the row included) has a Guid and
// IsQdWithZbCl; IsGlQdZgXm also takes a provisional-item bill.
bool IsGlQdWithZbCl(TdmlFileData& fd, TSFRowItem* row);
bool IsGlQdZgXm(TdmlFileData& fd, TSFRowItem* row);
// The bills agree in ZgXm and list the same tender materials (Mc, Gg, Dw in order) in their
// material category, and in a water-works tender file (of `fd`) also in the machine category.
// The other bill may belong to another project (`otherFd`).
bool IsSameZbClOfQd(TdmlFileData& fd, TSFRowItem* qdRow, TdmlFileData& otherFd, TSFRowItem* otherQdRow);
bool IsSameZbClOfQd(TdmlFileData& fd, TSFRowItem* qdRow, TSFRowItem* otherQdRow);
// The bills whose summaries use the summary row, followed down through single projects, unit
// projects and divisions; the bills' referring summary rows go into `qdGljHzRows` when given.
void GetGljHzLyQdRows(
    TdmlFileData& fd, TSFRowItem* gljHzRow, TSFRowItems* qdGljHzRows, TSFRowItems& qdRows);

// ---- resources of the file

// The project resource behind a row: the resource itself, or the one with the Bh of an
// analysed resource or summary row; nil.
TSFRowItem* GetGljOfRow(TdmlFileData& fd, TSFRowItem* row);
// The machine-analysis aggregate of that resource, created when missing only with `create`.
TSFRowItem* GetJxFxOfRow(TdmlFileData& fd, TSFRowItem* row, bool create);
// The machine analysis exists and is Selected.
bool HasJxFx(TdmlFileData& fd, TSFRowItem* jxRow);
// Another analysed resource refers to the project resource of the row, directly or through
// summary rows.
bool HasOtherFxGljRef(TdmlFileData& fd, TSFRowItem* fxGlj);
// Deletes each project resource of the codes that has no children, sits below a resource and
// is referred to by nothing; answers how many were deleted.
int RemoveUnusedGlj(TdmlFileData& fd, const QStringList& codes);

// ---- prices

// Decimals of tender-material prices: the group's "ZbGljDjDigit" compatibility option; 2.
int GetZbGljDjDigit(TdmlFileData& fd);
// The resource price of a base price, by the file's calculation mode and rounding settings.
double CalcGljJg(TdmlFileData& fd, TSFRowItem* gljRow, double basePrice);
// The base price that reproduces the price `d` through amortisation factor `a`, conversion rate
// `b` and float rate `c` (percent): the estimate rounded to the fewest decimals that reproduce
// `d`, else the estimate. `text` is the base price as typed.
double FindFitDj(TdmlFileData& fd, const QString& text, double a, double b, double c, double d);
