// The BIM pricing-information export.
#include "uBimExporter.h"

#include "uAllMark.h"
#include "uBizProgress.h"
#include "uException.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"

#include <QHash>
#include <cmath>
#include <utility>
#include <vector>

using file_schema::ClassId;

namespace exchange {

namespace bim_export {

using TFeature = std::pair<QString, QString>; // name, content

// A bill row written in the current division, with the features written below it.
struct TWrittenBill {
    TSFRowItem* Row = nullptr;
    // Only the features that have a name, as WriteBill wrote them below the row.
    std::vector<TFeature> Features;
};

// The bill rows of one division, looked up by BIM code and by item code instead of a scan of
// every row written so far per bill.
class TDivisionBills {
public:
    void Clear()
    {
        FRows.clear();
        FByCode.clear();
        FByBimBh.clear();
    }

    // The row of a bill with a BIM code.
    TSFRowItem* FindBimBh(const QString& bimBh) const { return FByBimBh.value(bimBh); }

    // The row a bill without a BIM code merges into: the same-code rows are searched in the
    // order written; a row whose features agree with the bill's is remembered and the search
    // goes on; the first one whose features differ ends it. A bill without a feature list
    // passes over rows that have features. The last row remembered is the answer, so a
    // matching row behind a differing one is not found.
    TWrittenBill* FindByCode(const QString& code, bool hasFeatureList, const std::vector<TFeature>& features)
    {
        // The pointer returned points into FRows and holds only until the next Add, which may move
        // the vector's storage. WriteBill takes Row out of it at once.
        const auto it = FByCode.find(code);
        if (it == FByCode.end())
            return nullptr;
        TCodeRows& rows = it.value();
        // Add keeps the index of the newest featureless row, so this case needs no scan.
        if (!hasFeatureList)
            return rows.LastWithoutFeatures < 0 ? nullptr : &FRows[size_t(rows.LastWithoutFeatures)];
        TWrittenBill* match = nullptr;
        // Take rows with features A, A, B, A and a bill with A: rows 0 and 1 agree, row 2 ends the
        // loop, and the answer is row 1. Row 3 is not looked at.
        for (const size_t index : rows.Indexes) {
            TWrittenBill& row = FRows[index];
            if (!Agree(row.Features, features))
                break;
            match = &row;
        }
        return match;
    }

    void Add(const QString& xmBm, const QString& bimBh, TSFRowItem* row, std::vector<TFeature> features)
    {
        const size_t index = FRows.size();
        // Must be read before the move below empties `features`.
        const bool featureless = features.empty();
        FRows.push_back({row, std::move(features)});
        TCodeRows& rows = FByCode[xmBm];
        // Indexes are appended in the order written, which FindByCode relies on for its search.
        rows.Indexes.push_back(index);
        if (featureless)
            rows.LastWithoutFeatures = int64_t(index);
        // WriteBill passes the BIM code as `xmBm` too when there is one, so such a row is filed
        // under that code in both maps.
        if (!bimBh.isEmpty())
            FByBimBh.insert(bimBh, row);
    }

private:
    // The row's features agree with the bill's when they are as many as the bill's non-blank
    // feature rows and each of them is among the bill's (name and content).
    static bool Agree(const std::vector<TFeature>& rowFeatures, const std::vector<TFeature>& billFeatures)
    {
        // Order does not matter: after the count check, each row feature may be found anywhere in
        // the bill's list.
        if (rowFeatures.size() != billFeatures.size())
            return false;
        for (const TFeature& feature : rowFeatures) {
            bool found = false;
            for (const TFeature& own : billFeatures)
                if (own == feature) {
                    found = true;
                    break;
                }
            if (!found)
                return false;
        }
        return true;
    }

