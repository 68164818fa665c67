/*
 * Imports a bill-of-quantities exchange file, plain XML or packed in a ZIP archive, into a
 * project's data. GetXmlFile chooses the source, ReadFromXml loads it into the data module FDb,
 * and then ImportZbData or ImportTbData runs DoImport over the loaded rows, so reading has to come
 * first. DoImport checks kind and version, writes the overview data, then descends from the
 * project through single and unit projects to divisions and bills, leaving measures and other
 * items to FCs. FCs calls back through hooks that read FCurrGc and FDoneGc at call time, so both
 * must be set before it runs. When a finished bid is given, FMatch pairs new rows with its rows,
 * and the queued clones and appends are run by EndLevel.
 */
#include "uZtbImporter.h"

#include "uException.h"
#include "uFileData.h"
#include "uFileDataHelper.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"
#include "uIntf_FileDataImps.h"
#include "uRowFieldByName.h"
#include "uSFDataSet.h"
#include "uZipFile.h"
#include "uZtbCarryOver.h"
#include "uZtbExporter.h"
#include "uZtbCsImporter.h"

#include <QFile>
#include <QFileInfo>

using file_schema::ClassId;

namespace exchange {

namespace ztb_importer {

// Values of the data root's WjLx field. ImportZbData accepts the first one alone, ImportTbData
// accepts all three.
const QString kZbqd = QStringLiteral("ZBQD");
const QString kTbqd = QStringLiteral("TBQD");
const QString kZgxjqd = QStringLiteral("ZGXJQD");

// Being noreturn, a guard such as `if (!zw) Raise(...)` ends the path, so the code after it may
// use the pointer without a further test.
[[noreturn]] void Raise(const QString& message)
{
    throw Exception(message);
}

QString IncompleteFile()
{
    return QStringLiteral("文件信息不完整！");
}

// Decides by content, not by extension. A file that cannot be opened, or that holds fewer than
// four bytes, counts as no archive, and GetXmlFile then hands it on as a plain file.
bool LooksLikeZip(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    // Local header, empty archive (end-of-central-directory only) or spanned marker.
    return head == QByteArrayLiteral("PK\x03\x04") || head == QByteArrayLiteral("PK\x05\x06")
        || head == QByteArrayLiteral("PK\x07\x08");
}

// The text of a row's value field posted in one edit.
void PostText(TSFDataSet& ds, TSFRowItem* row, TSFRowField* field, const QString& text)
{
    if (!row || !field)
        return;
    // Blob text is saved by its own call and returns here, outside the Edit/Post pair used for
    // ordinary fields.
    if (field->FieldType() == sftBlob) {
        ds.SaveBlobString(text, row, field);
        return;
    }
    // When Edit returns false the value is not written and no error is raised.
    if (ds.Edit(row)) {
        row->SetPropAsString(field, text);
        ds.Post();
    }
}

// Posts several values of one row.
struct TValue {
    // Field name in Latin-1; PostValues looks it up on the row by this name.
    const char* Name;
    QVariant Value;
};
void PostValues(TSFDataSet& ds, TSFRowItem* row, std::initializer_list<TValue> values)
{
    if (!row || !ds.Edit(row))
        return;
    // A name the row's class does not have is skipped and the remaining values are still posted,
    // so a misspelt name shows up only as a field left unfilled.
    for (const TValue& v : values) {
        TSFRowField* field = row->GetFieldByName(QString::fromLatin1(v.Name));
        if (!field)
            continue;
        // The variant's own type selects the setter: `{"Fys", 1}` takes the integer branch, a
        // value from D() the double branch. Callers cast enumerations to int so that they land in
        // the integer branch too.
        switch (v.Value.typeId()) {
        case QMetaType::Double:
            row->SetPropAsFloat(field, v.Value.toDouble());
            break;
        case QMetaType::Int:
            row->SetPropAsInteger(field, v.Value.toInt());
            break;
        case QMetaType::Bool:
            row->SetPropAsBoolean(field, v.Value.toBool());
            break;
        default:
            row->SetPropAsString(field, v.Value.toString());
        }
    }
    ds.Post();
}

// A "序号GUID" reduced to the index key: "-" removed, first and last characters cut.
QString ReducedGuid(const QString& guid)
{
    // "{AB-CD}" first becomes "{ABCD}" and then "ABCD". Text with fewer than two characters left
    // after the dashes are gone gives an empty key. ImportQd stores bills under this form and
    // LinkZbClToQd looks them up by it, so both sides must keep using the same reduction.
    QString key = guid;
    key.remove(u'-');
    return key.size() >= 2 ? key.mid(1, key.size() - 2) : QString();
}

// The chosen entry of an archive, inflated while it is read and capped: a padded or bombed
// entry is refused as soon as it passes a limit, and nothing of it reaches the disk.
class TZipEntrySource final : public TExchangeSource {
public:
    // Takes ownership of the reader, so the archive stays available for as long as the source does
    // and Open can be called again.
    TZipEntrySource(std::unique_ptr<TZipReader> zip, int index, qint64 cap)
        : FZip(std::move(zip))
        , FIndex(index)
        , FCap(cap)
    {
    }
    std::unique_ptr<QIODevice> Open() const override { return FZip->OpenStreamAt(FIndex, FCap); }
    // The size the archive declares for the entry, not one measured by inflating it; the limit on
    // real output is the cap given to Open.
    int64_t Size() const override { return FZip->DeclaredSizeAt(FIndex); }
    void RaiseFault(const QIODevice& device) const override
    {
        // The cast is unchecked, so the device passed in must be one that this source's Open
        // returned.
        const auto fault = static_cast<const TZipReader::TEntryDevice&>(device).Fault();
        if (fault == TZipReader::TReadFault::None)
            return;
        // The entry name goes both into the exception's own field and into the message text.
        const QString name = FZip->NameAt(FIndex);
        if (fault == TZipReader::TReadFault::TooLarge)
            throw TZipReadError(
                fault, name, QStringLiteral("“%1”解压后超过%2字节的限制").arg(name).arg(FCap));
        // Every fault other than None and TooLarge is reported as damage.
        throw TZipReadError(TZipReader::TReadFault::Damaged, name, QStringLiteral("“%1”已损坏").arg(name));
    }

private:
    std::unique_ptr<TZipReader> FZip;
    int FIndex;
    qint64 FCap;
};

} // namespace ztb_importer

// ---- the XML file

std::unique_ptr<TExchangeSource> TZtbImporter::GetXmlFile(const QString& from, qint64 cap)
{
    // A file without a ZIP signature is used as it stands; the cap is not passed on in this case,
    // it applies to archive entries.
    if (!ztb_importer::LooksLikeZip(from))
        return FileSource(from);
    const QString invalid = QStringLiteral("无效的压缩文件！");
    std::unique_ptr<TZipReader> zip;
    try {
        // Any Exception from opening the archive is replaced by the one general message, so the
        // caller sees the same text for a broken and for an empty archive.
        zip = std::make_unique<TZipReader>(from);
    } catch (const Exception&) {
        ztb_importer::Raise(invalid);
    }
    const int count = zip->Count();
    if (count <= 0)
        ztb_importer::Raise(invalid);
    int chosen = -1;
    // The first fitting entry ends the search, so the archive's own order decides when there are
    // several.
    for (int i = 0; i < count && chosen < 0; ++i) {
        QString name = zip->NameAt(i);
        // Archives may use either slash; one form is enough for the folder comparison below.
        name.replace(u'/', u'\\');
        const qsizetype cut = name.lastIndexOf(u'\\');
        // The entry must lie directly in the top folder. For "工程量清单/a.xml" the cut is 5 and the
        // left six characters equal the folder name with its slash. A deeper "工程量清单/b/a.xml" fails
        // the comparison, and the bare folder entry fails because nothing follows its slash.
        if (cut >= 0 && name.left(cut + 1) == QStringLiteral("工程量清单\\") && cut + 1 < name.size())
            chosen = i;
    }
    if (chosen < 0) {
        // Without that folder just the first entry is considered, by its extension in any letter
        // case; a matching file further down the archive is not looked for.
        const QString first = zip->NameAt(0).toLower();
        if (first.endsWith(QStringLiteral(".zbqd")) || first.endsWith(QStringLiteral(".tbqd")))
            chosen = 0;
        else
            ztb_importer::Raise(invalid);
    }
    return std::make_unique<ztb_importer::TZipEntrySource>(std::move(zip), chosen, cap);
}

int TZtbImporter::GetQdGfFromXml(const QString& fileName)
{
    // Tells the bill standard of a file by its document element: 0 for the general caption, 3 for
    // the water caption with the 2024 version, 2 for the water caption with any other version, and
    // -1 for an unknown caption. The module made here is temporary and touches no project.
    const std::unique_ptr<TExchangeSource> xml = GetXmlFile(fileName, ReadExchangeSettings().MaxFileSize);
    std::unique_ptr<TdmlZtb> db = CreateZtbDataModule(zpkTb, TZtbWording::General);
    db->Init();
    QString info, caption, version;
    db->ReadFromXml(*xml, info, {}, true, &caption, &version);
    if (caption == QStringLiteral("上海市工程量清单电子文件"))
        return 0;
    if (caption == QStringLiteral("上海市水利工程量清单电子文件"))
        return version == kZtbWater2024Version ? 3 : 2;
    return -1;
}

// ---- splitting codes and guids

bool TZtbImporter::SplitQdBh(const QString& bh, bool water, QString& prefix, int& number, QString& error)
{
    // Cuts a bill code into the part before its running number and the number itself: "010101001"
    // gives "010101" and 1. When it returns false, prefix is set all the same, number is 0 and
    // error holds the message.
    error.clear();
    // In water-works files the codes SLA and SLB carry a number of free length: "SLA12" gives
    // "SLA" and 12, where the general rule would have cut off "A12" and refused it.
    if (water && (bh.startsWith(QStringLiteral("SLA")) || bh.startsWith(QStringLiteral("SLB")))) {
        prefix = bh.left(3);
        bool ok = false;
        number = bh.mid(3).toInt(&ok);
        // A rest that is not a number still counts as success here, with number 0.
        if (!ok)
            number = 0;
        return true;
    }
    // A code shorter than three characters gets an empty prefix and then fails the length test on
    // its tail.
    prefix = bh.left(std::max<qsizetype>(0, bh.size() - 3));
    const QString tail = bh.right(3);
    bool ok = tail.size() == 3;
    // isDigit also accepts the digits of other scripts; the bound of 128 narrows it to ASCII
    // digits.
    for (QChar c : tail)
        ok = ok && c.isDigit() && c.unicode() < 128;
    if (!ok) {
        number = 0;
        error = QStringLiteral("清单编码“%1”的末三位不是数字！").arg(bh);
        return false;
    }
    number = tail.toInt();
    return true;
}

bool TZtbImporter::GroupOfGuid(const QString& guid, int& group)
{
    // Reads the two hex digits at index 22. In a braced GUID such as
    // "{00000000-0000-0000-0003-000000000000}" these end the fourth block, here "03", so the group
    // is 3. Text under 24 characters or without hex digits there returns false with group 0.
    group = 0;
    if (guid.size() < 24)
        return false;
    bool ok = false;
    const int value = guid.mid(22, 2).toInt(&ok, 16);
    if (!ok)
        return false;
    // "FF" means no group: the result is 0, yet the call succeeds, so ImportDxGc gives no hint for
    // it.
    group = value == 255 ? 0 : value;
    return true;
}

QString TZtbImporter::VendorName()
{
    // The vendor this system writes into its files: the export's setting.
    return ReadZtbExportSettings().VendorName;
}

// ---- the importer

TZtbImporter::TZtbImporter(TFileDataHandler& destFile, const TExchangeSource& xml)
    : FFileData(destFile)
    , FZtbHelper(*destFile.ZtbImp())
    , FXml(xml)
{
    // The first data module follows the project's version, and so does FWater, which later decides
    // how codes are split. The handler must have a ZtbImp, since the helper is dereferenced during
    // construction.
    const int ver = destFile.SpecialZtbVer();
    FDb = CreateZtbDataModule(ver, zpkTb, ver == 3);
    FWater = IsSlQdZtbVer(ver);
}

TZtbImporter::~TZtbImporter() = default;

void TZtbImporter::ApplySettings(const TExchangeSettings& settings)
{
    // A copy is kept because ReadFromXml may replace FDb, and the new module has to receive the
    // same settings. Call this before ReadFromXml for the settings to affect the read.
    FSettings = settings;
    FDb->ApplySettings(settings);
}

bool TZtbImporter::ReadFromXml(const std::function<void(int)>& onReadProgress)
{
    // The document element first: a water-works file's wording follows its own "版本号"
    // whatever version the project has; the family still follows the project (a file of the
    // other family is refused by the reader).
    if (FWater) {
        // This pass fetches the caption and version alone. A water-works file is therefore read
        // twice, so the source has to allow more than one Open.
        FDb->Init();
        QString info, caption, version;
        FDb->ReadFromXml(FXml, info, {}, true, &caption, &version);
        // Any version text other than the 2018 one, an empty one included, selects the 2024
        // wording.
        const TZtbWording wording
            = version == kZtbWater2018Version ? TZtbWording::Water2018 : TZtbWording::Water2024;
        if (wording != FDb->Wording()) {
            FDb = CreateZtbDataModule(zpkTb, wording);
            if (FSettings)
                FDb->ApplySettings(*FSettings);
        }
    }
    // Comes after the possible exchange of the module, so that the one which does the full read is
    // the one that gets initialised.
    FDb->Init();
    return FDb->ReadFromXml(FXml, FXmlImportInfo, onReadProgress);
}

// Gives an empty string for a null row or a field the module lacks. Callers rely on this to chain
// S(FirstOf(...)) without testing each step.
QString TZtbImporter::S(TSFRowItem* row, TZtbField field) const
{
    TSFRowField* f = FDb->Field(field);
    return row && f ? row->GetPropAsString(f) : QString();
}

// Like S, tolerant of a null row or field, with 0 as the answer; a missing number cannot be told
// from a stored zero.
double TZtbImporter::D(TSFRowItem* row, TZtbField field) const
{
    TSFRowField* f = FDb->Field(field);
    return row && f ? row->GetPropAsFloat(f) : 0;
}

// The middle test keeps a class that the current wording does not define from matching any row.
bool TZtbImporter::IsClass(TSFRowItem* row, TZtbClass cls) const
{
    return row && FDb->Class(cls) && row->ClassDef() == FDb->Class(cls);
}

// Looks at direct children alone and returns null when none fits or the row itself is null, so
// calls can be nested.
TSFRowItem* TZtbImporter::FirstOf(TSFRowItem* row, TZtbClass cls) const
{
    for (int i = 0; row && i < row->Count(); ++i)
        if (IsClass(row->GetChildren(i), cls))
            return row->GetChildren(i);
    return nullptr;
}

// Counts in the whole subtree, not counting the starting row itself; a null `under` means the
// complete loaded file.
int TZtbImporter::CountClass(TZtbClass cls, TSFRowItem* under) const
{
    int count = 0;
    std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (IsClass(child, cls))
                ++count;
            walk(child);
        }
    };
    walk(under ? under : FDb->RootRow());
    return count;
}

