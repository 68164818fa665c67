// The tender, bid and highest-price bill exchange files written from an open pricing project.
#include "uZtbExporter.h"

#include "uAllMark.h"
#include "uDataCheck.h"
#include "uException.h"
#include "uFileDataHelper.h"
#include "uFileDatahandle.h"
#include "uFileSystem.h"
#include "uFloatRound.h"
#include "uIntf_FileDataImps.h"
#include "uMachineIds.h"
#include "uRegistry.h"
#include "uRowFieldByName.h"
#include "uSCommDef_Text.h"
#include "uSafeFileName.h"
#include "uZtbCsExporter.h"

#include <QFileInfo>
#include <QHash>
#include <QUuid>

namespace exchange {

namespace ztb_export {

using file_schema::ClassId;

// The declared length and type of each exchange field, by field handle.
struct TZxFieldInfo {
    // Measured as QString::size() counts, in UTF-16 units, so one common Chinese character is 1.
    // CheckLength takes 0 as no limit.
    uint16_t Length;
    TExFieldType Type;
};
// Expands the same schema lines in the same order as TZtbField, so the numeric value of a handle
// is its index here. Lookups such as kZxFieldInfo[size_t(field)] depend on that order and have no
// check of their own.
constexpr TZxFieldInfo kZxFieldInfo[] = {
#define EX_CLASS(...)
#define EX_FIELD(cls, name, xml, form, type, length, ...) {length, TExFieldType::type},
#include "uZtbSchema.inc"
#undef EX_CLASS
#undef EX_FIELD
};
// Compares counts alone: it catches a schema line that one of the two expansions drops, but not a
// differing order, which the shared include keeps equal.
static_assert(std::size(kZxFieldInfo) == size_t(TZtbField::Count));

const QString kZxSettingsKey = QStringLiteral("\\SOFTWARE\\Keltostar\\Tenvora\\Exchange");
const QString kZxMissingOverview = QStringLiteral("项目概况缺少必要信息无法生成招投标文件：%1");
const QString kZxOverlong = QStringLiteral("超长字段值：%1超过%2。");
const QString kZxEmptyOrigBh = QStringLiteral("清单原始编号不能为空！");
const QString kZxNoFbZy = QStringLiteral("分部未设置专业：");
const QString kZxIllegalName = QStringLiteral("非法文件名！");
const QString kZxFailedExprs = QStringLiteral("工程中有无法计算的计算式（按0计入造价），请修改后再导出：");
const QString kZxSlZy = QStringLiteral("水务工程");

// Placeholders of the signature block: the exporter does not sign.
const QString kZxSignSerial = QString(36, u'7');
const QString kZxSignResult = QString(36, u'6');
const QString kZxSignCertificate = QString(36, u'8');

// The text goes into the document kind field of the root row. A value outside the three kinds
// falls through the switch and gives an empty text.
QString ZxKindText(TZtbExportKind kind)
{
    switch (kind) {
    case zpkZb:
        return QStringLiteral("ZBQD");
    case zpkTb:
        return QStringLiteral("TBQD");
    case zpkZgXj:
        return QStringLiteral("ZGXJQD");
    }
    return {};
}

// "hhnnssz": hours, minutes and seconds on two digits each, then the milliseconds as they are.
QString ZxTimeSerial(const QDateTime& now)
{
    // The milliseconds are not padded, so the length varies from 7 to 9 digits: 09:05:07.042 gives
    // "09050742" and 09:05:07.420 gives "090507420".
    const QTime t = now.time();
    return t.toString(QStringLiteral("HHmmss")) + QString::number(t.msec());
}

// A serial of blanks counts as missing, while a usable one is handed back untrimmed. The caller
// passes one moment for several serials, so two missing ones get the same text.
QString ZxSerialOr(const QString& serial, const QDateTime& now)
{
    return serial.trimmed().isEmpty() ? ZxTimeSerial(now) : serial;
}

// SetFromOverview asks this to decide whether an empty overview text must become "0" before it is
// stored.
bool ZxIsNumeric(TExFieldType type)
{
    return type == TExFieldType::Real || type == TExFieldType::Int || type == TExFieldType::UInt
        || type == TExFieldType::Bool;
}

// At most 15 significant digits without trailing zeros: 1234.50 becomes "1234.5". Very large
// values switch to exponent form, which is acceptable in the error message that uses it.
QString ZxNum(double value)
{
    return QString::number(value, 'g', 15);
}

// Resource kind names of the details.
QString ZxRcjLbOf(int kind)
{
    // A kind with no case of its own counts as material, so the details always get a kind name.
    // WriteAnalysis later compares these texts to choose the sum a row is taken from.
    switch (TDeGljKind(kind)) {
    case dgkRg:
        return QStringLiteral("人工");
    case dgkJx:
        return QStringLiteral("机械");
    case dgkSb:
        return QStringLiteral("设备");
    default:
        return QStringLiteral("材料");
    }
}

// The mark is a bit position and not a mask: a mark whose value is 3 tests bit value 8. Several
// marks can therefore be set on one resource at once.
bool ZxHasMark(int marks, TGljMark mark)
{
    return (marks & (1 << int(mark))) != 0;
}

// Two kinds share one treatment in the export: such a resource is left out of the provisional
// prices, and in a tender list its unit price is not written.
bool ZxIsYqTg(int zbClKind)
{
    return zbClKind == int(zbclkYqTgDj) || zbClKind == int(zbclkYqTgDjFx);
}

} // namespace ztb_export

using namespace ztb_export;

// ---- context and settings

TZtbExportContext::TZtbExportContext()
    : Now([] { return QDateTime::currentDateTime(); })
    , NewGuid([] { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); })
    , VendorName(ReadZtbExportSettings().VendorName)
{
}

// Starts from the defaults of the settings type and replaces just what the registry supplies. A
// missing or blank vendor name keeps the default; a longer one is cut to its first 50 characters,
// with leading blanks kept.
TZtbExportSettings ReadZtbExportSettings()
{
    TZtbExportSettings settings;
    const platform::Registry registry;
    if (const auto vendor = registry.readString(kZxSettingsKey, QStringLiteral("VendorName")))
        if (!vendor->trimmed().isEmpty())
            settings.VendorName = vendor->left(50);
    // Starting at 0 makes enciphered output the default: PlainSlFiles becomes true just when the
    // read leaves exactly 1 here.
    int plain = 0;
    registry.readNumber(kZxSettingsKey, QStringLiteral("PlainSlFiles"), plain, 0, 1);
    settings.PlainSlFiles = plain == 1;
    return settings;
}

// ---- construction

TZtbExporter::TZtbExporter(TFileDataHandler& AFileData, TZtbExportKind AKind, TZtbExportContext& AContext)
    : FFileData(&AFileData)
    , FContext(&AContext)
    , FExportKind(AKind)
{
    // Chooses between the two water-works wordings. Versions 3 and 15 use the 2024 form for each
    // export kind; another water-works version uses it for the tender and highest-price lists,
    // while its bid list keeps the 2018 form. A project that is not water-works gets false and the
    // general wording.
    const int ver = AFileData.SpecialZtbVer();
    FExportSl2024 = IsSlQdZtbVer(ver) && (ver == 3 || ver == 15 || AKind == zpkZb || AKind == zpkZgXj);
    FOwnedDb = CreateZtbDataModule(ver, AKind, FExportSl2024);
    FDb = FOwnedDb.get();
    FDb->FExportKind = AKind;
    // Rewinds the reading position but leaves the recorded identifiers in place. That is what lets
    // a highest-price exporter, created after the tender exporter on the same context, replay the
    // tender list's identifiers from the first one.
    FContext->GuidIndex = -1;
}

// Works on a dataset the caller owns, so FOwnedDb stays empty and ADb must outlive the exporter.
// No project or context is passed in; the methods that read them need an exporter made with the
// other constructor.
TZtbExporter::TZtbExporter(TdmlZtb& ADb, TZtbExportKind AKind)
    : FDb(&ADb)
    , FExportKind(AKind)
{
}

TZtbExporter::~TZtbExporter() = default;

bool TZtbExporter::IsBidFile() const
{
    // Asks what kind of project is open, not what kind of file is being written. The two differ: a
    // tender project can export a highest-price list, and SetRowXhGuid chooses its numbering by
    // the project while prices depend on FExportKind.
    return FFileData && FFileData->WorkKind() == fwkTb;
}

bool TZtbExporter::IsTenderFile() const
{
    return FFileData && FFileData->WorkKind() == fwkZb;
}

bool TZtbExporter::IsWaterFile() const
{
    return FFileData && IsSlQdZtbVer(FFileData->SpecialZtbVer());
}

// ---- dataset rows

TSFRowItem* TZtbExporter::AddRow(TSFRowItem* AParent, TZtbClass AClass)
{
    return AParent->Add(FDb->Class(AClass));
}

// The setters call this before they write, so callers may omit it. Moving to another row posts the
// one before, which is why the fields of a row are best written together: going back and forth
// between two rows posts at each change.
void TZtbExporter::EditRow(TSFRowItem* ARow)
{
    // A row is edited once; the row edited before it is posted first.
    TSFRowItem* editing = FDb->sd.EditingObj();
    if (editing == ARow)
        return;
    if (editing)
        FDb->sd.Post();
    FDb->sd.Edit(ARow);
}

// Does nothing when no row is being edited, so it can follow a Set that stored a blob and had
// already posted the row.
void TZtbExporter::PostRow()
{
    if (FDb->sd.EditingObj())
        FDb->sd.Post();
}

void TZtbExporter::Set(TSFRowItem* ARow, TZtbField AField, const QString& AValue)
{
    // A field that the chosen wording leaves out has a null handle, and the value is then dropped
    // silently. Callers can thus write the fields of all wordings without asking which one is in
    // use.
    if (TSFRowField* field = FDb->Field(AField)) {
        if (field->FieldType() == sftBlob) {
            // Blob text is stored directly on the row and not through the edit buffer, so an open
            // edit is posted first. The next plain Set on the same row opens a new edit.
            PostRow();
            FDb->sd.SaveBlobString(AValue, ARow, field);
            return;
        }
        EditRow(ARow);
        ARow->SetPropAsString(field, AValue);
    }
}

void TZtbExporter::SetFloat(TSFRowItem* ARow, TZtbField AField, double AValue)
{
    // Skips a field missing from the wording just as Set does, but has no branch for blobs: it is
    // meant for fields that hold a number.
    if (TSFRowField* field = FDb->Field(AField)) {
        EditRow(ARow);
        ARow->SetPropAsFloat(field, AValue);
    }
}

void TZtbExporter::Progress(int AValue)
{
    if (OnProgress)
        OnProgress(AValue);
}

void TZtbExporter::AddWarning(const QString& AText)
{
    FWarnings.append(AText);
}

// ---- the whole file

