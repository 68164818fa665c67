// Quantity details: line formulas, the total and the owner's quantity.
#include "uGclMxDataImp.h"

#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"
#include "uNumberText.h"
#include "uSCalcExpr.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet.h"
#include "uSVariant.h"
#include "ubizClasses.h"

#include <initializer_list>
#include <utility>

namespace gclmx_imp {

using file_schema::ClassId;

// Writes the values that differ in one edit of the row; false when nothing differed or the row
// cannot be edited.
bool PostChanged(TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
{
    TSFDataSet* ds = row ? row->SFOwner() : nullptr;
    if (!ds)
        return false;
    // Comparing first means that an unchanged row is neither edited nor posted, so nothing that
    // follows a post is set off needlessly.
    bool differs = false;
    for (const auto& value : values)
        if (!(row->GetPropValue(value.first) == value.second)) {
            differs = true;
            break;
        }
    if (!differs || !ds->Edit(row))
        return false;
    // Once one value differs, the whole list is written in the same edit, so the row is posted
    // once with values that belong together.
    for (const auto& value : values)
        row->SetPropValue(value.first, value.second);
    ds->Post();
    return true;
}

// Full-width parentheses as the evaluator reads them.
QString MapParentheses(const QString& bds)
{
    // The two code points are the full-width opening and closing parenthesis. One character
    // replaces one, so positions and length stay the same.
    QString text = bds;
    text.replace(QChar(0xFF08), QLatin1Char('(')).replace(QChar(0xFF09), QLatin1Char(')'));
    return text;
}

// Whether the parentheses of `text` pair up; text in braces is a comment and not looked at.
// `maxDepth` receives the deepest nesting.
bool ParenthesesBalanced(const QString& text, int& maxDepth)
{
    // For "(1+(2))" the deepest nesting is 2, and "{(}1" is balanced because the parenthesis
    // stands in a comment. Braces may nest, so a comment ends when its count is back at 0.
    int depth = 0;
    int note = 0;
    maxDepth = 0;
    for (const QChar c : text) {
        if (c == u'{') {
            ++note;
        } else if (note > 0) {
            if (c == u'}')
                --note;
        } else if (c == u'(') {
            maxDepth = std::max(maxDepth, ++depth);
        } else if (c == u')' && --depth < 0) {
            // A closing parenthesis ahead of its opening one fails at once; the final count alone
            // would accept ")(".
            return false;
        }
    }
    return depth == 0;
}

// Letters count only in the ASCII range; any other character, operators and blanks included, ends
// the operand.
bool IsOperandChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'#'
        || u == u'.' || u == u'@' || u == u'_';
}

// The operand that starts at `pos`: a parenthesised group, or a (signed) number or name, with
// the parenthesised arguments of a function name.
QString OperandAt(const QString& text, qsizetype pos)
{
    // From the position after the slash, "10/(a+b)*2" gives "(a+b)" and "10/max(a,b)+1" gives
    // "max(a,b)". A leading sign belongs to the operand.
    const qsizetype start = pos;
    if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+'))
        ++pos;
    while (pos < text.size() && IsOperandChar(text[pos]))
        ++pos;
    if (pos < text.size() && text[pos] == u'(') {
        int depth = 0;
        for (; pos < text.size(); ++pos) {
            if (text[pos] == u'(')
                ++depth;
            else if (text[pos] == u')' && --depth == 0)
                return text.mid(start, pos + 1 - start);
        }
        // The group never closes, so there is no operand to evaluate; the caller skips an empty
        // text.
        return {};
    }
    return text.mid(start, pos - start);
}

} // namespace gclmx_imp

using namespace gclmx_imp;

// ---- TGclMxBdsParser

TGclMxBdsParser::TGclMxBdsParser(
    TFileDataHandler& fd, QStringList* codes, TSFRowItem* parentRow, TCodeValueFinder codeFinder)
    : FFD(fd)
    , FParentRow(parentRow)
    , FCodeFinder(std::move(codeFinder))
    , FCodes(codes)
{
}

