// Shared pieces of the spreadsheet import tests: small sheets written through the sheet writer and
// read back by the reader (optionally recording the reader's calls), a recording progress, and a
// scripted importer with two row classes that logs every call it gets.
#pragma once

#include "uExcelRowImporter.h"
#include "uFraGridImportExcel_Rows.h"
#include "uIntf_Progress.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet_Row.h"
#include "uSheetReader.h"
#include "uSheetWriter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "../support/qt_print.h"

namespace importtest {

using namespace panes;

// Writes a sheet built by `build` to a temporary ".xlsx" and opens it with the reader.
class TSheetFixture {
public:
    explicit TSheetFixture(const std::function<void(sheet::TSheetWriter&)>& build)
    {
        sheet::TSheetWriter writer;
        build(writer);
        FPath = FDir.filePath(QStringLiteral("sheet.xlsx"));
        writer.Save(FPath);
        FBook = sheet::OpenSheetBook(FPath);
    }
    sheet::ISheetBook& Book() { return *FBook; }
    const QString& Path() const { return FPath; }

private:
    QTemporaryDir FDir;
    QString FPath;
    std::unique_ptr<sheet::ISheetBook> FBook;
};

// A reader that passes every question on and records the ranges of values asked for.
class TRecordingBook : public sheet::ISheetBook {
public:
    explicit TRecordingBook(sheet::ISheetBook& inner)
        : FInner(inner)
    {
    }
    QStringList SheetNames() override { return FInner.SheetNames(); }
    int ActiveSheet() override { return FInner.ActiveSheet(); }
    int UsedRows(int s) override { return RowsOverride > 0 ? RowsOverride : FInner.UsedRows(s); }
    int UsedCols(int s) override { return FInner.UsedCols(s); }
    bool ColumnHidden(int s, int c) override { return FInner.ColumnHidden(s, c); }
    double ColumnWidth(int s, int c) override { return FInner.ColumnWidth(s, c); }
    bool RowHidden(int s, int r) override { return FInner.RowHidden(s, r); }
    int RowOutlineLevel(int s, int r) override { return FInner.RowOutlineLevel(s, r); }
    bool MergeCells(int s, int r, int c) override { return FInner.MergeCells(s, r, c); }
    sheet::TSheetValues Values(int s, int first, int last, int lastCol) override
    {
        Ranges.push_back(QStringLiteral("%1-%2").arg(first).arg(last));
        if (FailAtRange == int(Ranges.size()))
            throw sheet::SheetReadError(QStringLiteral("读取失败"));
        return FInner.Values(s, first, last, lastCol);
    }
    QStringList Ranges;
    int FailAtRange = 0;
    int RowsOverride = 0;

private:
    sheet::ISheetBook& FInner;
};

class TRecordingProgress : public ui::IProgress {
public:
    void Prepare() override { }
    QString GetStepName() const override { return FStep; }
    void SetStepName(const QString& name) override { FStep = name; }
    int GetValue() const override { return Values.empty() ? 0 : Values.back(); }
    void SetValue(quint16 value) override { Values.push_back(value); }
    void BeginProgress(const QString& stepName, ui::IClosableProgressClient*, bool) override
    {
        FStep = stepName;
        Steps << stepName;
        FActive = true;
    }
    bool IsProgressing() const override { return FActive; }
    void PushStep(quint16) override { }
    void StepIt() override { }
    void PopStep() override { }
    void EndProgress() override
    {
        FActive = false;
        ++Ended;
    }
    std::vector<int> Values;
    QStringList Steps;
    int Ended = 0;

private:
    QString FStep;
    bool FActive = false;
};

// What the scripted importer heard, one line per call.
using TCallLog = std::shared_ptr<QStringList>;

// A row class that makes one destination row per imported row under the parent it is given, named
// after the class and the row's "名称" field; "跳过" as the name answers null.
class TScriptedRowClass : public TExcelRowClass {
public:
    TScriptedRowClass(IExcelDataOwner* owner, TdmExcelData* ed, QString caption, TCallLog log,
        TSFClass* destClass, TSFRowField* destName)
        : TExcelRowClass(owner, ed)
        , FCaption(std::move(caption))
        , FLog(std::move(log))
        , FDestClass(destClass)
        , FDestName(destName)
    {
    }
    QString GetCaption() override { return FCaption; }
    TSFRowItem* ImportRowData(const QString& action, TSFRowItem* dataRow, TSFRowItem* parentRow,
        TSFRowItem* lastRow, bool& imported) override
    {
        const QString name = Owner()->GetDataRowFieldValue(dataRow, QStringLiteral("名称"));
        *FLog << QStringLiteral("%1:%2 under %3 after %4")
                     .arg(action, name, Name(parentRow), lastRow ? Name(lastRow) : QStringLiteral("-"));
        if (name == QStringLiteral("抛出"))
            throw Exception(QStringLiteral("导入失败"));
        if (name == QStringLiteral("跳过"))
            return nullptr;
        TSFRowItem* row = parentRow->Add(FDestClass, true);
        TSFRowItemHelper::SetStrValue(row, FDestName, name, false);
        imported = name != QStringLiteral("已有");
        return row;
    }
    void AfterImported(TSFRowItem* row) override
    {
        *FLog << QStringLiteral("AfterImported %1").arg(Name(row));
    }
    void AfterAllImported() override { *FLog << QStringLiteral("AfterAllImported %1").arg(FCaption); }

private:
    QString Name(TSFRowItem* row) { return row ? row->GetPropAsString(FDestName) : QStringLiteral("nil"); }
    QString FCaption;
    TCallLog FLog;
    TSFClass* FDestClass;
    TSFRowField* FDestName;
};

// The destination of imports: a memory dataset of "Node" rows with a "Name".
struct TDestDb {
    TSFDataSet Ds {QStringLiteral("Dest")};
    TSFClass* Node;
    TSFRowField* Name;
    TSFRowItem* Root;
    TDestDb()
    {
        Ds.Options.Include(sfoMemory);
        Node = TSFClass::CreateNew(&Ds, QStringLiteral("Node"));
        Name = TSFRowField::CreateNew(Node, sftShortString, rfoData, QStringLiteral("Name"), {}, 40);
        Ds.Open();
        Root = Ds.CreateRoot(Node);
        TSFRowItemHelper::SetStrValue(Root, Name, QStringLiteral("目标"), false);
    }
    // The tree below the root as "a(b,c),d".
    QString Tree(TSFRowItem* row = nullptr)
    {
        row = row ? row : Root;
        QStringList parts;
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            const QString sub = Tree(child);
            parts << child->GetPropAsString(Name) + (sub.isEmpty() ? QString() : u'(' + sub + u')');
        }
        return parts.join(u',');
    }
};