bool TZtbImporter::ImportZbData(TFileDataHandler* doneFile)
{
    return DoImport(doneFile, true);
}

// diffValue compares the total stated in the file with the total the project works out: 1000.50 in
// the file against 1000.00 gives 0.50, and a negative value means the project came out higher.
bool TZtbImporter::ImportTbData(double& diffValue)
{
    const bool ok = DoImport(nullptr, false);
    FHintMessages << QStringLiteral("未导入清单综合单价组成，请重新组价。");
    // Has to precede the next line, so that TbZj is read after the pending tasks have run.
    FFileData.sdFile().ProcessTasks();
    diffValue = FloatRound(2, FImportedZzj - row_field::Float(FFileData.QtGc(), "TbZj"));
    return ok;
}

bool TZtbImporter::DoImport(TFileDataHandler* doneFile, bool forTb)
{
    TBizProgress progress(FFileData.SysService() ? FFileData.SysService()->GetProgress() : nullptr);
    // Progress may already have advanced before the import; ImportQd spreads the bills over what
    // remains up to 100.
    FProgressBPos = progress.Value();
    FImportForTb = forTb;
    FHintMessages.clear();
    FDoneFile = forTb ? doneFile : nullptr;
    // The project being filled cannot serve as its own finished bid; it is then treated as if none
    // had been given.
    if (FDoneFile == &FFileData)
        FDoneFile = nullptr;
    if (FDoneFile && IsSlQdZtbVer(FDoneFile->SpecialZtbVer()) != FWater) {
        // Bills of another family share no codes with the tender: nothing could pair.
        FHintMessages << QStringLiteral("已有投标文件与招标文件的清单规范不同，未匹配：已按新建投标导入。");
        FDoneFile = nullptr;
    }
    // Drops the pairing state of an earlier run, so that without a finished bid every later `if
    // (FMatch)` is skipped.
    FMatch.reset();
    if (FDoneFile)
        FMatch = std::make_unique<TZtbMatchState>(FFileData, FDoneFile, FChooser);
    FDoneGc = nullptr;
    // The hooks capture this importer and take FCurrGc when they are called, not now. That is why
    // each level sets FCurrGc before it hands work to FCs.
    TZtbCsImportHooks hooks;
    hooks.ImportQdList
        = [this](TSFRowItem* exList, TSFRowItem* djCsRow) { ImportZyQd(exList, djCsRow, FCurrGc); };
    // Bills that FCs finds itself go through the same ImportQd as all others, and so are counted,
    // marked as handled and indexed by GUID in the same way.
    hooks.ImportQdItem = [this](TSFRowItem* exQd, TSFRowItem* fbRow) { ImportQd(exQd, fbRow, false); };
    hooks.GetZgjClBh = [this](TSFRowItem* from, const QString& zbBh, bool forceNew) {
        return FZtbHelper.Ztb_GetZgjClBh(from, zbBh, forceNew);
    };
    hooks.RecordExtract = [this](TSFRowItem* exRow) { RecordExtInfo(exRow, false, {}); };
    hooks.ListStarts = [this](TZtbCsListKind kind, TSFRowItem* newList) { OnListStarts(kind, newList); };
    hooks.ListImported = [this](TZtbCsListKind kind, TSFRowItem* newList) { OnListImported(kind, newList); };
    FCs = std::make_unique<TZtbCsImporter>(FFileData, *FDb, FHintMessages, std::move(hooks));
    FCs->Options.ImportForTb = forTb;
    // These hints were gathered while the file was read; they are added here because FHintMessages
    // was cleared at the start.
    FHintMessages << FDb->ReadHints();

    // The file's content hangs below the first child of the module's root. An empty file gives
    // null, which IsClass rejects on the next step.
    TSFRowItem* dataRoot = FDb->RootRow()->Count() > 0 ? FDb->RootRow()->GetChildren(0) : nullptr;
    if (!IsClass(dataRoot, C::DataRoot))
        ztb_importer::Raise(ztb_importer::IncompleteFile());
    FImportWjLx = S(dataRoot, F::DataRoot_WjLx);
    FCs->Options.FileIsTbqd = FImportWjLx == ztb_importer::kTbqd;
    const QString version = S(dataRoot, F::DataRoot_Version);
    if (FImportWjLx.isEmpty() || version.isEmpty())
        ztb_importer::Raise(ztb_importer::IncompleteFile());
    // Importing a tender into a bid takes a tender file alone; the other direction takes any of
    // the three kinds.
    const bool kindOk = forTb ? FImportWjLx == ztb_importer::kZbqd
                              : (FImportWjLx == ztb_importer::kZbqd || FImportWjLx == ztb_importer::kTbqd
                                  || FImportWjLx == ztb_importer::kZgxjqd);
    const bool versionOk
        = version == kZtbGeneralVersion || version == kZtbWater2024Version || version == kZtbWater2018Version;
    if (!kindOk || !versionOk) {
        QString message = QStringLiteral("错误的Xml文件类型或版本！");
        if (version == QStringLiteral("1.1(2016)"))
            message += QStringLiteral("\r\r2023年10月份起，启用新的工程量清单文件版本") + kZtbGeneralVersion;
        ztb_importer::Raise(message);
    }
    TSFRowItem* zw = FirstOf(dataRoot, C::Zw);
    if (!zw)
        ztb_importer::Raise(ztb_importer::IncompleteFile());

    // Resets the flag in its destructor, because many steps below leave by exception and the
    // project would otherwise stay marked as importing. It sets false rather than the earlier
    // value, so it is not made for nesting.
    struct TImportingFlag {
        TFileDataHandler& Fd;
        explicit TImportingFlag(TFileDataHandler& fd)
            : Fd(fd)
        {
            Fd.Importting = true;
        }
        ~TImportingFlag() { Fd.Importting = false; }
    } importing(FFileData);

    // Required part: a missing row arrives as null and raises the incomplete-file message.
    ImportXmJbXx(FirstOf(zw, C::XmJbXx));
    if (TSFRowItem* bzSx = FirstOf(zw, C::BzSxXx)) {
        // This branch fills FZbWjRjCs, which ImportDxGc needs to recognise grouped single
        // projects, so it has to run before ImportGclQd.
        if (FImportWjLx == ztb_importer::kZbqd) {
            ImportZbQdXx(FirstOf(bzSx, C::ZbQdXx));
        } else {
            TSFRowItem* info = FirstOf(bzSx, FImportWjLx == ztb_importer::kTbqd ? C::TbQdXx : C::TbXjXx);
            (void)S(FirstOf(info, C::WjCjXx), F::WjCjXx_RjCs);
        }
    }
    if (FDoneFile)
        CopyBidInfo(*FDoneFile);
    FGclQd = FirstOf(zw, C::GclQd);
    if (!FGclQd)
        ztb_importer::Raise(ztb_importer::IncompleteFile());
    // Taken over the whole file before the walk starts, as the divisor for the progress value.
    FQdTotal = CountClass(C::QdxZm);
    HintRepeats();
    // ImportQd and MarkHandled add to this set during the walk; what is still absent afterwards is
    // reported by HintUnhandledBills.
    FHandledQd.clear();
    if (FMatch)
        FMatch->StartBillList();
    ImportGclQd(FGclQd);
    HintUnhandledBills();
    return true;
}

