// The BIM-platform import into an open pricing project.
#include "uBimImporter.h"

#include "uBizProgress.h"
#include "uCommaText.h"
#include "uException.h"
#include "uExchangeImportRun.h"
#include "uFileDatahandle.h"
#include "uNumberText.h"
#include "uSFDataSet.h"

#include <QHash>
#include <functional>

using file_schema::ClassId;

namespace exchange {

namespace bim_import {

// Raised when a required part of the file's structure is absent or of another class, and also when
// the importer has no project to write into.
const QString kIncomplete = QStringLiteral("文件信息不完整！");
const QString kWrongKind = QStringLiteral("错误的Xml文件类型或版本！");
const QString kModelMismatch = QStringLiteral("变更信息文件工程模型与当前工程不匹配！");

[[noreturn]] void Fail(const QString& message)
{
    throw Exception(message);
}

// Compares class definitions by identity, so it only recognises rows of the project file. Rows of
// the BIM dataset have definitions of their own and go through IsOf, even where both sides use the
// same class name, as with FbFx.
bool IsOfClass(TFileDataHandler& fd, TSFRowItem* row, ClassId id)
{
    return row && row->SFClassDef() == fd.Class(id);
}

// Looks at direct children only. A null row gives null, which lets callers pass on the result of
// an earlier lookup or creation and test once at the end.
TSFRowItem* FirstChild(TFileDataHandler& fd, TSFRowItem* row, ClassId id)
{
    for (int i = 0; row && i < row->Count(); ++i)
        if (IsOfClass(fd, row->GetChildren(i), id))
            return row->GetChildren(i);
    return nullptr;
}

bool IsBlankRow(const TSFRowItem* row)
{
    return row->RowState().Has(rsBlank);
}

// Posts the values on the row in one edit.
void PostValues(TSFDataSet& ds, TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
{
    // Nothing here closes the edit if setting a value raises. The exception reaches Run, which
    // rolls the whole operation back, so this helper is meant to be called from inside Run.
    if (!ds.Edit(row))
        Fail(QStringLiteral("无法编辑行：%1").arg(row->SFClassDef()->Caption()));
    for (const auto& [field, value] : values)
        row->SetPropValue(field, value);
    ds.Post();
}

// The bill code's sequence number as three digits.
QString SeqText(int number)
{
    // Three is a minimum width, not a limit: 7 becomes "007" and 1000 stays "1000".
    return QStringLiteral("%1").arg(number, 3, 10, QChar(u'0'));
}

} // namespace bim_import

// Only binds the project and creates an empty dataset; the file is not opened until ReadFromXml.
// With a null project the row helper stays null as well, and CheckedBody then refuses every import
// operation.
TBimImporter::TBimImporter(TFileDataHandler* ADestFile, const QString& AXmlFileName)
    : FZtbHelper(ADestFile ? ADestFile->ZtbImp() : nullptr)
    , FFileData(ADestFile)
    , FDb(NewBimDb())
    , FXmlFileName(AXmlFileName)
{
}

TBimImporter::~TBimImporter() = default;

bool TBimImporter::ReadFromXml()
{
    if (!FDb)
        return false;
    // Emptying the dataset first keeps rows of an earlier read from mixing with the new ones.
    FDb->Init();
    QString notes;
    TBizProgress progress(FFileData && FFileData->SysService() ? FFileData->SysService()->GetProgress() : nullptr);
    const int start = progress.Value();
    return FDb->ReadFromXml(FXmlFileName, notes, [&progress, start](int percent) {
        // Reading takes the indicator from its current position up to 80, leaving the rest for the
        // import. Starting from 2, a read that is half done shows 2 + 78 * 50 / 100 = 41.
        progress.Value(start + (80 - start) * percent / 100);
    });
}

QString TBimImporter::HintText() const
{
    return FHintMessages.isEmpty() ? QString() : CommaText(FHintMessages);
}

// ---- the BIM dataset

QString TBimImporter::Text(TSFRowItem* row, TBimField field) const
{
    // A missing row reads as an empty text, so optional parts of the file need no separate test
    // before their fields are read.
    return row ? row->GetPropAsString(FDb->Field(field)) : QString();
}

double TBimImporter::Float(TSFRowItem* row, TBimField field) const
{
    return row ? row->GetPropAsFloat(FDb->Field(field)) : 0;
}

bool TBimImporter::IsOf(TSFRowItem* row, TBimClass cls) const
{
    return row && row->SFClassDef() == FDb->Class(cls);
}

TSFRowItem* TBimImporter::FirstChildOf(TSFRowItem* row, TBimClass cls) const
{
    for (int i = 0; row && i < row->Count(); ++i)
        if (IsOf(row->GetChildren(i), cls))
            return row->GetChildren(i);
    return nullptr;
}

// Counts through the whole subtree, at any depth, but not the given row itself. Run uses the total
// as the divisor for the progress steps.
int TBimImporter::CountRows(TSFRowItem* row, TBimClass cls) const
{
    int count = 0;
    for (int i = 0; row && i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        count += (IsOf(child, cls) ? 1 : 0) + CountRows(child, cls);
    }
    return count;
}

// ---- the common frame of the operations

TSFRowItem* TBimImporter::CheckedBody(TBimTransKind kind)
{
    // This test has to come first: Run dereferences the project right after this method returns,
    // and the operations use the project root and the row helper without testing them again.
    if (!FFileData || !FFileData->QtGc() || !FZtbHelper)
        bim_import::Fail(bim_import::kIncomplete);
    TSFRowItem* root = FDb->RootRow();
    TSFRowItem* dataRoot = root && root->Count() > 0 ? root->GetChildren(0) : nullptr;
    if (!IsOf(dataRoot, TBimClass::DataRoot))
        bim_import::Fail(bim_import::kIncomplete);
    FImportWjLx = BimTransKindOf(Text(dataRoot, TBimField::DataRoot_WjLx));
    // Kind and version must both match exactly. A valid file of another kind is therefore refused,
    // for example a progress payment handed to the tender import.
    if (FImportWjLx != kind || Text(dataRoot, TBimField::DataRoot_Version) != kBimVersion)
        bim_import::Fail(bim_import::kWrongKind);
    // The body must be the first child of the data root. Its own parts are later taken by position
    // as well: 0 is the project information, 1 the preparation details and 2 the bill list.
    TSFRowItem* body = dataRoot->Count() > 0 ? dataRoot->GetChildren(0) : nullptr;
    if (!IsOf(body, TBimClass::Zw))
        bim_import::Fail(bim_import::kIncomplete);
    return body;
}

// The common path of the four operations. The file is checked and its bills counted before
// TImportRun is created, so a file of the wrong kind is refused before a unit of work exists.
// Whatever `work` raises is rolled back and passed on unchanged; only a normal return reaches
// Commit.
template <class F> bool TBimImporter::Run(TBimTransKind kind, F&& work)
{
    // Assigning rather than appending drops the hints of an earlier operation on the same importer
    // and starts with those of the read.
    FHintMessages = FDb->ReadHints();
    FQdLoopCount = 0;
    TBizProgress progress(FFileData && FFileData->SysService() ? FFileData->SysService()->GetProgress() : nullptr);
    // The import continues from where the read left the indicator, and StepProgress spreads the
    // remaining range over the bills.
    FProgressBPos = progress.Value();
    TSFRowItem* body = CheckedBody(kind);
    FQdRowCount = CountRows(FDb->RootRow(), TBimClass::QdxZm);
    TImportRun run(*FFileData, QStringLiteral("导入BIM平台文件"), true);
    try {
        work(body);
    } catch (...) {
        run.RollBack();
        throw;
    }
    run.Commit();
    return true;
}

// Called once for each bill written or matched. With a start at 80 and 40 bills in the file, the
// tenth gives 80 + 10 * 20 / 40 = 85. The count is raised before the early return, which also
// keeps a zero row count from becoming a divisor.
void TBimImporter::StepProgress()
{
    ++FQdLoopCount;
    if (!FFileData->SysService() || FQdRowCount <= 0)
        return;
    TBizProgress progress(FFileData->SysService()->GetProgress());
    progress.Value(FProgressBPos + FQdLoopCount * (100 - FProgressBPos) / FQdRowCount);
}

// ---- tender bills and project changes

bool TBimImporter::ImportBimZbData(TFileDataHandler* DoneFile)
{
    (void)DoneFile;
    // The project information is written before the bill list. A body with fewer than three parts
    // passes null on, which ImportGclQd rejects as incomplete, and the rollback then takes the
    // information back too.
    return Run(bmtImportZbQd, [this](TSFRowItem* body) {
        ImportProjectInfo(body);
        ImportGclQd(body->Count() > 2 ? body->GetChildren(2) : nullptr);
    });
}

bool TBimImporter::ImportBimGcBg()
{
    // Unlike the tender import, this leaves the project's name and overview values as they are and
    // only adds the single projects of the file.
    return Run(bmtImportGcBg, [this](TSFRowItem* body) { ImportGclQd(body->Count() > 2 ? body->GetChildren(2) : nullptr); });
}

// Finds an overview item by its fixed key and writes its value only when it differs, so an
// unchanged value opens no edit. A key that is absent, or that belongs to a row of another class,
// fails the whole import.
void TBimImporter::SetGcGkValue(const char* key, const QString& value)
{
    const QString id = QString::fromLatin1(key);
    TSFRowItem* row = FFileData->sdFile().FindObject(id, true);
    if (!row || !bim_import::IsOfClass(*FFileData, row, ClassId::GcGkXm))
        bim_import::Fail(QStringLiteral("关键字查找失败：%1").arg(id));
    TSFRowField* field = FFileData->Fields().GcGkXm.SValue;
    if (row->GetPropAsString(field) != value)
        bim_import::PostValues(FFileData->sdFile(), row, {{field, TSVariant(value)}});
}

void TBimImporter::ImportProjectInfo(TSFRowItem* body)
{
    TSFRowItem* info = body->Count() > 0 ? body->GetChildren(0) : nullptr;
    if (!IsOf(info, TBimClass::XmJbXx))
        bim_import::Fail(bim_import::kIncomplete);
    const QString gcMc = Text(info, TBimField::XmJbXx_GcMc);
    SetGcGkValue("#GcBjh", Text(info, TBimField::XmJbXx_GcBjh));
    SetGcGkValue("#GcMc", gcMc);
    // The project name is kept in two places, the "#GcMc" overview item and the project row
    // itself. Both are set from the same text so that they agree.
    TSFRowItem* qtGc = FFileData->QtGc();
    if (qtGc->GetPropAsString(FFileData->Fields().QtGc.Mc) != gcMc)
        bim_import::PostValues(FFileData->sdFile(), qtGc, {{FFileData->Fields().QtGc.Mc, TSVariant(gcMc)}});
    SetGcGkValue("#Bdh", Text(info, TBimField::XmJbXx_Bdh));

    // The tender details are optional: without them the four values in the project stay as they
    // were. Once the part is present, its empty fields are written too and clear the existing
    // values.
    TSFRowItem* bzSx = body->Count() > 1 ? body->GetChildren(1) : nullptr;
    if (TSFRowItem* zb = IsOf(bzSx, TBimClass::BzSxXx) ? FirstChildOf(bzSx, TBimClass::ZbQdXx) : nullptr) {
        SetGcGkValue("#ZbZbr", Text(zb, TBimField::ZbQdXx_Zbr));
        SetGcGkValue("#ZbZbDlr", Text(zb, TBimField::ZbQdXx_ZbDlr));
        SetGcGkValue("#ZbZbDl", Text(zb, TBimField::ZbQdXx_ZbDl));
        SetGcGkValue("#ZbZbDlDlr", Text(zb, TBimField::ZbQdXx_ZbDlDlr));
    }
}

void TBimImporter::ImportGclQd(TSFRowItem* gclQd)
{
    // Also catches null, which the callers pass when the body has no third part.
    if (!IsOf(gclQd, TBimClass::GclQd))
        bim_import::Fail(bim_import::kIncomplete);
    bool first = true;
    for (int i = 0; i < gclQd->Count(); ++i) {
        TSFRowItem* dxGc = gclQd->GetChildren(i);
        if (!IsOf(dxGc, TBimClass::DxGc))
            continue;
        ImportDxGc(dxGc);
        // The project's data is reset once per file, after the first single project has been
        // brought in with its unit projects, because the call works from what is already there.
        // Later single projects do not trigger it again.
        if (first)
            FFileData->QtGcImp()->ResetGcDataByDxGc(false);
        first = false;
    }
}

void TBimImporter::ImportDxGc(TSFRowItem* dxGc)
{
    TFileDataHandler& fd = *FFileData;
    const QString mc = Text(dxGc, TBimField::DxGc_Mc);
    // No specialty is given at this level; it is decided for each unit project in ImportDwGc.
    TSFRowItem* newDxGc = FZtbHelper->Ztb_NewDxGc(fd.QtGc(), ztbNone, dgkUnknown);
    if (!newDxGc)
        bim_import::Fail(QStringLiteral("单项工程%1操作失败！").arg(mc));
    bim_import::PostValues(fd.sdFile(), newDxGc, {{fd.Fields().DxGc.Mc, TSVariant(mc)}});
    bool first = true;
    for (int i = 0; i < dxGc->Count(); ++i) {
        TSFRowItem* dwGc = dxGc->GetChildren(i);
        if (!IsOf(dwGc, TBimClass::DwGc))
            continue;
        ImportDwGc(newDxGc, dwGc);
        if (first)
            fd.DxGcImp()->ResetGcDataByDwGc(newDxGc);
        first = false;
    }
}

void TBimImporter::ImportDwGc(TSFRowItem* newDxGc, TSFRowItem* dwGc)
{
    // A unit project without parts, or whose first part has no rows, is skipped before anything is
    // created for it. The test also guarantees the first part that the prefix lookup below reads.
    if (dwGc->Count() == 0 || dwGc->GetChildren(0)->Count() == 0)
        return;
    TFileDataHandler& fd = *FFileData;
    const TZtbZy ztbZy = ZtbZyOfName(Text(dwGc, TBimField::DwGc_ZyLb));
    if (ztbZy == ztbNone)
        return; // a specialty this system does not know: the unit project is left out
    // The specialty code: the first two characters of the first bill's code, after a leading
    // "沪" or "措".
    QString prefix;
    TSFRowItem* firstList = FirstChildOf(dwGc->GetChildren(0), TBimClass::ZyQd);
    // Only the first specialty list is consulted. "010101001001" and "沪010101001" both give "01".
    // Without a bill there the prefix stays empty and is passed to MapZtbZy like that.
    if (TSFRowItem* firstQd = FirstChildOf(firstList, TBimClass::QdxZm)) {
        const QString code = Text(firstQd, TBimField::QdxZm_XmBm);
        prefix = code.startsWith(u'沪') || code.startsWith(u'措') ? code.mid(1, 2) : code.left(2);
    }
    const QString mc = Text(dwGc, TBimField::DwGc_Mc);
    const TDeGljKind qdKind = MapZtbZy(ztbZy, prefix);
    // A new unit project whose division list and unit-price measures start empty.
    TSFRowItem* newDwGc = FZtbHelper->Ztb_NewDwGc(newDxGc, ztbZy, qdKind);
    // FirstChild accepts null, so the single test below covers both a unit project that was not
    // created and one that came without a division list.
    TSFRowItem* fbFx = bim_import::FirstChild(fd, newDwGc, ClassId::FbFx);
    if (!newDwGc || !fbFx)
        bim_import::Fail(QStringLiteral("单位工程%1操作失败！").arg(mc));
    TSFRowItem* djCs = FZtbHelper->Ztb_GetDjCsRow(newDwGc);
    if (TSFRowItem* cs = bim_import::FirstChild(fd, newDwGc, ClassId::Cs); cs && !djCs) {
        // A unit project made without its unit-price measures gets them as the measure object
        // makes them.
        fd.ZjCsXmImp()->InitZjCsFl(cs);
        // Asked again because InitZjCsFl works on the measure row and does not hand back the
        // unit-price row. It may still be null, which matters only if the file has measure lists.
        djCs = FZtbHelper->Ztb_GetDjCsRow(newDwGc);
    }
    const file_schema::TFields& fs = fd.Fields();
    // The model name stored here is what a later contract change is compared with in
    // DoImportPatch.
    bim_import::PostValues(fd.sdFile(), newDwGc,
        {{fs.DwGc.Mc, TSVariant(mc)}, {fs.DwGc.GcMx, TSVariant(Text(dwGc, TBimField::DwGc_GcMx))}});
    for (int i = 0; i < dwGc->Count(); ++i) {
        TSFRowItem* part = dwGc->GetChildren(i);
        // Parts are recognised by class, so their order does not matter here and other kinds are
        // passed over. A null target is judged only when a specialty list needs it: an empty
        // measure part does no harm in a project without a unit-price row.
        TSFRowItem* target = nullptr;
        if (IsOf(part, TBimClass::FbFx))
            target = fbFx;
        else if (IsOf(part, TBimClass::CsXm))
            target = djCs;
        else
            continue;
        for (int j = 0; j < part->Count(); ++j) {
            TSFRowItem* zyQd = part->GetChildren(j);
            if (!IsOf(zyQd, TBimClass::ZyQd))
                continue;
            if (!target)
                bim_import::Fail(QStringLiteral("单位工程%1操作失败！").arg(mc));
            ImportZyQd(target, zyQd, int(ztbZy));
        }
    }
}

// Creates one division under `parent`, which is either the division list or the unit-price measure
// row, and fills it with the bills that are direct children of the specialty list.
void TBimImporter::ImportZyQd(TSFRowItem* parent, TSFRowItem* zyQd, int ztbZy)
{
    TFileDataHandler& fd = *FFileData;
    const file_schema::TFields& fs = fd.Fields();
    const QString mc = Text(zyQd, TBimField::ZyQd_Mc);
    TSFRowItem* fb = FZtbHelper->Ztb_NewFb(parent);
    if (!fb)
        bim_import::Fail(QStringLiteral("分部%1操作失败！").arg(mc));
    bim_import::PostValues(fd.sdFile(), fb, {{fs.Fb.ZtbKind, TSVariant(ztbZy)}, {fs.Fb.Mc, TSVariant(mc)}});
    // The specialty joins the tender-specialty set of the nearest project level above.
    for (TSFRowItem* up = parent; up && ztbZy > 0 && ztbZy < 32; up = up->SFParent()) {
        if (!bim_import::IsOfClass(fd, up, ClassId::DwGc) && !bim_import::IsOfClass(fd, up, ClassId::DxGc) && !bim_import::IsOfClass(fd, up, ClassId::QtGc))
            continue;
        // The field is looked up by name because the row found may be of any of three classes,
        // each with its own field definitions.
        TSFRowField* set = up->GetFieldByName(QStringLiteral("ZtbKindSet"));
        const uint32_t bits = uint32_t(up->GetPropAsInteger(set));
        const uint32_t bit = uint32_t(1) << ztbZy;
        // Writing only when the bit is missing saves an edit for each further division of the same
        // specialty. The widening cast keeps the value positive when bit 31 is set.
        if ((bits & bit) == 0)
            bim_import::PostValues(fd.sdFile(), up, {{set, TSVariant(int64_t(bits | bit))}});
        // Stops at the nearest project level; the levels above it are not marked from here.
        break;
    }
    for (int i = 0; i < zyQd->Count(); ++i)
        if (TSFRowItem* qdxZm = zyQd->GetChildren(i); IsOf(qdxZm, TBimClass::QdxZm))
            ImportQd(fb, qdxZm);
}

// Creates one bill with its features and work contents. The tender, project change and contract
// change imports all end here, so a change affects all three. The platform's full code goes into
// BimBh, where the progress payment and contract change imports look for it, while the bill's own
// code is numbered anew.
TSFRowItem* TBimImporter::ImportQd(TSFRowItem* fb, TSFRowItem* qdxZm)
{
    TFileDataHandler& fd = *FFileData;
    TSFDataSet& ds = fd.sdFile();
    const file_schema::TQdFields& q = fd.Fields().Qd;
    const QString xmBm = Text(qdxZm, TBimField::QdxZm_XmBm);
    const QString base = xmBm.left(9);
    QString prefix = base;
    QString dw;
    // The first nine characters stay and the last three digits come from the project's own
    // numbering. If "010101001001" arrives and the next number is 2, the bill becomes
    // "010101001002". The call gets a copy of the base, since the base itself is needed unchanged
    // below. Without a base or a numbering object the sequence is 0 and the code stays empty.
    const int seq = base.isEmpty() || !fd.QdSeq() ? 0 : fd.QdSeq()->GetNextSeq(prefix, dw);
    const QString bh = seq > 0 ? base + bim_import::SeqText(seq) : QString();

    TSFRowItem* qd = FZtbHelper->Ztb_NewQd(fb);
    if (!qd)
        bim_import::Fail(QStringLiteral("清单%1操作失败！").arg(xmBm));
    // The code is posted before Ztb_ReadQdData is called, so that the call finds it on the row.
    // With an empty code there is nothing to look up and the call is left out.
    bim_import::PostValues(ds, qd, {{q.OrigBh, TSVariant(base)}, {q.Bh, TSVariant(bh)}});
    if (!bh.isEmpty())
        FZtbHelper->Ztb_ReadQdData(qd);

    const double gcl = Float(qdxZm, TBimField::QdxZm_Gcl);
    // A bill whose quantity is zero takes the change quantity instead: 0 and -3 give -3.
    const double sl = gcl != 0 ? gcl : Float(qdxZm, TBimField::QdxZm_Bgl);
    // A second edit, made after Ztb_ReadQdData, gives the file's name, unit and quantity the last
    // word over what that call may have set. Both codes are written again for the same reason.
    if (!ds.Edit(qd))
        bim_import::Fail(QStringLiteral("清单%1操作失败！").arg(xmBm));
    qd->SetPropAsString(q.BimBh, xmBm);
    qd->SetPropAsString(q.OrigBh, base);
    qd->SetPropAsString(q.Bh, bh);
    qd->SetPropAsString(q.Mc, Text(qdxZm, TBimField::QdxZm_XmMc));
    qd->SetPropAsString(q.Dw, Text(qdxZm, TBimField::QdxZm_JlDw));
    // The expression is stated in multiples of the unit and the quantity in the unit itself. With
    // a factor of 100 and a quantity of 2.5, the expression is "250". The factor is read only
    // after the unit text has been set.
    qd->SetPropAsString(q.SlExpr, platform::FloatToText(sl * qd->GetPropAsInteger(q.Dwl)));
    qd->SetPropAsFloat(q.Sl, sl);
    ds.Post();
    // The number is marked only after the bill carrying it has been posted, and under the
    // nine-character base it was asked for.
    if (seq > 0)
        fd.QdSeq()->MarkSeqUsed(base, seq);

    const file_schema::TFields& fs = fd.Fields();
    for (int i = 0; i < qdxZm->Count(); ++i) {
        TSFRowItem* line = qdxZm->GetChildren(i);
        if (IsOf(line, TBimClass::XmTz)) {
            // A feature or work content line the helper does not create is passed over, whereas a
            // bill that cannot be created fails the import.
            if (TSFRowItem* tz = FZtbHelper->Ztb_NewXmTz(qd))
                bim_import::PostValues(ds, tz,
                    {{fs.QdXmTz.Mc, TSVariant(Text(line, TBimField::XmTz_XmTzMc))},
                        {fs.QdXmTz.Nr, TSVariant(Text(line, TBimField::XmTz_XmTzNr))}});
        } else if (IsOf(line, TBimClass::GcNr)) {
            if (TSFRowItem* nr = FZtbHelper->Ztb_NewGcNr(qd))
                bim_import::PostValues(ds, nr,
                    {{fs.QdGzNr.NrMs, TSVariant(Text(line, TBimField::GcNr_GcNrMs))},
                        {fs.QdGzNr.NrSm, TSVariant(Text(line, TBimField::GcNr_GcNrSm))}});
        }
    }
    StepProgress();
    return qd;
}

// ---- progress payments

bool TBimImporter::ImportBimProc()
{
    return Run(bmtImportJdBl, [this](TSFRowItem* body) { DoImportProc(body); });
}

// Works in two passes: it first indexes the project's bills by platform code, then walks the file
// and updates the bills found. It creates no rows; codes without a bill become hints and the
// import goes on.
void TBimImporter::DoImportProc(TSFRowItem* body)
{
    TFileDataHandler& fd = *FFileData;
    const file_schema::TFields& fs = fd.Fields();
    // The project's bills by their platform code, the first in walk order winning.
    QHash<QString, TSFRowItem*> index;
    std::function<void(TSFRowItem*)> visitList = [&](TSFRowItem* list) {
        for (int i = 0; list && i < list->Count(); ++i) {
            TSFRowItem* row = list->GetChildren(i);
            if (bim_import::IsOfClass(fd, row, ClassId::Qd)) {
                const QString bimBh = row->GetPropAsString(fs.Qd.BimBh);
                // Blank rows and bills without a platform code stay out of the index, so an empty
                // code in the file can never match a bill.
                if (!bim_import::IsBlankRow(row) && !bimBh.isEmpty() && !index.contains(bimBh))
                    index.insert(bimBh, row);
            } else if (bim_import::IsOfClass(fd, row, ClassId::Fb)) {
                // Divisions may be nested, so the walk goes down through them.
                visitList(row);
            }
        }
    };
    const auto visitCs = [&](TSFRowItem* cs) {
        for (int i = 0; cs && i < cs->Count(); ++i)
            if (bim_import::IsOfClass(fd, cs->GetChildren(i), ClassId::DjCs))
                visitList(cs->GetChildren(i));
    };
    TSFRowItem* qtGc = fd.QtGc();
    for (int i = 0; i < qtGc->Count(); ++i) {
        TSFRowItem* dxGc = qtGc->GetChildren(i);
        if (!bim_import::IsOfClass(fd, dxGc, ClassId::DxGc))
            continue;
        // A single project's measures hang on an aggregate field, not among its children, so they
        // are fetched through the field. The measures of a unit project are an ordinary child row.
        visitCs(dxGc->QueryAggObj(fs.DxGc.Cs));
        for (int j = 0; j < dxGc->Count(); ++j) {
            TSFRowItem* dwGc = dxGc->GetChildren(j);
            if (!bim_import::IsOfClass(fd, dwGc, ClassId::DwGc))
                continue;
            // The order decides which bill wins when a code occurs twice: measures of the single
            // project come first, then for each unit project its measures before its divisions.
            visitCs(bim_import::FirstChild(fd, dwGc, ClassId::Cs));
            visitList(bim_import::FirstChild(fd, dwGc, ClassId::FbFx));
        }
    }

    TSFRowItem* gclQd = body->Count() > 2 ? body->GetChildren(2) : nullptr;
    if (!IsOf(gclQd, TBimClass::GclQd))
        bim_import::Fail(bim_import::kIncomplete);
    QSet<QString> unknown;
    std::function<void(TSFRowItem*)> apply = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            // Rows that are not bills only serve as a path to the bills below them. A bill's own
            // children, its features and contents, are not visited.
            if (!IsOf(child, TBimClass::QdxZm)) {
                apply(child);
                continue;
            }
            const QString code = Text(child, TBimField::QdxZm_XmBm);
            TSFRowItem* qd = index.value(code);
            if (!qd) {
                // Each unknown code is reported once, however often the file repeats it. A bill
                // with an empty code is skipped without a hint.
                if (!code.isEmpty() && !unknown.contains(code)) {
                    unknown.insert(code);
                    FHintMessages << QStringLiteral("未找到BIM编码为%1的清单").arg(code);
                }
                continue;
            }
            // Only the bill quantity counts here, without the fallback to the change quantity that
            // ImportQd has, so a zero sets the project's bill to zero. Quantities are not added
            // up: if the file repeats a code, the later row replaces the earlier.
            const double sl = Float(child, TBimField::QdxZm_Gcl);
            if (qd->GetPropAsFloat(fs.Qd.Sl) != sl) {
                // The quantity expression follows, so that a later re-evaluation keeps the value.
                const QString expr = platform::FloatToText(sl * qd->GetPropAsInteger(fs.Qd.Dwl));
                bim_import::PostValues(fd.sdFile(), qd, {{fs.Qd.SlExpr, TSVariant(expr)}, {fs.Qd.Sl, TSVariant(sl)}});
            }
            StepProgress();
        }
    };
    apply(gclQd);
}

