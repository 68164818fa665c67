// Readers of the system libraries into the project.
#include "uSysDataReader.h"

#include "uBizStateScope.h"
#include "uDiagnostics.h"
#include "uFileDatahandle.h"
#include "uRowFieldByName.h"
#include "uSFDataSet.h"
#include "uUserDataHandle.h"
#include "ubizClasses.h"

#include <algorithm>

using ReaderLibClass = sys_schema::ClassId;
using ReaderFileClass = file_schema::ClassId;
using ReaderUserClass = user_schema::ClassId;

namespace {

// Copies the fields named in `names` from a library row to a project row (both must have them).
void CopyByName(TSFRowItem* source, TSFRowItem* dest, std::initializer_list<const char16_t*> names)
{
    // The type of the destination field picks the accessor, so a library value is converted to
    // whatever the project field stores.
    for (const char16_t* n : names) {
        const QString name = QString::fromUtf16(n);
        TSFRowField* from = source->GetFieldByName(name);
        TSFRowField* to = dest->GetFieldByName(name);
        // A name that either row lacks is skipped without an error, so one list of names can serve
        // rows whose schemas differ.
        if (!from || !to)
            continue;
        switch (to->FieldType()) {
        case sftFloat:
        case sftFloatWithExpr:
            dest->SetPropAsFloat(to, source->GetPropAsFloat(from));
            break;
        case sftByte:
        case sftSmallInt:
        case sftWORD:
        case sftInteger:
        case sftDWORD:
        case sftBoolean:
            dest->SetPropAsInteger(to, source->GetPropAsInteger(from));
            break;
        default:
            dest->SetPropAsString(to, source->GetPropAsString(from));
            break;
        }
    }
}

// The library that owns `row` among the readers' libraries.
std::shared_ptr<TSysDataHandler> OwnerOf(TSysDataReader& reader, TSFRowItem* row)
{
    // A reader without a base or new reader returns itself here, so the same library may be asked
    // twice, which does no harm. The shared pointer handed back keeps the library alive while the
    // caller works on the row.
    for (TSysDataReader* r : {&reader, reader.GetBaseReader(), reader.GetNewReader()})
        if (std::shared_ptr<TSysDataHandler> lib = r->GetOwnSysData(); lib && lib->Owns(row))
            return lib;
    return nullptr;
}

// The numbered-row narrowing of fee-template categories: keeps the rows `keep` accepts when
// any is accepted; true when the narrowing stops (something was removed and fewer than two
// remain).
bool NarrowTo(QList<TSFRowItem*>& list, const std::function<bool(TSFRowItem*)>& keep)
{
    QList<TSFRowItem*> kept;
    for (TSFRowItem* row : list)
        if (keep(row))
            kept.append(row);
    // When nothing is accepted the list stays whole, so a criterion that matches no row is ignored
    // instead of emptying the result.
    if (kept.isEmpty() || kept.size() == list.size())
        return false;
    list = kept;
    // With five rows and two accepted, the list shrinks to two and the answer is false, so the
    // next criterion still runs. With one accepted the answer is true and the choice is settled.
    return list.size() < 2;
}

// The user library when it holds `row`.
TUserDataHandler* UserOwnerOf(TFileDataHandler& fd, const TSFRowItem* row)
{
    // Ownership is decided by the identity of the dataset, not by the key or class of the row. The
    // returned pointer does not own the library.
    std::shared_ptr<TUserDataHandler> user = fd.UserData();
    return user && row && row->SFOwner() == &user->sdUser() ? user.get() : nullptr;
}

// The bit of custom (user-library) norms in a norm's marks.
constexpr int kDeMarkCustomBit = 1 << int(TDeMark::dmCustom);

} // namespace

TSysDataReader::TSysDataReader(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
}

TSysDataReader::~TSysDataReader() = default;

std::shared_ptr<TSysDataHandler> TSysDataReader::GetSysData(TJjGfKind jjGf)
{
    return FFileData.GetSysDB(jjGf);
}

// Reads over an existing row: `dest` must already be set. Its children are cleared first, and if
// its class does not fit the row found, it is deleted and `dest` then points to the replacement,
// so callers must drop older copies of the pointer.
bool TSysDataReader::Read(const QString& key, TSFRowItem*& dest)
{
    return !key.isEmpty() && ReadDataInto(key, dest, true) > 0;
}

// Starts without a destination, so a successful read adds a new row below `parent`. A negative
// index, or one past the end, appends.
int TSysDataReader::ReadData(const QString& key, TSFRowItem* parent, int insIdx, bool asFx)
{
    TSFRowItem* dest = nullptr;
    return ReadFilling(key, parent, insIdx, dest, asFx);
}