// Finds an overview row by its key. A key the project lacks is an error that stops the import, not
// something to pass over.
TSFRowItem* TZtbImporter::OverviewRow(const QString& key)
{
    TSFRowItem* row = FFileData.sdFile().FindObject(key, true);
    if (!row)
        ztb_importer::Raise(QStringLiteral("关键字查找失败：%1").arg(key));
    return row;
}

void TZtbImporter::SetOverview(const QString& key, const QString& value)
{
    TSFRowItem* row = OverviewRow(key);
    ztb_importer::PostText(FFileData.sdFile(), row, FFileData.Fields().GcGkXm.SValue, value);
}

// The project name is written twice, to its overview row and to the project row itself.
void TZtbImporter::ImportXmJbXx(TSFRowItem* xmJbXx)
{
    if (!xmJbXx)
        ztb_importer::Raise(ztb_importer::IncompleteFile());
    SetOverview(QStringLiteral("#GcBjh"), S(xmJbXx, F::XmJbXx_GcBjh));
    SetOverview(QStringLiteral("#GcMc"), S(xmJbXx, F::XmJbXx_GcMc));
    SetOverview(QStringLiteral("#Bdh"), S(xmJbXx, F::XmJbXx_Bdh));
    ztb_importer::PostText(
        FFileData.sdFile(), FFileData.QtGc(), FFileData.Fields().QtGc.Mc, S(xmJbXx, F::XmJbXx_GcMc));
}

void TZtbImporter::ImportZbQdXx(TSFRowItem* zbQdXx)
{
    if (!zbQdXx)
        return;
    // Destination keys paired with source fields. A field that is empty in the file still
    // overwrites the overview value with an empty text.
    const std::pair<const char16_t*, TZtbField> items[] = {
        {u"#ZbZbr", F::ZbQdXx_Zbr},
        {u"#ZbZbDlr", F::ZbQdXx_ZbDlr},
        {u"#ZbZbDl", F::ZbQdXx_ZbDl},
        {u"#ZbZbDlDlr", F::ZbQdXx_ZbDlDlr},
        {u"#ZbZbBzr", F::ZbQdXx_ZbBzr},
        {u"#ZbZbBzSj", F::ZbQdXx_ZbBzSj},
        {u"#ZbZbFhr", F::ZbQdXx_ZbFhr},
        {u"#ZbZbFhSj", F::ZbQdXx_ZbFhSj},
        {u"#ZbZbFw", F::ZbQdXx_ZbFw},
    };
    for (const auto& [key, field] : items)
        SetOverview(QString::fromUtf16(key), S(zbQdXx, field));
    // The note has no key of its own; it is stored on the parent of the "#ZbZbFw" row, which is
    // found through that child.
    TSFRowItem* category = OverviewRow(QStringLiteral("#ZbZbFw"))->SFParent();
    if (category)
        ztb_importer::PostText(FFileData.sdFile(), category, category->GetFieldByName(QStringLiteral("BzSm")),
            S(zbQdXx, F::ZbQdXx_ZbZsm));
    FZbWjRjCs = S(FirstOf(zbQdXx, C::WjCjXx), F::WjCjXx_RjCs);
}

// The first code prefix of the bills below a row (two characters; the second and third after
// "沪" or "措").
QString TZtbImporter::FirstQdBhPrefix(TSFRowItem* row) const
{
    // Depth-first in file order, so the first bill found is the first one in the file, at whatever
    // depth. With no bill below the row the prefix is empty.
    std::function<TSFRowItem*(TSFRowItem*)> firstQd = [&](TSFRowItem* r) -> TSFRowItem* {
        for (int i = 0; r && i < r->Count(); ++i) {
            TSFRowItem* child = r->GetChildren(i);
            if (IsClass(child, C::QdxZm))
                return child;
            if (TSFRowItem* found = firstQd(child))
                return found;
        }
        return nullptr;
    };
    const QString bh = S(firstQd(row), F::QdxZm_XmBm);
    // "沪010101001" gives "01", the same as plain "010101001".
    if (bh.startsWith(u'沪') || bh.startsWith(u'措'))
        return bh.mid(1, 2);
    return bh.left(2);
}

