// The file-level operations of a pricing project.
#include "uFileDataImp.h"

#include "uAppVersion.h"
#include "uFileDataHelper.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uQdMerger.h"
#include "uBizDataRegistry.h"
#include "uRowFieldByName.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"
#include "uException.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>

#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

using file_schema::ClassId;

namespace file_imp {

// Attached tender files larger than this are not parsed for the other-industry mark.
constexpr qsizetype FiMaxZbXmlBytes = qsizetype(64) * 1024 * 1024;
const QString FiQtHyRootName = QStringLiteral("其他行业工程施工价格清单");

// One field value of an edit; the field is found by name in the row's class.
struct FiTVal {
    enum Kind { Str, Int, Bool, Float };
    const char* Name;
    Kind K;
    QString S;
    // Int and Bool values travel as a double, which holds every 32-bit int exactly, so int(v.N)
    // gives the same number back; a Bool is 1.0 or 0.0. S is used by Str alone.
    double N = 0;
};
FiTVal FiS(const char* name, const QString& v) { return {name, FiTVal::Str, v, 0}; }
FiTVal FiI(const char* name, int v) { return {name, FiTVal::Int, {}, double(v)}; }
FiTVal FiB(const char* name, bool v) { return {name, FiTVal::Bool, {}, v ? 1.0 : 0.0}; }
FiTVal FiD(const char* name, double v) { return {name, FiTVal::Float, {}, v}; }

bool FiDiffers(TSFRowItem* row, TSFRowField* f, const FiTVal& v)
{
    switch (v.K) {
    case FiTVal::Str:
        return row->GetPropAsString(f) != v.S;
    case FiTVal::Int:
        return row->GetPropAsInteger(f) != int(v.N);
    case FiTVal::Bool:
        return row->GetPropAsBoolean(f) != (v.N != 0);
    case FiTVal::Float:
        // Compared without a tolerance, so the smallest rounding difference counts as a change and
        // starts an edit.
        return row->GetPropAsFloat(f) != v.N;
    }
    return false;
}

// Writes the values in one edit, entered only when one of them differs; true when it posted.
bool FiSetValues(TSFDataSet& ds, TSFRowItem* row, std::initializer_list<FiTVal> values, bool always = false)
{
    if (!row)
        return false;
    // `always` starts the edit even when the values already match; callers use it for rows they
    // have just added, among others. A name the row's class lacks is passed over here and in the
    // write loop, so one list can serve rows of different classes.
    bool differs = always;
    for (const FiTVal& v : values)
        if (TSFRowField* f = row_field::Field(row, v.Name); f && FiDiffers(row, f, v))
            differs = true;
    // A false result covers both an unchanged row and an edit that was refused.
    if (!differs || !ds.Edit(row))
        return false;
    for (const FiTVal& v : values) {
        TSFRowField* f = row_field::Field(row, v.Name);
        if (!f)
            continue;
        switch (v.K) {
        case FiTVal::Str:
            row->SetPropAsString(f, v.S);
            break;
        case FiTVal::Int:
            row->SetPropAsInteger(f, int(v.N));
            break;
        case FiTVal::Bool:
            row->SetPropAsBoolean(f, v.N != 0);
            break;
        case FiTVal::Float:
            row->SetPropAsFloat(f, v.N);
            break;
        }
    }
    ds.Post();
    return true;
}

bool FiIsBlank(const TSFRowItem* row)
{
    return row->RowState().Has(rsBlank);
}

bool FiIsOf(TFileDataHandler& fd, TSFRowItem* row, ClassId id)
{
    return row && row->SFClassDef() == fd.Class(id);
}

// Looks at direct children in list order; a null row gives null, so optional rows can be passed
// straight in.
TSFRowItem* FiFirstChildOf(TFileDataHandler& fd, TSFRowItem* row, ClassId id)
{
    for (int i = 0; row && i < row->Count(); ++i)
        if (FiIsOf(fd, row->GetChildren(i), id))
            return row->GetChildren(i);
    return nullptr;
}

// Without `create` an object that does not exist yet gives null and stays absent, which suits
// plain reading; with it the row gets one. A class that lacks the field gives null either way.
TSFRowItem* FiAgg(TSFRowItem* row, const char* name, bool create = false)
{
    if (!row_field::Field(row, name))
        return nullptr;
    return create ? row->GetAggObjByName(QString::fromLatin1(name)) : row->QueryAggObjByName(QString::fromLatin1(name));
}

// The first template of a project row's FyMb list; null when it has none.
TSFRowItem* FiFirstFyMb(TFileDataHandler& fd, TSFRowItem* gcRow)
{
    TSFRowItem* list = FiAgg(gcRow, "FyMb");
    for (int i = 0; list && i < list->Count(); ++i)
        if (FiIsOf(fd, list->GetChildren(i), ClassId::FyMbb))
            return list->GetChildren(i);
    return nullptr;
}

// `v` is not newer than `limit`.
bool FiAtMost(const QString& v, const char* limit)
{
    return !IsNewerVersion(v, QString::fromLatin1(limit));
}
bool FiNewer(const QString& v, const char* limit)
{
    return IsNewerVersion(v, QString::fromLatin1(limit));
}

// The categories of the overview with a given Lb.
TSFRowItem* FiFindCategory(TFileDataHandler& fd, TSFRowItem* gcGk, int lb)
{
    for (int i = 0; gcGk && i < gcGk->Count(); ++i) {
        TSFRowItem* row = gcGk->GetChildren(i);
        if (FiIsOf(fd, row, ClassId::GcGkLb) && row_field::Int(row, "Lb") == lb)
            return row;
    }
    return nullptr;
}

QString FiBlobText(TFileDataHandler& fd, TSFRowItem* row, TSFRowField* field)
{
    QString text;
    if (row && field)
        fd.sdFile().ReadBlobString(text, row, field);
    return text;
}

// Id is what AddGcGkXm matches existing items by: a changed Id makes upgraded files gain a second
// item beside the old one.
struct FiTGcGkItem {
    int Lb;
    const char* Id;
    const char* Mc;
    int BjKzXx;
    int Max;
};
// The items of the tender (2) and highest-price (3) categories; IsMust false, Min 0 for all.
const FiTGcGkItem FiGcGkItems[] = {
    {2, "#ZbZbr", "招标人", 1, 100},
    {2, "#ZbZbDlr", "招标人法定代表人或其授权人", 1, 20},
    {2, "#ZbZbDl", "工程造价咨询企业或招标代理机构", 1, 100},
    {2, "#ZbZbDlDlr", "工程造价咨询企业或招标代理机构法定代表人或其授权人", 1, 20},
    {2, "#ZbZbBzr", "编制人", 1, 20},
    {2, "#ZbZbBzSj", "编制时间", 4, 0},
    {2, "#ZbZbFhr", "复核人", 1, 20},
    {2, "#ZbZbFhSj", "复核时间", 4, 0},
    {2, "#ZbZbFw", "招标范围", 1, 125},
    {3, "#XjZbr", "招标人", 1, 100},
    {3, "#XjZbDlr", "招标人法定代表人或其授权人", 1, 100},
    {3, "#XjZbDl", "工程造价咨询企业或招标代理机构", 1, 100},
    {3, "#XjZbDlDlr", "工程造价咨询企业或招标代理机构法定代表人或其授权人", 1, 20},
    {3, "#XjZbBzr", "编制人", 1, 20},
    {3, "#XjZbBzSj", "编制时间", 4, 0},
    {3, "#XjZbFhr", "复核人", 1, 20},
    {3, "#XjZbFhSj", "复核时间", 4, 0},
    {3, "#ZgXj", "最高投标限价", 3, 0},
    {3, "#ZgXjDx", "最高投标限价大写", 3, 0},
    {3, "#ZgXjZjZb", "造价指标(元/m2)", 3, 0},
};

void FiAddItemsOf(TFileDataImp& imp, TSFRowItem* category, int lb, bool withZgXj)
{
    for (const FiTGcGkItem& item : FiGcGkItems) {
        if (item.Lb != lb)
            continue;
        const QString id = QString::fromUtf8(item.Id);
        // CheckGlZbGcGkItems adds these two itself, after looking at the module, so it passes
        // withZgXj as false.
        if (lb == 3 && !withZgXj && (id == QStringLiteral("#ZgXj") || id == QStringLiteral("#ZgXjDx")))
            continue;
        if (id == QStringLiteral("#ZgXjZjZb"))
            continue; // added last, after the module-dependent items
        imp.AddGcGkXm(category, id, QString::fromUtf8(item.Mc), item.BjKzXx, false, 0, item.Max);
    }
}

// The pairs of a comma text of name=value pairs.
QHash<QString, QString> FiParsePairs(const QString& text)
{
    QHash<QString, QString> pairs;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        // Cut at the first "=", so a value may hold further ones but never a comma: "Pro=a,Wh=b=c"
        // gives Pro "a" and Wh "b=c". Names are trimmed, values are not, a part without a name or
        // "=" is dropped, and a repeated name keeps its last value.
        const qsizetype eq = part.indexOf(u'=');
        if (eq > 0)
            pairs.insert(part.left(eq).trimmed(), part.mid(eq + 1));
    }
    return pairs;
}

} // namespace file_imp

