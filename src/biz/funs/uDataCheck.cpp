// One check run: the walk through the project and the rules of the project structure.
#include "uDataCheck.h"

#include "uCalcBase.h"
#include "uCheckRules.h"
#include "uDataChecker.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Bills.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDatahandle.h"
#include "uQdBhCheck.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QTextStream>
#include <cmath>
#include <algorithm>
#include <map>
#include <tuple>

using file_schema::ClassId;
using namespace check_rows;

namespace data_check {

// The shortest decimal text of a number.
QString ShortText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

bool SameValue(double a, double b)
{
    return a == b || std::round(a * 100) == std::round(b * 100);
}

double RoundTo(double value, int decimals)
{
    // Scales up, rounds and scales back: 12.346 at two decimals becomes 1234.6, then 1235, then
    // 12.35. std::round takes a halfway product away from zero.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// The rate field of a template's rate row times 100; false when the row or field is missing.
bool TemplateRate(TSFRowItem* fyMbb, TSFRowField* flbField, const QString& name, double& rate)
{
    TSFRowItem* flb = Agg(fyMbb, flbField);
    TSFRowField* field = flb ? flb->GetFieldByName(name) : nullptr;
    if (!field)
        return false;
    // The template holds the rate as a fraction, and the factor makes it a percentage, so 0.05 is
    // returned as 5. Callers compare it with rates written before a percent sign. On the false
    // return above, rate keeps the caller's value.
    rate = flb->GetPropAsFloat(field) * 100;
    return true;
}

// The number written just before position `end` (exclusive) of `text`, blanks skipped.
bool NumberBefore(const QString& text, qsizetype end, double& value)
{
    qsizetype stop = end;
    while (stop > 0 && text.at(stop - 1).isSpace())
        --stop;
    qsizetype start = stop;
    // Reads backwards over digits and points, so with end at the percent sign of "2.5 %" the blank
    // is skipped and 2.5 is found. A sign is not part of the run: "-3%" gives 3. A run that is no
    // number, such as "1.2.3", ends in a false return through ok.
    while (start > 0 && (text.at(start - 1).isDigit() || text.at(start - 1) == u'.'))
        --start;
    if (start == stop)
        return false;
    bool ok = false;
    value = QLocale::c().toDouble(text.mid(start, stop - start), &ok);
    return ok;
}

// The last number written after a "*" and before a "%".
bool LastStarPercent(const QString& text, double& value)
{
    bool found = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'%')
            continue;
        double v = 0;
        qsizetype stop = i;
        while (stop > 0 && text.at(stop - 1).isSpace())
            --stop;
        qsizetype start = stop;
        while (start > 0 && (text.at(start - 1).isDigit() || text.at(start - 1) == u'.'))
            --start;
        qsizetype star = start;
        while (star > 0 && text.at(star - 1).isSpace())
            --star;
        // The number must touch both signs, blanks aside. In "A*12%+B*3.5 %" the result is 3.5,
        // because a later match overwrites an earlier one; in "A*12%+8%" it stays 12, because the
        // 8 follows a plus sign and not a star.
        if (start < stop && star > 0 && text.at(star - 1) == u'*' && NumberBefore(text, i, v)) {
            value = v;
            found = true;
        }
    }
    return found;
}

// The bills below a row as FillAllQdRows lists them.
std::vector<TSFRowItem*> AllQdRows(TdmlFileData& fd, TSFRowItem* row)
{
    TSFRowItems list;
    FillAllQdRows(fd, row, list);
    std::vector<TSFRowItem*> rows;
    rows.reserve(size_t(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        rows.push_back(static_cast<TSFRowItem*>(list[i]));
    return rows;
}

// Every row of class `id` below `row`, depth first.
void CollectOf(TdmlFileData& fd, TSFRowItem* row, ClassId id, std::vector<TSFRowItem*>& rows)
{
    if (!row)
        return;
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (IsOf(fd, child, id))
            rows.push_back(child);
        // The descent goes on below a matching row as well, so rows of the class nested in one
        // another are all collected, the outer one first.
        CollectOf(fd, child, id, rows);
    }
}

// Searches depth first: the whole subtree of one child is looked through before the next sibling,
// so a deep match under the first child wins over a direct match in second place. A null row or no
// match gives null.
TSFRowItem* FirstOf(TdmlFileData& fd, TSFRowItem* row, ClassId id)
{
    if (!row)
        return nullptr;
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (IsOf(fd, child, id))
            return child;
        if (TSFRowItem* found = FirstOf(fd, child, id))
            return found;
    }
    return nullptr;
}

// Looks at direct children only, unlike FirstOf. A null row gives null, which lets callers chain
// lookups without testing each step, as CheckAwFl does from single project to unit to measures.
TSFRowItem* ChildOf(TdmlFileData& fd, TSFRowItem* row, ClassId id)
{
    for (int i = 0; row && i < row->Count(); ++i)
        if (IsOf(fd, row->GetChildren(i), id))
            return row->GetChildren(i);
    return nullptr;
}

// Whether a non-blank bill lies anywhere below `row` (blank rows are not descended).
bool HasBillBelow(TdmlFileData& fd, TSFRowItem* row)
{
    for (int i = 0; row && i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (IsBlank(child))
            continue;
        if (IsOf(fd, child, ClassId::Qd) || HasBillBelow(fd, child))
            return true;
    }
    return false;
}

bool HasNonBlankChild(TSFRowItem* row)
{
    for (int i = 0; row && i < row->Count(); ++i)
        if (!IsBlank(row->GetChildren(i)))
            return true;
    return false;
}

// The label a row adds to the path of a finding below it, as the walk names it; empty for rows
// the walk passes without a label (lists, aggregates).
QString DiagnosticLabel(TFileDataHandler& fd, TSFRowItem* row, TSFRowItem* top)
{
    const file_schema::TFields& f = fd.Fields();
    auto codeAndName = [](const QString& code, const QString& name) {
        if (code.isEmpty())
            return name;
        return name.isEmpty() ? code : code + u' ' + name;
    };
    if (IsOf(fd, row, ClassId::DxGc)) {
        TSFRowItem* group = row->SFParent();
        int singles = 0;
        // Single projects are counted only when the parent is the row the check began at.
        // Otherwise singles stays 0 and the row's own name is used. The fixed label for exactly
        // one single project is the same that CheckQtGc puts in its paths, so calculation findings
        // and rule findings name the same place alike.
        for (int i = 0; group == top && i < group->Count(); ++i)
            singles += IsOf(fd, group->GetChildren(i), ClassId::DxGc) ? 1 : 0;
        return singles == 1 ? QStringLiteral("单项部分") : Str(row, f.DxGc.Mc);
    }
    if (IsOf(fd, row, ClassId::DwGc))
        return Str(row, f.DwGc.Mc);
    if (IsOf(fd, row, ClassId::FbFx))
        return IsQdMode(fd) ? QStringLiteral("分部分项") : QStringLiteral("预算书");
    // A division whose name is empty or only blanks still gets a general label, so its level does
    // not vanish from the path.
    if (IsOf(fd, row, ClassId::Fb))
        return Str(row, f.Fb.Mc).trimmed().isEmpty() ? QStringLiteral("分部") : Str(row, f.Fb.Mc);
    if (IsOf(fd, row, ClassId::Qd))
        return codeAndName(Str(row, f.Qd.Bh), Str(row, f.Qd.Mc));
    if (IsOf(fd, row, ClassId::De))
        return codeAndName(Str(row, f.De.Bh), Str(row, f.De.Mc));
    if (IsOf(fd, row, ClassId::FxGlj))
        return codeAndName(Str(row, f.FxGlj.Bh), Str(row, f.FxGlj.Mc));
    if (IsOf(fd, row, ClassId::DjCs))
        return QStringLiteral("单价措施");
    if (IsOf(fd, row, ClassId::QtXm))
        return QStringLiteral("其他项目");
    if (IsOf(fd, row, ClassId::ZjCsFl))
        return Str(row, f.ZjCsFl.Mc);
    if (IsOf(fd, row, ClassId::ZjCsXm))
        return Str(row, f.ZjCsXm.Bh).isEmpty() ? Str(row, f.ZjCsXm.Mc) : Str(row, f.ZjCsXm.Bh);
    if (IsOf(fd, row, ClassId::FyMbb))
        return Str(row, f.FyMbb.Mc);
    if (IsOf(fd, row, ClassId::FyXm))
        return Str(row, f.FyXm.Mc);
    if (IsOf(fd, row, ClassId::Fyh))
        return Str(row, f.Fyh.Mc).isEmpty() ? Str(row, f.Fyh.Bh) : Str(row, f.Fyh.Mc);
    return {};
}

} // namespace data_check

