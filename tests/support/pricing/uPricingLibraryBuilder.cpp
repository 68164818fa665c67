// Builds small system libraries for tests and benchmarks.
#include "uPricingLibraryBuilder.h"

#include "uException.h"
#include "uSFDataSet.h"

using LibClass = sys_schema::ClassId;

// The builder owns the new library from here on. The rows added later are saved only by `Finish`,
// directly or through `SaveAndClose`; the file name is kept for the error text and for the
// latter's answer.
TPricingLibraryBuilder::TPricingLibraryBuilder(const QString& fileName, TJjGfKind jjGf)
    : FFileName(fileName)
    , FLibrary(TSysDataHandler::_InnCreate(fileName, jjGf, true, true))
{
}

// The new row has none of its fields set here; each caller fills them between `Edit` and `Post`.
// The class comes from this library's own schema.
TSFRowItem* TPricingLibraryBuilder::AddRow(TSFRowItem* parent, LibClass cls)
{
    return parent->Add(FLibrary->Class(cls));
}

// Uses the same kind name that `De` stores in `Lb`, followed by the code, so a test can look up a
// norm it has added.
QString TPricingLibraryBuilder::DeKey(int kind, const QString& bh)
{
    return DeGljKindName(TDeGljKind(kind)) + bh;
}

// The 1 after "#" is a fixed part of the key, not a count: kind 25 with code "A1" gives "25#1A1".
QString TPricingLibraryBuilder::NumberedKey(int kind, const QString& bh)
{
    return QStringLiteral("%1#1%2").arg(kind).arg(bh);
}

// Looks for the row before adding it, so repeated calls answer the same row and the other methods
// can call this freely to get their parent.
TSFRowItem* TPricingLibraryBuilder::SubRoot(TSysDataSubRootKind kind)
{
    if (TSFRowItem* found = FLibrary->FindRootRow(kind))
        return found;
    TSFDataSet& ds = FLibrary->sdSys();
    TSFRowItem* row = AddRow(FLibrary->DataRoot(), LibClass::SubRoot);
    const QString number = QString::number(int(kind));
    ds.Edit(row);
    row->SetPropAsInteger(Fields().SubRoot.Kind, int(kind));
    // The prefix is the kind's key without its leading number: a key such as "28#ZjHs" leaves
    // "#ZjHs". This relies on the key starting with exactly that number.
    row->SetPropAsString(Fields().SubRoot.IdPrefix, KindKeyOf(kind).mid(number.size()));
    ds.Post();
    return row;
}

TSFRowItem* TPricingLibraryBuilder::Specialty(TSysDataSubRootKind dataKind, int proKind)
{
    if (TSFRowItem* found = FLibrary->LoadProMl(proKind, dataKind))
        return found;
    TSFDataSet& ds = FLibrary->sdSys();
    // `SubRoot` may itself edit and post a new row, so it has to run before this row's `Edit`. The
    // specialty is of the same class as its parent, but its `Kind` holds the norm kind instead of
    // the data kind.
    TSFRowItem* row = AddRow(SubRoot(dataKind), LibClass::SubRoot);
    ds.Edit(row);
    row->SetPropAsInteger(Fields().SubRoot.Kind, proKind);
    row->SetPropAsString(Fields().SubRoot.Mc, DeGljKindName(TDeGljKind(proKind)));
    ds.Post();
    return row;
}

// Adds a row on every call without looking for one with the same code, so a test must keep the
// returned row to put norms below it.
TSFRowItem* TPricingLibraryBuilder::Ml(TSFRowItem* parent, const QString& bh, const QString& mc, const QString& mlKey)
{
    TSFDataSet& ds = FLibrary->sdSys();
    TSFRowItem* row = AddRow(parent, LibClass::DeMl);
    ds.Edit(row);
    row->SetPropAsString(Fields().DeMl.Bh, bh);
    row->SetPropAsString(Fields().DeMl.Mc, mc);
    row->SetPropAsString(Fields().DeMl.MlKey, mlKey);
    ds.Post();
    return row;
}