// Each fault is kept once, in the order of its first appearance. ParseBds does not clear the list,
// so a parser used for several lines collects the faults of them all.
void TGclMxBdsParser::AddFault(const QString& fault)
{
    if (!FFaults.contains(fault))
        FFaults << fault;
}

// Answers one code that the evaluator meets. The code is noted in FCodes before it is looked up,
// so the list also holds codes that turn out to be unknown. A failure is kept in FCallFailed,
// which lets ParseBds tell a bad code from a bad expression.
bool TGclMxBdsParser::CodeValue(TSFRowItem* destRow, const QString& code, double& value)
{
    value = 0;
    if (FCodes && !FCodes->contains(code))
        *FCodes << code;
    // A line that names itself would grow on every recalculation.
    if (destRow && destRow->SFClassDef() == FFD.Class(ClassId::GclMx)
        && destRow->GetPropAsString(FFD.Fields().GclMx.Code) == code) {
        AddFault(QStringLiteral("引用自身代码:%1").arg(code));
        FCallFailed = true;
        return false;
    }
    const bool found = FCodeFinder && FCodeFinder(code, value);
    if (!found) {
        value = 0;
        if (!FErrItems.contains(code))
            FErrItems << code;
        FCallFailed = true;
    }
    return found;
}

// Returns 0 for a failure as well as for a true zero, so callers must ask LastFailed. Without a
// destRow the parent row evaluates the text, and the check for a line naming itself does not
// apply.
double TGclMxBdsParser::ParseBds(TSFRowItem* destRow, const QString& bds)
{
    // Set to failed up front and cleared in one place, after a full success, so the early returns
    // below need not set it.
    FLastFailed = true;
    FCallFailed = false;
    TSFRowItem* row = destRow ? destRow : FParentRow;
    const QString text = MapParentheses(bds);
    if (text.size() > MaxBdsLength) {
        AddFault(QStringLiteral("表达式超过%1个字符").arg(MaxBdsLength));
        return 0;
    }
    int maxDepth = 0;
    if (!ParenthesesBalanced(text, maxDepth)) {
        AddFault(QStringLiteral("括号不配对:%1").arg(bds));
        return 0;
    }
    if (!row)
        return 0;
    double value = 0;
    const bool valid = row->CalcExpr(
        text, value,
        [this, destRow](TSFRowItem*, const QString& item, double& itemValue, void*) {
            return CodeValue(destRow, item, itemValue);
        },
        nullptr);
    // The evaluator's own answer is not enough: an unknown code was given the value 0, and a
    // result built on that must not be returned.
    if (valid && !FCallFailed) {
        FLastFailed = false;
        return value;
    }
    // A failed code has already left its own message, so the cause is searched for only when no
    // code failed. Nested parentheses count double against the depth limit: with a limit of 100,
    // 50 levels would be reported as too deep.
    if (!FCallFailed)
        AddFault(maxDepth * 2 >= CalcExprMaxDepth ? QStringLiteral("表达式嵌套超过%1层").arg(CalcExprMaxDepth)
                                                  : DiagnoseFailure(row, text));
    return 0;
}

// Runs after a failure and evaluates the divisors again, one by one, to name the cause more
// closely than the evaluator's plain failure does.
QString TGclMxBdsParser::DiagnoseFailure(TSFRowItem* row, const QString& text)
{
    if (DivisorIsZero(row, text))
        return QStringLiteral("除数为零:%1").arg(text);
    return QStringLiteral("表达式无法计算:%1").arg(text);
}