using namespace file_imp;

// ---- names

QString TFileDataImp::ZtbZyGcLx(int ztbZy)
{
    // Indexed by ztbZy, so the order of the names is part of the meaning: 3 gives "市政工程-土建".
    // Position 0 is a filler, and numbers outside 1 to 18 give an empty text. New names belong at
    // the end.
    static const char* const names[] = {"", "房屋建筑与装饰工程", "通用安装工程", "市政工程-土建", "市政工程-安装",
        "城市轨道交通工程-土建", "城市轨道交通工程-安装", "园林绿化工程-种植", "园林绿化工程-养护", "仿古建筑工程",
        "房屋修缮工程", "民防工程", "市政管网工程-给水燃气管道工程", "水务工程", "水利土方工程", "水利泵站等工程",
        "水利水闸等工程", "水利护岸等工程", "水利安装工程"};
    if (ztbZy <= 0 || ztbZy >= int(std::size(names)))
        return {};
    return QString::fromUtf8(names[ztbZy]);
}

QString TFileDataImp::GcMbOfMbFl(const QString& mbFl)
{
    // Matched on the whole text. A group that is not listed gives an empty result, and
    // HandleUpgrade then leaves GcMb as it is.
    static const std::pair<const char*, const char*> table[] = {
        {"上海2016预算定额", "2016预算定额"},
        {"上海2000预算定额", "2000预算定额"},
        {"上海2010概算定额", "2010概算定额"},
        {"上海2020概算定额", "2020概算定额"},
        {"上海养护定额", "养护维修定额"},
        {"上海2013清单", "2013工程量清单"},
        {"2018全国公路清单", "2018全国公路清单"},
        {"2021估算指标", "2021估算指标"},
        {"水务招标模板", "水务招标"},
        {"水务招标", "水务招标"},
    };
    for (const auto& [from, to] : table)
        if (mbFl == QString::fromUtf8(from))
            return QString::fromUtf8(to);
    return {};
}

// ---- life

TFileDataImp::TFileDataImp(TFileDataHandler& fileData, ISysServicePtr sysService)
    : TFileDataImpBase(fileData)
    , FSys(sysService ? std::move(sysService) : fileData.SysService())
{
    // The task runner keeps a callback that points at this object, which is why the destructor
    // takes it off. There is one such slot per dataset: a second object on the same data would
    // replace the hook, and either destructor would clear it.
    FFileData.sdFile().Tasks().OnDispatchCalc = [this](TSBaseRowItem* row, uint16_t dispatchTag,
                                                    TCalcTaskClass calcClass, uint16_t calcTag, bool& postCalc) {
        return DoDispatchCalc(row, dispatchTag, calcClass, calcTag, postCalc);
    };
}

TFileDataImp::~TFileDataImp()
{
    FFileData.sdFile().Tasks().OnDispatchCalc = nullptr;
}

std::shared_ptr<IGcTemplates> TFileDataImp::Templates() const
{
    // Null without a system service; callers test the result before using it, and new ones must
    // too.
    return FSys ? FSys->GetGcTemplates() : nullptr;
}

TSFRowItem* TFileDataImp::FindFyMbFl(int kind, const QString& wh, const QString& gcLx)
{
    const QString gcMb = row_field::Text(FFileData.QtGc(), "GcMb");
    // The bill library is asked before the norm library and the first match wins; a reader that is
    // not there is skipped.
    for (const std::shared_ptr<ISysDataReader>& reader : {FFileData.QdDataReader(), FFileData.DeDataReader()})
        if (reader)
            if (TSFRowItem* found = reader->FindMatchedFyMbFlRow(TDeGljKind(kind), gcMb, wh, gcLx))
                return found;
    return nullptr;
}

// ---- version stamps

void TFileDataImp::StampNewFile()
{
    TSFRowItem* root = FFileData.Root();
    if (!root || FFileData.sdFile().ReadOnly())
        return;
    FiSetValues(FFileData.sdFile(), root, {FiS("CreateVersion", platform::AppVersion())});
    // In a file with no LastEditVersion yet, this records the first history row. HandleUpgrade
    // later reads that row's NewValue as the version the file started with.
    StampVersion();
}

void TFileDataImp::StampVersion()
{
    TSFRowItem* root = FFileData.Root();
    TSFDataSet& ds = FFileData.sdFile();
    if (!root || ds.ReadOnly())
        return;
    const QString version = platform::AppVersion();
    // Kept before the overwrite below, since it becomes OrigValue of the history row.
    const QString old = row_field::Text(root, "LastEditVersion");
    if (old == version && FiAgg(root, "HisVersions") && FiAgg(root, "HisVersions")->Count() > 0)
        return;
    FiSetValues(ds, root, {FiS("LastEditVersion", version)});
    // A stamp by the same version adds no history row, so the list grows by one for each change of
    // version.
    if (old == version)
        return;
    TSFRowItem* history = FiAgg(root, "HisVersions", true);
    if (!history)
        return;
    TSFRowItem* row = history->Add(FFileData.Class(ClassId::Version));
    FiSetValues(ds, row,
        {FiS("OrigValue", old), FiS("NewValue", version),
            FiS("SaveDateTime", QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))},
        true);
}

// ---- upgrade

