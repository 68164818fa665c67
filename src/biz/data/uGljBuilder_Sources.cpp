// Records from source rows (projects, system libraries, the user library), records of library
// codes, the resource of a library row, and the resources of a copied subtree.
#include "uGljBuilder.h"

#include "uFileDataHelper.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDatahandle.h"
#include "uGljKeyInfo.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"
#include "uUserDataHandle.h"
#include "ubizClasses.h"

#include <functional>

using file_schema::ClassId;

namespace {

// The system libraries the service hands out, the project's own norm library first.
std::vector<std::shared_ptr<TSysDataHandler>> ServiceLibraries(TFileDataHandler& fd)
{
    std::vector<std::shared_ptr<TSysDataHandler>> libs;
    auto add = [&libs](std::shared_ptr<TSysDataHandler> lib) {
        // Null libraries are dropped, and a library that comes up twice keeps its first place. The
        // project's own library is added first and so stays in front even when the service hands
        // it out again.
        if (lib && std::find(libs.begin(), libs.end(), lib) == libs.end())
            libs.push_back(std::move(lib));
    };
    add(fd.SysDeData());
    // Without a service the list holds at most the project's own norm library.
    if (const ISysServicePtr& service = fd.SysService()) {
        add(service->GetDe2KData());
        add(service->GetDe16Data());
        add(service->GetDe18GlData());
        add(service->GetDe22GlData());
        add(service->GetQd13Data());
        add(service->GetQd18GlData());
        add(service->GetCustomYsDeLib());
        add(service->GetCustomGsDeLib());
        add(service->GetGsZbDeData());
    }
    return libs;
}

std::shared_ptr<TSysDataHandler> LibraryOwning(TFileDataHandler& fd, const TSFRowItem* row)
{
    // The first owner in list order is returned, and null means that the row belongs to none of
    // these libraries, for example a project or user-library row.
    for (const std::shared_ptr<TSysDataHandler>& lib : ServiceLibraries(fd))
        if (lib->Owns(row))
            return lib;
    return nullptr;
}

// One of the four norm libraries whose resources make project resources.
bool IsResourceLibrary(TFileDataHandler& fd, const std::shared_ptr<TSysDataHandler>& lib)
{
    const ISysServicePtr& service = fd.SysService();
    // Libraries are compared by identity of the shared object. The project's own library therefore
    // passes only if it is the very object the service returns for one of the four.
    return lib && service
        && (lib == service->GetDe2KData() || lib == service->GetDe16Data() || lib == service->GetDe18GlData()
            || lib == service->GetDe22GlData());
}

TUserDataHandler* UserLibraryOwning(TFileDataHandler& fd, const TSFRowItem* row)
{
    std::shared_ptr<TUserDataHandler> user = fd.UserData();
    // The raw pointer carries no ownership: it is good only as long as the project keeps its user
    // library.
    return user && row && row->SFOwner() == &user->sdUser() ? user.get() : nullptr;
}

// A resource row of a library with a declared schema.
bool IsLibraryGlj(const std::shared_ptr<TSysDataHandler>& lib, const TSFRowItem* row)
{
    // The schema is tested before the class, so a library without a declared schema is not asked
    // about classes at all.
    return lib && row && lib->HasSchema() && lib->IsClass(row, sys_schema::ClassId::Glj);
}

bool IsVatFile(TFileDataHandler& fd)
{
    return fd.JsFs() == int(jskVAT);
}

} // namespace

