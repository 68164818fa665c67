// The material attribution store.
#include "uGljGsLbData.h"

#include "uException.h"
#include "uSFDataSet.h"

#include <QDateTime>

namespace {

// Gives the time as days since 30 December 1899 with the time of day as the fraction, the usual
// floating-point date form: 2.75 stands for 18:00 on 1 January 1900. The divisor is the number of
// milliseconds in a day.
double StoreNowAsDateTime()
{
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    return double(epoch.msecsTo(QDateTime::currentDateTime())) / 86400000.0;
}

} // namespace

TdmGljGsLbData::TdmGljGsLbData(const QString& fileName)
    : FDataSet(std::make_unique<TSFDataSet>())
{
    // The classes and fields are declared before Open, and the dictionary is built after it,
    // because it reads the opened rows. A failed open throws, and the data set is then released
    // with the member that owns it.
    TSFDataSet* ds = FDataSet.get();
    FRootClass = TSFClass::CreateNew(ds, QStringLiteral("Root"));
    FCreateTime = TSFRowField::CreateNew(FRootClass, sftFloat, rfoData, QStringLiteral("CreateTime"));
    FLastEditTime = TSFRowField::CreateNew(FRootClass, sftFloat, rfoData, QStringLiteral("LastEditTime"));
    FItemClass = TSFClass::CreateNew(ds, QStringLiteral("Item"));
    const auto text = [this](const char16_t* name, const char16_t* caption, int length) {
        return TSFRowField::CreateNew(
            FItemClass, sftShortString, rfoData, QString::fromUtf16(name), QString::fromUtf16(caption), length);
    };
    FItem.GljLb = text(u"GljLb", u"工料机类别", 20);
    FItem.GljBh = text(u"GljBh", u"GljBh", 16);
    FItem.GljMc = text(u"GljMc", u"GljMc", 50);
    FItem.GljDw = text(u"GljDw", u"工料机单位", 10);
    FItem.QdBh = text(u"QdBh", u"清单编号", 16);
    FItem.QdMc = text(u"QdMc", u"清单名称", 50);
    FItem.QdDw = text(u"QdDw", u"清单单位", 10);
    if (fileName.isEmpty())
        ds->Options.Include(sfoMemory);
    ds->Options.Include(sfoUnExistsCreate);
    ds->DatabaseName = fileName;
    if (!ds->Open())
        throw Exception(QStringLiteral("文件打开失败！"));
    RebuildDict();
}

// Defined here because the header only forward-declares TSFDataSet, and deleting it through
// unique_ptr needs the complete type.
TdmGljGsLbData::~TdmGljGsLbData() = default;

void TdmGljGsLbData::RebuildDict()
{
    FDict.clear();
    TSFRowItem* root = FDataSet->SFRoot();
    if (!root)
        return;
    // The child rows are loaded before they are counted. If two items share a key, the later one
    // replaces the earlier in the dictionary.
    root->LoadStubs(false);
    for (int i = 0; i < root->Count(); ++i) {
        TSFRowItem* item = root->GetChildren(i);
        if (item->SFClassDef() == FItemClass)
            FDict.insert(KeyOf(item->GetPropAsString(FItem.GljBh), item->GetPropAsString(FItem.QdBh)), item);
    }
}

// Gives the root under which an item is added. An existing root gets a new edit time, while a
// newly created one gets only its creation time.
TSFRowItem* TdmGljGsLbData::ForceStoreRoot()
{
    TSFDataSet& ds = *FDataSet;
    if (TSFRowItem* root = ds.SFRoot()) {
        ds.Edit(root);
        root->SetPropAsFloat(FLastEditTime, StoreNowAsDateTime());
        ds.Post();
        return root;
    }
    TSFRowItem* root = ds.CreateRoot(FRootClass);
    ds.Edit(root);
    root->SetPropAsFloat(FCreateTime, StoreNowAsDateTime());
    ds.Post();
    return root;
}

QString TdmGljGsLbData::GetGljGsLb(const QString& gljBh, const QString& qdBh)
{
    TSFRowItem* item = FDict.value(KeyOf(gljBh, qdBh), nullptr);
    return item ? item->GetPropAsString(FItem.GljLb) : QString();
}

TSFRowItem* TdmGljGsLbData::GljGsLbFindOrAdd(const QString& gljLb, const QString& gljBh, const QString& gljMc,
    const QString& gljDw, const QString& qdBh, const QString& qdMc, const QString& qdDw, bool& changed)
{
    TSFDataSet& ds = *FDataSet;
    const QString key = KeyOf(gljBh, qdBh);
    TSFRowItem* item = FDict.value(key, nullptr);
    // A new pair is posted with its two codes alone and entered in the dictionary, so later
    // lookups find it. Its other values follow through the same comparison as for an existing
    // item.
    if (!item) {
        item = ForceStoreRoot()->Add(FItemClass);
        ds.Edit(item);
        item->SetPropAsString(FItem.GljBh, gljBh);
        item->SetPropAsString(FItem.QdBh, qdBh);
        ds.Post();
        FDict.insert(key, item);
        changed = true;
    }
    const std::pair<TSFRowField*, const QString*> values[] = {{FItem.GljLb, &gljLb}, {FItem.GljMc, &gljMc},
        {FItem.GljDw, &gljDw}, {FItem.QdMc, &qdMc}, {FItem.QdDw, &qdDw}};
    bool differs = false;
    for (const auto& value : values)
        differs = differs || item->GetPropAsString(value.first) != *value.second;
    // The five values are written in one edit, and only when at least one differs. Repeating a
    // call with the same arguments posts nothing and leaves the changed flag as the caller passed
    // it.
    if (differs) {
        ds.Edit(item);
        for (const auto& value : values)
            item->SetPropAsString(value.first, *value.second);
        ds.Post();
        changed = true;
    }
    return item;
}
