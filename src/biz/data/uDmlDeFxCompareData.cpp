// The comparison of a norm with its library norm, and the per-project cache of its text.
#include "uDmlDeFxCompareData.h"

#include "uDeDataImp.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDatahandle.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"
#include "ubizClasses.h"

#include <algorithm>
#include <cstring>

namespace de_fx_compare {

using file_schema::ClassId;
using SysClass = sys_schema::ClassId;

// The value is stored in the Kind field of each difference row by Finish. HasDeHs and FillDeHsMx
// read it back and treat whatever is neither ckAdded nor ckRemoved as a changed pair.
enum TCompKind : int { ckChanged = 0, ckAdded = 1, ckRemoved = 2 };
// These index the four-slot library array that CurrentLibraries fills and LibrariesOf reads. A new
// enumerator also needs a larger array there and in the cache's library sets.
enum TLibraryIndex : size_t { liNorm, li16, li2k, liFile };

const QString kLineBreak = QStringLiteral("\r\n");

// ---- reading the project

bool IsClassRow(TFileDataHandler& fd, TSFRowItem* row, ClassId id)
{
    // A null row is accepted and answers false, so callers can pass a failed lookup or a null
    // parent row straight in.
    return row && row->SFClassDef() == fd.Class(id);
}

// The texts an analysed resource shows of its file resource (Mc, Gg, Dw, Bj, OrigBh). These
// lookups share their key, so the resource is found once when no field builds its own key;
// otherwise each is read as the field reads it.
std::array<QString, 5> ReadResourceLookups(TFileDataHandler& fd, TSFRowItem* row)
{
    const auto& f = fd.Fields().FxGlj;
    const std::array<TSFRowField*, 5> fields {f.Mc, f.Gg, f.Dw, f.Bj, f.OrigBh};
    std::array<QString, 5> texts;
    // The shortcut below asks one field for the target row and reuses it for the other four. That
    // holds only if each field is a lookup, builds no key of its own and names the same key record
    // as the first.
    const bool sharedKey = std::all_of(fields.begin(), fields.end(), [&](TSFRowField* field) {
        return field->FieldOption() == rfoLookup && !field->OnBuildLookupKey
            && field->LookupKeyRec() == fields[0]->LookupKeyRec();
    });
    if (!sharedKey) {
        for (size_t i = 0; i < fields.size(); ++i)
            texts[i] = row->GetPropAsString(fields[i]);
        return texts;
    }
    // Without a target row the five texts stay empty. A field that has no counterpart in the
    // target's class leaves just its own text empty.
    auto* target = static_cast<TSFRowItem*>(fields[0]->GetLookupObj(row));
    for (size_t i = 0; target && i < fields.size(); ++i)
        if (TSFRowField* result = fields[i]->FindLookupResultField(target->ClassDef()))
            texts[i] = target->GetPropAsString(result);
    return texts;
}

// Mc is the text shown and SameMc the one IsEqualPair matches against the library's McGg. With
// name "A" and spec "B" both are "A B". With an empty spec SameMc is "A " trimmed to "A", while Mc
// keeps the name untouched.
TDeFxProjectItem ReadResourceItem(TFileDataHandler& fd, TSFRowItem* row)
{
    const auto& f = fd.Fields().FxGlj;
    const std::array<QString, 5> lookups = ReadResourceLookups(fd, row);
    const QString& mc = lookups[0];
    const QString& gg = lookups[1];
    TDeFxProjectItem item;
    item.Row = row;
    item.Bh = row->GetPropAsString(f.Bh);
    item.OrigBh = lookups[4];
    item.OrigDeFxBh = row->GetPropAsString(f.OrigDeFxBh);
    item.WqdClBh = row->GetPropAsString(f.WqdClBh);
    item.XyqBh = row->GetPropAsString(f.XyqBh);
    item.Mc = gg.isEmpty() ? mc : mc + u' ' + gg;
    item.SameMc = (mc + u' ' + gg).trimmed();
    item.Dw = lookups[2];
    item.NoHl = row->GetPropAsBoolean(f.IsSrSl);
    // A row flagged by IsSrSl carries 0 here, and IsEqualPair checks NoHl before it looks at the
    // number, so this 0 is not taken for a match with a library value of 0.
    item.Hl = item.NoHl ? 0 : row->GetPropAsFloat(f.TzHl);
    // Either sign is enough: a 'z' in the Bj text or a non-empty WqdClBh. WriteProjectSide still
    // requires the norm's own flag before the mark reaches a difference row.
    item.WqdMarked = lookups[3].contains(u'z') || !item.WqdClBh.isEmpty();
    return item;
}

// OrigBh is set to the norm's own code so that the difference rows and their texts can read one
// field for norms and resources alike. Hl is the value of the quantity expression and goes into
// the difference row, while Sl is the stored quantity that IsEqualPair compares.
TDeFxProjectItem ReadNormItem(TFileDataHandler& fd, TSFRowItem* row)
{
    const auto& f = fd.Fields().De;
    TDeFxProjectItem item;
    item.Row = row;
    item.IsNorm = true;
    item.Bh = row->GetPropAsString(f.Bh);
    item.OrigBh = item.Bh;
    item.OrigDeFxBh = row->GetPropAsString(f.OrigDeFxBh);
    item.Mc = DeOrigMcValue(row).ToString();
    item.SameMc = item.Mc;
    item.Dw = row->GetPropAsString(f.Dw);
    item.NoHl = row->GetPropAsBoolean(f.IsSrSl);
    item.Hl = item.NoHl ? 0 : fd.DeImp()->GetSlExprValue(row);
    item.Sl = row->GetPropAsFloat(f.Sl);
    item.Kind = row->GetPropAsInteger(f.Kind);
    return item;
}

// ---- the library side

bool HasSchemaLibrary(const std::shared_ptr<TSysDataHandler>& library)
{
    // The order matters: the pointer is tested first, then the schema, and the data set is asked
    // for its state last.
    return library && library->HasSchema() && library->sdSys().Active();
}

// Null means either that the library is unusable or that the key belongs to a row of another
// class. The class test is what makes it valid for callers to read the result with the fields of
// that class.
TSFRowItem* LibraryRowOf(const std::shared_ptr<TSysDataHandler>& library, const QString& key, SysClass id)
{
    if (!HasSchemaLibrary(library))
        return nullptr;
    TSFRowItem* row = library->FindRow(key);
    return library->IsClass(row, id) ? row : nullptr;
}

// Norms are found under the kind's name followed by the code, whereas resources are looked up by
// the bare code. The kind must therefore come from the same row as the code.
QString NormKeyOf(int kind, const QString& bh)
{
    return DeGljKindName(TDeGljKind(kind)) + bh;
}

// The libraries a comparison reads besides the norm's own.
struct TLibraries {
    std::shared_ptr<TSysDataHandler> Norm; // holds the library norm
    std::shared_ptr<TSysDataHandler> Resource; // holds the analysis rows' resources
    std::shared_ptr<TSysDataHandler> File; // the file's norm library
    std::shared_ptr<TSysDataHandler> Other; // the other budget norm library
};

// The library resource of an analysis row's code: the resource library's, else the other
// budget library's.
TSFRowItem* LibraryResourceOf(const TLibraries& libs, const QString& bh)
{
    if (TSFRowItem* row = LibraryRowOf(libs.Resource, bh, SysClass::Glj))
        return row;
    return LibraryRowOf(libs.Other, bh, SysClass::Glj);
}

// The row must belong to the library passed in, because the field objects come from that library's
// schema. OwnerOf supplies the matching one.
QString ResourceNameOf(const std::shared_ptr<TSysDataHandler>& library, TSFRowItem* glj)
{
    const auto& f = library->Fields().Glj;
    const QString gg = glj->GetPropAsString(f.Gg);
    const QString mc = glj->GetPropAsString(f.Mc);
    return gg.isEmpty() ? mc : mc + u' ' + gg;
}

// The library whose row `row` is (of the resource or the other budget library).
const std::shared_ptr<TSysDataHandler>& OwnerOf(const TLibraries& libs, TSFRowItem* row)
{
    // A row the resource library does not own is taken to be from Other, so pass only rows that
    // LibraryResourceOf returned. The result refers to a member of libs and lives no longer than
    // libs.
    return libs.Resource && libs.Resource->Owns(row) ? libs.Resource : libs.Other;
}

// ---- the difference rows

struct TLibrarySide {
    // SysMc and SysDw stay empty when the code is found neither as a resource nor as a norm. The
    // code and the quantity come from the library row itself and are filled regardless.
    QString SysBh;
    QString SysMc;
    QString SysDw;
    double SysHl = 0;
};

// One object serves one run: the library lists are appended to and not cleared, and the module's
// root must already be empty. The module, facts and libraries are held by reference and have to
// outlive it, which ResetData ensures by keeping them in scope around Run.
class TCompareRun {
public:
    TCompareRun(TDmlDeFxCompareData& module, const TDeFxProjectFacts& facts, const TLibraries& libs)
        : FModule(module)
        , FFacts(facts)
        , FLibs(libs)
        , FF(module.Fields())
    {
    }