void TFileDataImp::HandleUpgrade()
{
    TSFRowItem* root = FFileData.Root();
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!root || !qtGc)
        return;
    // Each step below tests this value, so the upgrade has to run before StampVersion puts the
    // current version in its place; after that the file's age can no longer be told from it.
    const QString v = row_field::Text(root, "LastEditVersion");

    // 1. Other-industry bid files of the versions that did not mark them.
    if (IsQdMode(FFileData) && IsTbOrDeFile(FFileData) && !row_field::Bool(qtGc, "IsQtHy") && FiAtMost(v, "24.1.1.44")) {
        TSFRowItem* history = FiAgg(root, "HisVersions");
        const QString first = history && history->Count() > 0 ? row_field::Text(history->GetChildren(0), "NewValue") : QString();
        if (FiNewer(first, "24.1.1.10") && FiAtMost(first, "24.1.1.17"))
            DetectQtHy();
    }
    // 2. The fee-template category from the template group.
    if (FiAtMost(v, "18.1.42.2") && row_field::Text(qtGc, "GcMb").isEmpty() && !row_field::Text(qtGc, "MbFl").isEmpty()) {
        const QString gcMb = GcMbOfMbFl(row_field::Text(qtGc, "MbFl"));
        if (!gcMb.isEmpty())
            FiSetValues(FFileData.sdFile(), qtGc, {FiS("GcMb", gcMb)});
    }
    // 3. The tender and highest-price overview categories.
    if (FiAtMost(v, "18.1.35.12"))
        CheckGlZbGcGkItems();
    // 4. An empty tender overview category of norm files of a few versions.
    if (IsDeMode(FFileData) && FiNewer(v, "18.1.34.16") && FiAtMost(v, "18.1.34.24"))
        RemoveZbGcGkItems();
    // 5. Fee bases of the general-items bills of road-works bill files.
    if (IsGlQdFile(FFileData) && FiAtMost(v, "18.1.35.9"))
        WriteGlQdFyExpr();
    // 6. The road-works turnover fee templates of every unit project, then the project types of
    // their general-items divisions.
    if (IsGlQdFile(FFileData) && FiAtMost(v, "18.1.36.4") && FFileData.DwGcImp()) {
        IDwGcDataImp& dwGcImp = *FFileData.DwGcImp();
        CountDwGc(FFileData, [&](TSFRowItem*, TSFRowItem*, TSFRowItem* dwGc) {
            dwGcImp.LoadGlZzFyMb(dwGc);
            return true;
        });
        CountDwGc(FFileData, [&](TSFRowItem*, TSFRowItem*, TSFRowItem* dwGc) {
            dwGcImp.AdjustFb100GcLx(dwGc);
            return true;
        });
    }
}

void TFileDataImp::DetectQtHy()
{
    TSFRowItem* qtGc = FFileData.QtGc();
    TSFRowItem* files = FiAgg(qtGc, "ZbFiles");
    if (!files || files->Count() == 0)
        return;
    // The last attached file decides. Another extension, unreadable or empty content, or more than
    // FiMaxZbXmlBytes leaves IsQtHy untouched.
    TSFRowItem* last = files->GetChildren(files->Count() - 1);
    if (!row_field::Text(last, "FileName").endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
        return;
    std::optional<QByteArray> data;
    try {
        data = FFileData.sdFile().BlobContent(last, row_field::Field(last, "Data"));
    } catch (const std::exception&) {
        return;
    }
    if (!data || data->isEmpty() || data->size() > FiMaxZbXmlBytes)
        return;
    // Only the root element matters; the reader resolves no external entities. A document
    // that does not parse to the end leaves the mark as it is.
    QXmlStreamReader reader(*data);
    QString rootName;
    // The loop runs on after the root name is found, because a fault later in the text shows in
    // hasError only once the reader gets there; a cut-off file with the right root is therefore
    // not accepted.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && rootName.isNull())
            rootName = reader.name().toString();
    }
    if (reader.hasError() || rootName != FiQtHyRootName)
        return;
    FiSetValues(FFileData.sdFile(), qtGc, {FiB("IsQtHy", true)});
}

TSFRowItem* TFileDataImp::AddGcGkXm(
    TSFRowItem* category, const QString& id, const QString& mc, int bjKzXx, bool isMust, int min, int max)
{
    if (!category)
        return nullptr;
    // Looks for the Id first, so repeated calls update one item instead of adding more. The fields
    // in the list are reset to the given values; SValue is not among them, so an entered value
    // survives.
    TSFRowItem* item = nullptr;
    for (int i = 0; i < category->Count() && !item; ++i)
        if (FiIsOf(FFileData, category->GetChildren(i), ClassId::GcGkXm) && row_field::Text(category->GetChildren(i), "Id") == id)
            item = category->GetChildren(i);
    if (!item)
        item = category->Add(FFileData.Class(ClassId::GcGkXm));
    FiSetValues(FFileData.sdFile(), item,
        {FiS("Id", id), FiS("Mc", mc), FiI("Max", max), FiI("Min", min), FiB("IsMust", isMust), FiI("BjKzXx", bjKzXx)},
        FiIsBlank(item));
    return item;
}

void TFileDataImp::CheckGlZbGcGkItems()
{
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!IsQdMode(FFileData))
        return;
    TSFRowItem* gcGk = FiAgg(qtGc, "GcGk");
    if (!gcGk)
        return;
    TSFDataSet& ds = FFileData.sdFile();
    TSFClass* lbClass = FFileData.Class(ClassId::GcGkLb);
    TSFRowItem* lb1 = FiFindCategory(FFileData, gcGk, 1);
    TSFRowItem* lb3 = FiFindCategory(FFileData, gcGk, 3);
    TSFRowItem* lb2 = FiFindCategory(FFileData, gcGk, 2);
    // Category 2 is settled before 3, because a missing 3 is inserted in front of it. From a file
    // with category 1 alone the order becomes 1, 3, 2: 2 goes in after 1, then 3 before 2.
    if (!lb2) {
        lb2 = lb3 ? gcGk->InsertAfter(lb3, lbClass) : lb1 ? gcGk->InsertAfter(lb1, lbClass) : gcGk->Add(lbClass);
        FiSetValues(ds, lb2, {FiS("Mc", QStringLiteral("招标")), FiI("Lb", 2)}, true);
        FiAddItemsOf(*this, lb2, 2, false);
        TSFRowField* bzSm = row_field::Field(lb2, "BzSm");
        // A new category 2 takes over the BzSm text of category 1, provided it has none itself.
        if (lb1 && bzSm && FiBlobText(FFileData, lb2, bzSm).isEmpty()) {
            const QString text = FiBlobText(FFileData, lb1, bzSm);
            if (!text.isEmpty())
                ds.SaveBlobString(text, lb2, bzSm);
        }
    }
    if (!lb3) {
        lb3 = gcGk->InsertBefore(lb2, lbClass);
        FiSetValues(ds, lb3, {FiS("Mc", QStringLiteral("最高限价")), FiI("Lb", 3)}, true);
    }
    // Unlike those of category 2, these items are checked even when the category was already
    // there.
    FiAddItemsOf(*this, lb3, 3, false);
    // With ModulesID 1 the items named 合同价 and 合同价大写 lose their Id and the two highest-price items
    // are not added; other modules get both.
    if (FFileData.ModulesID() == 1) {
        for (int i = 0; i < lb3->Count(); ++i) {
            TSFRowItem* item = lb3->GetChildren(i);
            const QString mc = row_field::Text(item, "Mc");
            if (mc == QStringLiteral("合同价") || mc == QStringLiteral("合同价大写"))
                FiSetValues(ds, item, {FiS("Id", QString())});
        }
    } else {
        AddGcGkXm(lb3, QStringLiteral("#ZgXj"), QStringLiteral("最高投标限价"), 3, false, 0, 0);
        AddGcGkXm(lb3, QStringLiteral("#ZgXjDx"), QStringLiteral("最高投标限价大写"), 3, false, 0, 0);
    }
    AddGcGkXm(lb3, QStringLiteral("#ZgXjZjZb"), QStringLiteral("造价指标(元/m2)"), 3, false, 0, 0);
}

void TFileDataImp::RemoveZbGcGkItems()
{
    TSFRowItem* gcGk = FiAgg(FFileData.QtGc(), "GcGk");
    TSFRowItem* lb2 = FiFindCategory(FFileData, gcGk, 2);
    if (!lb2 || !IsDeMode(FFileData))
        return;
    // A single item with a value keeps the whole category, so nothing entered in SValue is
    // deleted.
    for (int i = 0; i < lb2->Count(); ++i)
        if (!row_field::Text(lb2->GetChildren(i), "SValue").isEmpty())
            return;
    gcGk->DeleteItem(lb2->Index());
}