// The entry for reads by key from outside. Analysis children are read through ReadRow directly and
// not through here, so one call raises the after-read hook for the top row and not for each row
// below it.
int TSysDataReader::ReadFilling(const QString& key, TSFRowItem* parent, int index, TSFRowItem*& dest, bool asFx)
{
    int count = 0;
    {
        TBizStateScope filling(FFileData, bsDataFill);
        count = ReadRow(key, parent, index, dest, nullptr, asFx, false);
    }
    // The rules listening after a read see the finished row, outside the filling state.
    if (count > 0 && dest)
        BizAfterReadRow(dest);
    return count;
}

int TSysDataReader::ReadDataInto(const QString& key, TSFRowItem*& dest, bool asFx)
{
    if (!dest) {
        platform::reportError(QStringLiteral("读取的目标对象应该类型已经明确"));
        return 0;
    }
    // No parent or index is needed: if the class has to change, ReadRow takes both from the
    // existing row before deleting it.
    return ReadFilling(key, nullptr, -1, dest, asFx);
}

// Copies from a row the caller already holds. It sets no filling state and raises no after-read
// hook; both belong to ReadFilling.
int TSysDataReader::ReadRowData(TSFRowItem* source, TSFRowItem* dest, bool ignoreChild)
{
    return ReadRowDataWith(source, dest, nullptr, ignoreChild);
}

// Finds the row for a key, prepares a project row of the matching class and copies into it. The
// search goes through the reader's own library, then its base reader's, then the user library.
// `asNew` starts it at the new reader instead. Returns the number of rows read, 0 when the key is
// empty or unknown or there is nowhere to put the row.
int TSysDataReader::ReadRow(const QString& key, TSFRowItem* parent, int index, TSFRowItem*& dest,
    const TSysReadRecord* record, bool asFx, bool asNew, bool ignoreChild)
{
    if (key.isEmpty())
        return 0;
    // From here on `reader` names the reader whose library holds the row. The copy at the end runs
    // on it, so the children of the row are looked up starting from that same library.
    TSysDataReader* reader = asNew ? GetNewReader() : this;
    std::shared_ptr<TSysDataHandler> lib = reader->GetOwnSysData();
    TSFRowItem* source = lib ? lib->FindRow(key) : nullptr;
    if (!source) {
        TSysDataReader* base = reader->GetBaseReader();
        // A reader without a base returns itself, so this test avoids repeating a lookup that has
        // just failed.
        if (base && base != reader) {
            lib = base->GetOwnSysData();
            source = lib ? lib->FindRow(key) : nullptr;
            if (source)
                reader = base;
        }
    }
    // A row from a library without a schema counts as not found, which lets the user library
    // answer instead.
    if (source && !lib->HasSchema())
        source = nullptr;
    // Last, the user's own library.
    std::shared_ptr<TUserDataHandler> user;
    // `user` is set only when the system libraries had no row. Past this block a non-null `user`
    // therefore means that `source` comes from the user library, and the class tests below rely on
    // that.
    if (!source) {
        user = FFileData.UserData();
        source = user && user->sdUser().Active() ? user->FindObject(key) : nullptr;
        if (!source)
            return 0;
    }

    // The project class a library row becomes.
    ReaderFileClass target;
    // The class is settled before the destination is touched, so an unsupported library row raises
    // the exception while the project row still has its children. Bills are accepted from system
    // libraries only.
    if (user ? user->IsClass(source, ReaderUserClass::Glj) : lib->IsClass(source, ReaderLibClass::Glj))
        target = ReaderFileClass::FxGlj;
    else if (user ? user->IsClass(source, ReaderUserClass::De) : lib->IsClass(source, ReaderLibClass::De))
        target = ReaderFileClass::De;
    else if (!user && lib->IsClass(source, ReaderLibClass::Qd))
        target = ReaderFileClass::Qd;
    else
        throw EFDImpException(QStringLiteral("读入数据类型%1未实现").arg(source->SFClassDef()->DefName()));

    TSFClass* targetClass = FFileData.Class(target);
    // Without `asFx` an existing destination keeps its children and its class; a class that does
    // not fit then ends in the exception of ReadRowDataWith.
    if (asFx && dest) {
        dest->ClearItems();
        if (dest->SFClassDef() != targetClass) {
            // The destination cannot take the row: a new one takes its place.
            parent = dest->SFParent();
            // The index must be taken before the deletion. For the third of five children it is 2,
            // and inserting the new row at 2 keeps the other four in their order.
            index = parent ? parent->IndexOfItem(dest) : -1;
            if (parent)
                parent->DeleteItem(index);
            dest = nullptr;
        }
    }
    if (!dest) {
        if (!parent)
            return 0;
        // With three children, index 3 appends, and index 4 or -1 is brought to 3 as well.
        dest = parent->Insert(index < 0 || index > parent->Count() ? parent->Count() : index, targetClass);
    }
    return reader->ReadRowDataWith(source, dest, record, ignoreChild);
}