using namespace data_check;

TDataCheck::TDataCheck(TFileDataHandler& fileData, IDataChecker& checker, TCheckWorkKind workKind,
    TCheckResults& results, const TCheckProgressEvent& progress, bool forQtHy, const TCheckOptions& options)
    : TFileDataImpBase(fileData)
    , FChecker(checker)
    , FWorkKind(workKind)
    , FCheckResults(results)
    , FProgressEvent(progress)
    , FForQtHy(forQtHy)
    , FCheckOptions(options)
{
    // The file's modes are read once here and steer the whole run; a change of mode in the file
    // data afterwards is not noticed by this object.
    FQdMode = IsQdMode(fileData);
    FGl = IsGlQdFile(fileData);
    FQd13 = IsQdGf13(fileData);
    FSlZtb = IsSlQdZtb(fileData);
    FSlFile = IsSlQdFile(fileData);
    FQtHyFile = IsQtHy(fileData);
}

TDataCheck::~TDataCheck() = default;

void TDataCheck::BuildQdBhIndex()
{
    // A new index replaces an earlier one, and InitData must follow the construction at once so
    // that the member never holds an unfilled index after this call.
    FQdBhCheck = std::make_unique<TQdBhCheck>(FFileData);
    FQdBhCheck->InitData();
}

void TDataCheck::BuildGuidIndex()
{
    FGuidCheck = std::make_unique<TGuidCheck>(FFileData);
    FGuidCheck->InitData();
}

bool TDataCheck::IsZbFileKind() const
{
    return GetWorkKind(FFileData) == fwkZb;
}

bool TDataCheck::IsTbFileKind() const
{
    return GetWorkKind(FFileData) == fwkTb;
}

bool TDataCheck::Option(const char* key) const
{
    // A key that was not set reads as false, so a rule behind an option stays off until the caller
    // turns it on.
    return FCheckOptions.value(QString::fromLatin1(key), false);
}

void TDataCheck::Add(TSFRowItem* row, TCheckResultKind kind, const QString& msg, const QString& path, bool counted)
{
    FCheckResults.push_back({row, kind, msg, path});
    // FCount is what Check returns, and uncounted findings appear in the result list without
    // raising it. The flag is separate from the kind: some hints count, such as a missing resource
    // price, and some errors do not, such as a division list without bills. A null row is used for
    // findings that concern the run and not a row.
    if (counted)
        ++FCount;
}

// Reports progress and tells the caller whether to go on. Loops must stop on false. Once
// FCancelled is set the event is not raised again, and nothing here clears it.
bool TDataCheck::Checkpoint(const QString& path, int index, int count)
{
    if (FCancelled)
        return false;
    if (count > 0) {
        const int step = (index + 1) * 100 / count;
        // Each call moves the percentage by a share of what is still left, so nested loops can
        // report on their own scale and the value does not fall. At 50 percent, index 0 of 4 gives
        // step 25 and 50 + 25 * 50 / 100 = 62 in whole numbers. The limit of 100 holds the upper
        // end, and a count of 0 leaves the percentage unchanged.
        FPercent = uint16_t(std::min(100, FPercent + step * (100 - FPercent) / 100));
    }
    if (FProgressEvent) {
        bool cancel = false;
        FProgressEvent(path, FPercent, FCheckResults, cancel);
        // Once asked to stop, every loop of the run stops.
        if (cancel)
            FCancelled = true;
    }
    return !FCancelled;
}

void TDataCheck::LoadInvalidChars()
{
    if (FInvalidChars)
        return;
    // The list is created before the file is opened. With a missing file it stays empty but
    // present, so the hint below is given once per object and CheckInvalidChars can still walk the
    // list.
    FInvalidChars.emplace();
    ISysService* sys = FFileData.SysService().get();
    const QString name = sys ? sys->GetConfigFileName(QStringLiteral("InvalidCharList.txt")) : QString();
    QFile file(name);
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Add(nullptr, crkHint, QStringLiteral("未找到特殊字符列表InvalidCharList.txt, 未检查名称中的特殊字符"), {}, false);
        return;
    }
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Every character of a line is an entry of its own, so the file may hold one per line or
        // many in a row. A blank in a line becomes an entry too, while readLine drops the line
        // ends.
        for (QChar c : line)
            FInvalidChars->append(QString(c));
    }
}

QString TDataCheck::CheckInvalidChars(const QString& str)
{
    LoadInvalidChars();
    // The result holds the listed characters that occur in the text, in the order of the list and
    // not of the text; empty means that none was found.
    QString found;
    for (const QString& c : *FInvalidChars)
        if (str.contains(c))
            found += c;
    return found;
}

// ---- dispatch

int TDataCheck::Check(TSFRowItem* row)
{
    // The class of the starting row picks the entry into the walk, and the paths of the findings
    // begin there, which is why most calls pass an empty path.
    if (!row)
        return 0;
    TFileDataHandler& fd = FFileData;
    const file_schema::TFields& f = fd.Fields();
    if (IsOf(fd, row, ClassId::GcGkXm))
        CheckGcGkXm(row, {}, false);
    else if (IsOf(fd, row, ClassId::GcGkLb))
        CheckGcGkLb(row, {});
    else if (IsOf(fd, row, ClassId::Qd))
        CheckAsQd(row, {});
    else if (IsOf(fd, row, ClassId::De))
        CheckDe(row, {});
    else if (IsOf(fd, row, ClassId::FxGlj))
        CheckFxGlj(row, {});
    else if (IsOf(fd, row, ClassId::Fb))
        CheckFb(row, {});
    else if (IsOf(fd, row, ClassId::FbFx))
        CheckFbFx(row, {});
    else if (IsOf(fd, row, ClassId::ZjCsXm))
        CheckZjCsXm(row, {});
    else if (IsOf(fd, row, ClassId::ZjCsFl))
        CheckZjCsFl(row, {});
    else if (IsOf(fd, row, ClassId::ZjCs)) {
        for (int i = 0; i < row->Count() && !FCancelled; ++i) {
            CheckZjCsFl(row->GetChildren(i), {});
            if (!Checkpoint({}, i, row->Count()))
                break;
        }
    } else if (IsOf(fd, row, ClassId::DjCs))
        CheckList(row, QStringLiteral("单价措施"));
    else if (IsOf(fd, row, ClassId::Cs))
        CheckCs(row, {});
    else if (IsOf(fd, row, ClassId::DwGc)) {
        // The last argument marks this row as the start of the check. CheckDxGc passes false for
        // its units, so the comparisons across a whole subtree run once, at the level that was
        // asked for.
        CheckDwGc(row, {}, true);
        CheckGljHzPrices(Agg(row, f.DwGc.GljHz));
        if (FGl) {
            if (IsZbOrTbFile(fd))
                CheckDwGcIsNameRepeated(row);
        } else
            CheckHasDiffSjFlz(row);
    } else if (IsOf(fd, row, ClassId::DxGc)) {
        CheckDxGc(row, {}, true);
        CheckGljHzPrices(Agg(row, f.DxGc.GljHz));
        if (FGl) {
            if (IsZbOrTbFile(fd)) {
                CheckDxGcIsNameRepeated(row);
                CheckFirstRepeatedDwGc(row);
            }
        } else
            CheckHasDiffSjFlz(row);
    } else {
        CheckQtGc(row);
        CheckGljHzPrices(Agg(row, f.QtGc.GljHz));
        if (FGl) {
            if (IsZbOrTbFile(fd)) {
                QSet<QString> names;
                for (int i = 0; i < row->Count(); ++i) {
                    TSFRowItem* dxGc = row->GetChildren(i);
                    if (!IsOf(fd, dxGc, ClassId::DxGc))
                        continue;
                    const QString mc = Str(dxGc, f.DxGc.Mc);
                    // The first row with a name goes unreported and each later one is: the names
                    // A, B, A, A give two findings, on the third and the fourth row.
                    if (names.contains(mc))
                        Add(dxGc, crUnabled, QStringLiteral("单项工程名称重复"), mc, true);
                    names.insert(mc);
                    CheckFirstRepeatedDwGc(dxGc);
                }
            }
        } else
            CheckHasDiffSjFlz(row);
    }
    // These two look at the whole starting row again after the rules of its class, and a cancelled
    // run leaves them out.
    if (!FCancelled)
        CheckFileChars(row);
    if (!FCancelled)
        CheckCalcDiagnostics(row);
    // The count includes whatever this object counted before, since nothing in this method sets it
    // back to zero.
    return FCount;
}

