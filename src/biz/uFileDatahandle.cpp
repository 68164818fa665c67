// The pricing project: life, opening, saving, the cloud-cache side file, the file identity and
// the project-wide values of the project group.
#include "uFileDatahandle.h"

#include "uDiagnostics.h"
#include "uFileDataHelper.h"
#include "uFileDataInitHelper.h"
#include "uFileHelpers.h"
#include "uFileSystem.h"
#include "uIniFile.h"

#include <QFileInfo>

using file_schema::ClassId;

namespace {

// Shared by creation and opening, so the user sees one message whether the file is missing, can't
// be read or lacks its key rows.
const QString OpenFailedText = QStringLiteral("文件打开失败！");

// The names become a path part in FileName(). A value outside the three cases gives an empty text.
QString CloudSpaceName(TCloudSpace space)
{
    switch (space) {
    case TCloudSpace::csInbox:
        return QStringLiteral("收件箱");
    case TCloudSpace::csPersonal:
        return QStringLiteral("个人空间");
    case TCloudSpace::csProject:
        return QStringLiteral("项目文件");
    }
    return {};
}

// Turns a refused save into the sentence that SaveFile shows to the user.
QString SaveRefusalText(TSFDataSet::TSaveResult result)
{
    switch (result) {
    case TSFDataSet::TSaveResult::RefusedPendingWork:
        return QStringLiteral("工程文件还有未完成的编辑或计算，不能保存。");
    case TSFDataSet::TSaveResult::RefusedReadOnly:
        return QStringLiteral("工程文件以只读方式打开，不能保存。");
    case TSFDataSet::TSaveResult::NotActive:
        return QStringLiteral("工程文件没有打开，不能保存。");
    default:
        return {};
    }
}

} // namespace

namespace {

// The open projects by their datasets, so that a row finds its project. Main thread only.
QHash<const TSFDataSet*, TFileDataHandler*>& ProjectsByDataSet()
{
    // A function-local static exists from the first call on, so it is ready for the first
    // project's constructor.
    static QHash<const TSFDataSet*, TFileDataHandler*> projects;
    return projects;
}

} // namespace

// Gives null for a null row, for a row without a dataset, and for a dataset whose project is not
// in the table, because QHash::value falls back to a null pointer.
TFileDataHandler* TFileDataHandler::FileDataOfRow(const TSFRowItem* row)
{
    const TSFDataSet* ds = row ? row->SFOwner() : nullptr;
    return ds ? ProjectsByDataSet().value(ds) : nullptr;
}

// The dataset is entered in the table before the lists and the edit checker are made, so that
// FileDataOfRow already works while they are built. A template's name is not taken as the database
// name, as a later save would otherwise aim at the template. Nothing is opened here; DoInnCreate
// or InitData does that.
TFileDataHandler::TFileDataHandler(const TFileDataHandlerParams& params)
    : FSysService(params.SysService)
    , FRegistry(params.Registry ? params.Registry : &TFileDataImpRegistry::Instance())
{
    GljHzInTc = false;
    ProjectsByDataSet().insert(&sdFile(), this);
    FDataFileIntf = std::make_shared<TFDDataFileAdapter>(*this);
    FDataImpList = std::make_unique<TbizDataImpList>(this);
    FDataEditorList = std::make_unique<TbizDataEditorList>(this);
    FDataEditChecker = std::make_shared<TbizDataEditCheckContainer>(this);
    if (!params.IsTemplate)
        sdFile().DatabaseName = params.FileName;
    if (params.AsReadOnly)
        sdFile().SetReadOnly(true);
    if (params.InMemory)
        sdFile().Options.Include(sfoMemory);
    HookDataSetEvents(params.OpenProgress);
}

// The order matters. The helpers built on this project go first, OnClosed runs while the dataset
// is still there, and the table entry goes last, so that rows can find their project while the
// dataset closes. An exception from closing is reported and not passed on, since one leaving a
// destructor would end the program.
TFileDataHandler::~TFileDataHandler()
{
    FDataEditChecker.reset();
    FDataEditorList.reset();
    FDataImpList.reset();
    if (OnClosed)
        OnClosed(*this);
    BizExtData.reset();
    try {
        if (sdFile().Active())
            sdFile().Close();
    } catch (const std::exception& e) {
        platform::reportError(QString::fromUtf8(e.what()));
    }
    FQtGc = nullptr;
    FGljRoot = nullptr;
    FSysService.reset();
    ProjectsByDataSet().remove(&sdFile());
}