// Whether some divisor of `text` evaluates to zero (by itself, with the same code values).
bool TGclMxBdsParser::DivisorIsZero(TSFRowItem* row, const QString& text)
{
    // In "5/(2-2)+1" the operand after the slash is "(2-2)", which evaluates to 0, so the answer
    // is true. A slash inside a comment in braces is passed over.
    int note = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'{')
            ++note;
        else if (note > 0 && c == u'}')
            --note;
        if (note > 0 || c != u'/')
            continue;
        const QString divisor = OperandAt(text, i + 1);
        if (divisor.isEmpty())
            continue;
        double value = 1;
        const bool valid = row->CalcExpr(
            divisor, value,
            [this](TSFRowItem*, const QString& item, double& itemValue, void*) {
                // Asks the finder directly instead of CodeValue, so this second look adds no
                // codes, unknown items or faults to the parser's lists.
                return FCodeFinder && FCodeFinder(item, itemValue);
            },
            nullptr);
        if (valid && value == 0)
            return true;
    }
    return false;
}

// Unknown codes come first, then the other faults. The text is empty when neither was recorded,
// which CalcGclMx takes as success.
QString TGclMxBdsParser::ErrMsg() const
{
    QStringList parts;
    if (!FErrItems.isEmpty())
        parts << QStringLiteral("含未知代码:%1").arg(FErrItems.join(u','));
    parts << FFaults;
    return parts.join(QStringLiteral("；"));
}

// ---- TGclMxBdsParserImp

TGclMxBdsParserImp::TGclMxBdsParserImp(TFileDataHandler& fd, TSFRowItem* rootRow)
    : TFileDataImpBase(fd)
    , FRootRow(rootRow)
    , FParser(fd, nullptr, rootRow, [this](const QString& code, double& value) {
        // Lines keep their codes during a run; their values are read when asked for.
        if (!FIndexed) {
            // The index is built at the first code asked for and then kept, so a parser must not
            // outlive a change of codes or the deletion of a line. Of two lines with the same code
            // the upper one counts.
            FIndexed = true;
            TSFRowField* codeField = FFileData.Fields().GclMx.Code;
            for (int i = 0; FRootRow && i < FRootRow->Count(); ++i) {
                TSFRowItem* line = FRootRow->GetChildren(i);
                const QString lineCode = line->GetPropAsString(codeField);
                if (!lineCode.isEmpty() && !FLinesByCode.contains(lineCode))
                    FLinesByCode.insert(lineCode, line);
            }
        }
        TSFRowItem* line = FLinesByCode.value(code);
        if (!line)
            return false;
        // Reads the stored value at this moment, so a formula sees the new result of a line
        // recalculated just before it, but the old result of a line further down.
        value = line->GetPropAsFloat(FFileData.Fields().GclMx.Jsz);
        return true;
    })
{
}

double TGclMxBdsParserImp::ParseBds(TSFRowItem* destRow, const QString& bds)
{
    return FParser.ParseBds(destRow, bds);
}

void TGclMxBdsParserImp::GetErrMsg(QString& errMsg)
{
    errMsg = FParser.ErrMsg();
}

// ---- TGclMxDataImp

TGclMxDataImp::TGclMxDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowField* lj = fs.GclMx.Lj;
    TSFRowField* jsz = fs.GclMx.Jsz;
    // Calculates the total's Jsz from the lines marked Lj, the same rule that SumLj follows; the
    // two have to change together. The handler captures the fields and not this object.
    fs.GclMxHj.Jsz->OnCalcField = [lj, jsz](TSFRowItem* root, TSFRowField*) {
        return TSVariant(TSFRowItemHelper::SumChildField(
            root, jsz, [lj](TSBaseRowItem* line) { return static_cast<TSFRowItem*>(line)->GetPropAsBoolean(lj); }));
    };
}

bool TGclMxDataImp::IsLine(TSFRowItem* row) const
{
    return row && row->SFClassDef() == FFileData.Class(ClassId::GclMx);
}

bool TGclMxDataImp::IsTotalRow(TSFRowItem* row) const
{
    return row && row->SFClassDef() == FFileData.Class(ClassId::GclMxHj);
}