// For each unit project, finds the first division that IsD100Fb accepts and walks the divisions
// nested under it with a stack of its own instead of recursion. Only divisions are pushed, so rows
// below a bill are not entered.
void TFileDataImp::WriteGlQdFyExpr()
{
    TSFRowItem* qtGc = FFileData.QtGc();
    TSFDataSet& ds = FFileData.sdFile();
    for (int i = 0; qtGc && i < qtGc->Count(); ++i) {
        TSFRowItem* dx = qtGc->GetChildren(i);
        for (int j = 0; j < dx->Count(); ++j) {
            TSFRowItem* fbFx = FiFirstChildOf(FFileData, dx->GetChildren(j), ClassId::FbFx);
            TSFRowItem* top = nullptr;
            for (int k = 0; fbFx && k < fbFx->Count() && !top; ++k)
                if (IsD100Fb(FFileData, fbFx->GetChildren(k)))
                    top = fbFx->GetChildren(k);
            if (!top)
                continue;
            std::vector<TSFRowItem*> stack{top};
            while (!stack.empty()) {
                TSFRowItem* row = stack.back();
                stack.pop_back();
                for (int k = row->Count() - 1; k >= 0; --k) {
                    TSFRowItem* child = row->GetChildren(k);
                    if (FiIsOf(FFileData, child, ClassId::Fb)) {
                        stack.push_back(child);
                    } else if (FiIsOf(FFileData, child, ClassId::Qd) && !FiIsBlank(child)) {
                        const double zj = child->GetPropAsFloat(row_field::Field(child, "Zj"));
                        if (zj > 0 && row_field::Text(child, "FyJs").trimmed().isEmpty()) {
                            // With Zj 1200 and no FyJs, the bill gets FyJs "1200", ZhDj 1200,
                            // SlExpr "1" and FyFl 100. Fifteen significant digits keep the binary
                            // tail of a double out of the text: 0.1 stays "0.1". A bill with its
                            // own FyJs, or a Zj of 0 or less, is passed over.
                            FiSetValues(ds, child,
                                {FiS("FyJs", QString::number(zj, 'g', 15)), FiD("ZhDj", zj), FiS("SlExpr", QStringLiteral("1")),
                                    FiD("FyFl", 100)},
                                true);
                            // Follows the edit, so that the recalculation meets the new SlExpr.
                            if (FFileData.QdImp())
                                FFileData.QdImp()->RecalcSl(child);
                        }
                    }
                }
            }
        }
    }
}

// ---- options and overview

void TFileDataImp::InitFileOptions()
{
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!qtGc)
        return;
    std::shared_ptr<ISysOption> options = FSys ? FSys->GetSysOption() : nullptr;
    const QString section = QStringLiteral("Option");
    // Without an options service the given default is used, so a new project still gets defined
    // settings.
    auto readBool = [&](const char* key, bool def) {
        return options ? options->ReadBool(section, QString::fromLatin1(key), def) : def;
    };
    const int selCl = options ? options->ReadInteger(section, QStringLiteral("SelClShowAtDeMc"), 0) : 0;
    TSFDataSet& ds = FFileData.sdFile();
    FiSetValues(ds, qtGc, {FiB("AutoPopupZmXsHs", readBool("AutoPopupZmXsHs", true))});
    FiSetValues(ds, qtGc, {FiB("AutoPopupZmZjHs", readBool("AutoPopupZmZjHs", true))});
    FiSetValues(ds, qtGc, {FiB("JpClShowAtDeMc", readBool("JpClShowAtDeMc", true))});
    FiSetValues(ds, qtGc, {FiI("SelClShowAtDeMc", selCl)});
    FiSetValues(ds, qtGc, {FiB("JpFx", readBool("JpFx", false))});
}

void TFileDataImp::CoverDefaultGcGk()
{
    TSFRowItem* qtGc = FFileData.QtGc();
    std::shared_ptr<IGcTemplates> templates = Templates();
    if (!qtGc || !templates)
        return;
    QString libName;
    switch (row_field::Int(qtGc, "JjGf")) {
    case 1:
    case 9:
        libName = QStringLiteral("上海2000预算定额");
        break;
    case 2:
        libName = QStringLiteral("上海2013清单");
        break;
    case 7:
        libName = QStringLiteral("2018全国公路清单");
        break;
    default:
        break;
    }
    // Values of JjGf not listed above leave libName empty and the service is still asked; a name
    // without an existing file ends the call before anything is changed.
    const QString fileName = templates->GetDefaultGcGkFile(libName);
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return;
    // The template is opened as a read-only project module of its own, freed on every path.
    TdmlFileData tpl;
    TSFDataSet& tds = tpl.sdFile();
    tds.DatabaseName = fileName;
    tds.SetReadOnly(true);
    if (!tds.Open())
        return;
    TSFRowItem* tplGroup = nullptr;
    std::vector<TSFRowItem*> stack;
    if (tds.SFRoot())
        stack.push_back(tds.SFRoot());
    // Depth-first search for the template's group row; children are pushed last to first, so they
    // are visited in their own order.
    while (!stack.empty() && !tplGroup) {
        TSFRowItem* row = stack.back();
        stack.pop_back();
        if (row->SFClassDef() == tpl.Class(ClassId::QtGc)) {
            tplGroup = row;
            break;
        }
        for (int i = row->Count() - 1; i >= 0; --i)
            stack.push_back(row->GetChildren(i));
    }
    TSFRowItem* tplGcGk = tplGroup ? FiAgg(tplGroup, "GcGk") : nullptr;
    if (!tplGcGk) {
        tds.Close();
        return;
    }
    TSFRowItem* gcGk = FiAgg(qtGc, "GcGk", true);
    TSFRowField* bzSm = FFileData.Fields().GcGkLb.BzSm;
    // The user's entries: category texts by Lb, item values by Lb and name.
    QHash<QString, QString> saved;
    for (int i = 0; i < gcGk->Count(); ++i) {
        TSFRowItem* lb = gcGk->GetChildren(i);
        if (!FiIsOf(FFileData, lb, ClassId::GcGkLb))
            continue;
        const int lbNo = row_field::Int(lb, "Lb");
        const QString text = FiBlobText(FFileData, lb, bzSm);
        if (!text.isEmpty()) {
            const QString key = QStringLiteral("%1_").arg(lbNo);
            // Two categories with the same Lb and a text each cannot both be given back after the
            // swap. Throwing here, before ClearItems, leaves the overview's rows untouched.
            if (saved.contains(key)) {
                tds.Close();
                throw std::runtime_error("Duplicate key in project overview categories");
            }
            saved.insert(key, text);
        }
        for (int j = 0; j < lb->Count(); ++j) {
            const QString key = QStringLiteral("%1_%2").arg(lbNo).arg(row_field::Text(lb->GetChildren(j), "Mc"));
            // Of items with the same category and name the first one counts. Keys look like
            // "2_编制人"; a category's own text uses "2_".
            if (!saved.contains(key))
                saved.insert(key, row_field::Text(lb->GetChildren(j), "SValue"));
        }
    }
    TSFDataSet& ds = FFileData.sdFile();
    try {
        // The values must be in `saved` by now: this removes the project's rows and puts the
        // template's in their place.
        gcGk->ClearItems();
        gcGk->CloneAllChildrenFrom(tplGcGk, true);
    } catch (...) {
        tds.Close();
        throw;
    }
    tds.Close();
    for (int i = 0; i < gcGk->Count(); ++i) {
        TSFRowItem* lb = gcGk->GetChildren(i);
        if (!FiIsOf(FFileData, lb, ClassId::GcGkLb))
            continue;
        const int lbNo = row_field::Int(lb, "Lb");
        // Restored by Lb and name, not by position. Entries without a counterpart in the template
        // are dropped, items the template adds keep its value, and an item whose saved value was
        // empty becomes empty again even if the template offers one.
        if (auto it = saved.constFind(QStringLiteral("%1_").arg(lbNo)); it != saved.cend())
            ds.SaveBlobString(*it, lb, bzSm);
        for (int j = 0; j < lb->Count(); ++j) {
            TSFRowItem* item = lb->GetChildren(j);
            if (auto it = saved.constFind(QStringLiteral("%1_%2").arg(lbNo).arg(row_field::Text(item, "Mc"))); it != saved.cend())
                FiSetValues(ds, item, {FiS("SValue", *it)});
        }
    }
}

