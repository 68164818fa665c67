// The check rules of single rows: divisions, bills and their features and tender materials,
// norms and resources, measures, day-work, service-fee and equipment rows.
#include "uDataCheck.h"

#include "uAnsiCodec.h"
#include "uCheckRules.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Bills.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDatahandle.h"
#include "uQdBhCheck.h"

#include <QHash>
#include <QLocale>
#include <cmath>

using file_schema::ClassId;
using namespace check_rows;

namespace check_rules {

// The captions of the empty values among (caption, value) pairs, joined by "、".
QString Missing(std::initializer_list<std::pair<const char16_t*, QString>> fields)
{
    // Names keep the order of the pairs: an empty name and an empty unit give "名称、单位". Values are
    // not trimmed, so a text of spaces counts as filled. Callers take an empty answer as nothing
    // missing.
    QStringList names;
    for (const auto& field : fields)
        if (field.second.isEmpty())
            names.append(QString::fromUtf16(field.first));
    return names.join(u'、');
}

// A code's length with every character above code 127 counted twice.
int WideLength(const QString& text)
{
    // "ab中" gives 1 + 1 + 2 = 4. The loop runs over UTF-16 units, so a character stored as a
    // surrogate pair counts 4.
    int n = 0;
    for (QChar c : text)
        n += c.unicode() > 127 ? 2 : 1;
    return n;
}

double Round(double value, int decimals)
{
    // Halves go away from zero: Round(1.25, 1) takes 12.5 to 13 and gives 1.3, and -1.25 gives
    // -1.3. Callers compare a value with its rounded self to see whether it has too many decimals;
    // 1.25 differs from 1.3, so it has more than one.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

QString CodeAndName(const QString& code, const QString& name)
{
    // With one part empty the other stands alone, so a path shows no stray space.
    if (code.isEmpty())
        return name;
    return name.isEmpty() ? code : code + u' ' + name;
}

bool MarkTextExcluded(const QString& bj)
{
    // One of these characters anywhere in the text is enough, and case counts: "H" excludes a row,
    // "h" does not. CheckFxGlj leaves such a resource and its children unchecked.
    for (QChar c : {u's', u't', u'{', u'}', u'a', u'H'})
        if (bj.contains(c))
            return true;
    return false;
}

} // namespace check_rules

using namespace check_rules;

// ---- divisions

void TDataCheck::CheckFb(TSFRowItem* fb, const QString& path)
{
    // FCancelled is tested on entry and in the loops, so a cancelled run unwinds through the
    // nested divisions without adding further results.
    if (IsBlank(fb) || FCancelled)
        return;
    TFileDataHandler& fd = FFileData;
    const file_schema::TFbFields& b = fd.Fields().Fb;
    const QString mc = Str(fb, b.Mc);
    const QString fbBh = Str(fb, b.FbBh);
    QString here = JoinPath(path, mc);
    // Stands before the test of Mark, so the length limit also holds for divisions that skip the
    // name and number rules.
    if (FGl && WideLength(fbBh) > 20)
        Add(fb, crkError, QStringLiteral("分部编码不能超过%1位").arg(20), here, true);
    // Bit 1 of Mark switches off the name and number rules: Mark 3 skips them, Mark 2 does not.
    // The children are checked either way.
    if ((Int(fb, b.Mark) & 1) == 0) {
        // A name of spaces counts as missing. The path then gets a general word in its place, so
        // that the results below still show a level for this division.
        if (mc.trimmed().isEmpty()) {
            here = JoinPath(path, QStringLiteral("分部"));
            Add(fb, crkError, QStringLiteral("分部缺少名称"), here, true);
        } else if (IsZbOrKzjRun()) {
            const QString chars = CheckInvalidChars(mc);
            if (!chars.isEmpty())
                Add(fb, crkError, QStringLiteral("分部名称含特殊字符[%1]").arg(chars), here, true);
            // Counts UTF-16 units, not double width as for the code: 50 pass and 51 are reported.
            if (mc.size() >= 51)
                Add(fb, crkError, QStringLiteral("分部子目名称不能超过%1个字符").arg(50), here, true);
        }
        if (FGl && fbBh.isEmpty())
            Add(fb, crkError, QStringLiteral("分部缺少编号"), here, true);
        static const QStringList kChapters {QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("300"),
            QStringLiteral("400"), QStringLiteral("500"), QStringLiteral("600"), QStringLiteral("700")};
        // The list of hundreds applies to divisions directly under an FbFx row; a division nested
        // in another one may have a different number.
        if (FGl && !FForQtHy && IsOf(fd, fb->SFParent(), ClassId::FbFx) && !kChapters.contains(fbBh))
            Add(fb, crUnabled, QStringLiteral("章节分部的编号必须为100到700之间的整百数"), here, true);
    }
    // Outside bill mode a division holds norms and resources directly, so the rules below, which
    // concern bills and nested divisions, do not apply.
    if (!FQdMode) {
        CheckDeChildren(fb, here);
        return;
    }
    if (!FGl && !FQtHyFile && !FForQtHy && IsOf(fd, fb->SFParent(), ClassId::Fb))
        Add(fb, crUnabled, QStringLiteral("嵌套子分部，不适用于生成ZBQD招标文件"), here, true);
    // A nested division counts as content even if it is empty itself; the recursion then reports
    // that one at its own level.
    if (IsZbFileKind()) {
        bool hasItems = false;
        for (int i = 0; i < fb->Count() && !hasItems; ++i) {
            TSFRowItem* child = fb->GetChildren(i);
            hasItems = !IsBlank(child) && (IsOf(fd, child, ClassId::Fb) || IsOf(fd, child, ClassId::Qd));
        }
        if (!hasItems)
            Add(fb, crkHint, QStringLiteral("分部下没有编制清单子目"), here, true);
    }
    // The checker receives the result list directly instead of going through Add, so the count is
    // raised here.
    if (IsTbRun() && FGuidCheck && FGuidCheck->Check(fb, FCheckResults, here))
        ++FCount;
    const int n = fb->Count();
    for (int i = 0; i < n && !FCancelled; ++i) {
        TSFRowItem* child = fb->GetChildren(i);
        // Blank rows are passed over before the checkpoint, so they do not report progress.
        if (IsBlank(child))
            continue;
        if (IsOf(fd, child, ClassId::Qd))
            CheckAsQd(child, here);
        else if (IsOf(fd, child, ClassId::Fb))
            CheckFb(child, here);
        if (!Checkpoint(here, i, n))
            break;
    }
}

// ---- bills

void TDataCheck::CheckAsQd(TSFRowItem* qd, const QString& path)
{
    if (IsBlank(qd) || FCancelled)
        return;
    TFileDataHandler& fd = FFileData;
    const file_schema::TFields& f = fd.Fields();
    const file_schema::TQdFields& q = f.Qd;
    const QString c = Str(qd, q.Bh);
    const QString n = Str(qd, q.Mc);
    const QString dw = Str(qd, q.Dw);
    const QString here = JoinPath(path, CodeAndName(c, n));
    // An empty code passes here and is reported further down among the missing values. Under FGl
    // the length is the one code rule; otherwise FChecker answers with a message, and an empty
    // message means the code is accepted.
    if (!c.isEmpty()) {
        QString msg;
        if (FGl) {
            if (WideLength(c) > 20)
                msg = QStringLiteral("清单编码不能超过%1位").arg(20);
        } else
            msg = FChecker.CheckAsQdBh(c);
        if (!msg.isEmpty())
            Add(qd, crkError, msg, here, true);
    }
    // A row with neither code nor name is left here, even if it has a unit or a quantity.
    if (c.isEmpty() && n.isEmpty())
        return;
    const bool zbOrKzj = IsZbOrKzjRun();
    // Filled by the duplicate and overuse tests and shown behind the path, as in "path(3)" for a
    // code counted 3 times.
    int count = 0;
    if (FQdBhCheck && FQdBhCheck->IsDuplicate(c, count))
        Add(qd, zbOrKzj ? crkError : crkHint, QStringLiteral("清单编号重复"),
            QStringLiteral("%1(%2)").arg(here).arg(count), true);
    if (zbOrKzj && FQdBhCheck && !c.isEmpty()) {
        // Temporary codes are measured together by their total, other codes one by one. In both
        // cases the warning belongs to more than 999 uses.
        if (TQdBhCheck::IsTempBh(c)) {
            if (FQdBhCheck->TempQdCount() > 999)
                Add(qd, crkWarnning, QStringLiteral("临时清单使用次数超过999次"),
                    QStringLiteral("%1(%2)").arg(here).arg(FQdBhCheck->TempQdCount()), true);
        } else if (FQdBhCheck->IsOverused(c, count))
            Add(qd, crkWarnning, QStringLiteral("同一个清单编号使用次数超过999次"),
                QStringLiteral("%1(%2)").arg(here).arg(count), true);
    }
    const int mark = Int(qd, q.Mark);
    const double sl = Num(qd, q.Sl);
    // Keeps the decimals message, because the hint about the standard unit further down repeats
    // it.
    QString q13Msg;
    if (zbOrKzj) {
        const QString chars = CheckInvalidChars(n);
        if (!chars.isEmpty())
            Add(qd, crkError, QStringLiteral("清单子目名称含特殊字符[%1]").arg(chars), here, true);
        // The limit is in bytes of the ANSI encoding, not in characters, so a name with fewer
        // characters than the limit can still exceed it.
        const int limit = FGl || FQd13 ? 100 : 250;
        if (platform::AnsiCodec::byteLength(n) > limit)
            Add(qd, crkError, QStringLiteral("清单子目名称不能超过%1个字符").arg(limit), here, true);
        if (FGl && Bool(qd, q.ZgXm)) {
            if (Str(qd, q.ZyLb).isEmpty())
                Add(qd, crkError, QStringLiteral("暂估项目专业类别不能为空"), here, true);
            if (Str(qd, q.FbZt).isEmpty())
                Add(qd, crkError, QStringLiteral("暂估项目发包主体不能为空"), here, true);
        }
        if (!FGl && FQd13) {
            std::vector<TSFRowItem*> rows;
            // Searches the whole resource tree, since marked rows may lie inside groups. It is a
            // std::function so that it can call itself, and the loop condition also covers a null
            // start row from Agg.
            std::function<void(TSFRowItem*)> collect = [&](TSFRowItem* row) {
                for (int i = 0; row && i < row->Count(); ++i) {
                    TSFRowItem* child = row->GetChildren(i);
                    if (IsOf(fd, child, ClassId::GljHz) && (Int(child, f.GljHz.GljMark) & 1))
                        rows.push_back(child);
                    collect(child);
                }
            };
            collect(Agg(qd, q.GljHz));
            if (rows.size() > 1)
                Add(qd, crkError, QStringLiteral("同一个清单下不允许存在多个招标材料"), here, true);
        }
    }
    // A bill without a Guid is treated as the user's own and its gaps are errors. With a Guid the
    // gap is put down to the tendering side: a hint, and just when NeedCheckZbBug is on.
    const bool own = Str(qd, q.Guid).isEmpty();
    const QString mNameUnit = Missing({{u"名称", n}, {u"单位", dw}});
    if ((FWorkKind == cwkCommon || IsTbRun()) && !mNameUnit.isEmpty()) {
        if (own)
            Add(qd, crkError, QStringLiteral("未填写清单") + mNameUnit, here, true);
        else if (Option("NeedCheckZbBug"))
            Add(qd, crkHint, QStringLiteral("招标方未填写清单") + mNameUnit, here, true);
    }
    if (zbOrKzj) {
        const QString mAll = Missing({{u"编号", c}, {u"名称", n}, {u"单位", dw}});
        if (!mAll.isEmpty())
            Add(qd, crkError, QStringLiteral("请输入清单") + mAll, here, true);
        // Allowed decimals of the quantity: 2 under FGl, the fixed number of the unit where the
        // converter knows one, otherwise 3. For a unit with 0 decimals, 12.5 rounds to 13, differs
        // and is reported as needing to be whole.
        int d = 3;
        bool knownUnit = false;
        if (FGl)
            d = 2;
        else if (!dw.isEmpty()) {
            ISysService* sys = fd.SysService().get();
            std::shared_ptr<IUnitConverter> converter = sys ? sys->GetUnitConverter() : nullptr;
            int fixed = 0;
            if (converter && converter->GetFixedDecimals(dw, fixed)) {
                d = fixed;
                knownUnit = true;
            }
        }
        if (sl != 0 && sl != Round(sl, d)) {
            if (knownUnit)
                q13Msg = QStringLiteral("以【%1】为单位的清单工程量应%2")
                             .arg(dw, d == 0 ? QStringLiteral("为整数") : QStringLiteral("保留不超过%1位小数").arg(d));
            else
                q13Msg = QStringLiteral("清单工程量应保留不超过%1位小数").arg(d);
            Add(qd, crkHint, q13Msg, here, true);
        }
        // Bit 1 of Mark lowers a zero quantity from an error to a hint.
        if (sl == 0) {
            if (mark & 1)
                Add(qd, crkHint, QStringLiteral("清单工程量等于0"), here, true);
            else
                Add(qd, crkError, QStringLiteral("请输入清单工程量"), here, true);
        }
        if (IQdDataImp* qdImp = fd.QdImp().get()) {
            const QString origBh = Str(qd, q.OrigBh);
            // The standard row is looked up by OrigBh, not by the present code, so a renumbered
            // bill is still compared with its origin.
            TSFRowItem* sysRow = origBh.isEmpty() ? nullptr : qdImp->FindSysQdRowByBh(origBh);
            // The standard text may name several units, so the bill's unit need only be contained
            // in it. An empty unit is contained in any text and gives no mismatch; it was reported
            // as missing above.
            if (sysRow && !row_field::Text(sysRow, QStringLiteral("Dw")).contains(dw))
                Add(qd, crkHint,
                    QStringLiteral("清单单位与标准不匹配")
                        + (q13Msg.isEmpty() ? Missing({{u"编号", c}, {u"名称", n}, {u"单位", dw}}) : q13Msg),
                    here, false);
        }
    }
    if (IsTbOrKzjRun()) {
        // The missing content and the zero price share this level: a warning under FGl, an error
        // otherwise.
        const TCheckResultKind kind = FGl ? crkWarnning : crkError;
        bool hasChild = false;
        for (int i = 0; i < qd->Count() && !hasChild; ++i)
            hasChild = !IsBlank(qd->GetChildren(i));
        // A bill without content gets this message alone, not the zero price as well. Under FGl a
        // bill for which IsD100Fb holds may be without content and goes on to the price test.
        if (!(FGl && IsD100Fb(fd, qd)) && !hasChild)
            Add(qd, kind, QStringLiteral("清单未组价"), here, true);
        else if (Num(qd, q.ZhDj) == 0)
            Add(qd, kind, QStringLiteral("清单单价等于0"), here, true);
    }
    if (IsTbRun() && Option("NeedCheckZbBug") && sl == 0)
        Add(qd, crkHint, QStringLiteral("清单工程量等于0"), here, true);
    if (IsTbFileKind() && Num(qd, q.ZbKzDj) != 0) {
        TSFRowItem* ratio = Agg(fd.QtGc(), f.QtGc.QdZhDjZbCheck);
        // The range comes from the project's QdZhDjZbCheck row and is applied when its NeedCheck
        // is set; without that row or field the test is left out.
        TSFRowField* needField = ratio ? ratio->GetFieldByName(QStringLiteral("NeedCheck")) : nullptr;
        if (needField && ratio->GetPropAsBoolean(needField)) {
            const double lo = Num(ratio, ratio->GetFieldByName(QStringLiteral("MinValue")));
            const double hi = Num(ratio, ratio->GetFieldByName(QStringLiteral("MaxValue")));
            const double zb = Num(qd, q.ZhDjZb);
            // Both ends belong to the range: with 80 and 100, a ratio of 80 passes and 79.9 is
            // reported.
            if (zb < lo || zb > hi)
                Add(qd, crkHint,
                    QStringLiteral("单价与最高限价占比不在设置范围[%1~%2]内")
                        .arg(QString::number(lo, 'f', 2), QString::number(hi, 'f', 2)),
                    here, true);
        }
    }
    if (IsTbRun() && FGuidCheck && FGuidCheck->Check(qd, FCheckResults, here))
        ++FCount;
    if (FGl && IsZbFileKind()) {
        if (Bool(qd, q.ZgXm) && IsQdWithZbCl(fd, qd))
            Add(qd, crkError, QStringLiteral("清单子目中同时存在专业工程暂估价和暂估材料"), here, true);
        // Counts just the direct children of the group found for kind 2, unlike the search of the
        // whole tree above. Without such a group the count stays 0.
        TSFRowItem* lb = FindGljLbOfKind(fd, Agg(qd, q.GljHz), 2);
        int marked = 0;
        for (int i = 0; lb && i < lb->Count(); ++i)
            if (Int(lb->GetChildren(i), f.GljHz.GljMark) & 1)
                ++marked;
        if (marked > 1)
            Add(qd, crkError, QStringLiteral("清单子目中同时存在多个暂估材料"), here, true);
    }
    // Runs for marked bills too; the norms and features below need a plain one.
    CheckQdGljHz(qd, here);
    // Plain means that bits 1 and 2 are both clear: Mark 4 passes, while 1, 2 and 3 do not.
    const bool plain = (mark & 3) == 0;
    if (IsTbOrKzjRun() && plain)
        CheckDeChildren(qd, here);
    if (!FGl && plain)
        CheckXmTz(qd, here);
}

void TDataCheck::CheckXmTz(TSFRowItem* qd, const QString& path)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TQdXmTzFields& x = fd.Fields().QdXmTz;
    TSFRowItem* list = Agg(qd, fd.Fields().Qd.XmTz);
    const bool own = Str(qd, fd.Fields().Qd.Guid).isEmpty();
    // One row that is output and has both a name and a value makes the list valid, so the search
    // stops at the first.
    bool valid = false;
    for (int i = 0; list && i < list->Count() && !valid; ++i) {
        TSFRowItem* row = list->GetChildren(i);
        valid = !IsBlank(row) && Bool(row, x.Output) && !Str(row, x.Mc).trimmed().isEmpty()
            && !Str(row, x.Nr).trimmed().isEmpty();
    }
    // Features of a bill that came with a Guid are not examined row by row; the list gets at most
    // one hint.
    if (!own) {
        if (Option("NeedCheckZbBug") && !valid)
            Add(list, crkHint, QStringLiteral("招标方未列清单项目特征"), path, false);
        return;
    }
    // A list without a usable row is reported once as a whole instead of once per row. Past this
    // point the list exists, because valid can become true only by finding a row in it.
    if (!valid) {
        Add(list, crkHint, QStringLiteral("清单项目特征列表空"), path, false);
        return;
    }
    // Controls the hints about empty names and values. Forbidden characters are errors whatever
    // this option says.
    const bool strict = Option("NeedCheckXmTz");
    const int n = list->Count();
    for (int i = 0; i < n && !FCancelled; ++i) {
        TSFRowItem* row = list->GetChildren(i);
        // Rows that are not output are left out, so their gaps and characters do not matter.
        if (IsBlank(row) || !Bool(row, x.Output))
            continue;
        const QString mc = Str(row, x.Mc).trimmed();
        const QString nr = Str(row, x.Nr);
        if (mc.isEmpty()) {
            if (strict)
                Add(row, crkHint, QStringLiteral("请输入清单项目特征名称"), path, false);
        } else {
            QString chars = CheckInvalidChars(Str(row, x.Mc));
            if (!chars.isEmpty())
                Add(row, crkError, QStringLiteral("项目特征名称含特殊字符[%1]").arg(chars), path, true);
            if (strict && nr.trimmed().isEmpty())
                Add(row, crkHint, QStringLiteral("请输入清单项目特征值"), path, false);
            chars = nr.isEmpty() ? QString() : CheckInvalidChars(nr);
            if (!chars.isEmpty())
                Add(row, crkError, QStringLiteral("项目特征含特殊字符[%1]").arg(chars), path, true);
        }
        if (!Checkpoint(path, i, n))
            break;
    }
}

