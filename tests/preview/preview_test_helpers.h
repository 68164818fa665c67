// Shared by the preview tests: a document (dictionary and value file) with table records
// added by code, the preview's table datasets over it, and a variable container in memory.
#pragma once

#include "document_test_helpers.h"
#include "uDocTableDataSet.h"
#include "uExprParser.h"
#include "uSFDataHelpers.h"

#include <memory>

inline void PrintTo(const TSVariant& value, std::ostream* os)
{
    *os << "kind " << int(value.Kind()) << " " << ScriptValueToText(value).toStdString();
}

namespace previewtest {

inline QString FixturePath(const QString& name)
{
    return QStringLiteral(TENVORA_TEST_DATA "/document/") + name;
}

// Document variables by exact code.
class TMemoryVarContainer : public IVarContainer {
public:
    QList<std::pair<QString, TSVariant>> Vars;
    bool FindVarValue(const QString& AName, TSVariant& AValue) override
    {
        for (const auto& [name, value] : Vars)
            if (name == AName) {
                AValue = value;
                return true;
            }
        return false;
    }
    int GetVarCount() override { return int(Vars.size()); }
    QString GetVarName(int AIndex) override { return Vars[AIndex].first; }
    QString GetVarCaption(int AIndex) override { return Vars[AIndex].first; }
    bool IsReadOnly(const QString&) override { return false; }
    bool CheckValue(const QString&, const QString&, QString&) override { return true; }
};

// The dictionary from a template file, an empty bid value file, a report whose context the
// expression parser works on, and the datasets the preview would make.
struct TDocFixture {
    doctest::InlineTemplate t;
    TDmlData& d = t.data;
    TDmlValue vf;
    TReport report;
    std::shared_ptr<TExprParser> parser = std::make_shared<TExprParser>(report.Script());
    TMemoryVarContainer vars;
    TDocDataSetDict dict;
    std::vector<std::unique_ptr<TDocTableDataSet>> owned;

    TDocFixture() { vf.OpenAsNew(vfkTb); }

    // A dataset per table code, registered as the preview does; details linked to their
    // masters through the dictionary.
    void MakeDataSets(const QStringList& codes)
    {
        for (const QString& code : codes) {
            auto ds = std::make_unique<TDocTableDataSet>(
                d.FindPropRow(code), &vf, &d, &vars, parser.get(), parser.get(), &dict);
            ds->SetUserName(code);
            dict.insert(code, ds.get());
            report.AddDataSet(ds.get());
            owned.push_back(std::move(ds));
        }
        for (const QString& code : codes) {
            QString masterCode, masterField, foreignField;
            if (d.FindMasterTable(d.FindPropRow(code), masterCode, masterField, foreignField)
                && !masterField.isEmpty() && !foreignField.isEmpty() && dict.contains(masterCode))
                dict[masterCode]->AddDetailDataSet(dict[code], masterField, foreignField);
        }
    }
    TDocTableDataSet& DS(const QString& code) { return *dict.value(code); }

    // A record of the table with the cells given as code=value pairs.
    TSFRowItem* AddRecord(const QString& table, const QStringList& cells)
    {
        TSFRowItem* record = vf.GetTableRow(table)->Add(vf.sd_DataRow);
        for (const QString& cell : cells) {
            TSFRowItem* row = record->Add(vf.sd_StrProp);
            TSFRowItemHelper::SetStrValue(row, vf.sd_StrProp_Code, cell.section(u'=', 0, 0), false);
            TSFRowItemHelper::SetStrValue(row, vf.sd_StrProp_Value, cell.section(u'=', 1), false);
        }
        return record;
    }
};

// Three tables, each the detail of the one before: A (K) <- B (AK = A.K; K2) <- C (BK = B.K2).
inline const QString kThreeLevels = QStringLiteral(R"(
    <表 数据表代码="A" 子目名称="甲">
      <数据列>
        <列 数据列代码="K" 数据列名称="键" 数据类型="string"/>
        <列 数据列代码="TOP" 数据列名称="顶" 数据类型="string"/>
        <列 数据列代码="F" 数据列名称="甲F" 数据类型="string"/>
      </数据列>
    </表>
    <表 数据表代码="B" 子目名称="乙" 主表代码="A" 关联数据列="AK" 主表数据列="K">
      <数据列>
        <列 数据列代码="AK" 数据列名称="甲键" 数据类型="string"/>
        <列 数据列代码="K2" 数据列名称="乙键" 数据类型="string"/>
        <列 数据列代码="F" 数据列名称="乙F" 数据类型="string"/>
      </数据列>
    </表>
    <表 数据表代码="C" 子目名称="丙" 主表代码="B" 关联数据列="BK" 主表数据列="K2" 转为变量行数量="2">
      <数据列>
        <列 数据列代码="BK" 数据列名称="乙键" 数据类型="string"/>
        <列 数据列代码="金额" 数据列名称="金额" 数据类型="decimal" 转为变量="是"/>
        <列 数据列代码="F" 数据列名称="丙F" 数据类型="string"/>
      </数据列>
    </表>)");

} // namespace previewtest