// Copies one row and, unless `ignoreChild` is set, the analysis rows below it. The owner of
// `source` chooses the branch: a project, the user library, or a system library of this reader,
// its base or its new reader. Other owners and class pairs that do not fit raise an exception. The
// result counts the row itself plus what was read below it.
int TSysDataReader::ReadRowDataWith(TSFRowItem* source, TSFRowItem* dest, const TSysReadRecord* record, bool ignoreChild)
{
    // A resource or analysed resource of a project read as an analysed resource.
    if (TFileDataHandler* sourceFd = TFileDataHandler::FileDataOfRow(source);
        sourceFd && dest && dest->SFClassDef() == FFileData.Class(ReaderFileClass::FxGlj)) {
        // The pricing standard comes from the source row, or is 0 when its class has no such
        // field. No children are read on this path, so the count is 1.
        TSFRowField* jjGf = source->GetFieldByName(QStringLiteral("JjGf"));
        DoReadDataOfFxGlj(source, dest, record, jjGf ? source->GetPropAsInteger(jjGf) : 0);
        return 1;
    }
    if (TUserDataHandler* user = UserOwnerOf(FFileData, source)) {
        if (!dest)
            throw EFDImpException(QStringLiteral("数据节点传入数据不正确"));
        if (dest->SFClassDef() == FFileData.Class(ReaderFileClass::De) && user->IsClass(source, ReaderUserClass::De))
            CopyUserNorm(source, dest);
        else if (dest->SFClassDef() == FFileData.Class(ReaderFileClass::FxGlj) && user->IsClass(source, ReaderUserClass::Glj))
            DoReadDataOfFxGlj(source, dest, record, 0);
        else
            throw EFDImpException(QStringLiteral("数据节点传入数据不正确"));
        int count = 1;
        // The children follow after the row itself has been posted, because they are added below
        // `dest` with edits of their own.
        if (!ignoreChild)
            count += ReadChildrenData(source, dest);
        return count;
    }
    std::shared_ptr<TSysDataHandler> lib = OwnerOf(*this, source);
    if (!lib || !dest)
        throw EFDImpException(QStringLiteral("数据节点传入数据不正确"));
    if (dest->SFClassDef() == FFileData.Class(ReaderFileClass::De) && lib->IsClass(source, ReaderLibClass::De)) {
        CopyNorm(*lib, source, dest, record);
    } else if (dest->SFClassDef() == FFileData.Class(ReaderFileClass::Qd) && lib->IsClass(source, ReaderLibClass::Qd)) {
        CopyBill(*lib, source, dest);
    } else if (dest->SFClassDef() == FFileData.Class(ReaderFileClass::FxGlj) && lib->IsClass(source, ReaderLibClass::Glj)) {
        DoReadDataOfFxGlj(source, dest, record, int(lib->JjGf()));
    } else {
        throw EFDImpException(QStringLiteral("数据节点传入数据不正确"));
    }
    int count = 1;
    if (!ignoreChild)
        count += ReadChildrenData(source, dest);
    return count;
}

// Copies the identifying fields of a user norm in one edit. On failure the edit is cancelled
// before the exception goes on, so the dataset is not left in editing state.
void TSysDataReader::CopyUserNorm(TSFRowItem* source, TSFRowItem* dest)
{
    TSFDataSet& ds = FFileData.sdFile();
    ds.Edit(dest);
    try {
        CopyByName(source, dest, {u"Lb", u"Kind", u"Bh", u"Mc", u"Dw"});
        // The bit is added with OR so that the other marks of the norm stay as they are.
        if (TSFRowField* mark = dest->GetFieldByName(QStringLiteral("Mark")))
            dest->SetPropAsInt64(mark, dest->GetPropAsInt64(mark) | kDeMarkCustomBit);
        ds.Post();
    } catch (...) {
        ds.CancelEdit();
        throw;
    }
}