// ---- the calculation's own findings

// The labels from below `top` down to `row`, as the findings name a row.
static QString FindingPath(TFileDataHandler& fd, TSFRowItem* row, TSFRowItem* top)
{
    QStringList labels;
    // Climbs from the row to its parents and prepends, so the outermost label ends up first. The
    // top row itself adds nothing, and rows with an empty label are skipped without leaving an
    // empty part between two backslashes.
    for (TSBaseRowItem* node = row; node && node != top; node = node->ParentObj()) {
        const QString label = DiagnosticLabel(fd, static_cast<TSFRowItem*>(node), top);
        if (!label.isEmpty())
            labels.prepend(label);
    }
    return labels.join(u'\\');
}

QString TDataCheck::RowPath(TSFRowItem* row, TSFRowItem* top)
{
    return FindingPath(FFileData, row, top);
}

std::vector<TCalcDiagnosticFinding> CalcDiagnosticFindings(TFileDataHandler& fd, TSFRowItem* top)
{
    std::vector<TCalcDiagnosticFinding> found;
    if (!top)
        return found;
    const int64_t topId = top->Id64();
    for (const TCalcDiagnostic& entry : fd.CalcDiagnostics().Entries()) {
        // An entry belongs to the check when it was recorded for the top row itself or when the
        // top row is among the ancestors stored with it.
        if (entry.RowId != topId
            && std::find(entry.AncestorIds.begin(), entry.AncestorIds.end(), topId) == entry.AncestorIds.end())
            continue;
        // Entries keep ids and not row pointers, so a row that can no longer be found by its id is
        // dropped here instead of being touched.
        TSFRowItem* failed = fd.sdFile().ObjectById64(entry.RowId);
        if (!failed)
            continue;
        const QString path = FindingPath(fd, failed, top);
        // A missing fee template is no formula error: it becomes a hint with its own text, while
        // other entries name the formula and the reason. CheckCalcDiagnostics counts only findings
        // of the error kind, so this hint does not raise the result.
        if (entry.Item == NoFyMbText)
            found.push_back({failed, path, NoFyMbText, crkHint});
        else
            found.push_back({failed, path, QStringLiteral("计算式[%1]有误: %2").arg(entry.Item, entry.Reason)});
    }
    // The list keeps no order of its own; the findings go by path and message.
    std::sort(found.begin(), found.end(), [](const TCalcDiagnosticFinding& a, const TCalcDiagnosticFinding& b) {
        return std::tie(a.Path, a.Msg) < std::tie(b.Path, b.Msg);
    });
    return found;
}

void TDataCheck::CheckCalcDiagnostics(TSFRowItem* row)
{
    for (const TCalcDiagnosticFinding& item : CalcDiagnosticFindings(FFileData, row))
        Add(item.Row, item.Kind, item.Msg, item.Path, item.Kind == crkError);
}

// ---- the walks

void TDataCheck::CheckQtGc(TSFRowItem* qtGc)
{
    TFileDataHandler& fd = FFileData;
    if (!IsOf(fd, qtGc, ClassId::QtGc))
        return;
    const file_schema::TQtGcFields& q = fd.Fields().QtGc;
    TSFRowItem* fyMb = Agg(qtGc, q.FyMb);
    if (!FGl) {
        if (TSFRowItem* gcGk = Agg(qtGc, q.GcGk)) {
            for (int i = 0; i < gcGk->Count(); ++i) {
                TSFRowItem* lb = gcGk->GetChildren(i);
                if (!IsOf(fd, lb, ClassId::GcGkLb))
                    continue;
                const int kind = Int(lb, fd.Fields().GcGkLb.Lb);
                // Categories 1 to 4 are tied to certain kinds of run, and a category with another
                // number is checked in any run. This filter works only on the way down from the
                // project group; a category checked directly by Check is not filtered.
                const bool applies = kind == 1 || kind == 2 ? IsZbOrKzjRun()
                    : kind == 3                             ? IsKzjRun()
                    : kind == 4                             ? IsTbRun()
                                                            : true;
                if (applies)
                    CheckGcGkLb(lb, QStringLiteral("工程概况"));
            }
        }
        // What remains after the single projects' amounts are taken off is the share held at group
        // level. With 100 here and 60 and 40 below, nothing remains and CheckGfCancelled stays
        // silent; with 60 and 30 the remaining 10 is reported here, and the rest is judged by
        // CheckDxGc at its own level.
        double amount = Num(qtGc, q.GfFyHj_);
        for (int i = 0; i < qtGc->Count(); ++i)
            if (TSFRowItem* dxGc = qtGc->GetChildren(i); IsOf(fd, dxGc, ClassId::DxGc))
                amount -= Num(dxGc, fd.Fields().DxGc.GfFyHj_);
        CheckGfCancelled(fyMb, amount, {});
    }
    if (GetJjGf(fd) == jgk13Qd) {
        if (!FGl)
            CheckZhDjKind(fyMb);
        CheckFyMb(fyMb, Agg(qtGc, q.Gf), Agg(qtGc, q.Sj), {});
        if (IsTbOrKzjRun() && !GetOnlyDwGc(fd))
            CheckNoAnyTrunc(qtGc);
    }
    if (!Checkpoint({}, 0, 1))
        return;
    if (FQdMode) {
        if (!FGl) {
            CheckAwFl(qtGc);
            CheckCs(Agg(qtGc, q.Cs), {});
            if (!Checkpoint({}, 0, 1))
                return;
        }
        if (TSFRowItem* qtXm = Agg(qtGc, q.QtXm)) {
            CheckQtXm(qtXm, {});
            if (!Checkpoint({}, 0, 1))
                return;
        }
        // The flag is true because Check enters this method only for its starting row, never from
        // another walk.
        CheckBillRepeats(qtGc, true);
    }
    CheckGljRepeats(qtGc, true);
    std::vector<TSFRowItem*> dxGcs;
    for (int i = 0; i < qtGc->Count(); ++i)
        if (IsOf(fd, qtGc->GetChildren(i), ClassId::DxGc))
            dxGcs.push_back(qtGc->GetChildren(i));
    for (size_t i = 0; i < dxGcs.size() && !FCancelled; ++i) {
        // A sole single project is shown under a fixed label instead of its name. DiagnosticLabel
        // follows the same rule, and the two must change together, or one place would appear under
        // two paths.
        const QString path = dxGcs.size() == 1 ? QStringLiteral("单项部分") : Str(dxGcs[i], fd.Fields().DxGc.Mc);
        CheckDxGc(dxGcs[i], path, false);
        if (!Checkpoint(path, int(i), int(dxGcs.size())))
            break;
    }
}

void TDataCheck::CheckBillRepeats(TSFRowItem* row, bool top)
{
    // The comparison covers the bills at any depth below the row, so repeating it for the single
    // projects and units underneath would report the same bills again. The two rules exclude each
    // other: repeated codes belong to one kind of run, differing prices to the other kinds and
    // only on request.
    if (!top || FCancelled)
        return;
    if (IsZbRun())
        CheckRepeatedQdBh(row);
    else if (IsTbOrKzjRun() && Option("NeedCheckDiffDjOfSameQd"))
        CheckSameQdDj(row);
}

