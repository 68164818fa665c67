// A table-driven fake variable container (with and without the saver interface) and a parameter
// grid over it, for the panes' tests: typing into cells, reading what a cell shows and how.
#pragma once

#include "uColor.h"
#include "uException.h"
#include "uExprParserIntf.h"
#include "uFraParams.h"
#include "uSFDataSet_Row.h"
#include "uSGrid.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../support/qt_print.h"

namespace panestest {

struct TFakeVar {
    QString Code;
    QString Caption;
    QString Value;
    bool ReadOnly = false;
    QString BlankHint;
};

// The check every fake applies: a value holding "!" is refused with this message.
inline const QString& BadValueMessage()
{
    static const QString msg = QStringLiteral("值不能含有感叹号");
    return msg;
}

// The variables of a table. `Lookups` counts every question about one variable; a variable
// named in `Throwing` fails every lookup as a variable removed while shown would.
template <class Base> class TFakeVarsOf : public Base {
public:
    std::vector<TFakeVar> Vars;
    int Lookups = 0;
    QString Throwing;

    TFakeVar* Find(const QString& code)
    {
        ++Lookups;
        if (!Throwing.isEmpty() && code == Throwing)
            throw Exception(QStringLiteral("变量已被删除：") + code);
        for (TFakeVar& var : Vars)
            if (var.Code == code)
                return &var;
        return nullptr;
    }
    bool FindVarValue(const QString& AName, TSVariant& AValue) override
    {
        TFakeVar* var = Find(AName);
        if (!var)
            return false;
        AValue = TSVariant(var->Value);
        return true;
    }
    int GetVarCount() override { return int(Vars.size()); }
    QString GetVarName(int AIndex) override { return Vars.at(size_t(AIndex)).Code; }
    QString GetVarCaption(int AIndex) override { return Vars.at(size_t(AIndex)).Caption; }
    bool IsReadOnly(const QString& ACode) override
    {
        TFakeVar* var = Find(ACode);
        return var && var->ReadOnly;
    }
    bool CheckValue(const QString& ACode, const QString& AValue, QString& AMsg) override
    {
        if (!Find(ACode))
            return true;
        AMsg.clear();
        if (AValue.contains(u'!'))
            AMsg = BadValueMessage();
        return AMsg.isEmpty();
    }
};

using TFakeContainer = TFakeVarsOf<IVarContainer>;

class TFakeSaver : public TFakeVarsOf<IVarContainSaver> {
public:
    std::vector<std::pair<QString, QString>> Writes;

    QString GetBlankHint(const QString& ACode) override
    {
        TFakeVar* var = Find(ACode);
        return var ? var->BlankHint : QString();
    }
    void SetVarValue(const QString& ACode, const QString& AValue) override
    {
        Writes.emplace_back(ACode, AValue);
        if (TFakeVar* var = Find(ACode))
            var->Value = AValue;
    }
};

// Eight variables of a bid document: one read-only, one empty with a blank hint, one invalid.
inline std::vector<TFakeVar> SampleVars()
{
    return {
        {QStringLiteral("XMMC"), QStringLiteral("项目名称"), QStringLiteral("城南污水管网改造工程")},
        {QStringLiteral("ZBR"), QStringLiteral("招标人"), QStringLiteral("市水务局"), true},
        {QStringLiteral("TBJ"), QStringLiteral("投标报价（元）"), QStringLiteral("1280000.00")},
        {QStringLiteral("GQ"), QStringLiteral("工期（日历天）"), QString(), false,
            QStringLiteral("请输入工期天数")},
        {QStringLiteral("ZLBZ"), QStringLiteral("质量标准"), QStringLiteral("合格!")},
        {QStringLiteral("XMJL"), QStringLiteral("项目经理"), QStringLiteral("王建国")},
        {QStringLiteral("BZJ"), QStringLiteral("投标保证金"), QStringLiteral("20000")},
        {QStringLiteral("TBRQ"), QStringLiteral("投标日期"), QStringLiteral("2026-12-20")},
    };
}

// Replaces every "open code close" with the code's value ("?" when unknown) and counts its runs;
// without delimiters the expression is a code alone.
class TFakeTextParser final : public IStrExprParser {
public:
    int Runs = 0;
    int AloneRuns = 0; // runs without delimiters: the whole expression is one code