// ---- contract changes

bool TBimImporter::ImportBimPatch(TSFRowItem* AFb)
{
    // The body is checked by Run but not used, because the change list is searched for from the
    // root.
    return Run(bmtImportGclBg, [this, AFb](TSFRowItem*) { DoImportPatch(AFb); });
}

// Checks that the change fits the unit project's model, moves the model forward, finds or creates
// the change division and adds the bills it does not hold yet. Since present bills are recognised
// by their platform code, importing the same file again adds nothing.
void TBimImporter::DoImportPatch(TSFRowItem* afb)
{
    TFileDataHandler& fd = *FFileData;
    TSFDataSet& ds = fd.sdFile();
    const file_schema::TFields& fs = fd.Fields();
    // The change list: the first one anywhere below the root, depth first.
    std::function<TSFRowItem*(TSFRowItem*)> findQzQd = [&](TSFRowItem* row) -> TSFRowItem* {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            // The child is tested before its descendants, so an outer change list wins over one
            // nested in it.
            if (IsOf(child, TBimClass::QzQd))
                return child;
            if (TSFRowItem* found = findQzQd(child))
                return found;
        }
        return nullptr;
    };
    TSFRowItem* qzQd = findQzQd(FDb->RootRow());
    if (!qzQd)
        bim_import::Fail(bim_import::kIncomplete);
    const QString gcMxOld = Text(qzQd, TBimField::QzQd_GcMxOld).trimmed();
    const QString gcMx = Text(qzQd, TBimField::QzQd_GcMx).trimmed();
    if (gcMxOld.isEmpty())
        bim_import::Fail(QStringLiteral("变更信息文件【工程模型_变更前】无效！"));
    if (gcMx.isEmpty())
        bim_import::Fail(QStringLiteral("变更信息文件【工程模型】无效！"));

    // A null division leaves the unit project null and fails below, so `afb` can be used without a
    // test after that check. A division that is not under a unit project fails in the same way.
    TSFRowItem* dwGc = afb ? afb->SFParent() : nullptr;
    while (dwGc && !bim_import::IsOfClass(fd, dwGc, ClassId::DwGc))
        dwGc = dwGc->SFParent();
    if (!dwGc)
        bim_import::Fail(bim_import::kModelMismatch);
    // The unit project's model is the one the change starts from, or the change was applied
    // already (then its bills are found in the change division and nothing is added twice).
    const QString unitMx = dwGc->GetPropAsString(fs.DwGc.GcMx);
    // For a change from M1 to M2, a unit project on M1 is accepted and then stores M1 as old and
    // M2 as current. The same file again finds exactly that pair and counts as applied. After a
    // further change to M3, the file from M1 to M2 matches neither case and is refused.
    const bool applied = unitMx == gcMx && dwGc->GetPropAsString(fs.DwGc.GcMxOld) == gcMxOld;
    if (unitMx != gcMxOld && !applied)
        bim_import::Fail(bim_import::kModelMismatch);
    if (!applied)
        bim_import::PostValues(ds, dwGc, {{fs.DwGc.GcMxOld, TSVariant(gcMxOld)}, {fs.DwGc.GcMx, TSVariant(gcMx)}});

    // The change division: a sibling of the division marked as a change list of that name.
    const QString mc = Text(qzQd, TBimField::QzQd_Mc);
    TSFRowItem* parent = afb->SFParent();
    TSFRowItem* target = nullptr;
    for (int i = 0; i < parent->Count() && !target; ++i) {
        TSFRowItem* row = parent->GetChildren(i);
        if (bim_import::IsBlankRow(row))
            continue;
        // Rows saved before divisions carried the field read 0: they are no change list.
        TSFRowField* qzBh = row->GetFieldByName(QStringLiteral("QzBh"));
        TSFRowField* rowMc = row->GetFieldByName(QStringLiteral("Mc"));
        if (qzBh && rowMc && row->GetPropAsInteger(qzBh) != 0 && row->GetPropAsString(rowMc) == mc)
            target = row;
    }
    if (!target) {
        target = FZtbHelper->Ztb_NewFb(parent);
        if (!target)
            bim_import::Fail(QStringLiteral("分部%1操作失败！").arg(mc));
        // The nonzero QzBh, together with the name, is what lets the search above find this
        // division at the next import. Without it a repeated import would create a second
        // division.
        bim_import::PostValues(ds, target,
            {{fs.Fb.Mc, TSVariant(mc)}, {fs.Fb.QzBh, TSVariant(-1)}, {fs.Fb.GcMxOld, TSVariant(gcMxOld)},
                {fs.Fb.GcMx, TSVariant(gcMx)}});
    }
    // The platform code is compared because the bill's own code is renumbered on import and would
    // not match the file.
    QSet<QString> present;
    for (int i = 0; i < target->Count(); ++i)
        if (TSFRowItem* row = target->GetChildren(i); bim_import::IsOfClass(fd, row, ClassId::Qd))
            present.insert(row->GetPropAsString(fs.Qd.BimBh));
    for (int i = 0; i < qzQd->Count(); ++i) {
        TSFRowItem* qdxZm = qzQd->GetChildren(i);
        if (!IsOf(qdxZm, TBimClass::QdxZm))
            continue;
        const QString code = Text(qdxZm, TBimField::QdxZm_XmBm);
        if (present.contains(code))
            continue;
        ImportQd(target, qdxZm);
        // Adding the code at once means that a code repeated within the file is imported only for
        // its first row.
        present.insert(code);
    }
}