// The specialty of a level: the first "专业类别" of a unit-price measure list below its
// measures, else the first "专业工程属性" of its specialist provisional sums.
TZtbZy TZtbImporter::FindZy(TSFRowItem* row) const
{
    // Depth-first search for the first non-empty value. A row of the right class with an empty
    // field does not end it; the search goes on below that row and then to its siblings.
    std::function<QString(TSFRowItem*, C, F)> first = [&](TSFRowItem* r, C cls, F field) -> QString {
        for (int i = 0; r && i < r->Count(); ++i) {
            TSFRowItem* child = r->GetChildren(i);
            if (IsClass(child, cls) && !S(child, field).isEmpty())
                return S(child, field);
            const QString found = first(child, cls, field);
            if (!found.isEmpty())
                return found;
        }
        return {};
    };
    QString name;
    if (TSFRowItem* cs = FirstOf(row, C::CsXm))
        name = first(FirstOf(cs, C::DjCsXm), C::ZyQd, F::ZyQd_ZyLb);
    // Tried just when the measure lists named no specialty.
    if (name.isEmpty())
        name = first(FirstOf(row, C::QtXm), C::ZyGcZgjMx, F::ZyGcZgjMx_GcSx);
    // ztbNone tells the caller to leave the level's kind open, so that the first level created
    // below it can settle it.
    return name.isEmpty() ? ztbNone : ZtbZyOfName(name);
}

// Imports the project level. Its kind is fixed first, then the children follow in file order, and
// the project's own measures and other items come after all single projects.
void TZtbImporter::ImportGclQd(TSFRowItem* gclQd)
{
    TSFDataSet& ds = FFileData.sdFile();
    TSFRowItem* qtGc = FFileData.QtGc();
    FCurrGc = qtGc;
    const TZtbZy zy = FindZy(gclQd);
    if (zy != ztbNone) {
        const TDeGljKind kind = MapZtbZy(zy, FirstQdBhPrefix(gclQd));
        // The kind fields are posted before the fee templates are loaded, so that the load finds
        // them on the project row.
        ztb_importer::PostValues(ds, qtGc,
            {{"GcLx", ZtbZyName(zy)}, {"ZtbKind", int(zy)}, {"QdKind", int(kind)},
                {"Kind", int(GetBaseDeGljKind(kind))}});
        FFileData.QtGcImp()->LoadFyMbData();
    }
    // Without a specialty of its own, the project takes its data from the first single project
    // that is created.
    FFirstDxGcResets = zy == ztbNone;
    FImportedZzj = D(gclQd, F::GclQd_Zhj);
    // Group numbers compare against the previous single project, so the comparison starts fresh
    // for every run.
    FLastGroup = 0;
    FIsGroupInDxGc = false;
    TSFRowItem* doneQtGc = FDoneFile ? FDoneFile->QtGc() : nullptr;
    for (int i = 0; i < gclQd->Count(); ++i) {
        TSFRowItem* child = gclQd->GetChildren(i);
        if (IsClass(child, C::GcSbXm)) {
            FCs->Options.GroupContinues = false;
            FCurrGc = qtGc;
            // Set here because the list hook looks up the finished bid's equipment through FDoneGc
            // while ImportGcSbXm is running.
            FDoneGc = doneQtGc;
            FCs->ImportGcSbXm(qtGc, child);
        } else if (IsClass(child, C::DxGc)) {
            ImportDxGc(child);
        }
    }
    // The last single project may have left this set; the project's own lists are not the
    // continuation of a group.
    FIsGroupInDxGc = false;
    ImportLevelLists(gclQd, qtGc, doneQtGc);
    FCurrGc = qtGc;
    EndLevel(qtGc, doneQtGc);
}

namespace ztb_importer {

// The number and identifier fields of the exchange classes whose rows carry a "序号GUID".
struct TNumbered {
    // Ties an exchange class to its number field and its GUID field.
    TZtbClass Class;
    TZtbField Xh;
    TZtbField Guid;
};
// Serves two users: RecordExtInfo records just the classes listed here, and HintRepeats checks
// just their GUIDs. Adding or removing an entry changes both.
constexpr TNumbered kNumbered[] = {
    {TZtbClass::DxGc, TZtbField::DxGc_DxGcXh, TZtbField::DxGc_XhGuid},
    {TZtbClass::DwGc, TZtbField::DwGc_DwGcXh, TZtbField::DwGc_XhGuid},
    {TZtbClass::ZyQd, TZtbField::ZyQd_QdXh, TZtbField::ZyQd_XhGuid},
    {TZtbClass::QdxZm, TZtbField::QdxZm_QdxZmXh, TZtbField::QdxZm_XhGuid},
    {TZtbClass::XmTz, TZtbField::XmTz_XmTzXh, TZtbField::XmTz_XhGuid},
    {TZtbClass::GcNr, TZtbField::GcNr_GcNrXh, TZtbField::GcNr_XhGuid},
    {TZtbClass::ZhDjZcMx, TZtbField::ZhDjZcMx_ZmXh, TZtbField::ZhDjZcMx_XhGuid},
    {TZtbClass::ZyRcjMx, TZtbField::ZyRcjMx_RcjXh, TZtbField::ZyRcjMx_XhGuid},
    {TZtbClass::ZjCsZm, TZtbField::ZjCsZm_CsXh, TZtbField::ZjCsZm_XhGuid},
    {TZtbClass::ZlJeMx, TZtbField::ZlJeMx_Xh, TZtbField::ZlJeMx_XhGuid},
    {TZtbClass::ClZgjMx, TZtbField::ClZgjMx_Xh, TZtbField::ClZgjMx_XhGuid},
    {TZtbClass::ZyGcZgjMx, TZtbField::ZyGcZgjMx_Xh, TZtbField::ZyGcZgjMx_XhGuid},
    {TZtbClass::JrgMx, TZtbField::JrgMx_Xh, TZtbField::JrgMx_XhGuid},
    {TZtbClass::ZCbFwfMx, TZtbField::ZCbFwfMx_Xh, TZtbField::ZCbFwfMx_XhGuid},
    {TZtbClass::GcSbQdMx, TZtbField::GcSbQdMx_QdxZmXh, TZtbField::GcSbQdMx_XhGuid},
    {TZtbClass::GfXmMx, TZtbField::GfXmMx_Xh, TZtbField::GfXmMx_XhGuid},
    {TZtbClass::SjXmMx, TZtbField::SjXmMx_Xh, TZtbField::SjXmMx_XhGuid},
    {TZtbClass::ZySgJx, TZtbField::ZySgJx_JxFxXh, TZtbField::ZySgJx_XhGuid},
};

} // namespace ztb_importer

// Stores the number, GUID and code of one exchange row under the current group's first single
// project. It does nothing outside a bid import, outside a group, or for a class that is not in
// kNumbered.
void TZtbImporter::RecordExtInfo(TSFRowItem* src, bool withMc, const QString& qdBh)
{
    if (!FImportForTb || !FDxGcGroup || !src)
        return;
    const ztb_importer::TNumbered* numbered = nullptr;
    for (const ztb_importer::TNumbered& n : ztb_importer::kNumbered)
        if (IsClass(src, n.Class)) {
            numbered = &n;
            break;
        }
    if (!numbered)
        return;
    TSFDataSet& ds = FFileData.sdFile();
    TSFRowItem* list = FDxGcGroup->GetAggObj(FFileData.Fields().DxGc.DxGcExtInfo);
    if (!list)
        return;
    TSFRowItem* row = list->Add(FFileData.Class(ClassId::DxGcExtractInfo));
    // Bill items keep their code, provisional-price materials the code of their bill item.
    QString bh = qdBh;
    // A code passed in wins; otherwise it comes from the row, and stays empty for all classes but
    // these two.
    if (bh.isEmpty() && IsClass(src, C::QdxZm))
        bh = S(src, F::QdxZm_XmBm);
    else if (bh.isEmpty() && IsClass(src, C::ClZgjMx))
        bh = S(src, F::ClZgjMx_XmQdBh);
    // withMc reads the name field of a single project, so pass true for such rows only.
    ztb_importer::PostValues(ds, row,
        {{"Xh", S(src, numbered->Xh)}, {"Mc", withMc ? S(src, F::DxGc_DxGcMc) : QString()},
            {"Guid", S(src, numbered->Guid)}, {"QdBh", bh}});
}