    // Walks the library rows in the project's order beside the project rows: a project row whose
    // code turns up later among the library rows waits for it, one whose library row is further
    // down the project list makes the rows before it additions, anything else pairs up.
    void Run()
    {
        CollectLibraryRows();
        const std::vector<TDeFxProjectItem>& items = FFacts.Items;
        const int n = int(items.size());
        // i is the first project row not yet dealt with and k the current library row. Project A,
        // X, C against library A, B, C goes like this: A pairs up, X occurs nowhere later and B
        // has no match further down, so X and B become a changed pair, then C pairs up.
        int i = 0;
        for (size_t k = 0; k < FLibRows.size(); ++k) {
            TSFRowItem* s = FLibRows[k];
            const QString sBh = FLibCodes[k];
            const TDeFxProjectItem* partner = nullptr;
            if (i < n) {
                const TDeFxProjectItem* p = &items[size_t(i)];
                const QString pCode = CodeOf(*p);
                // A row whose WqdClBh equals the library code is lined up with it even though the
                // code from CodeOf differs.
                if (pCode != sBh && !(!p->WqdClBh.isEmpty() && p->WqdClBh == sBh)) {
                    // If the project code does turn up later, partner stays null and this library
                    // row is reported as removed, while i stands still. Project B against library
                    // A, B thus gives A removed, then B paired.
                    if (!OccursAfter(pCode, k)) {
                        const int found = FindMatch(sBh, i + 1);
                        if (found >= 0) {
                            // The rows skipped over are written before i moves, which keeps the
                            // difference rows in project order. Project X, B against library B
                            // writes X as added and then pairs B.
                            for (int a = i; a < found; ++a)
                                AddProjectOnly(items[size_t(a)]);
                            i = found;
                            p = &items[size_t(i)];
                        }
                        partner = p;
                    }
                } else {
                    partner = p;
                }
            }
            if (partner) {
                // An equal pair writes nothing but still uses up its project row, so a norm
                // identical to its library norm leaves the root empty.
                if (!IsEqualPair(*partner, s))
                    AddPair(*partner, s);
                ++i;
            } else {
                AddLibraryOnly(s);
            }
        }
        // Project rows left after the last library row have nothing to pair with. With an empty
        // library list this loop reports the whole project side as added.
        for (; i < n; ++i)
            AddProjectOnly(items[size_t(i)]);
    }

private:
    // The norm library is not null here: ResetData stops without a SysDe, and ReadDeFxProjectFacts
    // finds SysDe in exactly that library.
    const sys_schema::TFields& SF() const { return FLibs.Norm->Fields(); }