bool TZtbExporter::ExportData()
{
    if (!FDb || !FFileData)
        return false;
    using C = TZtbClass;
    using F = TZtbField;
    TSFDataSet& ds = FFileData->sdFile();
    TSFRowItem* qtGc = FFileData->QtGc();
    // The missing bill row is reported under the key of the project name, the same message that a
    // missing overview item gives.
    if (!qtGc)
        throw Exception(kZxMissingOverview.arg(QStringLiteral("#GcMc")));
    const file_schema::TFields& pf = FFileData->Fields();
    // New bill codes are drawn through this cache of the project's number sequence. Because
    // cleanup cancels it on success and on failure alike, the numbers used up by an export are not
    // kept in the project.
    FCachedQdSeq = ds.BeginCacheUpdate(qtGc->GetAggObj(pf.QtGc.QdSeq));
    // Runs on both ways out. The cached sequence is cancelled and its pointer cleared, so a later
    // DrawNewCode cannot use a finished cache. An edit still open is posted if it can be, and
    // whatever remains is cancelled so that the dataset is not left in edit mode.
    auto cleanup = [&] {
        if (FCachedQdSeq)
            ds.CancelCacheUpdate(FCachedQdSeq);
        FCachedQdSeq = nullptr;
        if (FDb->sd.EditingObj())
            FDb->sd.TryPost();
        FDb->sd.CancelEdit();
    };
    try {
        // Must come before the first AddRow. It removes the rows of an earlier run, and the
        // warnings and copy groups are cleared with them, since those groups hold pointers to the
        // removed rows.
        FDb->Init();
        FWarnings.clear();
        FDxGcGroups.clear();
        FMaxDxGcGroupId = 0;
        int value = 1;
        Progress(value);

        TSFRowItem* dataRoot = AddRow(FDb->RootRow(), C::DataRoot);
        Set(dataRoot, F::DataRoot_WjLx, ZxKindText(FExportKind));
        Set(dataRoot, F::DataRoot_Version,
            !IsWaterFile()       ? kZtbGeneralVersion
                : FExportSl2024 ? kZtbWater2024Version
                                : kZtbWater2018Version);
        // Has to be the first child of the data root: WriteHeader and the bill-list step below
        // both reach it as child 0.
        AddRow(dataRoot, C::Zw);
        Progress(++value);
        WriteHeader();
        Progress(++value);

        TSFRowItem* gclQd = AddRow(dataRoot->GetChildren(0), C::GclQd);
        WriteTotals(gclQd);
        // The steps so far have raised the progress to 3. Written bills move it from there up to
        // 40.
        FProgressBPos = value;
        FQdLoopCount = 0;
        FQdTotal = 0;
        WriteDxGcs(gclQd);

        // Cleared before the project-level calls, so that the handlers do not take the last single
        // project or its speciality for the current one.
        FCurrentGc = nullptr;
        FCurrentGcZy = ztbNone;
        if (OnWriteCsQtXm)
            OnWriteCsQtXm(*this, qtGc, gclQd);
        if (OnWriteGfSj)
            OnWriteGfSj(*this, qtGc, gclQd, false);
        // Runs after the handlers, because the measures they add are what can end up behind an
        // other-items row made earlier.
        PlaceQtXm(gclQd);
        WriteSignature(dataRoot);
    } catch (...) {
        cleanup();
        throw;
    }
    cleanup();
    // The warnings become the starting text of the output information, which WriteOut passes on
    // and ZtbExportFiles collects as hints.
    FOutXmlInfo = FWarnings.join(u'\r');
    return true;
}

bool TZtbExporter::WriteOut(
    const QString& XmlFileName, const TOnXmlProgress& OnWriteProgress, int AIndent, bool Wrap)
{
    // A copy is handed to the writer and stored back afterwards. If the writer throws, FOutXmlInfo
    // still holds the warnings of the export.
    QString info = FOutXmlInfo;
    const bool done = FDb->WriteToXml(XmlFileName, AIndent, info, Wrap, OnWriteProgress);
    FOutXmlInfo = info;
    return done;
}

// ---- header records

TSFRowItem* TZtbExporter::FindOverviewItem(const QString& AKey) const
{
    // The key may belong to a row of another class; such a hit counts as not found, so callers can
    // read overview fields from the result without a further check.
    TSFRowItem* row = FFileData->sdFile().FindObject(AKey, true);
    return row && row->SFClassDef() == FFileData->Class(ClassId::GcGkXm) ? row : nullptr;
}

void TZtbExporter::CheckLength(TZtbField AField, const QString& AText) const
{
    const TZxFieldInfo& info = kZxFieldInfo[size_t(AField)];
    // Applies to text fields with a declared length above 0. A text of exactly that length passes:
    // with 50 declared, 50 characters are accepted and 51 raise the exception, which names the
    // field by its element name in the file.
    if (info.Type == TExFieldType::Text && info.Length > 0 && AText.size() > info.Length) {
        TSFRowField* field = FDb->Field(AField);
        throw Exception(kZxOverlong.arg(field ? XmlNameOf(*field) : QString(), QString::number(info.Length)));
    }
}

void TZtbExporter::SetFromOverview(
    TSFRowItem* ARow, TZtbField AField, const QString& AKey, const QString& AFallbackKey)
{
    TSFRowField* sValue = FFileData->Fields().GcGkXm.SValue;
    TSFRowItem* item = FindOverviewItem(AKey);
    // A missing overview row stops the export, but a row with an empty value does not. The same
    // holds for the fallback row, which must exist even when the first key already has a text.
    if (!item)
        throw Exception(kZxMissingOverview.arg(AKey));
    QString text = item->GetPropAsString(sValue);
    if (!AFallbackKey.isEmpty()) {
        TSFRowItem* fallback = FindOverviewItem(AFallbackKey);
        if (!fallback)
            throw Exception(kZxMissingOverview.arg(AFallbackKey));
        if (text.isEmpty())
            text = fallback->GetPropAsString(sValue);
    }
    // The length is checked on the text finally chosen, after the fallback. An empty text for a
    // numeric field then becomes "0", so the file holds a readable number; an empty text field
    // stays empty.
    CheckLength(AField, text);
    if (text.isEmpty() && ZxIsNumeric(kZxFieldInfo[size_t(AField)].Type))
        text = QStringLiteral("0");
    Set(ARow, AField, text);
}

// The key merely locates a group: the notes are read from the "BzSm" blob of the item's parent
// row. A missing item throws, whereas a parent without that field gives empty notes, which are
// still written.
void TZtbExporter::SetNotesOf(TSFRowItem* ARow, TZtbField AField, const QString& AKey)
{
    TSFRowItem* item = FindOverviewItem(AKey);
    if (!item)
        throw Exception(kZxMissingOverview.arg(AKey));
    QString notes;
    if (TSFRowItem* group = item->SFParent())
        if (TSFRowField* bzSm = group->GetFieldByName(QStringLiteral("BzSm")))
            FFileData->sdFile().ReadBlobString(notes, group, bzSm);
    CheckLength(AField, notes);
    Set(ARow, AField, notes);
}

void TZtbExporter::WriteHeader()
{
    using C = TZtbClass;
    using F = TZtbField;
    // Relies on ExportData having added the data root and its first child already. On an empty
    // dataset this path does not exist.
    TSFRowItem* zw = FDb->RootRow()->GetChildren(0)->GetChildren(0);
    TSFRowItem* xmJbXx = AddRow(zw, C::XmJbXx);
    EditRow(xmJbXx);
    SetFromOverview(xmJbXx, F::XmJbXx_GcBjh, QStringLiteral("#GcBjh"));
    SetFromOverview(xmJbXx, F::XmJbXx_GcMc, QStringLiteral("#GcMc"));
    SetFromOverview(xmJbXx, F::XmJbXx_Bdh, QStringLiteral("#Bdh"));
    PostRow();

    TSFRowItem* bzSxXx = AddRow(zw, C::BzSxXx);
    // The lambda below captures this variable by reference, so a branch must assign it before
    // calling fill. After the switch it is also the parent of the creation record.
    TSFRowItem* record = nullptr;
    struct TPair {
        TZtbField Field;
        const char16_t* Key;
        const char16_t* Fallback;
    };
    auto fill = [&](std::initializer_list<TPair> pairs) {
        for (const TPair& p : pairs)
            SetFromOverview(record, p.Field, QString::fromUtf16(p.Key),
                p.Fallback ? QString::fromUtf16(p.Fallback) : QString());
    };
    switch (FExportKind) {
    case zpkZb:
        record = AddRow(bzSxXx, C::ZbQdXx);
        EditRow(record);
        fill({{F::ZbQdXx_Zbr, u"#ZbZbr", nullptr}, {F::ZbQdXx_ZbDlr, u"#ZbZbDlr", nullptr},
            {F::ZbQdXx_ZbDl, u"#ZbZbDl", nullptr}, {F::ZbQdXx_ZbDlDlr, u"#ZbZbDlDlr", nullptr},
            {F::ZbQdXx_ZbBzr, u"#ZbZbBzr", nullptr}, {F::ZbQdXx_ZbBzSj, u"#ZbZbBzSj", nullptr},
            {F::ZbQdXx_ZbFhr, u"#ZbZbFhr", nullptr}, {F::ZbQdXx_ZbFhSj, u"#ZbZbFhSj", nullptr},
            {F::ZbQdXx_ZbFw, u"#ZbZbFw", nullptr}});
        // The last key written above also serves to find the group whose notes are wanted.
        SetNotesOf(record, F::ZbQdXx_ZbZsm, QStringLiteral("#ZbZbFw"));
        break;
    case zpkTb:
        record = AddRow(bzSxXx, C::TbQdXx);
        EditRow(record);
        fill({{F::TbQdXx_Tbr, u"#Tbr", nullptr}, {F::TbQdXx_TbDlr, u"#TbDlr", nullptr},
            {F::TbQdXx_TbBzr, u"#TbBzr", nullptr}, {F::TbQdXx_TbBzSj, u"#TbBzSj", nullptr},
            {F::TbQdXx_XmJl, u"#XmJl", nullptr}, {F::TbQdXx_XmJlSfz, u"#XmJlSfz", nullptr},
            {F::TbQdXx_XmJlSjh, u"#XmJlSjh", nullptr}, {F::TbQdXx_Gq, u"#Gq", nullptr},
            {F::TbQdXx_ZbZl, u"#ZbZl", nullptr}});
        SetNotesOf(record, F::TbQdXx_TbZsm, QStringLiteral("#ZbZl"));
        break;
    case zpkZgXj:
        record = AddRow(bzSxXx, C::TbXjXx);
        EditRow(record);
        // Each pair names the list's own overview item and the tender item used when that one is
        // empty: an empty "#XjZbr" takes the text of "#ZbZbr". Both items must exist in the
        // project.
        fill({{F::TbXjXx_Zbr, u"#XjZbr", u"#ZbZbr"}, {F::TbXjXx_ZbDlr, u"#XjZbDlr", u"#ZbZbDlr"},
            {F::TbXjXx_ZbDl, u"#XjZbDl", u"#ZbZbDl"}, {F::TbXjXx_ZbDlDlr, u"#XjZbDlDlr", u"#ZbZbDlDlr"},
            {F::TbXjXx_ZbBzr, u"#XjZbBzr", u"#ZbZbBzr"}, {F::TbXjXx_ZbBzSj, u"#XjZbBzSj", u"#ZbZbBzSj"},
            {F::TbXjXx_ZbFhr, u"#XjZbFhr", u"#ZbZbFhr"}, {F::TbXjXx_ZbFhSj, u"#XjZbFhSj", u"#ZbZbFhSj"}});
        SetNotesOf(record, F::TbXjXx_ZbZsm, QStringLiteral("#ZbZbFw"));
        break;
    }
    PostRow();

    if (FExportKind != zpkZb) {
        const bool bid = FExportKind == zpkTb;
        const TZtbField total = bid ? F::TbQdXx_TbZj : F::TbXjXx_ZgXj;
        EditRow(record);
        SetFloat(record, total, FFileData->QtGc()->GetPropAsFloat(FFileData->Fields().QtGc.TbZj));
        // The amount in capitals is made from the value as the dataset holds it, not from the
        // project's figure. If the field rounds what it stores, the digits and the words in the
        // file still agree.
        const double readBack = record->GetPropAsFloat(FDb->Field(total));
        const std::optional<TCurrencyValue> amount = CurrencyFromDouble(readBack);
        // An empty result means that the total does not fit the currency type. The export stops
        // here, before a wrong amount is put into words.
        if (!amount)
            throw Exception(QStringLiteral("工程总价超出可写范围：%1").arg(ZxNum(readBack)));
        Set(record, bid ? F::TbQdXx_TbZjDx : F::TbXjXx_ZgXjDx, CurrencyToChineseCapital(*amount));
        PostRow();
    }

    TSFRowItem* wjCjXx = AddRow(record, C::WjCjXx);
    WriteCreationRecord(wjCjXx);
}