void TDataCheck::CheckGljRepeats(TSFRowItem* gcRow, bool top)
{
    // As with the bills, only the starting row compares its resources. Price and unit are separate
    // options, so one row can receive both findings.
    if (!top || FCancelled)
        return;
    if (Option("NeedCheckDiffDjOfSameGlj"))
        CheckSameGljDj(gcRow);
    if (Option("NeedCheckDiffDwOfSameGlj"))
        CheckSameGljDw(gcRow);
}

void TDataCheck::CheckDxGc(TSFRowItem* dxGc, const QString& path, bool top)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TDxGcFields& x = fd.Fields().DxGc;
    if (FQdMode) {
        TSFRowItem* fyMb = Agg(dxGc, x.FyMb);
        if (!FGl) {
            if (top)
                CheckZhDjKind(fyMb);
            // The same reckoning as for the project group, one level down: the units' amounts are
            // taken off, and only what the single project holds itself is judged here.
            double amount = Num(dxGc, x.GfFyHj_);
            for (int i = 0; i < dxGc->Count(); ++i)
                if (TSFRowItem* dwGc = dxGc->GetChildren(i); IsOf(fd, dwGc, ClassId::DwGc))
                    amount -= Num(dwGc, fd.Fields().DwGc.GfFy_);
            CheckGfCancelled(fyMb, amount, path);
        }
        CheckFyMb(fyMb, Agg(dxGc, x.Gf), Agg(dxGc, x.Sj), path);
        CheckCs(Agg(dxGc, x.Cs), path);
        if (!Checkpoint(path, 0, 1))
            return;
        CheckQtXm(Agg(dxGc, x.QtXm), path);
        if (!Checkpoint(path, 0, 1))
            return;
        CheckBillRepeats(dxGc, top);
    }
    CheckGljRepeats(dxGc, top);
    std::vector<TSFRowItem*> units;
    for (int i = 0; i < dxGc->Count(); ++i)
        if (IsOf(fd, dxGc->GetChildren(i), ClassId::DwGc))
            units.push_back(dxGc->GetChildren(i));
    // This is a hint without count; the loop below then has nothing to do.
    if (units.empty())
        Add(dxGc, crkHint, QStringLiteral("单项下没有单位工程"), path, false);
    for (size_t i = 0; i < units.size() && !FCancelled; ++i) {
        const QString unitPath = JoinPath(path, Str(units[i], fd.Fields().DwGc.Mc));
        CheckDwGc(units[i], unitPath, false);
        if (!Checkpoint(unitPath, int(i), int(units.size())))
            break;
    }
}

void TDataCheck::CheckDwGc(TSFRowItem* dwGc, const QString& path, bool top)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TDwGcFields& w = fd.Fields().DwGc;
    TSFRowItem* fyMb = Agg(dwGc, w.FyMb);
    if (FQdMode && !FGl && !FQd13) {
        if (top)
            CheckZhDjKind(fyMb);
        CheckGfCancelled(fyMb, Num(dwGc, w.GfFy_), path);
    }
    CheckFyMb(fyMb, Agg(dwGc, w.Gf), Agg(dwGc, w.Sj), path);
    // A unit project without its division list (or, in bill mode, its other items) cannot be
    // checked further; the finding names it and the run goes on with the next project.
    TSFRowItem* fbFx = ChildOf(fd, dwGc, ClassId::FbFx);
    if (!fbFx) {
        Add(dwGc, crkError, QStringLiteral("单位工程[%1]缺少分部分项, 无法检查").arg(Str(dwGc, w.Mc)), path, true);
        return;
    }
    CheckFbFx(fbFx, path);
    if (!Checkpoint(path, 0, 1))
        return;
    if (FSlFile) {
        CheckSlSb(Agg(dwGc, w.SlSb), path);
        if (!Checkpoint(path, 0, 1))
            return;
    }
    // Measures are optional: a unit without them gives no finding, unlike the division list above
    // and the other items below.
    if (TSFRowItem* cs = ChildOf(fd, dwGc, ClassId::Cs))
        CheckCs(cs, path);
    if (FQdMode) {
        TSFRowItem* qtXm = ChildOf(fd, dwGc, ClassId::QtXm);
        if (!qtXm)
            Add(dwGc, crkError, QStringLiteral("单位工程[%1]缺少其他项目, 无法检查").arg(Str(dwGc, w.Mc)), path, true);
        else
            CheckQtXm(qtXm, path);
        // Runs even when the other items are missing, since the comparison does not depend on
        // them.
        CheckBillRepeats(dwGc, top);
    }
    CheckGljRepeats(dwGc, top);
}

void TDataCheck::CheckFbFx(TSFRowItem* fbFx, const QString& path)
{
    // Reported but not counted, and the list is still walked, so its divisions are checked even
    // without a bill.
    if (FQdMode && !HasBillBelow(FFileData, fbFx))
        Add(fbFx, crkError, QStringLiteral("分部分项下没有清单"), path, false);
    CheckList(fbFx, JoinPath(path, FQdMode ? QStringLiteral("分部分项") : QStringLiteral("预算书")));
}

// Serves the division list, the unit-price measures and the separately quoted part of the other
// items alike. A null list is ignored, and children that are neither divisions nor bills are
// passed over, though they still move the progress.
void TDataCheck::CheckList(TSFRowItem* list, const QString& path)
{
    if (!list)
        return;
    const int n = list->Count();
    for (int i = 0; i < n && !FCancelled; ++i) {
        TSFRowItem* child = list->GetChildren(i);
        if (IsOf(FFileData, child, ClassId::Fb))
            CheckFb(child, path);
        else if (IsOf(FFileData, child, ClassId::Qd))
            CheckAsQd(child, path);
        if (!Checkpoint(path, i, n))
            break;
    }
}

void TDataCheck::CheckCs(TSFRowItem* cs, const QString& path)
{
    if (!cs || FCancelled)
        return;
    if (TSFRowItem* zjCs = ChildOf(FFileData, cs, ClassId::ZjCs)) {
        const int n = zjCs->Count();
        for (int i = 0; i < n && !FCancelled; ++i) {
            TSFRowItem* fl = zjCs->GetChildren(i);
            if (IsOf(FFileData, fl, ClassId::ZjCsFl))
                CheckZjCsFl(fl, path);
            if (!Checkpoint(path, i, n))
                break;
        }
    }
    if (TSFRowItem* djCs = ChildOf(FFileData, cs, ClassId::DjCs); djCs && !FCancelled)
        CheckList(djCs, JoinPath(path, QStringLiteral("单价措施")));
}

void TDataCheck::CheckQtXm(TSFRowItem* qtXm, const QString& path)
{
    if (!qtXm || FCancelled)
        return;
    TFileDataHandler& fd = FFileData;
    const QString here = JoinPath(path, QStringLiteral("其他项目"));
    for (int i = 0; i < qtXm->Count() && !FCancelled; ++i) {
        TSFRowItem* fl = qtXm->GetChildren(i);
        if (!IsOf(fd, fl, ClassId::QtXmFl))
            continue;
        // The low seven bits give the kind and the bit above them is masked off, so a stored 130
        // (0x82) is handled as kind 2.
        const int lb = Int(fl, fd.Fields().QtXmFl.Lb) & 0x7F;
        const int n = fl->Count();
        if (lb == 4) {
            // Kind 4 is walked only when FSlZtb is set, and then as a list of divisions and bills
            // under a label of its own. In other files its rows are passed over.
            if (FSlZtb) {
                TSFRowItem* fb = ChildOf(fd, fl, ClassId::Fb);
                if (fb && fb->Count() > 0)
                    CheckList(fb, JoinPath(here, QStringLiteral("独立报价")));
            }
            continue;
        }
        if (lb > 3)
            continue;
        for (int j = 0; j < n && !FCancelled; ++j) {
            TSFRowItem* row = fl->GetChildren(j);
            // A row must match both the kind of its category and its own class. Kinds 0 and 1 also
            // run through this loop, but they only report progress.
            if (lb == 2 && IsOf(fd, row, ClassId::Jrg))
                CheckJrg(row, here);
            else if (lb == 3 && IsOf(fd, row, ClassId::ZcbFwf))
                CheckZcbFwf(row, here);
            if (!Checkpoint(here, j, n))
                break;
        }
    }
}