    void CollectLibraryRows()
    {
        TSFRowItem* sysDe = FFacts.SysDe;
        const auto& fx = SF().DeFx;
        TSFClass* deFx = FLibs.Norm->Class(SysClass::DeFx);
        // Without a usable resource library no library row can be checked, so the list stays
        // empty.
        const bool hasResources = HasSchemaLibrary(FLibs.Resource);
        for (int c = 0; hasResources && c < sysDe->Count(); ++c) {
            TSFRowItem* row = sysDe->GetChildren(c);
            if (row->SFClassDef() != deFx)
                continue;
            const QString bh = row->GetPropAsString(fx.Bh);
            // A library row takes part only if its code is known to the resource library, either
            // as a bare resource code or as a norm key built from its kind. Other rows are left
            // out of the comparison.
            if (FLibs.Resource->FindRow(bh)
                || FLibs.Resource->FindRow(NormKeyOf(row->GetPropAsInteger(fx.Kind), bh)))
                FLibRows.push_back(row);
        }
        // The comparer works on rows of the norm library and ranks their codes by position in the
        // project items. If the project lists B before A, library rows A, B are walked as B, A, so
        // a mere change of order is not reported.
        TRowComparer comparer = TSysFxRowItemComparer::Create(FLibs.Norm, FFacts.Items);
        std::stable_sort(FLibRows.begin(), FLibRows.end(),
            [&comparer](TSFRowItem* a, TSFRowItem* b) { return comparer->Compare(a, b) < 0; });
        // The codes are collected after the sort, because Run relies on FLibCodes[k] being the
        // code of FLibRows[k].
        for (TSFRowItem* row : FLibRows)
            FLibCodes.push_back(row->GetPropAsString(fx.Bh));
    }

    // An empty code is refused even if a library row has one, as otherwise project rows with no
    // original code would line up with it.
    bool InLibraryList(const QString& code) const { return !code.isEmpty() && FLibCodes.contains(code); }

    // The code a project row is lined up by.
    QString CodeOf(const TDeFxProjectItem& item) const
    {
        // The original code wins only when the library list contains it. With OrigDeFxBh "A" and
        // OrigBh "B", the row lines up as "A" if the list has "A", otherwise as "B".
        if (InLibraryList(item.OrigDeFxBh))
            return item.OrigDeFxBh;
        return item.IsNorm ? item.Bh : item.OrigBh;
    }

    // k must be a valid index, so that k + 1 reaches at most the end of the list. Position k
    // itself is excluded because Run has already compared it.
    bool OccursAfter(const QString& code, size_t k) const
    {
        return std::find(FLibCodes.begin() + qsizetype(k) + 1, FLibCodes.end(), code) != FLibCodes.end();
    }

    // Returns the first project index at or after from, or -1. It is broader than CodeOf: one
    // matching code of several is enough, so a row can be found here by a code it would not be
    // lined up by.
    int FindMatch(const QString& sBh, int from) const
    {
        const std::vector<TDeFxProjectItem>& items = FFacts.Items;
        for (int j = from; j < int(items.size()); ++j) {
            const TDeFxProjectItem& item = items[size_t(j)];
            const bool matches = item.IsNorm
                ? item.Bh == sBh || item.OrigDeFxBh == sBh
                : item.OrigBh == sBh || item.WqdClBh == sBh || item.OrigDeFxBh == sBh;
            if (matches)
                return j;
        }
        return -1;
    }

    bool IsEqualPair(const TDeFxProjectItem& p, TSFRowItem* s) const
    {
        const auto& fx = SF().DeFx;
        // A row without a fixed quantity is never equal, so it gets a difference row. The
        // quantities go through SameFloat rather than ==.
        if (p.NoHl || !TSFRowItemHelper::SameFloat(p.IsNorm ? p.Sl : p.Hl, s->GetPropAsFloat(fx.ShowHl)))
            return false;
        if (p.IsNorm)
            return p.Kind == s->GetPropAsInteger(fx.Kind) && p.SameMc == s->GetPropAsString(fx.Mc)
                && p.Dw == s->GetPropAsString(fx.Dw);
        // A library row that is a norm rather than a resource, or a code in neither library,
        // cannot be confirmed as equal to a project resource, so the pair is written as changed.
        TSFRowItem* glj = LibraryResourceOf(FLibs, s->GetPropAsString(fx.Bh));
        if (!glj)
            return false;
        const auto& g = OwnerOf(FLibs, glj)->Fields().Glj;
        return p.SameMc == glj->GetPropAsString(g.McGg) && p.Dw == glj->GetPropAsString(g.Dw);
    }

    // The resource lookup comes first, and only when it fails is the code tried as a norm key
    // built with the row's kind.
    TLibrarySide LibrarySideOf(TSFRowItem* s) const
    {
        const auto& fx = SF().DeFx;
        TLibrarySide side;
        side.SysBh = s->GetPropAsString(fx.Bh);
        side.SysHl = s->GetPropAsFloat(fx.ShowHl);
        if (TSFRowItem* glj = LibraryResourceOf(FLibs, side.SysBh)) {
            const std::shared_ptr<TSysDataHandler>& owner = OwnerOf(FLibs, glj);
            side.SysMc = ResourceNameOf(owner, glj);
            side.SysDw = glj->GetPropAsString(owner->Fields().Glj.Dw);
            return side;
        }
        const QString key = NormKeyOf(s->GetPropAsInteger(fx.Kind), side.SysBh);
        // The file's library is asked before the other budget library and the first hit wins, so a
        // norm present in both shows the name and unit of the file's library.
        for (const std::shared_ptr<TSysDataHandler>& library : {FLibs.File, FLibs.Other}) {
            if (TSFRowItem* de = LibraryRowOf(library, key, SysClass::De)) {
                side.SysMc = de->GetPropAsString(library->Fields().De.Mc);
                side.SysDw = de->GetPropAsString(library->Fields().De.Dw);
                break;
            }
        }
        return side;
    }

