// The fixture host of pricing projects.
#include "uPricingTestHost.h"

namespace {

// Answers a pricing project's requests to its host from fields that a test fills, and records what
// the project reports in other fields of the host. The helper classes are made anew on each
// request. The two recorders hold a reference to the host, so the host must outlive them, while
// the code list and the unit converter copy its tables when asked for. Library requests share one
// map from standard to library. SetPricingGroup stands apart and writes values into a project's
// group row.
class TRecordingSaver final : public IUserDataSaver {
public:
    explicit TRecordingSaver(TPricingTestHost& host)
        : FHost(host)
    {
    }
    void SaveGlj(TFileDataHandler&, const QString& groupName, TSFRowItem* row) override
    {
        // Only the row's pointer is kept, so read its values while its data set still holds the
        // row.
        FHost.Saved.push_back({QStringLiteral("Glj"), groupName, row});
    }
    void SaveDe(TFileDataHandler&, const QString& groupName, TSFRowItem* row) override
    {
        FHost.Saved.push_back({QStringLiteral("De"), groupName, row});
    }

private:
    TPricingTestHost& FHost;
};

class TCodeSetList final : public IJgGljList {
public:
    explicit TCodeSetList(const QSet<QString>& codes)
        : FCodes(codes)
    {
    }
    bool IsJgGlj(const QString& gljBh) override { return FCodes.contains(gljBh); }

private:
    // A copy: codes added to the host's JgGljCodes after this list was handed out do not show in
    // it.
    QSet<QString> FCodes;
};

class TRecordingCloudService final : public ICloudFileService {
public:
    explicit TRecordingCloudService(TPricingTestHost& host)
        : FHost(host)
    {
    }
    void CachedFileSaved(ICloudFileInfo*) override { ++FHost.CloudSavedCount; }

private:
    TPricingTestHost& FHost;
};

class TTableUnitConverter final : public IUnitConverter {
public:
    TTableUnitConverter(const QMap<QString, double>& factors, const QMap<QString, int>& decimals)
        : FFactors(factors)
        , FDecimals(decimals)
    {
    }
    // The table's factor is multiplied into `factor`, so the caller must set a start value. With
    // "t>kg" at 1000, a `factor` of 2 comes back as 2000. Pairs work one way: "kg>t" needs its own
    // entry.
    bool CanConvert(TSFRowItem*, const QString& fromUnit, const QString& toUnit, double& factor) override
    {
        // Equal units convert without a table entry and leave `factor` as it was.
        if (fromUnit == toUnit)
            return true;
        auto it = FFactors.find(fromUnit + u'>' + toUnit);
        if (it == FFactors.end())
            return false;
        factor *= it.value();
        return true;
    }
    // `decimals` is written only when the unit is in the table; on false it keeps the caller's
    // value.
    bool GetFixedDecimals(const QString& unit, int& decimals) override
    {
        auto it = FDecimals.find(unit);
        if (it == FDecimals.end())
            return false;
        decimals = it.value();
        return true;
    }

private:
    QMap<QString, double> FFactors;
    QMap<QString, int> FDecimals;
};

} // namespace

TPricingTestHost::TPricingTestHost(const QString& root)
{
    // With an empty root Paths stays null, and so does the answer of GetPathService.
    if (!root.isEmpty())
        Paths = std::make_shared<TTestPathService>(root);
}

std::shared_ptr<TSysDataHandler> TPricingTestHost::AddLibrary(TJjGfKind jjGf, const QStringList& keys)
{
    auto ds = std::make_unique<TSFDataSet>();
    ds->Options.Include(sfoMemory);
    TSFClass* root = TSFClass::CreateNew(ds.get(), QStringLiteral("LibRoot"));
    TSFClass* item = TSFClass::CreateNew(ds.get(), QStringLiteral("Item"));
    TSFRowField* bh = TSFRowField::CreateNew(item, sftShortString, rfoData, QStringLiteral("Bh"), {}, 40);
    TSFRowField* mc = TSFRowField::CreateNew(item, sftShortString, rfoData, QStringLiteral("Mc"), {}, 40);
    TSFRowField::CreateNew(item, sftInteger, rfoData, QStringLiteral("NewDeFx"));
    item->SetKeyFields(QStringLiteral("Bh"));
    // The option, both classes, their fields and the key are set up before the open; rows are
    // added after it.
    ds->Open();
    TSFRowItem* top = ds->CreateRoot(root);
    for (const QString& key : keys) {
        TSFRowItem* row = top->Add(item);
        ds->Edit(row);
        // The key serves as Bh and as Mc; NewDeFx is left for the test to set.
        row->SetPropAsString(bh, key);
        row->SetPropAsString(mc, key);
        ds->Post();
    }
    auto library = std::make_shared<TSysDataHandler>(std::move(ds), jjGf);
    // Replaces a library already served for this standard; the earlier one lives on only while
    // someone else shares it.
    FLibraries[jjGf] = library;
    return library;
}