// ---- the entries

namespace bim_import {

// Reads the file and runs one operation of a new importer over it, showing the read and the
// import on the host's progress indicator (ended when it was started here).
bool RunEntry(const QString& fileName, TFileDataHandler& fileData, QString& hintMsg, const QString& readCaption,
    const QString& importCaption, const std::function<bool(TBimImporter&)>& operation)
{
    // Cleared before anything can raise, so a failed import does not leave the caller with the
    // hints of an earlier one.
    hintMsg.clear();
    TBizProgress progress(fileData.SysService() ? fileData.SysService()->GetProgress() : nullptr);
    progress.Begin(readCaption);
    progress.StepName(readCaption);
    progress.Value(1);
    // ReadFromXml takes the position set here as the start of its own range.
    progress.Value(2);
    TBimImporter importer(&fileData, fileName);
    importer.ReadFromXml();
    // Without an import caption the step keeps the name of the read while the import runs.
    if (!importCaption.isEmpty())
        progress.StepName(importCaption);
    const bool result = operation(importer);
    // The hints are collected only after the operation has returned; if it raises, the caller's
    // text stays empty.
    hintMsg = importer.HintText();
    return result;
}

} // namespace bim_import

bool TBimImporter::ImportZbFile(const QString& fileName, TFileDataHandler& fileData, QString& hintMsg)
{
    return bim_import::RunEntry(fileName, fileData, hintMsg, QStringLiteral("读取BIM平台招标信息文件"),
        QStringLiteral("导入BIM平台招标信息文件"), [](TBimImporter& i) { return i.ImportBimZbData(nullptr); });
}

bool TBimImporter::ImportGcBgFile(const QString& fileName, TFileDataHandler& fileData, QString& hintMsg)
{
    return bim_import::RunEntry(fileName, fileData, hintMsg, QStringLiteral("读取BIM平台工程变更文件"), QString(),
        [](TBimImporter& i) { return i.ImportBimGcBg(); });
}

bool TBimImporter::ImportProcFile(const QString& fileName, TFileDataHandler& fileData, QString& hintMsg)
{
    return bim_import::RunEntry(fileName, fileData, hintMsg, QStringLiteral("读取BIM平台项目进度报量文件"), QString(),
        [](TBimImporter& i) { return i.ImportBimProc(); });
}

bool TBimImporter::ImportPatchFile(
    const QString& fileName, TFileDataHandler& fileData, TSFRowItem* fb, QString& hintMsg)
{
    // The division is handed through to DoImportPatch, where a null one ends in the model mismatch
    // message.
    return bim_import::RunEntry(fileName, fileData, hintMsg, QStringLiteral("读取BIM平台项目变更信息文件"), QString(),
        [fb](TBimImporter& i) { return i.ImportBimPatch(fb); });
}

} // namespace exchange