    // The new row is left under edit. Each caller must end with Finish, which posts it, before it
    // asks for another row.
    TSFRowItem* NewRow()
    {
        TSFRowItem* row = FModule.CompRoot()->Add(FModule.CompClass());
        FModule.sdComp().Edit(row);
        return row;
    }

    void WriteProjectSide(TSFRowItem* row, const TDeFxProjectItem& p)
    {
        row->SetPropAsString(FF.Bh, p.Bh);
        row->SetPropAsString(FF.OrigBh, p.OrigBh);
        row->SetPropAsString(FF.Mc, p.Mc);
        row->SetPropAsString(FF.Dw, p.Dw);
        row->SetPropValue(FF.NoHl, TSVariant(p.NoHl ? 1 : 0));
        row->SetPropAsFloat(FF.Hl, p.Hl);
        // Three conditions must hold together: the row is a resource, the norm carries the
        // dmExistsWqdCl mark, and the row itself is marked. HasDeHs uses the result to ignore code
        // differences.
        const bool wqd = !p.IsNorm && FFacts.WqdFlag && p.WqdMarked;
        row->SetPropValue(FF.IsWqdCl, TSVariant(wqd ? 1 : 0));
    }

    void WriteLibrarySide(TSFRowItem* row, TSFRowItem* s)
    {
        const TLibrarySide side = LibrarySideOf(s);
        row->SetPropAsString(FF.SysBh, side.SysBh);
        row->SetPropAsString(FF.SysMc, side.SysMc);
        row->SetPropAsString(FF.SysDw, side.SysDw);
        row->SetPropAsFloat(FF.SysHl, side.SysHl);
    }

    // Posting closes the edit opened by NewRow, so fields of the row have to be written before
    // this call.
    void Finish(TSFRowItem* row, TCompKind kind)
    {
        row->SetPropValue(FF.Kind, TSVariant(int(kind)));
        FModule.sdComp().Post();
    }

    void AddProjectOnly(const TDeFxProjectItem& p)
    {
        TSFRowItem* row = NewRow();
        WriteProjectSide(row, p);
        Finish(row, ckAdded);
    }

    void AddLibraryOnly(TSFRowItem* s)
    {
        TSFRowItem* row = NewRow();
        WriteLibrarySide(row, s);
        Finish(row, ckRemoved);
    }

    // A changed pair may differ in code, name, unit, kind or quantity. FillDeHsMx later prints a
    // line for it only when the quantities differ.
    void AddPair(const TDeFxProjectItem& p, TSFRowItem* s)
    {
        TSFRowItem* row = NewRow();
        WriteProjectSide(row, p);
        WriteLibrarySide(row, s);
        Finish(row, ckChanged);
    }

