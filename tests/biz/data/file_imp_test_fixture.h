// The fixture of the file-level operations' tests: a project of the business objects of
// src/biz/data, a scripted project-template service and helpers to read rows by field name.
#pragma once

#include "biz/file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImp.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"

#include <QBuffer>
#include <QHash>
#include <QStringList>
#include <functional>

// A project-template service that answers what a test scripts and records the questions.
struct TScriptedGcTemplates final : IGcTemplates {
    std::function<QString(const TGcTemplateSelector&)> KeyOf;
    QList<TGcTemplateSelector> Asked;
    QStringList Created; // keys handed to CreateDwGcs
    int CreateCount = 1; // unit projects made per CreateDwGcs
    QString DefaultGcGkFile;
    // The template project and its rows by key (none unless a test gives them).
    TdmlFileData* Data = nullptr;
    QHash<QString, QList<TSFRowItem*>> Rows;

    QString GetTemplateKey(const TGcTemplateSelector& selector) override
    {
        Asked << selector;
        return KeyOf ? KeyOf(selector) : QString();
    }
    QList<TSFRowItem*> GetTemplateRows(const QString& key) override { return Rows.value(key); }
    TdmlFileData* GetTemplateData() override { return Data; }
    int CreateDwGcs(const QString& key, TSFRowItem* parent, int index) override
    {
        Created << key;
        TSFDataSet* ds = parent->SFOwner();
        TSFClass* cls = ds->SFClasses(int(file_schema::ClassId::DwGc));
        for (int i = 0; i < CreateCount; ++i) {
            const int at = index < 0 || index > parent->Count() ? parent->Count() : index;
            TSFRowItem* row = parent->Insert(at, cls);
            if (ds->Edit(row)) {
                row->SetPropAsString(row->GetFieldByName(QStringLiteral("Mc")), key);
                ds->Post();
            }
        }
        return CreateCount;
    }
    TSFRowItem* CloneGcRow(TSFRowItem*, TSFRowItem*, int) override { return nullptr; }
    QString GetDefaultGcGkFile(const QString&) override { return DefaultGcGkFile; }
};

struct FileImpTest : PricingProjectTest {
    TFileDataImpRegistry registry = MakeRegistry();
    std::shared_ptr<TScriptedGcTemplates> templates = std::make_shared<TScriptedGcTemplates>();

    static TFileDataImpRegistry MakeRegistry()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        return r;
    }
    std::unique_ptr<TFileDataHandler> Project(
        TJjGfKind jjGf = jgk13Qd, TFileWorkKind kind = fwkZb, const QString& name = QStringLiteral("p.kys"))
    {
        return NewProject(name, {.JjGf = jjGf, .WorkKind = kind}, &registry);
    }
    static TFileDataImp& Imp(TFileDataHandler& fd) { return dynamic_cast<TFileDataImp&>(*fd.FileDataImp()); }

    static QString Text(TSFRowItem* row, const char* name)
    {
        return row->GetPropAsString(row->GetFieldByName(QString::fromLatin1(name)));
    }
    static int Int(TSFRowItem* row, const char* name)
    {
        return row->GetPropAsInteger(row->GetFieldByName(QString::fromLatin1(name)));
    }
    // Posts text values on a row by field name.
    static void Put(TSFRowItem* row, std::initializer_list<std::pair<const char*, QString>> values)
    {
        TSFDataSet* ds = row->SFOwner();
        ASSERT_TRUE(ds->Edit(row));
        for (const auto& [name, value] : values)
            row->SetPropAsString(row->GetFieldByName(QString::fromLatin1(name)), value);
        ds->Post();
    }
    // The Lb of each overview category in order.
    static QList<int> CategoryLbs(TFileDataHandler& fd)
    {
        QList<int> lbs;
        TSFRowItem* gcGk = fd.QtGc()->QueryAggObj(fd.Fields().QtGc.GcGk);
        for (int i = 0; gcGk && i < gcGk->Count(); ++i)
            lbs << Int(gcGk->GetChildren(i), "Lb");
        return lbs;
    }
    static TSFRowItem* Category(TFileDataHandler& fd, int lb)
    {
        TSFRowItem* gcGk = fd.QtGc()->QueryAggObj(fd.Fields().QtGc.GcGk);
        for (int i = 0; gcGk && i < gcGk->Count(); ++i)
            if (Int(gcGk->GetChildren(i), "Lb") == lb)
                return gcGk->GetChildren(i);
        return nullptr;
    }
    static TSFRowItem* Item(TSFRowItem* category, const QString& id)
    {
        for (int i = 0; category && i < category->Count(); ++i)
            if (Text(category->GetChildren(i), "Id") == id)
                return category->GetChildren(i);
        return nullptr;
    }
    // Stores bytes as the blob of a field.
    static void PutBlob(TSFRowItem* row, const char* name, const QByteArray& bytes)
    {
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        row->SFOwner()->SaveBlob(buffer, row, row->GetFieldByName(QString::fromLatin1(name)));
    }
};