// The importer: fields "编码", "名称", "数量" (the last one another field) and the classes "分部"
// and "清单".
class TScriptedImporter : public TExcelRowImporter {
public:
    TScriptedImporter(IExcelDataOwner* owner, TdmExcelData* ed, TCallLog log, TDestDb& dest)
        : TExcelRowImporter(owner, nullptr, ed)
        , FLog(std::move(log))
        , FDest(dest)
    {
    }
    void FillColFields(std::vector<TColFieldDef>& defs) override
    {
        defs.emplace_back(QStringLiteral("编码"), 90, false);
        defs.emplace_back(QStringLiteral("名称"), 120, false, QStringList {QStringLiteral("项目名称")});
        defs.emplace_back(QStringLiteral("数量"), 60, true);
    }
    void FillDataClasses(TExcelRowClassList& classes) override
    {
        for (const char16_t* caption : {u"分部", u"清单"})
            classes.emplace_back(new TScriptedRowClass(
                Owner(), ED(), QString::fromUtf16(caption), FLog, FDest.Node, FDest.Name));
    }
    void LoadCfg() override { *FLog << QStringLiteral("LoadCfg"); }
    void AfterImport() override { *FLog << QStringLiteral("AfterImport"); }

private:
    TCallLog FLog;
    TDestDb& FDest;
};

// The import rows with the scripted importer, initialised.
struct TImportFixture {
    TDestDb Dest;
    TCallLog Log = std::make_shared<QStringList>();
    TGridImportRows Rows;
    TRecordingProgress Progress;

    explicit TImportFixture(bool withImporter = true)
    {
        Rows.FProgress = &Progress;
        Rows.ShouldYield = [] { return true; };
        Rows.ProcessMessages = [] {};
        Rows.Init(QStringLiteral("测试"),
            withImporter
                ? TIntf<IExcelRowImporter>(new TScriptedImporter(&Rows, Rows.FExcelData.get(), Log, Dest))
                : TIntf<IExcelRowImporter>(),
            [this] { return Dest.Root; });
    }
    TdmExcelData& Ed() { return *Rows.FExcelData; }
    TSFRowItem* Data(int index) { return Rows.FDataRows.at(size_t(index)); }
    QString Class(TSFRowItem* row) { return row->GetPropAsString(Ed().sdExcel_Data_Class); }
    void SetClass(TSFRowItem* row, const QString& cls) { Rows.SetDataRowClass(row, cls); }
    void Check(TSFRowItem* row, bool value)
    {
        TSFRowItemHelper::SetBoolValue(row, Ed().sdExcel_Data_Select, value);
    }
    bool Selected(TSFRowItem* row) { return row->GetPropAsBoolean(Ed().sdExcel_Data_Select); }
    int RowNo(TSFRowItem* row) { return row->GetPropAsInteger(Ed().sdExcel_Data_RowNo); }
    // The RowNo tree under the Root, as "1(2,3),4".
    QString Tree(TSBaseRowItem* row = nullptr)
    {
        row = row ? row : Rows.FRootRow;
        QStringList parts;
        for (int i = 0; i < row->Count(); ++i) {
            TSBaseRowItem* child = row->GetChildrenObj(i);
            const QString sub = Tree(child);
            parts << QString::number(child->GetPropAsInteger(Ed().sdExcel_Data_RowNo))
                    + (sub.isEmpty() ? QString() : u'(' + sub + u')');
        }
        return parts.join(u',');
    }
    // The cells of a data row as "col:text" joined with "|".
    QString Cells(TSFRowItem* row)
    {
        QStringList parts;
        for (TSFRowItem* cell : Rows.Cells(row))
            parts << QStringLiteral("%1:%2")
                         .arg(cell->GetPropAsInteger(Ed().sdExcel_Value_Col))
                         .arg(cell->GetPropAsString(Ed().sdExcel_Value_Value));
        return parts.join(u'|');
    }
};

} // namespace importtest