// Fills a norm from a system library. `record` carries the quantity when the norm is read as part
// of another norm's analysis; with null, or a quantity of 0, the quantity fields are left alone.
void TSysDataReader::CopyNorm(TSysDataHandler& lib, TSFRowItem* source, TSFRowItem* dest, const TSysReadRecord* record)
{
    TSFDataSet& ds = FFileData.sdFile();
    const file_schema::TFields& fs = FFileData.Fields();
    // The name-adjustment sub-row takes the library's extension names.
    if (TSFRowItem* mcTz = static_cast<TSFRowItem*>(dest->AggObjOfField(fs.De.DeMcTz, true))) {
        // Post takes no row, so the edit of the sub-row has to be finished before the edit of the
        // norm itself begins.
        ds.Edit(mcTz);
        CopyByName(source, mcTz, {u"KzGsMc", u"FxKzMcBh"});
        ds.Post();
    }
    ds.Edit(dest);
    try {
        CopyByName(source, dest, {u"Lb", u"Kind", u"Bh", u"Mc", u"Dw", u"Bj", u"Rgf", u"Clf", u"Jxf"});
        dest->SetPropAsInteger(fs.De.JjGf, int(lib.JjGf()));
        if (record && record->Hl != 0) {
            // The expression keeps the quantity as given, while Sl is divided by Dwl. A quantity
            // of 0.5 with Dwl 10 gives the expression "0.5" and Sl 0.05. Dwl 0 is treated like 1,
            // which avoids a division by zero.
            dest->SetPropAsString(fs.De.SlExpr, QString::number(record->Hl, 'g', 15));
            const double dwl = dest->GetPropAsFloat(fs.De.Dwl);
            dest->SetPropAsFloat(fs.De.Sl, dwl == 1 || dwl == 0 ? record->Hl : record->Hl / dwl);
        }
        ds.Post();
    } catch (...) {
        ds.CancelEdit();
        throw;
    }
}

// Fills a bill in two stages: first its own fields in one edit, then a row for each feature and
// work content, each posted separately. An error in the second stage therefore does not undo the
// first.
void TSysDataReader::CopyBill(TSysDataHandler& lib, TSFRowItem* source, TSFRowItem* dest)
{
    TSFDataSet& ds = FFileData.sdFile();
    const file_schema::TFields& fs = FFileData.Fields();
    ds.Edit(dest);
    try {
        CopyByName(source, dest, {u"Bh", u"Mc", u"Dw", u"Kind", u"Lb"});
        // The library's code and key are also stored apart from Bh, so the link to the library row
        // does not depend on the bill's own code staying unchanged.
        dest->SetPropAsString(fs.Qd.OrigBh, row_field::Text(source, QStringLiteral("Bh")));
        dest->SetPropAsInteger(fs.Qd.JjGf, int(lib.JjGf()));
        dest->SetPropAsString(fs.Qd.SysKey, row_field::Text(source, QStringLiteral("Key")));
        ds.Post();
    } catch (...) {
        ds.CancelEdit();
        throw;
    }
    // Features from the child of kind 1, work contents from the child of kind 2.
    for (int i = 0; i < source->Count(); ++i) {
        TSFRowItem* group = source->GetChildren(i);
        const int kind = row_field::Int(group, QStringLiteral("Kind"));
        if (kind != 1 && kind != 2)
            continue;
        // Children are loaded on demand, so a count of 0 may just mean that they have not been
        // fetched yet.
        if (group->Count() == 0)
            group->LoadStubs(false);
        auto* holder = static_cast<TSFRowItem*>(dest->AggObjOfField(kind == 1 ? fs.Qd.XmTz : fs.Qd.GzNr, true));
        if (!holder)
            continue;
        for (int j = 0; j < group->Count(); ++j) {
            TSFRowItem* item = group->GetChildren(j);
            TSFRowItem* row = holder->Add(FFileData.Class(kind == 1 ? ReaderFileClass::QdXmTz : ReaderFileClass::QdGzNr));
            ds.Edit(row);
            if (kind == 1) {
                // Numbering starts at 1 in library order: the first child, j = 0, gets Xh 1.
                row->SetPropAsInteger(fs.QdXmTz.Xh, j + 1);
                row->SetPropAsString(fs.QdXmTz.Mc, row_field::Text(item, QStringLiteral("Mc")));
                row->SetPropAsString(fs.QdXmTz.LinkKey, row_field::Text(item, QStringLiteral("LinkKey")));
            } else {
                row->SetPropAsInteger(fs.QdGzNr.Xh, j + 1);
                row->SetPropAsString(fs.QdGzNr.NrMs, row_field::Text(item, QStringLiteral("Mc")));
            }
            ds.Post();
        }
    }
}

// Reads the analysis rows of a norm, going back through ReadRow for each one, so norms inside
// norms are followed down. A norm with three plain resources adds 3 here and makes the whole read
// 4. Children of other classes are passed over, such as the feature groups of a bill.
int TSysDataReader::ReadChildrenData(TSFRowItem* source, TSFRowItem* dest)
{
    if (TUserDataHandler* user = UserOwnerOf(FFileData, source))
        return ReadUserChildren(*user, source, dest);
    std::shared_ptr<TSysDataHandler> lib = OwnerOf(*this, source);
    if (!lib || !source || !dest)
        return 0;
    if (source->Count() == 0)
        source->LoadStubs(false);
    int count = 0;
    for (int i = 0; i < source->Count(); ++i) {
        TSFRowItem* child = source->GetChildren(i);
        if (!lib->IsClass(child, ReaderLibClass::DeFx))
            continue;
        // Starting from null makes each child a new row, and taking dest->Count() anew each time
        // puts it at the end, which keeps the library order.
        TSFRowItem* read = nullptr;
        count += ReadLibraryFxRow(*lib, child, dest, dest->Count(), read, false);
    }
    return count;
}

