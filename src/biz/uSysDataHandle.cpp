// A system library: opening, the skeleton of a new library and the catalogue and configuration
// lookups.
#include "uSysDataHandle.h"

#include "uException.h"
#include "uSFDataSet.h"

#include <QDateTime>
#include <QFile>
#include <deque>

using SysClass = sys_schema::ClassId;

namespace {

const QString SysOpenFailedText = QStringLiteral("文件打开失败！");

// Days since 1899-12-30 with the time of day as the fraction, as the libraries store times.
double NowAsDateTime()
{
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    // 86400000 is the number of milliseconds in a day, so 129600000 ms after the epoch gives 1.5.
    return double(epoch.msecsTo(QDateTime::currentDateTime())) / 86400000.0;
}

} // namespace

TSysDataHandler::TSysDataHandler(std::unique_ptr<TSFDataSet> dataSet, TJjGfKind jjGf)
    : TdmlSysData(std::move(dataSet))
    , FJjGf(jjGf)
{
}

TSysDataHandler::TSysDataHandler(TJjGfKind jjGf, bool packMode)
    : FJjGf(jjGf)
{
    // The base constructor has already made and declared the dataset; the mode is set here so that
    // it is in place before Create or _InnCreate opens it.
    sdSys().PackedMode = packMode;
}

TSysDataHandler::~TSysDataHandler() = default;

void TSysDataHandler::HookOpenProgress(TOpenProgress progress)
{
    // The dataset's hook calls the stored copy through this, so the function lives as long as the
    // handler. An empty function installs no hook. Must run before Open to report anything of it.
    FOpenProgress = std::move(progress);
    if (FOpenProgress)
        sdSys().OnOpenProgress = [this](int percent) { FOpenProgress(percent); };
}

std::unique_ptr<TSysDataHandler> TSysDataHandler::Create(
    const QString& fileName, bool readOnly, TJjGfKind jjGf, TOpenProgress openProgress, bool packMode)
{
    std::unique_ptr<TSysDataHandler> lib(new TSysDataHandler(jjGf, packMode));
    TSFDataSet& ds = lib->sdSys();
    // An empty name counts as a file that does not exist.
    const bool exists = !fileName.isEmpty() && QFile::exists(fileName);
    if (!readOnly)
        ds.Options.Include(sfoUnExistsCreate);
    // Three cases follow. An existing file is opened under its name. A missing one opened
    // read-only becomes an in-memory dataset that still carries the name. A missing one opened for
    // writing is opened without a name and receives it further down, once the skeleton is built.
    if (readOnly || exists)
        ds.DatabaseName = fileName;
    if (readOnly && !exists)
        ds.Options.Include(sfoMemory);
    ds.SetReadOnly(readOnly);
    lib->HookOpenProgress(std::move(openProgress));
    bool opened = false;
    try {
        opened = ds.Open();
    } catch (const std::exception&) {
        // An exception and a false result from Open end in the same message; the half-made handler
        // is freed by its unique_ptr when the exception below leaves.
        opened = false;
    }
    if (!opened)
        throw Exception(SysOpenFailedText);
    if (!readOnly) {
        // No root row means the library is new. A read-only library is never given a skeleton, and
        // InitAfterOpen copes with the missing root.
        if (!ds.SFRoot())
            lib->BuildSkeleton();
        if (ds.DatabaseName.isEmpty())
            ds.DatabaseName = fileName;
    }
    lib->InitAfterOpen();
    return lib;
}

std::unique_ptr<TSysDataHandler> TSysDataHandler::_InnCreate(
    const QString& fileName, TJjGfKind jjGf, bool packMode, bool overwrite)
{
    // The old file has to be gone before Open, which would otherwise load its rows and find a
    // root, so that no skeleton would be built. Without overwrite nothing on disk is touched.
    if (QFile::exists(fileName)) {
        if (!overwrite)
            throw Exception(QStringLiteral("文件已存在！") + fileName);
        if (!QFile::remove(fileName))
            throw Exception(SysOpenFailedText);
    }
    std::unique_ptr<TSysDataHandler> lib(new TSysDataHandler(jjGf, packMode));
    TSFDataSet& ds = lib->sdSys();
    ds.Options.Include(sfoUnExistsCreate);
    // Unlike in Create, the name is set before opening, so the dataset is tied to the file from
    // the start.
    ds.DatabaseName = fileName;
    ds.SetReadOnly(false);
    bool opened = false;
    try {
        opened = ds.Open();
    } catch (const std::exception&) {
        opened = false;
    }
    if (!opened)
        throw Exception(SysOpenFailedText);
    if (!ds.SFRoot())
        lib->BuildSkeleton();
    lib->InitAfterOpen();
    return lib;
}

