// The user library: opening, read-only copies, repair of a damaged file, saving with the dated
// backup, import and the searches by code.
#include "uUserDataHandle.h"

#include "uDiagnostics.h"
#include "uException.h"
#include "uFileHelpers.h"
#include "uSFDataSet.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

using UserClass = user_schema::ClassId;

namespace {

// Opens a user library for writing on the file itself, for reading preferably on a temporary copy,
// or as a newly created dataset when the file is absent or damaged. Create() chooses between
// these, and opening may replace the dataset through Redeclare(), so a reference taken from
// sdUser() earlier must not be used after that. A pending-backup flag links the rebuild of a
// damaged file with SaveData(), which tries the copy again before writing. The searches and the
// import walk the row tree and load children as they reach them.
const QString UserOpenFailedText = QStringLiteral("文件打开失败！");

// Counts days from the epoch below, the zero point of Delphi's TDateTime; 86400000 is the number
// of milliseconds in a day, so a span of 36 hours gives 1.5.
double UserNowAsDateTime()
{
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    return double(epoch.msecsTo(QDateTime::currentDateTime())) / 86400000.0;
}

// The stored values of a row and, recursively, of its children: equal texts, equal rows.
QString UserRowSignature(TSFRowItem* row)
{
    // The separator after each value keeps field borders visible: without it "ab" + "c" and "a" +
    // "bc" would give the same text. The braces do the same for nesting, and child order counts
    // too.
    QString text;
    const TSClass* cls = row->ClassDef();
    for (int i = 0; i < cls->EditFieldCount(); ++i)
        text += row->GetPropAsString(static_cast<TSFRowField*>(cls->GetCanEditFields(i))) + u'\x1f';
    // Children may not be loaded yet; without this a row with unread children would look equal to
    // one that has none.
    if (row->Count() == 0)
        row->LoadStubs(false);
    for (int i = 0; i < row->Count(); ++i)
        text += u'{' + UserRowSignature(row->GetChildren(i)) + u'}';
    return text;
}

// Turns an exception into false, for callers that treat a damaged file and a refused open alike.
// Create() opens a writable file without it because there the two cases part.
bool OpenQuietly(TSFDataSet& ds)
{
    try {
        return ds.Open();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

TUserDataHandler::TUserDataHandler(const QString& fileName, IPathPtr tempPath)
    : FTempPath(std::move(tempPath))
    , FFileName(fileName)
{
    RenewVersion();
}

// The base class destroys the dataset only after this body has run, so the copy has to be closed
// here before its file can be removed.
TUserDataHandler::~TUserDataHandler()
{
    CloseAndDropTempCopy();
}

void TUserDataHandler::RenewVersion()
{
    FVersionID = QUuid::createUuid().toString();
}

QString TUserDataHandler::BackupNameOf(const QString& fileName, const QDateTime& time)
{
    // Only the last suffix is split off, so "lib.v2.dat" becomes "lib.v2 <time>.dat". The colons
    // in the time are full-width because Windows forbids the plain one in file names.
    const QFileInfo info(fileName);
    QString name = info.path() + u'/' + info.completeBaseName() + u' '
        + time.toString(QStringLiteral("yyyy-MM-dd hh：mm：ss"));
    if (!info.suffix().isEmpty())
        name += u'.' + info.suffix();
    return name;
}

std::unique_ptr<TUserDataHandler> TUserDataHandler::Create(const QString& fileName, bool asReadOnly, IPathPtr tempPath)
{
    std::unique_ptr<TUserDataHandler> lib(new TUserDataHandler(fileName, std::move(tempPath)));
    // Valid only until Redeclare() replaces the dataset; the read-only branch therefore asks
    // sdUser() again instead of using this reference.
    TSFDataSet& ds = lib->sdUser();
    const bool exists = QFile::exists(fileName);
    if (exists && asReadOnly) {
        if (!lib->ReloadAsReadOnly()) {
            // Without a temporary folder the file itself is read (a read-only open takes no lock).
            lib->Redeclare();
            lib->sdUser().SetReadOnly(true);
            lib->sdUser().DatabaseName = fileName;
            if (!OpenQuietly(lib->sdUser()))
                throw Exception(UserOpenFailedText);
        }
        return lib;
    }
    if (exists) {
        if (IsFileInUse(fileName)) {
            // Held by another program: continue on a read-only copy.
            if (lib->ReloadAsReadOnly())
                return lib;
            throw Exception(UserOpenFailedText);
        }
        ds.DatabaseName = fileName;
        bool opened = false;
        // An exception is taken as damage and leads to a rebuild, while a plain false is reported
        // as a failed open and leaves the file as it is.
        try {
            opened = ds.Open();
        } catch (const std::exception&) {
            lib->RebuildFromDamaged();
            return lib;
        }
        if (!opened)
            throw Exception(UserOpenFailedText);
        lib->ForceRoot();
        return lib;
    }
    // The handler comes back with an inactive dataset, not as null, so callers have to test
    // Active() as ImportFromFile() does.
    if (asReadOnly)
        return lib; // nothing to open
    // The dataset is opened without a name and learns its file name only afterwards, so the open
    // itself is not directed at `fileName`.
    ds.Options.Include(sfoUnExistsCreate);
    ds.DatabaseName.clear();
    if (!ds.Open())
        throw Exception(UserOpenFailedText);
    ds.DatabaseName = fileName;
    lib->ForceRoot();
    return lib;
}

// Gives an empty string when there is no temporary folder, when it cannot be created or when the
// copy fails; the caller owns the copy and has to remove it.
QString TUserDataHandler::TempCopyOf(const QString& source)
{
    if (!FTempPath)
        return {};
    QString error;
    if (!FTempPath->ForceCreate(false, error))
        return {};
    // A fresh GUID keeps copies of several handlers apart; QFile::copy does not overwrite an
    // existing file, so a repeated name would fail.
    const QString copy = FTempPath->FileName(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp"));
    return QFile::copy(source, copy) ? copy : QString();
}

bool TUserDataHandler::ReloadAsReadOnly()
{
    const QString copy = TempCopyOf(FFileName);
    if (copy.isEmpty())
        return false;
    // The earlier copy is still open at this point; it can be deleted only after Redeclare() has
    // closed its dataset.
    const QString previous = FTempFileName;
    Redeclare();
    sdUser().SetReadOnly(true);
    sdUser().DatabaseName = copy;
    const bool opened = OpenQuietly(sdUser());
    // Recorded before the result is checked, so that CloseAndDropTempCopy() also finds and removes
    // a copy that would not open.
    FTempFileName = copy;
    if (!previous.isEmpty())
        QFile::remove(previous);
    if (!opened) {
        CloseAndDropTempCopy();
        return false;
    }
    return true;
}

void TUserDataHandler::CloseAndDropTempCopy()
{
    // Without a temporary copy nothing is closed: a dataset working on the library file itself
    // stays open.
    if (FTempFileName.isEmpty())
        return;
    if (sdUser().Active())
        sdUser().Close();
    QFile::remove(FTempFileName);
    FTempFileName.clear();
}

// Copies the file as it stands on disk, not the rows in memory. The flag is cleared only after a
// successful copy, so a failed attempt stays pending for the next SaveData().
bool TUserDataHandler::TakeBackup()
{
    if (!QFile::exists(FFileName))
        return false;
    if (!QFile::copy(FFileName, BackupNameOf(FFileName, QDateTime::currentDateTime())))
        return false;
    FNeedBackupBeforSave = false;
    return true;
}

void TUserDataHandler::RebuildFromDamaged()
{
    // The damaged bytes are kept under the dated name before anything can write the file.
    Redeclare();
    // Set before the attempt, so a copy that fails now is tried again by SaveData().
    FNeedBackupBeforSave = true;
    TakeBackup();
    TSFDataSet& ds = sdUser();
    ds.Options.Include(sfoUnExistsCreate);
    ds.DatabaseName.clear();
    if (!ds.Open())
        throw Exception(UserOpenFailedText);
    TSFRowItem* root = ForceRoot();
    // The name is given only after the empty dataset is open; set earlier, Open() would meet the
    // damaged file again.
    ds.DatabaseName = FFileName;

    // Whatever a read-only open of a copy can still read is carried over.
    int salvaged = 0;
    const QString copy = TempCopyOf(FFileName);
    if (!copy.isEmpty()) {
        {
            // A bare data module, not a handler, so a failing open here cannot start another
            // rebuild. Its block ends before the copy is removed, which destroys the dataset
            // first.
            TdmlUserData damaged;
            damaged.sdUser().SetReadOnly(true);
            damaged.sdUser().DatabaseName = copy;
            try {
                if (damaged.sdUser().Open() && damaged.sdUser().SFRoot()) {
                    TSFRowItem* oldRoot = damaged.sdUser().SFRoot();
                    oldRoot->LoadStubs(true);
                    ds.Edit(root);
                    root->Assign(oldRoot);
                    ds.Post();
                    // Stays 0 if the clone throws, as the assignment is then never reached.
                    salvaged = root->CloneAllChildrenFrom(oldRoot, true);
                    ds.RebuildRef();
                }
            } catch (const std::exception&) {
                // Nothing more can be read.
            }
        }
        QFile::remove(copy);
    }
    platform::reportWarning(QStringLiteral("用户数据文件已损坏，已重建（恢复 %1 行），原文件已另存备份：").arg(salvaged)
        + FFileName);
}

bool TUserDataHandler::SaveData()
{
    TSFDataSet& ds = sdUser();
    if (!ds.Active() || ds.ReadOnly())
        return false;
    if (FNeedBackupBeforSave)
        TakeBackup();
    const bool saved = ds.Save();
    // The id changes whatever Save() returned, so a new id is no proof that the file was written.
    RenewVersion();
    return saved;
}

// Gives null for an inactive dataset. On a writable one an existing root is stamped with the edit
// time at each call, so calling this merely to read the root changes data; a new root gets only
// its creation time.
TSFRowItem* TUserDataHandler::ForceRoot()
{
    TSFDataSet& ds = sdUser();
    if (!ds.Active())
        return nullptr;
    if (TSFRowItem* root = ds.SFRoot()) {
        if (!ds.ReadOnly()) {
            ds.Edit(root);
            root->SetPropAsFloat(Fields().DataRoot.LastEditTime, UserNowAsDateTime());
            ds.Post();
        }
        root->LoadStubs(false);
        root->LoadAggFieldsStubs(false);
        return root;
    }
    TSFRowItem* root = ds.CreateRoot(Class(UserClass::DataRoot));
    ds.Edit(root);
    root->SetPropAsFloat(Fields().DataRoot.CreateTime, UserNowAsDateTime());
    ds.Post();
    return root;
}

// Walks depth first and returns the first match in tree order, so with duplicate codes the earlier
// row wins. Codes are compared without regard to case, and an empty code finds nothing.
TSFRowItem* TUserDataHandler::FindObject(
    const QString& bh, const QList<TDeGljKind>& kinds, bool ignoreDeFx, const QString& groupName)
{
    TSFDataSet& ds = sdUser();
    TSFRowItem* root = ds.Active() ? ds.SFRoot() : nullptr;
    if (!root || bh.isEmpty())
        return nullptr;
    const user_schema::TFields& fs = Fields();
    const std::function<TSFRowItem*(TSFRowItem*)> walk = [&](TSFRowItem* parent) -> TSFRowItem* {
        if (parent->Count() == 0)
            parent->LoadStubs(false);
        for (int i = 0; i < parent->Count(); ++i) {
            TSFRowItem* row = parent->GetChildren(i);
            if (IsClass(row, UserClass::Glj)) {
                if (row->GetPropAsString(fs.Glj.Bh).compare(bh, Qt::CaseInsensitive) == 0)
                    return row;
                // Glj rows end the walk: whatever lies below them is not searched.
                continue;
            }
            if (IsClass(row, UserClass::DeFx)) {
                if (row->GetPropAsString(fs.DeFx.Bh).compare(bh, Qt::CaseInsensitive) == 0)
                    return row;
                continue;
            }
            if (IsClass(row, UserClass::De)) {
                if (kinds.contains(TDeGljKind(row->GetPropAsInteger(fs.De.Kind))))
                    continue;
                if (row->GetPropAsString(fs.De.Bh).compare(bh, Qt::CaseInsensitive) == 0)
                    return row;
                // Leaves out everything below this De row, not just its DeFx rows.
                if (ignoreDeFx)
                    continue;
            } else if (IsClass(row, UserClass::Ml) && !groupName.isEmpty()
                && row->GetPropAsString(fs.Ml.Mc) != groupName) {
                // The name is tested on every Ml met, nested ones included: with group "A", an Ml
                // "B" inside "A" is skipped together with its rows. Rows that lie outside any Ml
                // are still searched.
                continue;
            }
            if (TSFRowItem* found = walk(row))
                return found;
        }
        return nullptr;
    };
    return walk(root);
}

TSFRowItem* TUserDataHandler::FindGlj(const QString& bh, bool ignoreDeFx, const QString& groupName)
{
    return FindObject(bh, {dgkRg, dgkCl, dgkJx, dgkZc, dgkSb, dgkMm}, ignoreDeFx, groupName);
}

// Unlike FindObject() this matches De rows alone but descends into rows of every class, so a De
// nested below another De is found as well.
TSFRowItem* TUserDataHandler::FindDe(const QString& bh, const QString& groupName)
{
    TSFDataSet& ds = sdUser();
    TSFRowItem* root = ds.Active() ? ds.SFRoot() : nullptr;
    if (!root || bh.isEmpty())
        return nullptr;
    const user_schema::TFields& fs = Fields();
    const std::function<TSFRowItem*(TSFRowItem*)> walk = [&](TSFRowItem* parent) -> TSFRowItem* {
        if (parent->Count() == 0)
            parent->LoadStubs(false);
        for (int i = 0; i < parent->Count(); ++i) {
            TSFRowItem* row = parent->GetChildren(i);
            if (IsClass(row, UserClass::De) && row->GetPropAsString(fs.De.Bh).compare(bh, Qt::CaseInsensitive) == 0)
                return row;
            if (IsClass(row, UserClass::Ml) && !groupName.isEmpty() && row->GetPropAsString(fs.Ml.Mc) != groupName)
                continue;
            if (TSFRowItem* found = walk(row))
                return found;
        }
        return nullptr;
    };
    return walk(root);
}

// Merges by name: a top-level Ml without a namesake here is cloned whole, otherwise its De and Glj
// rows are matched one by one. Gives the number of rows added or changed, and 0 when either side
// is not open.
int TUserDataHandler::ImportFromFile(const QString& fileName)
{
    if (!sdUser().Active() || sdUser().ReadOnly())
        return 0;
    // The other library is read through a temporary copy: it is never rewritten or repaired.
    std::unique_ptr<TUserDataHandler> other = Create(fileName, true, FTempPath);
    TSFRowItem* otherRoot = other->sdUser().Active() ? other->sdUser().SFRoot() : nullptr;
    if (!otherRoot)
        return 0;
    TSFDataSet& ds = sdUser();
    const user_schema::TFields& fs = Fields();
    const user_schema::TFields& ofs = other->Fields();
    otherRoot->LoadStubs(false);
    int count = 0;
    for (int i = 0; i < otherRoot->Count(); ++i) {
        TSFRowItem* ml = otherRoot->GetChildren(i);
        if (!other->IsClass(ml, UserClass::Ml))
            continue;
        // Asked for inside the loop, so the edit time is stamped only if the other library has an
        // Ml to import; the call also loads the root's children, which the name search below
        // needs.
        TSFRowItem* root = ForceRoot();
        TSFRowItem* own = nullptr;
        for (int j = 0; j < root->Count() && !own; ++j)
            if (IsClass(root->GetChildren(j), UserClass::Ml)
                && root->GetChildren(j)->GetPropAsString(fs.Ml.Mc) == ml->GetPropAsString(ofs.Ml.Mc))
                own = root->GetChildren(j);
        ml->LoadStubs(true);
        if (!own) {
            count += root->CloneItemFrom(root->Count(), ml, true);
            continue;
        }
        own->LoadStubs(false);
        for (int k = 0; k < ml->Count(); ++k) {
            TSFRowItem* row = ml->GetChildren(k);
            const bool isDe = other->IsClass(row, UserClass::De);
            const bool isGlj = other->IsClass(row, UserClass::Glj);
            if (!isDe && !isGlj)
                continue;
            // De rows match by Mc, Glj rows by Mc and Gg together, so equal Mc with Gg "10" and
            // "12" stay two rows. Rows added earlier in this run take part, so a second row with
            // the same key updates the first.
            TSFRowItem* match = nullptr;
            for (int j = 0; j < own->Count() && !match; ++j) {
                TSFRowItem* mine = own->GetChildren(j);
                if (isDe && IsClass(mine, UserClass::De)
                    && mine->GetPropAsString(fs.De.Mc) == row->GetPropAsString(ofs.De.Mc))
                    match = mine;
                if (isGlj && IsClass(mine, UserClass::Glj)
                    && mine->GetPropAsString(fs.Glj.Mc) == row->GetPropAsString(ofs.Glj.Mc)
                    && mine->GetPropAsString(fs.Glj.Gg) == row->GetPropAsString(ofs.Glj.Gg))
                    match = mine;
            }
            if (!match) {
                own->CloneItemFrom(own->Count(), row, true);
                // Counts one for the row whatever it holds, whereas a whole new Ml adds the number
                // that CloneItemFrom() returns.
                ++count;
                continue;
            }
            if (UserRowSignature(match) == UserRowSignature(row))
                continue; // identical rows are left alone
            ds.Edit(match);
            match->Assign(row, {}, true);
            ds.Post();
            if (isDe) {
                // The old children go first; otherwise the cloned ones would be added beside them
                // and the De would hold both sets.
                match->ClearItems();
                match->CloneAllChildrenFrom(row, true);
            }
            ++count;
        }
    }
    return count;
}