bool TGljBuilder::FillKeyInfoOfFileRow(TFileDataHandler& fileData, TSFRowItem* srcRow, IGljKeyInfo& keyInfo)
{
    // Source fields and classes come from fileData, which may be another project than the one this
    // builder works on. Mixing them with those of FFileData would read the wrong schema.
    const file_schema::TFields& fs = fileData.Fields();
    TSFRowItem* glj = nullptr;
    if (srcRow) {
        TSFClass* cls = srcRow->SFClassDef();
        if (cls == fileData.Class(ClassId::Glj)) {
            glj = srcRow;
        } else if (cls == fileData.Class(ClassId::FxGlj) || cls == fileData.Class(ClassId::GljHz)) {
            // Analysed and summary rows serve only for their code here. The attributes are read
            // from the resource row that the code names, so all three kinds of source row give the
            // same record.
            const QString code
                = srcRow->GetPropAsString(cls == fileData.Class(ClassId::FxGlj) ? fs.FxGlj.Bh : fs.GljHz.Bh);
            TSFRowItem* row = code.isEmpty() ? nullptr : fileData.sdFile().FindObject(code, true);
            glj = row && row->SFClassDef() == fileData.Class(ClassId::Glj) ? row : nullptr;
        }
    }
    // A row of another class, an empty code and a code that names no resource row all end here, as
    // does a null row.
    if (!glj)
        throw EFDImpException(QStringLiteral("输入的数据源对象类型错误，应该传入FxGlj或GljHz或Glj类型。"));
    const file_schema::TGljFields& f = fs.Glj;
    // A variant passes on its origin code: for C001.1 the record says C001, which is what Find
    // looks up and MatchKeyInfo compares with OrigBh.
    keyInfo.SetOrigBh(OrigBhOf(glj, f.OrigBh, f.Bh));
    keyInfo.SetMc(glj->GetPropAsString(f.Mc));
    keyInfo.SetGg(glj->GetPropAsString(f.Gg));
    keyInfo.SetDw(glj->GetPropAsString(f.Dw));
    keyInfo.SetBj(glj->GetPropAsString(f.Bj));
    keyInfo.SetGsLbGuid(glj->GetPropAsString(f.GsLbGuid));
    // A stored 0x104 becomes 0x04, the same cut MatchKeyInfo makes, so a record read from a row
    // can match that row again.
    keyInfo.SetMark(TGljMarks::FromBits(uint32_t(glj->GetPropAsInteger(f.GljMark)) & 0xFFu));
    keyInfo.SetKind(TDeGljKind(uint8_t(glj->GetPropAsInteger(f.Kind))));
    keyInfo.SetFdl(glj->GetPropAsFloat(f.Fdl));
    keyInfo.SetSrDj(glj->GetPropAsFloat(f.SrDj));
    keyInfo.SetTxZlXs(glj->GetPropAsFloat(f.TxZlXs));
    keyInfo.SetZzClKind(TZzClKind(uint8_t(glj->GetPropAsInteger(f.ZzClKind))));
    keyInfo.SetSbKind(TSbKind(uint8_t(glj->GetPropAsInteger(f.SbKind))));
    keyInfo.SetJj(glj->GetPropAsFloat(f.Jj));
    // The project being built into decides, not the source. If it is not calculated by VAT, the
    // rate is left unset and takes no part in matching or filling.
    if (IsVatFile(FFileData))
        keyInfo.SetZsl(glj->GetPropAsFloat(f.Zsl));
    keyInfo.SetFbCgFs(TFbCgFs(uint8_t(glj->GetPropAsInteger(f.FbCgFs))));
    keyInfo.SetFbCgr(TFbCgr(uint8_t(glj->GetPropAsInteger(f.FbCgr))));
    keyInfo.SetZbBh(glj->GetPropAsString(f.ZbBh));
    keyInfo.SetZbClKind(TZbClKind(uint8_t(glj->GetPropAsInteger(f.ZbClKind))));
    keyInfo.SetSysGljBh(glj->GetPropAsString(f.SysGljBh));
    keyInfo.SetGljFl(glj->GetPropAsString(f.GljFl));
    keyInfo.SetJpFx(TGljJpFxType(uint8_t(glj->GetPropAsInteger(f.JpFx))));
    keyInfo.SetDjLyBz(glj->GetPropAsString(f.DjLyBz));
    return true;
}