// Imports one single project, or joins it to the one before when both are parts of a group. With
// groups 3, 3, 5 the first creates a row, the second merely raises its Fys to 2, and the third
// creates a new row. Group 0 stands alone each time.
void TZtbImporter::ImportDxGc(TSFRowItem* dxGc)
{
    TSFDataSet& ds = FFileData.sdFile();
    int group = 0;
    // Group digits are read only in files carrying this vendor's name. For a name of ten
    // characters or more, a matching start is enough. For a shorter one the first comparison
    // demands equality: with the name "ABC", a value "ABCD" does not pass.
    if (FZbWjRjCs.left(10) == VendorName().left(10) && FZbWjRjCs.startsWith(VendorName())) {
        if (!GroupOfGuid(S(dxGc, F::DxGc_XhGuid), group)) {
            FHintMessages << QStringLiteral("单项工程“%1”的序号GUID无法识别分组，按未分组导入。")
                                 .arg(S(dxGc, F::DxGc_DxGcMc));
            group = 0;
        }
    }
    // Only neighbours are joined: in the order 3, 5, 3 the last one starts a new group, because
    // FLastGroup is 5 by then.
    const bool continues = group > 0 && group == FLastGroup;
    const bool starts = group > 0 && group != FLastGroup;
    FLastGroup = group;
    FIsGroupInDxGc = continues;
    if (continues) {
        // These bills are not imported on their own, and without the mark HintUnhandledBills would
        // report every one of them.
        MarkHandled(dxGc);
        if (FDxGcGroup)
            ztb_importer::PostValues(ds, FDxGcGroup, {{"Fys", row_field::Int(FDxGcGroup, "Fys") + 1}});
        // Outside a bid import a continuing part leaves nothing but its count.
        if (!FImportForTb)
            return;
        // The part is recorded instead of imported: every element that carries a "序号GUID", in
        // the file's order, which is the order the bid export takes them back in.
        RecordExtInfo(dxGc, true, {});
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            for (int i = 0; i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                RecordExtInfo(child, false, {});
                if (IsClass(child, C::QdxZm)) {
                    QString prefix, error;
                    int number = 0;
                    // Running numbers of recorded bills count as used too, although no bill row is
                    // created for them. A code that cannot be split is passed over here, while
                    // ImportQd raises for it.
                    if (SplitQdBh(S(child, F::QdxZm_XmBm), FWater, prefix, number, error))
                        FFileData.QdSeq()->MarkSeqUsed(prefix, number);
                }
                walk(child);
            }
        };
        walk(dxGc);
        return;
    }
    // Ends the previous group, so that RecordExtInfo has no target while an ungrouped single
    // project is imported.
    if (!starts)
        FDxGcGroup = nullptr;

    const TZtbZy zy = FindZy(dxGc);
    const TDeGljKind kind = zy == ztbNone ? dgkUnknown : MapZtbZy(zy, FirstQdBhPrefix(dxGc));
    TSFRowItem* dest = FZtbHelper.Ztb_NewDxGc(FFileData.QtGc(), zy, kind);
    if (!dest)
        ztb_importer::Raise(QStringLiteral("无法创建单项工程“%1”！").arg(S(dxGc, F::DxGc_DxGcMc)));
    QString mc = S(dxGc, F::DxGc_DxGcMc);
    if (starts) {
        FDxGcGroup = dest;
        RecordExtInfo(dxGc, true, {});
        // The part suffix goes; a name without one stays whole.
        const qsizetype cut = mc.lastIndexOf(QStringLiteral(" -"));
        // "主楼 -1" becomes "主楼". The last " -" is taken, so an earlier one inside the name
        // survives.
        if (cut >= 0)
            mc = mc.left(cut);
    }
    // Fys begins at 1 for this part and goes up by one with each continuing part.
    ztb_importer::PostValues(ds, dest,
        {{"Xh", S(dxGc, F::DxGc_DxGcXh)}, {"Guid", S(dxGc, F::DxGc_XhGuid)}, {"Mc", mc}, {"Fys", 1}});
    // Done once per run, for the first single project created, and after its own fields have been
    // posted.
    if (FFirstDxGcResets) {
        FFirstDxGcResets = false;
        FFileData.QtGcImp()->ResetGcDataByDxGc(false);
    }
    // Matched after the post, when the new row already has its number and its shortened name.
    TSFRowItem* doneDxGc = FMatch ? FMatch->MatchDxGc(dest) : nullptr;
    FCurrGc = dest;
    // True while this level still lacks a specialty and waits for its first unit project to supply
    // one.
    bool firstDwGc = zy == ztbNone;
    for (int i = 0; i < dxGc->Count(); ++i) {
        TSFRowItem* child = dxGc->GetChildren(i);
        if (!IsClass(child, C::DwGc))
            continue;
        const int before = dest->Count();
        ImportDwGc(child, dest);
        // ImportDwGc may skip a unit project without creating a row. The growing child count shows
        // that one was really added, so a skipped one does not use up the reset.
        if (firstDwGc && dest->Count() > before) {
            firstDwGc = false;
            FFileData.DxGcImp()->ResetGcDataByDwGc(dest);
        }
    }
    // ImportDwGc moved FCurrGc to the unit project; it has to point to this level again before its
    // own lists are read.
    FCurrGc = dest;
    ImportLevelLists(dxGc, dest, doneDxGc);
    FCurrGc = dest;
    EndLevel(dest, doneDxGc);
}

// Imports one unit project. Its specialty comes from the first division list, so a unit whose
// first list is empty or has an unknown specialty is left out with its whole content, even if
// later lists hold bills.
void TZtbImporter::ImportDwGc(TSFRowItem* dwGc, TSFRowItem* destDxGc)
{
    TSFDataSet& ds = FFileData.sdFile();
    TSFRowItem* fbFx = FirstOf(dwGc, C::FbFx);
    TSFRowItem* firstList = fbFx ? FirstOf(fbFx, C::ZyQd) : nullptr;
    if (!firstList || firstList->Count() == 0) {
        // Its specialty comes from the first list: without one there is none.
        if (CountClass(C::QdxZm, dwGc) > 0)
            FHintMessages << QStringLiteral(
                "单位工程“%1”的第一个分部分项专业工程清单为空，无法确定专业类别，未导入。")
                                 .arg(S(dwGc, F::DwGc_DwGcMc));
        // The unit is skipped as a whole; marking its bills keeps them from being listed again one
        // by one.
        MarkHandled(dwGc);
        return;
    }
    const TZtbZy zy = ZtbZyOfName(S(firstList, F::ZyQd_ZyLb));
    if (zy == ztbNone) {
        FHintMessages << QStringLiteral("单位工程“%1”的专业类别“%2”无法识别，未导入。")
                             .arg(S(dwGc, F::DwGc_DwGcMc), S(firstList, F::ZyQd_ZyLb));
        MarkHandled(dwGc);
        return;
    }
    const TDeGljKind kind = MapZtbZy(zy, FirstQdBhPrefix(dwGc));
    TSFRowItem* dest = FZtbHelper.Ztb_NewDwGc(destDxGc, zy, kind);
    if (!dest)
        ztb_importer::Raise(QStringLiteral("无法创建单位工程“%1”！").arg(S(dwGc, F::DwGc_DwGcMc)));
    ztb_importer::PostValues(ds, dest,
        {{"Xh", S(dwGc, F::DwGc_DwGcXh)}, {"Guid", S(dwGc, F::DwGc_XhGuid)},
            {"Mc", S(dwGc, F::DwGc_DwGcMc)}});
    // The bills and measures imported below reach this unit through FCurrGc, so it is set before
    // the first division list.
    FCurrGc = dest;
    TSFRowItem* doneDwGc = FMatch ? FMatch->MatchDwGc(dest) : nullptr;
    if (doneDwGc) {
        FFileData.DwGcImp()->CopyGcData(dest, doneDwGc, true);
        // The finished bid's first child is accepted just when it has that file's own FbFx class;
        // otherwise the divisions have nothing to be matched against.
        TSFRowItem* doneFbFx = doneDwGc->Count() > 0 ? doneDwGc->GetChildren(0) : nullptr;
        FMatch->EnterFbList(
            doneFbFx && doneFbFx->SFClassDef() == FDoneFile->Class(ClassId::FbFx) ? doneFbFx : nullptr);
    } else if (FMatch) {
        // Still called without a match, so that the divisions of this unit are not compared with
        // the list entered for the previous one.
        FMatch->EnterFbList(nullptr);
    }
    // The division list is taken to be the first child of the new row. If it is absent, null goes
    // on to the creation of the division, and a null result there raises.
    TSFRowItem* destFbFx = dest->Count() > 0 ? dest->GetChildren(0) : nullptr;
    for (int i = 0; fbFx && i < fbFx->Count(); ++i)
        if (IsClass(fbFx->GetChildren(i), C::ZyQd))
            ImportZyQd(fbFx->GetChildren(i), destFbFx, dest);
    ImportLevelLists(dwGc, dest, doneDwGc);
    FCurrGc = dest;
    EndLevel(dest, doneDwGc);
    if (doneDwGc) {
        // The tender-material replacements wait for the end of the bill list.
        // The done side is only read: an aggregate it lacks is not made there.
        TSFRowField* doneAgg = doneDwGc->GetFieldByName(QStringLiteral("CgSz"));
        TSFRowField* destAgg = dest->GetFieldByName(QStringLiteral("CgSz"));
        TSFRowItem* doneCgSz = doneAgg ? doneDwGc->QueryAggObj(doneAgg) : nullptr;
        if (doneCgSz && destAgg)
            FMatch->QueueCgSz(doneCgSz, dest->GetAggObj(destAgg));
    }
}

