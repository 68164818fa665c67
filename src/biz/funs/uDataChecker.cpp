// The checker of a pricing project.
#include "uDataChecker.h"

#include "uCheckRules.h"
#include "uDataCheck.h"
#include "uDateText.h"
#include "uFileDataHelper.h"
#include "uFileDatahandle.h"
#include "uQdBhCheck.h"
#include "uRegExpr.h"

#include <QLocale>
#include <QSet>

using file_schema::ClassId;
using namespace check_rows;

namespace data_checker {

namespace {

// Caption and question texts of the correction prompts; both number corrections share the number
// pair.
const QString kDateTitle = QStringLiteral("校验日期");
const QString kNumberTitle = QStringLiteral("校验数字");
const QString kNumberQuestion = QStringLiteral("必须数字格式, 是否立即去除中间的非数字字符？");

// The length test of an overview value: fails when below a set minimum, or, with a maximum,
// above it or empty.
bool LengthPasses(const QString& value, const TGcGkXmCheckRule& rule)
{
    // Length counts UTF-16 units of the untrimmed text. With Min 2 and Max 5, "abc" passes, while
    // "a" and "abcdef" fail; with both limits 0 the empty text passes too.
    const qsizetype l = value.size();
    if (rule.Min != 0 && l < rule.Min)
        return false;
    if (rule.Max != 0 && (l > rule.Max || l < 1))
        return false;
    return true;
}

// Words the limits for the hint text. With unit "个", Max 10 alone gives "不超过10个的", Min 2 with Max
// 5 gives "2到5个", and two equal limits of 11 collapse to "11个". No limit gives an empty phrase,
// which the caller has to cover.
QString RangePhrase(const TGcGkXmCheckRule& rule, const QString& unit)
{
    if (rule.Min <= 0 && rule.Max <= 0)
        return {};
    if (rule.Min <= 0)
        return QStringLiteral("不超过%1%2的").arg(rule.Max).arg(unit);
    if (rule.Max <= 0)
        return QStringLiteral("不小于%1%2的").arg(rule.Min).arg(unit);
    if (rule.Min != rule.Max)
        return QStringLiteral("%1到%2%3").arg(rule.Min).arg(rule.Max).arg(unit);
    return QStringLiteral("%1%2").arg(rule.Max).arg(unit);
}

// An empty text, or a number outside the signed 64-bit range, fails.
bool ToInt64(const QString& value, qlonglong& result)
{
    bool ok = false;
    result = value.toLongLong(&ok);
    return ok;
}

// The user's locale is tried first and the C locale second, so a text with a decimal point still
// reads where the locale uses a comma. Qt also converts "inf" and "nan", hence the finite test.
bool ToFloat(const QString& value, double& result)
{
    bool ok = false;
    result = QLocale().toDouble(value, &ok);
    if (!ok)
        result = QLocale::c().toDouble(value, &ok);
    return ok && std::isfinite(result);
}

// Keeps a stored number outside the enumeration from being cast. It becomes dekNone, for which
// CheckAsGcXmValue reports no format error.
TDataEditKind EditKindOf(int value)
{
    return value >= int(dekNone) && value <= int(dekFloat) ? TDataEditKind(value) : dekNone;
}

} // namespace

} // namespace data_checker

// The TryCorrect methods change their text only after this returns true.
bool TDataChecker::Ask(const QString& message, const QString& title)
{
    return AskUserYesNo(FPrompt.get(), message, title, false);
}

bool TDataChecker::TryStrToDate(const QString& s, QDate& value)
{
    QString text = s.trimmed();
    if (text.isEmpty())
        return false;
    if (TryParseDateText(text, value))
        return true;
    // The user's short date form, its separator read as "-".
    const QLocale locale;
    // Format and text get the same separator, or they would not match: the format "yyyy/M/d"
    // becomes "yyyy-M-d", and the text "2024.3.5" becomes "2024-3-5" and reads as 5 March 2024.
    QString format = locale.dateFormat(QLocale::ShortFormat);
    for (QChar sep : {u'/', u'.'})
        format.replace(sep, u'-');
    for (QChar sep : {u'/', u'.'})
        text.replace(sep, u'-');
    const QDate date = locale.toDate(text, format);
    if (!date.isValid())
        return false;
    value = date;
    return true;
}