TSFRowItem* TPricingLibraryBuilder::De(TSFRowItem* ml, int kind, const QString& bh, const QString& mc,
    const QString& dw, double rgf, double clf, double jxf)
{
    TSFDataSet& ds = FLibrary->sdSys();
    const sys_schema::TDeFields& f = Fields().De;
    TSFRowItem* row = AddRow(ml, LibClass::De);
    ds.Edit(row);
    row->SetPropAsString(f.Lb, DeGljKindName(TDeGljKind(kind)));
    row->SetPropAsString(f.Bh, bh);
    // The sort code is the plain code, with no padding of its numbers.
    row->SetPropAsString(f.SortBh, bh);
    row->SetPropAsString(f.Mc, mc);
    row->SetPropAsString(f.Dw, dw);
    row->SetPropAsInteger(f.Kind, kind);
    row->SetPropAsFloat(f.Rgf, rgf);
    row->SetPropAsFloat(f.Clf, clf);
    row->SetPropAsFloat(f.Jxf, jxf);
    // The base price is derived from the three parts, not passed in: 10, 20 and 5 give 35.
    row->SetPropAsFloat(f.Jj, rgf + clf + jxf);
    // A negative answer means the row was refused. Throwing here stops the test at the cause,
    // instead of at a later lookup that finds no norm.
    if (ds.Post() < 0)
        throw Exception(QStringLiteral("library builder: the norm ") + bh + QStringLiteral(" was refused"));
    return row;
}

TSFRowItem* TPricingLibraryBuilder::Fx(TSFRowItem* de, const TLibFx& fx)
{
    TSFDataSet& ds = FLibrary->sdSys();
    const sys_schema::TDeFxFields& f = Fields().DeFx;
    TSFRowItem* row = AddRow(de, LibClass::DeFx);
    ds.Edit(row);
    row->SetPropAsString(f.Bh, fx.Bh);
    row->SetPropAsString(f.Lb, fx.Lb);
    row->SetPropAsInteger(f.Kind, fx.Kind);
    row->SetPropAsFloat(f.Hl, fx.Hl);
    row->SetPropAsFloat(f.DeDj, fx.DeDj);
    row->SetPropAsBoolean(f.NewDe, fx.NewDe);
    ds.Post();
    // The flag belongs on the norm as well as on the analysis row. The norm is edited only after
    // the row's own post, and a later row without the flag does not clear it. `de` must be a norm
    // row, since a norm field is written to it.
    if (fx.NewDe) {
        ds.Edit(de);
        de->SetPropAsBoolean(Fields().De.NewDeFx, true);
        ds.Post();
    }
    return row;
}

TSFRowItem* TPricingLibraryBuilder::GljLb(const QString& bh, const QString& mc, TSFRowItem* parent)
{
    TSFDataSet& ds = FLibrary->sdSys();
    // Without a parent the category goes directly below the resource root, which is created if
    // this is its first use.
    TSFRowItem* row = AddRow(parent ? parent : SubRoot(sdskGljRoot), LibClass::GljLb);
    ds.Edit(row);
    row->SetPropAsString(Fields().GljLb.Bh, bh);
    row->SetPropAsString(Fields().GljLb.Mc, mc);
    ds.Post();
    return row;
}

TSFRowItem* TPricingLibraryBuilder::Glj(const TLibGlj& glj, TSFRowItem* category)
{
    TSFDataSet& ds = FLibrary->sdSys();
    const sys_schema::TGljFields& f = Fields().Glj;
    // A resource needs no category: with none given it lies directly below the resource root.
    TSFRowItem* row = AddRow(category ? category : SubRoot(sdskGljRoot), LibClass::Glj);
    ds.Edit(row);
    row->SetPropAsString(f.Bh, glj.Bh);
    row->SetPropAsString(f.Mc, glj.Mc);
    row->SetPropAsString(f.Gg, glj.Gg);
    row->SetPropAsString(f.Dw, glj.Dw);
    row->SetPropAsFloat(f.Dj, glj.Dj);
    row->SetPropAsInteger(f.Kind, glj.Kind);
    if (ds.Post() < 0)
        throw Exception(QStringLiteral("library builder: the resource ") + glj.Bh + QStringLiteral(" was refused"));
    return row;
}

TSFRowItem* TPricingLibraryBuilder::ZjHs(int deKind, const QString& bh, const QString& zjBh, double jcL, double dwl)
{
    TSFDataSet& ds = FLibrary->sdSys();
    // Conversion rows are grouped by norm kind, one level below the sub-root. The group is added
    // on the first row of a kind and reused after that, so rows of the same kind stay together.
    TSFRowItem* kindRoot = FLibrary->FindZjHsCfgRootRow(deKind);
    if (!kindRoot) {
        kindRoot = AddRow(SubRoot(sdskZjHsRoot), LibClass::SubRoot);
        ds.Edit(kindRoot);
        kindRoot->SetPropAsInteger(Fields().SubRoot.Kind, deKind);
        ds.Post();
    }
    const sys_schema::TZjHsFields& f = Fields().ZjHs;
    TSFRowItem* row = AddRow(kindRoot, LibClass::ZjHs);
    ds.Edit(row);
    // The kind is stored on the row too, although its group already carries it.
    row->SetPropAsInteger(f.Kind, deKind);
    row->SetPropAsString(f.Bh, bh);
    row->SetPropAsString(f.ZjBh, zjBh);
    row->SetPropAsFloat(f.JcL, jcL);
    row->SetPropAsFloat(f.Dwl, dwl);
    ds.Post();
    return row;
}