// Creates a division from one bill list. It is called for the divisions of a unit project and,
// through the ImportQdList hook, for the unit-price measures, where destParent is the measure row.
void TZtbImporter::ImportZyQd(TSFRowItem* zyQd, TSFRowItem* destParent, TSFRowItem* destDwGc)
{
    TSFDataSet& ds = FFileData.sdFile();
    const QString mc = S(zyQd, F::ZyQd_QdMc);
    if (mc == QStringLiteral("【水利工程-设备专用分部】")) {
        // The unit project's equipment list takes the list's identity; its bills become
        // equipment rows.
        TSFRowItem* slSb = destDwGc ? destDwGc->GetAggObj(FFileData.Fields().DwGc.SlSb) : nullptr;
        // With no unit project or no equipment aggregate the list is dropped here, and its bills
        // turn up in HintUnhandledBills.
        if (!slSb)
            return;
        ztb_importer::PostValues(
            ds, slSb, {{"Xh", S(zyQd, F::ZyQd_QdXh)}, {"Guid", S(zyQd, F::ZyQd_XhGuid)}, {"Mc", mc}});
        for (int i = 0; i < zyQd->Count(); ++i)
            if (IsClass(zyQd->GetChildren(i), C::QdxZm))
                ImportQd(zyQd->GetChildren(i), slSb, true);
        if (FMatch && FMatch->MatchedDwGc()) {
            TSFRowField* agg = FMatch->MatchedDwGc()->GetFieldByName(QStringLiteral("SlSb"));
            // The whole equipment list is queued for cloning from the matched unit; when that unit
            // has none, the source is null.
            FMatch->QueueClone(slSb, agg ? FMatch->MatchedDwGc()->QueryAggObj(agg) : nullptr, true);
        }
        return;
    }
    TSFRowItem* fb = FZtbHelper.Ztb_NewFb(destParent);
    if (!fb)
        ztb_importer::Raise(QStringLiteral("无法创建分部“%1”！").arg(mc));
    FCurrentFbZy = ZtbZyOfName(S(zyQd, F::ZyQd_ZyLb));
    ztb_importer::PostValues(ds, fb,
        {{"ZtbKind", int(FCurrentFbZy)}, {"Xh", S(zyQd, F::ZyQd_QdXh)}, {"Guid", S(zyQd, F::ZyQd_XhGuid)},
            {"Mc", mc}});
    if (FCurrentFbZy != ztbNone) {
        // Climbs to the nearest unit project, single project or project row, since a division can
        // sit at different depths below its level.
        TSFRowItem* gc = fb->SFParent();
        while (gc && gc->ClassDef() != FFileData.Class(ClassId::DwGc)
            && gc->ClassDef() != FFileData.Class(ClassId::DxGc)
            && gc->ClassDef() != FFileData.Class(ClassId::QtGc))
            gc = gc->SFParent();
        if (gc) {
            // Read, extended and written back, so the set grows with each division instead of
            // keeping just the last specialty.
            TZtbZySet set = TZtbZySet::FromBits(uint32_t(row_field::Int(gc, "ZtbKindSet")));
            set.Include(FCurrentFbZy);
            ztb_importer::PostValues(ds, gc, {{"ZtbKindSet", int(set.ToBits())}});
        }
    }
    TSFRowItem* doneFb = FMatch ? FMatch->MatchFb(fb) : nullptr;
    // Division data is copied before the bills are made, while the clone is queued after them,
    // because EndLevel must find the new bills in place.
    if (doneFb)
        FFileData.FbImp()->CopyFbData(fb, doneFb);
    for (int i = 0; i < zyQd->Count(); ++i)
        if (IsClass(zyQd->GetChildren(i), C::QdxZm))
            ImportQd(zyQd->GetChildren(i), fb, false);
    if (doneFb)
        FMatch->QueueClone(fb, doneFb);
}

// Creates one bill, or one equipment row when slSb is true, from a file bill. A code that cannot
// be split stops the entire import.
void TZtbImporter::ImportQd(TSFRowItem* qdxZm, TSFRowItem* destFb, bool slSb)
{
    // Marked before anything can return early, so a bill that yields no row is not reported as
    // lying outside the lists.
    FHandledQd.insert(qdxZm);
    TSFDataSet& ds = FFileData.sdFile();
    const QString bh = S(qdxZm, F::QdxZm_XmBm);
    QString prefix, error;
    int number = 0;
    if (!SplitQdBh(bh, FWater, prefix, number, error))
        ztb_importer::Raise(error);
    TSFRowItem* dest = nullptr;
    if (slSb) {
        dest = FZtbHelper.Ztb_NewSlSb(destFb);
        if (!dest)
            return;
        ztb_importer::PostValues(ds, dest,
            {{"QdOrigBh", prefix}, {"QdBh", bh}, {"QdXh", S(qdxZm, F::QdxZm_QdxZmXh)},
                {"QdGuid", S(qdxZm, F::QdxZm_XhGuid)}, {"Mc", S(qdxZm, F::QdxZm_XmMc)},
                {"Dw", S(qdxZm, F::QdxZm_JlDw)}, {"Sl", D(qdxZm, F::QdxZm_Gcl)},
                {"Dj", D(qdxZm, F::QdxZm_ZhDj)}});
    } else {
        dest = FZtbHelper.Ztb_NewQd(destFb);
        if (!dest)
            ztb_importer::Raise(QStringLiteral("无法创建清单“%1”！").arg(bh));
        FCurQd = dest;
        // The code goes in first because Ztb_ReadQdData gets nothing but the row. The second post
        // then puts the file's own name, unit and quantity over whatever that call filled in.
        ztb_importer::PostValues(ds, dest, {{"OrigBh", prefix}, {"Bh", bh}});
        FZtbHelper.Ztb_ReadQdData(dest);
        const double gcl = D(qdxZm, F::QdxZm_Gcl);
        // Dwl scales the quantity in the expression: with Sl 2.5 and Dwl 100, SlExpr is "250"
        // while Sl stays 2.5. A Dwl of 0 counts as 1, so the expression does not collapse to zero.
        const double dwl = row_field::Float(dest, "Dwl");
        ztb_importer::PostValues(ds, dest,
            {{"OrigBh", prefix}, {"Bh", bh}, {"Xh", S(qdxZm, F::QdxZm_QdxZmXh)},
                {"Guid", S(qdxZm, F::QdxZm_XhGuid)}, {"Mc", S(qdxZm, F::QdxZm_XmMc)},
                {"Dw", S(qdxZm, F::QdxZm_JlDw)},
                {"SlExpr", QString::number(gcl * (dwl == 0 ? 1 : dwl), 'g', 15)}, {"Sl", gcl},
                {"DyFx", qdxZm->GetPropAsBoolean(FDb->Field(F::QdxZm_SfDyFx))}});
        // Kept for LinkZbClToQd, which joins materials to their bills at the end of the level and
        // then empties the index.
        FQdOfImported.insert(ztb_importer::ReducedGuid(S(qdxZm, F::QdxZm_XhGuid)), dest);
    }
    // Runs for equipment rows as well, so both kinds of row take numbers from the same sequence.
    FFileData.QdSeq()->MarkSeqUsed(prefix, number);

    for (int i = 0; i < qdxZm->Count(); ++i) {
        TSFRowItem* child = qdxZm->GetChildren(i);
        if (IsClass(child, C::XmTz)) {
            // An equipment row keeps its features in fixed columns, chosen by feature name. For
            // "其他" just the GUID is kept, and a name outside these four leaves no trace.
            if (slSb) {
                const QString name = S(child, F::XmTz_XmTzMc);
                const QString nr = S(child, F::XmTz_XmTzNr);
                const QString guid = S(child, F::XmTz_XhGuid);
                if (name == QStringLiteral("主要特征"))
                    ztb_importer::PostValues(ds, dest, {{"Tz", nr}, {"TzGuid", guid}});
                else if (name == QStringLiteral("规格"))
                    ztb_importer::PostValues(ds, dest, {{"Gg", nr}, {"GgGuid", guid}});
                else if (name == QStringLiteral("设备编号"))
                    ztb_importer::PostValues(ds, dest, {{"SbBh", nr}, {"SbBhGuid", guid}});
                else if (name == QStringLiteral("其他"))
                    ztb_importer::PostValues(ds, dest, {{"TzGuid", guid}});
                continue;
            }
            TSFRowItem* tz = FZtbHelper.Ztb_NewXmTz(dest);
            ztb_importer::PostValues(ds, tz,
                {{"Guid", S(child, F::XmTz_XhGuid)}, {"Xh", S(child, F::XmTz_XmTzXh)},
                    {"Mc", S(child, F::XmTz_XmTzMc)}, {"Nr", S(child, F::XmTz_XmTzNr)}, {"Output", true}});
        } else if (IsClass(child, C::GcNr) && !slSb) {
            TSFRowItem* nr = FZtbHelper.Ztb_NewGcNr(dest);
            ztb_importer::PostValues(ds, nr,
                {{"Guid", S(child, F::GcNr_XhGuid)}, {"Xh", S(child, F::GcNr_GcNrXh)},
                    {"NrMs", S(child, F::GcNr_GcNrMs)}, {"NrSm", S(child, F::GcNr_GcNrSm)},
                    {"Output", true}});
        }
    }
    // Needs a finished bill row and FCurrGc set to the level that owns it; equipment rows have no
    // such materials.
    if (!slSb && FirstOf(qdxZm, C::ZhDjFxMx)) {
        FCs->Options.GroupContinues = false;
        FCs->ImportMainMaterials(FCurrGc, dest, qdxZm);
    }
    ++FQdLoopCount;
    // Guards the division below. Starting from 20, with 50 of 100 bills done, the value is 20 + 50
    // * 80 / 100 = 60. Bills skipped through MarkHandled do not move it.
    if (FQdTotal > 0) {
        TBizProgress progress(FFileData.SysService() ? FFileData.SysService()->GetProgress() : nullptr);
        if (progress.HasIndicator())
            progress.Value(FProgressBPos + FQdLoopCount * (100 - FProgressBPos) / FQdTotal);
    }
}