// Lines without the Lj mark serve as intermediate results: 10 and 5 marked and 4 unmarked give 15.
// The root must not be null.
double TGclMxDataImp::SumLj(TSFRowItem* root) const
{
    const file_schema::TGclMxFields& g = FFileData.Fields().GclMx;
    double total = 0;
    for (int i = 0; i < root->Count(); ++i) {
        TSFRowItem* line = root->GetChildren(i);
        if (line->GetPropAsBoolean(g.Lj))
            total += line->GetPropAsFloat(g.Jsz);
    }
    return total;
}

// Recalculates from the given line downwards, since formulas build on the lines above them. With a
// = 2, b = "a*3" and c = "b+1", a recalculation from a stores 6 and then 7. The message of the
// last run is cleared first, even when the row turns out not to be a line.
void TGclMxDataImp::RecalcGclMx(TSFRowItem* gclMxRow)
{
    FLastRecalcErrMsg.clear();
    if (!IsLine(gclMxRow))
        return;
    TSFRowItem* root = gclMxRow->SFParent();
    if (!IsTotalRow(root))
        return;
    const file_schema::TGclMxFields& g = FFileData.Fields().GclMx;
    TGclMxBdsParserImp parser(FFileData, root);
    bool failed = false;
    for (int i = gclMxRow->Index(); i < root->Count(); ++i) {
        TSFRowItem* line = root->GetChildren(i);
        const double value = parser.ParseBds(line, line->GetPropAsString(g.Bds));
        // LastFailed speaks of the latest formula alone, so the result is gathered over the run.
        // The loop goes on after a failure, and the failed line is stored as 0.
        failed = failed || parser.Parser().LastFailed();
        if (line->GetPropAsFloat(g.Jsz) != value)
            PostChanged(line, {{g.Jsz, value}});
    }
    // A failed formula leaves the owner's quantity as it was: the lines show the fault, the
    // owner does not silently take a total that misses a line.
    if (failed) {
        parser.GetErrMsg(FLastRecalcErrMsg);
        return;
    }
    const double total = SumLj(root);
    // The total is marked valid only after the whole run succeeded, and before the owner gets its
    // quantity.
    PostChanged(root, {{FFileData.Fields().GclMxHj.IsValid, true}});
    PushToOwner(root, total);
}

// The owner's class decides the form: Fb takes the number itself, while Qd, De and FxGlj take it
// as expression text and then have their quantity recalculated from it. An owner of another class
// is left alone.
void TGclMxDataImp::PushToOwner(TSFRowItem* root, double total)
{
    auto* owner = static_cast<TSFRowItem*>(root->TrunkParentObj());
    if (!owner)
        return;
    const file_schema::TFields& fs = FFileData.Fields();
    const QString text = platform::FloatToText(total);
    TSFClass* cls = owner->SFClassDef();
    if (cls == FFileData.Class(ClassId::Fb)) {
        PostChanged(owner, {{fs.Fb.Sl, total}});
        return;
    }
    if (cls == FFileData.Class(ClassId::Qd)) {
        // The bill's quantity follows its new expression (in the bill's own unit).
        PostChanged(owner, {{fs.Qd.SlExpr, text}});
        if (const auto& qdImp = FFileData.QdImp())
            qdImp->RecalcSl(owner);
        return;
    }
    // The text and the IsSrSl mark go into one edit, so both are in place when UpdateSlByExpr
    // reads the row.
    if (cls == FFileData.Class(ClassId::De))
        PostChanged(owner, {{fs.De.SlExpr, text}, {fs.De.IsSrSl, true}});
    else if (cls == FFileData.Class(ClassId::FxGlj))
        PostChanged(owner, {{fs.FxGlj.HlExpr, text}, {fs.FxGlj.IsSrSl, true}});
    else
        return;
    FFileData.DeImp()->UpdateSlByExpr(owner, false);
}