bool TSysDataHandler::Owns(const TSFRowItem* row) const
{
    // Compares the dataset itself, so a row of another open library with the same key is not
    // owned.
    return row && row->SFOwner() == &sdSys();
}

void TSysDataHandler::BuildSkeleton()
{
    TSFDataSet& ds = sdSys();
    TSFRowItem* root = ds.CreateRoot(Class(SysClass::SysRoot));
    ds.Edit(root);
    root->SetPropAsString(Fields().SysRoot.FileDataId, SysFileDataId());
    root->SetPropAsFloat(Fields().SysRoot.CreateTime, NowAsDateTime());
    ds.Post();
    // The order of these three children is fixed: InitAfterOpen takes children 0 and 1 as the
    // utility nodes and child 2 as the data root, by position alone.
    root->Add(Class(SysClass::UtilityNode));
    root->Add(Class(SysClass::UtilityNode));
    root->Add(Class(SysClass::DataRoot));
}

void TSysDataHandler::InitAfterOpen()
{
    // Cleared first so that an early return leaves null, which FindRootRow answers with null, and
    // not a row from before.
    FDataRoot = nullptr;
    TSFDataSet& ds = sdSys();
    TSFRowItem* root = ds.SFRoot();
    if (!root)
        return;
    // Children are loaded on demand, so a count of 0 may only mean "not loaded yet". The same test
    // comes before the other child loops in this module.
    if (root->Count() == 0)
        root->LoadStubs(false);
    if (root->Count() >= 2)
        ds.SetUtilityNode(root->GetChildren(0), root->GetChildren(1));
    ds.SetDefaultAggFieldClass(Class(SysClass::Universal));
    if (root->Count() > 2)
        FDataRoot = root->GetChildren(2);
}

TSFRowItem* TSysDataHandler::FindRootRow(TSysDataSubRootKind kind)
{
    // A freshly built skeleton has a data root without sub-roots, so callers must expect null
    // there too. With several sub-roots of one kind the first is taken.
    if (!HasSchema() || !FDataRoot)
        return nullptr;
    if (FDataRoot->Count() == 0)
        FDataRoot->LoadStubs(false);
    for (int i = 0; i < FDataRoot->Count(); ++i) {
        TSFRowItem* child = FDataRoot->GetChildren(i);
        if (IsClass(child, SysClass::SubRoot) && child->GetPropAsInteger(Fields().SubRoot.Kind) == int(kind))
            return child;
    }
    return nullptr;
}

TSFRowItem* TSysDataHandler::LoadProMl(int proKind, TSysDataSubRootKind dataKind)
{
    TSFRowItem* subRoot = FindRootRow(dataKind);
    if (!subRoot)
        return nullptr;
    if (subRoot->Count() == 0)
        subRoot->LoadStubs(false);
    // A proKind of 0 stands for dgkTj here, while GetDeMl and MatchDeMlOfID turn 0 away before
    // they get this far.
    const int kind = proKind == 0 ? int(dgkTj) : proKind;
    for (int i = 0; i < subRoot->Count(); ++i) {
        TSFRowItem* child = subRoot->GetChildren(i);
        // The field is looked up by name because the children are not checked for their class; one
        // without a "Kind" field is passed over.
        TSFRowField* kindField = child->GetFieldByName(QStringLiteral("Kind"));
        if (kindField && child->GetPropAsInteger(kindField) == kind)
            return child;
    }
    return nullptr;
}