TSFRowItem* TPricingLibraryBuilder::Qd(const QString& key, const QString& bh, const QString& mc, const QString& dw)
{
    TSFDataSet& ds = FLibrary->sdSys();
    // The fields are looked up by name in the class the row is made from, so this class must have
    // fields with exactly these four names.
    TSFClass* cls = FLibrary->Class(LibClass::Qd);
    TSFRowItem* row = SubRoot(sdskQdRoot)->Add(cls);
    ds.Edit(row);
    row->SetPropAsString(cls->GetFieldByName(QStringLiteral("Key")), key);
    row->SetPropAsString(cls->GetFieldByName(QStringLiteral("Bh")), bh);
    row->SetPropAsString(cls->GetFieldByName(QStringLiteral("Mc")), mc);
    row->SetPropAsString(cls->GetFieldByName(QStringLiteral("Dw")), dw);
    ds.Post();
    return row;
}

void TPricingLibraryBuilder::QdItems(TSFRowItem* qd, int kind, const QList<QPair<QString, QString>>& items)
{
    TSFDataSet& ds = FLibrary->sdSys();
    // Every call adds a new group, even for a kind the bill already has, so all items of a kind
    // should be passed together. They keep the order of the list, and an empty list leaves an
    // empty group.
    TSFRowItem* group = AddRow(qd, LibClass::SubRoot);
    ds.Edit(group);
    group->SetPropAsInteger(Fields().SubRoot.Kind, kind);
    ds.Post();
    for (const auto& item : items) {
        TSFRowItem* row = AddRow(group, LibClass::QdTzNrx);
        ds.Edit(row);
        row->SetPropAsString(Fields().QdTzNrx.Mc, item.first);
        row->SetPropAsString(Fields().QdTzNrx.LinkKey, item.second);
        ds.Post();
    }
}

TSFRowItem* TPricingLibraryBuilder::FybMbFl(
    int jsLb, int kind, TJjGfKind jjGf, const QString& syGcMb, const QString& jfYj, const QString& gcLx)
{
    TSFDataSet& ds = FLibrary->sdSys();
    const sys_schema::TFybMbFlFields& f = Fields().FybMbFl;
    TSFRowItem* row = AddRow(SubRoot(sdskFybMbFl), LibClass::FybMbFl);
    ds.Edit(row);
    row->SetPropAsInteger(f.JsLb, jsLb);
    row->SetPropAsInteger(f.Kind, kind);
    // This is the row's own value and may differ from the one given to the constructor, so one
    // library can hold categories for several.
    row->SetPropAsInteger(f.JjGf, int(jjGf));
    row->SetPropAsString(f.SyGcMb, syGcMb);
    row->SetPropAsString(f.JfYj, jfYj);
    row->SetPropAsString(f.GcLx, gcLx);
    ds.Post();
    return row;
}

// Codes are stored as given and not checked against the library's resources; a repeated call adds
// a further row.
TSFRowItem* TPricingLibraryBuilder::WqdClTh(const QString& ysBh, const QString& kthBh, const QString& mc)
{
    TSFDataSet& ds = FLibrary->sdSys();
    TSFRowItem* row = AddRow(SubRoot(sdskWqdClThRoot), LibClass::WqdClTh);
    ds.Edit(row);
    row->SetPropAsString(Fields().WqdClTh.YsBh, ysBh);
    row->SetPropAsString(Fields().WqdClTh.KthBh, kthBh);
    row->SetPropAsString(Fields().WqdClTh.Mc, mc);
    ds.Post();
    return row;
}

std::shared_ptr<TSysDataHandler> TPricingLibraryBuilder::Finish()
{
    // Saving comes before the handover, so after a failed save the builder still owns the library.
    // After a successful one `FLibrary` is empty, and neither `Library`, `Fields` nor a method
    // that adds rows may be called.
    if (!FLibrary->sdSys().Save())
        throw Exception(QStringLiteral("library builder: the library was not written: ") + FFileName);
    return std::shared_ptr<TSysDataHandler>(FLibrary.release());
}

QString TPricingLibraryBuilder::SaveAndClose()
{
    // The pointer from `Finish` is the only owner, so resetting it destroys the handler before the
    // name is returned, and the caller can then open the file afresh.
    Finish().reset();
    return FFileName;
}