// Month and day are padded to two digits, so 5 March 2024 gives "2024-03-05", the shape the
// dekDate pattern in CheckAsGcXmValue demands.
QString TDataChecker::GetDateStr(const QDate& value)
{
    return QStringLiteral("%1-%2-%3")
        .arg(value.year())
        .arg(value.month(), 2, 10, QLatin1Char('0'))
        .arg(value.day(), 2, 10, QLatin1Char('0'));
}

// Returns true only when dateStr was changed; a refused question leaves it as typed.
bool TDataChecker::TryCorrectDate(QString& dateStr)
{
    QDate date;
    if (TryStrToDate(dateStr, date)) {
        // A readable date of ten or more characters stays as typed. "2024-3-5" has eight, so
        // "2024-03-05" is offered instead.
        if (dateStr.size() >= 10)
            return false;
        const QString fixed = GetDateStr(date);
        if (!Ask(QStringLiteral("日期格式应为%1, 是否自动纠正？").arg(fixed), data_checker::kDateTitle))
            return false;
        dateStr = fixed;
        return true;
    }
    // Blank text raises no question, since an empty date may be meant.
    if (dateStr.trimmed().isEmpty())
        return false;
    if (!Ask(QStringLiteral("必须日期格式, 是否立即设置为今天？"), data_checker::kDateTitle))
        return false;
    dateStr = GetDateStr(QDate::currentDate());
    return true;
}

// Keeps the ASCII digits and rewrites them as a number, so "12a3" becomes "123" and "007" becomes
// "7". True means numberStr was changed.
bool TDataChecker::TryCorrectInt(QString& numberStr)
{
    QString digits;
    for (QChar c : numberStr)
        if (c >= u'0' && c <= u'9')
            digits += c;
    if (digits.isEmpty())
        return false;
    // Digit strings past 32 bits convert as 64-bit numbers; longer ones are refused unchanged.
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok);
    if (!ok)
        return false;
    const QString text = QString::number(value);
    // Text that already has its final form is left without a question.
    if (text == numberStr)
        return false;
    if (!Ask(data_checker::kNumberQuestion, data_checker::kNumberTitle))
        return false;
    numberStr = text;
    return true;
}

// "1,234.5.6" keeps "1234.56", as the second point is dropped. True means numberStr was changed.
bool TDataChecker::TryCorrectFloat(QString& numberStr)
{
    // The digits and the first point; a leading minus sign is kept.
    QString kept;
    const QString trimmed = numberStr.trimmed();
    if (trimmed.startsWith(u'-'))
        kept += u'-';
    bool point = false;
    for (QChar c : numberStr) {
        if (c >= u'0' && c <= u'9')
            kept += c;
        else if (c == u'.' && !point) {
            kept += c;
            point = true;
        }
    }
    // Text without a digit leaves nothing, "-" or "." here, which does not convert, so it ends
    // without a question.
    bool ok = false;
    const double value = QLocale::c().toDouble(kept, &ok);
    if (!ok || !std::isfinite(value))
        return false;
    // Fifteen significant digits hide the binary noise of a double. Trailing zeros go as well, so
    // "1.50" is offered as "1.5".
    const QString text = QString::number(value, 'g', 15);
    if (text == numberStr)
        return false;
    if (!Ask(data_checker::kNumberQuestion, data_checker::kNumberTitle))
        return false;
    numberStr = text;
    return true;
}