void TDataCheck::CheckQdGljHz(TSFRowItem* qd, const QString& path)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TFields& f = fd.Fields();
    TSFRowItem* list = Agg(qd, f.Qd.GljHz);
    if (!list)
        return;
    // Descends through the groups and carries the name of the nearest one along, which the
    // messages of CheckZbClRow show as the kind of material. Rows directly under the list have an
    // empty name. A resource row is checked but not descended into.
    std::function<void(TSFRowItem*, const QString&)> walk = [&](TSFRowItem* row, const QString& lbMc) {
        const int n = row->Count();
        for (int i = 0; i < n && !FCancelled; ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (IsOf(fd, child, ClassId::GljLb))
                walk(child, Str(child, f.GljLb.Mc));
            else if (IsOf(fd, child, ClassId::GljHz))
                CheckZbClRow(child, lbMc, path);
            if (!Checkpoint(path, i, n))
                break;
        }
    };
    walk(list, {});
}

void TDataCheck::CheckZbClRow(TSFRowItem* gljHz, const QString& w, const QString& path)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TGljHzFields& g = fd.Fields().GljHz;
    if (IsBlank(gljHz) || !IsGljHzMarked(fd, gljHz))
        return;
    const QString mc = Str(gljHz, g.Mc);
    const QString dw = Str(gljHz, g.Dw);
    const double dj = Num(gljHz, g.Dj);
    // A marked row with nothing filled in, such as one just added, is passed over instead of
    // giving a series of errors. A code alone does not count as content.
    if (mc.isEmpty() && dw.isEmpty() && Str(gljHz, g.Gg).isEmpty() && dj == 0 && Num(gljHz, g.Sl) == 0
        && Int(gljHz, g.FbCgFs) == 0 && Int(gljHz, g.FbCgr) == 0)
        return;
    const QString here = JoinPath(path, CodeAndName(Str(gljHz, g.Bh), mc));
    const bool zbOrKzj = IsZbOrKzjRun();
    // Stays empty outside the tender and price-limit runs, so the later messages that begin with m
    // then have no prefix.
    const QString m = zbOrKzj ? Missing({{u"名称", mc}, {u"单位", dw}}) : QString();
    const int kind = Int(gljHz, g.ZbClKind);
    const double hl = Num(gljHz, g.FormatedHl);
    if (zbOrKzj && !m.isEmpty())
        Add(gljHz, crkError, QStringLiteral("请输入招标%1").arg(w) + m, here, true);
    // Whether the row has its counterpart on the bidding side. It decides here about the missing
    // response, and below whether the responded quantity is examined at all.
    const bool tbZbCl = IsTbZbClRow(fd, gljHz, false);
    if (IsTbOrKzjRun() && !tbZbCl)
        Add(gljHz, IsTbRun() ? crkError : crkHint, QStringLiteral("招标%1未响应").arg(w), here, IsTbRun());
    // Who must give the price depends on the kind: for kind 0 the tender or price-limit run, for
    // other kinds the bidding or price-limit run, and there just with FSlZtb.
    if (dj == 0 && ((kind == 0 && zbOrKzj) || (kind != 0 && IsTbOrKzjRun() && FSlZtb)))
        Add(gljHz, crkError, QStringLiteral("请输入招标%1单价").arg(w), here, false);
    if (IsZbFileKind() && FSlZtb && hl == 0)
        Add(gljHz, crkError, m + QStringLiteral("请填写招标%1的数量").arg(w), here, true);
    // TbXyAllZbSl being false means that the response does not cover the tender quantity. An hl of
    // 0 tells an empty response from one that is too small.
    if (!IsZbFileKind() && !FGl && tbZbCl && !Bool(gljHz, g.TbXyAllZbSl))
        Add(gljHz, crkError,
            m + (hl == 0 ? QStringLiteral("招标%1的响应量为空").arg(w) : QStringLiteral("招标%1的响应量小于招标数量").arg(w)),
            here, true);
    // Concerns priced rows of kind 2; a zero price was already reported above and needs no
    // analysis.
    if (dj != 0 && FSlZtb && IsTbOrKzjRun() && kind == 2 && !HasJxFx(fd, gljHz))
        Add(gljHz, IsTbRun() ? crkError : crkHint, m + QStringLiteral("招标%1的价格未进行分析").arg(w), here, IsTbRun());
}