// ---- single projects

TSFRowItem* TFileDataImp::CloneGcRow(TSFRowItem* parent, TSFRowItem* source, int insertIdx)
{
    std::shared_ptr<IGcTemplates> templates = Templates();
    return templates && parent && source ? templates->CloneGcRow(parent, source, insertIdx) : nullptr;
}

TSFRowItem* TFileDataImp::NewDxGc(TSFRowItem* parent, int insertIdx, TZtbZy ztbZy, TDeGljKind qd, TDeGljKind zy)
{
    if (!parent)
        return nullptr;
    // A row inside a single project will do as parent: the new project then goes into the same
    // group at that project's index, and the insertIdx passed in is replaced.
    if (!FiIsOf(FFileData, parent, ClassId::QtGc)) {
        if (TSFRowItem* dx = parent->GetAncestorOf(FFileData.Class(ClassId::DxGc), true)) {
            insertIdx = dx->Index();
            parent = dx->SFParent();
        }
    }
    if (!FiIsOf(FFileData, parent, ClassId::QtGc))
        return nullptr;
    TSFClass* dxClass = FFileData.Class(ClassId::DxGc);
    TSFRowItem* row = nullptr;
    // A copy of the template's child keyed DefaultDx_2 is preferred. With OnlyDwGc set, without a
    // template service or when nothing was cloned, a bare row is added below, which takes no
    // notice of insertIdx.
    if (!row_field::Bool(parent, "OnlyDwGc")) {
        std::shared_ptr<IGcTemplates> templates = Templates();
        TdmlFileData* data = templates ? templates->GetTemplateData() : nullptr;
        TSFRowItem* tplGroup = data ? FindQtGc(*data) : nullptr;
        if (tplGroup) {
            const QString key = QStringLiteral("DefaultDx_%1").arg(2);
            for (int i = 0; i < tplGroup->Count() && !row; ++i)
                if (tplGroup->GetChildren(i)->GetKey() == key)
                    row = CloneGcRow(parent, tplGroup->GetChildren(i), insertIdx);
        }
    }
    if (!row)
        row = parent->Add(dxClass);
    // Number and name: one above the largest integer code of the single projects.
    int largest = 0;
    for (int i = 0; i < parent->Count(); ++i) {
        TSFRowItem* dx = parent->GetChildren(i);
        if (dx->SFClassDef() != dxClass)
            continue;
        // toInt accepts whole integers only, so codes "1", "3" and "A2" give 3 as the largest and
        // the new project becomes 4, "单项工程4". Gaps are not filled, and a code too large for an int
        // is ignored. With no usable code the number is 1.
        bool ok = false;
        const int no = row_field::Text(dx, "Bh").trimmed().toInt(&ok);
        if (ok && no > largest)
            largest = no;
    }
    const int no = largest + 1;
    TSFDataSet& ds = FFileData.sdFile();
    FiSetValues(ds, row, {FiS("Bh", QString::number(no)), FiS("Mc", QStringLiteral("单项工程%1").arg(no))}, true);
    FiSetValues(ds, row, {FiI("Fys", 1)});
    if (ztbZy != ztbNone) {
        if (qd != dgkUnknown && zy == dgkUnknown)
            zy = GetBaseDeGljKind(qd);
        FiSetValues(ds, row,
            {FiI("ZtbKind", int(ztbZy)), FiS("GcLx", ZtbZyGcLx(int(ztbZy))), FiI("QdKind", int(qd)), FiI("Kind", int(zy))});
    } else {
        // The single project takes the group's specialty and rates.
        FFileData.DxGcImp()->ResetGcDataByQtGc(row);
    }
    if (IsQdMode(FFileData)) {
        // The lump-sum measure categories, the fee templates and the default other items.
        FFileData.ZjCsXmImp()->InitZjCsFl(FiAgg(row, "Cs", true));
        // Reads GcLx and QdKind from the row, so it has to come after the branch above has set
        // them.
        InitDxGcFyMb(row, false);
        FFileData.QtXmImp()->InitDefData(FiAgg(row, "QtXm", true));
    } else if (IsDeMode(FFileData) && row_field::Bool(parent, "ZtDx_Visible")) {
        // A norm file in the whole-single-project mode: the new single project carries its own
        // price differences, measure item and fee table from the start, with the group's tax.
        FFileData.DxGcImp()->LoadDxGcZtData(row, true);
        FFileData.DxGcImp()->LoadGcSjFlz(row);
    }
    return row;
}

// ---- unit projects

TSFRowItem* TFileDataImp::NewDwGc(TSFRowItem* parent, const QString& newGcParams, bool parentInited, int insertIdx)
{
    if (!parent)
        return nullptr;
    // A row inside a unit project stands for that unit: the new one goes to its index under the
    // same parent.
    if (!FiIsOf(FFileData, parent, ClassId::DxGc)) {
        TSFRowItem* dw = parent->GetAncestorOf(FFileData.Class(ClassId::DwGc), true);
        if (!dw)
            return nullptr;
        insertIdx = dw->Index();
        parent = dw->SFParent();
    }
    std::shared_ptr<IGcTemplates> templates = Templates();
    if (!templates || !parent)
        return nullptr;
    const QHash<QString, QString> params = FiParsePairs(newGcParams);
    if (templates->CreateDwGcs(params.value(QStringLiteral("Pro")), parent, insertIdx) < 1)
        return nullptr;
    if (parent->Count() == 0)
        return nullptr;
    // The template service reports a count, not a row, so the new unit is found by position. With
    // insertIdx -1 and four units after the call, the last one, index 3, is taken. The class test
    // then guards against picking up another kind of row.
    const int index = insertIdx < 0 || insertIdx >= parent->Count() ? parent->Count() - 1 : insertIdx;
    TSFRowItem* row = parent->GetChildren(index);
    if (!FiIsOf(FFileData, row, ClassId::DwGc))
        return nullptr;
    const QString gcLx = params.value(QStringLiteral("GcLx"));
    try {
        // Set before InitDwGc, which chooses the fee templates by the row's GcLx. There
        // parentInited is handed on as onlyDwGc: true keeps the unit's templates from being copied
        // up to its parents.
        if (!gcLx.isEmpty())
            FiSetValues(FFileData.sdFile(), row, {FiS("GcLx", gcLx)});
        InitDwGc(row, params.value(QStringLiteral("Wh")), parentInited);
    } catch (...) {
        // No half-made unit project stays behind.
        parent->RemoveItem(row);
        throw;
    }
    return row;
}