// Fills the rule cache from the overview template, keyed by item Id. Each early return leaves the
// cache null, so the next check tries again; after a success the template is not read again.
void TDataChecker::LoadGcGkXmRules()
{
    if (FGcGkXmCheckRuleDict)
        return;
    ISysService* sys = FFileData.SysService().get();
    if (!sys)
        return;
    const std::shared_ptr<TdmlFileData> tmpl = sys->GetGcGkTemplate(GetJjGf(FFileData));
    if (!tmpl)
        return;
    TSFRowItem* qtGc = FindQtGc(*tmpl);
    const file_schema::TFields& f = tmpl->Fields();
    TSFRowItem* gcGk = Agg(qtGc, f.QtGc.GcGk);
    if (!gcGk)
        return;
    // Built aside and handed over when complete, so a non-null member means a finished dictionary.
    auto dict = std::make_unique<QHash<QString, TGcGkXmCheckRule>>();
    QSet<QString> repeated;
    for (int i = 0; i < gcGk->Count(); ++i) {
        TSFRowItem* lb = gcGk->GetChildren(i);
        for (int j = 0; lb && j < lb->Count(); ++j) {
            TSFRowItem* xm = lb->GetChildren(j);
            if (!IsOf(*tmpl, xm, ClassId::GcGkXm))
                continue;
            const QString id = Str(xm, f.GcGkXm.Id);
            if (id.isEmpty())
                continue;
            // An Id met twice is ambiguous. It stays in the dictionary until the loop ends,
            // because removing it here would let a third occurrence go in as if it were new.
            if (dict->contains(id)) {
                repeated.insert(id);
                continue;
            }
            dict->insert(id,
                {Int(xm, f.GcGkXm.Max), Int(xm, f.GcGkXm.Min), data_checker::EditKindOf(Int(xm, f.GcGkXm.BjKzXx))});
        }
    }
    // Items with a repeated Id lose their template rule and fall back to the limits stored in
    // their own row.
    for (const QString& id : repeated)
        dict->remove(id);
    FGcGkXmCheckRuleDict = std::move(dict);
}