    struct TCodeRows {
        std::vector<size_t> Indexes;
        // -1 while no row of this code is without features.
        int64_t LastWithoutFeatures = -1;
    };
    // Rows are referred to by index: the vector grows while rows are found.
    std::vector<TWrittenBill> FRows;
    QHash<QString, TCodeRows> FByCode;
    QHash<QString, TSFRowItem*> FByBimBh;
};

namespace {

// Accepts a null row and answers false. Classes are compared by identity, so only the exact class
// matches.
bool IsOf(TFileDataHandler& fd, const TSFRowItem* row, ClassId id)
{
    return row && row->SFClassDef() == fd.Class(id);
}

// Reads the row without a null test, so callers must pass an existing row.
bool IsBlank(const TSFRowItem* row)
{
    return row->RowState().Has(rsBlank);
}

TSFRowItem* FirstChildOf(TFileDataHandler& fd, TSFRowItem* parent, ClassId id)
{
    // A null parent gives null, which lets these lookups be nested without checks in between.
    for (int i = 0; parent && i < parent->Count(); ++i)
        if (IsOf(fd, parent->GetChildren(i), id))
            return parent->GetChildren(i);
    return nullptr;
}

TSFRowItem* LastChildOf(TFileDataHandler& fd, TSFRowItem* parent, ClassId id)
{
    // Starts at -1 for a null parent, so the loop body does not run.
    for (int i = parent ? parent->Count() - 1 : -1; i >= 0; --i)
        if (IsOf(fd, parent->GetChildren(i), id))
            return parent->GetChildren(i);
    return nullptr;
}

bool IsCodedBill(TFileDataHandler& fd, TSFRowItem* row)
{
    // IsOf has to come first, because it filters out null before IsBlank reads the row.
    return IsOf(fd, row, ClassId::Qd) && !IsBlank(row) && !row->GetPropAsString(fd.Fields().Qd.Bh).isEmpty();
}

// A division holds a coded bill among its direct children (rows further down are not read).
bool DivisionHasBill(TFileDataHandler& fd, TSFRowItem* fb)
{
    for (int i = 0; i < fb->Count(); ++i)
        if (IsCodedBill(fd, fb->GetChildren(i)))
            return true;
    return false;
}

// Some division directly below `node` holds a coded bill.
bool NodeHasBill(TFileDataHandler& fd, TSFRowItem* node)
{
    for (int i = 0; node && i < node->Count(); ++i) {
        TSFRowItem* child = node->GetChildren(i);
        if (IsOf(fd, child, ClassId::Fb) && DivisionHasBill(fd, child))
            return true;
    }
    return false;
}

// Only the FbFx node decides. A unit whose coded bills all stand under its measures is therefore
// not exported, though WriteDwGc writes measures for the units that pass.
bool UnitHasBill(TFileDataHandler& fd, TSFRowItem* dwGc)
{
    return NodeHasBill(fd, FirstChildOf(fd, dwGc, ClassId::FbFx));
}

bool SingleHasBill(TFileDataHandler& fd, TSFRowItem* dxGc)
{
    for (int i = 0; i < dxGc->Count(); ++i) {
        TSFRowItem* child = dxGc->GetChildren(i);
        if (IsOf(fd, child, ClassId::DwGc) && UnitHasBill(fd, child))
            return true;
    }
    return false;
}

// Edits of BIM rows: each row gets its values in one edit.
class TRowWriter {
public:
    // Usage is Add, then Begin, the values, and End. Begin opens the dataset's edit and End posts
    // it, so one row must be ended before the next is begun. Child rows are added after the
    // parent's End.
    explicit TRowWriter(TdmlBim& db)
        : FDb(db)
    {
    }
    TSFRowItem* Add(TSFRowItem* parent, TBimClass cls) { return parent->Add(FDb.Class(cls)); }
    void Begin(TSFRowItem* row) { FDb.sd.Edit(row); }
    void Text(TSFRowItem* row, TBimField field, const QString& text)
    {
        // An empty text is not set at all, whereas Float also writes zeros.
        if (!text.isEmpty())
            row->SetPropAsString(FDb.Field(field), text);
    }
    void Float(TSFRowItem* row, TBimField field, double value) { row->SetPropAsFloat(FDb.Field(field), value); }
    void End() { FDb.sd.Post(); }

private:
    TdmlBim& FDb;
};

// The fields a composition line reads from a child of a bill, by class.
struct TChildFields {
    // A null handle means the child's class lacks the field; FloatOf then reads it as 0 and TextOf
    // as empty.
    TSFRowField* Bh = nullptr;
    TSFRowField* Mc = nullptr;
    TSFRowField* Dw = nullptr;
    TSFRowField* Quantity = nullptr;
    TSFRowField* Rgf = nullptr;
    TSFRowField* Clf = nullptr;
    TSFRowField* Sbf = nullptr;
    TSFRowField* Mmf = nullptr;
    TSFRowField* Jxf = nullptr;
};

double FloatOf(TSFRowItem* row, TSFRowField* field)
{
    return field ? row->GetPropAsFloat(field) : 0.0;
}

QString TextOf(TSFRowItem* row, TSFRowField* field)
{
    return field ? row->GetPropAsString(field) : QString();
}

} // namespace

} // namespace bim_export

TBimExporter::TBimExporter(TFileDataHandler& fileData, TBizProgress* progress)
    : FFileData(&fileData)
    , FProgress(progress)
    , FOwnDb(NewBimDb())
    , FDb(FOwnDb.get())
{
}

// Works on a module the caller keeps alive. No source document is set here, and ExportData answers
// false without one.
TBimExporter::TBimExporter(TdmlBim& db)
    : FDb(&db)
{
}

TBimExporter::~TBimExporter() = default;

void TBimExporter::SetValue(int value)
{
    // FValue is kept even without a progress object, because later steps are computed from it
    // (`FValue + 1`, FProgressBPos).
    FValue = value;
    if (FProgress)
        FProgress->Value(value);
}

bool TBimExporter::ExportData()
{
    // False means only that there is nothing to work with; failures while building leave as
    // exceptions.
    if (!FDb || !FFileData)
        return false;
    try {
        Build();
    } catch (...) {
        // No edit of the dataset is left open behind a failure.
        if (FDb->sd.EditingObj()) {
            // Posting is tried first, and the edit is cancelled only if it is still open
            // afterwards. The bare `throw` then passes on the original exception.
            FDb->sd.TryPost();
            if (FDb->sd.EditingObj())
                FDb->sd.CancelEdit();
        }
        throw;
    }
    return true;
}

QString TBimExporter::OverviewText(const QString& key, TBimField target) const
{
    using namespace bim_export;
    // A key that is absent, or that names an object of another class, counts as an empty text and
    // not as an error.
    TSFRowItem* item = FFileData->sdFile().FindObject(key, true);
    if (!item || item->SFClassDef() != FFileData->Class(ClassId::GcGkXm))
        return {};
    const QString text = item->GetPropAsString(FFileData->Fields().GcGkXm.SValue);
    const TSFRowField* field = FDb->Field(target);
    // A length of 0 means no limit. With a length of 50, 50 characters pass and 51 raise the
    // exception, which ends the whole export.
    if (field->Length() > 0 && text.size() > int(field->Length()))
        throw Exception(QStringLiteral("超长字段值：%1超过%2。").arg(field->Caption()).arg(field->Length()));
    return text;
}

void TBimExporter::Build()
{
    using namespace bim_export;
    TFileDataHandler& fd = *FFileData;
    const auto& f = fd.Fields();
    TRowWriter w(*FDb);
    using C = TBimClass;
    using F = TBimField;

    FDb->Init();
    SetValue(1);
    TSFRowItem* dataRoot = w.Add(FDb->RootRow(), C::DataRoot);
    w.Begin(dataRoot);
    w.Text(dataRoot, F::DataRoot_WjLx, BimTransKindText(bmtExportZj));
    w.Text(dataRoot, F::DataRoot_Version, kBimVersion);
    w.End();
    TSFRowItem* zw = w.Add(dataRoot, C::Zw);
    TSFRowItem* xmJbXx = w.Add(zw, C::XmJbXx);
    // Read before Begin, since OverviewText may throw on an overlong value and no edit should be
    // open then.
    const QString gcBjh = OverviewText(QStringLiteral("#GcBjh"), F::XmJbXx_GcBjh);
    const QString gcMc = OverviewText(QStringLiteral("#GcMc"), F::XmJbXx_GcMc);
    const QString bdh = OverviewText(QStringLiteral("#Bdh"), F::XmJbXx_Bdh);
    w.Begin(xmJbXx);
    w.Text(xmJbXx, F::XmJbXx_GcBjh, gcBjh);
    w.Text(xmJbXx, F::XmJbXx_GcMc, gcMc);
    w.Text(xmJbXx, F::XmJbXx_Bdh, bdh);
    w.End();
    TSFRowItem* bzSxXx = w.Add(zw, C::BzSxXx);

    SetValue(FValue + 1);
    // The tender parties' record only when one of its overview items exists.
    const std::pair<const char16_t*, F> parties[] = {{u"#ZbZbr", F::ZbQdXx_Zbr}, {u"#ZbZbDlr", F::ZbQdXx_ZbDlr},
        {u"#ZbZbDl", F::ZbQdXx_ZbDl}, {u"#ZbZbDlDlr", F::ZbQdXx_ZbDlDlr}};
    // Uses the same class test as OverviewText, so an object of another class under one of these
    // keys does not cause a record.
    bool anyParty = false;
    for (const auto& party : parties)
        if (TSFRowItem* item = fd.sdFile().FindObject(QString::fromUtf16(party.first), true))
            anyParty = anyParty || item->SFClassDef() == fd.Class(ClassId::GcGkXm);
    if (anyParty) {
        // All four texts are fetched before the row is added, so an overlong one leaves no
        // half-filled record. The order is that of `parties`, which the writing loop uses as its
        // index.
        std::vector<QString> texts;
        for (const auto& party : parties)
            texts.push_back(OverviewText(QString::fromUtf16(party.first), party.second));
        TSFRowItem* zbQdXx = w.Add(bzSxXx, C::ZbQdXx);
        w.Begin(zbQdXx);
        for (size_t i = 0; i < texts.size(); ++i)
            w.Text(zbQdXx, parties[i].second, texts[i]);
        w.End();
    }

    SetValue(FValue + 1);
    TSFRowItem* qtGc = fd.QtGc();
    TSFRowItem* gclQd = w.Add(zw, C::GclQd);
    w.Begin(gclQd);
    w.Float(gclQd, F::GclQd_FbFxHj, qtGc->GetPropAsFloat(f.QtGc.TbFbFxFy));
    w.Float(gclQd, F::GclQd_CsXmHj, qtGc->GetPropAsFloat(f.QtGc.CsfHj));
    w.Float(gclQd, F::GclQd_QtXmHj, qtGc->GetPropAsFloat(f.QtGc.QtXmfHj));
    w.Float(gclQd, F::GclQd_GfXmHj, qtGc->GetPropAsFloat(f.QtGc.GfFyHj));
    w.Float(gclQd, F::GclQd_SjXmHj, qtGc->GetPropAsFloat(f.QtGc.SjFyHj));
    w.Float(gclQd, F::GclQd_Zhj, qtGc->GetPropAsFloat(f.QtGc.TbZj));
    w.End();

    // The position is 3 here, after SetValue(1) and two steps; StepBill spreads the bills between
    // this base and 40.
    FProgressBPos = FValue;
    FQdLoopCount = 0;
    // At least 1, because StepBill divides by it.
    FQdTotal = std::max(1, fd.Class(ClassId::Qd)->ObjCount());
    for (int i = 0; i < qtGc->Count(); ++i) {
        TSFRowItem* dxGc = qtGc->GetChildren(i);
        if (IsOf(fd, dxGc, ClassId::DxGc) && SingleHasBill(fd, dxGc))
            WriteDxGc(gclQd, dxGc);
    }
    // An empty measures element, added on every export after the single projects; the measures
    // with content are written below each unit by WriteDwGc.
    w.Add(gclQd, C::CsXm);
}

void TBimExporter::WriteDxGc(TSFRowItem* gclQd, TSFRowItem* dxGc)
{
    using namespace bim_export;
    TFileDataHandler& fd = *FFileData;
    const auto& f = fd.Fields().DxGc;
    TRowWriter w(*FDb);
    using F = TBimField;
    const int64_t fys = dxGc->GetPropAsInt64(f.Fys);
    // Fys is the number of copies. 0 gives one row with the plain name, 1 gives "X-1", 3 gives
    // "X-1", "X-2" and "X-3"; a negative number gives no row. Each copy carries the full amounts
    // and all its units again, nothing is divided.
    const int64_t copies = fys != 0 ? fys : 1;
    const QString mc = dxGc->GetPropAsString(f.Mc);
    for (int64_t copy = 1; copy <= copies; ++copy) {
        // Bills of the second and later copies must not advance the progress, since FQdTotal does
        // not account for copies.
        FIsExtractDxGc = copy > 1;
        TSFRowItem* row = w.Add(gclQd, TBimClass::DxGc);
        w.Begin(row);
        w.Float(row, F::DxGc_FbFxHj, dxGc->GetPropAsFloat(f.FbFxFy));
        // Measures and other items each add the project's own amount to the amount of its units;
        // the remaining totals come from one field.
        w.Float(row, F::DxGc_CsXmHj, dxGc->GetPropAsFloat(f.Csf) + dxGc->GetPropAsFloat(f.DwGcCsf));
        w.Float(row, F::DxGc_QtXmHj, dxGc->GetPropAsFloat(f.QtXmf) + dxGc->GetPropAsFloat(f.DwGcQtXmf));
        w.Float(row, F::DxGc_GfXmHj, dxGc->GetPropAsFloat(f.GfFyHj));
        w.Float(row, F::DxGc_SjXmHj, dxGc->GetPropAsFloat(f.SjFyHj));
        w.Float(row, F::DxGc_Zhj, dxGc->GetPropAsFloat(f.Zj));
        w.Text(row, F::DxGc_Mc, fys != 0 ? mc + u'-' + QString::number(copy) : mc);
        w.End();
        for (int i = 0; i < dxGc->Count(); ++i) {
            TSFRowItem* dwGc = dxGc->GetChildren(i);
            if (IsOf(fd, dwGc, ClassId::DwGc) && UnitHasBill(fd, dwGc))
                WriteDwGc(row, dwGc);
        }
    }
    // Reset so that the next single project's first copy counts again.
    FIsExtractDxGc = false;
}

void TBimExporter::WriteDwGc(TSFRowItem* exDxGc, TSFRowItem* dwGc)
{
    using namespace bim_export;
    TFileDataHandler& fd = *FFileData;
    const auto& f = fd.Fields().DwGc;
    TRowWriter w(*FDb);
    using F = TBimField;
    TSFRowItem* row = w.Add(exDxGc, TBimClass::DwGc);
    w.Begin(row);
    w.Float(row, F::DwGc_FbFxHj, dwGc->GetPropAsFloat(f.FbFxFy));
    w.Float(row, F::DwGc_CsXmHj, dwGc->GetPropAsFloat(f.Csf));
    w.Float(row, F::DwGc_QtXmHj, dwGc->GetPropAsFloat(f.QtXmf));
    w.Float(row, F::DwGc_GfXmHj, dwGc->GetPropAsFloat(f.GfFy));
    w.Float(row, F::DwGc_SjXmHj, dwGc->GetPropAsFloat(f.SjFy));
    w.Float(row, F::DwGc_Zhj, dwGc->GetPropAsFloat(f.Zj));
    w.Text(row, F::DwGc_Mc, dwGc->GetPropAsString(f.Mc));
    w.Text(row, F::DwGc_GcMxOld, dwGc->GetPropAsString(f.GcMxOld));
    w.Text(row, F::DwGc_GcMx, dwGc->GetPropAsString(f.GcMx));
    w.End();
    // The division parent is added even if nothing is written below it; the same holds for the
    // measures element after it.
    WriteDivisions(w.Add(row, TBimClass::FbFx), FirstChildOf(fd, dwGc, ClassId::FbFx));
    // The unit-price measures: the last such node of the measures.
    TSFRowItem* csXm = w.Add(row, TBimClass::CsXm);
    // If the unit has no measures or no such node, the nested lookups give null and WriteDivisions
    // writes nothing.
    WriteDivisions(csXm, LastChildOf(fd, FirstChildOf(fd, dwGc, ClassId::Cs), ClassId::DjCs));
}

void TBimExporter::WriteDivisions(TSFRowItem* exParent, TSFRowItem* node)
{
    using namespace bim_export;
    for (int i = 0; node && i < node->Count(); ++i) {
        TSFRowItem* fb = node->GetChildren(i);
        if (IsOf(*FFileData, fb, ClassId::Fb) && DivisionHasBill(*FFileData, fb))
            WriteDivision(exParent, fb);
    }
}

void TBimExporter::WriteDivision(TSFRowItem* exParent, TSFRowItem* fb)
{
    using namespace bim_export;
    TFileDataHandler& fd = *FFileData;
    const auto& f = fd.Fields().Fb;
    TRowWriter w(*FDb);
    using F = TBimField;
    const QString mc = fb->GetPropAsString(f.Mc);
    // The specialty's own name, with no remapping of the water-works specialties.
    const QString specialty = ZtbZyName(TZtbZy(fb->GetPropAsInteger(f.ZtbKind)));
    // Checked before the row is added. One division with a coded bill but no specialty stops the
    // whole export, with its name in the message.
    if (specialty.isEmpty())
        throw Exception(QStringLiteral("分部未设置专业：") + mc);
    TSFRowItem* row = w.Add(exParent, TBimClass::ZyQd);
    w.Begin(row);
    w.Text(row, F::ZyQd_Mc, mc);
    w.Text(row, F::ZyQd_ZyLb, specialty);
    w.Text(row, F::ZyQd_GcMxOld, fb->GetPropAsString(f.GcMxOld));
    w.Text(row, F::ZyQd_GcMx, fb->GetPropAsString(f.GcMx));
    w.End();
    // Merging never crosses divisions.
    TDivisionBills bills;
    // Only direct children are visited, the same rows DivisionHasBill looks at, so a division that
    // passed that test yields at least one bill row.
    for (int i = 0; i < fb->Count(); ++i) {
        TSFRowItem* qd = fb->GetChildren(i);
        if (IsCodedBill(fd, qd))
            WriteBill(bills, row, qd);
    }
}

void TBimExporter::WriteBill(bim_export::TDivisionBills& bills, TSFRowItem* exZyQd, TSFRowItem* qd)
{
    using namespace bim_export;
    TFileDataHandler& fd = *FFileData;
    const auto& f = fd.Fields();
    TRowWriter w(*FDb);
    using F = TBimField;
    const double sl = qd->GetPropAsFloat(f.Qd.Sl);

    // The bill's features: every non-blank row counts when features are compared; those with
    // a name are written.
    TSFRowItem* featureList = qd->QueryAggObj(f.Qd.XmTz);
    // Two lists on purpose: `features` holds all non-blank rows and is used for matching,
    // `written` holds those with a name and is used for output and for later comparisons.
    std::vector<TFeature> features;
    std::vector<TFeature> written;
    for (int i = 0; featureList && i < featureList->Count(); ++i) {
        TSFRowItem* feature = featureList->GetChildren(i);
        if (IsBlank(feature))
            continue;
        TFeature value {feature->GetPropAsString(f.QdXmTz.Mc), feature->GetPropAsString(f.QdXmTz.Nr)};
        if (!value.first.isEmpty())
            written.push_back(value);
        features.push_back(std::move(value));
    }

    const QString bimBh = qd->GetPropAsString(f.Qd.BimBh);
    // Without a BIM code the bill is known by the first nine characters of its code:
    // "010101001001" and "010101001002" both become "010101001" and may merge. A shorter code is
    // used whole.
    const QString key = bimBh.isEmpty() ? qd->GetPropAsString(f.Qd.Bh).left(9) : bimBh;
    TSFRowItem* found = nullptr;
    if (bimBh.isEmpty()) {
        // A feature list that exists but holds only blank rows still counts as a list, so it goes
        // through the scan with an empty set instead of the shortcut.
        if (TWrittenBill* match = bills.FindByCode(key, featureList != nullptr, features))
            found = match->Row;
    } else {
        // With a BIM code the code alone decides; features are not compared.
        found = bills.FindBimBh(bimBh);
    }

    if (found) {
        // The quantity is added to the first bill's row and the total recomputed at that row's
        // unit price. A row of 10 at 5.00 that takes in 4 becomes 14 and 70.00. The merged bill's
        // own price, total, features, work contents and composition are not written.
        const double gcl = found->GetPropAsFloat(FDb->Field(F::QdxZm_Gcl)) + sl;
        w.Begin(found);
        w.Float(found, F::QdxZm_Gcl, gcl);
        w.Float(found, F::QdxZm_Hj, found->GetPropAsFloat(FDb->Field(F::QdxZm_ZhDj)) * gcl);
        w.End();
    } else {
        // The first bill of its kind supplies everything but the quantity for those merged later,
        // so the order of the document's bills affects the result.
        TSFRowItem* row = w.Add(exZyQd, TBimClass::QdxZm);
        w.Begin(row);
        w.Text(row, F::QdxZm_XmBm, key);
        w.Text(row, F::QdxZm_XmMc, qd->GetPropAsString(f.Qd.Mc));
        w.Text(row, F::QdxZm_JlDw, qd->GetPropAsString(f.Qd.Dw));
        w.Float(row, F::QdxZm_Gcl, sl);
        w.Float(row, F::QdxZm_ZhDj, qd->GetPropAsFloat(f.Qd.ZhDj));
        w.Float(row, F::QdxZm_Hj, qd->GetPropAsFloat(f.Qd.Zj));
        w.End();
        for (const TFeature& feature : written) {
            TSFRowItem* xmTz = w.Add(row, TBimClass::XmTz);
            w.Begin(xmTz);
            w.Text(xmTz, F::XmTz_XmTzMc, feature.first);
            w.Text(xmTz, F::XmTz_XmTzNr, feature.second);
            w.End();
        }
        TSFRowItem* contents = qd->QueryAggObj(f.Qd.GzNr);
        for (int i = 0; contents && i < contents->Count(); ++i) {
            TSFRowItem* content = contents->GetChildren(i);
            const QString nrMs = content->GetPropAsString(f.QdGzNr.NrMs);
            // Contents without a description are left out even when they have an explanation.
            if (IsBlank(content) || nrMs.isEmpty())
                continue;
            TSFRowItem* gcNr = w.Add(row, TBimClass::GcNr);
            w.Begin(gcNr);
            w.Text(gcNr, F::GcNr_GcNrMs, nrMs);
            w.Text(gcNr, F::GcNr_GcNrSm, content->GetPropAsString(f.QdGzNr.NrSm));
            w.End();
        }
        // Both wrapper elements are added even when no child yields a composition line.
        TSFRowItem* zhDjZc = w.Add(w.Add(row, TBimClass::ZhDjFxMx), TBimClass::ZhDjZc);
        for (int i = 0; i < qd->Count(); ++i)
            WriteComposition(zhDjZc, qd->GetChildren(i), sl);
        // Registered only for a new row, since a merged bill is already represented by the row it
        // went into. `written` is moved because this is its last use.
        bills.Add(key, bimBh, row, std::move(written));
    }
    // Merged bills count as well, as FQdTotal is a count of source bills and not of rows written.
    StepBill();
}

void TBimExporter::WriteComposition(TSFRowItem* exZhDjZc, TSFRowItem* child, double qdSl)
{
    using namespace bim_export;
    TFileDataHandler& fd = *FFileData;
    if (IsBlank(child))
        return;
    const auto& f = fd.Fields();
    TChildFields c;
    // De rows have their own field handles and take the quantity from Gcl. Children of other
    // classes are read by field name, with the quantity in Sl.
    if (IsOf(fd, child, ClassId::De)) {
        c = {f.De.Bh, f.De.Mc, f.De.Dw, f.De.Gcl, f.De.Rgf, f.De.Clf, f.De.Sbf, f.De.Mmf, f.De.Jxf};
    } else {
        auto named = [child](const char* name) { return child->GetFieldByName(QString::fromLatin1(name)); };
        c = {named("Bh"), named("Mc"), named("Dw"), named("Sl"), named("Rgf"), named("Clf"), named("Sbf"),
            named("Mmf"), named("Jxf")};
    }
    const QString bh = TextOf(child, c.Bh);
    const QString mc = TextOf(child, c.Mc);
    // Either a code or a name is enough for a line.
    if (bh.isEmpty() && mc.isEmpty())
        return;

    auto round2 = [](double value) { return RoundFrom15DigitsHalfAway(2, value); };
    // A bill quantity of 0 makes this infinite or not a number; `hasSl` catches that before the
    // ratio is used. Otherwise it is the child's quantity per unit of the bill: 25 / 12 = 2.08333,
    // written as 2.083.
    const double ratio = FloatOf(child, c.Quantity) / qdSl;
    const bool hasSl = qdSl != 0 && std::isfinite(ratio);
    const double zmSl = hasSl ? RoundFrom15DigitsHalfAway(3, ratio) : 0.0;
    const double rgf = round2(FloatOf(child, c.Rgf));
    // The three parts are summed before rounding: 10.004 + 5.004 + 0 gives 15.01, while rounding
    // each part first would give 15.00.
    const double clf = round2(FloatOf(child, c.Clf) + FloatOf(child, c.Sbf) + FloatOf(child, c.Mmf));
    const double jxf = round2(FloatOf(child, c.Jxf));
    // Fixed at 0, so its unit and total columns are written as 0 and add nothing to the line's
    // sum.
    const double glf = 0;
    // Totals are built from the rounded price and rounded quantity, so they can be recomputed from
    // the values in the file: 10.50 * 2.083 = 21.8715, written as 21.87. Without a usable quantity
    // they are 0.
    const double rgfHj = round2(rgf * zmSl);
    const double clfHj = round2(clf * zmSl);
    const double jxfHj = round2(jxf * zmSl);
    const double glfHj = round2(glf * zmSl);

    TRowWriter w(*FDb);
    using F = TBimField;
    TSFRowItem* row = w.Add(exZhDjZc, TBimClass::ZhDjZcMx);
    w.Begin(row);
    w.Text(row, F::ZhDjZcMx_ZmBh, bh);
    w.Text(row, F::ZhDjZcMx_ZmMc, mc);
    w.Text(row, F::ZhDjZcMx_ZmDw, TextOf(child, c.Dw));
    // Without a usable quantity the field stays unset instead of showing 0, while the prices are
    // still written.
    if (hasSl)
        w.Float(row, F::ZhDjZcMx_ZmSl, zmSl);
    w.Float(row, F::ZhDjZcMx_ZmRgf, rgf);
    w.Float(row, F::ZhDjZcMx_ZmClf, clf);
    w.Float(row, F::ZhDjZcMx_ZmJxf, jxf);
    w.Float(row, F::ZhDjZcMx_ZmGlfHLr, glf);
    w.Float(row, F::ZhDjZcMx_ZmRgfHj, rgfHj);
    w.Float(row, F::ZhDjZcMx_ZmClfHj, clfHj);
    w.Float(row, F::ZhDjZcMx_ZmJxfHj, jxfHj);
    w.Float(row, F::ZhDjZcMx_ZmGlfHLrHj, glfHj);
    // The sum of the already rounded parts, so the line adds up; the last rounding only removes
    // binary residue.
    w.Float(row, F::ZhDjZcMx_ZmHj, round2(rgfHj + clfHj + jxfHj + glfHj));
    w.End();
}

void TBimExporter::StepBill()
{
    // The bills of the first copy move the position up to 40.
    if (FIsExtractDxGc)
        return;
    ++FQdLoopCount;
    // Multiplies before the integer division to keep the steps fine. With base 3 and 10 bills, the
    // fifth gives 3 + 5 * 37 / 10 = 21.
    SetValue(FProgressBPos + FQdLoopCount * (40 - FProgressBPos) / FQdTotal);
}

bool TBimExporter::WriteOut(const QString& xmlFileName, int indent, bool wrap)
{
    // The writer reports 0 to 100 percent, mapped onto what is left of the bar. Starting at 45, 50
    // percent shows 45 + 50 * 55 / 100 = 72. Without a progress object the callback stays empty.
    const int start = FProgress ? FProgress->Value() : 0;
    TOnXmlProgress onProgress;
    if (FProgress)
        onProgress = [this, start](int percent) { FProgress->Value(start + percent * (100 - start) / 100); };
    return FDb->WriteToXml(xmlFileName, indent, FOutXmlInfo, wrap, onProgress);
}

namespace bim_export {
namespace {

// A name part holding a character names may not hold, or a folder part holding one paths may
// not hold (wildcards count in both), raises "非法文件名！".
void CheckTargetName(const QString& fileName)
{
    // Either kind of slash may separate the folder. With none, `cut` is -1, the folder is empty
    // and the whole text is the name.
    const qsizetype cut = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    const QStringView folder = QStringView(fileName).left(std::max<qsizetype>(cut, 0));
    const QStringView name = QStringView(fileName).mid(cut + 1);
    // Control characters below 0x20 are refused in both parts, besides the listed ones.
    auto bad = [](QStringView part, QStringView forbidden) {
        for (const QChar ch : part)
            if (ch.unicode() < 0x20 || forbidden.contains(ch))
                return true;
        return false;
    };
    // A path ending in a separator has no name and is refused. The folder part may hold colons and
    // slashes, so "C:\out\a.xml" passes while "out/a?.xml" does not.
    if (name.isEmpty() || bad(name, u"\\/:*?\"<>|") || bad(folder, u"*?\"<>|"))
        throw Exception(QStringLiteral("非法文件名！"));
}

} // namespace
} // namespace bim_export

bool ExportBimFile(TFileDataHandler& fileData, const QString& fileName, QString& hintMsg)
{
    using namespace bim_export;
    hintMsg.clear();
    // A document with unsaved edits is turned down with a hint and a false answer, before the name
    // is checked or any progress shown. A bad name or a failure while building raises an exception
    // instead.
    if (fileData.sdFile().Edited()) {
        hintMsg = QStringLiteral("请在文件保存后导出数据！");
        return false;
    }
    CheckTargetName(fileName);
    TBizProgress progress(fileData.SysService() ? fileData.SysService()->GetProgress() : nullptr);
    progress.Begin(QStringLiteral("导出项目组价信息文件"));
    progress.StepName(QStringLiteral("导出项目组价信息文件"));
    TBimExporter exporter(fileData, &progress);
    bool result = false;
    if (exporter.ExportData()) {
        // Moves from the 40 that the bills reach at most to 45, where WriteOut picks up its
        // starting position.
        progress.Value(progress.Value() + 5);
        result = exporter.WriteOut(fileName, 2, false);
        // Taken whatever WriteOut answered, so the caller gets the writer's message on failure
        // too.
        hintMsg = exporter.OutXmlInfo();
    }
    progress.End();
    return result;
}

} // namespace exchange