// The starting row itself is never tested, so a caller that wants it considered must do so first,
// as both MatchDeMlOfID overloads do. A match among the direct children wins over a deeper one
// under an earlier sibling.
TSFRowItem* TSysDataHandler::SearchMl(TSFRowItem* parent, const std::function<bool(TSFRowItem*)>& match)
{
    // Children in order first, then each child's subtree in order; only rows whose first child
    // is a catalogue row are searched below.
    if (!parent)
        return nullptr;
    if (parent->Count() == 0)
        parent->LoadStubs(false);
    // The first child decides for the whole level. This ends the descent at the lowest catalogue,
    // whose rows are loaded but not searched below.
    if (parent->Count() == 0 || !IsClass(parent->GetChildren(0), SysClass::DeMl))
        return nullptr;
    for (int i = 0; i < parent->Count(); ++i) {
        TSFRowItem* child = parent->GetChildren(i);
        if (IsClass(child, SysClass::DeMl) && match(child))
            return child;
    }
    for (int i = 0; i < parent->Count(); ++i)
        if (TSFRowItem* found = SearchMl(parent->GetChildren(i), match))
            return found;
    return nullptr;
}

TSFRowItem* TSysDataHandler::GetDeMl(int proKind, const QString& dirName)
{
    // The 0 must be refused here, since LoadProMl would turn it into dgkTj. A null from LoadProMl
    // needs no check because SearchMl accepts it.
    if (proKind == 0 || dirName.isEmpty())
        return nullptr;
    TSFRowField* mc = Fields().DeMl.Mc;
    return SearchMl(LoadProMl(proKind, sdskDeRoot),
        [mc, &dirName](TSFRowItem* row) { return row->GetPropAsString(mc) == dirName; });
}

QString TSysDataHandler::NormaliseMlId(const QString& dataId)
{
    if (!dataId.contains(u'-'))
        return dataId;
    // Each part is padded to two digits: "1-2-13" becomes "010213". The first part that is no
    // number ends the id, so "3-x" gives "03" and "x-1" gives an empty id, which the callers treat
    // as no match. An id without a hyphen is returned as it is, unpadded.
    QString id;
    for (const QString& part : dataId.split(u'-')) {
        bool ok = false;
        const int value = part.trimmed().toInt(&ok);
        if (!ok)
            break;
        id += QStringLiteral("%1").arg(value, 2, 10, QChar(u'0'));
    }
    return id;
}

bool TSysDataHandler::MlIdMatches(TSFRowItem* row, const QString& id) const
{
    const QString bh = row->GetPropAsString(Fields().DeMl.Bh);
    // Skips whatever precedes the first digit, so "A010203" is compared as "010203" and matches
    // the id "0102". The test is for a prefix, so an empty id would match every Bh holding a
    // digit; callers rule that out beforehand.
    int first = 0;
    while (first < bh.size() && !bh.at(first).isDigit())
        ++first;
    return first < bh.size() && bh.mid(first).startsWith(id);
}

TSFRowItem* TSysDataHandler::MatchDeMlOfID(TSFRowItem* mlRow, const QString& dataId)
{
    if (!mlRow || !HasSchema())
        return nullptr;
    const QString id = NormaliseMlId(dataId);
    if (id.isEmpty())
        return nullptr;
    // The given row is preferred; only if it does not fit is the search widened to everything
    // under its sub-root.
    if (IsClass(mlRow, SysClass::DeMl) && MlIdMatches(mlRow, id))
        return mlRow;
    // The climb starts at the row itself, so a sub-root may be passed in directly. A row with no
    // sub-root above it gives null.
    TSFRowItem* subRoot = mlRow;
    while (subRoot && !IsClass(subRoot, SysClass::SubRoot))
        subRoot = subRoot->SFParent();
    if (!subRoot)
        return nullptr;
    // The sub-root holds the specialties; their catalogues are searched in turn.
    if (subRoot->Count() == 0)
        subRoot->LoadStubs(false);
    const auto match = [this, &id](TSFRowItem* row) { return MlIdMatches(row, id); };
    // Finds something only when the sub-root's first child is itself a catalogue row. Otherwise
    // SearchMl returns at once and the loop below starts from each child instead.
    if (TSFRowItem* found = SearchMl(subRoot, match))
        return found;
    for (int i = 0; i < subRoot->Count(); ++i)
        if (TSFRowItem* found = SearchMl(subRoot->GetChildren(i), match))
            return found;
    return nullptr;
}