// ---- norms and resources

void TDataCheck::CheckDeChildren(TSFRowItem* row, const QString& path)
{
    // CheckDe and CheckFxGlj call this again for their own children, so the three together walk
    // norms and resources to full depth. Rows of other classes are passed over.
    const int n = row->Count();
    for (int i = 0; i < n && !FCancelled; ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (IsOf(FFileData, child, ClassId::De))
            CheckDe(child, path);
        else if (IsOf(FFileData, child, ClassId::FxGlj))
            CheckFxGlj(child, path);
        if (!Checkpoint(path, i, n))
            break;
    }
}

namespace check_rules {

// Whether the content of a norm's resources is negative: a resource of the norm itself (or of
// an analysed resource of it) below 0, or a negative sum per code over nested norms' resources.
void SumContent(TFileDataHandler& fd, TSFRowItem* row, bool own, bool& negative, QHash<QString, double>& sums)
{
    const file_schema::TFxGljFields& x = fd.Fields().FxGlj;
    for (int i = 0; i < row->Count() && !negative; ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (IsOf(fd, child, ClassId::De)) {
            // own turns false on entering a nested norm and stays false below it, so a negative
            // amount there does not decide by itself but goes into the sum of its code.
            SumContent(fd, child, false, negative, sums);
            continue;
        }
        if (!IsOf(fd, child, ClassId::FxGlj))
            continue;
        // An analysed resource is represented by its parts, so its own amount is not counted
        // beside them. own is passed on unchanged, because the parts still belong to the same
        // norm.
        if (child->Count() > 0 && Bool(child, x.NeedJpFx)) {
            SumContent(fd, child, own, negative, sums);
            continue;
        }
        // Rounding to 4 decimals keeps tiny remainders out: -0.00004 becomes zero and does not
        // count as negative.
        const double sl = Round(Num(child, x.Sl), 4);
        // An own amount that is not negative also enters the sums and can offset nested ones: 2
        // here and -1.5 in a nested norm give 0.5 for that code, which is accepted. Rows without a
        // code are not summed.
        if (own && sl < 0)
            negative = true;
        else if (const QString bh = Str(child, x.Bh); !bh.isEmpty())
            sums[bh] += sl;
    }
}

} // namespace check_rules

