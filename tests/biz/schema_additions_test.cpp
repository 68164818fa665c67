// The fields declared after project files were first written: the divisions' change number
// and the summary rows' settlement fields of module 1. Older files read their defaults; newer
// values survive a save and a reopen.
#include "uFakeFileSystem.h"
#include "uFileData.h"

#include <gtest/gtest.h>

using file_schema::ClassId;

namespace {

// Every test gets an empty fake file system. Members are built in order, so fs exists before scope
// installs it, and scope is destroyed first.
struct SchemaAdditions : ::testing::Test {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    const QString file = QStringLiteral("/prj/settle.kys");
    void SetUp() override { fs.makeDirectories(QStringLiteral("/prj")); }

    // A module of the project schema over the file, with the settlement module when asked.
    static void OpenModule(TdmlFileData& data, const QString& path, bool settlement)
    {
        // The extra definitions must be loaded before Open, so that the module's fields are there
        // when the file is read.
        if (settlement)
            data.sdFile().LoadModuleDefines(1);
        data.sdFile().DatabaseName = path;
        data.sdFile().Options.Include(sfoMemory);
        data.sdFile().Open();
    }
};

TEST_F(SchemaAdditions, ChangeNumberAndSettlementValuesSurviveSaveAndReopen)
{
    struct TValue {
        const char* name;
        double value;
    };
    // All the values differ, so two fields swapped on writing or reading would show up.
    const TValue values[] = {{"Hz_SrZbj", 120.5}, {"Hz_ZbqSl", 3}, {"Hz_Ss_SrJsj", 130.25}, {"Hz_SsZsl", 0.9},
        {"Hz_SrJsj", 128}, {"Hz_JsZsl", 0.95}, {"Hz_FxXs", 5}, {"Hz_Zbj0", 100}, {"Hz_Jsj0", 110},
        {"Hz_Ss_Jsj", 112.5}};
    {
        // The block destroys the first module before the file is opened again, so the values
        // checked later can only come from the saved file.
        TdmlFileData data;
        OpenModule(data, file, true);
        const auto& f = data.Fields();
        TSFRowItem* root = data.sdFile().CreateRoot(data.Class(ClassId::Root));
        TSFRowItem* fb = root->Add(data.Class(ClassId::Fb));
        ASSERT_TRUE(data.sdFile().Edit(fb));
        // A negative number also shows that the sign survives the file.
        fb->SetPropAsInteger(f.Fb.QzBh, -1);
        ASSERT_EQ(data.sdFile().Post(), 0);
        TSFRowItem* hz = root->Add(data.Class(ClassId::GljHz));
        ASSERT_TRUE(data.sdFile().Edit(hz));
        hz->SetPropAsBoolean(f.GljHz.IsTc, true);
        // Looking the fields up by name also checks that each is declared under exactly that name.
        // All of them are set within one Edit and Post, which returns 0 on success.
        for (const TValue& v : values)
            hz->SetPropAsFloat(
                data.Class(ClassId::GljHz)->GetFieldByName(QString::fromUtf8(v.name)), v.value);
        ASSERT_EQ(data.sdFile().Post(), 0);
        ASSERT_TRUE(data.sdFile().Save());
    }
    TdmlFileData data;
    OpenModule(data, file, true);
    const auto& f = data.Fields();
    TSFRowItem* root = data.sdFile().SFRoot();
    // Stops the test if a row is missing, because the next lines use children 0 and 1, in the
    // order in which they were added.
    ASSERT_EQ(root->Count(), 2);
    EXPECT_EQ(root->GetChildren(0)->GetPropAsInteger(f.Fb.QzBh), -1);
    TSFRowItem* hz = root->GetChildren(1);
    EXPECT_TRUE(hz->GetPropAsBoolean(f.GljHz.IsTc));
    for (const TValue& v : values)
        EXPECT_DOUBLE_EQ(
            hz->GetPropAsFloat(data.Class(ClassId::GljHz)->GetFieldByName(QString::fromUtf8(v.name))),
            v.value)
            << v.name;
}

// Covers the step from an older file to a newer schema: written without module 1, read with it.
TEST_F(SchemaAdditions, ASummaryRowWrittenWithoutTheModuleReadsDefaultSettlementValues)
{
    {
        TdmlFileData data;
        OpenModule(data, file, false);
        TSFRowItem* root = data.sdFile().CreateRoot(data.Class(ClassId::Root));
        TSFRowItem* hz = root->Add(data.Class(ClassId::GljHz));
        ASSERT_TRUE(data.sdFile().Edit(hz));
        hz->SetPropAsString(data.Fields().GljHz.Bh, QStringLiteral("C0001"));
        ASSERT_EQ(data.sdFile().Post(), 0);
        ASSERT_TRUE(data.sdFile().Save());
    }
    TdmlFileData data;
    OpenModule(data, file, true);
    TSFRowItem* hz = data.sdFile().SFRoot()->GetChildren(0);
    // The ordinary field proves that the row itself was read, so the defaults below are not those
    // of an empty row.
    EXPECT_EQ(hz->GetPropAsString(data.Fields().GljHz.Bh), QStringLiteral("C0001"));
    EXPECT_FALSE(hz->GetPropAsBoolean(data.Fields().GljHz.IsTc));
    EXPECT_DOUBLE_EQ(hz->GetPropAsFloat(data.Fields().GljHz.Hz_SrZbj), 0);
    EXPECT_DOUBLE_EQ(hz->GetPropAsFloat(data.Fields().GljHz.Hz_Ss_Jsj), 0);
}

} // namespace
