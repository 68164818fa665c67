// The row questions of the project query vocabulary: the project a row belongs to and its
// specialties, divisions and bills above a row, where over-height charges are booked, which
// rows carry a fee calculation or show in the division view, and their total and price fields.
#include "uFileDataHelper_Internal.h"

#include "uFileDatahandle.h"

#include <algorithm>
#include <iterator>

using namespace file_data_helper;

namespace {

// Answers questions about a row by walking up its parents to the nearest row of some class and
// reading a field or mark there. FindGcRow supplies the project row for the specialty questions.
// In many functions the answer turns on the file's mode: bill mode reads the bill-side fields or
// options, the other mode reads JfMs of the unit project. The functions only read rows and keep no
// state, so they can be called in any order.
TDeMarks DeMarksOf(const TdmlFileData& fd, TSFRowItem* deRow)
{
    return TDeMarks::FromBits(uint32_t(deRow->GetPropAsInt64(fd.Fields().De.Mark)));
}

// The unit project the row belongs to (the row included).
TSFRowItem* DwGcOf(const TdmlFileData& fd, TSFRowItem* row)
{
    return Ancestor(fd, row, ClassId::DwGc, true);
}

// The linear search keeps the list free of duplicates and in the order the kinds were first met.
void AddKind(std::vector<TDeGljKind>& kinds, TDeGljKind kind)
{
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
        kinds.push_back(kind);
}

// Takes the kind of the DxGc row first, then those of its direct DwGc children; deeper rows are
// not visited.
void AddKindsOfDxGc(const TdmlFileData& fd, TSFRowItem* dxGc, std::vector<TDeGljKind>& kinds)
{
    AddKind(kinds, TDeGljKind(GcKindOf(fd, dxGc, TGcKindField::Kind)));
    for (int i = 0; i < dxGc->Count(); ++i)
        if (TSFRowItem* dwGc = dxGc->GetChildren(i); IsOf(fd, dwGc, ClassId::DwGc))
            AddKind(kinds, TDeGljKind(GcKindOf(fd, dwGc, TGcKindField::Kind)));
}

bool IsNormOrResource(const TdmlFileData& fd, const TSFRowItem* row)
{
    return IsOf(fd, row, ClassId::De) || IsOf(fd, row, ClassId::FxGlj);
}

} // namespace

// Each class gets its own walk from the row, so a DwGc anywhere above wins over a DxGc, and a DxGc
// over a QtGc. Null when the row lies below none of them.
TSFRowItem* FindGcRow(TdmlFileData& fd, TSFRowItem* row, bool includeSelf)
{
    if (TSFRowItem* dwGc = Ancestor(fd, row, ClassId::DwGc, includeSelf))
        return dwGc;
    if (TSFRowItem* dxGc = Ancestor(fd, row, ClassId::DxGc, includeSelf))
        return dxGc;
    return Ancestor(fd, row, ClassId::QtGc, includeSelf);
}

TDeGljKind GetGcKindOfRow(TdmlFileData& fd, TSFRowItem* row)
{
    return TDeGljKind(GcKindOf(fd, FindGcRow(fd, row, true), TGcKindField::Kind));
}

TDeGljKind GetQdKindOfRow(TdmlFileData& fd, TSFRowItem* row)
{
    return TDeGljKind(GcKindOf(fd, FindGcRow(fd, row, true), TGcKindField::QdKind));
}

int GetZtbKindOfRow(TdmlFileData& fd, TSFRowItem* row)
{
    return GcKindOf(fd, FindGcRow(fd, row, true), TGcKindField::ZtbKind);
}

TDeGljKind GetZyKindOfRow(TdmlFileData& fd, TSFRowItem* row)
{
    return IsQdMode(fd) ? GetQdKindOfRow(fd, row) : GetGcKindOfRow(fd, row);
}

// The found project's own kind comes first, then the kinds below it. A QtGc of kind 1 holding a
// DxGc of kind 1 with DwGc children of kinds 2 and 1 gives {1, 2}. Without a project row the list
// is empty.
std::vector<TDeGljKind> GetGcKindsOfRow(TdmlFileData& fd, TSFRowItem* row)
{
    std::vector<TDeGljKind> kinds;
    TSFRowItem* gcRow = FindGcRow(fd, row, true);
    if (IsOf(fd, gcRow, ClassId::DwGc)) {
        AddKind(kinds, TDeGljKind(GcKindOf(fd, gcRow, TGcKindField::Kind)));
    } else if (IsOf(fd, gcRow, ClassId::DxGc)) {
        AddKindsOfDxGc(fd, gcRow, kinds);
    } else if (gcRow) {
        AddKind(kinds, TDeGljKind(GcKindOf(fd, gcRow, TGcKindField::Kind)));
        // Only direct DxGc children are followed, so a QtGc nested in this one adds nothing.
        for (int i = 0; i < gcRow->Count(); ++i)
            if (TSFRowItem* dxGc = gcRow->GetChildren(i); IsOf(fd, dxGc, ClassId::DxGc))
                AddKindsOfDxGc(fd, dxGc, kinds);
    }
    return kinds;
}

