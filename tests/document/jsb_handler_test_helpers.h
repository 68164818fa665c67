// Shared by the file handler tests: a document made of an inline template and a new value
// file in memory, driven through its handler.
#pragma once

#include "document_test_helpers.h"
#include "uFakeJsbService.h"
#include "uJsbFileHandler.h"
#include "uSFDataHelpers.h"

#include <memory>

namespace doctest {

struct HandlerDoc {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    TFakeJsbService sys;
    std::shared_ptr<TJsbFileHandler> h;
    TDmlData* d = nullptr;
    TDmlValue* vf = nullptr;

    explicit HandlerDoc(TValueFileKind kind = vfkTb)
    {
        fs.makeDirectories(QStringLiteral("/t"));
        auto valueFile = std::make_unique<TDmlValue>();
        valueFile->OpenAsNew(kind);
        Attach(std::move(valueFile));
    }
    // A saved value file opened again: `image` (what the save wrote) becomes `fileName`.
    HandlerDoc(const QString& fileName, const QByteArray& image)
    {
        fs.makeDirectories(QStringLiteral("/t"));
        fs.setContent(fileName, image);
        auto valueFile = std::make_unique<TDmlValue>();
        valueFile->sd.DatabaseName = fileName;
        valueFile->sd.Open();
        Attach(std::move(valueFile));
    }
    void Attach(std::unique_ptr<TDmlValue> valueFile)
    {
        h = std::make_shared<TJsbFileHandler>(&sys, std::move(valueFile));
        d = h->Data();
        vf = h->ValueFile();
    }

    // Loads `body` (inside "正文") and `dict` (inside "数据字典"); answers the load report.
    QString Load(const QString& body, const QString& dict = {})
    {
        fs.setContent(kTemplate,
            QStringLiteral("<模板><数据字典>%1</数据字典><正文>%2</正文></模板>").arg(dict, body).toUtf8());
        return d->LoadFrom(kTemplate);
    }

    TSFRowItem* Row(const QString& code) const { return d->FindPropRow(code); }
    // The stored text of an item, empty without a value row.
    QString Stored(const QString& code)
    {
        TSFRowItem* row = h->FindValueRow(Row(code));
        return row ? vf->GetValue(row) : QString();
    }
    QString Field(const QString& code, const char* field)
    {
        TSFRowItem* row = Row(code);
        return row->GetPropAsString(row->GetFieldByName(QString::fromLatin1(field)));
    }
    QString Draw(const QString& code, const char* field)
    {
        TSFRowItem* row = Row(code);
        return row->GetPropDrawText(row->GetFieldByName(QString::fromLatin1(field)));
    }
    void Set(const QString& code, const QString& value) { h->SaveValues({{code, value}}, nullptr); }
    // A record of the value table `table` with cells given as code=value pairs (a value
    // starting with "=" is stored as the cell's expression instead).
    TSFRowItem* AddRecord(const QString& table, const QStringList& cells)
    {
        TSFRowItem* record = vf->GetTableRow(table)->Add(vf->sd_DataRow);
        for (const QString& cell : cells) {
            TSFRowItem* row = record->Add(vf->sd_StrProp);
            const QString code = cell.section(u'=', 0, 0);
            const QString value = cell.section(u'=', 1);
            TSFRowItemHelper::SetStrValue(row, vf->sd_StrProp_Code, code, false);
            if (value.startsWith(u'=')) {
                QStringList names;
                QString text;
                QString errMsg;
                h->ParseStr(value.mid(1), &names, text, errMsg);
                vf->SetExprAndVarNames(row, value.mid(1), names);
            } else
                vf->PostValue(row, value);
        }
        return record;
    }
};

} // namespace doctest