// Marks the bills below a level that is skipped or merely recorded, so that they are not hinted as
// unhandled.
void TZtbImporter::MarkHandled(TSFRowItem* row)
{
    ForEachLoadedRow(row, [&](TSFRowItem* r) {
        if (IsClass(r, C::QdxZm))
            FHandledQd.insert(r);
    });
}

QString TZtbImporter::PlaceOf(TSFRowItem* row) const
{
    // Builds the path from the inside out and prepends each level, so the outermost comes first.
    // It stops below the Zw row, and the test for a parent is needed because InstName is asked
    // with the parent's class.
    QStringList levels;
    for (TSFRowItem* r = row ? row->SFParent() : nullptr; r && r->SFParent() && !IsClass(r, C::Zw);
         r = r->SFParent()) {
        const QString* inst = FDb->XmlMap().InstName(r->SFParent()->ClassDef(), r->ClassDef());
        QString level = inst ? *inst : XmlNameOf(*r->ClassDef());
        QString name;
        if (IsClass(r, C::DxGc))
            name = S(r, F::DxGc_DxGcMc);
        else if (IsClass(r, C::DwGc))
            name = S(r, F::DwGc_DwGcMc);
        else if (IsClass(r, C::ZyQd))
            name = S(r, F::ZyQd_QdMc);
        if (!name.isEmpty())
            level += QStringLiteral("“%1”").arg(TextHead(name));
        levels.prepend(level);
    }
    return levels.join(u'/');
}

namespace ztb_importer {

// Most lines one kind of file fault adds to the hints; the rest is summed up in one line.
constexpr int kMaxHintsPerKind = 20;

// Appends `lines` to `hints`, at most kMaxHintsPerKind of them and then `more` with the count of
// the rest.
void AddHints(QStringList& hints, const QStringList& lines, const QString& more)
{
    // 25 lines give 20 hints and one summary naming the other 5; exactly 20 lines give no summary.
    hints << lines.mid(0, kMaxHintsPerKind);
    if (lines.size() > kMaxHintsPerKind)
        hints << more.arg(lines.size() - kMaxHintsPerKind);
}

} // namespace ztb_importer

// Reports bills reached by neither ImportQd nor MarkHandled, so it makes sense only after the
// whole bill list has been walked.
void TZtbImporter::HintUnhandledBills()
{
    QStringList lines;
    ForEachLoadedRow(FDb->RootRow(), [&](TSFRowItem* row) {
        if (IsClass(row, C::QdxZm) && !FHandledQd.contains(row))
            lines << QStringLiteral("清单“%1 %2”位于%3，不在任何专业工程清单中，未导入。")
                         .arg(S(row, F::QdxZm_XmBm), TextHead(S(row, F::QdxZm_XmMc)), PlaceOf(row));
    });
    ztb_importer::AddHints(FHintMessages, lines, QStringLiteral("……另有%1条清单未导入。"));
}

// Adds hints alone; repeated codes and GUIDs do not stop the import.
void TZtbImporter::HintRepeats()
{
    // Codes repeat within a unit project, where each code names one bill.
    QStringList lines;
    ForEachLoadedRow(FDb->RootRow(), [&](TSFRowItem* dwGc) {
        if (!IsClass(dwGc, C::DwGc))
            return;
        // A new table for every unit project, so the same code in two units is no repeat.
        QHash<QString, int> seen;
        ForEachLoadedRow(dwGc, [&](TSFRowItem* row) {
            if (IsClass(row, C::QdxZm) && !S(row, F::QdxZm_XmBm).isEmpty())
                ++seen[S(row, F::QdxZm_XmBm)];
        });
        QStringList repeated;
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            if (it.value() > 1)
                repeated << it.key();
        // The hash has no fixed order; sorting keeps the hints the same from run to run.
        repeated.sort();
        for (const QString& bh : repeated)
            lines << QStringLiteral("单位工程“%1”中清单编码“%2”重复%3次。")
                         .arg(TextHead(S(dwGc, F::DwGc_DwGcMc)), bh)
                         .arg(seen.value(bh));
    });
    ztb_importer::AddHints(FHintMessages, lines, QStringLiteral("……另有%1个清单编码重复。"));

    lines.clear();
    // Unlike codes, GUIDs are compared across the whole file and across all numbered classes.
    QHash<QString, int> guids;
    QStringList order;
    ForEachLoadedRow(FDb->RootRow(), [&](TSFRowItem* row) {
        for (const ztb_importer::TNumbered& n : ztb_importer::kNumbered)
            if (IsClass(row, n.Class)) {
                const QString guid = S(row, n.Guid);
                // Testing for exactly 2 lists a GUID once however often it occurs, in the order in
                // which the repeats appear.
                if (!guid.isEmpty() && ++guids[guid] == 2)
                    order << guid;
                break;
            }
    });
    for (const QString& guid : order)
        lines << QStringLiteral("序号GUID“%1”在文件中出现%2次。").arg(TextHead(guid, 40)).arg(guids.value(guid));
    ztb_importer::AddHints(FHintMessages, lines, QStringLiteral("……另有%1个序号GUID重复。"));
}

// Imports the measures, other items and remaining lists that belong directly to one level. doneGc
// is the matched level of the finished bid, or null when there is none.
void TZtbImporter::ImportLevelLists(TSFRowItem* src, TSFRowItem* destGc, TSFRowItem* doneGc)
{
    if (!destGc)
        return;
    // The list hooks find the finished lists through this member while FCs works. It is cleared at
    // the end, so that no later callback uses a level that is already done.
    FDoneGc = doneGc;
    const bool unit = destGc->ClassDef() == FFileData.Class(ClassId::DwGc);
    // A unit project holds its measures and other items as children; single projects and the
    // project row in their aggregates.
    const auto listOf = [&](ClassId childClass, const char* aggName) -> TSFRowItem* {
        if (unit) {
            for (int i = 0; i < destGc->Count(); ++i)
                if (destGc->GetChildren(i)->ClassDef() == FFileData.Class(childClass))
                    return destGc->GetChildren(i);
            return nullptr;
        }
        TSFRowField* agg = destGc->GetFieldByName(QString::fromLatin1(aggName));
        return agg ? destGc->GetAggObj(agg) : nullptr;
    };
    // Must be set before the loop, because FCs reads its options while importing each list.
    FCs->Options.GroupContinues = FIsGroupInDxGc;
    for (int i = 0; i < src->Count(); ++i) {
        TSFRowItem* child = src->GetChildren(i);
        FCurrGc = destGc;
        if (IsClass(child, C::CsXm))
            FCs->ImportMeasures(listOf(ClassId::Cs, "Cs"), child);
        else if (IsClass(child, C::QtXm))
            FCs->ImportOtherItems(listOf(ClassId::QtXm, "QtXm"), child);
        else if (IsClass(child, C::DwGcGfXm) || IsClass(child, C::DxGcGfXm) || IsClass(child, C::GcXmGfXm))
            FCs->ImportGfXm(destGc, child);
        else if (IsClass(child, C::DwGcSjXm) || IsClass(child, C::DxGcSjXm) || IsClass(child, C::GcXmSjXm))
            FCs->ImportSjXm(destGc, child);
    }
    FCurrGc = destGc;
    FDoneGc = nullptr;
}