TDeGljKind GetDeKindOfRow(TdmlFileData& fd, TSFRowItem* row)
{
    if (TSFRowItem* de = Ancestor(fd, row, ClassId::De, true))
        return TDeGljKind(de->GetPropAsInteger(fd.Fields().De.Kind));
    return GetGcKindOfRow(fd, row);
}

int GetDeGfOfRow(TdmlFileData& fd, TSFRowItem* row)
{
    TSFRowItem* de = Ancestor(fd, row, ClassId::De, true);
    // A blank norm row does not decide; the file's setting is used, as for rows outside any norm.
    if (de && !IsBlankRow(de))
        return de->GetPropAsInteger(fd.Fields().De.JjGf);
    return GetFileDeGf(fd);
}

int GetJfMsOfRow(TdmlFileData& fd, TSFRowItem* row)
{
    TSFRowItem* dwGc = DwGcOf(fd, row);
    // A row outside any unit project counts as 2, whereas IsFyCalcRow treats a missing unit
    // project as neither 1 nor 2.
    return dwGc ? dwGc->GetPropAsInteger(fd.Fields().DwGc.JfMs) : 2;
}

TSFRowItem* GetTopFbRow(TdmlFileData& fd, TSFRowItem* row)
{
    TSFRowItem* top = nullptr;
    // The first step may return the row itself. Later steps must exclude the current division, or
    // the walk would find it again and never end. The last one found is the outermost.
    for (TSFRowItem* fb = Ancestor(fd, row, ClassId::Fb, true); fb; fb = Ancestor(fd, fb, ClassId::Fb, false))
        top = fb;
    return top;
}

bool IsD100Fb(TdmlFileData& fd, TSFRowItem* row)
{
    TSFRowItem* top = GetTopFbRow(fd, row);
    // Only the outermost division is compared; a nested division numbered 100 does not count.
    return top && top->GetPropAsString(fd.Fields().Fb.FbBh) == QStringLiteral("100");
}

TSFRowItem* FindQdOrFbRow(TdmlFileData& fd, TSFRowItem* row)
{
    if (TSFRowItem* qd = Ancestor(fd, row, ClassId::Qd, true))
        return qd;
    return Ancestor(fd, row, ClassId::Fb, true);
}

TSFRowItem* FindQdOrGcRow(TdmlFileData& fd, TSFRowItem* row)
{
    if (!row)
        return nullptr;
    // Asked for every key of a summary row and line that is built: the walk allocates nothing.
    const TSFClass* const owners[] = {fd.Class(ClassId::Qd), fd.Class(ClassId::Fb), fd.Class(ClassId::DwGc),
        fd.Class(ClassId::DxGc), fd.Class(ClassId::QtGc)};
    // One walk tests all five classes at each level, so the nearest owner of any class wins,
    // unlike in FindGcRow. It starts at the parent, so the row itself is never the answer.
    for (TSFRowItem* node = row->SFParent(); node; node = node->SFParent())
        if (std::find(std::begin(owners), std::end(owners), node->SFClassDef()) != std::end(owners))
            return node;
    return nullptr;
}

TSFRowItem* GetCgJqRow(TdmlFileData& fd, TSFRowItem* row)
{
    TSFRowItem* dwGc = Ancestor(fd, row, ClassId::DwGc, false);
    if (!dwGc || IsDeMode(fd))
        return dwGc;
    TSFRowItem* cgSz = dwGc->QueryAggObj(fd.Fields().DwGc.CgSz);
    // With a CgSz aggregate whose JqWz is not 3 the charge goes to the bill above the row, which
    // is null when there is none. JqWz 3 or a missing aggregate leaves it at the unit project.
    if (cgSz && cgSz->GetPropAsInteger(fd.Fields().CgSzFa.JqWz) != 3)
        return Ancestor(fd, row, ClassId::Qd, false);
    return dwGc;
}