void TDataCheck::CheckDe(TSFRowItem* de, const QString& path)
{
    if (IsBlank(de) || FCancelled)
        return;
    TFileDataHandler& fd = FFileData;
    const file_schema::TDeFields& d = fd.Fields().De;
    const QString bh = Str(de, d.Bh);
    const QString mc = Str(de, d.Mc);
    const QString dw = Str(de, d.Dw);
    if (bh.isEmpty() && mc.isEmpty() && dw.isEmpty())
        return;
    const QString here = JoinPath(path, CodeAndName(bh, mc));
    // Bit 64 of Mark skips the rules for the norm's own values. Its custom rates and its children
    // are still checked after this block.
    if ((Int(de, d.Mark) & 64) == 0) {
        const QString m = Missing({{u"名称", mc}, {u"单位", dw}});
        if (!m.isEmpty())
            Add(de, crkError, QStringLiteral("请输入定额") + m, here, false);
        if (Num(de, d.Dj) == 0)
            Add(de, crkHint, QStringLiteral("定额单价等于0"), here, false);
        const double gcl = Num(de, d.Gcl);
        // Set when the decimals hint was given; the hint about negative content then ends with it
        // instead of the missing captions.
        QString n3;
        // The limit of 3 decimals holds for a norm directly under a bill and with the option on; a
        // nested norm may have more.
        if (gcl != 0 && Option("NeedCheckDeGclDecimals") && IsOf(fd, de->SFParent(), ClassId::Qd)
            && gcl != Round(gcl, 3)) {
            n3 = QStringLiteral("定额工程量应保留不超过%1位小数").arg(3);
            Add(de, crkHint, n3, here, true);
        }
        if (gcl == 0)
            Add(de, crkHint, QStringLiteral("请输入定额工程量") + m, here, true);
        if (IsMasterDeRow(fd, de) && de->Count() > 0) {
            bool negative = false;
            QHash<QString, double> sums;
            SumContent(fd, de, true, negative, sums);
            // The sums are examined when no own resource was negative. In the other case
            // SumContent stopped early and they are incomplete, but the answer is already known.
            for (auto it = sums.constBegin(); it != sums.constEnd() && !negative; ++it)
                negative = it.value() < 0;
            if (negative)
                Add(de, crkHint, QStringLiteral("工料机含量存在负数") + (n3.isEmpty() ? m : n3), here, true);
        }
    }
    CheckCustomFl(de, here);
    CheckDeChildren(de, here);
}

