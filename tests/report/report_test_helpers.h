// Shared by the report layer tests: readable texts in failures, fixture paths, a dataset over
// rows held in memory.
#pragma once

#include "uReport.h"

#include <QFile>
#include <QString>
#include <ostream>

#include "../support/qt_print.h"

namespace reporttest {

// A file of tests/data/report.
inline QString FixturePath(const QString& name)
{
    return QStringLiteral(TENVORA_TEST_DATA "/report/") + name;
}

inline QByteArray ReadFixture(const QString& name)
{
    QFile file(FixturePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The object of that name as the class asked for; null when absent or of another class.
template <class T> T* FindObjectAs(TReport& report, const char16_t* name)
{
    return dynamic_cast<T*>(report.FindObject(QString::fromUtf16(name)));
}

// Rows of variants under field names; numbers are numeric fields.
class TMemoryDataSet : public TReportDataSet {
public:
    TMemoryDataSet(const QString& AName, QStringList AFields, std::vector<std::vector<TSVariant>> ARows)
        : Fields(std::move(AFields))
        , Rows(std::move(ARows))
    {
        SetUserName(AName);
    }
    QStringList Fields;
    std::vector<std::vector<TSVariant>> Rows;
    int Index = 0;

    void First() override { Index = 0; }
    void Next() override { ++Index; }
    void Prior() override { --Index; }
    bool Eof() override { return Index < 0 || Index >= int(Rows.size()); }
    int RecordCount() override { return int(Rows.size()); }
    int FieldsCount() override { return int(Fields.size()); }
    void GetFieldList(QStringList& AList) override { AList = Fields; }
    TSVariant GetValue(const QString& AFieldName) override
    {
        qsizetype column = -1;
        for (qsizetype i = 0; i < Fields.size() && column < 0; ++i)
            if (Fields[i].compare(AFieldName, Qt::CaseInsensitive) == 0)
                column = i;
        if (column < 0 || Eof())
            return TSVariant::Null();
        return Rows[size_t(Index)][size_t(column)];
    }
    int GetDisplayWidth(const QString&) override { return 100; }
    TReportFieldType GetFieldType(const QString&) override { return fftString; }
};

} // namespace reporttest