// Replaces an existing project row by what an analysis row refers to. The analysis row must belong
// to one of this reader's system libraries; a row of the user library gives 0. The parent stays
// null because ReadRow finds it through `dest`.
int TSysDataReader::ReadAnalysisRowInto(TSFRowItem* fxRow, TSFRowItem*& dest, bool ignoreChild)
{
    std::shared_ptr<TSysDataHandler> lib = fxRow ? OwnerOf(*this, fxRow) : nullptr;
    if (!lib || !dest || !lib->IsClass(fxRow, ReaderLibClass::DeFx))
        return 0;
    return ReadLibraryFxRow(*lib, fxRow, nullptr, -1, dest, ignoreChild);
}

// An analysis row is a reference: it holds a code and a quantity, while the content is looked up
// by that code. The quantity travels in `record` to the row that is read.
int TSysDataReader::ReadLibraryFxRow(
    TSysDataHandler& lib, TSFRowItem* child, TSFRowItem* parent, int index, TSFRowItem*& dest, bool ignoreChild)
{
    const sys_schema::TDeFxFields& fx = lib.Fields().DeFx;
    const file_schema::TFields& fs = FFileData.Fields();
    TSysReadRecord record;
    record.Kind = child->GetPropAsInteger(fx.Kind);
    record.Hl = child->GetPropAsFloat(fx.Hl);
    // From kind 7 on, the lookup key is Lb followed by Bh, so Lb "A" with Bh "1-2" is looked up as
    // "A1-2". Below 7, Bh alone is the key and the row's price is passed along too.
    const bool nested = record.Kind >= 7;
    const QString code = nested ? child->GetPropAsString(fx.Lb) + child->GetPropAsString(fx.Bh)
                                : child->GetPropAsString(fx.Bh);
    if (!nested)
        record.Dj = child->GetPropAsFloat(fx.Dj);
    // Marked rows are looked up from the new reader, so a norm of one standard can contain a norm
    // of another.
    const bool asNew = child->GetPropAsBoolean(fx.NewDe);
    const int n = ReadRow(code, parent, index, dest, &record, true, asNew, ignoreChild);
    // The class of the row actually read decides here, not the kind in the analysis row. ReadRow
    // may have replaced `dest`, so it must be examined after the call.
    if (n > 0 && dest && dest->SFClassDef() == FFileData.Class(ReaderFileClass::De)) {
        FFileData.sdFile().Edit(dest);
        // Records the code the norm had when it was read, separately from Bh.
        dest->SetPropAsString(fs.De.OrigDeFxBh, dest->GetPropAsString(fs.De.Bh));
        FFileData.sdFile().Post();
        // The analysis row's norm coefficient is the norm object's to apply.
        if (auto* deXs = static_cast<TSFRowItem*>(child->AggObjOfField(fx.DeXs, false)); deXs && FFileData.DeImp())
            FFileData.DeImp()->SelectXsTz(dest, row_field::Int(deXs, QStringLiteral("XsId")), row_field::Text(deXs, QStringLiteral("DeMc")));
    }
    return n;
}

// The counterpart of ReadLibraryFxRow for user norms, looping over the children itself. The codes
// go through the normal search, so a system library row wins over a user row with the same key. No
// new reader and no coefficient are involved.
int TSysDataReader::ReadUserChildren(TUserDataHandler& user, TSFRowItem* source, TSFRowItem* dest)
{
    if (!dest)
        return 0;
    if (source->Count() == 0)
        source->LoadStubs(false);
    const file_schema::TFields& fs = FFileData.Fields();
    int count = 0;
    for (int i = 0; i < source->Count(); ++i) {
        TSFRowItem* child = source->GetChildren(i);
        if (!user.IsClass(child, ReaderUserClass::DeFx))
            continue;
        TSysReadRecord record;
        record.Kind = row_field::Int(child, QStringLiteral("Kind"));
        record.Hl = child->GetPropAsFloat(user.Fields().DeFx.Hl);
        const bool nested = record.Kind >= 7;
        const QString code = nested ? row_field::Text(child, QStringLiteral("Lb")) + row_field::Text(child, QStringLiteral("Bh"))
                                    : row_field::Text(child, QStringLiteral("Bh"));
        if (!nested)
            record.Dj = child->GetPropAsFloat(user.Fields().DeFx.Dj);
        TSFRowItem* read = nullptr;
        const int n = ReadRow(code, dest, dest->Count(), read, &record, true, false);
        count += n;
        if (n > 0 && read && read->SFClassDef() == FFileData.Class(ReaderFileClass::De)) {
            FFileData.sdFile().Edit(read);
            read->SetPropAsString(fs.De.OrigDeFxBh, read->GetPropAsString(fs.De.Bh));
            FFileData.sdFile().Post();
        }
    }
    return count;
}