// The callbacks capture this, so they are valid only as long as the project lives. OnFinishCalc is
// tested when a task finishes, not here, so a host may set it after construction.
void TFileDataHandler::HookDataSetEvents(const std::function<void(int)>& openProgress)
{
    TSFDataSet& ds = sdFile();
    ds.OnOpenProgress = openProgress;
    ds.Tasks().OnFinishTask = [this] {
        if (OnFinishCalc)
            OnFinishCalc(*this);
    };
    // The id is handled by the project before the host hears of it. The host gets it as text: 12
    // arrives as "ID:12".
    ds.OnReadCustomId = [this](int32_t customId, uint16_t) {
        AfterReadCustomId(customId);
        NotifyHost([&](IHostFileNotify& host) {
            host.NotifyCustomIdRead(FDataFileIntf.get(), QStringLiteral("ID:") + QString::number(customId));
        });
        return true;
    };
    ds.OnWriteCustomId = [this](int32_t& customId, uint16_t&) { customId = FModulesID; };
    // Runs while the row still exists, so that no diagnostic is left pointing to a removed row.
    ds.BeforeRemoveItem
        = [this](TSBaseRowItem* row) { FCalcDiagnostics.RemoveRow(static_cast<TSFRowItem*>(row)); };
}

// A host is told only if the service object also implements IHostFileNotify. Without a service the
// cast gives null and the call does nothing. The callback runs before this returns, so callers may
// capture by reference.
void TFileDataHandler::NotifyHost(const std::function<void(IHostFileNotify&)>& notify)
{
    if (auto* host = dynamic_cast<IHostFileNotify*>(FSysService.get()))
        notify(*host);
}

// An empty name is refused even when overwriting is allowed; an existing file is refused only when
// it isn't.
void TFileDataHandler::CheckNewFileName(const QString& fileName, bool overwrite)
{
    if (fileName.isEmpty())
        throw Exception(QStringLiteral("Invalid DatabaseName!"));
    if (!overwrite && platform::fileSystem().exists(fileName))
        throw Exception(QStringLiteral("文件已存在：") + fileName);
}

void TFileDataHandler::DoInnCreate(bool overwrite)
{
    (void)overwrite;
    // The name is copied first because DatabaseName is cleared further down and set again after
    // the open. The key rows can be located only once the skeleton is built.
    TSFDataSet& ds = sdFile();
    const QString fileName = ds.DatabaseName;
    InitCalcAndImps();
    ds.Options.Include(sfoUnExistsCreate);
    // The new database is made apart from the file and takes its name before the first save,
    // so that a file being replaced stays as it was until that save succeeds.
    ds.DatabaseName.clear();
    if (!ds.Open())
        throw Exception(OpenFailedText);
    ds.DatabaseName = fileName;
    FIsOpendFromSavedFile = false;
    FIsNewFile = true;
    if (!ds.SFRoot())
        TFileDataInitHelper(*this).BuildFileDatabase();
    LocateKeyRows();
    CreateCsXmImp();
    // The new file carries the program's version from its creation on.
    FFileDataImp->StampNewFile();
}