bool TGljBuilder::BuildKeyInfoWith(TSFRowItem* parent, TSFRowItem* src, IGljKeyInfoPtr& outKey)
{
    BuildKeyInfo(outKey);
    // Without a source the fresh, empty record is the result.
    if (!src)
        return true;
    IGljKeyInfo& key = *outKey;
    bool handled = true;
    // The owner of the row decides which schema it is read with, so the owner must be settled
    // before any field is touched: open projects first, then the system libraries, then the user
    // library.
    if (TFileDataHandler* project = TFileDataHandler::FileDataOfRow(src)) {
        handled = FillKeyInfoOfFileRow(*project, src, key);
    } else if (std::shared_ptr<TSysDataHandler> lib = LibraryOwning(FFileData, src)) {
        // A library row that is not a resource is refused and leads to the exception below.
        handled = IsLibraryGlj(lib, src);
        if (handled) {
            const sys_schema::TGljFields& f = lib->Fields().Glj;
            key.SetKind(TDeGljKind(uint8_t(src->GetPropAsInteger(f.Kind))));
            key.SetOrigBh(src->GetPropAsString(f.Bh));
            key.SetMc(src->GetPropAsString(f.Mc));
            key.SetGg(src->GetPropAsString(f.Gg));
            key.SetDw(src->GetPropAsString(f.Dw));
            key.SetBj(src->GetPropAsString(f.Bj));
            const double dj = src->GetPropAsFloat(f.Dj);
            // A library price serves both as entered price and as base price. A price of zero
            // leaves both unset, so it does not restrict the match to resources priced at zero.
            if (dj != 0) {
                key.SetSrDj(dj);
                key.SetJj(dj);
            }
            // The older rate is taken if a parent is given and IsSj11Rate holds for it. Without a
            // parent the current rate applies.
            if (IsVatFile(FFileData))
                key.SetZsl(parent && IsSj11Rate(FFileData, parent) ? src->GetPropAsFloat(f.OldZsl)
                                                                   : src->GetPropAsFloat(f.Zsl));
            // For a system library the row's own code is the system code. The user library keeps
            // the two apart, so its branches read SysGljBh from a field of its own.
            key.SetSysGljBh(key.OrigBh());
            key.SetGljFl(src->GetPropAsString(f.GljFl));
        }
    } else if (TUserDataHandler* user = UserLibraryOwning(FFileData, src)) {
        const user_schema::TFields& uf = user->Fields();
        // User resources and analysed user rows hold the same attributes in different fields,
        // hence two parallel branches; a new attribute has to be added to both. Here the price is
        // set even when it is zero, and no base price is set.
        if (user->IsClass(src, user_schema::ClassId::Glj)) {
            key.SetKind(TDeGljKind(uint8_t(src->GetPropAsInteger(uf.Glj.Kind))));
            key.SetOrigBh(src->GetPropAsString(uf.Glj.Bh));
            key.SetMc(src->GetPropAsString(uf.Glj.Mc));
            key.SetGg(src->GetPropAsString(uf.Glj.Gg));
            key.SetDw(src->GetPropAsString(uf.Glj.Dw));
            key.SetBj(src->GetPropAsString(uf.Glj.Bj));
            key.SetSrDj(src->GetPropAsFloat(uf.Glj.Dj));
            if (IsVatFile(FFileData))
                key.SetZsl(src->GetPropAsFloat(uf.Glj.Zsl));
            key.SetSysGljBh(src->GetPropAsString(uf.Glj.SysGljBh));
            key.SetGljFl(src->GetPropAsString(uf.Glj.GljFl));
        } else if (user->IsClass(src, user_schema::ClassId::DeFx)) {
            key.SetKind(TDeGljKind(uint8_t(src->GetPropAsInteger(uf.DeFx.Kind))));
            key.SetOrigBh(src->GetPropAsString(uf.DeFx.Bh));
            key.SetMc(src->GetPropAsString(uf.DeFx.Mc));
            key.SetGg(src->GetPropAsString(uf.DeFx.Gg));
            key.SetDw(src->GetPropAsString(uf.DeFx.Dw));
            key.SetSrDj(src->GetPropAsFloat(uf.DeFx.Dj));
            key.SetBj(src->GetPropAsString(uf.DeFx.Bj));
            if (IsVatFile(FFileData))
                key.SetZsl(src->GetPropAsFloat(uf.DeFx.Zsl));
            key.SetSysGljBh(src->GetPropAsString(uf.DeFx.SysGljBh));
            key.SetGljFl(src->GetPropAsString(uf.DeFx.GljFl));
        } else {
            handled = false;
        }
    }
    if (!handled)
        throw EFDImpException(
            QStringLiteral("BuildKeyInfoWith 生成Key数据来源%1未处理").arg(src->SFClassDef()->DefName()));
    // A tender material is matched without its code.
    if (key.Mark().Contains(gmZbCl))
        key.SetChangeds(key.Changeds().Exclude(gkicBh));
    // Under a norm, the norm's dmCalMmDe decides whether a seedling carries gmCalMm, and a mark
    // brought from the source is removed if the norm lacks it. Under a division or bill row the
    // mark is set. Below other parents, or without one, the mark from the source stays.
    if (key.Kind() == dgkMm && parent) {
        TSFClass* cls = parent->SFClassDef();
        TGljMarks marks = key.Mark();
        if (cls == FFileData.Class(ClassId::De)) {
            const TDeMarks deMarks
                = TDeMarks::FromBits(uint32_t(parent->GetPropAsInteger(FFileData.Fields().De.Mark)));
            if (deMarks.Contains(dmCalMmDe))
                marks.Include(gmCalMm);
            else
                marks.Exclude(gmCalMm);
            key.SetMark(marks);
        } else if (cls == FFileData.Class(ClassId::Fb) || cls == FFileData.Class(ClassId::Qd)) {
            key.SetMark(marks.Include(gmCalMm));
        }
    }
    // This runs last, so that it receives a record whose attributes and seedling mark are already
    // settled.
    BizUpdateGljKeyInfo(&FFileData, parent, outKey.get());
    return true;
}