// Scans the configuration rows for the first whose YsBh equals the code. The result is null when
// there is no library, no such root or no match.
TSFRowItem* TSysDataReader::FindWqdClCfgRow(const QString& wqdClBh)
{
    std::shared_ptr<TSysDataHandler> lib = GetOwnSysData();
    TSFRowItem* root = lib ? lib->FindRow(KindKeyOf(sdskWqdClThRoot)) : nullptr;
    if (!root)
        return nullptr;
    if (root->Count() == 0)
        root->LoadStubs(false);
    for (int i = 0; i < root->Count(); ++i)
        if (row_field::Text(root->GetChildren(i), QStringLiteral("YsBh")) == wqdClBh)
            return root->GetChildren(i);
    return nullptr;
}

// Refreshes a bill or norm in place from the library row with this key. No analysis children are
// read, and a norm keeps its quantity because no record is passed. A bill also receives its
// features and work contents.
bool TSysDataReader::FillRowFields(const QString& key, TSFRowItem* dest)
{
    if (key.isEmpty() || !dest)
        return false;
    // The library is chosen by the destination row, not by this reader, so rows of different
    // standards can be filled through the same reader.
    std::shared_ptr<TSysDataHandler> lib = FFileData.GetSysDBOfRow(dest);
    TSFRowItem* source = lib ? lib->FindRow(key) : nullptr;
    if (!source || !lib->HasSchema())
        return false;
    if (dest->SFClassDef() == FFileData.Class(ReaderFileClass::Qd) && lib->IsClass(source, ReaderLibClass::Qd)) {
        CopyBill(*lib, source, dest);
        return true;
    }
    if (dest->SFClassDef() == FFileData.Class(ReaderFileClass::De) && lib->IsClass(source, ReaderLibClass::De)) {
        CopyNorm(*lib, source, dest, nullptr);
        return true;
    }
    platform::reportError(dest->SFClassDef()->DefName() + QStringLiteral(" 类型行，填充未实现"));
    return false;
}

