// Builds pricing project trees for tests in a few calls: single and unit projects with their
// specialties, divisions, bills, norms, analysed resources, quantity details, bill features,
// fee templates and fee tables, measures and project descriptions. Every row is posted once
// with its values, so no row it makes is blank (Blank makes one on purpose). Calculation tasks
// are not queued while the builder lives.
//
//   TPricingProjectBuilder b(*fileData);
//   TSFRowItem* dw = b.DwGc(b.DxGc(u"单项"_s), u"土建"_s, {.Kind = 1, .JfMs = 2});
//   TSFRowItem* qd = b.Qd(b.Fb(dw, u"101"_s), u"010101001001"_s, {.Mc = u"挖土方"_s});
//   TSFRowItem* de = b.De(qd, u"01-1-1"_s, {.Kind = 7, .Marks = {dmZhDe}});
//   b.FxGlj(de, u"R00001"_s, {.Kind = 1});
#pragma once

#include "uAllMark.h"
#include "uFileData.h"

#include <QString>
#include <initializer_list>
#include <utility>

// Field values of a row, posted in one edit.
using TPricingRowValues = std::initializer_list<std::pair<TSFRowField*, TSVariant>>;

// The specialties and charging mode of a single or unit project (JfMs only on units).
struct TPricingGcSpec {
    int Kind = 0;
    int QdKind = 0;
    int ZtbKind = 0;
    int JfMs = 0;
};

struct TPricingQdSpec {
    QString Mc;
    QString Dw;
    QString OrigBh;
    double Sl = 0;
};

struct TPricingDeSpec {
    int Kind = 0;
    TDeMarks Marks;
    int JjGf = 0; // the norm's standard; 0 leaves it unset
    int KeyKind = 0;
    QString Mc;
    double Sl = 0;
};

struct TPricingFxGljSpec {
    int Kind = 0;
    TGljMarks GljMarks; // of the file's resource
    int XyqKind = 0;
    QString Mc; // of the file's resource when it is made
    double Hl = 0;
};

class TPricingProjectBuilder {
public:
    // Works on an open project whose data root holds the project group.
    explicit TPricingProjectBuilder(TdmlFileData& fileData);
    ~TPricingProjectBuilder();
    TPricingProjectBuilder(const TPricingProjectBuilder&) = delete;
    TPricingProjectBuilder& operator=(const TPricingProjectBuilder&) = delete;

    // Opens a bare module in memory with the root, its two utility rows and the data root;
    // with `withGroup`, the project group and the resource-category root below the data root.
    static void OpenBareModule(TdmlFileData& fileData, bool withGroup = true);

    TdmlFileData& FileData() const { return FFileData; }
    const file_schema::TFields& F() const { return FFileData.Fields(); }
    TSFRowItem* QtGc() const; // child 0 of the data root
    TSFRowItem* GljRoot() const; // child 1 of the data root

    // ---- any row
    // A posted child of `id` at the end of `parent`'s children.
    TSFRowItem* Add(TSFRowItem* parent, file_schema::ClassId id, TPricingRowValues values = {});
    // A posted child of `id` in the list of the aggregate field `aggField` of `owner` (the
    // list is made when missing).
    TSFRowItem* AddTo(
        TSFRowItem* owner, TSFRowField* aggField, file_schema::ClassId id, TPricingRowValues values = {});
    // An appended child that stays blank (never posted).
    TSFRowItem* Blank(TSFRowItem* parent, file_schema::ClassId id);
    // Posts values on an existing row; answers the row.
    TSFRowItem* Set(TSFRowItem* row, TPricingRowValues values);

    // ---- project levels
    TSFRowItem* Group(TPricingRowValues values) { return Set(QtGc(), values); }
    TSFRowItem* DxGc(const QString& mc, const TPricingGcSpec& spec = {});
    // A unit project with its division items (FbFx) and measures (Cs with DjCs and ZjCs).
    TSFRowItem* DwGc(TSFRowItem* dxGc, const QString& mc, const TPricingGcSpec& spec = {});
    // The division items of a unit project.
    TSFRowItem* FbFx(TSFRowItem* dwGc) const;
    // The measures of a project level: the Cs child of a unit, the Cs list of a single project
    // or the group (made when missing).
    TSFRowItem* Cs(TSFRowItem* gc);
    // The unit-price and total-price measures below Cs (made when missing).
    TSFRowItem* DjCs(TSFRowItem* gc);
    TSFRowItem* ZjCs(TSFRowItem* gc);
    // The over-height setting of a unit project with its charging position.
    TSFRowItem* CgSz(TSFRowItem* dwGc, int jqWz);

    // ---- division items; a unit project as parent stands for its FbFx
    TSFRowItem* Fb(TSFRowItem* parent, const QString& fbBh, const QString& mc = {});
    TSFRowItem* Qd(TSFRowItem* parent, const QString& bh, const TPricingQdSpec& spec = {});
    TSFRowItem* De(TSFRowItem* parent, const QString& bh, const TPricingDeSpec& spec = {});
    // An analysed resource; its name and marks are those of the file's resource of the code,
    // made when missing (marks given here are set on it).
    TSFRowItem* FxGlj(TSFRowItem* parent, const QString& bh, const TPricingFxGljSpec& spec = {});
    // A resource of the file (below the resource-category root), and the one of a code; nil.
    TSFRowItem* Glj(const QString& bh, const QString& mc = {}, int kind = 0, double srDj = 0);
    TSFRowItem* FindGlj(const QString& bh) const;

    // ---- texts of bills and quantity details
    TSFRowItem* XmTz(TSFRowItem* qd, const QString& mc, const QString& nr, bool output = true);
    TSFRowItem* GzNr(TSFRowItem* qd, const QString& nrMs, const QString& nrSm, bool output = true);
    // The quantity-detail list of a division, bill, norm or analysed resource (made valid when
    // missing) and one detail in it.
    TSFRowItem* GclMxHj(TSFRowItem* owner, bool valid = true);
    TSFRowItem* GclMx(TSFRowItem* owner, const QString& mc, const QString& bds, double jsz, bool lj = true);

    // ---- fees
    // A fee template in a project level's FyMb list, and a fee item of a template or item.
    TSFRowItem* FyMbb(TSFRowItem* gc, const QString& bh, const QString& mc = {});
    TSFRowItem* FyXm(TSFRowItem* parent, const QString& mc, const QString& bds = {}, const QString& jss = {});
    // The fee table of a row (its Fyb aggregate, made when missing) and a fee row of a table
    // or of a fee row.
    TSFRowItem* Fyb(TSFRowItem* owner);
    TSFRowItem* Fyh(TSFRowItem* parent, const QString& bh, const QString& mc = {}, const QString& bds = {});

    // ---- project documents
    // A project description category of the group with its text.
    TSFRowItem* GcGkLb(int lb, const QString& mc = {}, const QString& bzSm = {});
    // A tender file attached to the group.
    TSFRowItem* ZbFile(const QString& fileName);

private:
    TSFRowItem* Post(TSFRowItem* row, TPricingRowValues values);
    TSFRowItem* DivisionParent(TSFRowItem* parent) const;

    TdmlFileData& FFileData;
    bool FTasksWereDisabled;
};