TSFRowItem* TFileDataImp::NewDwGcOf(TSFRowItem* parent, TDeGljKind qd, TDeGljKind zy, TZtbZy ztbZy,
    const QString& gcLx, bool parentInited, int insertIdx)
{
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!parent || !qtGc)
        return nullptr;
    std::shared_ptr<IGcTemplates> templates = Templates();
    if (!templates)
        return nullptr;
    TGcTemplateSelector selector;
    selector.JjGf = FFileData.JjGf();
    selector.MbGroup = row_field::Text(qtGc, "MbFl");
    selector.QdKind = int(qd);
    selector.DeKind = int(zy);
    selector.ZtbZy = int(ztbZy);
    selector.JsFs = row_field::Int(qtGc, "JsFs");
    selector.GcLx = gcLx;
    QString key = templates->GetTemplateKey(selector);
    // When the bill kind is dgkSz and no template fits the other norm kind, the dgkSz norm
    // template is used instead. The Kind written further down is still the zy asked for, not the
    // substitute.
    if (key.isEmpty() && qd == dgkSz && zy != dgkSz) {
        selector.DeKind = int(dgkSz);
        key = templates->GetTemplateKey(selector);
    }
    TSFDataSet& ds = FFileData.sdFile();
    TSFRowItem* row = nullptr;
    if (!key.isEmpty()) {
        // Builds the text that NewDwGc takes apart again, for example "Pro=K,Wh=W,GcLx=T". The
        // values must hold no comma, since that separates the pairs.
        QString params = QStringLiteral("%1=%2,%3=%4")
                             .arg(QStringLiteral("Pro"), key, QStringLiteral("Wh"), row_field::Text(qtGc, "JfYj"));
        if (!gcLx.isEmpty())
            params = QStringLiteral("%1,%2=%3").arg(params, QStringLiteral("GcLx"), gcLx);
        row = NewDwGc(parent, params, parentInited, insertIdx);
        if (row) {
            // Written after NewDwGc, so the kinds asked for replace whatever the template brought.
            if (IsQdMode(FFileData) && qd != dgkUnknown)
                FiSetValues(ds, row, {FiI("QdKind", int(qd))});
            if (IsQdMode(FFileData) && ztbZy != ztbNone)
                FiSetValues(ds, row, {FiI("ZtbKind", int(ztbZy))});
            if (zy != dgkUnknown)
                FiSetValues(ds, row, {FiI("Kind", int(zy))});
            // A unit of a 2013 bill file has its measures and other items whatever its template
            // holds: the program's own templates carry the division items alone.
            if (FFileData.JjGf() == jgk13Qd) {
                if (!FiFirstChildOf(FFileData, row, ClassId::Cs))
                    row->Add(FFileData.Class(ClassId::Cs));
                if (!FiFirstChildOf(FFileData, row, ClassId::QtXm))
                    FFileData.QtXmImp()->InitDefData(row->Add(FFileData.Class(ClassId::QtXm)));
            }
        }
    }
    // Without a template, or when the template service made nothing, no row is built by hand
    // unless the service has no key at all: a failing template leaves the project as it was.
    if (key.isEmpty() && FiIsOf(FFileData, parent, ClassId::DxGc)) {
        row = parent->Add(FFileData.Class(ClassId::DwGc));
        if (FFileData.JjGf() == jgk13Qd)
            FiSetValues(ds, row, {FiI("QdKind", int(qd)), FiI("ZtbKind", int(ztbZy))});
        FiSetValues(ds, row, {FiI("JfMs", row_field::Int(qtGc, "JfMs")), FiI("Kind", int(zy)), FiS("GcLx", gcLx)}, FiIsBlank(row));
        // The containers are added before InitDwGc, since that looks for the FbFx and QtXm
        // children and skips what it does not find.
        row->Add(FFileData.Class(ClassId::FbFx));
        if (FFileData.JjGf() == jgk13Qd) {
            row->Add(FFileData.Class(ClassId::Cs));
            row->Add(FFileData.Class(ClassId::QtXm));
        }
        try {
            // QdKind and GcLx are read back from the row, so the edits above must come first.
            // Loading a category here gives the unit fee templates even where InitDwGcFyMb stops
            // because the single project has none.
            if (TSFRowItem* category = FindFyMbFl(row_field::Int(row, "QdKind"), QString(), row_field::Text(row, "GcLx")))
                FFileData.FybImp()->ReloadQdGcFyMb(row, category, false);
            InitDwGc(row, QString(), parentInited);
        } catch (...) {
            parent->RemoveItem(row);
            throw;
        }
    }
    if (row && FFileData.JjGf() == jgk13Qd)
        if (TSFRowItem* cs = FiFirstChildOf(FFileData, row, ClassId::Cs))
            FFileData.ZjCsXmImp()->InitZjCsFl(cs);
    return row;
}

void TFileDataImp::InitDwGc(TSFRowItem* dwGcRow, const QString& wh, bool onlyDwGc)
{
    if (!FiIsOf(FFileData, dwGcRow, ClassId::DwGc))
        return;
    // May throw through LoadZzCl when the library part is missing; NewDwGc and NewDwGcOf then
    // remove the unit again, so no step here undoes its own work.
    FillSysKindData(dwGcRow);
    InitDwGcFyMb(dwGcRow, wh, false, onlyDwGc);
    if (TSFRowItem* qtXm = FiFirstChildOf(FFileData, dwGcRow, ClassId::QtXm))
        FFileData.QtXmImp()->InitDefData(qtXm);
    if (FFileData.WorkKind() == fwkZb && !IsSlQdZtb(FFileData) && row_field::Int(dwGcRow, "QdKind") == int(dgkSl))
        if (TSFRowItem* slSb = FiAgg(dwGcRow, "SlSb", true))
            slSb->Add(FFileData.Class(ClassId::SlSb));
}

void TFileDataImp::FillSysKindData(TSFRowItem* dwGcRow)
{
    if (!dwGcRow)
        return;
    // 0 means that the unit gets no CgSz settings. Kind dgkTj gives 1 unless DeGf is 3; dgkCc and
    // dgkFx load the turnover materials as well and give 2, as do dgkJs and dgkGy.
    int category = 0;
    switch (GetGcKindOfRow(FFileData, dwGcRow)) {
    case dgkTj:
        category = FFileData.DeGf() == TJjGfKind(3) ? 0 : 1;
        break;
    case dgkCc:
    case dgkFx:
        LoadZzCl(dwGcRow);
        category = 2;
        break;
    case dgkJs:
    case dgkGy:
        category = 2;
        break;
    default:
        break;
    }
    if (category == 0)
        return;
    TSFRowItem* dw = FiIsOf(FFileData, dwGcRow, ClassId::DwGc) ? dwGcRow
                                                             : dwGcRow->GetAncestorOf(FFileData.Class(ClassId::DwGc), false);
    TSFRowItem* cgSz = FiAgg(dw, "CgSz", true);
    if (!cgSz)
        return;
    const int jqWz = row_field::Int(dw, "JjGf") == int(jgk13Qd) ? 2 : 0;
    FiSetValues(FFileData.sdFile(), cgSz, {FiI("JqLb", category), FiI("JqWz", jqWz)});
}