// Collects the fee-template categories of the project's calculation method, then narrows them
// criterion by criterion until fewer than two remain. The result is appended, so whatever `list`
// already holds stays in front. An empty `kinds` admits every kind, and an empty text skips its
// criterion.
void TSysDataReader::FillMatchedFyMbFlRows(const QList<TDeGljKind>& kinds, QList<TSFRowItem*>& list,
    const QString& gcMb, const QString& wh, const QString& gcLx)
{
    std::shared_ptr<TSysDataHandler> lib = GetOwnSysData();
    TSFRowItem* root = lib ? lib->FindRow(KindKeyOf(sdskFybMbFl)) : nullptr;
    if (!root)
        return;
    if (root->Count() == 0)
        root->LoadStubs(false);
    const int jsFs = FFileData.JsFs();
    QList<TSFRowItem*> found;
    for (int i = 0; i < root->Count(); ++i) {
        TSFRowItem* row = root->GetChildren(i);
        if (row_field::Int(row, QStringLiteral("JsLb")) != jsFs)
            continue;
        if (!kinds.isEmpty() && !kinds.contains(TDeGljKind(row_field::Int(row, QStringLiteral("Kind")))))
            continue;
        found.append(row);
    }
    const auto text = [](TSFRowItem* row, const char16_t* name) { return row_field::Text(row, QString::fromUtf16(name)); };
    const bool stopped = [&] {
        // Each step that settles the choice leaves the lambda early with true.
        if (found.size() < 2)
            return true;
        // 1. Within a basis and project type, the rows of the project's standard win.
        const int jjGf = int(FFileData.JjGf());
        QMap<QString, QList<TSFRowItem*>> groups;
        for (TSFRowItem* row : found)
            groups[text(row, u"JfYj") + u'_' + text(row, u"GcLx")].append(row);
        QList<TSFRowItem*> kept;
        // Walking `found` again instead of the map keeps the library order, since the map is
        // sorted by its keys.
        for (TSFRowItem* row : found) {
            const QList<TSFRowItem*>& group = groups[text(row, u"JfYj") + u'_' + text(row, u"GcLx")];
            const bool groupHasOwn = group.size() > 1
                && std::any_of(group.begin(), group.end(), [&](TSFRowItem* r) { return row_field::Int(r, "JjGf") == jjGf; });
            // A row of another standard is dropped only if its own group has a row of the
            // project's standard. With an own and a foreign row for basis X and a foreign row for
            // basis Y, the foreign X row goes and the Y row stays.
            if (!groupHasOwn || row_field::Int(row, QStringLiteral("JjGf")) == jjGf)
                kept.append(row);
        }
        const bool removed = kept.size() < found.size();
        found = kept;
        if (removed && found.size() < 2)
            return true;
        // 2. The template name: equal, else ending with the category's name.
        if (!gcMb.isEmpty()) {
            if (NarrowTo(found, [&](TSFRowItem* r) { return text(r, u"SyGcMb") == gcMb; }))
                return true;
            // Every string ends with the empty string, so rows without a template name would pass
            // the ending test by themselves. At least one named row must match before this
            // narrowing runs; unnamed rows then stay beside it.
            const bool anyEnds = std::any_of(found.begin(), found.end(), [&](TSFRowItem* r) {
                const QString name = text(r, u"SyGcMb");
                return !name.isEmpty() && gcMb.endsWith(name);
            });
            if (anyEnds && NarrowTo(found, [&](TSFRowItem* r) { return gcMb.endsWith(text(r, u"SyGcMb")); }))
                return true;
        }
        // 3. The charging basis; 4. the project type.
        if (!wh.isEmpty() && NarrowTo(found, [&](TSFRowItem* r) { return text(r, u"JfYj") == wh; }))
            return true;
        if (!gcLx.isEmpty() && NarrowTo(found, [&](TSFRowItem* r) { return text(r, u"GcLx") == gcLx; }))
            return true;
        return false;
    }();
    if (!stopped && found.size() > 1) {
        // 5. Rows equal to the basis (and the project type) come first; the order stays otherwise.
        const auto differ = [&](const char16_t* name) {
            return std::any_of(found.begin(), found.end(), [&](TSFRowItem* r) { return text(r, name) != text(found.first(), name); });
        };
        const bool byType = !gcLx.isEmpty() && !gcLx.contains(QStringLiteral("系统默认")) && differ(u"GcLx");
        const bool byBasis = !wh.isEmpty() && differ(u"JfYj");
        if (byBasis || byType)
            std::stable_sort(found.begin(), found.end(), [&](TSFRowItem* a, TSFRowItem* b) {
                const auto rank = [&](TSFRowItem* r) {
                    return std::pair<int, int>(byBasis && text(r, u"JfYj") != wh ? 1 : 0, byType && text(r, u"GcLx") != gcLx ? 1 : 0);
                };
                return rank(a) < rank(b);
            });
    }
    list.append(found);
}

// Returns the first of the narrowed rows, or null when there is none. Kind 0 means no restriction
// by kind.
TSFRowItem* TSysDataReader::FindMatchedFyMbFlRow(TDeGljKind kind, const QString& gcMb, const QString& wh, const QString& gcLx)
{
    QList<TSFRowItem*> list;
    QList<TDeGljKind> kinds;
    if (int(kind) != 0)
        kinds.append(kind);
    FillMatchedFyMbFlRows(kinds, list, gcMb, wh, gcLx);
    return list.isEmpty() ? nullptr : list.first();
}

// ---- the family

TPickedSysDataReader::TPickedSysDataReader(TFileDataHandler& fileData, TPick pick, TMake makeBase, TMake makeNew,
    TSysDataReader* baseOwner, TSysDataReader* newOwner)
    : TSysDataReader(fileData)
    , FPick(std::move(pick))
    , FMakeBase(std::move(makeBase))
    , FMakeNew(std::move(makeNew))
    , FBaseOwner(baseOwner)
    , FNewOwner(newOwner)
{
}

// The library is picked anew on each call and not cached, so a change in what the project or the
// service returns takes effect at the next read.
std::shared_ptr<TSysDataHandler> TPickedSysDataReader::GetOwnSysData()
{
    return FPick(FFileData);
}

// An owner given at construction comes first, then a reader made on first use and kept. With
// neither, the reader returns itself, which ReadRow takes as having no base.
TSysDataReader* TPickedSysDataReader::GetBaseReader()
{
    if (FBaseOwner)
        return FBaseOwner;
    if (!FMakeBase)
        return this;
    // The made reader may hold a plain pointer back to this one. That works because this reader
    // owns it and outlives it.
    if (!FBase)
        FBase = FMakeBase(FFileData, this);
    return FBase.get();
}

// Follows the same order as GetBaseReader. Returning itself means that rows marked as new are
// looked up in this reader's own library.
TSysDataReader* TPickedSysDataReader::GetNewReader()
{
    if (FNewOwner)
        return FNewOwner;
    if (!FMakeNew)
        return this;
    if (!FNew)
        FNew = FMakeNew(FFileData, this);
    return FNew.get();
}