bool TGljBuilder::BuildKeyInfoOfBase(TSFRowItem* parent, const QString& gljBh, IGljKeyInfoPtr& outKey)
{
    // With a parent, its own norm library is asked first, which need not be the project's default
    // library.
    std::shared_ptr<TSysDataHandler> lib = parent ? FFileData.GetDeDB(parent) : FFileData.SysDeData();
    auto fetch = [&gljBh](const std::shared_ptr<TSysDataHandler>& from) -> TSFRowItem* {
        TSFRowItem* row = from ? from->FindRow(gljBh) : nullptr;
        return IsLibraryGlj(from, row) ? row : nullptr;
    };
    TSFRowItem* row = fetch(lib);
    // An empty code goes no further than the first lookup; neither the second library nor the user
    // library is asked for it.
    if (!row && !gljBh.isEmpty()) {
        if (const ISysServicePtr& service = FFileData.SysService()) {
            std::shared_ptr<TSysDataHandler> de2k = service->GetDe2KData();
            // The two libraries back each other up: if the first lookup was in the one from
            // GetDe2KData, the second goes to the one from GetDe16Data. After a miss in some other
            // library, or without one, GetDe2KData is tried.
            row = fetch(lib && lib == de2k ? service->GetDe16Data() : de2k);
        }
    }
    if (!row && !gljBh.isEmpty())
        if (std::shared_ptr<TUserDataHandler> user = FFileData.UserData())
            row = user->FindGlj(gljBh);
    // On failure outKey is left as the caller passed it, so it must not be read as a new record.
    if (!row)
        return false;
    BuildKeyInfoWith(parent, row, outKey);
    // The code asked for is set after the record is complete, replacing whatever code the source
    // row or the later adjustments left in it.
    outKey->SetOrigBh(gljBh);
    return true;
}

TSFRowItem* TGljBuilder::FindAndBuild(TSFRowItem* parentDeRow, TSFRowItem* srcRow)
{
    if (!srcRow)
        return nullptr;
    bool isLibraryResource = false;
    // Ownership by a system library settles the question: a resource row of a library outside the
    // four is refused and is not tried against the user library. Project rows are refused as well,
    // so null here means that the source is unsuitable.
    if (std::shared_ptr<TSysDataHandler> lib = LibraryOwning(FFileData, srcRow))
        isLibraryResource = IsResourceLibrary(FFileData, lib) && IsLibraryGlj(lib, srcRow);
    else if (TUserDataHandler* user = UserLibraryOwning(FFileData, srcRow))
        isLibraryResource = user->IsClass(srcRow, user_schema::ClassId::Glj)
            || user->IsClass(srcRow, user_schema::ClassId::DeFx);
    if (!isLibraryResource)
        return nullptr;
    IGljKeyInfoPtr key;
    if (!BuildKeyInfoWith(parentDeRow, srcRow, key))
        return nullptr;
    // Unlike the overload that takes a record, this one has no step that refills an unreferenced
    // row: a resource is either found or built.
    if (TSFRowItem* found = Find(*key))
        return found;
    TSFRowItem* row = Build(*key);
    // The kind below is recorded only for a newly built row. One that was found returned earlier
    // and keeps its JgKind.
    if (row && parentDeRow && FFileData.SysService()) {
        std::shared_ptr<IJgGljList> jgList = FFileData.SysService()->GetJgGljList();
        const file_schema::TGljFields& f = FFileData.Fields().Glj;
        if (jgList && jgList->IsJgGlj(row->GetPropAsString(f.Bh))) {
            const TDeGljKind deKind = GetDeKindOfRow(FFileData, parentDeRow);
            // Other norm kinds leave JgKind untouched.
            if (deKind == dgkAz || deKind == dgkRq) {
                TSFDataSet& ds = FFileData.sdFile();
                // Build has posted the row already, so this is an edit of its own. If it raises,
                // JgKind is rolled back and the exception goes on, but the new resource remains in
                // the project.
                ds.Edit(row);
                try {
                    row->SetPropAsInteger(f.JgKind, int(deKind));
                    ds.Post();
                } catch (...) {
                    ds.CancelEdit();
                    throw;
                }
            }
        }
    }
    return row;
}