// The turnover materials of the system norm library ("29#Zzcl", its part of kind 30) into the
// unit's turnover-material list, each category set up as "设置类别" 1. A library without them is
// program data gone missing: refused before the unit's list is touched.
void TFileDataImp::LoadZzCl(TSFRowItem* row)
{
    TSFRowItem* dw = FiIsOf(FFileData, row, ClassId::DwGc) ? row : row->GetAncestorOf(FFileData.Class(ClassId::DwGc), false);
    if (!dw)
        return;
    const std::shared_ptr<TSysDataHandler> library = FFileData.SysDeData();
    TSFRowItem* object = library ? library->FindRow(KindKeyOf(sdskZzClRoot)) : nullptr;
    TSFRowItem* source = nullptr;
    for (int i = 0; object && i < object->Count() && !source; ++i)
        if (row_field::Int(object->GetChildren(i), "Kind") == int(sdskZzClFl))
            source = object->GetChildren(i);
    if (!source)
        throw Exception(QStringLiteral("Assertion failure (uFileDataImp, %1)").arg(KindKeyOf(sdskZzClRoot)));
    TSFRowItem* zzCl = FiAgg(dw, "ZzCl", true);
    if (!zzCl)
        return;
    // The source's stubs are loaded before its children are cloned. The unit's list is replaced,
    // not extended, so loading a second time does not double it.
    source->LoadStubs(true);
    zzCl->ClearItems();
    zzCl->CloneAllChildrenFrom(source, true);
    std::vector<TSFRowItem*> stack;
    for (int i = zzCl->Count() - 1; i >= 0; --i)
        stack.push_back(zzCl->GetChildren(i));
    TSFDataSet& ds = FFileData.sdFile();
    while (!stack.empty()) {
        TSFRowItem* r = stack.back();
        stack.pop_back();
        if (FiIsOf(FFileData, r, ClassId::ZzClFl))
            FiSetValues(ds, r, {FiI("SzLb", 1)});
        for (int i = r->Count() - 1; i >= 0; --i)
            stack.push_back(r->GetChildren(i));
    }
}

// ---- road-works bill file

void TFileDataImp::InitAsGlQdFile()
{
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!qtGc)
        return;
    const bool special = IsGlZtbVer(row_field::Int(qtGc, "QdGf"));
    FFileData.QtXmImp()->InitDefData(FiAgg(qtGc, "QtXm", true));
    const QString feeBasis = special ? QStringLiteral("部颁标准+沪建标定联[2019]328号+扩展")
                                     : QStringLiteral("部颁标准+沪建标定联[2019]328号");
    // The group's templates come first because the single project, and then the unit, look for
    // their document number in the first template of the row above them; for a unit, InitDwGcFyMb
    // stops when that is missing.
    if (TSFRowItem* category = FFileData.QtGcImp()->FindMatchedSysFyMbFl(feeBasis))
        FFileData.FybImp()->ReloadQdGcFyMb(qtGc, category, false);
    TSFRowItem* dx = NewDxGc(qtGc, 0, ztbNone, dgkGl, dgkGl);
    if (!dx)
        return;
    // With -1 NewDwGc takes the last unit as the new one; parentInited false lets its fee
    // templates pass up to the single project and the group where their ZtbKind is 0.
    NewDwGcOf(dx, dgkGl, dgkGl, ztbNone,
        special ? QStringLiteral("公路工程模板（扩展）") : QStringLiteral("公路工程模板"), false, -1);
}

// ---- measures from templates

bool TFileDataImp::LoadCsFromTemplate(TSFRowItem* row, const QString& proKey, bool zjCs)
{
    std::shared_ptr<IGcTemplates> templates = Templates();
    if (!row || !templates)
        return false;
    const QList<TSFRowItem*> rows = templates->GetTemplateRows(proKey);
    if (rows.isEmpty() || !rows.first())
        return false;
    TdmlFileData* data = templates->GetTemplateData();
    if (!data)
        return false;
    TSFRowItem* cs = nullptr;
    // Template rows belong to another project module, so their class is compared with the
    // template's own Class(), not with FFileData's.
    for (int i = 0; i < rows.first()->Count() && !cs; ++i)
        if (rows.first()->GetChildren(i)->SFClassDef() == data->Class(ClassId::Cs))
            cs = rows.first()->GetChildren(i);
    TSFRowItem* source = nullptr;
    const ClassId want = zjCs ? ClassId::ZjCs : ClassId::DjCs;
    for (int i = 0; cs && i < cs->Count() && !source; ++i)
        if (cs->GetChildren(i)->SFClassDef() == data->Class(want))
            source = cs->GetChildren(i);
    if (!source)
        return false;
    // Reached only with a source in hand: each false return above leaves the row's present
    // children alone.
    row->ClearItems();
    row->CloneAllChildrenFrom(source, true);
    return true;
}

bool TFileDataImp::LoadZjCsFromTemplate(TSFRowItem* zjCsRow, const QString& proKey)
{
    return LoadCsFromTemplate(zjCsRow, proKey, true);
}

bool TFileDataImp::LoadDjCsFromTemplate(TSFRowItem* djCsRow, const QString& proKey)
{
    return LoadCsFromTemplate(djCsRow, proKey, false);
}

// ---- exchange identities

void TFileDataImp::ClearXhGuid(TSFRowItem* fromRow)
{
    if (!fromRow)
        return;
    static const ClassId containers[] = {
        ClassId::FbFx, ClassId::Cs, ClassId::ZjCs, ClassId::DjCs, ClassId::QtXm, ClassId::QtXmFl, ClassId::ZgjXxFl};
    std::vector<TSFRowItem*> stack{fromRow};
    // Two rules steer the walk. A row with a Guid field is cleared and its children visited, but
    // an empty Guid ends that branch; a row without the field is entered only if it is one of the
    // containers. Xh goes back to 0 together with Guid.
    while (!stack.empty()) {
        TSFRowItem* row = stack.back();
        stack.pop_back();
        if (row_field::Field(row, "Guid")) {
            if (row_field::Text(row, "Guid").isEmpty())
                continue;
            FiSetValues(FFileData.sdFile(), row, {FiS("Guid", QString()), FiI("Xh", 0)}, true);
        } else {
            bool container = false;
            for (ClassId id : containers)
                container = container || FiIsOf(FFileData, row, id);
            if (!container)
                continue;
        }
        for (int i = row->Count() - 1; i >= 0; --i)
            stack.push_back(row->GetChildren(i));
    }
}

// ---- fee templates

void TFileDataImp::ReloadQtGcFyMb()
{
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!qtGc)
        return;
    QString gcLx = row_field::Text(qtGc, "GcLx");
    QString wh;
    // The first template supplies the document number, and also the type if the group has no GcLx.
    // With a template but no type from either, the call ends without a sync; with no template it
    // goes on with an empty number.
    if (TSFRowItem* first = FiFirstFyMb(FFileData, qtGc)) {
        wh = row_field::Text(first, "Wh");
        if (gcLx.isEmpty())
            gcLx = row_field::Text(first, "GcLb");
        if (gcLx.isEmpty())
            return;
    }
    // Passes true to keep the rates. The sync below runs whether or not a category was found.
    if (TSFRowItem* category = FindFyMbFl(row_field::Int(qtGc, "QdKind"), wh, gcLx))
        FFileData.FybImp()->ReloadQdGcFyMb(qtGc, category, true);
    FFileData.FbImp()->SyncDataWithGc(qtGc, nullptr);
}

void TFileDataImp::InitDxGcFyMb(TSFRowItem* dxGcRow, bool keepRates)
{
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!dxGcRow || !qtGc)
        return;
    QString gcLx = row_field::Text(dxGcRow, "GcLx");
    QString wh;
    if (TSFRowItem* first = FiFirstFyMb(FFileData, qtGc)) {
        wh = row_field::Text(first, "Wh");
        if (gcLx.isEmpty())
            gcLx = row_field::Text(first, "GcLb");
        if (gcLx.isEmpty() && wh.isEmpty())
            return;
    }
    if (wh.isEmpty())
        wh = row_field::Text(qtGc, "JfYj");
    const int qdKind = row_field::Int(dxGcRow, "QdKind");
    // The document number came from the group's first template or else from its JfYj. With QdKind
    // 0 and no number, a type alone is not looked up; the sync at the end still runs.
    if (!(qdKind == 0 && wh.isEmpty() && !gcLx.isEmpty())) {
        if (TSFRowItem* category = FindFyMbFl(qdKind, wh, gcLx)) {
            FFileData.FybImp()->ReloadQdGcFyMb(dxGcRow, category, keepRates);
            // The first single project also sets the templates of the group, if the group's
            // ZtbKind is 0; later ones leave the group as it is.
            if (dxGcRow->Index() == 0 && row_field::Int(qtGc, "ZtbKind") == 0) {
                FFileData.FybImp()->ReloadQdGcFyMb(qtGc, category, keepRates);
                FFileData.FbImp()->SyncDataWithGc(qtGc, nullptr);
            }
        }
    }
    FFileData.FbImp()->SyncDataWithGc(dxGcRow, nullptr);
}