void TDataCheck::CheckSlSb(TSFRowItem* slSb, const QString& path)
{
    if (!slSb || slSb->Count() == 0)
        return;
    const QString here = JoinPath(path, QStringLiteral("工程设备清单"));
    const int n = slSb->Count();
    for (int i = 0; i < n && !FCancelled; ++i) {
        CheckSlSbRow(slSb->GetChildren(i), here);
        if (!Checkpoint(here, i, n))
            break;
    }
}

void TDataCheck::CheckGljHzPrices(TSFRowItem* gljHz)
{
    if (!gljHz || FCancelled)
        return;
    TFileDataHandler& fd = FFileData;
    const file_schema::TFields& f = fd.Fields();
    const bool on = Option("NeedCheckGljDj");
    const int n = gljHz->Count();
    for (int i = 0; i < n && !FCancelled; ++i) {
        TSFRowItem* lb = gljHz->GetChildren(i);
        // Empty categories are skipped before the checkpoint, so they cause no progress event.
        if (!IsOf(fd, lb, ClassId::GljLb) || lb->Count() == 0)
            continue;
        const QString lbMc = Str(lb, f.GljLb.Mc);
        if (on) {
            std::vector<TSFRowItem*> rows;
            CollectOf(fd, lb, ClassId::GljHz, rows);
            for (TSFRowItem* row : rows) {
                // A price is asked for only where the user could enter one: blank rows, rows
                // hidden from the summary and rows whose price cannot be edited are left out.
                if (IsBlank(row) || !IsGljHzVisible(fd, row, true) || !CanEditGljHzDj(fd, row))
                    continue;
                // Both price fields must be zero; a value in either of them is enough to pass. The
                // hint is counted, unlike most hints of the structure rules.
                if (Num(row, f.GljHz.Dj) == 0 && Num(row, f.GljHz.SrDj) == 0)
                    Add(row, crkHint, QStringLiteral("请输入工料机价格"),
                        JoinPath(lbMc, Str(row, f.GljHz.Bh) + Str(row, f.GljHz.Mc)), true);
            }
        }
        if (!Checkpoint(QStringLiteral("工料机汇总"), i, n))
            break;
    }
}

void TDataCheck::CheckFyMb(TSFRowItem* fyMb, TSFRowItem* gf, TSFRowItem* sj, const QString& path)
{
    if (!fyMb || FCancelled)
        return;
    TFileDataHandler& fd = FFileData;
    std::vector<TSFRowItem*> templates;
    for (int i = 0; i < fyMb->Count(); ++i) {
        TSFRowItem* row = fyMb->GetChildren(i);
        if (IsOf(fd, row, ClassId::FyMbb) && !IsBlank(row))
            templates.push_back(row);
    }
    // Blank templates were left out above, so a table that holds nothing but blank rows is
    // reported as empty, just like one without rows.
    if (templates.empty()) {
        Add(fyMb, crkHint, QStringLiteral("费用表为空"), path, false);
        return;
    }
    for (size_t i = 0; i < templates.size() && !FCancelled; ++i) {
        CheckFyMbb(templates[i], gf, sj, path);
        if (!Checkpoint(path, int(i), int(templates.size())))
            break;
    }
}

void TDataCheck::CheckFyMbb(TSFRowItem* fyMbb, TSFRowItem* gf, TSFRowItem* sj, const QString& path)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TFyMbbFields& m = fd.Fields().FyMbb;
    std::vector<TSFRowItem*> items;
    CollectOf(fd, fyMbb, ClassId::FyXm, items);
    std::erase_if(items, [](TSFRowItem* row) { return IsBlank(row); });
    if (items.empty()) {
        Add(fyMbb, crkHint, QStringLiteral("费用表为空"), JoinPath(path, Str(fyMbb, m.Mc)), false);
        return;
    }
    // The text "-" in SyFw marks the main template. In a bidder's run without FGl it is compared
    // with the rates of the tender first, and the recommended ranges follow only with
    // NeedCheckZbBug. Templates without the mark skip that comparison and go straight to the
    // ranges.
    const bool main = Str(fyMbb, m.SyFw) == u"-";
    if (main && IsTbRun() && !FGl) {
        CheckAsTbFlList(fyMbb, gf, sj, path);
        if (!Option("NeedCheckZbBug"))
            return;
    }
    if (!FGl)
        for (TSFRowItem* fyXm : items)
            CheckFyXmRate(fyXm, fyMbb, main, path);
}

// ---- project-level rules

void TDataCheck::CheckGcGkLb(TSFRowItem* gcGkLb, const QString& path)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TGcGkLbFields& l = fd.Fields().GcGkLb;
    // The note is read only for a category that has items. A failed read counts as an empty text,
    // so it cannot exceed the limit.
    if (gcGkLb->Count() > 0) {
        const int limit = FSlZtb ? 8000 : 3000;
        QString bzSm;
        if (l.BzSm && !FFileData.sdFile().ReadBlobString(bzSm, gcGkLb, l.BzSm))
            bzSm.clear();
        if (bzSm.size() > limit)
            Add(gcGkLb, crkError, QStringLiteral("项目编制说明不能超过%1个字符").arg(limit), path, false);
    }
    const QString here = JoinPath(path, Str(gcGkLb, l.Mc));
    // Category 3 is treated leniently: CheckGcGkXm turns its findings into hints and does not
    // count them, while in other categories they are counted errors.
    const bool soft = Int(gcGkLb, l.Lb) == 3;
    const int n = gcGkLb->Count();
    for (int i = 0; i < n && !FCancelled; ++i) {
        TSFRowItem* xm = gcGkLb->GetChildren(i);
        if (IsOf(fd, xm, ClassId::GcGkXm))
            CheckGcGkXm(xm, here, soft);
        if (!Checkpoint(here, i, n))
            break;
    }
}

void TDataCheck::CheckGcGkXm(TSFRowItem* gcGkXm, const QString& path, bool soft)
{
    const file_schema::TGcGkXmFields& g = FFileData.Fields().GcGkXm;
    // The checker answers with a message, and an empty one means that the value is accepted.
    const QString msg = FChecker.CheckAsGcXmValue(gcGkXm, Str(gcGkXm, g.SValue));
    // Without the standard's overview template each item is judged by its own rule; said once.
    if (!FGcGkTemplateNoted) {
        FGcGkTemplateNoted = true;
        // The cast gives null for another implementation of the interface; then no note is made
        // and the items are still checked.
        auto* checker = dynamic_cast<TDataChecker*>(&FChecker);
        if (checker && !checker->HasGcGkXmRules())
            Add(nullptr, crkHint, QStringLiteral("未找到工程概况模板, 工程概况按各项自身的规则检查"), {}, false);
    }
    if (!msg.isEmpty())
        Add(gcGkXm, soft ? crkHint : crkError, QStringLiteral("[%1]%2").arg(Str(gcGkXm, g.Mc), msg), path, !soft);
}

void TDataCheck::CheckGfCancelled(TSFRowItem* fyMb, double amount, const QString& path)
{
    // Nothing is reported when FSlZtb is set or the amount is exactly zero. The callers pass the
    // amount of their own level, with the lower levels already taken off where there are any.
    if (FSlZtb || amount == 0 || !fyMb)
        return;
    TSFRowItem* main = nullptr;
    // Stops at the first template marked "-", the one the finding should point to. Without such a
    // template the finding is still added, with a null row.
    for (int i = 0; i < fyMb->Count() && !main; ++i)
        if (Str(fyMb->GetChildren(i), FFileData.Fields().FyMbb.SyFw) == u"-")
            main = fyMb->GetChildren(i);
    Add(main, crkError, QStringLiteral("依据沪建招[2023]8号文, 应取消规费列项"), path, true);
}