void TDataCheck::CheckCustomFl(TSFRowItem* de, const QString& path)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TFields& f = fd.Fields();
    TSFRowItem* custom = Agg(de, f.De.CustomFl);
    if (!custom || custom->Count() == 0)
        return;
    TSFRowItem* fyMbList = GetFyMbOfRow(fd, de);
    TSFRowItem* fyMbb = nullptr;
    // The comparison uses the first template whose SyFw is "default". Without one flb stays null
    // and nothing is compared.
    for (int i = 0; fyMbList && i < fyMbList->Count() && !fyMbb; ++i)
        if (Str(fyMbList->GetChildren(i), f.FyMbb.SyFw) == u"default")
            fyMbb = fyMbList->GetChildren(i);
    TSFRowItem* flb = Agg(fyMbb, f.FyMbb.Flb);
    if (!flb)
        return;
    for (int i = 0; i < custom->Count(); ++i) {
        TSFRowItem* flh = custom->GetChildren(i);
        const QString name = row_field::Text(flh, QStringLiteral("Mc"));
        // The text in Mc serves as the field name in the template's rate table, for example "F1".
        // A rate whose name has no field there cannot be compared and is passed over.
        TSFRowField* field = name.isEmpty() ? nullptr : flb->GetFieldByName(name);
        if (!field)
            continue;
        const double own = Num(flh, flh->GetFieldByName(QStringLiteral("Value")));
        // The template stores fractions and the norm percentages, so 0.12 in the template is
        // compared as 12.
        const double tmpl = flb->GetPropAsFloat(field) * 100;
        // The multiplication leaves binary remainders, so an exact comparison would report equal
        // rates. The tolerance is relative with a floor of 1e-9: for 7 percent it is 7e-9, which
        // absorbs the remainder of 0.07 * 100.
        if (std::abs(own - tmpl) > 1e-9 * std::max(1.0, std::abs(tmpl)))
            Add(de, crkHint,
                QStringLiteral("%1费率值为%2%, 而工程上已设置为%3%")
                    .arg(name == u"F1" ? QStringLiteral("企业管理费利润") : name,
                        QString::number(own, 'g', QLocale::FloatingPointShortest),
                        QString::number(tmpl, 'g', QLocale::FloatingPointShortest)),
                path, false);
    }
}