    TDmlDeFxCompareData& FModule;
    const TDeFxProjectFacts& FFacts;
    const TLibraries& FLibs;
    const TDmlDeFxCompareData::TCompFields& FF;
    // These are children of the library norm, borrowed and not owned, in the order in which Run
    // walks them.
    std::vector<TSFRowItem*> FLibRows;
    QStringList FLibCodes;
};

// sysDe must be a row of the liNorm library, since it is read with that library's fields.
TLibraries LibrariesOf(const TDeFxProjectFacts& facts, TSFRowItem* sysDe)
{
    TLibraries libs;
    libs.Norm = facts.Libraries[liNorm];
    const bool newDeFx = sysDe->GetPropAsBoolean(libs.Norm->Fields().De.NewDeFx);
    // The norm counts as a 16 norm either because its library is the very object in the li16 slot
    // or because that library reports the 16 standard.
    const bool normIs16 = libs.Norm == facts.Libraries[li16] || libs.Norm->JjGf() == jgk16De;
    // Only a norm that is neither from a 16 library nor flagged NewDeFx resolves its resources in
    // its own library. A flagged norm from another library uses the 16 library instead.
    libs.Resource = !normIs16 && !newDeFx ? libs.Norm : facts.Libraries[li16];
    libs.File = facts.Libraries[liFile];
    // The other library is the counterpart of the file's standard: a 2k file gets the 16 library,
    // and any other file gets the 2k one.
    libs.Other = facts.DeGf == int(jgk2kDe) ? facts.Libraries[li16] : facts.Libraries[li2k];
    return libs;
}

// ---- the fingerprint of the facts

class TFingerprint {
public:
    // One multiply per word keeps the per-read signature cheap; Value() mixes the result fully.
    void Add(uint64_t value) { FState = (((FState << 23) | (FState >> 41)) ^ value) * 0x9e3779b97f4a7c15ull; }
    // The length goes in before the hash, so texts of different length differ even if their hashes
    // collide. The fixed seed 0 gives the same text the same value on each read.
    void Add(const QString& text)
    {
        Add(uint64_t(text.size()));
        Add(uint64_t(qHash(text, 0)));
    }
    // The bit pattern is hashed, not the number, so 0.0 and -0.0 count as different. For the cache
    // that costs a rebuild and does not give a stale text.
    void Add(double value)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        Add(bits);
    }
    void Add(bool value) { Add(uint64_t(value ? 1 : 2)); }
    // The step through uint32_t prevents sign extension: -1 is added as 0xFFFFFFFF rather than as
    // 64 set bits.
    void Add(int value) { Add(uint64_t(uint32_t(value))); }
    // The splitmix64 finaliser: every bit of the state reaches every bit of the value.
    uint64_t Value() const
    {
        uint64_t z = FState;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

private:
    // The start must not be zero. From a zero state, adding 0 would give 0 again, and leading zero
    // values would leave no trace.
    uint64_t FState = 0x84222325cbf29ce4ull;
};

// Every item field that can affect the text must be added here, otherwise the cache would keep an
// old text after that field changes. The libraries are not included, as the cache compares them
// separately through LibrarySetOf.
uint64_t FingerprintOf(const TDeFxProjectFacts& facts)
{
    TFingerprint fp;
    fp.Add(facts.SysKey);
    fp.Add(facts.DeGf);
    fp.Add(facts.SysDe != nullptr);
    fp.Add(facts.WqdFlag);
    fp.Add(int(facts.Items.size()));
    for (const TDeFxProjectItem& item : facts.Items) {
        fp.Add(item.IsNorm);
        fp.Add(item.Bh);
        fp.Add(item.OrigBh);
        fp.Add(item.OrigDeFxBh);
        fp.Add(item.WqdClBh);
        fp.Add(item.XyqBh);
        fp.Add(item.Mc);
        fp.Add(item.SameMc);
        fp.Add(item.Dw);
        fp.Add(item.NoHl);
        fp.Add(item.Hl);
        fp.Add(item.Sl);
        fp.Add(item.Kind);
        fp.Add(item.WqdMarked);
    }
    return fp.Value();
}

// The libraries a norm is compared in, as the project hands them out now.
std::array<std::shared_ptr<TSysDataHandler>, 4> CurrentLibraries(TFileDataHandler& fd, TSFRowItem* norm)
{
    const ISysServicePtr& service = fd.SysService();
    std::array<std::shared_ptr<TSysDataHandler>, 4> libraries;
    libraries[liNorm] = fd.GetDeDB(norm);
    // The norm's own library depends on the norm, so the set can differ between norms of one
    // project. Without a service the 16 and 2k slots are null.
    libraries[li16] = service ? service->GetDe16Data() : nullptr;
    libraries[li2k] = service ? service->GetDe2KData() : nullptr;
    libraries[liFile] = fd.SysDeData();
    return libraries;
}

// Adds the bytes of a stored field that make its value: for a short string its length and the
// code units in use, for other fields all of them.
bool AddStoredBytes(TFingerprint& fp, TSFRowItem* row, TSFRowField* field)
{
    // Only a stored field of the row's own class has bytes to read here. False tells the caller
    // that this value is not covered and the signature must not be used.
    if (!field || field->FieldOption() != rfoData || field->SFClass() != row->SFClassDef())
        return false;
    const uint8_t* p = row->StoredFieldData(field);
    size_t n = field->DataSize();
    if (field->FieldType() == sftShortString) {
        // The stored string starts with a 16-bit count. A count of 3 gives 2 + 2 * 3 = 8 bytes, so
        // whatever lies behind the text in use cannot change the signature. The minimums keep the
        // read inside the field.
        uint16_t count = 0;
        std::memcpy(&count, p, sizeof count);
        n = std::min(n, sizeof count + 2 * size_t(std::min<int>(count, field->Length())));
    }
    // The byte count separates neighbouring fields, so bytes moved from one field to the next give
    // a different signature.
    fp.Add(uint64_t(n));
    // Thirteen bytes become one full word and one word of five bytes padded with zeros. Copying
    // with memcpy avoids any demand on the alignment of the stored data.
    for (; n >= 8; n -= 8, p += 8) {
        uint64_t word = 0;
        std::memcpy(&word, p, 8);
        fp.Add(word);
    }
    if (n > 0) {
        uint64_t word = 0;
        std::memcpy(&word, p, n);
        fp.Add(word);
    }
    return true;
}

// A signature over the stored bytes everything the facts are read from: the norm's code, kind,
// standard and marks, the file's norm standard, and per child its class and, for an analysed
// resource, its codes, content and typed-quantity flag with the bytes its file resource shows.
// Equal signatures give equal facts, so a read needs neither the texts nor the library norm.
// False when it cannot vouch for that: a row is under edit, a child is a norm (its expression may
// name other rows), or the resource texts are not plain shared-key lookups of stored fields.
bool QuickSignatureOf(TFileDataHandler& fd, TSFRowItem* norm, uint64_t& signature)
{
    if (fd.sdFile().EditingObj())
        return false;
    const file_schema::TFields& fs = fd.Fields();
    const auto& fx = fs.FxGlj;
    const std::array<TSFRowField*, 5> lookups {fx.Mc, fx.Gg, fx.Dw, fx.Bj, fx.OrigBh};
    TFingerprint fp;
    fp.Add(int(fd.DeGf()));
    for (TSFRowField* field : {fs.De.Bh, fs.De.Kind, fs.De.JjGf, fs.De.Mark})
        if (!AddStoredBytes(fp, norm, field))
            return false;
    fp.Add(norm->Count());
    TSFClass* fxGlj = fd.Class(ClassId::FxGlj);
    TSFClass* de = fd.Class(ClassId::De);
    for (int i = 0; i < norm->Count(); ++i) {
        TSFRowItem* child = norm->GetChildren(i);
        if (TSFRowItemHelper::IsBlank(child)) {
            // Blank children and children of unrelated classes do not become items, yet each adds
            // a marker. Inserting or removing one changes the signature and merely leads to a
            // slower read.
            fp.Add(1);
            continue;
        }
        if (child->SFClassDef() == de)
            return false;
        if (child->SFClassDef() != fxGlj) {
            fp.Add(2);
            continue;
        }
        for (TSFRowField* field : {fx.Bh, fx.OrigDeFxBh, fx.WqdClBh, fx.XyqBh, fx.IsSrSl, fx.TzHl})
            if (!AddStoredBytes(fp, child, field))
                return false;
        // The target is fetched through the first lookup alone. The loop below then checks that
        // each field really shares that key and gives up if one does not.
        auto* target = static_cast<TSFRowItem*>(lookups[0]->GetLookupObj(child));
        fp.Add(target != nullptr);
        for (TSFRowField* field : lookups) {
            if (field->FieldOption() != rfoLookup || field->OnBuildLookupKey
                || field->LookupKeyRec() != lookups[0]->LookupKeyRec())
                return false;
            TSFRowField* result = target ? field->FindLookupResultField(target->ClassDef()) : nullptr;
            // Whether a result field exists is part of the signature, so a text that is empty for
            // lack of a field differs from a stored empty one.
            fp.Add(result != nullptr);
            if (result && !AddStoredBytes(fp, target, result))
                return false;
        }
    }
    // The output is assigned only on success, so after a false return the caller still has the
    // value it passed in.
    signature = fp.Value();
    return true;
}

bool SameOwner(const std::weak_ptr<TSysDataHandler>& kept, const std::shared_ptr<TSysDataHandler>& current)
{
    // Comparing owners instead of addresses also works for expired pointers. The weak pointer
    // keeps the old control block, so a new library created at the address of a freed one is still
    // recognised as different. Two empty pointers count as the same.
    return !kept.owner_before(current) && !current.owner_before(kept);
}

} // namespace de_fx_compare