void TDataCheck::CheckZhDjKind(TSFRowItem* fyMb)
{
    TFileDataHandler& fd = FFileData;
    // The setting is read from the project group whichever level called, so a check begun at a
    // single project or a unit judges the same value. The fee table passed in only supplies a row
    // for the finding to point at.
    if (GetOnlyDwGc(fd) || Int(fd.QtGc(), fd.Fields().QtGc.ZhDjKind) == 0)
        return;
    // Prefers the first template; an empty table stands in for itself, and a missing one leaves
    // the row null.
    TSFRowItem* row = fyMb && fyMb->Count() > 0 ? fyMb->GetChildren(0) : fyMb;
    Add(row, crkHint,
        QStringLiteral("【费用表设置】当前综合单价计算方式不适用于生成*.%1文件")
            .arg(IsZbFileKind() ? QStringLiteral("zbqd招标") : QStringLiteral("tbqd投标")),
        {}, true);
}

void TDataCheck::CheckNoAnyTrunc(TSFRowItem* qtGc)
{
    TFileDataHandler& fd = FFileData;
    if (!Bool(qtGc, fd.Fields().QtGc.NoAnyTrunc))
        return;
    const bool kzj = IsZbFileKind() && !IsSpecialQdGf(fd);
    Add(qtGc, crkWarnning,
        QStringLiteral("【计算选项】中的全精度设置不适用于生成*.%1文件")
            .arg(kzj ? QStringLiteral("最高限价") : QStringLiteral("投标")),
        {}, true);
}

void TDataCheck::CheckAwFl(TSFRowItem* qtGc)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TQtGcFields& q = fd.Fields().QtGc;
    double low = Num(qtGc, q.AwFlZd);
    const double high = Num(qtGc, q.AwFlZg);
    const double base = Num(qtGc, q.FbFxFy);
    // Without limits there is nothing to compare with, and a zero base must not reach the division
    // below.
    if (low + high == 0 || base == 0)
        return;
    if (Bool(qtGc, q.AwXxYx))
        low *= 0.9;
    // The share in percent: 30 on a base of 1000 gives 3. Both limits belong to the permitted
    // range.
    const double rate = Num(qtGc, q.AqWmCsfHj) * 100 / base;
    if (rate >= low && rate <= high)
        return;
    // The finding's row: the first measure item of the group's measures, else of its first
    // single project (then of that project's first unit); else the first measure category.
    std::vector<TSFRowItem*> places {Agg(qtGc, q.Cs)};
    TSFRowItem* dxGc = ChildOf(fd, qtGc, ClassId::DxGc);
    places.push_back(Agg(dxGc, fd.Fields().DxGc.Cs));
    places.push_back(ChildOf(fd, ChildOf(fd, dxGc, ClassId::DwGc), ClassId::Cs));
    TSFRowItem* row = nullptr;
    // The class is the outer loop, so a measure item in the last place is preferred to a category
    // in the first. Missing places are null, which FirstOf answers with null.
    for (ClassId id : {ClassId::ZjCsXm, ClassId::ZjCsFl})
        for (TSFRowItem* place : places)
            if (!row)
                row = FirstOf(fd, place, id);
    Add(row, crkError,
        QStringLiteral("安文费率等于%1%，检查设置区间为【%2%~%3%】")
            .arg(QString::number(rate, 'f', 2), ShortText(low), ShortText(high)),
        {}, true);
}

void TDataCheck::CheckDwGcIsNameRepeated(TSFRowItem* dwGc)
{
    CheckNameRepeated(dwGc, FFileData.Fields().DwGc.Mc, QStringLiteral("单位工程名称重复"));
}

void TDataCheck::CheckDxGcIsNameRepeated(TSFRowItem* dxGc)
{
    CheckNameRepeated(dxGc, FFileData.Fields().DxGc.Mc, QStringLiteral("单项工程名称重复"));
}

void TDataCheck::CheckNameRepeated(TSFRowItem* row, TSFRowField* mcField, const QString& message)
{
    TSFRowItem* parent = row->SFParent();
    const QString mc = Str(row, mcField);
    for (int i = 0; parent && i < parent->Count(); ++i) {
        TSFRowItem* other = parent->GetChildren(i);
        // Only siblings of the same class are compared, and two empty names count as equal. The
        // finding goes to the checked row and not to its twin, and the return keeps it to one
        // however many siblings share the name.
        if (other != row && other->SFClassDef() == row->SFClassDef() && Str(other, mcField) == mc) {
            Add(row, crUnabled, message, mc, true);
            return;
        }
    }
}

void TDataCheck::CheckFirstRepeatedDwGc(TSFRowItem* dxGc)
{
    QSet<QString> names;
    for (int i = 0; i < dxGc->Count(); ++i) {
        TSFRowItem* dwGc = dxGc->GetChildren(i);
        if (!IsOf(FFileData, dwGc, ClassId::DwGc))
            continue;
        const QString mc = Str(dwGc, FFileData.Fields().DwGc.Mc);
        // Ends at the first repetition, so a single project gives at most one finding here: for
        // the units A, A, B, B only the second A is reported.
        if (names.contains(mc)) {
            Add(dwGc, crUnabled, QStringLiteral("单位工程名称重复"), mc, true);
            return;
        }
        names.insert(mc);
    }
}

void TDataCheck::CheckHasDiffSjFlz(TSFRowItem* gcRow)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TFields& f = fd.Fields();
    struct TPicked {
        TSFRowItem* Template;
        QString Path;
    };
    std::vector<TPicked> picked;
    // Collects templates together with the path of their project, so that the final findings can
    // name where each one came from. A missing fee table adds nothing.
    auto pickFrom = [&](TSFRowItem* fyMb, const QString& path) {
        for (int i = 0; fyMb && i < fyMb->Count(); ++i) {
            TSFRowItem* t = fyMb->GetChildren(i);
            if (IsOf(fd, t, ClassId::FyMbb))
                picked.push_back({t, path});
        }
    };
    auto unitsOf = [&](TSFRowItem* dxGc, const QString& path) {
        for (int i = 0; i < dxGc->Count(); ++i)
            if (TSFRowItem* dwGc = dxGc->GetChildren(i); IsOf(fd, dwGc, ClassId::DwGc))
                pickFrom(Agg(dwGc, f.DwGc.FyMb), dwGc == gcRow ? path : JoinPath(path, Str(dwGc, f.DwGc.Mc)));
    };
    if (IsOf(fd, gcRow, ClassId::DwGc))
        pickFrom(Agg(gcRow, f.DwGc.FyMb), {});
    else if (IsOf(fd, gcRow, ClassId::DxGc)) {
        // The fee tables of single projects and of the group take part only in bill mode; those of
        // the units take part in either mode.
        if (FQdMode)
            pickFrom(Agg(gcRow, f.DxGc.FyMb), {});
        unitsOf(gcRow, {});
    } else if (IsOf(fd, gcRow, ClassId::QtGc)) {
        if (FQdMode)
            pickFrom(Agg(gcRow, f.QtGc.FyMb), {});
        for (int i = 0; i < gcRow->Count(); ++i) {
            TSFRowItem* dxGc = gcRow->GetChildren(i);
            if (!IsOf(fd, dxGc, ClassId::DxGc))
                continue;
            const QString path = Str(dxGc, f.DxGc.Mc);
            if (FQdMode)
                pickFrom(Agg(dxGc, f.DxGc.FyMb), path);
            unitsOf(dxGc, path);
        }
    }
    std::vector<double> values;
    std::vector<std::pair<double, TPicked>> rated;
    for (const TPicked& p : picked) {
        std::vector<TSFRowItem*> items;
        CollectOf(fd, p.Template, ClassId::FyXm, items);
        bool taxed = false;
        // A template takes part only if a formula of one of its fee items multiplies by F5. A rate
        // that no item uses would otherwise raise a difference without effect on the totals.
        for (TSFRowItem* item : items)
            taxed = taxed || Str(item, f.FyXm.Bds).contains(QStringLiteral("*F5"));
        double rate = 0;
        if (!taxed || !TemplateRate(p.Template, f.FyMbb.Flb, QStringLiteral("F5"), rate))
            continue;
        // Keeps the distinct rates in the order they were met. One value means agreement, and the
        // method then ends without a finding.
        if (std::find(values.begin(), values.end(), rate) == values.end())
            values.push_back(rate);
        rated.push_back({rate, p});
    }
    if (values.size() < 2)
        return;
    // The outer loop groups the findings by rate: templates with 9, 10 and 9 are listed as 9, 9,
    // 10. All templates taking part are named, since the rule cannot tell which rate is the right
    // one.
    for (double value : values)
        for (const auto& r : rated)
            if (r.first == value)
                Add(r.second.Template, crkHint, QStringLiteral("税金的费率值不应存在多个，比如%1%").arg(ShortText(value)),
                    JoinPath(r.second.Path, Str(r.second.Template, f.FyMbb.Mc)), false);
}