void TDataCheck::CheckFxGlj(TSFRowItem* fxGlj, const QString& path)
{
    if (IsBlank(fxGlj) || FCancelled)
        return;
    const file_schema::TFxGljFields& x = FFileData.Fields().FxGlj;
    // A resource with bit 1 of Mark is left together with its children, since the descent stands
    // at the end of the method.
    if (Int(fxGlj, x.Mark) & 1)
        return;
    const QString mc = Str(fxGlj, x.Mc);
    const QString dw = Str(fxGlj, x.Dw);
    // A row with just a code, or a code and an Sl, counts as not filled in and gives no hints.
    if (mc.isEmpty() && dw.isEmpty() && Str(fxGlj, x.Gg).isEmpty() && Num(fxGlj, x.Hl) == 0 && Num(fxGlj, x.Dj) == 0)
        return;
    if (MarkTextExcluded(Str(fxGlj, x.Bj)))
        return;
    const QString here = JoinPath(path, CodeAndName(Str(fxGlj, x.Bh), mc));
    const QString m = Missing({{u"名称", mc}, {u"单位", dw}});
    if (!m.isEmpty())
        Add(fxGlj, crkHint, QStringLiteral("请输入工料机") + m, here, false);
    // Either amount is enough; the hint needs both Sl and Hl at 0.
    if (Num(fxGlj, x.Sl) == 0 && Num(fxGlj, x.Hl) == 0)
        Add(fxGlj, crkHint, QStringLiteral("请输入工料机含量"), here, false);
    // Reaches the parts of an analysed resource.
    CheckDeChildren(fxGlj, here);
}