void TZtbExporter::WriteCreationRecord(TSFRowItem* ARow)
{
    using F = TZtbField;
    EditRow(ARow);
    try {
        // Read once, so the creation time and any serial derived from the time belong to the same
        // moment.
        const QDateTime now = FContext->Now();
        Set(ARow, F::WjCjXx_WjCjSj, now.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")));
        platform::IMachineIds& ids = platform::machineIds();
        Set(ARow, F::WjCjXx_CPUXlh, ZxSerialOr(ids.processorId(), now));
        Set(ARow, F::WjCjXx_YpXlh, ZxSerialOr(ids.rootDiskId(), now));
        Set(ARow, F::WjCjXx_WkMACDz, platform::GetMacAddress());
        Set(ARow, F::WjCjXx_RjCs, FContext->VendorName);
        PostRow();
    } catch (...) {
        // An exception halfway through would leave a partly filled row in edit, so the edit is
        // dropped before the exception travels on.
        FDb->sd.CancelEdit();
        throw;
    }
}

void TZtbExporter::WriteTotals(TSFRowItem* AGclQd)
{
    // A tender list carries no prices, so its bill-list row keeps the totals unset. For the other
    // kinds they are copied from the project's calculated figures and not summed from the exported
    // rows.
    if (FExportKind == zpkZb)
        return;
    using F = TZtbField;
    const auto& q = FFileData->Fields().QtGc;
    TSFRowItem* qtGc = FFileData->QtGc();
    EditRow(AGclQd);
    SetFloat(AGclQd, F::GclQd_FbFxHj, qtGc->GetPropAsFloat(q.TbFbFxFy));
    SetFloat(AGclQd, F::GclQd_GcSbHj, qtGc->GetPropAsFloat(q.SlGcSbf));
    SetFloat(AGclQd, F::GclQd_CsXmHj, qtGc->GetPropAsFloat(q.CsfHj));
    SetFloat(AGclQd, F::GclQd_AqWmHj, qtGc->GetPropAsFloat(q.AqWmCsfHj));
    SetFloat(AGclQd, F::GclQd_QtXmHj, qtGc->GetPropAsFloat(q.QtXmfHj));
    if (IsWaterFile())
        SetFloat(AGclQd, F::GclQd_GfXmHj, qtGc->GetPropAsFloat(q.GfFyHj));
    SetFloat(AGclQd, F::GclQd_SjXmHj, qtGc->GetPropAsFloat(q.SjFyHj));
    SetFloat(AGclQd, F::GclQd_Zhj, qtGc->GetPropAsFloat(q.TbZj));
    PostRow();
}

void TZtbExporter::WriteSignature(TSFRowItem* ADataRoot)
{
    using F = TZtbField;
    TSFRowItem* row = AddRow(ADataRoot, TZtbClass::SzQmXx);
    EditRow(row);
    Set(row, F::SzQmXx_ZsXlh, kZxSignSerial);
    Set(row, F::SzQmXx_QmJg, kZxSignResult);
    Set(row, F::SzQmXx_ZsNr, kZxSignCertificate);
    PostRow();
}

// ---- numbers and identifiers

QString TZtbExporter::GetNewRowGuid(bool AForceNew, bool ADxGc)
{
    // In a highest-price list of a tender project, unforced requests replay the identifiers
    // recorded during the tender list, in the same order. Both exports must therefore ask for
    // unforced identifiers at the same rows. A row that exists just in the priced list has to pass
    // AForceNew, or it would take its neighbour's identifier and shift all later ones.
    if (FExportKind == zpkZgXj && IsTenderFile() && !AForceNew) {
        // The highest-price list pairs row for row with the tender list of the same call.
        if (FContext->GuidIndex + 1 >= FContext->Guids.size())
            throw Exception(QStringLiteral("最高投标限价清单的行与同时导出的招标清单不一致，无法沿用招标清单的序号GUID！"));
        return FContext->Guids.at(++FContext->GuidIndex);
    }
    QString guid = FContext->NewGuid();
    if (FExportKind == zpkZb) {
        // In the braced form the positions 22 and 23 are the last two digits of the fourth block.
        // For a single project they carry the copy group in hexadecimal: group 10 gives "0A", and
        // a project outside a group gives "FF". A text shorter than 24 characters is left alone.
        if (ADxGc && guid.size() >= 24)
            guid.replace(22, 2,
                FCurDxGcGroupId > 0 ? QStringLiteral("%1").arg(FCurDxGcGroupId & 0xFF, 2, 16, QChar(u'0')).toUpper()
                                    : QStringLiteral("FF"));
        // Recorded after the group digits are put in, so the replayed identifier is equal to the
        // one in the tender list to the last character.
        if (FContext->RecordGuids)
            FContext->Guids.append(guid);
    }
    return guid;
}

bool TZtbExporter::NextDxGcExtractInfo(QString& AXh, QString& AMc, QString& AGuid, QString& AQdBh, bool AUnchecked)
{
    (void)AUnchecked;
    // One cursor serves all rows of a single project and its copies, so the entries must be taken
    // in the order in which they were stored. At the end, or without copy information, the answer
    // is false and the caller's texts stay as they were.
    if (!FDxGcExtInfo || FIdxOfDxGcExtractInfo >= FDxGcExtInfo->Count())
        return false;
    const auto& f = FFileData->Fields().DxGcExtractInfo;
    TSFRowItem* row = FDxGcExtInfo->GetChildren(FIdxOfDxGcExtractInfo++);
    AXh = row->GetPropAsString(f.Xh);
    AMc = row->GetPropAsString(f.Mc);
    AGuid = row->GetPropAsString(f.Guid);
    AQdBh = row->GetPropAsString(f.QdBh);
    return true;
}

QString TZtbExporter::DrawNewCode(const QString& APrefix)
{
    QString prefix = APrefix;
    // The cached sequence remembers the numbers already given under the prefix, so repeated calls
    // move on. Prefix "50" with number 7 gives "50007". A result of 0 or below means that the
    // prefix has no number left.
    const int no = FFileData->QdSeq()->GetNextSeqIn(prefix, FCachedQdSeq);
    if (no <= 0)
        throw Exception(QStringLiteral("清单编号已用完：%1").arg(APrefix));
    return QStringLiteral("%1%2").arg(prefix).arg(no, 3, 10, QChar(u'0'));
}

void TZtbExporter::SetRowXhGuid(TSFRowItem* ARow, TZtbField AXhField, TZtbField AGuidField, const QString& SrcXh,
    const QString& SrcGuid, const QString& OrigBh, int& ACounter, bool ASlSb, bool AForceNew)
{
    using C = TZtbClass;
    using F = TZtbField;
    // Counts the row even when the number written comes from the source, so callers can also use
    // the counter to see whether any row was written, as WriteFeatures does.
    ++ACounter;
    TSFClass* cls = ARow->SFClassDef();
    const bool dxGc = cls == FDb->Class(C::DxGc);
    const bool qdRow = cls == FDb->Class(C::QdxZm);
    const bool clZgjRow = cls == FDb->Class(C::ClZgjMx);
    QString xh, guid, xmBm;
    bool setXmBm = false;
    auto newCode = [&] {
        if (OrigBh.isEmpty())
            throw Exception(kZxEmptyOrigBh);
        xmBm = DrawNewCode(OrigBh);
        setXmBm = true;
    };
    QString infoXh, infoMc, infoGuid, infoQdBh;
    if (IsBidFile()) {
        // In a bid project the first copy of each single project keeps the numbers and identifiers
        // stored in the project. A row that has no stored identifier gets a running number and a
        // new identifier instead.
        if (!FIsExtractDxGc) {
            if (!SrcGuid.isEmpty()) {
                xh = SrcXh;
                guid = SrcGuid;
            } else {
                xh = QString::number(ACounter);
                guid = GetNewRowGuid(AForceNew, dxGc);
            }
            // The first project of a copy group takes one entry too, for its name. The cursor then
            // stands at the entry for the second copy, whose rows read on from there.
            if (dxGc && FCurDxGcGroupId > 0 && NextDxGcExtractInfo(infoXh, infoMc, infoGuid, infoQdBh, true))
                Set(ARow, F::DxGc_DxGcMc, infoMc);
        } else if (!SrcGuid.isEmpty()) {
            // Rows of the second and later copies take number and identifier from the copy
            // information, one entry per row. The class of the row decides what else the entry
            // supplies: a project name, a bill code or the bill code of a provisional price.
            if (NextDxGcExtractInfo(infoXh, infoMc, infoGuid, infoQdBh, true)) {
                xh = infoXh;
                guid = infoGuid;
                if (dxGc)
                    Set(ARow, F::DxGc_DxGcMc, infoMc);
                else if (qdRow) {
                    xmBm = infoQdBh;
                    setXmBm = true;
                } else if (clZgjRow)
                    Set(ARow, F::ClZgjMx_XmQdBh, infoQdBh);
            } else {
                // The copy information ran out: the row gets a number and identifier of its own
                // and the caller is told which row it is.
                xh = QString::number(ACounter);
                guid = GetNewRowGuid(AForceNew, dxGc);
                // The heading is added once per source project, since WriteDxGcs clears the flag
                // for each. The affected rows follow it one by one.
                if (!FDxGcExtInfoRanOut)
                    AddWarning(QStringLiteral("复用单项工程的拷贝信息不足，以下行已使用新的序号GUID："));
                FDxGcExtInfoRanOut = true;
                AddWarning(QStringLiteral("%1 %2").arg(XmlNameOf(*cls), guid));
            }
        } else {
            // A row of a copy that has no stored identifier takes nothing from the copy
            // information. A bill row then also draws a new code, so that the copy does not repeat
            // the code of the first one.
            xh = QString::number(ACounter);
            guid = GetNewRowGuid(AForceNew, dxGc);
            if (qdRow)
                newCode();
        }
    } else {
        // A project of another kind than a bid is numbered afresh by the running counter, whatever
        // number the source row holds. Water-works equipment draws its code under the prefix "50";
        // bills in a copied single project draw one from their source code.
        xh = QString::number(ACounter);
        guid = GetNewRowGuid(AForceNew, dxGc);
        if (ASlSb) {
            xmBm = DrawNewCode(QStringLiteral("50"));
            setXmBm = true;
        } else if (FIsExtractDxGc && qdRow)
            newCode();
        // Here an empty name in the copy information is ignored, and the numbered name that
        // WriteDxGcs has already set remains.
        if (dxGc && FCurDxGcGroupId > 0 && NextDxGcExtractInfo(infoXh, infoMc, infoGuid, infoQdBh, false)
            && !infoMc.isEmpty())
            Set(ARow, F::DxGc_DxGcMc, infoMc);
    }
    // Written at the end, so a newly drawn or supplied code replaces the source code that the
    // caller may have set on the row before the call.
    Set(ARow, AXhField, xh);
    Set(ARow, AGuidField, guid);
    if (setXmBm)
        Set(ARow, qdRow ? F::QdxZm_XmBm : F::ClZgjMx_XmQdBh, xmBm);
}

// ---- project tree

bool TZtbExporter::IsCodedQd(TSFRowItem* ARow) const
{
    // Filtering, the progress total and the writing of bills all use this one test. If they
    // differed, divisions without bills could be written or the progress would miss its end value.
    return ARow->SFClassDef() == FFileData->Class(ClassId::Qd) && !ARow->RowState().Has(rsBlank)
        && !ARow->GetPropAsString(FFileData->Fields().Qd.Bh).isEmpty();
}

bool TZtbExporter::HasCodedQd(TSFRowItem* ARow)
{
    // A division with a coded bill among its direct children; a unit project through the
    // divisions of its first child; a single project through its unit projects.
    TSFClass* cls = ARow->SFClassDef();
    if (cls == FFileData->Class(ClassId::Fb)) {
        for (int i = 0; i < ARow->Count(); ++i)
            if (IsCodedQd(ARow->GetChildren(i)))
                return true;
        return false;
    }
    if (cls == FFileData->Class(ClassId::DwGc)) {
        // The divisions are expected under the unit project's first child. A unit project without
        // children simply has no coded bill.
        TSFRowItem* fbFx = ARow->Count() > 0 ? ARow->GetChildren(0) : nullptr;
        if (!fbFx)
            return false;
        for (int i = 0; i < fbFx->Count(); ++i) {
            TSFRowItem* fb = fbFx->GetChildren(i);
            if (fb->SFClassDef() == FFileData->Class(ClassId::Fb) && HasCodedQd(fb))
                return true;
        }
        return false;
    }
    if (cls == FFileData->Class(ClassId::DxGc)) {
        for (int i = 0; i < ARow->Count(); ++i) {
            TSFRowItem* dw = ARow->GetChildren(i);
            if (dw->SFClassDef() == FFileData->Class(ClassId::DwGc) && HasCodedQd(dw))
                return true;
        }
    }
    return false;
}

void TZtbExporter::WriteDxGcs(TSFRowItem* AGclQd)
{
    using C = TZtbClass;
    using F = TZtbField;
    const file_schema::TFields& pf = FFileData->Fields();
    TSFRowItem* qtGc = FFileData->QtGc();
    // The qualifying projects are gathered and their bills counted before the first row is
    // written, because the progress formula in WriteQd divides by the full total.
    FQdTotal = 0;
    std::vector<TSFRowItem*> dxGcs;
    for (int i = 0; i < qtGc->Count(); ++i) {
        TSFRowItem* dx = qtGc->GetChildren(i);
        if (dx->SFClassDef() == FFileData->Class(ClassId::DxGc) && HasCodedQd(dx))
            dxGcs.push_back(dx);
    }
    // The progress counts the coded bills written once.
    for (TSFRowItem* dx : dxGcs)
        for (int i = 0; i < dx->Count(); ++i) {
            TSFRowItem* dw = dx->GetChildren(i);
            // Guards the access to child 0 just below.
            if (dw->SFClassDef() != FFileData->Class(ClassId::DwGc) || dw->Count() == 0)
                continue;
            TSFRowItem* fbFx = dw->GetChildren(0);
            for (int j = 0; j < fbFx->Count(); ++j) {
                TSFRowItem* fb = fbFx->GetChildren(j);
                for (int k = 0; k < fb->Count(); ++k)
                    FQdTotal += IsCodedQd(fb->GetChildren(k)) ? 1 : 0;
            }
        }

    int dxCounter = 0;
    for (TSFRowItem* dx : dxGcs) {
        // An unset copy count of 0 means one copy.
        const int fys = int(dx->GetPropAsInteger(pf.DxGc.Fys));
        const int copies = fys != 0 ? fys : 1;
        const QString mc = dx->GetPropAsString(pf.DxGc.Mc);
        // Group numbers start at 1 and are given out just to projects with two or more copies. 0
        // marks a project outside a group, which GetNewRowGuid and SetRowXhGuid both test for.
        if (copies >= 2) {
            FCurDxGcGroupId = ++FMaxDxGcGroupId;
            FCurDxGcGroupName = mc;
        } else {
            FCurDxGcGroupId = 0;
            FCurDxGcGroupName.clear();
        }
        // The copy information and its cursor are set once per source project and not per copy:
        // the third copy reads on where the second one stopped.
        FDxGcExtInfo = dx->QueryAggObj(pf.DxGc.DxGcExtInfo);
        FIdxOfDxGcExtractInfo = 0;
        FDxGcExtInfoRanOut = false;
        try {
            for (int copy = 1; copy <= copies; ++copy) {
                // False for the first copy, true for the later ones. SetRowXhGuid uses it to
                // choose between stored and copied identifiers, and WriteQd uses it to leave
                // repeated bills out of the progress.
                FIsExtractDxGc = copy >= 2;
                TSFRowItem* exDx = AddRow(AGclQd, C::DxGc);
                EditRow(exDx);
                // Two copies of "A" are named "A -1" and "A -2". SetRowXhGuid, called next, may
                // replace the name with the one from the copy information, so the order of the two
                // calls matters.
                Set(exDx, F::DxGc_DxGcMc, copies >= 2 ? QStringLiteral("%1 -%2").arg(mc).arg(copy) : mc);
                SetRowXhGuid(exDx, F::DxGc_DxGcXh, F::DxGc_XhGuid, dx->GetPropAsString(pf.DxGc.Xh),
                    dx->GetPropAsString(pf.DxGc.Guid), {}, dxCounter);
                PostRow();
                // Remembers the exported rows that belong together, one entry per copy, with the
                // source project's name without the copy suffix.
                if (FCurDxGcGroupId > 0)
                    FDxGcGroups.push_back({exDx, FCurDxGcGroupId, FCurDxGcGroupName});
                FCurrentGc = exDx;
                // Starts again in each copy, while dxCounter runs on over copies and projects: a
                // project with two copies followed by a single one is numbered 1, 2 and 3.
                int dwCounter = 0;
                for (int i = 0; i < dx->Count(); ++i) {
                    TSFRowItem* dw = dx->GetChildren(i);
                    if (dw->SFClassDef() == FFileData->Class(ClassId::DwGc) && HasCodedQd(dw))
                        WriteDwGc(exDx, dw, dwCounter);
                }
                // WriteDwGc has moved the current row to the last unit project, so it is set back
                // to the single project before its own measures, fees and other items are written.
                FCurrentGc = exDx;
                FCurrentGcZy = ztbNone;
                if (OnWriteCsQtXm)
                    OnWriteCsQtXm(*this, dx, exDx);
                if (OnWriteGfSj)
                    OnWriteGfSj(*this, dx, exDx, true);
                PlaceQtXm(exDx);
            }
        } catch (...) {
            // Without this reset an exception would leave the exporter treating later rows as
            // copies.
            FIsExtractDxGc = false;
            throw;
        }
        FIsExtractDxGc = false;
    }
    FCurDxGcGroupId = 0;
    FDxGcExtInfo = nullptr;
}

void TZtbExporter::WriteDwGc(TSFRowItem* AExDxGc, TSFRowItem* ADwGc, int& ACounter)
{
    using C = TZtbClass;
    using F = TZtbField;
    const auto& d = FFileData->Fields().DwGc;
    TSFRowItem* exDw = AddRow(AExDxGc, C::DwGc);
    EditRow(exDw);
    SetRowXhGuid(exDw, F::DwGc_DwGcXh, F::DwGc_XhGuid, ADwGc->GetPropAsString(d.Xh), ADwGc->GetPropAsString(d.Guid),
        {}, ACounter);
    Set(exDw, F::DwGc_DwGcMc, ADwGc->GetPropAsString(d.Mc));
    PostRow();
    // Set before WriteFbFx, which fills in the speciality from the first division written. The
    // handlers run after it and can rely on both values.
    FCurrentGc = exDw;
    FCurrentGcZy = ztbNone;
    WriteFbFx(exDw, ADwGc);
    if (OnWriteCsQtXm)
        OnWriteCsQtXm(*this, ADwGc, exDw);
    if (OnWriteGfSj)
        OnWriteGfSj(*this, ADwGc, exDw, false);
    PlaceQtXm(exDw);
}

TZtbZy TZtbExporter::ZyOfFb(TSFRowItem* AFb) const
{
    int zy = AFb->GetPropAsInteger(FFileData->Fields().Fb.ZtbKind);
    // Without a special tender version, the kinds from ztbSlTj to ztbSlAz are folded into ztbSw,
    // as the general wording is used then. With a special version they keep their own names.
    if (FFileData->SpecialZtbVer() == 0 && zy >= int(ztbSlTj) && zy <= int(ztbSlAz))
        zy = int(ztbSw);
    return TZtbZy(zy);
}

void TZtbExporter::WriteFbFx(TSFRowItem* AExDwGc, TSFRowItem* ADwGc)
{
    using C = TZtbClass;
    using F = TZtbField;
    const auto& fb = FFileData->Fields().Fb;
    TSFRowItem* exFbFx = AddRow(AExDwGc, C::FbFx);
    // Bill numbers run on through all divisions of the unit project, including the equipment
    // division written at the end, and start again in the next unit project.
    FQdXh = 0;
    int fbCounter = 0;
    TSFRowItem* fbFx = ADwGc->GetChildren(0);
    for (int i = 0; i < fbFx->Count(); ++i) {
        TSFRowItem* row = fbFx->GetChildren(i);
        if (row->SFClassDef() != FFileData->Class(ClassId::Fb) || !HasCodedQd(row))
            continue;
        const TZtbZy zy = ZyOfFb(row);
        const QString zyName = ZtbZyName(zy);
        // A division that has bills must have a speciality with a known name; the message names
        // the division. Divisions without coded bills were skipped above, so an unset speciality
        // there does no harm.
        if (zy == ztbNone || zyName.isEmpty())
            throw Exception(kZxNoFbZy + row->GetPropAsString(fb.Mc));
        // The first written division decides the speciality of the unit project. WriteSlSbFb reads
        // it to judge whether equipment may be added.
        if (FCurrentGcZy == ztbNone)
            FCurrentGcZy = zy;
        TSFRowItem* zyQd = AddRow(exFbFx, C::ZyQd);
        EditRow(zyQd);
        SetRowXhGuid(zyQd, F::ZyQd_QdXh, F::ZyQd_XhGuid, row->GetPropAsString(fb.Xh), row->GetPropAsString(fb.Guid),
            {}, fbCounter);
        Set(zyQd, F::ZyQd_QdMc, row->GetPropAsString(fb.Mc));
        Set(zyQd, F::ZyQd_ZyLb, zyName);
        PostRow();
        for (int j = 0; j < row->Count(); ++j) {
            TSFRowItem* qd = row->GetChildren(j);
            if (IsCodedQd(qd))
                WriteQd(zyQd, qd);
        }
    }
    // Receives the division counter, so the equipment division takes the number after the last
    // ordinary one.
    WriteSlSbFb(exFbFx, ADwGc, fbCounter);
}

// ---- bills

TSFRowItem* TZtbExporter::WriteQd(TSFRowItem* AParent, TSFRowItem* AQd)
{
    using C = TZtbClass;
    using F = TZtbField;
    const auto& q = FFileData->Fields().Qd;
    TSFRowItem* exQd = AddRow(AParent, C::QdxZm);
    EditRow(exQd);
    // The source code must be set before SetRowXhGuid, which replaces it when a new code is drawn
    // or supplied.
    Set(exQd, F::QdxZm_XmBm, AQd->GetPropAsString(q.Bh));
    SetRowXhGuid(exQd, F::QdxZm_QdxZmXh, F::QdxZm_XhGuid, AQd->GetPropAsString(q.Xh), AQd->GetPropAsString(q.Guid),
        AQd->GetPropAsString(q.OrigBh), FQdXh);
    Set(exQd, F::QdxZm_XmMc, AQd->GetPropAsString(q.Mc));
    Set(exQd, F::QdxZm_JlDw, AQd->GetPropAsString(q.Dw));
    SetFloat(exQd, F::QdxZm_Gcl, AQd->GetPropAsFloat(q.Sl));
    if (FExportKind != zpkZb) {
        SetFloat(exQd, F::QdxZm_ZhDj, AQd->GetPropAsFloat(q.ZhDj));
        SetFloat(exQd, F::QdxZm_Hj, AQd->GetPropAsFloat(q.Zj));
    }
    Set(exQd, F::QdxZm_SfDyFx, AQd->GetPropAsBoolean(q.DyFx) ? QStringLiteral("True") : QStringLiteral("False"));
    PostRow();

    // Called after the row is posted, because the provisional prices read the number, identifier
    // and code back from it. The rows are written for the tender and the highest-price list of a
    // tender project alike, which keeps their identifiers in step.
    if (IsTenderFile())
        WriteClZgj(exQd, AQd);
    WriteFeatures(exQd, AQd);
    WriteAnalysis(exQd, AQd);

    // Copies are not in FQdTotal and so not counted here. With a starting value of 3 and 10 bills,
    // the fifth reports 3 + 5 * 37 / 10 = 21 in whole numbers, and the tenth reports 40.
    if (!FIsExtractDxGc) {
        ++FQdLoopCount;
        if (FQdTotal > 0)
            Progress(FProgressBPos + FQdLoopCount * (40 - FProgressBPos) / FQdTotal);
    }
    return exQd;
}

void TZtbExporter::WriteFeatures(TSFRowItem* AExQd, TSFRowItem* AQd)
{
    using C = TZtbClass;
    using F = TZtbField;
    const file_schema::TFields& pf = FFileData->Fields();
    const bool bid = IsBidFile();
    int counter = 0;
    if (TSFRowItem* tz = AQd->QueryAggObj(pf.Qd.XmTz)) {
        const auto& t = pf.QdXmTz;
        for (int i = 0; i < tz->Count(); ++i) {
            TSFRowItem* row = tz->GetChildren(i);
            if (row->SFClassDef() != FFileData->Class(ClassId::QdXmTz) || row->RowState().Has(rsBlank)
                || !row->GetPropAsBoolean(t.Output))
                continue;
            const QString mc = row->GetPropAsString(t.Mc);
            const QString nr = row->GetPropAsString(t.Nr);
            // A feature with neither name nor content is dropped, except in a bid project, where
            // the row is still written with its stored identifier.
            if (mc.isEmpty() && nr.isEmpty() && !bid)
                continue;
            TSFRowItem* ex = AddRow(AExQd, C::XmTz);
            EditRow(ex);
            SetRowXhGuid(ex, F::XmTz_XmTzXh, F::XmTz_XhGuid, row->GetPropAsString(t.Xh), row->GetPropAsString(t.Guid),
                {}, counter);
            Set(ex, F::XmTz_XmTzMc, mc);
            Set(ex, F::XmTz_XmTzNr, nr);
            PostRow();
        }
    }
    // SetRowXhGuid has raised the counter for each feature written. At 0 a single feature named
    // "其他" with empty content is added, so a bill has at least one. The work contents below have
    // no such substitute and may stay empty.
    if (counter == 0) {
        TSFRowItem* ex = AddRow(AExQd, C::XmTz);
        EditRow(ex);
        Set(ex, F::XmTz_XmTzXh, QStringLiteral("1"));
        Set(ex, F::XmTz_XhGuid, GetNewRowGuid(false));
        Set(ex, F::XmTz_XmTzMc, QStringLiteral("其他"));
        Set(ex, F::XmTz_XmTzNr, QString());
        PostRow();
    }
    counter = 0;
    if (TSFRowItem* nrs = AQd->QueryAggObj(pf.Qd.GzNr)) {
        const auto& g = pf.QdGzNr;
        for (int i = 0; i < nrs->Count(); ++i) {
            TSFRowItem* row = nrs->GetChildren(i);
            if (row->SFClassDef() != FFileData->Class(ClassId::QdGzNr) || row->RowState().Has(rsBlank)
                || !row->GetPropAsBoolean(g.Output))
                continue;
            const QString ms = row->GetPropAsString(g.NrMs);
            if (ms.isEmpty() && !bid)
                continue;
            TSFRowItem* ex = AddRow(AExQd, C::GcNr);
            EditRow(ex);
            SetRowXhGuid(ex, F::GcNr_GcNrXh, F::GcNr_XhGuid, row->GetPropAsString(g.Xh), row->GetPropAsString(g.Guid),
                {}, counter);
            Set(ex, F::GcNr_GcNrMs, ms);
            Set(ex, F::GcNr_GcNrSm, row->GetPropAsString(g.NrSm));
            PostRow();
        }
    }
}

std::vector<TSFRowItem*> TZtbExporter::GljHzRows(TSFRowItem* AQd) const
{
    std::vector<TSFRowItem*> rows;
    TSFRowItem* hz = AQd->QueryAggObj(FFileData->Fields().Qd.GljHz);
    if (!hz)
        return rows;
    // Resource rows may lie directly under the summary or one level down in groups. Both are
    // gathered in their stored order; deeper levels are not searched. WriteClZgj and WriteAnalysis
    // use this same list.
    TSFClass* gljHz = FFileData->Class(ClassId::GljHz);
    for (int i = 0; i < hz->Count(); ++i) {
        TSFRowItem* row = hz->GetChildren(i);
        if (row->SFClassDef() == gljHz)
            rows.push_back(row);
        else
            for (int j = 0; j < row->Count(); ++j)
                if (TSFRowItem* sub = row->GetChildren(j); sub->SFClassDef() == gljHz)
                    rows.push_back(sub);
    }
    return rows;
}

void TZtbExporter::WriteClZgj(TSFRowItem* AExQd, TSFRowItem* AQd)
{
    using C = TZtbClass;
    using F = TZtbField;
    const auto& h = FFileData->Fields().GljHz;
    // The provisional-price list of the nearest unit project, single project or bill list.
    TSFRowItem* owner = AExQd->SFParent();
    while (owner && owner->SFClassDef() != FDb->Class(C::DwGc) && owner->SFClassDef() != FDb->Class(C::DxGc)
        && owner->SFClassDef() != FDb->Class(C::GclQd))
        owner = owner->SFParent();
    if (!owner)
        return;
    TSFRowItem* clZgj = nullptr;
    for (TSFRowItem* row : GljHzRows(AQd)) {
        // Takes named resources marked as provisional material or machine, leaving out the two
        // owner-supplied kinds.
        const int marks = row->GetPropAsInteger(h.GljMark);
        if (ZxIsYqTg(row->GetPropAsInteger(h.ZbClKind)) || !(ZxHasMark(marks, gmZbCl) || ZxHasMark(marks, gmZbJx))
            || row->GetPropAsString(h.Mc).isEmpty())
            continue;
        // Made at the first qualifying resource, so a unit project without provisional prices gets
        // no empty other-items rows from here.
        if (!clZgj)
            clZgj = ClZgjOf(owner);
        TSFRowItem* ex = AddRow(clZgj, C::ClZgjMx);
        EditRow(ex);
        // The count already includes the row just added, so the first one is number 1. As the list
        // is shared, numbering continues from one bill to the next.
        Set(ex, F::ClZgjMx_Xh, QString::number(clZgj->Count()));
        Set(ex, F::ClZgjMx_XhGuid, GetNewRowGuid(false));
        Set(ex, F::ClZgjMx_Mc, row->GetPropAsString(h.Mc));
        Set(ex, F::ClZgjMx_Gg, row->GetPropAsString(h.Gg));
        Set(ex, F::ClZgjMx_Dw, row->GetPropAsString(h.Dw));
        const double dj = row->GetPropAsFloat(h.FormatedJg);
        const double sl = row->GetPropAsFloat(h.FormatedSl);
        SetFloat(ex, F::ClZgjMx_Dj, dj);
        SetFloat(ex, F::ClZgjMx_Sl, sl);
        // The product is rounded to cents: a price of 12.35 and a quantity of 3.333 give 41.16255
        // and are written as 41.16.
        SetFloat(ex, F::ClZgjMx_Hj, FloatRound(2, dj * sl));
        // Taken from the exported bill and not from the project, so in a copied single project the
        // reference points to the copy's own number, identifier and code.
        Set(ex, F::ClZgjMx_QdZmXh, AExQd->GetPropAsString(FDb->Field(F::QdxZm_QdxZmXh)));
        Set(ex, F::ClZgjMx_QdZmXhGuid, AExQd->GetPropAsString(FDb->Field(F::QdxZm_XhGuid)));
        Set(ex, F::ClZgjMx_XmQdBh, AExQd->GetPropAsString(FDb->Field(F::QdxZm_XmBm)));
        Set(ex, F::ClZgjMx_FbCgFs, FbCgFsName(TFbCgFs(row->GetPropAsInteger(h.FbCgFs))));
        Set(ex, F::ClZgjMx_FbCgr, FbCgrName(TFbCgr(row->GetPropAsInteger(h.FbCgr))));
        PostRow();
    }
}

// Finds the existing other-items row before adding one. Bills may have caused it to be made long
// before the other items themselves are written, and a project row must not get two.
TSFRowItem* TZtbExporter::QtXmOf(TSFRowItem* AExGc)
{
    for (int i = 0; i < AExGc->Count(); ++i)
        if (TSFRowItem* row = AExGc->GetChildren(i); row->SFClassDef() == FDb->Class(TZtbClass::QtXm))
            return row;
    return AddRow(AExGc, TZtbClass::QtXm);
}

void TZtbExporter::PlaceQtXm(TSFRowItem* AExGc)
{
    // Provisional prices of bills may have made the other-items row before the measures were
    // written; the file keeps measures first.
    int qtXm = -1, csXm = -1;
    for (int i = 0; i < AExGc->Count(); ++i) {
        TSFClass* cls = AExGc->GetChildren(i)->SFClassDef();
        if (cls == FDb->Class(TZtbClass::QtXm) && qtXm < 0)
            qtXm = i;
        else if (cls == FDb->Class(TZtbClass::CsXm))
            csXm = i;
    }
    // With divisions at 0, other items at 1 and measures at 2, the other items move to position 2.
    // Nothing moves when either row is missing or the measures already come first.
    if (qtXm >= 0 && csXm > qtXm)
        AExGc->ItemMoveTo(qtXm, csXm);
}

TSFRowItem* TZtbExporter::ClZgjOf(TSFRowItem* AExGc)
{
    // Finds or adds one level. Nested below, it builds the path from the project row through other
    // items and provisional sums down to the price list, adding just the levels that are missing.
    auto childOf = [this](TSFRowItem* parent, TZtbClass cls) {
        for (int i = 0; i < parent->Count(); ++i)
            if (TSFRowItem* row = parent->GetChildren(i); row->SFClassDef() == FDb->Class(cls))
                return row;
        return AddRow(parent, cls);
    };
    return childOf(childOf(QtXmOf(AExGc), TZtbClass::ZgjXx), TZtbClass::ClZgj);
}

// ---- unit-price analysis and resource details

void TZtbExporter::WriteAnalysis(TSFRowItem* AExQd, TSFRowItem* AQd)
{
    using C = TZtbClass;
    using F = TZtbField;
    const file_schema::TFields& pf = FFileData->Fields();
    const auto& q = pf.Qd;
    const bool priced = FExportKind != zpkZb;
    const double qdSl = AQd->GetPropAsFloat(q.Sl);
    TSFClass* deClass = FFileData->Class(ClassId::De);
    static const QString kBh = QStringLiteral("Bh"), kMc = QStringLiteral("Mc"), kDw = QStringLiteral("Dw"),
                         kSl = QStringLiteral("Sl"), kGcl = QStringLiteral("Gcl"), kRgf = QStringLiteral("Rgf"),
                         kClf = QStringLiteral("Clf"), kSbf = QStringLiteral("Sbf"), kMmf = QStringLiteral("Mmf"),
                         kJxf = QStringLiteral("Jxf"), kGlfLr = QStringLiteral("GlfLr");
    // Children of the De class keep their quantity in "Gcl", others in "Sl". The fields are read
    // by name because the children of a bill can be of different classes.
    auto quantityOf = [&](TSFRowItem* child) {
        return row_field::Float(child, child->SFClassDef() == deClass ? kGcl : kSl);
    };

    // Running remainders. The composition rows add their labour, material and machine amounts, and
    // the resource rows then take theirs away. What is left becomes balancing rows for labour and
    // machines and the other-material fee for materials.
    double rgSum = 0, clSum = 0, jxSum = 0;
    TSFRowItem* fx = AddRow(AExQd, C::ZhDjFxMx);
    if (priced) {
        TSFRowItem* zc = AddRow(fx, C::ZhDjZc);
        EditRow(zc);
        SetFloat(zc, F::ZhDjZc_RgPjDj, AQd->GetPropAsFloat(q.RgPjDj));
        SetFloat(zc, F::ZhDjZc_WjjClfHj, AQd->GetPropAsFloat(q.WjjClfHj));
        PostRow();
        for (int i = 0; i < AQd->Count(); ++i) {
            TSFRowItem* child = AQd->GetChildren(i);
            if (child->RowState().Has(rsBlank))
                continue;
            const QString bh = row_field::Text(child, kBh);
            const QString mc = row_field::Text(child, kMc);
            if (bh.isEmpty() && mc.isEmpty())
                continue;
            TSFRowItem* mx = AddRow(zc, C::ZhDjZcMx);
            EditRow(mx);
            // The number is the child's position in the bill, so a skipped blank row leaves a gap:
            // children 1 and 3 stay 1 and 3.
            Set(mx, F::ZhDjZcMx_ZmXh, QString::number(i + 1));
            // Forced new, because the tender list has no composition rows and so recorded no
            // identifier for them.
            Set(mx, F::ZhDjZcMx_XhGuid, GetNewRowGuid(true));
            Set(mx, F::ZhDjZcMx_ZmBh, bh);
            Set(mx, F::ZhDjZcMx_ZmMc, mc);
            Set(mx, F::ZhDjZcMx_ZmDw, row_field::Text(child, kDw));
            // A bill of quantity 0 leaves the share unset (0), and so every total below.
            const double zmSl = qdSl != 0 ? FloatRound(3, quantityOf(child) / qdSl) : 0;
            if (qdSl != 0)
                SetFloat(mx, F::ZhDjZcMx_ZmSl, zmSl);
            // Rates are rounded to cents first, multiplied by the rounded share and rounded again,
            // so the file can be checked from its own figures. For a bill of 200 and a child of 30
            // the share is 0.15; a labour rate of 12.34 gives 1.851, written as 1.85.
            const double rgf = FloatRound(2, row_field::Float(child, kRgf));
            // Material, equipment and the "Mmf" fee are combined in the one material column.
            // Equipment resources are accordingly taken from the material sum further down.
            const double clf = FloatRound(2, row_field::Float(child, kClf) + row_field::Float(child, kSbf) + row_field::Float(child, kMmf));
            const double jxf = FloatRound(2, row_field::Float(child, kJxf));
            const double glf = FloatRound(2, row_field::Float(child, kGlfLr));
            SetFloat(mx, F::ZhDjZcMx_ZmRgf, rgf);
            SetFloat(mx, F::ZhDjZcMx_ZmClf, clf);
            SetFloat(mx, F::ZhDjZcMx_ZmJxf, jxf);
            SetFloat(mx, F::ZhDjZcMx_ZmGlfHLr, glf);
            const double rgHj = FloatRound(2, rgf * zmSl), clHj = FloatRound(2, clf * zmSl),
                         jxHj = FloatRound(2, jxf * zmSl), glHj = FloatRound(2, glf * zmSl);
            SetFloat(mx, F::ZhDjZcMx_ZmRgfHj, rgHj);
            SetFloat(mx, F::ZhDjZcMx_ZmClfHj, clHj);
            SetFloat(mx, F::ZhDjZcMx_ZmJxfHj, jxHj);
            SetFloat(mx, F::ZhDjZcMx_ZmGlfHLrHj, glHj);
            SetFloat(mx, F::ZhDjZcMx_ZmHj, FloatRound(2, rgHj + clHj + jxHj + glHj));
            PostRow();
            // The rounded amounts are added up, not the raw ones, so the remainders match the
            // figures written.
            rgSum += rgHj;
            clSum += clHj;
            jxSum += jxHj;
        }
    }

    TSFRowItem* rcjMx = AddRow(fx, C::RcjMx);
    const double fZyClf = FloatRound(2, AQd->GetPropAsFloat(q.FZyClf));
    // Asks for the field first, since some wordings leave it out. The project's stored figure is
    // written for now; in priced lists it is corrected at the end.
    if (FDb->Field(F::RcjMx_FZyClf)) {
        EditRow(rcjMx);
        SetFloat(rcjMx, F::RcjMx_FZyClf, fZyClf);
        PostRow();
    }

    const auto& h = pf.GljHz;
    const bool water = IsWaterFile();
    int counter = 0;
    for (TSFRowItem* glj : GljHzRows(AQd)) {
        const int marks = glj->GetPropAsInteger(h.GljMark);
        const bool zbClJx = ZxHasMark(marks, gmZbCl) || ZxHasMark(marks, gmZbJx);
        const int kind = glj->GetPropAsInteger(h.Kind);
        // Water-works files list provisional resources and labour, and in priced lists the main
        // materials too. The general wording goes by the resource's mark text instead.
        const bool selected = water
            ? zbClJx || kind == int(dgkRg) || (priced && glj->GetPropAsBoolean(h.IsZyCl))
            : IsPlainGljMark(glj->GetPropAsString(h.Bj));
        // A tender list shows just provisional resources, whatever the wording.
        if (!selected || (!priced && !zbClJx))
            continue;
        const QString mc = glj->GetPropAsString(h.Mc);
        if (mc.isEmpty())
            continue;
        const int zbClKind = glj->GetPropAsInteger(h.ZbClKind);
        TSFRowItem* ex = AddRow(rcjMx, C::ZyRcjMx);
        EditRow(ex);
        const QString rcjXh = QString::number(counter + 1);
        Set(ex, F::ZyRcjMx_RcjXh, rcjXh);
        if (zbClJx && water && FExportKind == zpkTb && ZxIsYqTg(zbClKind)) {
            // Owner-supplied tender materials keep the identifier of their provisional-price row.
            QString srcGuid;
            if (IsSpecialQdGf(*FFileData))
                srcGuid = GetNewRowGuid(false);
            else if (const int id = glj->GetPropAsInteger(h.ClZgjMxId); id > 0)
                srcGuid = ClZgjMxGuid(id);
            if (!srcGuid.isEmpty())
                SetRowXhGuid(ex, F::ZyRcjMx_RcjXh, F::ZyRcjMx_XhGuid, rcjXh, srcGuid, {}, counter);
            else
                ++counter;
        } else {
            ++counter;
            // Provisional resources appear in the tender list too and ask for a replayable
            // identifier. Others exist in priced lists alone and must force a new one, or the
            // pairing of the two lists would shift.
            Set(ex, F::ZyRcjMx_XhGuid, GetNewRowGuid(!zbClJx));
        }
        const QString rcjLb = ZxRcjLbOf(kind);
        Set(ex, F::ZyRcjMx_RcjLb, rcjLb);
        Set(ex, F::ZyRcjMx_RcjBm, glj->GetPropAsString(water && ZxIsYqTg(zbClKind) ? h.Bh20 : h.ZbBh));
        Set(ex, F::ZyRcjMx_RcjMc, mc);
        Set(ex, F::ZyRcjMx_RcjGg, glj->GetPropAsString(h.Gg));
        Set(ex, F::ZyRcjMx_RcjDw, glj->GetPropAsString(h.Dw));
        // The resource quantity is converted to one unit of the bill before it is rounded to 3
        // decimals; the amounts below use this rounded quantity.
        const double sl = FloatRound(3, FFileData->GetDwSlOfGljAtQd(qdSl, glj->GetPropAsFloat(h.Sl)));
        SetFloat(ex, F::ZyRcjMx_RcjSl, sl);
        const double dj = FloatRound(2, glj->GetPropAsFloat(h.Dj));
        if (priced || !ZxIsYqTg(zbClKind))
            SetFloat(ex, F::ZyRcjMx_RcjDj, dj);
        // Stays 0 for resources without a provisional price, so their provisional amount is
        // written as 0.
        double zgj = 0;
        if (zbClJx && !ZxIsYqTg(zbClKind)) {
            zgj = dj;
            SetFloat(ex, F::ZyRcjMx_RcjZgj, zgj);
        }
        const double hj = FloatRound(2, sl * dj);
        SetFloat(ex, F::ZyRcjMx_RcjHj, hj);
        SetFloat(ex, F::ZyRcjMx_RcjZgjHj, FloatRound(2, sl * zgj));
        PostRow();
        // Takes the listed amount out of the matching remainder. Equipment has no branch of its
        // own and falls under materials, as its cost was added there.
        if (rcjLb == u"人工")
            rgSum -= hj;
        else if (rcjLb == u"机械")
            jxSum -= hj;
        else
            clSum -= hj;
        if (ZxHasMark(marks, gmZbJx) && water && priced)
            WriteMachineAnalysis(ex, glj);
    }

    if (priced && counter == 0) {
        // No resource: the first named child stands for the material.
        for (int i = 0; i < AQd->Count(); ++i) {
            TSFRowItem* child = AQd->GetChildren(i);
            const QString mc = row_field::Text(child, kMc);
            if (child->RowState().Has(rsBlank) || mc.isEmpty())
                continue;
            const double qty = quantityOf(child);
            double sl = 0, dj = 0;
            if (qdSl != 0) {
                sl = FloatRound(3, qty / qdSl);
                dj = FloatRound(2, (row_field::Float(child, kClf) + row_field::Float(child, kJxf) + row_field::Float(child, kRgf)) * qty / qdSl);
            }
            if (dj == 0)
                dj = 1;
            const double hj = FloatRound(2, sl * dj);
            TSFRowItem* ex = AddRow(rcjMx, C::ZyRcjMx);
            EditRow(ex);
            Set(ex, F::ZyRcjMx_RcjXh, QString::number(++counter));
            Set(ex, F::ZyRcjMx_XhGuid, GetNewRowGuid(true));
            Set(ex, F::ZyRcjMx_RcjLb, QStringLiteral("材料"));
            Set(ex, F::ZyRcjMx_RcjMc, mc);
            Set(ex, F::ZyRcjMx_RcjDw, row_field::Text(child, kDw));
            SetFloat(ex, F::ZyRcjMx_RcjSl, sl);
            SetFloat(ex, F::ZyRcjMx_RcjDj, dj);
            SetFloat(ex, F::ZyRcjMx_RcjHj, hj);
            PostRow();
            clSum -= hj;
            break;
        }
    }
    // Runs after the substitute row above, which raises the counter as well. A bill with no detail
    // at all gets no balancing rows and ends in the exception below.
    if (priced && counter > 0) {
        // Writes what the listed resources do not explain as one row with the amount as quantity
        // and a price of 1. If composition gives 25.40 for labour and the list holds 20.00, a row
        // of 5.40 is added. A negative remainder is written too; one that rounds to 0 is not.
        auto balance = [&](double sum, const QString& lb, const QString& mc) {
            const double value = FloatRound(2, sum);
            if (value == 0)
                return;
            TSFRowItem* ex = AddRow(rcjMx, C::ZyRcjMx);
            EditRow(ex);
            Set(ex, F::ZyRcjMx_RcjXh, QString::number(++counter));
            Set(ex, F::ZyRcjMx_XhGuid, GetNewRowGuid(true));
            Set(ex, F::ZyRcjMx_RcjLb, lb);
            Set(ex, F::ZyRcjMx_RcjMc, mc);
            Set(ex, F::ZyRcjMx_RcjDw, QStringLiteral("元"));
            SetFloat(ex, F::ZyRcjMx_RcjSl, value);
            SetFloat(ex, F::ZyRcjMx_RcjDj, 1);
            SetFloat(ex, F::ZyRcjMx_RcjHj, value);
            PostRow();
        };
        balance(rgSum, QStringLiteral("人工"), QStringLiteral("其他人工费"));
        balance(jxSum, QStringLiteral("机械"), QStringLiteral("其他机械费"));
    }
    // The material remainder gets no row but goes into the other-material fee. The stored figure
    // is replaced just when the two differ; both are rounded to cents, so the comparison is not
    // upset by tiny differences from the sums.
    if (priced && FDb->Field(F::RcjMx_FZyClf) && FloatRound(2, clSum) != fZyClf) {
        EditRow(rcjMx);
        SetFloat(rcjMx, F::RcjMx_FZyClf, FloatRound(2, clSum));
        PostRow();
    }
    if (priced && counter == 0)
        throw Exception(QStringLiteral("清单项：%1, %2\r无工料机明细！")
                            .arg(AQd->GetPropAsString(q.Bh), AQd->GetPropAsString(q.Mc)));
}

QString TZtbExporter::ClZgjMxGuid(int AId)
{
    // The project is walked once, at the first request, and the identifiers are kept by record
    // number for the exporter's later calls. An unknown number gives an empty text, which the
    // caller tests for.
    if (!FClZgjMxGuidsBuilt) {
        FClZgjMxGuidsBuilt = true;
        TSFClass* cls = FFileData->Class(ClassId::ClZgjMx);
        TSFRowField* guid = FFileData->Fields().ClZgjMx.Guid;
        ForEachStoredRow(FFileData->QtGc(), [&](TSFRowItem* row) {
            if (row->SFClassDef() == cls)
                FClZgjMxGuids.insert(row->OrgRecNo(), row->GetPropAsString(guid));
        });
    }
    return FClZgjMxGuids.value(AId);
}

void TZtbExporter::WriteMachineAnalysis(TSFRowItem* AExRcj, TSFRowItem* AGljHz)
{
    using C = TZtbClass;
    using F = TZtbField;
    const file_schema::TFields& pf = FFileData->Fields();
    // The summary row knows its resource by number alone, so the resource itself is looked up. If
    // the number leads to nothing or to a row of another class, or the resource has no analysis,
    // no machine rows are written.
    TSFRowItem* glj = FFileData->sdFile().FindObject(AGljHz->GetPropAsString(pf.GljHz.Bh), true);
    if (!glj || glj->SFClassDef() != FFileData->Class(ClassId::Glj))
        return;
    TSFRowItem* jxFx = glj->QueryAggObj(pf.Glj.JxFx);
    if (!jxFx)
        return;
    const auto& k = pf.JxFxKind;
    const auto& x = pf.JxFx;
    int counter = 0;
    auto writeGroup = [&](TSFRowItem* group) {
        const QString xm = group->GetPropAsString(k.Mc);
        for (int j = 0; j < group->Count(); ++j) {
            TSFRowItem* row = group->GetChildren(j);
            if (row->SFClassDef() != FFileData->Class(ClassId::JxFx) || !row->GetPropAsBoolean(x.Selected))
                continue;
            TSFRowItem* ex = AddRow(AExRcj, C::ZySgJx);
            EditRow(ex);
            // The last argument forces new identifiers where one has to be drawn: machine rows are
            // written in priced lists alone and must not use up a recorded one. Identifiers stored
            // in a bid project are still kept.
            SetRowXhGuid(ex, F::ZySgJx_JxFxXh, F::ZySgJx_XhGuid, row->GetPropAsString(x.Xh),
                row->GetPropAsString(x.Guid), {}, counter, false, true);
            Set(ex, F::ZySgJx_JxFyMc, row->GetPropAsString(x.Mc));
            Set(ex, F::ZySgJx_JxFxDw, row->GetPropAsString(x.Dw));
            SetFloat(ex, F::ZySgJx_JxFxSl, row->GetPropAsFloat(x.Hl));
            SetFloat(ex, F::ZySgJx_JxFxDj, row->GetPropAsFloat(x.Dj));
            SetFloat(ex, F::ZySgJx_JxFxHj, FloatRound(2, row->GetPropAsFloat(x.Hj)));
            Set(ex, F::ZySgJx_JxFxXm, xm);
            PostRow();
        }
    };
    // The analysis comes in two shapes: a single group that holds the entries directly, or a
    // container of several groups. The first child's class tells them apart, and the name of the
    // group goes into each of its rows.
    if (jxFx->SFClassDef() == FFileData->Class(ClassId::JxFxKind) && jxFx->Count() > 0
        && jxFx->GetChildren(0)->SFClassDef() == FFileData->Class(ClassId::JxFx))
        writeGroup(jxFx);
    else
        for (int i = 0; i < jxFx->Count(); ++i)
            if (TSFRowItem* group = jxFx->GetChildren(i); group->SFClassDef() == FFileData->Class(ClassId::JxFxKind))
                writeGroup(group);
}

// ---- water-works equipment

void TZtbExporter::WriteSlSbFb(TSFRowItem* AFbFx, TSFRowItem* ADwGc, int& AFbCounter)
{
    using C = TZtbClass;
    using F = TZtbField;
    const file_schema::TFields& pf = FFileData->Fields();
    TSFRowItem* slSbFb = ADwGc->QueryAggObj(pf.DwGc.SlSb);
    if (!slSbFb)
        return;
    const auto& s = pf.SlSb;
    // An equipment row counts when it has a name, a unit or a stored bill identifier. Rows with
    // none of these are unused lines of the table.
    auto listed = [&](TSFRowItem* row) {
        return row->SFClassDef() == FFileData->Class(ClassId::SlSb)
            && (!row->GetPropAsString(s.Mc).isEmpty() || !row->GetPropAsString(s.Dw).isEmpty()
                || !row->GetPropAsString(s.QdGuid).isEmpty());
    };
    std::vector<TSFRowItem*> rows;
    for (int i = 0; i < slSbFb->Count(); ++i)
        if (listed(slSbFb->GetChildren(i)))
            rows.push_back(slSbFb->GetChildren(i));
    if (rows.empty())
        return;
    // Equipment alone makes the unit project a ztbSw one. In a tender list it may not join
    // divisions of another speciality; priced lists are not held to this.
    if (FCurrentGcZy == ztbNone)
        FCurrentGcZy = ztbSw;
    else if (FExportKind == zpkZb && FCurrentGcZy != ztbSw)
        throw Exception(QStringLiteral("工程中不允许设置多专业：") + kZxSlZy + QStringLiteral("。"));
    const bool bid = IsBidFile();
    const bool priced = FExportKind != zpkZb;
    TSFRowItem* zyQd = AddRow(AFbFx, C::ZyQd);
    EditRow(zyQd);
    SetRowXhGuid(zyQd, F::ZyQd_QdXh, F::ZyQd_XhGuid, slSbFb->GetPropAsString(pf.SlSbFb.Xh),
        slSbFb->GetPropAsString(pf.SlSbFb.Guid), {}, AFbCounter);
    Set(zyQd, F::ZyQd_QdMc, QStringLiteral("【水利工程-设备专用分部】"));
    Set(zyQd, F::ZyQd_ZyLb, kZxSlZy);
    PostRow();
    for (TSFRowItem* row : rows) {
        TSFRowItem* exQd = AddRow(zyQd, C::QdxZm);
        EditRow(exQd);
        Set(exQd, F::QdxZm_XmBm, row->GetPropAsString(s.QdBh));
        // Outside bid projects the equipment flag makes SetRowXhGuid draw a code under "50",
        // replacing the one set just before. A bid project keeps the stored code. The number
        // continues the unit project's bill count.
        SetRowXhGuid(exQd, F::QdxZm_QdxZmXh, F::QdxZm_XhGuid, row->GetPropAsString(s.QdXh),
            row->GetPropAsString(s.QdGuid), row->GetPropAsString(s.QdOrigBh), FQdXh, !bid);
        Set(exQd, F::QdxZm_XmMc, row->GetPropAsString(s.Mc));
        Set(exQd, F::QdxZm_JlDw, row->GetPropAsString(s.Dw));
        SetFloat(exQd, F::QdxZm_Gcl, row->GetPropAsFloat(s.Sl));
        if (priced) {
            SetFloat(exQd, F::QdxZm_ZhDj, row->GetPropAsFloat(s.Dj));
            SetFloat(exQd, F::QdxZm_Hj, row->GetPropAsFloat(s.Hj));
        }
        Set(exQd, F::QdxZm_SfDyFx, QStringLiteral("False"));
        PostRow();

        int features = 0;
        // The number is fixed per kind of feature, so a row with a specification but no main
        // feature starts at "2". Passing a null field draws a new identifier instead of reading a
        // stored one.
        auto feature = [&](const char* xh, TSFRowField* guidField, const QString& mc, const QString& nr) {
            TSFRowItem* tz = AddRow(exQd, C::XmTz);
            EditRow(tz);
            Set(tz, F::XmTz_XmTzXh, QString::fromLatin1(xh));
            Set(tz, F::XmTz_XhGuid, guidField ? row->GetPropAsString(guidField) : GetNewRowGuid(false));
            Set(tz, F::XmTz_XmTzMc, mc);
            Set(tz, F::XmTz_XmTzNr, nr);
            PostRow();
            ++features;
        };
        if (const QString tz = row->GetPropAsString(s.Tz); !tz.isEmpty())
            feature("1", s.TzGuid, QStringLiteral("主要特征"), tz);
        if (const QString gg = row->GetPropAsString(s.Gg); !gg.isEmpty())
            feature("2", s.GgGuid, QStringLiteral("规格"), gg);
        if (const QString sbBh = row->GetPropAsString(s.SbBh); !sbBh.isEmpty())
            feature("3", s.SbBhGuid, QStringLiteral("设备编号"), sbBh);
        // As with ordinary bills, at least one feature is written. A bid project takes its
        // identifier from the stored main-feature field, others get a new one.
        if (features == 0)
            feature("1", bid ? s.TzGuid : nullptr, QStringLiteral("其他"), QString());

        // Both levels are added even in a tender list, where the resource list then stays empty.
        TSFRowItem* rcjMx = AddRow(AddRow(exQd, C::ZhDjFxMx), C::RcjMx);
        if (FDb->Field(F::RcjMx_FZyClf)) {
            EditRow(rcjMx);
            SetFloat(rcjMx, F::RcjMx_FZyClf, 0);
            PostRow();
        }
        // An equipment bill is analysed as a single resource: itself, with quantity 1 at its own
        // price. That is why the other-material fee above is 0. The identifier is forced, as the
        // tender list has no such row.
        if (priced) {
            TSFRowItem* ex = AddRow(rcjMx, C::ZyRcjMx);
            EditRow(ex);
            const double dj = row->GetPropAsFloat(s.Dj);
            Set(ex, F::ZyRcjMx_RcjXh, QStringLiteral("1"));
            Set(ex, F::ZyRcjMx_XhGuid, GetNewRowGuid(true));
            Set(ex, F::ZyRcjMx_RcjLb, QStringLiteral("设备"));
            Set(ex, F::ZyRcjMx_RcjMc, row->GetPropAsString(s.Mc));
            Set(ex, F::ZyRcjMx_RcjDw, row->GetPropAsString(s.Dw));
            SetFloat(ex, F::ZyRcjMx_RcjSl, 1);
            SetFloat(ex, F::ZyRcjMx_RcjDj, dj);
            SetFloat(ex, F::ZyRcjMx_RcjHj, FloatRound(2, dj));
            PostRow();
        }
    }
}

// ---- the export call

bool IsEncipheredZtbTarget(const QString& AFileName)
{
    // Judged by the last extension without regard to case, so "a.slzb" and "a.SLTB" both count.
    const QString ext = QFileInfo(AFileName).suffix();
    return ext.compare(QLatin1String("SlZb"), Qt::CaseInsensitive) == 0
        || ext.compare(QLatin1String("SlTb"), Qt::CaseInsensitive) == 0;
}

QStringList ZtbExportTargets(const QString& ATo, size_t AKindCount)
{
    const QStringList names = ATo.split(u'|');
    // Names are matched to file kinds by position. Too few raise an exception, while surplus names
    // are ignored.
    if (ATo.isEmpty() || size_t(names.size()) < AKindCount)
        throw Exception(QStringLiteral("导出文件名的个数少于导出的文件种类！"));
    QStringList targets;
    for (size_t i = 0; i < AKindCount; ++i) {
        const QString& name = names.at(qsizetype(i));
        QString folder, file = name;
        // Accepts both separators. "D:\out\a.SlZb" splits into "D:\out" and "a.SlZb"; a name
        // without a separator is a bare file name. A trailing separator leaves the file part
        // empty, which is refused below.
        const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
        if (cut >= 0) {
            folder = name.left(cut);
            file = name.mid(cut + 1);
        }
        // The one sanitiser must give the name back unchanged; a folder may not hold wildcards,
        // quotes, angle brackets, bars or control characters.
        bool bad = file.isEmpty() || platform::SafeFileName(file) != file;
        for (QChar c : folder)
            bad = bad || c.unicode() < 32 || QStringView(u"*?\"<>|").contains(c);
        if (bad)
            throw Exception(kZxIllegalName);
        targets.append(name);
    }
    return targets;
}

namespace ztb_export {

// A priced list carries totals; a total that counted a failed expression as 0 is wrong, so the
// list is refused and the rows are named, the first ten of them, as the check run names them.
void RefuseFailedExpressions(TFileDataHandler& AFileData)
{
    std::vector<TCalcDiagnosticFinding> found = CalcDiagnosticFindings(AFileData, AFileData.QtGc());
    // Other findings are dropped before counting, so the limit of ten and the total in the message
    // refer to failed expressions alone.
    std::erase_if(found, [](const TCalcDiagnosticFinding& item) { return item.Kind != crkError; });
    if (found.empty())
        return;
    constexpr size_t kShown = 10;
    QString message = kZxFailedExprs;
    for (size_t i = 0; i < std::min(found.size(), kShown); ++i)
        message += u'\r' + (found[i].Path.isEmpty() ? QString() : found[i].Path + QStringLiteral("：")) + found[i].Msg;
    // The number is the full total: 13 failures give ten lines and then "……共13处".
    if (found.size() > kShown)
        message += QStringLiteral("\r……共%1处").arg(found.size());
    throw Exception(message);
}

} // namespace ztb_export

bool ZtbExportFiles(TFileDataHandler& AFileData, const TZtbExportRequest& ARequest, TZtbExportContext& AContext,
    QString& HintMsg)
{
    HintMsg.clear();
    std::vector<TZtbExportKind> kinds;
    // Puts the requested kinds into a fixed order and drops repeats. The target names follow this
    // order and not that of the request, and the tender list is built before the highest-price
    // list that reuses its identifiers.
    for (TZtbExportKind kind : {zpkZb, zpkTb, zpkZgXj})
        if (std::find(ARequest.Kinds.begin(), ARequest.Kinds.end(), kind) != ARequest.Kinds.end())
            kinds.push_back(kind);
    if (kinds.empty())
        return false;
    const QStringList targets = ZtbExportTargets(ARequest.To, kinds.size());
    const bool tenderFile = AFileData.WorkKind() == fwkZb;
    // Thanks to the fixed order, looking at the first and last kind is enough. Without the tender
    // list there would be no recorded identifiers for the highest-price list to replay.
    if (tenderFile && kinds.back() == zpkZgXj && kinds.front() != zpkZb)
        throw Exception(QStringLiteral("招标工程导出最高投标限价清单时须同时导出招标清单！"));

    const bool priced = std::any_of(kinds.begin(), kinds.end(), [](TZtbExportKind kind) { return kind != zpkZb; });
    if (priced)
        RefuseFailedExpressions(AFileData);

    // Removes what an earlier call recorded on the same context. Otherwise a highest-price list
    // could be paired with the rows of an older tender list.
    AContext.Guids.clear();
    AContext.GuidIndex = -1;
    const TZtbExportSettings settings = ReadZtbExportSettings();
    // Every file is built before any is written.
    std::vector<std::unique_ptr<TZtbExporter>> exporters;
    for (TZtbExportKind kind : kinds) {
        auto exporter = std::make_unique<TZtbExporter>(AFileData, kind, AContext);
        // The handlers for measures, other items and fees must be attached before ExportData,
        // which calls them while it walks the project. Recalculation follows once the rows are
        // complete.
        BindZtbCsExporter(*exporter);
        if (!exporter->ExportData())
            return false;
        exporter->ReCalc();
        exporters.push_back(std::move(exporter));
    }
    // Each file is written beside its target, then all are put in place.
    platform::IFileSystem& fs = platform::fileSystem();
    QStringList written;
    bool result = false;
    QStringList hints;
    qsizetype current = 0;
    const auto removeWritten = [&] {
        for (const QString& side : written)
            fs.remove(side);
    };
    try {
        for (; current < qsizetype(exporters.size()); ++current) {
            const QString& target = targets.at(current);
            const QString side = target + QStringLiteral(".tmp~");
            // Wrapping applies just to targets with one of the two special extensions, and the
            // registry setting can switch it off. The target's name is tested, as the temporary
            // name ends differently.
            const bool wrap = IsEncipheredZtbTarget(target) && !settings.PlainSlFiles;
            // Holds the answer of the last file written, which becomes the result of the call.
            result = exporters[size_t(current)]->WriteOut(side, ARequest.OnWriteProgress, 2, wrap);
            written.append(side);
            if (!exporters[size_t(current)]->OutXmlInfo().isEmpty())
                hints.append(exporters[size_t(current)]->OutXmlInfo());
        }
    } catch (const EExchangeWriteError& e) {
        removeWritten();
        // The user knows the file by the name chosen, not by the one written beside it.
        throw EExchangeWriteError(targets.at(current), e.Reason());
    } catch (...) {
        removeWritten();
        throw;
    }
    // Begins after the last file has been written, so a failure while writing leaves the files at
    // the target names untouched. The two lists have the same order, one entry per kind.
    for (qsizetype i = 0; i < written.size(); ++i)
        fs.rename(written.at(i), targets.at(i));
    HintMsg = hints.join(u'\r');
    return result;
}

} // namespace exchange