TSFRowItem* TSysDataHandler::MatchDeMlOfID(int proKind, const QString& dataId)
{
    if (proKind == 0)
        return nullptr;
    TSFRowItem* pro = LoadProMl(proKind, sdskDeRoot);
    if (!pro)
        return nullptr;
    const QString id = NormaliseMlId(dataId);
    if (id.isEmpty())
        return nullptr;
    // SearchMl looks only below its starting row, so the specialty's own row is tested here.
    if (IsClass(pro, SysClass::DeMl) && MlIdMatches(pro, id))
        return pro;
    return SearchMl(pro, [this, &id](TSFRowItem* row) { return MlIdMatches(row, id); });
}

void TSysDataHandler::LoadToDeRow(TSFRowItem* parent)
{
    if (!parent)
        return;
    if (parent->Count() == 0)
        parent->LoadStubs(false);
    // Loading goes down through the catalogue levels and stops at the first level that does not
    // begin with a catalogue row. Those rows are loaded, their own children are not.
    if (parent->Count() == 0 || !IsClass(parent->GetChildren(0), SysClass::DeMl))
        return;
    for (int i = 0; i < parent->Count(); ++i)
        LoadToDeRow(parent->GetChildren(i));
}

TSFRowItem* TSysDataHandler::GljMlByBh(const QString& mlBh)
{
    // The index is built on the first call and not refreshed here, so categories added later are
    // not in it. It holds plain pointers to rows of the dataset. Without a resource root it stays
    // empty and every lookup gives null.
    if (!FGljMlDict) {
        FGljMlDict = std::make_unique<QHash<QString, TSFRowItem*>>();
        std::deque<TSFRowItem*> pending;
        if (TSFRowItem* root = GljRoot())
            pending.push_back(root);
        while (!pending.empty()) {
            TSFRowItem* row = pending.front();
            pending.pop_front();
            if (row->Count() == 0)
                row->LoadStubs(false);
            for (int i = 0; i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                if (!IsClass(child, SysClass::GljLb))
                    continue;
                const QString bh = child->GetPropAsString(Fields().GljLb.Bh);
                // The queue walks the tree level by level, so for a repeated code the row nearest
                // the root, then the earliest, is kept.
                if (!FGljMlDict->contains(bh))
                    FGljMlDict->insert(bh, child);
                // A row with a repeated code is queued all the same, so that its subcategories are
                // indexed. Rows of other classes are not, which keeps the walk off the resources.
                pending.push_back(child);
            }
        }
    }
    return FGljMlDict->value(mlBh, nullptr);
}

TSFRowItem* TSysDataHandler::FindZjHsCfgRootRow(int deKind)
{
    // Reached by its key, not through FDataRoot, so it does not depend on what InitAfterOpen
    // found.
    TSFRowItem* root = FindRow(KindKeyOf(sdskZjHsRoot));
    if (!root)
        return nullptr;
    if (root->Count() == 0)
        root->LoadStubs(false);
    for (int i = 0; i < root->Count(); ++i) {
        TSFRowItem* child = root->GetChildren(i);
        TSFRowField* kind = child->GetFieldByName(QStringLiteral("Kind"));
        if (kind && child->GetPropAsInteger(kind) == deKind)
            return child;
    }
    return nullptr;
}

QList<TSFRowItem*> TSysDataHandler::FindZjHsCfgRows(int deKind, const QString& deBh)
{
    QList<TSFRowItem*> rows;
    TSFRowItem* root = FindZjHsCfgRootRow(deKind);
    if (!root)
        return rows;
    if (root->Count() == 0)
        root->LoadStubs(false);
    const sys_schema::TZjHsFields& f = Fields().ZjHs;
    for (int i = 0; i < root->Count(); ++i) {
        TSFRowItem* row = root->GetChildren(i);
        // The kind is checked again on each row although the parent was already chosen by it; rows
        // of another class or kind are left out. The result keeps the order of the children.
        if (IsClass(row, SysClass::ZjHs) && row->GetPropAsInteger(f.Kind) == deKind
            && row->GetPropAsString(f.Bh) == deBh)
            rows.append(row);
    }
    return rows;
}

TSFRowItem* TSysDataHandler::FindZjHsCfgRow(int deKind, const QString& deBh, const QString& zjChildDeBh)
{
    // Several rows may share deKind and deBh and differ in ZjBh; the first with an exactly equal
    // ZjBh is returned.
    for (TSFRowItem* row : FindZjHsCfgRows(deKind, deBh))
        if (row->GetPropAsString(Fields().ZjHs.ZjBh) == zjChildDeBh)
            return row;
    return nullptr;
}