// Returns an empty text when the value is accepted, otherwise the message to show. A null row
// accepts everything.
QString TDataChecker::CheckAsGcXmValue(TSFRowItem* row, const QString& value)
{
    using namespace data_checker;
    if (!row)
        return {};
    LoadGcGkXmRules();
    const file_schema::TGcGkXmFields& g = FFileData.Fields().GcGkXm;
    // The row's own limits are the default; a template rule with the same Id replaces all three
    // parts, not just the missing ones.
    TGcGkXmCheckRule rule {Int(row, g.Max), Int(row, g.Min), EditKindOf(Int(row, g.BjKzXx))};
    if (FGcGkXmCheckRuleDict) {
        auto it = FGcGkXmCheckRuleDict->constFind(Str(row, g.Id));
        if (it != FGcGkXmCheckRuleDict->constEnd())
            rule = it.value();
    }
    const bool lengthOk = LengthPasses(value, rule);
    QString t;
    // Each case leaves t empty when the value fits, or fills it with the expected form, which is
    // put into a sentence after the switch.
    switch (rule.EditKind) {
    case dekString:
        if (!lengthOk)
            t = QStringLiteral("%1字符").arg(RangePhrase(rule, QStringLiteral("个")));
        break;
    case dekInt:
    case dekFloat: {
        bool converts = false;
        if (rule.EditKind == dekInt) {
            qlonglong v = 0;
            converts = ToInt64(value, v);
        } else {
            double v = 0;
            converts = ToFloat(value, v);
        }
        // The length counts characters, not digits, so "-12.5" has length 5.
        if (converts && lengthOk)
            break;
        QString phrase = RangePhrase(rule, QStringLiteral("位"));
        // Without limits the phrase is empty, and the hint would otherwise lack its adjective: it
        // becomes "合法的数字".
        if (phrase.isEmpty())
            phrase = QStringLiteral("合法的");
        t = QStringLiteral("%1数字").arg(phrase);
        if (!converts)
            t += rule.EditKind == dekInt ? QStringLiteral(", 不能输入数字以外的其他字符")
                                         : QStringLiteral(", 不能输入数字、小数点以外的其他字符");
        break;
    }
    case dekDate: {
        static thread_local TRegExpr pattern(QStringLiteral("^\\d{4}-\\d{2}\\-\\d{2}$"));
        QDate date;
        const bool parses = TryStrToDate(value, date);
        // Both tests are needed: TryStrToDate also reads looser forms such as "2024-3-5", and the
        // pattern alone accepts digits that are no calendar date.
        if (pattern.IsWholeMatch(value) && parses && lengthOk)
            break;
        // The example shows the user's own date in the right form when it can be read and has no
        // slash, otherwise today.
        QDate example;
        if (!TryParseDateText(value, example) || value.contains(u'/'))
            example = QDate::currentDate();
        t = QStringLiteral("正确格式的日期(%1)，例如%2").arg(QStringLiteral("YYYY-MM-DD"), GetDateStr(example));
        break;
    }
    case dekPhone: {
        static thread_local TRegExpr pattern(QStringLiteral(
            "((\\d{11})|^((\\d{7,8})|(\\d{4}|\\d{3})-(\\d{7,8})|(\\d{4}|\\d{3})-(\\d{7,8})-(\\d{4}|\\d{3}|\\d{2}|\\d{1})|(\\d{7,8})-(\\d{4}|\\d{3}|\\d{2}|\\d{1}))$)"));
        // Accepted forms include 11 digits, or 7 to 8 digits with an optional 3 to 4 digit prefix
        // and an optional 1 to 4 digit suffix, as in "010-12345678-12".
        if (pattern.Contains(value) && lengthOk)
            break;
        t = QStringLiteral("%1位长度的电话号码").arg(RangePhrase(rule, QStringLiteral("位")));
        break;
    }
    // These kinds set no hint, so even a failed length test passes here.
    case dekNone:
    case dekAutoCalc:
        break;
    }
    if (!t.isEmpty())
        t = QStringLiteral(", 请输入") + t;
    // An empty value is an error only if the row itself is marked IsMust, whatever the rule says.
    // With Min 2 and Max 5 for a string the message is "不能为空, 请输入2到5个字符".
    if (value.isEmpty())
        return Bool(row, g.IsMust) ? QStringLiteral("不能为空") + t : QString();
    return t.isEmpty() ? QString() : QStringLiteral("非法") + t;
}

QString TDataChecker::CheckAsZjCsXmBh(TSFRowItem* row, const QString& value)
{
    Q_UNUSED(row);
    return qd_bh_check::CheckAsZjCsXmBh(FFileData, value);
}

QString TDataChecker::CheckAsQdBh(const QString& value)
{
    return qd_bh_check::CheckAsQdBh(FFileData, value);
}

// The worker lives for one call, so its indexes are built afresh from the current rows. They must
// be built before run.Check, and which of them are built depends on the mode and kind of the file.
int TDataChecker::Check(TCheckWorkKind workKind, TSFRowItem* row, TCheckResults& results,
    const TCheckProgressEvent& progress, bool forQtHy, const TCheckOptions& options)
{
    TDataCheck run(FFileData, *this, workKind, results, progress, forQtHy, options);
    if (IsQdMode(FFileData)) {
        if (!IsGlQdFile(FFileData))
            run.BuildQdBhIndex();
        if (IsTbOrDeFile(FFileData))
            run.BuildGuidIndex();
    }
    return run.Check(row);
}

int TDataChecker::RepairQdBh()
{
    TQdBhCheck index(FFileData);
    index.InitData();
    return index.Repair();
}

// Counts the entries of the repair list without calling Repair, from an index built anew for this
// call.
int TDataChecker::CalcCountOfNeedAutoRepairQdBh()
{
    TQdBhCheck index(FFileData);
    index.InitData();
    return int(index.RepairList().size());
}