// ---- facts

bool ReadDeFxProjectFacts(TFileDataHandler& fd, TSFRowItem* norm, TDeFxProjectFacts& facts)
{
    using namespace de_fx_compare;
    // The facts are reset before any check, so a reused object holds nothing from an earlier norm
    // when this returns false.
    facts = {};
    if (!IsClassRow(fd, norm, ClassId::De))
        return false;
    facts.Norm = norm;
    facts.SysKey = GetAsDeBh(fd, norm);
    facts.DeGf = int(fd.DeGf());
    facts.Libraries = CurrentLibraries(fd, norm);
    facts.SysDe = LibraryRowOf(facts.Libraries[liNorm], facts.SysKey, SysClass::De);
    // A norm without a library norm is still a successful read, but its items stay empty. Callers
    // must test SysDe before they compare.
    if (!facts.SysDe)
        return true;
    facts.WqdFlag = ReadDeMarks(norm).Contains(dmExistsWqdCl);
    for (int i = 0; i < norm->Count(); ++i) {
        TSFRowItem* child = norm->GetChildren(i);
        if (TSFRowItemHelper::IsBlank(child))
            continue;
        if (IsClassRow(fd, child, ClassId::FxGlj))
            facts.Items.push_back(ReadResourceItem(fd, child));
        else if (IsClassRow(fd, child, ClassId::De))
            facts.Items.push_back(ReadNormItem(fd, child));
    }
    return true;
}

// ---- the module

TDmlDeFxCompareData::TDmlDeFxCompareData()
    : FSdComp(std::make_unique<TSFDataSet>(QStringLiteral("sdComp")))
{
    FSdComp->Options.Include(sfoMemory);
    TSFClass* comp = TSFClass::CreateNew(FSdComp.get(), QStringLiteral("Comp"));
    FComp = comp;
    const auto text = [comp](const QString& name, const QString& caption, uint32_t length) {
        return TSFRowField::CreateNew(comp, sftShortString, rfoData, name, caption, length);
    };
    const auto typed = [comp](TSFieldType type, const QString& name, const QString& caption) {
        return TSFRowField::CreateNew(comp, type, rfoData, name, caption);
    };
    FFields.OrigBh = text(QStringLiteral("OrigBh"), QStringLiteral("编号"), 64);
    FFields.Bh = text(QStringLiteral("Bh"), QStringLiteral("编号"), 64);
    FFields.Mc = text(QStringLiteral("Mc"), QStringLiteral("名称"), 255);
    FFields.Dw = text(QStringLiteral("Dw"), QStringLiteral("单位"), 64);
    FFields.Hl = typed(sftFloat, QStringLiteral("Hl"), QStringLiteral("含量"));
    FFields.NoHl = typed(sftByte, QStringLiteral("NoHl"), QStringLiteral("无含量"));
    FFields.SysBh = text(QStringLiteral("SysBh"), QStringLiteral("原始编号"), 64);
    FFields.SysMc = text(QStringLiteral("SysMc"), QStringLiteral("原始名称"), 255);
    FFields.SysDw = text(QStringLiteral("SysDw"), QStringLiteral("原始单位"), 64);
    FFields.SysHl = typed(sftFloat, QStringLiteral("SysHl"), QStringLiteral("原始含量"));
    FFields.IsWqdCl = typed(sftByte, QStringLiteral("IsWqdCl"), QStringLiteral("IsWqdCl"));
    FFields.Kind = typed(sftByte, QStringLiteral("Kind"), QStringLiteral("Kind"));
}

TDmlDeFxCompareData::~TDmlDeFxCompareData() = default;

void TDmlDeFxCompareData::Init()
{
    // The root doubles as the sign that the data set is open, which makes repeated calls harmless.
    // ResetData relies on this and calls Init itself.
    if (FRoot)
        return;
    FSdComp->Open();
    FRoot = FSdComp->CreateRoot(FComp);
}

void TDmlDeFxCompareData::ResetData()
{
    TDeFxProjectFacts facts;
    // Without a project, or with a parent row that is not a norm, the facts stay empty and the
    // call below just clears the rows.
    if (FFD)
        ReadDeFxProjectFacts(*FFD, FParentRow, facts);
    ResetData(facts);
}

void TDmlDeFxCompareData::ResetData(const TDeFxProjectFacts& facts)
{
    Init();
    // Clearing comes before the early return, so a norm without a library counterpart does not
    // show the rows of the previous one.
    FRoot->ClearItems();
    if (!facts.Norm || !facts.SysDe)
        return;
    const de_fx_compare::TLibraries libs = de_fx_compare::LibrariesOf(facts, facts.SysDe);
    de_fx_compare::TCompareRun(*this, facts, libs).Run();
}

