// A small file-backed database for the tests: tables built with CreateNew, opened in memory.
#pragma once

#include "dataset_test_helpers.h"
#include "uSFDataSet.h"

#include <QFile>
#include <gtest/gtest.h>

// A memory database with a "Project" root table and an "Item" table (Code and Name short
// strings, Qty float, Num integer, sorted by Num).
struct TSFTestDb {
    TSFDataSet Ds {QStringLiteral("TestDb")};
    TSFClass* Project;
    TSFClass* Item;
    TSFRowField* Code;
    TSFRowField* Name;
    TSFRowField* Qty;
    TSFRowField* Num;

    TSFTestDb()
    {
        Ds.Options.Include(sfoMemory);
        Project = TSFClass::CreateNew(&Ds, QStringLiteral("Project"));
        TSFRowField::CreateNew(Project, sftShortString, rfoData, QStringLiteral("Title"), {}, 20);
        Item = TSFClass::CreateNew(&Ds, QStringLiteral("Item"));
        Code = TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Code"), {}, 10);
        Name = TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Name"), {}, 20);
        Qty = TSFRowField::CreateNew(Item, sftFloat, rfoData, QStringLiteral("Qty"));
        Num = TSFRowField::CreateNew(Item, sftInteger, rfoData, QStringLiteral("Num"));
        Item->SetSortFields(QStringLiteral("Num"));
    }

    TSFRowItem* Open()
    {
        Ds.Open();
        return Ds.CreateRoot(Project);
    }

    // A posted child of `parent` with the given values.
    TSFRowItem* AddItem(TSFRowItem* parent, const QString& code, double qty = 0, int num = 0)
    {
        TSFRowItem* row = parent->Add(Item);
        EXPECT_TRUE(Ds.Edit(row));
        row->SetPropAsString(Code, code);
        row->SetPropAsFloat(Qty, qty);
        row->SetPropAsInteger(Num, num);
        EXPECT_EQ(Ds.Post(), 0);
        return row;
    }

    // Under `root`: items "A" (1.5, 1) and "C" (3.5, 3), then "B" inserted between them.
    void AddItemsACThenB(TSFRowItem* root)
    {
        AddItem(root, QStringLiteral("A"), 1.5, 1);
        AddItem(root, QStringLiteral("C"), 3.5, 3);
        TSFRowItem* b = root->Insert(1, Item);
        ASSERT_TRUE(Ds.Edit(b));
        b->SetPropAsString(Code, QStringLiteral("B"));
        ASSERT_EQ(Ds.Post(), 0);
    }

    // The codes of the root's children, and the Id64s of the root and its children, in order.
    QStringList ChildCodes()
    {
        QStringList codes;
        TSFRowItem* root = Ds.SFRoot();
        for (int i = 0; root && i < root->Count(); ++i)
            codes << root->GetChildren(i)->GetPropAsString(Code);
        return codes;
    }
    std::vector<int64_t> RootAndChildIds()
    {
        std::vector<int64_t> ids {Ds.SFRoot()->Id64()};
        for (int i = 0; i < Ds.SFRoot()->Count(); ++i)
            ids.push_back(Ds.SFRoot()->GetChildren(i)->Id64());
        return ids;
    }
};

// A saved file kept under tests/data/core/save (empty when missing): what this program wrote
// before, which later saves must still open (and, where the format is meant to stay, write the
// same).
inline QByteArray SaveGolden(const QString& name)
{
    QFile file(QStringLiteral(TENVORA_TEST_DATA "/core/save/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Writes that file when TENVORA_WRITE_GOLDEN is set: done once, by the save this program had
// before the change the file guards.
inline void WriteSaveGoldenIfAsked(const QString& name, const QByteArray& bytes)
{
    if (qEnvironmentVariableIsEmpty("TENVORA_WRITE_GOLDEN"))
        return;
    QFile file(QStringLiteral(TENVORA_TEST_DATA "/core/save/") + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