void TPricingTestHost::RemoveLibrary(TJjGfKind jjGf)
{
    FLibraries.erase(jjGf);
}

// Null without a library for the standard. The row belongs to the library, so its pointer must not
// be used after the library has been removed or replaced and released.
TSFRowItem* TPricingTestHost::LibraryRow(TJjGfKind jjGf, const QString& key)
{
    std::shared_ptr<TSysDataHandler> library = Library(jjGf);
    return library ? library->FindRow(key) : nullptr;
}

std::shared_ptr<TSysDataHandler> TPricingTestHost::Library(TJjGfKind jjGf) const
{
    // Uses find, as the map's index operator would insert an entry and cannot be called in a const
    // method.
    auto it = FLibraries.find(jjGf);
    return it == FLibraries.end() ? nullptr : it->second;
}

std::shared_ptr<TSysDataHandler> TPricingTestHost::GetDeData(TJjGfKind deGf, int)
{
    return Library(deGf);
}

std::shared_ptr<IUserDataSaver> TPricingTestHost::GetUserDataSaver()
{
    return std::make_shared<TRecordingSaver>(*this);
}

std::shared_ptr<IJgGljList> TPricingTestHost::GetJgGljList()
{
    return std::make_shared<TCodeSetList>(JgGljCodes);
}

std::shared_ptr<ICloudFileService> TPricingTestHost::GetCloudFileService()
{
    return std::make_shared<TRecordingCloudService>(*this);
}

TSFRowItem* TPricingTestHost::FindSysDeRowOf(TJjGfKind deGf, const QString& deBh)
{
    return LibraryRow(deGf, deBh);
}

std::shared_ptr<IUnitConverter> TPricingTestHost::GetUnitConverter()
{
    return std::make_shared<TTableUnitConverter>(UnitFactors, UnitDecimals);
}

std::shared_ptr<TdmlFileData> TPricingTestHost::GetGcGkTemplate(TJjGfKind jjGf)
{
    // Counted before the lookup, so requests that find no template count too.
    ++GcGkTemplateAsks;
    auto it = GcGkTemplates.find(jjGf);
    return it == GcGkTemplates.end() ? nullptr : it->second;
}

void TPricingTestHost::NotifyCustomIdRead(IbizDataFile*, const QString& idText)
{
    Notifications << QStringLiteral("id:") + idText;
}

void TPricingTestHost::NotifyFileOpened(IbizDataFile* dataFile)
{
    Notifications << QStringLiteral("opened");
    // -1 is also the start value: the "opened" entry in Notifications tells a null file from no
    // call.
    LastNotifiedModulesId = dataFile ? dataFile->GetModulesID() : -1;
}

void SetPricingGroup(TFileDataHandler& fileData, const TPricingGroupValues& values)
{
    TSFRowItem* qtGc = fileData.QtGc();
    const auto& f = fileData.Fields().QtGc;
    TSFDataSet& ds = fileData.sdFile();
    // All values go in between this Edit and the Post below; fields not set here keep what they
    // hold.
    ds.Edit(qtGc);
    qtGc->SetPropAsInteger(f.JjGf, int(values.JjGf));
    qtGc->SetPropAsInteger(f.WorkKind, int(values.WorkKind));
    qtGc->SetPropAsInteger(f.DeGf, values.DeGf);
    qtGc->SetPropAsInteger(f.QdGf, values.QdGf);
    qtGc->SetPropAsBoolean(f.PrecControl, values.PrecControl);
    qtGc->SetPropAsBoolean(f.NoAnyTrunc, values.NoAnyTrunc);
    qtGc->SetPropAsBoolean(f.ZhDjOnDe, values.ZhDjOnDe);
    qtGc->SetPropAsInteger(f.TruncGljDjDigit, values.TruncGljDjDigit);
    qtGc->SetPropAsBoolean(f.IsQtHy, values.IsQtHy);
    qtGc->SetPropAsString(f.Mc, values.Mc);
    ds.Post();
}