bool TDmlDeFxCompareData::HasDeHs()
{
    if (!FRoot)
        return false;
    const TCompFields& f = FFields;
    for (int i = 0; i < FRoot->Count(); ++i) {
        TSFRowItem* row = FRoot->GetChildren(i);
        const int kind = row->GetPropAsInteger(f.Kind);
        // For such a row a different code, an addition or a removal does not count, but a
        // different quantity or unit still does. A difference in name alone counts for no row.
        const bool ownCodeOnly = row->GetPropAsInteger(f.IsWqdCl) != 0;
        if (!ownCodeOnly
            && (row->GetPropAsString(f.OrigBh) != row->GetPropAsString(f.SysBh)
                || kind == de_fx_compare::ckAdded || kind == de_fx_compare::ckRemoved))
            return true;
        if (!TSFRowItemHelper::SameFloat(row->GetPropAsFloat(f.Hl), row->GetPropAsFloat(f.SysHl))
            || row->GetPropAsString(f.Dw) != row->GetPropAsString(f.SysDw))
            return true;
    }
    return false;
}

// Lines are appended, so the caller passes an empty list if it wants only this comparison. Before
// Init there are no rows and the list is left as it is.
void TDmlDeFxCompareData::FillDeHsMx(QStringList& mxItems)
{
    if (!FRoot)
        return;
    const TCompFields& f = FFields;
    const auto joined
        = [](const QString& code, const QString& name) { return (code + u' ' + name).trimmed(); };
    for (int i = 0; i < FRoot->Count(); ++i) {
        TSFRowItem* row = FRoot->GetChildren(i);
        const int kind = row->GetPropAsInteger(f.Kind);
        if (kind == de_fx_compare::ckAdded) {
            mxItems << QStringLiteral("添加 [%1]")
                           .arg(joined(row->GetPropAsString(f.OrigBh), row->GetPropAsString(f.Mc)));
        } else if (kind == de_fx_compare::ckRemoved) {
            mxItems << QStringLiteral("删除 [%1]")
                           .arg(joined(row->GetPropAsString(f.SysBh), row->GetPropAsString(f.SysMc)));
        } else {
            // The line names the library's code and name with the project's quantity, so 1.5 is
            // printed as 1.50. Both values go into one arg call, which keeps a percent sign in a
            // name from being taken for the second placeholder.
            const double hl = row->GetPropAsFloat(f.Hl);
            if (!TSFRowItemHelper::SameFloat(hl, row->GetPropAsFloat(f.SysHl)))
                mxItems << QStringLiteral("[%1] 含量值调整为%2")
                               .arg(joined(row->GetPropAsString(f.SysBh), row->GetPropAsString(f.SysMc)),
                                   QString::number(hl, 'f', 2));
        }
    }
}

void TDmlDeFxCompareData::GetDeHsMxText(QString& text)
{
    QStringList lines;
    FillDeHsMx(lines);
    text.clear();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A single line X becomes X and a line break. Two lines become "1.X;" and "2.Y;", each
        // with its own line break, the last one included.
        text += lines.size() > 1 ? QStringLiteral("%1.%2;").arg(i + 1).arg(lines[i]) : lines[i];
        text += de_fx_compare::kLineBreak;
    }
}

// ---- the comparer

TSysFxRowItemComparer::TSysFxRowItemComparer(
    std::shared_ptr<TSysDataHandler> sd, const std::vector<TDeFxProjectItem>& items)
    : FSD(std::move(sd))
{
    for (int i = 0; i < int(items.size()); ++i) {
        const TDeFxProjectItem& item = items[size_t(i)];
        // The code is the one the library row is expected to carry. For XyqBh that is the part
        // before the first dot, so "A.1" ranks library row "A". WqdClBh comes next and OrigBh is
        // the last resort.
        QString code;
        if (item.IsNorm)
            code = item.Bh;
        else if (!item.XyqBh.isEmpty())
            code = item.XyqBh.section(u'.', 0, 0);
        else if (!item.WqdClBh.isEmpty())
            code = item.WqdClBh;
        else
            code = item.OrigBh;
        // When a code occurs several times its first position counts, so the library row is ranked
        // by the earliest project row.
        if (!FFxDict.contains(code))
            FFxDict.insert(code, i);
    }
}

// The comparer copies codes and positions into its dictionary, so the items need not outlive it.
TRowComparer TSysFxRowItemComparer::Create(
    std::shared_ptr<TSysDataHandler> sd, const std::vector<TDeFxProjectItem>& items)
{
    return TRowComparer(new TSysFxRowItemComparer(std::move(sd), items));
}

// Rows that are neither resources nor norms are skipped, so the positions count the remaining rows
// and not the places in fxRows.
TRowComparer TSysFxRowItemComparer::Create(
    TFileDataHandler& fd, std::shared_ptr<TSysDataHandler> sd, const TSFRowItemArray& fxRows)
{
    std::vector<TDeFxProjectItem> items;
    for (TSBaseRowItem* base : fxRows) {
        auto* row = static_cast<TSFRowItem*>(base);
        if (de_fx_compare::IsClassRow(fd, row, file_schema::ClassId::FxGlj))
            items.push_back(de_fx_compare::ReadResourceItem(fd, row));
        else if (de_fx_compare::IsClassRow(fd, row, file_schema::ClassId::De))
            items.push_back(de_fx_compare::ReadNormItem(fd, row));
    }
    return Create(std::move(sd), items);
}

int TSysFxRowItemComparer::Compare(TSBaseRowItem* a, TSBaseRowItem* b)
{
    if (FSD && FSD->HasSchema()) {
        // Both rows are read through the DeFx code field of this library, so callers must pass
        // rows of that class. With positions B = 0 and A = 1, comparing A to B gives 1 and B comes
        // first.
        TSFRowField* bh = FSD->Fields().DeFx.Bh;
        const auto ia = FFxDict.constFind(static_cast<TSFRowItem*>(a)->GetPropAsString(bh));
        const auto ib = FFxDict.constFind(static_cast<TSFRowItem*>(b)->GetPropAsString(bh));
        if (ia != FFxDict.cend() && ib != FFxDict.cend())
            return ia.value() - ib.value();
    }
    return a->Index() - b->Index();
}