// Opens a project file or starts from a template; an already active dataset is refused. The
// calculation and the slot objects are set up before the open, the key rows are located after it,
// and only then come the upgrade, the host's notice and the business objects, which need those
// rows. Every failure to open ends in an exception.
void TFileDataHandler::InitData(const QString& fileName, bool isTemplate)
{
    TSFDataSet& ds = sdFile();
    if (ds.Active())
        throw Exception(QStringLiteral("Assertion failure"));
    FIsNewFile = isTemplate;
    InitCalcAndImps();
    if (!isTemplate)
        ds.DatabaseName = fileName;
    bool opened = false;
    if (isTemplate) {
        opened = ds.OpenFromTemplate(fileName);
    } else {
        // A missing file is an open failure, not a new database.
        ds.Options.Exclude(sfoUnExistsCreate);
        if (!platform::fileSystem().exists(fileName))
            throw Exception(OpenFailedText);
        // The check comes before Open, because the read-only state has to be set by then. A
        // project that was asked for as read-only skips it and gives no warning.
        if (!ds.ReadOnly() && IsFileInUse(fileName)) {
            // Another program holds the file: it is opened read-only, and the user is told.
            ds.SetReadOnly(true);
            platform::reportWarning(QStringLiteral("文件正在被其他程序使用，已以只读方式打开：") + fileName);
        }
        opened = ds.Open();
        FIsOpendFromSavedFile = platform::fileSystem().exists(fileName);
    }
    if (!opened)
        throw Exception(OpenFailedText);
    LocateKeyRows();
    // LocateKeyRows doesn't report a wrong structure, it just leaves the pointers null, so the
    // result is tested here. The pointers are cleared before Close, since the rows they refer to
    // don't outlive it.
    if (!ds.SFRoot() || !DataRoot() || !FQtGc || !FGljRoot) {
        FQtGc = nullptr;
        FGljRoot = nullptr;
        ds.Close();
        throw Exception(OpenFailedText);
    }
    CreateCsXmImp();
    AfterOpenData();
    NotifyHost([&](IHostFileNotify& host) { host.NotifyFileOpened(FDataFileIntf.get()); });
    InitBizObjects();
}

void TFileDataHandler::InitUtilityNode()
{
    ::InitUtilityNode(*this);
}

// Finds the rows that much of this class reads through FQtGc and FGljRoot. Both are cleared at the
// start and set together only after every test has passed, so they are either both valid or both
// null.
void TFileDataHandler::LocateKeyRows()
{
    FQtGc = nullptr;
    FGljRoot = nullptr;
    TSFDataSet& ds = sdFile();
    if (!ds.SFRoot())
        return;
    InitUtilityNode();
    TSFRowItem* dataRoot = DataRoot();
    if (!dataRoot || dataRoot->SFClassDef() != Class(ClassId::DataRoot))
        return;
    // The children may not be loaded yet, so a count of 0 is no proof of an empty data root; only
    // the count after loading decides.
    if (dataRoot->Count() == 0)
        dataRoot->LoadStubs(false);
    if (dataRoot->Count() < 2)
        return;
    TSFRowItem* qtGc = dataRoot->GetChildren(0);
    TSFRowItem* gljRoot = dataRoot->GetChildren(1);
    if (qtGc->SFClassDef() != Class(ClassId::QtGc) || gljRoot->SFClassDef() != Class(ClassId::GljLb))
        return;
    FQtGc = qtGc;
    FGljRoot = gljRoot;
    FGljRoot->LoadStubs(false);
    for (TSFRowItem* node : ProjectNodes()) {
        // DwGc rows get only their aggregate fields here, not their children.
        if (node->SFClassDef() != Class(ClassId::DwGc))
            node->LoadChildrenStubs(false);
        node->LoadAggFieldsStubs(false);
    }
}

// Lists the group first, then each DxGc row directly followed by its DwGc rows. With two DxGc rows
// A and B, where A holds a1 and a2, the order is group, A, a1, a2, B. Children of other classes
// are passed over, and without a group row the list is empty.
std::vector<TSFRowItem*> TFileDataHandler::ProjectNodes()
{
    std::vector<TSFRowItem*> nodes;
    if (!FQtGc)
        return nodes;
    nodes.push_back(FQtGc);
    for (int i = 0; i < FQtGc->Count(); ++i) {
        TSFRowItem* dxGc = FQtGc->GetChildren(i);
        if (dxGc->SFClassDef() != Class(ClassId::DxGc))
            continue;
        nodes.push_back(dxGc);
        for (int j = 0; j < dxGc->Count(); ++j)
            if (dxGc->GetChildren(j)->SFClassDef() == Class(ClassId::DwGc))
                nodes.push_back(dxGc->GetChildren(j));
    }
    return nodes;
}

// FQdImp may be absent and is tested; the other objects are used directly and must be in place by
// now.
void TFileDataHandler::InitBizObjects()
{
    FGcZFybImp->InitDict();
    FFbImp->UpdateGclMxFields();
    if (FQdImp)
        FQdImp->UpdateGclMxFields();
    FDeImp->UpdateGclMxFields();
    FFxGljImp->UpdateGclMxFields();
}

void TFileDataHandler::AfterOpenData()
{
    // InitData sets FIsNewFile for a template, so only saved files go through the upgrade.
    if (!FIsNewFile)
        UpgradeData();
    Class(ClassId::Fyh)->SkipLog = true;
}