// A trial run that posts no result to the line. The parser is new for this call, so its message
// covers this formula alone and an empty message means success.
bool TGclMxDataImp::CalcGclMx(TSFRowItem* gclMxRow, const QString& bds, double& value, QString& errMsg)
{
    value = 0;
    errMsg.clear();
    if (!IsLine(gclMxRow))
        return false;
    TGclMxBdsParserImp parser(FFileData, gclMxRow->SFParent());
    value = parser.ParseBds(gclMxRow, bds);
    parser.GetErrMsg(errMsg);
    return errMsg.isEmpty();
}

// Each call makes a parser with its own code index and fault list, so one caller's errors do not
// show up in another's message.
void TGclMxDataImp::GetBdsParser(TSFRowItem* rootRow, std::shared_ptr<IGclMxBdsParser>& parser)
{
    parser = std::make_shared<TGclMxBdsParserImp>(FFileData, rootRow);
}

// Replaces the lines below the total. The texts "12", "3*4" and "a*2" give lines with 12, 12 and
// no value; the last keeps its formula without the Lj mark and so stays out of the sum.
// PushToOwner is not called here.
void TGclMxDataImp::SetGclMxItems(TSFRowItem* rootRow, const QStringList& items)
{
    if (!IsTotalRow(rootRow))
        return;
    const file_schema::TGclMxFields& g = FFileData.Fields().GclMx;
    while (rootRow->Count() > 0)
        rootRow->DeleteItem(rootRow->Count() - 1);
    // Texts are evaluated without codes: a name makes the text a plain formula.
    TGclMxBdsParser parser(FFileData, nullptr, rootRow, {});
    TSFDataSet& ds = FFileData.sdFile();
    for (const QString& text : items) {
        double value = 0;
        bool counts = platform::TryTextToFloat(text, value);
        if (!counts) {
            value = parser.ParseBds(rootRow, text);
            counts = !parser.LastFailed();
        }
        auto* line = static_cast<TSFRowItem*>(rootRow->Add(FFileData.Class(ClassId::GclMx)));
        ds.Edit(line);
        line->SetPropAsString(g.Bds, text);
        if (counts) {
            line->SetPropAsFloat(g.Jsz, value);
            line->SetPropAsBoolean(g.Lj, true);
        }
        ds.Post();
    }
}