// ---- measures

void TDataCheck::CheckZjCsFl(TSFRowItem* zjCsFl, const QString& path)
{
    if (IsBlank(zjCsFl) || FCancelled)
        return;
    const file_schema::TZjCsFlFields& c = FFileData.Fields().ZjCsFl;
    const QString mc = Str(zjCsFl, c.Mc);
    const bool named = !mc.trimmed().isEmpty();
    // An unnamed category still adds its separator: under "A" the path is "A\", under an empty
    // path it stays empty.
    const QString here = path + (path.isEmpty() ? QString() : QStringLiteral("\\")) + (named ? mc : QString());
    if (!named)
        Add(zjCsFl, crkError, QStringLiteral("请输入措施类别名称"), here, true);
    else if (IsTbOrKzjRun() && Num(zjCsFl, c.Csf) == 0) {
        // A zero amount is worth a hint only where the category has a row that is not blank; an
        // empty category is not expected to be priced.
        bool hasChild = false;
        for (int i = 0; i < zjCsFl->Count() && !hasChild; ++i)
            hasChild = !IsBlank(zjCsFl->GetChildren(i));
        if (hasChild)
            Add(zjCsFl, crkHint, QStringLiteral("措施项目未报价"), here, true);
    }
    const int n = zjCsFl->Count();
    for (int i = 0; i < n && !FCancelled; ++i) {
        CheckZjCsXm(zjCsFl->GetChildren(i), here);
        if (!Checkpoint(here, i, n))
            break;
    }
}

void TDataCheck::CheckZjCsXm(TSFRowItem* zjCsXm, const QString& path)
{
    // The class is tested here because both callers pass their children on without looking at
    // them.
    if (IsBlank(zjCsXm) || FCancelled || !IsOf(FFileData, zjCsXm, ClassId::ZjCsXm))
        return;
    TFileDataHandler& fd = FFileData;
    const file_schema::TZjCsXmFields& x = fd.Fields().ZjCsXm;
    const QString bh = Str(zjCsXm, x.Bh);
    const QString mc = Str(zjCsXm, x.Mc);
    // The code identifies the item in the path, and the name is used when there is no code.
    const QString here = JoinPath(path, bh.isEmpty() ? mc : bh);
    // Texts of the code and name findings, kept because the hint about measurable items below ends
    // with m2, or with m1 when m2 is empty.
    QString m1;
    QString m2;
    if (!bh.isEmpty()) {
        const QString msg = FChecker.CheckAsZjCsXmBh(zjCsXm, bh);
        if (!msg.isEmpty()) {
            m1 = msg + QStringLiteral(", 为了符合招标接口, 将被置空后导出");
            Add(zjCsXm, crkHint, m1, here, true);
        }
    }
    if (mc.isEmpty()) {
        m2 = QStringLiteral("请输入措施项目名称");
        Add(zjCsXm, crkError, m2, here, true);
    }
    if (!bh.isEmpty())
        if (IQdDataImp* qdImp = fd.QdImp().get()) {
            // The standard is searched by the first 9 characters: "011701001001" is looked up as
            // "011701001", and a shorter code is used whole.
            TSFRowItem* sysRow = qdImp->FindSysQdRowByBh(bh.size() < 10 ? bh : bh.left(9));
            const QString sysMc = row_field::Text(sysRow, QStringLiteral("Mc"));
            // A code match alone is not enough, as the names must agree too. Two names that both
            // end in "模板" count as agreeing even if the rest differs.
            if (sysRow
                && (sysMc == mc || (sysMc.endsWith(QStringLiteral("模板")) && mc.endsWith(QStringLiteral("模板")))))
                Add(zjCsXm, crkHint, QStringLiteral("可计量措施清单不能放到总价措施") + (m2.isEmpty() ? m1 : m2), here,
                    false);
        }
    const double fl = Num(zjCsXm, x.Fl);
    // The rate is held as a percentage, so exactly 100 passes.
    if (fl > 100)
        Add(zjCsXm, crkHint, QStringLiteral("措施项目费率值已超过100%"), here, true);
    if (fl != 0) {
        // The shortest text that reads back as the same number shows the decimals as entered,
        // without binary remainders. For 3.125 the point is at 1 and the length is 5, so 5 - 1 - 1
        // = 3 decimals are reported; 3.12 has 2 and passes. Numbers written with an exponent are
        // left out.
        const QString text = QString::number(fl, 'g', QLocale::FloatingPointShortest);
        const qsizetype point = text.indexOf(u'.');
        if (point >= 0 && !text.contains(u'e') && text.size() - point - 1 > 2)
            Add(zjCsXm, crkHint, QStringLiteral("措施项目费率值将以2小数导出"), here, true);
    }
    const int n = zjCsXm->Count();
    for (int i = 0; i < n && !FCancelled; ++i) {
        // Sub-items go through the same rules, with this item added to their path.
        CheckZjCsXm(zjCsXm->GetChildren(i), here);
        if (!Checkpoint(here, i, n))
            break;
    }
}