namespace sys_readers {

namespace {

using TPick = TPickedSysDataReader::TPick;

std::shared_ptr<TSysDataHandler> ServiceLib(TFileDataHandler& fd, TJjGfKind jjGf)
{
    return fd.SysService() ? fd.SysService()->GetLibraryOf(jjGf) : nullptr;
}

TPick PickOf(TJjGfKind jjGf)
{
    // Only the standard is captured; the library is fetched from the project passed in at call
    // time.
    return [jjGf](TFileDataHandler& fd) { return ServiceLib(fd, jjGf); };
}

// A 2016 reader made by another reader, which serves as its base.
std::unique_ptr<TSysDataReader> Inner16WithBase(TFileDataHandler& fd, TSysDataReader* creator)
{
    // No makers are passed, only the creator as base, so the two readers refer to each other and
    // no further readers are created.
    return std::make_unique<TPickedSysDataReader>(fd, PickOf(jgk16De), nullptr, nullptr, creator, nullptr);
}

std::unique_ptr<TSysDataReader> Plain16(TFileDataHandler& fd, TSysDataReader*)
{
    // The creator is ignored, so a code missing from the 2016 library is not sought in the
    // creator's library but goes on to the user library.
    return std::make_unique<TPickedSysDataReader>(fd, PickOf(jgk16De));
}

// A 2000 reader made by a 2016 reader, which serves as its new reader.
std::unique_ptr<TSysDataReader> Inner2KWithNew(TFileDataHandler& fd, TSysDataReader* creator)
{
    // The creator goes into the last argument, the new reader; one place earlier it would become
    // the base and change the search order.
    return std::make_unique<TPickedSysDataReader>(fd, PickOf(jgk2kDe), nullptr, nullptr, nullptr, creator);
}

std::shared_ptr<ISysDataReader> Plain(TFileDataHandler& fd, TJjGfKind jjGf)
{
    return std::make_shared<TPickedSysDataReader>(fd, PickOf(jjGf));
}

} // namespace

std::shared_ptr<ISysDataReader> MakeDeDataReader(TFileDataHandler& fd)
{
    // The norm library is whichever one the project names at the time of the read. Rows marked as
    // new start in the 2016 library and fall back to this one.
    return std::make_shared<TPickedSysDataReader>(
        fd, [](TFileDataHandler& f) { return f.SysDeData(); }, nullptr, Inner16WithBase);
}

std::shared_ptr<ISysDataReader> MakeDe2KDataReader(TFileDataHandler& fd)
{
    // A 2000 norm has no base to fall back on; its rows marked as new are tried in the 2016
    // library, then here, then in the user library.
    return std::make_shared<TPickedSysDataReader>(fd, PickOf(jgk2kDe), nullptr, Inner16WithBase);
}

std::shared_ptr<ISysDataReader> MakeDe16DataReader(TFileDataHandler& fd)
{
    // A code missing from the 2016 library is sought in the 2000 one. If it is found there, its
    // children are read by the 2000 reader, whose rows marked as new lead back here.
    return std::make_shared<TPickedSysDataReader>(fd, PickOf(jgk16De), Inner2KWithNew, nullptr);
}

std::shared_ptr<ISysDataReader> MakeCustomYsDeDataReader(TFileDataHandler& fd)
{
    // Rows marked as new go to the 2016 library, with no way back to the custom one.
    return std::make_shared<TPickedSysDataReader>(fd, PickOf(jgkCustomYsDe), nullptr, Plain16);
}

std::shared_ptr<ISysDataReader> MakeCustomGsDeDataReader(TFileDataHandler& fd)
{
    return std::make_shared<TPickedSysDataReader>(fd, PickOf(jgkCustomGsDe), nullptr, Plain16);
}

// These readers have neither base nor new reader, so a lookup goes from their one library straight
// to the user library.
std::shared_ptr<ISysDataReader> MakeDe18GlDataReader(TFileDataHandler& fd) { return Plain(fd, jgk18GlDe); }
std::shared_ptr<ISysDataReader> MakeDe22GlDataReader(TFileDataHandler& fd) { return Plain(fd, jgk22GlDe); }
std::shared_ptr<ISysDataReader> MakeGsZbDeDataReader(TFileDataHandler& fd) { return Plain(fd, jgkGsZbDe); }

std::shared_ptr<ISysDataReader> MakeQdDataReader(TFileDataHandler& fd)
{
    return std::make_shared<TPickedSysDataReader>(fd, [](TFileDataHandler& f) { return f.SysQdData(); });
}

std::shared_ptr<ISysDataReader> MakeQd13DataReader(TFileDataHandler& fd) { return Plain(fd, jgk13Qd); }
std::shared_ptr<ISysDataReader> MakeQd18DataReader(TFileDataHandler& fd) { return Plain(fd, jgk18GlQd); }

} // namespace sys_readers