// Works backwards from the wanted total to the value one line must have. The lines are changed on
// the way, so they stay changed even when the answer is false.
bool TGclMxDataImp::TryUpdateGclMx(TSFRowItem* rootRow, double gcl)
{
    if (!IsTotalRow(rootRow) || rootRow->Count() == 0)
        return false;
    const file_schema::TGclMxFields& g = FFileData.Fields().GclMx;
    auto text = [](TSFRowItem* row, TSFRowField* field) { return row->GetPropAsString(field); };
    auto plainNumber = [](const QString& s) {
        double v = 0;
        return !s.isEmpty() && platform::TryTextToFloat(s, v);
    };

    // 1. The target line: "sl", else "数量", else the first line after tidying.
    TSFRowItem* target = nullptr;
    for (int i = 0; !target && i < rootRow->Count(); ++i)
        if (text(rootRow->GetChildren(i), g.Code) == QLatin1String("sl"))
            target = rootRow->GetChildren(i);
    for (int i = 0; !target && i < rootRow->Count(); ++i)
        if (text(rootRow->GetChildren(i), g.Mc) == QStringLiteral("数量"))
            target = rootRow->GetChildren(i);
    if (!target) {
        for (int i = rootRow->Count() - 1; i >= 1; --i) {
            TSFRowItem* line = rootRow->GetChildren(i);
            if (line->GetPropAsBoolean(g.Lj) && text(line, g.Mc).isEmpty() && text(line, g.NrSm).isEmpty()
                && plainNumber(text(line, g.Bds)))
                rootRow->DeleteItem(i);
        }
        target = rootRow->GetChildren(0);
    }

    // 2. The value the target line must take.
    double v = gcl;
    // Collects the lines that matter for the sum: those with a formula, and those without one that
    // carry a counted value other than 0.
    QList<TSFRowItem*> listed;
    for (int i = 0; i < rootRow->Count(); ++i) {
        TSFRowItem* line = rootRow->GetChildren(i);
        if (!text(line, g.Bds).isEmpty()
            || (line->GetPropAsFloat(g.Jsz) != 0 && line->GetPropAsBoolean(g.Lj)))
            listed << line;
    }
    TSFRowItem* boundary = listed.isEmpty() ? nullptr : listed.first();
    // Looks from the end for the last line that is the target or has a formula, and takes it out
    // of the list. If it is another line, it becomes the boundary and is treated separately below,
    // as its formula may depend on the target.
    for (qsizetype i = listed.size() - 1; i >= 0; --i) {
        TSFRowItem* line = listed[i];
        if (line == target || !text(line, g.Bds).isEmpty()) {
            listed.removeAt(i);
            boundary = line == target ? nullptr : line;
            break;
        }
    }
    if (!listed.isEmpty()) {
        listed.removeAll(target);
        // What the other lines contribute is taken off the wanted total. For 50 with further lines
        // of 20 and 5, the target is left with 25; the 5 comes off below, as the boundary's value.
        for (TSFRowItem* line : listed)
            v -= line->GetPropAsFloat(g.Jsz);
        const QString boundaryBds = boundary ? text(boundary, g.Bds) : QString();
        if (!boundaryBds.isEmpty()) {
            const QString targetCode = text(target, g.Code);
            if (targetCode.isEmpty() || !boundaryBds.contains(targetCode)) {
                v -= boundary->GetPropAsFloat(g.Jsz);
            } else if (const QStringList parts = boundaryBds.split(u'*'); parts.size() == 2) {
                // The boundary multiplies the target, so the target follows by division. The
                // factor is the part after the sign, either a number or the code of another line.
                // This result replaces the subtraction made above.
                const QString factor = parts[1].trimmed();
                double k = 0;
                bool known = platform::TryTextToFloat(factor, k);
                for (int i = 0; !known && i < rootRow->Count(); ++i) {
                    TSFRowItem* line = rootRow->GetChildren(i);
                    if (line != target && line != boundary && text(line, g.Code) == factor) {
                        k = line->GetPropAsFloat(g.Jsz);
                        known = k != 0;
                        break;
                    }
                }
                if (known) {
                    // A counted target enters the sum itself as well: with "sl*1.05" and a total
                    // of 205 the divisor is 2.05 and the target gets 100, the boundary 105. An
                    // uncounted target divides by 1.05 alone. A factor of -1 would make the
                    // divisor 0, hence the test.
                    if (target->GetPropAsBoolean(g.Lj))
                        k += 1;
                    if (k != 0)
                        v = gcl / k;
                }
            }
        }
    }

    // 3. The target line, then every line after it, recomputed.
    PostChanged(target, {{g.Bds, platform::FloatToText(v)}, {g.Jsz, v}});
    // Created after the target has its new value; the lines below are stored in order, so later
    // formulas read fresh results. Lines above the target are not recalculated.
    TGclMxBdsParserImp parser(FFileData, rootRow);
    for (int i = target->Index() + 1; i < rootRow->Count(); ++i) {
        TSFRowItem* line = rootRow->GetChildren(i);
        const double value = parser.ParseBds(line, text(line, g.Bds));
        if (line->GetPropAsFloat(g.Jsz) != value)
            PostChanged(line, {{g.Jsz, value}});
    }
    // The result is checked on the stored lines, because the value above is derived for simple
    // patterns only and other formulas may miss the wanted total.
    return SameValue(gcl, SumLj(rootRow));
}

void biz_data::RegisterGclMxDataImps(TFileDataImpRegistry& registry, bool install)
{
    if (!install) {
        registry.UnRegister(TFileDataSlot::GclMx);
        return;
    }
    // Registers a factory, so each file handler gets its own object when the slot is created.
    registry.Register<TFileDataSlot::GclMx>(
        [](TFileDataHandler& fileData) { return std::make_shared<TGclMxDataImp>(fileData); });
}