// Joins the level's listed materials to the bills they belong to, by bill GUID. The index is
// emptied at the end of every level, so a material finds just the bills imported since the
// previous level ended.
void TZtbImporter::LinkZbClToQd()
{
    TSFRowItem* materials = FCs ? FCs->ClZgjFlOfCurrentGc() : nullptr;
    if (!materials) {
        FQdOfImported.clear();
        return;
    }
    TSFDataSet& ds = FFileData.sdFile();
    const bool water = FWater;
    for (int i = 0; i < materials->Count(); ++i) {
        TSFRowItem* cl = materials->GetChildren(i);
        // Reduced in the same way as in ImportQd; a material whose bill was not imported is left
        // without a link.
        TSFRowItem* qd = FQdOfImported.value(ztb_importer::ReducedGuid(row_field::Text(cl, "QdZmGuid")));
        if (!qd)
            continue;
        const QString bh = row_field::Text(cl, "Bh");
        TSFRowItem* glj = FFileData.FindGljRow(bh);
        // A material code without a resource row in the project stops the import.
        if (!glj)
            ztb_importer::Raise(QStringLiteral("关键字查找失败：%1").arg(bh));
        TSFRowItem* hz = FFileData.GljHzImp()->AddHzRow(glj, qd, nullptr);
        if (!hz)
            continue;
        if (water)
            ztb_importer::PostValues(ds, hz, {{"ZbSl", row_field::Float(cl, "ZbSl")}});
        // The links are the rows' identifiers in the project (what ObjectById finds them by).
        ztb_importer::PostValues(ds, cl, {{"QdId", qd->Id()}, {"GljHzId", hz->Id()}});
        // The link is written on both sides, so either row leads to the other.
        ztb_importer::PostValues(ds, hz, {{"ClZgjMxId", cl->Id()}});
    }
    FCs->ResetCurrentGc();
    FQdOfImported.clear();
}

// Closes a level once its bills and lists are complete: materials are linked, queued clones run,
// and fee rates are set. For the project row, which comes last, the queued appends follow.
void TZtbImporter::EndLevel(TSFRowItem* gcRow, TSFRowItem* doneGc)
{
    LinkZbClToQd();
    if (FMatch)
        FMatch->RunPendingClones();
    // The management-fee-and-profit rate starts at 0 on the bid road in every fee template of
    // the level; a matched done level gives its rate to the default template.
    if (FImportForTb && gcRow) {
        TSFRowField* agg = gcRow->GetFieldByName(QStringLiteral("FyMb"));
        TSFRowItem* list = agg ? gcRow->QueryAggObj(agg) : nullptr;
        TSFClass* fyMbb = FFileData.Class(ClassId::FyMbb);
        // Every fee template is set to 0 before SetF1 brings in the finished bid's rate; in the
        // opposite order that rate would be wiped out.
        for (int i = 0; list && i < list->Count(); ++i)
            if (list->GetChildren(i)->SFClassDef() == fyMbb)
                FFileData.FyMbbImp()->UpdateFyMbFlz(list->GetChildren(i), QStringLiteral("F1"), 0);
        if (FMatch && doneGc)
            FMatch->SetF1(gcRow, doneGc);
    }
    // Appends and tender-material replacements gather over the whole bill list.
    if (FMatch && gcRow == FFileData.QtGc())
        FMatch->RunPendingAppends();
}

// Copies the bidder's overview values from the finished bid. A key missing there is skipped, while
// one missing in the new project raises through SetOverview.
void TZtbImporter::CopyBidInfo(TFileDataHandler& done)
{
    static const char16_t* const keys[]
        = {u"#Tbr", u"#TbDlr", u"#TbBzr", u"#TbBzSj", u"#XmJl", u"#XmJlSfz", u"#XmJlSjh", u"#Gq", u"#ZbZl"};
    TSFRowField* value = done.Fields().GcGkXm.SValue;
    for (const char16_t* key : keys) {
        TSFRowItem* from = done.sdFile().FindObject(QString::fromUtf16(key), true);
        if (!from)
            continue;
        SetOverview(QString::fromUtf16(key), value ? from->GetPropAsString(value) : QString());
    }
    TSFRowItem* doneZl = done.sdFile().FindObject(QStringLiteral("#ZbZl"), true);
    TSFRowItem* destZl = FFileData.sdFile().FindObject(QStringLiteral("#ZbZl"), true);
    TSFRowItem* doneGroup = doneZl ? doneZl->SFParent() : nullptr;
    TSFRowItem* destGroup = destZl ? destZl->SFParent() : nullptr;
    TSFRowField* doneBzSm = doneGroup ? doneGroup->GetFieldByName(QStringLiteral("BzSm")) : nullptr;
    TSFRowField* destBzSm = destGroup ? destGroup->GetFieldByName(QStringLiteral("BzSm")) : nullptr;
    // The note is stored on the parent of the "#ZbZl" row, so it is reached through that child on
    // both sides and copied just when both have the field.
    if (doneBzSm && destBzSm) {
        QString text;
        // A blob field has to be read through the data set; the plain property read serves the
        // other types.
        if (doneBzSm->FieldType() == sftBlob)
            done.sdFile().ReadBlobString(text, doneGroup, doneBzSm);
        else
            text = doneGroup->GetPropAsString(doneBzSm);
        ztb_importer::PostText(FFileData.sdFile(), destGroup, destBzSm, text);
    }
}

// Finds a level's list without creating it, through QueryAggObj. The handler must be the one that
// owns gcRow, because classes are compared with that handler's own definitions.
TSFRowItem* TZtbImporter::LevelList(TFileDataHandler& fd, TSFRowItem* gcRow, int cls, const char* aggName)
{
    if (!gcRow)
        return nullptr;
    if (gcRow->SFClassDef() == fd.Class(ClassId::DwGc)) {
        for (int i = 0; i < gcRow->Count(); ++i)
            if (gcRow->GetChildren(i)->SFClassDef() == fd.Class(static_cast<ClassId>(cls)))
                return gcRow->GetChildren(i);
        return nullptr;
    }
    TSFRowField* agg = gcRow->GetFieldByName(QString::fromLatin1(aggName));
    return agg ? gcRow->QueryAggObj(agg) : nullptr;
}

TSFRowItem* TZtbImporter::DoneListOf(TZtbCsListKind kind) const
{
    // With no finished bid or no matched level there is nothing to look up, and OnListImported
    // then carries nothing over.
    if (!FDoneFile || !FDoneGc || !FDoneFile->ZtbImp())
        return nullptr;
    IFileDataHelperForZtb& ztb = *FDoneFile->ZtbImp();
    TSFRowItem* cs = LevelList(*FDoneFile, FDoneGc, int(ClassId::Cs), "Cs");
    TSFRowItem* qtXm = LevelList(*FDoneFile, FDoneGc, int(ClassId::QtXm), "QtXm");
    switch (kind) {
    case TZtbCsListKind::AqWmCs:
        return cs ? ztb.Ztb_GetAqWmCsFl(ztb.Ztb_GetZjCsRow(cs)) : nullptr;
    case TZtbCsListKind::QtCs:
        return cs ? ztb.Ztb_GetQtCsFl(ztb.Ztb_GetZjCsRow(cs)) : nullptr;
    case TZtbCsListKind::DjCs:
        return cs ? ztb.Ztb_GetDjCsRow(cs) : nullptr;
    case TZtbCsListKind::Jrg:
        return qtXm ? ztb.Ztb_GetJrgFl(qtXm) : nullptr;
    case TZtbCsListKind::ZcbFwf:
        return qtXm ? ztb.Ztb_GetZcbFwfFl(qtXm) : nullptr;
    case TZtbCsListKind::GcSb:
        return LevelList(*FDoneFile, FDoneGc, int(ClassId::SlSb), "SlSb");
    }
    return nullptr;
}

// Has to happen before the divisions are read, since ImportZyQd matches each new division against
// the list entered here. A null list leaves them unmatched.
void TZtbImporter::OnListStarts(TZtbCsListKind kind, TSFRowItem* newList)
{
    (void)newList;
    // The unit-price measure divisions of the done level become the matched division list.
    if (FMatch && kind == TZtbCsListKind::DjCs)
        FMatch->EnterFbList(DoneListOf(kind));
}

// Carries the finished bid's entries into a list that has just been filled from the tender. It
// does nothing when the finished level lacks the corresponding list.
void TZtbImporter::OnListImported(TZtbCsListKind kind, TSFRowItem* newList)
{
    if (!FMatch)
        return;
    TSFRowItem* done = DoneListOf(kind);
    if (!done)
        return;
    switch (kind) {
    case TZtbCsListKind::AqWmCs:
    case TZtbCsListKind::QtCs:
        // Values are carried over before the bidder's own rows are appended, so the pairing sees
        // just the rows that came from the tender.
        CarryOverRows(FFileData, newList, *FDoneFile, done, ZjCsCarryOver());
        AppendBidderAddedRows(FFileData, newList, *FDoneFile, done);
        break;
    case TZtbCsListKind::Jrg:
        CarryOverRows(FFileData, newList, *FDoneFile, done, JrgCarryOver());
        AppendBidderAddedRows(FFileData, newList, *FDoneFile, done);
        break;
    case TZtbCsListKind::ZcbFwf:
        CarryOverRows(FFileData, newList, *FDoneFile, done, ZcbFwfCarryOver());
        AppendBidderAddedRows(FFileData, newList, *FDoneFile, done);
        break;
    case TZtbCsListKind::GcSb:
        // Equipment takes values for paired rows, but no rows the bidder had added.
        CarryOverRows(FFileData, newList, *FDoneFile, done, SlSbCarryOver());
        break;
    case TZtbCsListKind::DjCs:
        // Divisions the bidder added are queued instead of being appended at once, unlike the rows
        // of the other lists.
        FMatch->QueueBidderAddedFbs(newList, done);
        break;
    }
}

} // namespace exchange