void TDataCheck::CheckAsTbFlList(TSFRowItem* fyMbb, TSFRowItem* gf, TSFRowItem* sj, const QString& path)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TFields& f = fd.Fields();
    std::vector<TSFRowItem*> items;
    CollectOf(fd, fyMbb, ClassId::FyXm, items);
    auto compare = [&](const QString& code, const QString& field, const QString& name, double tenderRate) {
        bool applies = false;
        // A rate is compared only if one and the same item has the expected code prefix and
        // multiplies by the expected field. A template that does not charge this fee therefore
        // gets no warning about it.
        for (TSFRowItem* item : items)
            applies = applies
                || (Str(item, f.FyXm.Bh).startsWith(code) && Str(item, f.FyXm.Bds).contains(u'*' + field));
        double rate = 0;
        if (!applies || !TemplateRate(fyMbb, f.FyMbb.Flb, field, rate))
            return;
        if (rate != tenderRate)
            Add(fyMbb, crkWarnning,
                QStringLiteral("%1费率值异常 当前值=%2% 招标文件=%3%")
                    .arg(name, QString::number(rate, 'f', 6), QString::number(tenderRate, 'f', 6)),
                path, true);
    };
    // Pairs the ExtBh of a GfXm row with the rate field of the template that must agree with it.
    // Rows with other codes are passed over, so a new code needs an entry here to be compared.
    static const std::pair<const char*, const char*> kGfCodes[] = {{"gf100", "F3"}, {"gf110", "F9"},
        {"gf120", "F10"}, {"gf200", "F4"}, {"gf300", "F2"}, {"gf400", "F8"}};
    std::vector<TSFRowItem*> gfRows;
    CollectOf(fd, gf, ClassId::GfXm, gfRows);
    for (TSFRowItem* row : gfRows) {
        const QString ext = row_field::Text(row, QStringLiteral("ExtBh"));
        for (const auto& code : kGfCodes)
            if (ext == QLatin1String(code.first))
                compare(QLatin1String(code.first), QLatin1String(code.second), row_field::Text(row, QStringLiteral("Mc")),
                    Num(row, row->GetFieldByName(QStringLiteral("Fl"))));
    }
    std::vector<TSFRowItem*> sjRows;
    CollectOf(fd, sj, ClassId::SjXm, sjRows);
    // The first SjXm row alone supplies the rate to compare with F5.
    if (!sjRows.empty())
        compare(QStringLiteral("sj"), QStringLiteral("F5"), QStringLiteral("税金"),
            Num(sjRows.front(), sjRows.front()->GetFieldByName(QStringLiteral("Fl"))));
}

void TDataCheck::CheckFyXmRate(TSFRowItem* fyXm, TSFRowItem* fyMbb, bool main, const QString& path)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TFyXmFields& x = fd.Fields().FyXm;
    if (IsZbFileKind() && Str(fyXm, x.Bh) == u"gl" && !Option("NeedCheckGlFl"))
        return;
    const QString bds = Str(fyXm, x.Bds);
    double r = 0;
    const QString field = FindFlhField(bds, true);
    if (!field.isEmpty()) {
        // The formula names a rate field that the template does not have: the rate then counts as
        // 0 and is still tested, so it is reported when the recommended range begins above zero.
        if (!TemplateRate(fyMbb, fd.Fields().FyMbb.Flb, field, r))
            r = 0;
    } else if (!LastStarPercent(bds.isEmpty() ? Str(fyXm, x.Jss) : bds, r))
        return;
    const QString smFw = Str(fyXm, x.SmFw);
    double low = 0;
    double high = 0;
    bool any = false;
    for (qsizetype i = 0; i < smFw.size(); ++i) {
        double v = 0;
        // The range runs from the smallest to the largest percentage in the text, in whatever
        // order they stand: "2.5%~4%" gives 2.5 to 4, and a lone "3%" gives 3 to 3, which permits
        // only that rate. A percent sign without a number before it is ignored.
        if (smFw.at(i) == u'%' && NumberBefore(smFw, i, v)) {
            low = any ? std::min(low, v) : v;
            high = any ? std::max(high, v) : v;
            any = true;
        }
    }
    // Both ends are permitted, and a text without percentages sets no range at all.
    if (!any || (r >= low && r <= high))
        return;
    const QString mc = Str(fyXm, x.Mc);
    const QString rateText = QString::number(r, 'f', 6);
    // With a path the current rate goes into the path, as in "A(=5.000000%)", and the message
    // leaves it out; without one the message carries it. Each finding thus shows the rate once.
    const QString findingPath = path.isEmpty() ? path : QStringLiteral("%1(=%2%)").arg(path, rateText);
    // In a bidder's run the main template's rates are described as set by the tendering party, so
    // a deviation is only a hint there. In other cases the main template gets a warning. None of
    // these findings is counted.
    if (IsTbRun() && Option("NeedCheckZbBug") && main) {
        const QString msg = path.isEmpty()
            ? QStringLiteral("由招标方设定的%1费率为%2%(一般参照%3)").arg(mc, rateText, smFw)
            : QStringLiteral("%1费率一般参照%2(由招标方设定)").arg(mc, smFw);
        Add(fyXm, crkHint, msg, findingPath, false);
        return;
    }
    const QString msg = path.isEmpty() ? QStringLiteral("%1费率等于%2%(建议参照%3)").arg(mc, rateText, smFw)
                                       : QStringLiteral("%1费率建议参照%2").arg(mc, smFw);
    Add(fyXm, main ? crkWarnning : crkHint, msg, findingPath, false);
}

void TDataCheck::CheckRepeatedQdBh(TSFRowItem* row)
{
    TFileDataHandler& fd = FFileData;
    const std::vector<TSFRowItem*> rows = AllQdRows(fd, row);
    QHash<QString, int> counts;
    std::vector<std::pair<TSFRowItem*, QString>> coded;
    for (TSFRowItem* qd : rows) {
        // With FGl set the whole code is compared and not the row's own Bh. Bills without a code
        // are not held to be repetitions of each other.
        const QString bh = FGl ? GetGlQdWholeBh(fd, qd) : Str(qd, fd.Fields().Qd.Bh);
        if (bh.isEmpty())
            continue;
        ++counts[bh];
        coded.push_back({qd, bh});
    }
    // Reporting waits until the counting is complete, so the first of several equal codes is named
    // too: 010, 020, 010 gives two findings.
    for (const auto& c : coded)
        if (counts.value(c.second) > 1)
            Add(c.first, crkHint, QStringLiteral("清单重复"),
                QStringLiteral("%1 %2").arg(c.second, Str(c.first, fd.Fields().Qd.Mc)), true);
}