void TFileDataImp::InitDwGcFyMb(TSFRowItem* dwGcRow, const QString& wh, bool keepRates, bool onlyDwGc)
{
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!dwGcRow || !qtGc)
        return;
    TSFRowItem* dx = dwGcRow->SFParent();
    if (IsQdMode(FFileData)) {
        QString docNo;
        TSFRowItem* own = FiFirstFyMb(FFileData, dwGcRow);
        // The document number is settled in this order: the unit's own first template when rates
        // are kept, a template above or beside it, then `wh`. Unless the first applies, a single
        // project that has no template ends the call, and the sync is skipped too.
        if (keepRates && own) {
            docNo = row_field::Text(own, "Wh");
        } else {
            TSFRowItem* parentFirst = FiFirstFyMb(FFileData, dx);
            if (!parentFirst)
                return;
            const QString gcLx = row_field::Text(dwGcRow, "GcLx");
            // A number was given and the unit's type does not begin with the single project's
            // GcLb: that template is for another type, so the siblings are searched from last to
            // first. A unit "市政工程-土建" matches a sibling whose GcLb is "市政工程".
            if (!wh.isEmpty() && !gcLx.startsWith(row_field::Text(parentFirst, "GcLb"))) {
                for (int i = dx->Count() - 1; i >= 0 && docNo.isEmpty(); --i) {
                    TSFRowItem* sibling = dx->GetChildren(i);
                    if (sibling == dwGcRow || !FiIsOf(FFileData, sibling, ClassId::DwGc))
                        continue;
                    TSFRowItem* first = FiFirstFyMb(FFileData, sibling);
                    if (first && gcLx.startsWith(row_field::Text(first, "GcLb")))
                        docNo = row_field::Text(first, "Wh");
                }
            } else {
                docNo = row_field::Text(parentFirst, "Wh");
            }
        }
        if (docNo.isEmpty())
            docNo = wh;
        TSFRowItem* category = FindFyMbFl(row_field::Int(dwGcRow, "QdKind"), docNo, row_field::Text(dwGcRow, "GcLx"));
        if (category) {
            FFileData.FybImp()->ReloadQdGcFyMb(dwGcRow, category, keepRates);
            // The nesting passes the category up one level at a time: the first unit sets its
            // single project if ZtbKind there is 0, and just then can the first single project set
            // the group. onlyDwGc stops both.
            if (!onlyDwGc && dwGcRow->Index() == 0 && row_field::Int(dx, "ZtbKind") == 0) {
                FFileData.FybImp()->ReloadQdGcFyMb(dx, category, keepRates);
                FFileData.FbImp()->SyncDataWithGc(dx, nullptr);
                if (dx->Index() == 0 && row_field::Int(qtGc, "ZtbKind") == 0) {
                    FFileData.FybImp()->ReloadQdGcFyMb(qtGc, category, keepRates);
                    FFileData.FbImp()->SyncDataWithGc(qtGc, nullptr);
                }
            }
        }
        FFileData.FbImp()->SyncDataWithGc(dwGcRow, nullptr);
        if (TSFRowItem* fbFx = FiFirstChildOf(FFileData, dwGcRow, ClassId::FbFx))
            FFileData.FbImp()->InitDefFyMb(fbFx);
        return;
    }
    TSFRowItem* fbFx = FiFirstChildOf(FFileData, dwGcRow, ClassId::FbFx);
    if (fbFx && FFileData.FbImp()->InitDefFyMb(fbFx) > 0) {
        // One unit with JfMs 1 anywhere in the group, this one included, makes it 1 here;
        // otherwise it becomes 2. It is written only when InitDefFyMb reports more than 0.
        bool asDeGc = false;
        for (int i = 0; i < qtGc->Count() && !asDeGc; ++i)
            for (int j = 0; j < qtGc->GetChildren(i)->Count() && !asDeGc; ++j)
                asDeGc = FiIsOf(FFileData, qtGc->GetChildren(i)->GetChildren(j), ClassId::DwGc)
                    && row_field::Int(qtGc->GetChildren(i)->GetChildren(j), "JfMs") == 1;
        FiSetValues(FFileData.sdFile(), dwGcRow, {FiI("JfMs", asDeGc ? 1 : 2)});
    }
}

void TFileDataImp::ReloadAllGcFyMb()
{
    TSFRowItem* qtGc = FFileData.QtGc();
    for (int i = 0; qtGc && i < qtGc->Count(); ++i) {
        TSFRowItem* dx = qtGc->GetChildren(i);
        if (!FiIsOf(FFileData, dx, ClassId::DxGc))
            continue;
        // The single project goes before its units, because a unit without a template of its own
        // takes the number from it. Units keep their rates here, the single project does not.
        InitDxGcFyMb(dx, false);
        for (int j = 0; j < dx->Count(); ++j)
            if (FiIsOf(FFileData, dx->GetChildren(j), ClassId::DwGc))
                InitDwGcFyMb(dx->GetChildren(j), QString(), true, false);
    }
}

void TFileDataImp::MergeQd(TQdMergeRules rules, const QList<TSFRowItem*>& gcRows)
{
    TQdMerger(FFileData.SysService(), gcRows, rules, FFileData).Execute();
}

// ---- calculation

bool TFileDataImp::DoDispatchCalc(
    TSBaseRowItem* base, uint16_t dispatchTag, TCalcTaskClass calcClass, uint16_t calcTag, bool& postCalc)
{
    (void)calcClass;
    (void)calcTag;
    auto* row = static_cast<TSFRowItem*>(base);
    if (!row)
        return true;
    bool result = true;
    // A childless FxGlj row directly under another kind of row turns posting off for dispatch tag
    // 1, while the result stays true.
    if (dispatchTag == 1 && FiIsOf(FFileData, row, ClassId::FxGlj) && row->Count() == 0
        && !FiIsOf(FFileData, row->SFParent(), ClassId::FxGlj))
        postCalc = false;
    // Fyb and FyMbb rows answer false and turn postCalc off. For a Fyb row the calculation is
    // posted for its parent row instead; an FyMbb row posts none here.
    const bool fyb = FiIsOf(FFileData, row, ClassId::Fyb);
    if (fyb || FiIsOf(FFileData, row, ClassId::FyMbb)) {
        if (fyb) {
            TSFRowItem* owner = row->SFParent();
            if (owner) {
                TSFTaskRunner& tasks = FFileData.sdFile().Tasks();
                tasks.PostCalc(owner, ctcDefault, tasks.BuildCalcTag(0, owner->ParentObj(), owner), false);
            }
        }
        result = false;
        postCalc = false;
    }
    return result;
}

// ---- registration

void biz_data::RegisterFileDataImps(TFileDataImpRegistry& registry, bool install)
{
    // The same function serves both directions: install false takes the factory out of the slot
    // that install true puts it in.
    if (!install) {
        registry.UnRegister(TFileDataSlot::FileData);
        return;
    }
    registry.Register<TFileDataSlot::FileData>(
        [](TFileDataHandler& fileData) { return std::make_shared<TFileDataImp>(fileData); });
}