// ---- one question, one module

QString GetDeHsMxTextOf(TFileDataHandler& fd, TSFRowItem* norm)
{
    TDmlDeFxCompareData module;
    // Project and norm must be set before ResetData, which reads both members.
    module.FFD = &fd;
    module.FParentRow = norm;
    module.Init();
    module.ResetData();
    QString text;
    module.GetDeHsMxText(text);
    return text;
}

// Each call builds a whole comparison and drops it again. Only the text goes through
// TDeHsMxTextCache.
bool HasDeHsOf(TFileDataHandler& fd, TSFRowItem* norm)
{
    TDmlDeFxCompareData module;
    module.FFD = &fd;
    module.FParentRow = norm;
    module.Init();
    module.ResetData();
    return module.HasDeHs();
}

// ---- the cache

TDeHsMxTextCache::TDeHsMxTextCache(TFileDataHandler& fd)
    : FFD(fd)
{
}

TDeHsMxTextCache::~TDeHsMxTextCache() = default;

// Returns the index of the matching set and appends a new one if there is none. Sets are only
// added until Clear, so an index kept in an entry stays valid. The weak pointers do not keep a
// library loaded.
int TDeHsMxTextCache::LibrarySetOf(const std::array<std::shared_ptr<TSysDataHandler>, 4>& libraries)
{
    for (size_t i = 0; i < FLibrarySets.size(); ++i) {
        const auto& kept = FLibrarySets[i];
        bool same = true;
        for (size_t l = 0; l < kept.size() && same; ++l)
            same = de_fx_compare::SameOwner(kept[l], libraries[l]);
        if (same)
            return int(i);
    }
    std::array<std::weak_ptr<TSysDataHandler>, 4> set;
    for (size_t l = 0; l < set.size(); ++l)
        set[l] = libraries[l];
    FLibrarySets.push_back(set);
    return int(FLibrarySets.size()) - 1;
}

// The answer is sought in three steps of rising cost: the quick signature over stored bytes, the
// fingerprint of the facts actually read, and finally a new comparison.
QString TDeHsMxTextCache::Text(TSFRowItem* norm)
{
    if (!de_fx_compare::IsClassRow(FFD, norm, file_schema::ClassId::De))
        return {};
    const int librarySet = LibrarySetOf(de_fx_compare::CurrentLibraries(FFD, norm));
    uint64_t quick = 0;
    const bool vouched = de_fx_compare::QuickSignatureOf(FFD, norm, quick);
    const int64_t id = norm->Id64();
    auto it = FEntries.find(id);
    if (it != FEntries.end() && it->second.LibrarySet == librarySet) {
        // Both signatures must be vouched for. An entry stored while a row was under edit has
        // QuickValid false and cannot match here.
        if (vouched && it->second.QuickValid && it->second.Quick == quick)
            return it->second.Text;
    }
    TDeFxProjectFacts facts;
    ReadDeFxProjectFacts(FFD, norm, facts);
    const uint64_t fingerprint = de_fx_compare::FingerprintOf(facts);
    if (it != FEntries.end() && it->second.LibrarySet == librarySet
        && it->second.Fingerprint == fingerprint) {
        // The facts are unchanged although the quick signature did not match. Storing the new one
        // lets the next call stop at the first step.
        it->second.Quick = quick;
        it->second.QuickValid = vouched;
        return it->second.Text;
    }
    ++FRebuilds;
    QString text;
    // A norm without a library norm gets an empty text, which is cached like any other.
    if (facts.SysDe) {
        TDmlDeFxCompareData module;
        module.FFD = &FFD;
        module.FParentRow = norm;
        module.Init();
        module.ResetData(facts);
        module.GetDeHsMxText(text);
    }
    if (it == FEntries.end()) {
        // At the limit the whole table is dropped instead of picking entries to evict. Only the
        // entries go: calling Clear here would also drop the library sets and leave the librarySet
        // index found above pointing at nothing.
        if (FEntries.size() >= MaxEntries)
            FEntries.clear();
        it = FEntries.emplace(id, TEntry {}).first;
    }
    // The values are given by position and must follow the order of the fields in TEntry.
    it->second = {fingerprint, quick, vouched, librarySet, text};
    return text;
}

// Both are dropped together, because each entry refers to its library set by index.
void TDeHsMxTextCache::Clear()
{
    FEntries.clear();
    FLibrarySets.clear();
}

size_t TDeHsMxTextCache::MemoryUsed() const
{
    // A node holds the key, the entry and the next pointer; each bucket is one pointer; a text
    // that is not empty has its own block of UTF-16 code units behind a header.
    size_t bytes = FEntries.bucket_count() * sizeof(void*);
    for (const auto& [id, entry] : FEntries) {
        bytes += sizeof(std::pair<const int64_t, TEntry>) + sizeof(void*) + sizeof(size_t);
        if (!entry.Text.isEmpty())
            bytes += 32 + size_t(entry.Text.capacity()) * sizeof(QChar);
    }
    // Counts the sets' own storage by capacity, without the control blocks that the weak pointers
    // keep alive.
    return bytes + FLibrarySets.capacity() * sizeof(FLibrarySets[0]);
}

void AttachDeHsMxNrField(TFileDataHandler& fd)
{
    // The handler's captured pointer owns the cache, so it lives as long as the handler does. The
    // cache holds fd by reference, so the handler must not run after fd is gone.
    auto cache = std::make_shared<TDeHsMxTextCache>(fd);
    fd.Fields().De.DeHsMxNr->OnCalcField
        = [cache](TSFRowItem* row, TSFRowField*) { return TSVariant(cache->Text(row)); };
}