// Saves the project, under the cloud cache path if there is one that differs from the current
// name. Queued calculations come first, then the version stamp, then the write, so that the file
// holds both. On failure the old name is restored, the error is reported and false is returned.
// The edit tag and the cloud notice follow only after a successful save.
bool TFileDataHandler::SaveFile()
{
    TSFDataSet& ds = sdFile();
    const QString oldName = ds.DatabaseName;
    bool moved = false;
    if (FCloudFileInfo) {
        const QString cachePath = FCloudFileInfo->CachePath();
        // Compared without regard to case, so a path that differs only in capitals counts as the
        // same file and isn't treated as a move.
        if (!cachePath.isEmpty() && cachePath.compare(ds.DatabaseName, Qt::CaseInsensitive) != 0) {
            try {
                platform::fileSystem().makeDirectories(QFileInfo(cachePath).absolutePath());
            } catch (const std::exception& e) {
                platform::reportError(QString::fromUtf8(e.what()));
                return false;
            }
            ds.DatabaseName = cachePath;
            moved = true;
        }
    }
    QString failure;
    try {
        // Calculations still queued are finished first: the file keeps calculated values.
        if (ds.Active() && ds.HaveUnFinishedTask())
            ds.ProcessTasks();
        // The program's version stamp goes into every save.
        if (ds.Active() && !ds.ReadOnly())
            FFileDataImp->StampVersion();
        const TSFDataSet::TSaveResult result = ds.SaveToDatabase();
        if (result != TSFDataSet::TSaveResult::Saved && result != TSFDataSet::TSaveResult::NothingToSave)
            failure = SaveRefusalText(result);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Tests for null, not for empty: an exception with an empty message still leaves a non-null
    // text and counts as a failure.
    if (!failure.isNull()) {
        if (moved)
            ds.DatabaseName = oldName;
        platform::reportError(failure);
        return false;
    }
    // Set after the save because CloudIniName needs the file to exist, and by then DatabaseName is
    // the path just written, so the tag lands beside the right file.
    SetCloudCacheEditTag(true);
    FIsOpendFromSavedFile = true;
    if (moved && FSysService) {
        if (std::shared_ptr<ICloudFileService> cloud = FSysService->GetCloudFileService())
            cloud->CachedFileSaved(nullptr);
    }
    return true;
}

// ---- cloud cache side file

QString TFileDataHandler::CloudIniName() const
{
    const QString name = sdFile().DatabaseName;
    if (!FCloudFileInfo || name.isEmpty() || !platform::fileSystem().exists(name))
        return {};
    return name + QStringLiteral(".ini");
}

bool TFileDataHandler::SetCloudCacheEditTag(bool value)
{
    const QString ini = CloudIniName();
    // A non-empty ini name already implies that FCloudFileInfo is set, so its Id can be read here.
    if (ini.isEmpty() || FCloudFileInfo->Id().isEmpty())
        return false;
    try {
        TIniFile file = TIniFile::Load(ini);
        // Loading, changing and saving the ini touches this one key; the rest of the loaded
        // content is written back with it.
        file.SetValue(u"FileInfo", u"CacheNotSaved", value ? QStringLiteral("1") : QStringLiteral("0"));
        file.Save(ini);
        return true;
    } catch (const std::exception& e) {
        platform::reportWarning(QString::fromUtf8(e.what()));
        return false;
    }
}

// Reads "1" or "true" in any case as set. A missing side file, another value or a read error all
// give false, the last without a message.
bool TFileDataHandler::FindCloudCachedEditedTag()
{
    const QString ini = CloudIniName();
    if (ini.isEmpty() || !platform::fileSystem().exists(ini))
        return false;
    try {
        const QString value = TIniFile::Load(ini).Value(u"FileInfo", u"CacheNotSaved").trimmed();
        return value == QStringLiteral("1") || value.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool TFileDataHandler::RemoveCloudCachedEditedTag()
{
    const QString ini = CloudIniName();
    if (ini.isEmpty() || !platform::fileSystem().exists(ini))
        return false;
    try {
        TIniFile file = TIniFile::Load(ini);
        file.RemoveKey(u"FileInfo", u"CacheNotSaved");
        file.Save(ini);
        return true;
    } catch (const std::exception& e) {
        platform::reportWarning(QString::fromUtf8(e.what()));
        return false;
    }
}

// ---- file identity

QString TFileDataHandler::GetSaveFileFilter() const
{
    return QStringLiteral("筑衡计价工程文件(*.kys)|*.kys");
}

QString TFileDataHandler::GetDefaultFileExt() const
{
    return QStringLiteral(".kys");
}

QString TFileDataHandler::GetDefaultFileName()
{
    QString name = FQtGc ? FQtGc->GetPropAsString(Fields().QtGc.Mc) : QString();
    // Commas and null characters are taken out, so a group named "A,B" suggests "AB.kys". Without
    // a group row only the extension is left.
    name.remove(QChar(u',')).remove(QChar(0));
    return name + GetDefaultFileExt();
}

// For a cloud file this is a text for display, not a path that can be opened. Parent P, the
// personal space, folder F and name N give "@P\个人空间\F\N". Empty parent and folder parts are left
// out, and a folder already ending in a backslash gets no second one.
QString TFileDataHandler::FileName()
{
    if (!FCloudFileInfo)
        return sdFile().DatabaseName;
    QString text = QStringLiteral("@");
    const QString parent = FCloudFileInfo->ParentName();
    if (!parent.isEmpty())
        text += parent + u'\\';
    text += CloudSpaceName(FCloudFileInfo->Space()) + u'\\';
    const QString folder = FCloudFileInfo->Folder();
    if (!folder.isEmpty())
        text += folder.endsWith(u'\\') ? folder : folder + u'\\';
    return text + FCloudFileInfo->Name();
}

QString TFileDataHandler::Title()
{
    return FQtGc ? FQtGc->GetPropAsString(Fields().QtGc.Mc) : QString();
}

// True only for the jgk13Qd kind, and then unless the marker file exists in the temp folder. If
// the path service or the folder is missing, the answer stays true.
bool TFileDataHandler::IsPublicZtb()
{
    if (JjGf() != jgk13Qd)
        return false;
    std::shared_ptr<IPathService> paths = FSysService ? FSysService->GetPathService() : nullptr;
    IPathPtr temp = paths ? paths->MyTempPath() : nullptr;
    if (temp && temp->Exists() && platform::fileSystem().exists(temp->FileName(QStringLiteral("非公开招投标.txt"))))
        return false;
    return true;
}

IbizDataEditCheckContainer* TFileDataHandler::DataEditCheckContainer() const
{
    return dynamic_cast<IbizDataEditCheckContainer*>(FDataEditChecker.get());
}

// ---- values of the project group

TSFRowField* TFileDataHandler::QtGcFieldByName(const QString& name) const
{
    return Class(ClassId::QtGc)->GetFieldByName(name);
}

// The default applies only when the group row or the field is missing. A field that exists returns
// its stored value, 0 included.
int TFileDataHandler::QtGcInt(TSFRowField* field, int defaultValue)
{
    return FQtGc && field ? FQtGc->GetPropAsInteger(field) : defaultValue;
}

bool TFileDataHandler::QtGcBool(TSFRowField* field)
{
    return FQtGc && field && FQtGc->GetPropAsBoolean(field);
}

TJjGfKind TFileDataHandler::JjGf()
{
    return TJjGfKind(QtGcInt(Fields().QtGc.JjGf));
}

int TFileDataHandler::JsFs()
{
    return QtGcInt(Fields().QtGc.JsFs, 1);
}

TFileWorkKind TFileDataHandler::WorkKind()
{
    return TFileWorkKind(QtGcInt(Fields().QtGc.WorkKind));
}

TZhDjKind TFileDataHandler::ZhDjKind()
{
    return TZhDjKind(QtGcInt(Fields().QtGc.ZhDjKind));
}

bool TFileDataHandler::ZhDjOnDe()
{
    return QtGcBool(Fields().QtGc.ZhDjOnDe);
}

bool TFileDataHandler::PrecControl()
{
    // ZhDjOnDe switches precision control on by itself, whatever the group's own flag says.
    return ZhDjOnDe() || QtGcBool(Fields().QtGc.PrecControl);
}

bool TFileDataHandler::FullPrecision()
{
    return QtGcBool(Fields().QtGc.NoAnyTrunc);
}

int TFileDataHandler::SpecialZtbVer()
{
    return QtGcInt(Fields().QtGc.QdGf);
}

int TFileDataHandler::QdGf()
{
    return QtGcInt(Fields().QtGc.QdGf);
}

// Maps the file's kind to the kind its quotas follow. For jgk13Qd the DeGf field decides, and 0
// there means jgk2kDe; jgk18GlQd becomes jgk18GlDe; other kinds stand for themselves.
TJjGfKind TFileDataHandler::DeGf()
{
    const TJjGfKind jjGf = JjGf();
    if (jjGf == jgk13Qd) {
        const int deGf = QtGcInt(Fields().QtGc.DeGf);
        return deGf == 0 ? jgk2kDe : TJjGfKind(deGf);
    }
    return jjGf == jgk18GlQd ? jgk18GlDe : jjGf;
}

int TFileDataHandler::BsState()
{
    return QtGcInt(QtGcFieldByName(QStringLiteral("BsZt")));
}

int TFileDataHandler::JgState()
{
    return QtGcInt(QtGcFieldByName(QStringLiteral("JgZt")));
}

int TFileDataHandler::JsState()
{
    return QtGcInt(QtGcFieldByName(QStringLiteral("JsZt")));
}

QString TFileDataHandler::PrjTemplateGroupName()
{
    return ::GetMbFl(*this);
}

QString TFileDataHandler::WorkKindName()
{
    if (!FQtGc)
        return {};
    // A state name wins over everything below, the prefix included. Otherwise the bid files, the
    // QdGf value 13 or the work kind decide, in that order. A file with a work kind name X and a
    // version accepted by IsSlQdZtbVer reads "水务X".
    const QString stateName = SbShStateName(TSbShState(BsState()));
    if (!stateName.isEmpty())
        return stateName;
    QString name;
    TSFRowItem* zbFiles = FQtGc->QueryAggObj(Fields().QtGc.ZbFiles);
    if (!IsQdMode() && zbFiles && zbFiles->Count() > 0)
        name = QStringLiteral("投标");
    else if (IsQdMode() && QdGf() == 13)
        name = QStringLiteral("工程总承包");
    else
        name = FileWorkKindName(WorkKind());
    if (IsSlQdZtbVer(SpecialZtbVer()))
        name = QStringLiteral("水务%1").arg(name);
    return name;
}

bool TFileDataHandler::IsQdMode()
{
    const TJjGfKind jjGf = JjGf();
    return jjGf == jgk13Qd || jjGf == jgk18GlQd;
}

bool TFileDataHandler::IsGlQdFile()
{
    return JjGf() == jgk18GlQd;
}

bool TFileDataHandler::IsQtHy()
{
    return QtGcBool(Fields().QtGc.IsQtHy);
}

int TFileDataHandler::FindCalcMode()
{
    // Asked for by the rounding rules of nearly every calculated value: read from the group row
    // located at open rather than searched for under the data root each time.
    if (!FQtGc)
        return ::FindCalcMode(*this);
    // Reads the raw PrecControl field, not PrecControl(), which also takes ZhDjOnDe into account;
    // the two can differ.
    const file_schema::TQtGcFields& g = Fields().QtGc;
    return CalcModeOf(FQtGc->GetPropAsBoolean(g.NoAnyTrunc), FQtGc->GetPropAsBoolean(g.PrecControl),
        int(FQtGc->GetPropAsInteger(g.TruncGljDjDigit)));
}

TSFRowItem* TFileDataHandler::ProjectAncestor(TSFRowItem* row, ClassId id)
{
    return row ? row->GetAncestorOf(Class(id), true) : nullptr;
}

// A kind set in FCurPrjKind takes precedence. With 0 there, the current node's own Kind is used if
// it is a DwGc row; otherwise the result is 0.
int TFileDataHandler::CurPrjKind()
{
    if (FCurPrjKind != 0)
        return FCurPrjKind;
    if (FCurPrjNode && FCurPrjNode->SFClassDef() == Class(ClassId::DwGc))
        return FCurPrjNode->GetPropAsInteger(Fields().DwGc.Kind);
    return 0;
}

// A null row, or one without a DwGc ancestor, gives 0, the same as a stored 0.
int TFileDataHandler::JfMs(TSFRowItem* row)
{
    TSFRowItem* dwGc = ProjectAncestor(row, ClassId::DwGc);
    return dwGc ? dwGc->GetPropAsInteger(Fields().DwGc.JfMs) : 0;
}