void TGljBuilder::FitCopiedKeyInfo(TFileDataHandler& fileData, IGljKeyInfo& keyInfo, TSFRowItem* parent)
{
    if (keyInfo.Kind() == dgkMm) {
        TGljMarks marks = keyInfo.Mark();
        // The class is compared by name because the parent may belong to the source or to the
        // target project, whose class objects need not be the same.
        const bool underNorm = parent && parent->ClassDef()->DefName() == QStringLiteral("De");
        // A missing parent counts as not under a norm, so the seedling gets the mark. This differs
        // from BuildKeyInfoWith, which leaves the mark alone without a parent.
        if (!underNorm || ReadDeMarks(parent).Contains(dmCalMmDe))
            marks.Include(gmCalMm);
        else
            marks.Exclude(gmCalMm);
        keyInfo.SetMark(marks);
    }
    if (!fileData.IsSlQdFile()) {
        // The setters run only if something has to change, so a record that already fits is left
        // as it is, including its note of which attributes were given.
        if (keyInfo.ZbClKind() != zbclkZgDj)
            keyInfo.SetZbClKind(zbclkZgDj);
        TGljMarks marks = keyInfo.Mark();
        if (marks.Contains(gmZbJx)) {
            marks.Exclude(gmZbJx);
            keyInfo.SetMark(marks);
        }
    }
}

void TGljBuilder::BuildAllGljs(TSFRowItem* sourceRow)
{
    TFileDataHandler* source = TFileDataHandler::FileDataOfRow(sourceRow);
    if (!source)
        return;
    const file_schema::TFields& sfs = source->Fields();
    TSFClass* fxGljClass = source->Class(ClassId::FxGlj);
    TSFClass* gljClass = source->Class(ClassId::Glj);
    const file_schema::TGljFields& f = FFileData.Fields().Glj;
    TSFDataSet& ds = FFileData.sdFile();
    auto handle = [&](TSFRowItem* fxGlj) {
        // Checking the named resource first lets a row without one be passed over quietly;
        // BuildKeyInfoWith would raise for it and break off the whole copy.
        TSFRowItem* named = source->sdFile().FindObject(fxGlj->GetPropAsString(sfs.FxGlj.Bh), true);
        if (!named || named->SFClassDef() != gljClass)
            return;
        IGljKeyInfoPtr key;
        BuildKeyInfoWith(nullptr, fxGlj, key);
        // The record was made without a parent, so its seedling mark is still that of the source.
        // The parent in the source tree is supplied here, as the copied rows do not exist yet.
        FitCopiedKeyInfo(FFileData, *key, fxGlj->SFParent());
        if (Find(*key))
            return;
        TGljMarks marks = key->Mark();
        // The record is first looked for with its tender marks. If that fails and the file does
        // not support them, they are removed and the search is repeated, because an earlier row
        // may have been built from such a reduced record. Build then uses the reduced record too.
        if ((marks.Contains(gmZbCl) || marks.Contains(gmZbJx)) && !FFileData.SupportNewZbCl()) {
            key->SetMark(marks.Exclude(gmZbCl).Exclude(gmZbJx));
            if (Find(*key))
                return;
        }
        TSFRowItem* row = Build(*key);
        // Only a resource with an entered price needs the origin of that price. It is copied from
        // the source resource, since the record does not carry DjSrKind.
        if (row->GetPropAsFloat(f.SrDj) != 0) {
            const file_schema::TGljFields& nf = sfs.Glj;
            const int djSrKind = named->GetPropAsInteger(nf.DjSrKind);
            const QString djLyBz = named->GetPropAsString(nf.DjLyBz);
            ds.Edit(row);
            try {
                row->SetPropAsInteger(f.DjSrKind, djSrKind);
                row->SetPropAsString(f.DjLyBz, djLyBz);
                ds.Post();
            } catch (...) {
                ds.CancelEdit();
                throw;
            }
        }
    };
    std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
        // A blank row ends the walk of its branch, so nothing beneath it is built either.
        if (row->RowState().Has(rsBlank))
            return;
        // The walk continues below a handled row, so analysed resources nested in another one get
        // their resources too. The outer one is handled first.
        if (row->SFClassDef() == fxGljClass)
            handle(row);
        for (int i = 0; i < row->Count(); ++i)
            walk(row->GetChildren(i));
    };
    if (sourceRow)
        walk(sourceRow);
}
