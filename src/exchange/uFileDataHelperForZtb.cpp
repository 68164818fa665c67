/*
 * Serves a project's exchange entry points: it runs the import of tender and Vt4 files and the
 * export, hands BIM files to their own classes, and finds or creates the rows the exchange needs.
 * An import passes through DoImportZtb, which reads the source, writes the project inside a
 * TImportRun and takes the price difference last. The row operations are mostly thin calls into
 * the project's business objects. Two fields carry state between calls: FOrigProgress is the base
 * the file progress is scaled from and must be set before reading or writing starts, and
 * FQdLibraryMissReported limits a warning to one per import.
 */
#include "uFileDataHelperForZtb.h"

#include "uBimExporter.h"
#include "uBimImporter.h"
#include "uBizProgress.h"
#include "uDiagnostics.h"
#include "uException.h"
#include "uExchangeImportRun.h"
#include "uFileData.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"
#include "uSFDataSet.h"
#include "uZtbExporter.h"
#include "uZtbImporter.h"

#include <QScopeGuard>

using file_schema::ClassId;

namespace exchange {

namespace ztb_helper {

// A null row is of no class, which lets callers test the result of a lookup without checking it
// first.
bool IsOf(TFileDataHandler& fd, TSFRowItem* row, ClassId id)
{
    return row && row->ClassDef() == fd.Class(id);
}

// Looks at direct children only and returns the first match. A null row gives null, so calls can
// be nested to walk down several levels.
TSFRowItem* FirstChildOf(TFileDataHandler& fd, TSFRowItem* row, ClassId id)
{
    for (int i = 0; row && i < row->Count(); ++i)
        if (IsOf(fd, row->GetChildren(i), id))
            return row->GetChildren(i);
    return nullptr;
}

void RemoveChildren(TSFRowItem* row)
{
    if (!row)
        return;
    // Deleting from the end means no remaining row has to change its position.
    while (row->Count() > 0)
        row->DeleteItem(row->Count() - 1);
}

IBizProgressPtr ProgressOf(TFileDataHandler& fd)
{
    return fd.SysService() ? fd.SysService()->GetProgress() : nullptr;
}

} // namespace ztb_helper

TFileDataHelperForZtb::TFileDataHelperForZtb(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
    , FSettings(ReadExchangeSettings())
{
}

// Joins the lines with commas in a form that can be split again. A line holding a blank, comma or
// double quote is put in quotes with its inner quotes doubled: the lines ab, c d and e"f become
// ab,"c d","e""f".
QString TFileDataHelperForZtb::CommaText(const QStringList& lines)
{
    QStringList parts;
    for (const QString& line : lines) {
        if (line.contains(u' ') || line.contains(u',') || line.contains(u'"')) {
            QString quoted = line;
            quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            parts << u'"' + quoted + u'"';
        } else {
            parts << line;
        }
    }
    return parts.join(u',');
}

// Reading covers the range from FOrigProgress to 80, which leaves the last fifth for the import
// itself. From a base of 2, 50 percent of the file gives 2 + 78 * 50 / 100 = 41.
void TFileDataHelperForZtb::DoReadProgress(int percent)
{
    TBizProgress progress(ztb_helper::ProgressOf(FFileData));
    progress.Value(FOrigProgress + (80 - FOrigProgress) * percent / 100);
}

// Writing runs up to 100, as nothing follows it for that file. From a base of 5, 40 percent gives
// 5 + 95 * 40 / 100 = 43.
void TFileDataHelperForZtb::DoWriteProgress(int percent)
{
    TBizProgress progress(ztb_helper::ProgressOf(FFileData));
    progress.Value(FOrigProgress + (100 - FOrigProgress) * percent / 100);
}

// ---- imports

bool TFileDataHelperForZtb::Ztb_Import(const QString& from, TdmlFileData* doneTbWj, QString& hintMsg)
{
    double diffValue = 0;
    return DoImportZtb(TImportMode::Tender, from, doneTbWj, diffValue, hintMsg);
}

bool TFileDataHelperForZtb::Ztb_ImportVt4(const QString& from, double& diffValue, QString& hintMsg)
{
    return DoImportZtb(TImportMode::Vt4, from, nullptr, diffValue, hintMsg);
}

// Common path of both imports. The mode picks the captions and the importer's method; doneTbWj,
// which only the tender import passes, turns the run into an update. diffValue stays 0 except for
// a Vt4 import into a project that has a QtGc row.
bool TFileDataHelperForZtb::DoImportZtb(
    TImportMode mode, const QString& from, TdmlFileData* doneTbWj, double& diffValue, QString& hintMsg)
{
    hintMsg.clear();
    diffValue = 0;
    // Checked before the indicator starts and before the file is touched, so a refusal here has
    // nothing to undo.
    if (doneTbWj && doneTbWj->sdFile().Edited()) {
        hintMsg = QStringLiteral("请在文件保存后更新标书！");
        return false;
    }
    FQdLibraryMissReported = false;
    TBizProgress progress(ztb_helper::ProgressOf(FFileData));
    progress.Begin(
        mode == TImportMode::Tender ? QStringLiteral("读取招标文件") : QStringLiteral("读取Vt4文件"));
    progress.StepName(
        mode == TImportMode::Tender ? QStringLiteral("读取招标文件") : QStringLiteral("读取Vt4文件"));
    progress.Value(1);

    TSFDataSet& ds = FFileData.sdFile();
    // Always, also when a step fails: the indicator ends and the project is recalculated once
    // (the import holds the tasks off while it runs).
    auto always = qScopeGuard([&] {
        progress.End();
        // The guard runs in a destructor, where an escaping exception would end the program.
        try {
            ds.ProcessTasks();
        } catch (const std::exception&) {
            // The import's own failure is the one reported.
        }
    });

    // Must outlive the importer, which is given a reference to it.
    const std::unique_ptr<TExchangeSource> xml = TZtbImporter::GetXmlFile(from, FSettings.MaxFileSize);
    progress.Value(2);
    // DoReadProgress scales from this value, so it is taken before ReadFromXml is called.
    FOrigProgress = progress.Value();
    TZtbImporter importer(FFileData, *xml);
    importer.ApplySettings(FSettings);
    importer.SetMatchChooser(FMatchChooser);
    // The file is read whole before anything of the project changes; the import itself is one
    // unit of work, so one refused halfway leaves the project as it was.
    const QString step = doneTbWj     ? QStringLiteral("更新标书")
        : mode == TImportMode::Tender ? QStringLiteral("导入招标文件")
                                      : QStringLiteral("导入Vt4文件");
    // Declared after the guard and the importer, hence destroyed before them: on a failure the
    // project is rolled back and its flags restored first, and only then does the guard process
    // the tasks.
    TImportRun run(FFileData, step, false);
    importer.ReadFromXml([this](int percent) { DoReadProgress(percent); });
    progress.StepName(step);
    bool result = false;
    if (mode == TImportMode::Tender) {
        // Null when no file is being updated, and also when the given object is not a
        // TFileDataHandler.
        TFileDataHandler* done = dynamic_cast<TFileDataHandler*>(doneTbWj);
        result = importer.ImportZbData(done);
    } else {
        // The importer's own difference is dropped, because the valid one can only be computed
        // after Commit has recalculated the project.
        double ignored = 0;
        result = importer.ImportTbData(ignored);
    }
    run.Commit();
    if (!importer.HintMessages().isEmpty())
        hintMsg = CommaText(importer.HintMessages());
    // The difference is taken after the recalculation: tasks held off during the import leave
    // the project's total stale until then.
    if (mode == TImportMode::Vt4 && FFileData.QtGc())
        diffValue = FloatRound(
            2, importer.ImportedZzj() - FFileData.QtGc()->GetPropAsFloat(FFileData.Fields().QtGc.TbZj));
    return result;
}

// ---- row operations

TSFRowItem* TFileDataHelperForZtb::Ztb_NewDxGc(TSFRowItem* parent, TZtbZy ztbZy, TDeGljKind qdZy)
{
    return FFileData.FileDataImp()->NewDxGc(parent, -1, ztbZy, qdZy, dgkUnknown);
}

// The parent may be any row at or below a DxGc row: the loop climbs to the nearest one, starting
// with the parent itself. Returns null when there is none or when no row could be made.
TSFRowItem* TFileDataHelperForZtb::Ztb_NewDwGc(TSFRowItem* parent, TZtbZy ztbZy, TDeGljKind qdZy)
{
    TSFRowItem* dxGc = parent;
    while (dxGc && !ztb_helper::IsOf(FFileData, dxGc, ClassId::DxGc))
        dxGc = dxGc->SFParent();
    if (!dxGc)
        return nullptr;
    TSFRowItem* dwGc = FFileData.FileDataImp()->NewDwGcOf(dxGc, qdZy, dgkUnknown, ztbZy, {}, false, -1);
    if (!dwGc)
        return nullptr;
    // The new unit project starts without divisions and unit-price measures.
    ztb_helper::RemoveChildren(ztb_helper::FirstChildOf(FFileData, dwGc, ClassId::FbFx));
    ztb_helper::RemoveChildren(ztb_helper::FirstChildOf(
        FFileData, ztb_helper::FirstChildOf(FFileData, dwGc, ClassId::Cs), ClassId::DjCs));
    return dwGc;
}

TSFRowItem* TFileDataHelperForZtb::Ztb_NewFb(TSFRowItem* parent)
{
    return FFileData.FbImp()->InsertAt(parent, nullptr, false, -1, false, false);
}

TSFRowItem* TFileDataHelperForZtb::Ztb_NewQd(TSFRowItem* parent)
{
    return FFileData.QdImp()->Add(parent, true);
}

// Does nothing without a row or a reader. A missing library is reported once and the row is left
// as it was, so the import goes on.
void TFileDataHelperForZtb::Ztb_ReadQdData(TSFRowItem* qd)
{
    if (!qd || !FFileData.QdDataReader())
        return;
    // The library a bill is filled from; without it nothing can be filled, and the user hears
    // of it once in an import, not once per bill.
    const ISysServicePtr& service = FFileData.SysService();
    if (!service || !service->GetLibraryOf(jgk13Qd)) {
        if (!FQdLibraryMissReported)
            platform::reportWarning(JjGfKindName(jgk13Qd) + QStringLiteral("计价规范数据库没有？"));
        FQdLibraryMissReported = true;
        return;
    }
    // The lookup uses the number without its last three characters: 010101001002 is looked up as
    // 010101001. The max keeps the length from going negative, so a number shorter than three
    // characters is looked up as an empty text.
    const QString bh = qd->GetPropAsString(FFileData.Fields().Qd.Bh);
    FFileData.QdDataReader()->FillRowFields(bh.left(std::max<qsizetype>(0, bh.size() - 3)), qd);
}

TSFRowItem* TFileDataHelperForZtb::Ztb_NewSlSb(TSFRowItem* parent)
{
    return parent ? parent->Add(FFileData.Class(ClassId::SlSb), true) : nullptr;
}

TSFRowItem* TFileDataHelperForZtb::Ztb_NewXmTz(TSFRowItem* parent)
{
    return FFileData.QdImp()->AddTzNr(parent, qtkXmTz, {});
}

TSFRowItem* TFileDataHelperForZtb::Ztb_NewGcNr(TSFRowItem* parent)
{
    return FFileData.QdImp()->AddTzNr(parent, qtkGzNr, {});
}

// Accepts a DwGc row or its Cs row. For a DwGc row the parent is first moved down to the Cs child;
// if that is missing the parent becomes null, the class test fails and the result is null.
TSFRowItem* TFileDataHelperForZtb::Ztb_GetZjCsRow(TSFRowItem* parent)
{
    if (ztb_helper::IsOf(FFileData, parent, ClassId::DwGc))
        parent = ztb_helper::FirstChildOf(FFileData, parent, ClassId::Cs);
    return ztb_helper::IsOf(FFileData, parent, ClassId::Cs)
        ? ztb_helper::FirstChildOf(FFileData, parent, ClassId::ZjCs)
        : nullptr;
}

TSFRowItem* TFileDataHelperForZtb::Ztb_GetDjCsRow(TSFRowItem* parent)
{
    if (ztb_helper::IsOf(FFileData, parent, ClassId::DwGc))
        parent = ztb_helper::FirstChildOf(FFileData, parent, ClassId::Cs);
    return ztb_helper::IsOf(FFileData, parent, ClassId::Cs)
        ? ztb_helper::FirstChildOf(FFileData, parent, ClassId::DjCs)
        : nullptr;
}

// Borrowed pointer, null when the project has no such object; the four callers below test it and
// return null in that case.
IQdCsXmDataImp* TFileDataHelperForZtb::QdCsXm()
{
    return FFileData.QdCsXmImp().get();
}

TSFRowItem* TFileDataHelperForZtb::Ztb_GetAqWmCsFl(TSFRowItem* parent)
{
    IQdCsXmDataImp* cs = QdCsXm();
    return cs ? cs->FindOfLb(parent, zclAqWm) : nullptr;
}

TSFRowItem* TFileDataHelperForZtb::Ztb_GetQtCsFl(TSFRowItem* parent)
{
    IQdCsXmDataImp* cs = QdCsXm();
    return cs ? cs->FindOfLb(parent, zclQt) : nullptr;
}

TSFRowItem* TFileDataHelperForZtb::Ztb_NewZjCsXm(TSFRowItem* parent)
{
    IQdCsXmDataImp* cs = QdCsXm();
    return cs ? cs->AddOfZjXm(parent, {}) : nullptr;
}

// From here to Ztb_NewClZgj the methods differ only in the constant they pass. A getter and the
// adder of the same name must use the same constant, or the importer would look up one category
// and add to another.
TSFRowItem* TFileDataHelperForZtb::Ztb_GetZlJeFl(TSFRowItem* parent)
{
    return FFileData.QtXmImp()->FindFl(parent, qxlZlJe);
}

TSFRowItem* TFileDataHelperForZtb::Ztb_GetZgjXxFl(TSFRowItem* parent)
{
    return FFileData.QtXmImp()->FindFl(parent, qxlZgjXx);
}

TSFRowItem* TFileDataHelperForZtb::Ztb_GetJrgFl(TSFRowItem* parent)
{
    return FFileData.QtXmImp()->FindFl(parent, qxlJrg);
}

TSFRowItem* TFileDataHelperForZtb::Ztb_GetZcbFwfFl(TSFRowItem* parent)
{
    return FFileData.QtXmImp()->FindFl(parent, qxlZcbFwf);
}

TSFRowItem* TFileDataHelperForZtb::Ztb_GetDlbjFl(TSFRowItem* parent)
{
    return FFileData.QtXmImp()->FindFl(parent, qxlDlBj);
}

TSFRowItem* TFileDataHelperForZtb::Ztb_NewZlJe(TSFRowItem* parent)
{
    return FFileData.QtXmImp()->AddMx(parent, qxlZlJe, {});
}

TSFRowItem* TFileDataHelperForZtb::Ztb_NewZcbFwf(TSFRowItem* parent)
{
    return FFileData.QtXmImp()->AddMx(parent, qxlZcbFwf, {});
}

TSFRowItem* TFileDataHelperForZtb::Ztb_NewJrg(TSFRowItem* parent)
{
    return FFileData.QtXmImp()->AddMx(parent, qxlJrg, {});
}

TSFRowItem* TFileDataHelperForZtb::Ztb_GetZyGcZgjFl(TSFRowItem* parent)
{
    return FFileData.QtXmImp()->FindFl(parent, zxlZyGcZgj);
}

TSFRowItem* TFileDataHelperForZtb::Ztb_GetClZgjFl(TSFRowItem* parent)
{
    return FFileData.QtXmImp()->FindFl(parent, zxlClZgj);
}

TSFRowItem* TFileDataHelperForZtb::Ztb_NewZyGcZgj(TSFRowItem* parent)
{
    return FFileData.QtXmImp()->AddMx(parent, zxlZyGcZgj, {});
}

TSFRowItem* TFileDataHelperForZtb::Ztb_NewClZgj(TSFRowItem* parent)
{
    return FFileData.QtXmImp()->AddMx(parent, zxlClZgj, {});
}

// Mind the order: the destination comes first here, but CopyChildren is given the source first.
void TFileDataHelperForZtb::Ztb_CloneZjXx(TSFRowItem* destQd, TSFRowItem* sourceQd)
{
    FFileData.QdImp()->CopyChildren(sourceQd, destQd, true);
}

TSFRowItem* TFileDataHelperForZtb::Ztb_AddFyXmZx(TSFRowItem* fyXm)
{
    return fyXm ? fyXm->Add(FFileData.Class(ClassId::FyXm), true) : nullptr;
}

// Finds or builds the resource that a price row describes and returns its number. The row is
// copied into a key (name, specification, unit, price, kind, marks), which the builder then
// matches. Rows of class ZyRcjMx have their own field names and take their tender number from
// RcjBm, so zbBh is ignored for them. The result is empty when the row, the builder, the key or
// the resource is missing.
QString TFileDataHelperForZtb::Ztb_GetZgjClBh(TSFRowItem* from, const QString& zbBh, bool forceNew)
{
    const std::shared_ptr<IGljBuilder>& builder = FFileData.GljBuilder();
    if (!from || !builder)
        return {};
    IGljKeyInfoPtr key;
    if (!builder->BuildKeyInfo(key) || !key)
        return {};
    // A field that the row's class does not have reads as empty text, or as 0 in the lambda below,
    // so rows of differing classes can share this code.
    const auto text = [from](const char* name) {
        TSFRowField* field = from->GetFieldByName(QString::fromLatin1(name));
        return field ? from->GetPropAsString(field) : QString();
    };
    const auto number = [from](const char* name) {
        TSFRowField* field = from->GetFieldByName(QString::fromLatin1(name));
        return field ? from->GetPropAsFloat(field) : 0.0;
    };
    const bool zyRcj = from->ClassDef()->DefName() == QStringLiteral("ZyRcjMx");
    if (zyRcj) {
        key->SetMc(text("RcjMc"));
        key->SetGg(text("RcjGg"));
        key->SetDw(text("RcjDw"));
        key->SetSrDj(number("RcjDj"));
        key->SetFbCgFs(fcfNone);
        key->SetFbCgr(fcNone);
    } else {
        key->SetMc(text("Mc"));
        key->SetGg(text("Gg"));
        key->SetDw(text("Dw"));
        key->SetSrDj(number("Dj"));
        key->SetFbCgFs(FbCgFsOfName(text("FbCgFs")));
        key->SetFbCgr(FbCgrOfName(text("FbCgr")));
    }
    TSFRowField* lbField = from->GetFieldByName(QStringLiteral("RcjLb"));
    const QString lb = lbField ? from->GetPropAsString(lbField) : QString();
    // A row without the RcjLb field counts as material. A category not named in either branch
    // keeps the marks and kind that BuildKeyInfo gave the key.
    if (!lbField || lb == QStringLiteral("材料") || lb == QStringLiteral("主材")
        || lb == QStringLiteral("设备")) {
        key->SetMark(TGljMarks {gmZbCl, gmZyCl});
        key->SetKind(lb == QStringLiteral("设备") ? dgkSb : dgkCl);
    } else if (lb == QStringLiteral("机械")) {
        key->SetMark(TGljMarks {gmZyCl, gmZbJx});
        key->SetKind(dgkJx);
    }
    // Relies on the kind set above. The order of the two tests matters: a machine from a ZyRcjMx
    // row gets zbclkYqTgDjFx first, and the zero-price test then leaves it alone instead of
    // overwriting it.
    if (IsSlQdZtbVer(FFileData.SpecialZtbVer())) {
        if (key->Kind() == dgkJx && zyRcj)
            key->SetZbClKind(zbclkYqTgDjFx);
        if (key->SrDj() == 0 && key->ZbClKind() != zbclkYqTgDjFx)
            key->SetZbClKind(zbclkYqTgDj);
    }
    QStringList pieces;
    const QString rcjBm = zyRcj ? text("RcjBm") : QString();
    if (zyRcj) {
        // "|" and blanks separate the pieces; double quotes group them.
        QString piece;
        bool quoted = false;
        // With A1|"x y" 3 the bar ends A1, the blank inside the quotes is kept, and the blank
        // after them ends the second piece, giving A1, x y and 3. The quotes themselves are
        // dropped, and two separators in a row give an empty piece.
        for (QChar c : rcjBm) {
            if (c == u'"') {
                quoted = !quoted;
            } else if (!quoted && (c == u'|' || c == u' ')) {
                pieces << piece;
                piece.clear();
            } else {
                piece += c;
            }
        }
        pieces << piece;
        // Padding to three lets the code below index pieces 0 to 2 whatever the text holds; an
        // empty text yields three empty pieces.
        while (pieces.size() < 3)
            pieces << QString();
        key->SetZbBh(rcjBm);
        // The prefix follows the marks set above: a first piece A1 becomes _ZBCLA1 for a key
        // marked gmZbCl and _ZBJXA1 otherwise.
        if (key->ZbClKind() != zbclkZgDj)
            key->SetOrigBh((key->Mark().Contains(gmZbCl) ? QStringLiteral("_ZBCL") : QStringLiteral("_ZBJX"))
                + pieces[0]);
    } else {
        key->SetZbBh(zbBh);
    }
    TSFRowItem* glj = builder->FindAndBuild(*key, false, forceNew);
    if (!glj)
        return {};
    const QString bh = glj->GetPropAsString(FFileData.Fields().Glj.Bh);
    if (zyRcj) {
        TSFDataSet& ds = FFileData.sdFile();
        // When the row cannot be edited these three fields stay as they are, but the number is
        // still returned.
        if (ds.Edit(glj)) {
            glj->SetPropAsString(FFileData.Fields().Glj.ZbBh, rcjBm);
            glj->SetPropAsString(FFileData.Fields().Glj.SysGljBh, pieces[1]);
            glj->SetPropAsString(FFileData.Fields().Glj.GljFl, ZgjClMcOfNo(pieces[2]));
            ds.Post();
        }
    }
    return bh;
}

// ---- BIM imports and the exports: the importers' and exporters' own entries. Their exceptions
// pass on to the caller.

bool TFileDataHelperForZtb::Ztb_ImportBim(const QString& from, QString& hintMsg)
{
    // Cleared here because this path does not go through DoImportZtb; otherwise a miss reported by
    // an earlier import would silence the warning in this one.
    FQdLibraryMissReported = false;
    return TBimImporter::ImportZbFile(from, FFileData, hintMsg);
}

bool TFileDataHelperForZtb::Ztb_ImportBimPatch(const QString& from, TSFRowItem* des, QString& hintMsg)
{
    FQdLibraryMissReported = false;
    return TBimImporter::ImportPatchFile(from, FFileData, des, hintMsg);
}

bool TFileDataHelperForZtb::Ztb_ImportBimJdBl(const QString& from, QString& hintMsg)
{
    return TBimImporter::ImportProcFile(from, FFileData, hintMsg);
}

bool TFileDataHelperForZtb::Ztb_ImportBimGcBg(const QString& from, QString& hintMsg)
{
    return TBimImporter::ImportGcBgFile(from, FFileData, hintMsg);
}

// Builds the request, runs the indicator around the export and turns the writer's percentages into
// steps per file. An empty set of kinds returns false before the indicator starts.
bool TFileDataHelperForZtb::Ztb_Export(const QString& to, TZtbExportKinds kinds, QString& hintMsg)
{
    hintMsg.clear();
    TZtbExportRequest request;
    request.To = to;
    // The fixed order of this list decides the order in Kinds, and the captions below are taken by
    // position from it.
    for (TZtbExportKind kind : {zpkZb, zpkTb, zpkZgXj})
        if (kinds.Contains(kind))
            request.Kinds.push_back(kind);
    if (request.Kinds.empty())
        return false;
    // Each file written: its caption, the position raised by 5 past where the building left it,
    // then the writer's progress up to 100. The indicator ends also when the export fails.
    TBizProgress progress(ztb_helper::ProgressOf(FFileData));
    const auto caption = [](TZtbExportKind kind) {
        const char16_t* name = kind == zpkZb ? u"招标" : kind == zpkTb ? u"投标" : u"最高限价";
        return QStringLiteral("导出 ") + QString::fromUtf16(name) + QStringLiteral("文件");
    };
    progress.Begin(caption(request.Kinds.front()));
    auto end = qScopeGuard([&] { progress.End(); });
    // Each file's base is computed from this one value, so the bases do not add up from file to
    // file.
    const int built = progress.Value();
    // A file starts with the first report, and whenever the percentage falls back.
    size_t file = 0;
    int last = -1;
    request.OnWriteProgress = [&](int percent) {
        // Reports of 0, 60, 100, 0, 50 start the first file at the first 0 and the second at the
        // other 0, since 0 is less than 100. The size test keeps a further fall from reading past
        // the end of Kinds.
        if ((last < 0 || percent < last) && file < request.Kinds.size()) {
            progress.StepName(caption(request.Kinds[file++]));
            progress.Value(built + 5);
            // Set before DoWriteProgress runs below, which scales this file's percentages from it.
            FOrigProgress = progress.Value();
        }
        last = percent;
        DoWriteProgress(percent);
    };
    // The identifiers generated by this call live exactly as long as it.
    TZtbExportContext context;
    return ZtbExportFiles(FFileData, request, context, hintMsg);
}

bool TFileDataHelperForZtb::Ztb_ExportBim(const QString& to, QString& hintMsg)
{
    return ExportBimFile(FFileData, to, hintMsg);
}

} // namespace exchange