void TDataCheck::CheckSameQdDj(TSFRowItem* row)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TQdFields& q = fd.Fields().Qd;
    const std::vector<TSFRowItem*> rows = AllQdRows(fd, row);
    QHash<QString, std::vector<TSFRowItem*>> groups;
    QStringList order;
    for (TSFRowItem* qd : rows) {
        // Bills are the same when original code, name, unit and the texts for features and work
        // content agree. The original code is used here, while the finding shows the bill's
        // current one.
        const QString key = QStringLiteral("%1_%2_%3_%4_%5")
                                .arg(Str(qd, q.OrigBh), Str(qd, q.Mc), Str(qd, q.Dw), GetQdXmTzStr(fd, qd, false, false, false),
                                    GetQdGzNrStr(fd, qd, false, false, false));
        auto it = groups.find(key);
        if (it == groups.end()) {
            groups.insert(key, {qd});
            order.append(key);
            continue;
        }
        const double price = Num(qd, q.ZhDj);
        bool differs = false;
        // A bill joins its group if its price differs from that of at least one member. Prices of
        // 10, 10 and 12 leave 10 and 12 in the group; the second 10 is not listed, as it differed
        // from nothing when it was met.
        for (TSFRowItem* other : *it)
            differs = differs || !SameValue(price, Num(other, q.ZhDj));
        if (differs)
            it->push_back(qd);
    }
    // The hash has no fixed order, so the keys are replayed as they were first met and the
    // findings follow the order of the bills.
    for (const QString& key : order) {
        const std::vector<TSFRowItem*>& group = groups[key];
        if (group.size() < 2)
            continue;
        for (TSFRowItem* qd : group)
            Add(qd, crkHint, QStringLiteral("相同清单不同单价"),
                QStringLiteral("%1 %2=%3元").arg(Str(qd, q.Bh), Str(qd, q.Mc), QString::number(RoundTo(Num(qd, q.ZhDj), 2), 'f', 6)),
                true);
    }
}

namespace data_check {

// The summary rows of a project's resource summary that the resource rules compare.
std::vector<TSFRowItem*> ComparedGljHz(TFileDataHandler& fd, TSFRowItem* gcRow, bool priced)
{
    const file_schema::TFields& f = fd.Fields();
    // The summary hangs on a different field for each project level; a row that is neither unit
    // nor single project is read as the project group.
    TSFRowField* field = IsOf(fd, gcRow, ClassId::DwGc) ? f.DwGc.GljHz
        : IsOf(fd, gcRow, ClassId::DxGc)                 ? f.DxGc.GljHz
                                                         : f.QtGc.GljHz;
    std::vector<TSFRowItem*> rows;
    CollectOf(fd, Agg(gcRow, field), ClassId::GljHz, rows);
    std::erase_if(rows, [&](TSFRowItem* row) {
        // Rows without a positive quantity are not in use and are dropped. The price counts only
        // for the price comparison, so the unit comparison sees unpriced rows as well.
        if (Num(row, f.GljHz.Sl) <= 0 || (priced && Num(row, f.GljHz.Dj) <= 0))
            return true;
        const QString bj = Str(row, f.GljHz.Bj);
        // One of these marks in Bj is enough to leave a row out. The test distinguishes upper and
        // lower case.
        for (QChar c : {u's', u't', u'{', u'}', u'a', u'H'})
            if (bj.contains(c))
                return true;
        return false;
    });
    return rows;
}

QString NameAndSpec(TFileDataHandler& fd, TSFRowItem* row)
{
    const file_schema::TGljHzFields& g = fd.Fields().GljHz;
    QString text = Str(row, g.Mc) + u' ' + Str(row, g.Gg);
    // Removes the joining blank when there is no specification, along with any blanks at the end
    // of the text.
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

} // namespace data_check

void TDataCheck::CheckSameGljDj(TSFRowItem* gcRow)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TGljHzFields& g = fd.Fields().GljHz;
    ISysService* sys = fd.SysService().get();
    std::shared_ptr<IUnitConverter> converter = sys ? sys->GetUnitConverter() : nullptr;
    const bool trunc = Bool(fd.QtGc(), fd.Fields().QtGc.TruncGljDj);
    // The stored setting is one less than the number of decimals: 0 stands for one decimal and 1
    // for two.
    const int digits = Int(fd.QtGc(), fd.Fields().QtGc.TruncGljDjDigit) + 1;
    // 1 the same price, 0 different, -1 the units do not convert.
    auto samePrice = [&](TSFRowItem* a, TSFRowItem* b) {
        double pa = Num(a, g.Dj);
        double pb = Num(b, g.Dj);
        const QString da = Str(a, g.Dw);
        const QString db = Str(b, g.Dw);
        if (da.compare(db, Qt::CaseInsensitive) != 0) {
            double c = 1;
            if (!converter || !converter->GetFactor(da, db, c))
                return -1;
            // The price on one side is converted so that both refer to the smaller unit. With a
            // factor of 1000, a price of 3000 on the first side becomes 3; with 0.001, the second
            // side's 3000 becomes 3 instead. If the project truncates resource prices, only the
            // converted price is rounded, to the same number of decimals.
            if (c > 1) {
                pa /= c;
                if (trunc)
                    pa = RoundTo(pa, digits);
            } else if (c < 1) {
                pb *= c;
                if (trunc)
                    pb = RoundTo(pb, digits);
            }
        }
        return SameValue(pa, pb) ? 1 : 0;
    };
    QHash<QString, std::vector<TSFRowItem*>> groups;
    QStringList order;
    for (TSFRowItem* row : ComparedGljHz(fd, gcRow, true)) {
        const QString key = Str(row, g.Mc) + u'_' + Str(row, g.Gg);
        auto it = groups.find(key);
        if (it == groups.end()) {
            groups.insert(key, {row});
            order.append(key);
            continue;
        }
        bool differs = false;
        // Anything but an equal price lets the row join, including units that do not convert.
        // Whether there is a real difference is decided below.
        for (TSFRowItem* other : *it)
            differs = differs || samePrice(other, row) != 1;
        if (differs)
            it->push_back(row);
    }
    for (const QString& key : order) {
        const std::vector<TSFRowItem*>& group = groups[key];
        bool anyDifferent = false;
        for (size_t i = 0; i < group.size(); ++i)
            for (size_t j = i + 1; j < group.size(); ++j)
                anyDifferent = anyDifferent || samePrice(group[i], group[j]) == 0;
        if (group.size() < 2 || !anyDifferent)
            continue;
        for (TSFRowItem* row : group)
            Add(row, crkHint, QStringLiteral("相同工料机不同价格"),
                QStringLiteral("%1=%2元/%3")
                    .arg(NameAndSpec(fd, row), QString::number(RoundTo(Num(row, g.Dj), 2), 'f', 6), Str(row, g.Dw)),
                true);
    }
}

void TDataCheck::CheckSameGljDw(TSFRowItem* gcRow)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TGljHzFields& g = fd.Fields().GljHz;
    ISysService* sys = fd.SysService().get();
    std::shared_ptr<IUnitConverter> converter = sys ? sys->GetUnitConverter() : nullptr;
    QHash<QString, std::vector<TSFRowItem*>> groups;
    QStringList order;
    // Prices play no part here, so rows without one are included.
    for (TSFRowItem* row : ComparedGljHz(fd, gcRow, false)) {
        const QString key = Str(row, g.Mc) + u'_' + Str(row, g.Gg);
        auto it = groups.find(key);
        if (it == groups.end()) {
            groups.insert(key, {row});
            order.append(key);
            continue;
        }
        const QString dw = Str(row, g.Dw);
        bool differs = false;
        for (TSFRowItem* other : *it) {
            const QString otherDw = Str(other, g.Dw);
            differs = differs
                || (dw.compare(otherDw, Qt::CaseInsensitive) != 0
                    && !(converter && converter->IsConvertible(otherDw, dw)));
        }
        if (differs)
            it->push_back(row);
    }
    for (const QString& key : order) {
        const std::vector<TSFRowItem*>& group = groups[key];
        // A group with a single row means that no conflicting unit was met for that name and
        // specification.
        if (group.size() < 2)
            continue;
        for (TSFRowItem* row : group)
            Add(row, crkHint, QStringLiteral("相同工料机不同计量单位"),
                QStringLiteral("%1: %2").arg(NameAndSpec(fd, row), Str(row, g.Dw)), true);
    }
}