bool IsFyCalcRow(TdmlFileData& fd, TSFRowItem* row)
{
    if (!row)
        return false;
    // A norm or resource qualifies only directly below a bill or division, by mode; a resource
    // inside a norm never does.
    if (IsNormOrResource(fd, row)) {
        TSFRowItem* parent = row->SFParent();
        if (IsQdMode(fd))
            return IsOf(fd, parent, ClassId::Qd) && GroupBool(fd, fd.Fields().QtGc.ZhDjOnDe);
        TSFRowItem* dwGc = DwGcOf(fd, parent);
        return IsOf(fd, parent, ClassId::Fb) && dwGc && dwGc->GetPropAsInteger(fd.Fields().DwGc.JfMs) == 2;
    }
    if (IsOf(fd, row, ClassId::Fb)) {
        if (IsQdMode(fd))
            return true;
        TSFRowItem* dwGc = DwGcOf(fd, row);
        const int jfMs = dwGc ? dwGc->GetPropAsInteger(fd.Fields().DwGc.JfMs) : 0;
        // Outside bill mode, JfMs 1 gives the calculation to divisions only, JfMs 2 to divisions
        // and the norms and resources directly below them, other values to neither.
        return jfMs == 1 || jfMs == 2;
    }
    return true;
}

bool VisibleAsDeInFb(TdmlFileData& fd, TSFRowItem* deRow)
{
    if (!deRow)
        return false;
    TSFRowItem* parent = deRow->SFParent();
    // A norm nested in another norm is hidden unless the parent carries dmZhDe.
    return !IsOf(fd, parent, ClassId::De) || DeMarksOf(fd, parent).Contains(dmZhDe);
}

bool VisibleAsFxGljInFb(TdmlFileData& fd, TSFRowItem* fxGljRow)
{
    if (!fxGljRow)
        return false;
    const file_schema::TFields& fs = fd.Fields();
    TSFRowItem* parent = fxGljRow->SFParent();
    if (IsOf(fd, parent, ClassId::Fb) || IsOf(fd, parent, ClassId::Qd))
        return true;
    const bool parentIsDe = IsOf(fd, parent, ClassId::De);
    if (parentIsDe && DeMarksOf(fd, parent).Contains(dmZhDe))
        return true;
    // The parent tests above hold for a row of any class; from here on FxGlj fields are read, so
    // the class must be right.
    if (!IsOf(fd, fxGljRow, ClassId::FxGlj))
        return false;
    const int kind = fxGljRow->GetPropAsInteger(fs.FxGlj.Kind);
    if (kind == 4 || kind == 5)
        return true;
    // XyqKind counts only on a row marked gmZbCl; otherwise it stays 0 and Kind alone decides.
    int xyqKind = 0;
    if (TGljMarks::FromBits(uint32_t(fxGljRow->GetPropAsInt64(fs.FxGlj.GljMark))).Contains(gmZbCl)) {
        xyqKind = fxGljRow->GetPropAsInteger(fs.FxGlj.XyqKind);
        if (xyqKind == 4 || xyqKind == 5)
            return true;
    }
    // Kind 6 needs a parent norm with dmCalMmDe. A marked row with Kind 1 and XyqKind 6 shows
    // below such a norm; without gmZbCl the same row stays hidden.
    return (xyqKind == 6 || kind == 6) && parentIsDe && DeMarksOf(fd, parent).Contains(dmCalMmDe);
}

// Null for rows of other classes, so callers must check before reading through the field.
TSFRowField* GetHjField(TdmlFileData& fd, TSFRowItem* row)
{
    const file_schema::TFields& fs = fd.Fields();
    if (IsOf(fd, row, ClassId::Fb))
        return fs.Fb.Zj;
    if (IsOf(fd, row, ClassId::Qd))
        return fs.Qd.Zj;
    if (IsOf(fd, row, ClassId::De))
        return fs.De.Hj;
    if (IsOf(fd, row, ClassId::FxGlj))
        return fs.FxGlj.Hj;
    return nullptr;
}

TSFRowField* GetNomDjField(TdmlFileData& fd, TSFRowItem* row)
{
    const file_schema::TFields& fs = fd.Fields();
    if (IsOf(fd, row, ClassId::Qd))
        return fs.Qd.ZhDj;
    const bool isFb = IsOf(fd, row, ClassId::Fb);
    const bool isDe = IsOf(fd, row, ClassId::De);
    if (!isFb && !isDe && !IsOf(fd, row, ClassId::FxGlj))
        return nullptr;
    bool allIn = false;
    if (IsQdMode(fd)) {
        // The setting is asked of the handler class; file data of another type counts as not
        // having it, which selects the Dj fields.
        auto* handler = dynamic_cast<TFileDataHandler*>(&fd);
        allIn = handler && handler->ZhDjOnDe();
    } else {
        TSFRowItem* dwGc = DwGcOf(fd, row);
        allIn = dwGc && dwGc->GetPropAsInteger(fs.DwGc.JfMs) == 1;
    }
    if (isFb)
        return allIn ? fs.Fb.ZhDj : fs.Fb.Dj;
    if (isDe)
        return allIn ? fs.De.ZhDj : fs.De.Dj;
    return allIn ? fs.FxGlj.ZhDj : fs.FxGlj.Dj;
}