// ---- other items and equipment

void TDataCheck::CheckJrg(TSFRowItem* jrg, const QString& path)
{
    if (IsBlank(jrg))
        return;
    const file_schema::TJrgFields& j = FFileData.Fields().Jrg;
    const QString mc = Str(jrg, j.Mc);
    const QString dw = Str(jrg, j.Dw);
    const QString gg = Str(jrg, j.Gg);
    const double dj = Num(jrg, j.Dj);
    const double sl = Num(jrg, j.Sl);
    // A specification counts as content just under FSlZtb, so otherwise a row with nothing else is
    // passed over. The type Lx does not make a row count as filled.
    if (mc.isEmpty() && dw.isEmpty() && (!FSlZtb || gg.isEmpty()) && dj == 0 && sl == 0)
        return;
    const QString here = JoinPath(path, mc);
    const QString k = FSlZtb ? QStringLiteral("零星工作项目") : QStringLiteral("计日工");
    // The description of the item is the tendering side's duty and its gaps are errors. Price and
    // quantity, tested below for the bidding and price-limit runs, give hints.
    if (IsZbFileKind()) {
        QStringList missing;
        if (Int(jrg, j.Lx) == 0)
            missing << QStringLiteral("类型");
        if (mc.isEmpty())
            missing << QStringLiteral("名称");
        if (FSlZtb && gg.isEmpty())
            missing << QStringLiteral("规格");
        if (dw.isEmpty())
            missing << QStringLiteral("单位");
        if (!missing.isEmpty())
            Add(jrg, crkError, QStringLiteral("请输入%1").arg(k) + missing.join(u'、'), here, true);
    }
    if (IsTbOrKzjRun()) {
        QStringList missing;
        if (dj == 0)
            missing << QStringLiteral("单价");
        if (sl == 0)
            missing << QStringLiteral("数量");
        if (!missing.isEmpty())
            Add(jrg, crkHint, QStringLiteral("请填报%1%2").arg(k, missing.join(u'、')), here, false);
    }
}

void TDataCheck::CheckZcbFwf(TSFRowItem* zcbFwf, const QString& path)
{
    if (!IsBlank(zcbFwf) && Str(zcbFwf, FFileData.Fields().ZcbFwf.Mc).isEmpty())
        Add(zcbFwf, crkError, QStringLiteral("总承包服务费工程名称不能为空"), path, false);
}

void TDataCheck::CheckSlSbRow(TSFRowItem* slSb, const QString& path)
{
    if (IsBlank(slSb))
        return;
    const file_schema::TSlSbFields& s = FFileData.Fields().SlSb;
    const QString here = JoinPath(path, Str(slSb, s.SbBh));
    // Shared by the messages below. The hint about a zero quantity also ends with it, so that hint
    // repeats the missing captions.
    const QString m = Missing({{u"名称", Str(slSb, s.Mc)}, {u"单位", Str(slSb, s.Dw)}});
    if (IsZbOrKzjRun()) {
        if (!m.isEmpty())
            Add(slSb, crkError, QStringLiteral("请输入工程设备") + m, here, false);
        if (Num(slSb, s.Sl) == 0)
            Add(slSb, crkHint, QStringLiteral("未填写工程设备数量") + m, here, true);
    }
    // In a bidding run a gap in the description is put down to the tendering side, so it is a hint
    // and depends on the option.
    if (IsTbRun() && Option("NeedCheckZbBug") && !m.isEmpty())
        Add(slSb, crkHint, QStringLiteral("招标方未填写工程设备") + m, here, false);
    if (IsTbOrKzjRun() && Num(slSb, s.Dj) == 0)
        Add(slSb, crkHint, QStringLiteral("未填写工程设备单价"), here, false);
}