    bool ParseAsStr(const QString& AExpr, QStringList* AUsdedVarNames, QString& AValue, QString& AErrMsg,
        IVarValueDict* AVarValueDict, const QString& AExprDelimiters) override
    {
        ++Runs;
        if (AExprDelimiters.isEmpty()) {
            ++AloneRuns;
            TSVariant value;
            if (AVarValueDict && AVarValueDict->FindVarValue(AExpr, value)) {
                AValue = value.ToString();
                return true;
            }
            AErrMsg = QStringLiteral("变量未找到: ") + AExpr;
            return false;
        }
        const QStringList delims = AExprDelimiters.split(u',');
        const QString open = delims.value(0), close = delims.value(1);
        QStringList missing;
        qsizetype pos = 0;
        for (;;) {
            const qsizetype start = AExpr.indexOf(open, pos);
            if (start < 0)
                break;
            const qsizetype end = AExpr.indexOf(close, start + open.size());
            if (end < 0) {
                AValue += AExpr.mid(pos);
                AErrMsg = QStringLiteral("表达式缺少“%1”").arg(close);
                return false;
            }
            AValue += AExpr.mid(pos, start - pos);
            const QString code = AExpr.mid(start + open.size(), end - start - open.size());
            TSVariant value;
            if (AVarValueDict && AVarValueDict->FindVarValue(code, value)) {
                if (AUsdedVarNames && !AUsdedVarNames->contains(code))
                    AUsdedVarNames->append(code);
                AValue += value.ToString();
            } else {
                missing << code;
                AValue += u'?';
            }
            pos = end + close.size();
        }
        AValue += AExpr.mid(pos);
        if (missing.isEmpty())
            return true;
        AErrMsg = QStringLiteral("变量未找到: ") + missing.join(u',');
        return false;
    }
};

inline std::vector<TFakeVar> PriceVars()
{
    return {
        {QStringLiteral("金额"), QStringLiteral("合同金额"), QStringLiteral("1000")},
        {QStringLiteral("单价"), QStringLiteral("综合单价"), QStringLiteral("25")},
        {QStringLiteral("数量"), QStringLiteral("工程数量"), QStringLiteral("40")},
        {QStringLiteral("名称"), QStringLiteral("项目名称"), QStringLiteral("土方开挖"), true},
    };
}

// A parameter grid over a container, sized like the dialog shows it.
struct TParamsFixture {
    std::unique_ptr<panes::TFraParams> Frame;

    explicit TParamsFixture(IVarContainer* container)
    {
        Frame = std::make_unique<panes::TFraParams>(nullptr, container);
    }
    ~TParamsFixture() { Frame.reset(); }

    grid::TSGrid& Grid() const { return *Frame->grdData; }

    void Show()
    {
        Frame->show();
        Frame->activateWindow();
        Grid().setFocus();
        QApplication::processEvents();
    }

    // The codes of the shown rows, in order, joined with ",".
    static QString ShownOf(const panes::TFraParams& frame)
    {
        QStringList codes;
        for (int i = 0; i < frame.grdData->ViewList()->Count(); ++i)
            codes << frame.RowName(frame.grdData->ViewList()->Items(i));
        return codes.join(u',');
    }
    QString Shown() const { return ShownOf(*Frame); }
    // The grid row of a code; 0 when it is not shown.
    int RowOf(const QString& code) const
    {
        TSFRowItem* row = Frame->FindParamRow(code);
        return row ? Grid().ViewList()->FindAItem(row) + 1 : 0;
    }
    QString Text(const QString& code, int col) { return Grid().GetCellDrawText(col, RowOf(code)); }

    struct TLook {
        TColor Back;
        TColor Font;
    };
    TLook Look(const QString& code, int col)
    {
        const int row = RowOf(code);
        IBasicRow* obj = Grid().ViewList()->Items(row - 1);
        TxFontRec font;
        TxDrawBackParam back;
        Grid().GetDrawParam(obj, Grid().GetBindField(obj, col).Get(), false, back, font, row, col);
        return {back.Color, font.Color};
    }

    // Opens the "值" editor of the code's row with F2; null when it does not open.
    QPlainTextEdit* OpenEditor(const QString& code, int col = panes::TFraParams::kValueCol)
    {
        Grid().GoToCell(col, RowOf(code), true, true);
        QTest::keyClick(&Grid(), Qt::Key_F2);
        QPlainTextEdit* editor = Grid().InplaceEditor();
        return editor && editor->isVisible() ? editor : nullptr;
    }
    // Types `text` over the cell's content and leaves the cell; false when no editor opened.
    bool Type(const QString& code, const QString& text)
    {
        QPlainTextEdit* editor = OpenEditor(code);
        if (!editor)
            return false;
        editor->selectAll();
        editor->insertPlainText(text);
        Grid().HideInplaceEditor();
        return true;
    }
};

} // namespace panestest
