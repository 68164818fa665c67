// Shared pieces of the binding and row-matching tests: an importer with nine fields whose column
// and row judgements are scripted per test and logged, and the import rows with the binding over
// an option store on the fake file system.
#pragma once

#include "import_test_helpers.h"
#include "uAppIdle.h"
#include "uDialogSeam.h"
#include "uExcelRowMatcher.h"
#include "uFakeFileSystem.h"
#include "uFraGridImportExcel_Binding.h"
#include "uPathService.h"
#include "uSysOption.h"

namespace importtest {

// A row class; NeedIgnoreImportRow for rows whose text holds "忽略".
class TMatchRowClass : public TExcelRowClass {
public:
    TMatchRowClass(IExcelDataOwner* owner, TdmExcelData* ed, QString caption)
        : TExcelRowClass(owner, ed)
        , FCaption(std::move(caption))
    {
    }
    QString GetCaption() override { return FCaption; }
    bool NeedIgnoreImportRow(TSFRowItem* row) override
    {
        return Owner()->GetDataRowText(row).contains(QStringLiteral("忽略"));
    }

private:
    QString FCaption;
};

using TIsMatchedFieldFunc = std::function<bool(const QString&, const QStringList&, bool&)>;
using TMatchRowFunc = std::function<QString(const QString& text, const QString& parent, const QString& prev,
    const QString& next, const QStringList& children, bool byChildren, bool& select)>;

// Fields 编码, 名称 (also "项目名称"), 项目特征, 单位, 工程量, 综合单价, 合价, 备注 and the other
// field 数量; classes 分部 and 清单. Row judgements get the row's text (its cells joined).
class TMatchImporter : public TExcelRowImporter {
public:
    TMatchImporter(IExcelDataOwner* owner, TdmExcelData* ed, TCallLog log)
        : TExcelRowImporter(owner, nullptr, ed)
        , FLog(std::move(log))
    {
    }
    void FillColFields(std::vector<TColFieldDef>& defs) override
    {
        for (const char16_t* caption :
            {u"编码", u"名称", u"项目特征", u"单位", u"工程量", u"综合单价", u"合价", u"备注"})
            defs.emplace_back(QString::fromUtf16(caption), 80, false);
        defs[1].MatchedColNames = QStringList {QStringLiteral("项目名称")};
        defs.emplace_back(QStringLiteral("数量"), 60, true);
    }
    void FillDataClasses(TExcelRowClassList& classes) override
    {
        classes.emplace_back(new TMatchRowClass(Owner(), ED(), QStringLiteral("分部")));
        classes.emplace_back(new TMatchRowClass(Owner(), ED(), QStringLiteral("清单")));
    }
    bool IsMatchedField(const QString& field, const QStringList& values, bool& matched) override
    {
        *FLog << QStringLiteral("IsMatchedField %1 %2 %3").arg(field, values.join(u','), matched ? "T" : "F");
        return OnIsMatchedField && OnIsMatchedField(field, values, matched);
    }
    void BeginBatchMatch() override { *FLog << QStringLiteral("BeginBatchMatch"); }
    void EndBatchMatch() override { *FLog << QStringLiteral("EndBatchMatch"); }
    QString MatchRowClass(TSFRowItem*, TSFRowItem* row, const QString& parent, const QString& prev,
        const QString& next, const QStringList& children, bool byChildren, bool& select) override
    {
        const QString text = Owner()->GetDataRowText(row);
        *FLog << QStringLiteral("Match %1 p=%2 prev=%3 next=%4%5")
                     .arg(text, parent, prev, next,
                         byChildren ? QStringLiteral(" by=") + children.join(u',') : QString());
        return OnMatchRow ? OnMatchRow(text, parent, prev, next, children, byChildren, select) : QString();
    }

    TIsMatchedFieldFunc OnIsMatchedField;
    TMatchRowFunc OnMatchRow;

private:
    TCallLog FLog;
};

// The option store on the fake file system, kept across stores made anew.
struct TOptionHost {
    platform::FakeFileSystem Fs;
    platform::ScopedFileSystem Scope {Fs};
    TDMAppIdle Idle;
    std::unique_ptr<TSysOption> MakeStore()
    {
        return std::make_unique<TSysOption>(&Idle, QStringLiteral("SysOption"),
            std::make_shared<TPathProvider>(QStringLiteral("/home/u/.local/share/opt")));
    }
};

struct TMatchFixture {
    TOptionHost Host;
    std::unique_ptr<TSysOption> Option = Host.MakeStore();
    TCallLog Log = std::make_shared<QStringList>();
    TGridImportRows Rows;
    TColBinding Binding {Rows, Option.get()};
    TMatchImporter* Importer = nullptr;
    TRecordingProgress Progress;
    // Names asked for, as "title|proposal|pick list".
    QStringList Asked;
    // The answer to the next name question; empty cancels.
    std::deque<QString> Names;
    QStringList ConfirmMessages;

    TMatchFixture()
    {
        Rows.FProgress = &Progress;
        Rows.ShouldYield = [] { return false; };
        Rows.ProcessMessages = [] {};
        Rows.FNeedQueryLevels = false;
        Importer = new TMatchImporter(&Rows, Rows.FExcelData.get(), Log);
        Rows.Init(QStringLiteral("清单"), TIntf<IExcelRowImporter>(Importer), {});
        Binding.AttachToLoad();
        Binding.AskName = [this](const QString& title, const QString&, const QStringList& pick,
                              QString& value, const std::function<void(const QString&, QString&)>& confirm) {
            Asked << QStringLiteral("%1|%2|%3").arg(title, value, pick.join(u';'));
            if (Names.empty() || Names.front().isEmpty()) {
                if (!Names.empty())
                    Names.pop_front();
                return false;
            }
            value = Names.front();
            Names.pop_front();
            if (confirm) {
                QString message;
                confirm(value, message);
                if (!message.isEmpty()) {
                    ConfirmMessages << message;
                    return false;
                }
            }
            return true;
        };
    }
    TdmExcelData& Ed() { return *Rows.FExcelData; }
    TSFRowItem* Data(int index) { return Rows.FDataRows.at(size_t(index)); }
    QString Class(TSFRowItem* row) { return row->GetPropAsString(Ed().sdExcel_Data_Class); }
    bool Selected(TSFRowItem* row) { return row->GetPropAsBoolean(Ed().sdExcel_Data_Select); }
    bool Manual(TSFRowItem* row) { return row->GetPropAsBoolean(Ed().sdExcel_Data_ManualClass); }
    // The binding as "col:field" items in column order, -1 entries left out.
    QString Bound()
    {
        QStringList parts;
        for (const auto& [col, field] : Rows.FColFieldDict)
            if (field >= 0)
                parts << QStringLiteral("%1:%2").arg(ColName(col + 1), Rows.FFieldCaptions[field]);
        return parts.join(u' ');
    }
    QString Scheme(const QString& key)
    {
        return Option->ReadString(Binding.SchemeSection(), key, QStringLiteral("<none>"));
    }
};

// Writes each row's cells (from column A) to a sheet.
inline std::function<void(sheet::TSheetWriter&)> SheetRows(const std::vector<QStringList>& rows)
{
    return [rows](sheet::TSheetWriter& w) {
        for (size_t r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                if (!rows[r][c].isEmpty())
                    w.SetValue(int(r), c, rows[r][c]);
    };
}

} // namespace importtest
