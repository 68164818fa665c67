// The pricing project's life: a new file, opening from a template and from a file, saving and
// reopening, the custom id, bad files, a full disk, a file in use, the cloud cache and the
// marker of a non-public tender.
#include "file_datahandle_test_helpers.h"

#include "uFakeFileSystem.h"
#include "uFileSystem.h"
#include "uIniFile.h"
#include "uPricingProjectGenerator.h"

#include <QDir>

namespace {

// Tests a pricing project file from creation to reopening by driving real handlers over a
// temporary folder and reading the results back. Most tests follow one path: the fixture makes an
// unsaved project, SaveAndClose writes it and destroys the handler, and a fresh Open shows what
// reached the disk. The fixture's host records notifications and cloud saves, and its diagnostics
// collector records warnings and errors, so tests clear those lists before the step they measure.
// The full-disk test swaps in a fake file system instead. Handlers on the same path must be closed
// in order, because a file still held by one opens read-only in the next.
struct FileDataHandler : PricingProjectTest { };

// Names come back in child order, so comparing with a list checks the order of the rows as well as
// their presence.
QStringList ChildClassNames(TSFRowItem* row)
{
    QStringList names;
    for (int i = 0; i < row->Count(); ++i)
        names << row->GetChildren(i)->SFClassDef()->DefName();
    return names;
}

int RootInt(TFileDataHandler& fileData, TSFRowField* field)
{
    return fileData.Root()->GetPropAsInteger(field);
}

} // namespace

TEST_F(FileDataHandler, NewFileHasTheSkeletonAndReopensAsSaved)
{
    auto fileData = NewProject(QStringLiteral("new.kys"), {.JjGf = jgk13Qd, .Mc = QStringLiteral("新工程")});
    const auto& fs = fileData->Fields();
    EXPECT_TRUE(fileData->IsNewFile());
    EXPECT_FALSE(fileData->IsOpendFromSavedFile());
    EXPECT_FALSE(QFile::exists(PathOf("new.kys"))); // written at the first save
    EXPECT_EQ(RootInt(*fileData, fs.Root.VersionId), 21);
    EXPECT_EQ(RootInt(*fileData, fs.Root.VersionSubId), 700);
    // Order matters here: both utility rows stand before DataRoot. After reopening, the test only
    // counts the utility rows and does not fix their position.
    EXPECT_EQ(ChildClassNames(fileData->Root()), (QStringList {"Utility", "Utility", "DataRoot"}));
    EXPECT_EQ(ChildClassNames(fileData->DataRoot()), (QStringList {"QtGc", "GljLb"}));
    EXPECT_EQ(fileData->QtGc(), fileData->DataRoot()->GetChildren(0));
    EXPECT_EQ(fileData->GljRoot(), fileData->DataRoot()->GetChildren(1));
    // The version stamps are the file-level operations' to write.
    EXPECT_EQ(fileData->Root()->GetPropAsString(fs.Root.CreateVersion), QString());

    // SaveAndClose leaves fileData null, and the handler that fs came from is destroyed. That is
    // why the fields are fetched again from the reopened project below.
    const QString path = SaveAndClose(fileData);
    auto reopened = Open(path);
    const auto& rfs = reopened->Fields();
    EXPECT_FALSE(reopened->IsNewFile());
    EXPECT_TRUE(reopened->IsOpendFromSavedFile());
    EXPECT_FALSE(reopened->IsReadOnly());
    EXPECT_EQ(reopened->Title(), QStringLiteral("新工程"));
    EXPECT_EQ(reopened->JjGf(), jgk13Qd);
    EXPECT_EQ(RootInt(*reopened, rfs.Root.VersionSubId), 700);
    EXPECT_EQ(ChildClassNames(reopened->DataRoot()), (QStringList {"QtGc", "GljLb"}));
    // The utility rows are not stored; the open makes its two again.
    EXPECT_EQ(ChildClassNames(reopened->Root()).count(QStringLiteral("Utility")), 2);
    EXPECT_NE(reopened->sdFile().UtilityNodeForCaching(), nullptr);
    EXPECT_EQ(reopened->FileName(), path);
}

TEST_F(FileDataHandler, ANewFileRefusesAnExistingFileUnlessAskedToReplaceIt)
{
    auto first = NewProject(QStringLiteral("p.kys"), {.Mc = QStringLiteral("旧")});
    const QString path = SaveAndClose(first);
    const QByteArray old = Bytes(path);

    // Without an exception the ADD_FAILURE line reports the fault. An exception of another type is
    // not caught here and fails the test through gtest.
    try {
        TFileDataHandler::InnCreate(path, host);
        ADD_FAILURE() << "an existing file was taken";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("文件已存在：") + path);
    }
    EXPECT_EQ(Bytes(path), old);

    // The third argument permits replacement; NewProject passes false there. Creation alone must
    // not touch the old file, so the bytes are compared once more before SaveFile.
    auto replacing = TFileDataHandler::InnCreate(path, host, true);
    SetPricingGroup(*replacing, {.Mc = QStringLiteral("新")});
    EXPECT_EQ(Bytes(path), old); // replaced only by a successful save
    ASSERT_TRUE(replacing->SaveFile());
    // Closed first, so the title is read back from disk with no other handler on the file.
    replacing.reset();
    EXPECT_EQ(Open(path)->Title(), QStringLiteral("新"));
}

TEST_F(FileDataHandler, OpensANewFileFromATemplateWithoutTouchingTheTemplate)
{
    auto source = NewProject(QStringLiteral("template.kys"), {.JjGf = jgk16De, .Mc = QStringLiteral("模板")});
    const QString templatePath = SaveAndClose(source);
    const QByteArray templateBytes = Bytes(templatePath);

    TFileDataHandlerParams params = Params(templatePath);
    params.IsTemplate = true;
    auto fileData = TFileDataHandler::Create(params);
    EXPECT_TRUE(fileData->IsNewFile());
    EXPECT_FALSE(fileData->IsOpendFromSavedFile());
    // A project from a template has no path of its own, which keeps a save from landing on the
    // template. The test therefore sets DatabaseName before it calls SaveFile.
    EXPECT_EQ(fileData->sdFile().DatabaseName, QString());
    EXPECT_EQ(fileData->Title(), QStringLiteral("模板"));
    EXPECT_EQ(fileData->JjGf(), jgk16De);

    fileData->sdFile().DatabaseName = PathOf("copy.kys");
    SetPricingGroup(*fileData, {.JjGf = jgk16De, .Mc = QStringLiteral("副本")});
    ASSERT_TRUE(fileData->SaveFile());
    // The first successful save turns this from false to true on the same handler, without a
    // reopen.
    EXPECT_TRUE(fileData->IsOpendFromSavedFile());
    fileData.reset();
    EXPECT_EQ(Bytes(templatePath), templateBytes);
    EXPECT_EQ(Open(PathOf("copy.kys"))->Title(), QStringLiteral("副本"));
}

TEST_F(FileDataHandler, TheCustomIdIsWrittenFromTheModuleIdAndReportedToTheHost)
{
    auto fileData = NewProject();
    EXPECT_EQ(fileData->ModulesID(), 0);
    fileData->DataFileIntf()->IncludeModulesID(4);
    fileData->DataFileIntf()->IncludeModulesID(1);
    // The two included ids combine into one value, 4 and 1 giving 5. The same 5 later appears in
    // the host's notification as "id:ID:5".
    EXPECT_EQ(fileData->DataFileIntf()->GetModulesID(), 5);
    EXPECT_FALSE(fileData->IsJsMode());
    const QString path = SaveAndClose(fileData);

    // Drops whatever was recorded while the project was made and saved, so the list below holds
    // the reopening alone. The comparison also fixes the order: the id comes before "opened".
    host->Notifications.clear();
    auto reopened = Open(path);
    // The id goes to the host as it is read; the project keeps none of it.
    EXPECT_EQ(host->Notifications, (QStringList {"id:ID:5", "opened"}));
    EXPECT_EQ(reopened->ModulesID(), 0);
    // The reopened project starts from 0, so it now holds 1 alone and the mode is on. With 4 and 1
    // together it was off above.
    reopened->DataFileIntf()->IncludeModulesID(1);
    EXPECT_TRUE(reopened->IsJsMode());
}

TEST_F(FileDataHandler, BadFilesAreRefusedAndLeftAsTheyWere)
{
    auto good = NewProject();
    const QByteArray image = Bytes(SaveAndClose(good));
    // The image must not be empty: the loop takes empty bytes to mean that no file is to be
    // written, and the truncated and zeroed cases would then test nothing.
    ASSERT_GT(image.size(), 64);

    // A database of this schema without the project's key rows.
    {
        // Holds a root row and nothing below it. The block closes the database before the loop
        // opens the same path through a handler.
        TdmlFileData bare;
        bare.sdFile().DatabaseName = PathOf("rootonly.kys");
        bare.sdFile().Open();
        bare.sdFile().CreateRoot(bare.Class(ClassId::Root));
        ASSERT_TRUE(bare.sdFile().Save());
        bare.sdFile().Close();
    }
    struct Case {
        const char* name;
        QByteArray bytes; // empty: the file is made elsewhere or missing
    };
    const Case cases[] = {
        {"truncated.kys", image.left(image.size() / 2)},
        {"zeroed.kys", QByteArray(image.size(), '\0')},
        {"foreign.kys", QByteArray("<?xml version=\"1.0\"?><project/>")},
        {"rootonly.kys", {}},
        {"missing.kys", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = PathOf(QString::fromLatin1(c.name));
        if (!c.bytes.isEmpty()) {
            // The QFile is closed at the end of this block, which flushes the written bytes before
            // Bytes reads them.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        // For the missing file Bytes answers an empty array both times, so this comparison alone
        // would not notice a file created by the failed open. The exists check after it does.
        const QByteArray before = Bytes(path);
        try {
            auto fileData = Open(path);
            ADD_FAILURE() << "opened";
        } catch (const std::exception& e) {
            EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
            // Only these two cases fix the exact message. The damaged and foreign files need only
            // give some text.
            if (QByteArray(c.name) == "rootonly.kys" || QByteArray(c.name) == "missing.kys") {
                EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("文件打开失败！"));
            }
        }
        EXPECT_EQ(Bytes(path), before);
        EXPECT_EQ(QFile::exists(path), QByteArray(c.name) != "missing.kys");
    }
}

TEST_F(FileDataHandler, ASaveOntoAFullDiskAnswersFalseAndKeepsTheOldFile)
{
    platform::FakeFileSystem fs;
    // Declaration order counts: fileData is destroyed first, then the scope, then fs, so the
    // handler never outlives the file system it works on.
    platform::ScopedFileSystem scope {fs};
    fs.makeDirectories(QStringLiteral("/prj"));
    TFileDataHandlerParams params = Params(QStringLiteral("/prj/a.kys"));
    params.InMemory = true;
    auto fileData = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fileData, {.Mc = QStringLiteral("第一版")});
    ASSERT_TRUE(fileData->SaveFile());
    const QByteArray old = *fs.content(QStringLiteral("/prj/a.kys"));

    SetPricingGroup(*fileData, {.Mc = QStringLiteral("第二版")});
    for (auto fault : {platform::FakeFileSystem::WriteFault::NoSpace, platform::FakeFileSystem::WriteFault::ShortWrite}) {
        // Cleared in each round, so exactly one error must come from each failed save.
        diagnostics.entries.clear();
        fs.failWriteAt(1, fault);
        EXPECT_FALSE(fileData->SaveFile());
        EXPECT_EQ(*fs.content(QStringLiteral("/prj/a.kys")), old);
        // The path must survive the failure, since the next save goes to the same file.
        EXPECT_EQ(fileData->sdFile().DatabaseName, QStringLiteral("/prj/a.kys"));
        ASSERT_EQ(diagnostics.entries.size(), 1u);
        EXPECT_EQ(diagnostics.entries[0].level, platform::DiagLevel::Error);
        // Brings the fake back to a working state for the next fault and for the final save.
        fs.recoverFromCrash();
    }
    // The second edit is not repeated after the failures. A save that succeeds and changes the
    // bytes shows that it stayed in memory.
    EXPECT_TRUE(fileData->SaveFile());
    EXPECT_NE(*fs.content(QStringLiteral("/prj/a.kys")), old);
}

TEST_F(FileDataHandler, AFileInUseOpensReadOnlyAndSaysSo)
{
    auto created = NewProject();
    const QString path = SaveAndClose(created);
    // The holder has to stay alive while the second handler opens; its hold on the file is what
    // makes the second read-only.
    auto holder = Open(path);
    ASSERT_FALSE(holder->IsReadOnly());

    diagnostics.entries.clear();
    auto second = Open(path);
    EXPECT_TRUE(second->IsReadOnly());
    ASSERT_EQ(diagnostics.entries.size(), 1u);
    EXPECT_EQ(diagnostics.entries[0].level, platform::DiagLevel::Warning);
    EXPECT_TRUE(diagnostics.entries[0].text.endsWith(path));
    EXPECT_NE(second->QtGc(), nullptr);
    EXPECT_FALSE(second->SaveFile()); // refused, and said so
    // The warning from opening plus one entry from the refused save make two.
    EXPECT_EQ(diagnostics.entries.size(), 2u);

    // Both handlers go before the last open, which must be writable again.
    holder.reset();
    second.reset();
    EXPECT_FALSE(Open(path)->IsReadOnly());
}

TEST_F(FileDataHandler, ACloudCachedFileSavesIntoItsCacheWithItsTagAndDisplayName)
{
    auto info = std::make_shared<TTestCloudFileInfo>();
    info->FCachePath = PathOf("cache/space/x.kys");
    auto fileData = NewProject(QStringLiteral("local.kys"));
    // Without cloud information nothing is tagged.
    EXPECT_FALSE(fileData->SetCloudCacheEditTag(true));
    EXPECT_FALSE(fileData->FindCloudCachedEditedTag());
    EXPECT_FALSE(fileData->RemoveCloudCachedEditedTag());

    fileData->SetCloudFileInfo(info);
    EXPECT_EQ(fileData->FileName(), QStringLiteral("@个人空间\\工程.kys"));
    // The info object is shared with the handler and changed after it was handed over. FileName
    // builds its text from the current values: parent, space, folder, then file name.
    info->FParentName = QStringLiteral("父文件");
    info->FSpace = TCloudSpace::csProject;
    info->FFolder = QStringLiteral("甲\\乙");
    EXPECT_EQ(fileData->FileName(), QStringLiteral("@父文件\\项目文件\\甲\\乙\\工程.kys"));

    ASSERT_TRUE(fileData->SaveFile());
    // The save moves the project from local.kys to the cache path, so local.kys is never created.
    EXPECT_EQ(fileData->sdFile().DatabaseName, info->FCachePath);
    EXPECT_TRUE(QFile::exists(info->FCachePath));
    EXPECT_FALSE(QFile::exists(PathOf("local.kys")));
    EXPECT_EQ(host->CloudSavedCount, 1);
    const QString ini = info->FCachePath + QStringLiteral(".ini");
    EXPECT_EQ(TIniFile::Load(ini).Value(u"FileInfo", u"CacheNotSaved"), QStringLiteral("1"));
    EXPECT_TRUE(fileData->FindCloudCachedEditedTag());
    EXPECT_TRUE(fileData->RemoveCloudCachedEditedTag());
    EXPECT_FALSE(fileData->FindCloudCachedEditedTag());

    // Saved where it already is: no move, no cloud notice.
    ASSERT_TRUE(fileData->SaveFile());
    EXPECT_EQ(host->CloudSavedCount, 1);
    // A cloud file without an id keeps no tag.
    info->FId.clear();
    // With the id empty the call answers false and leaves the stored "1" as it is.
    EXPECT_FALSE(fileData->SetCloudCacheEditTag(false));
    EXPECT_EQ(TIniFile::Load(ini).Value(u"FileInfo", u"CacheNotSaved"), QStringLiteral("1"));
}

TEST_F(FileDataHandler, TheTenderIsPublicUnlessTheMarkerIsInTheUserTemporaryFolder)
{
    auto fileData = NewProject();
    struct Case {
        TJjGfKind jjGf;
        bool marker;
        bool isPublic;
    };
    // Only jgk13Qd without the marker is public. The other two kinds are not public even when the
    // marker is absent.
    const Case cases[] = {
        {jgk16De, false, false},
        {jgk16De, true, false},
        {jgk13Qd, false, true},
        {jgk13Qd, true, false},
        {jgk18GlQd, false, false},
    };
    const QString marker = host->Paths->MyTempPath()->FileName(QStringLiteral("非公开招投标.txt"));
    for (const Case& c : cases) {
        // Packs both inputs into one number: the last digit is the marker, the rest is the kind.
        SCOPED_TRACE(int(c.jjGf) * 10 + int(c.marker));
        SetPricingGroup(*fileData, {.JjGf = c.jjGf});
        // The cases share one marker path, so a file left by the previous case must go first.
        QFile::remove(marker);
        if (c.marker) {
            // QFile does not create missing folders, so the folder is made before the marker is
            // opened.
            QDir().mkpath(QFileInfo(marker).absolutePath());
            QFile file(marker);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)); // empty: the content is never read
        }
        EXPECT_EQ(fileData->IsPublicZtb(), c.isPublic);
    }
    host->Paths.reset(); // no path service: public
    SetPricingGroup(*fileData, {.JjGf = jgk13Qd});
    EXPECT_TRUE(fileData->IsPublicZtb());
}

TEST_F(FileDataHandler, FileIdentityAndTheHostNotifications)
{
    auto fileData = NewProject(QStringLiteral("p.kys"), {.Mc = QStringLiteral("甲,乙")});
    EXPECT_EQ(fileData->GetSaveFileFilter(), QStringLiteral("筑衡计价工程文件(*.kys)|*.kys"));
    EXPECT_EQ(fileData->GetDefaultFileExt(), QStringLiteral(".kys"));
    // The default name comes from the title with the comma dropped: "甲,乙" gives "甲乙.kys".
    EXPECT_EQ(fileData->GetDefaultFileName(), QStringLiteral("甲乙.kys"));
    EXPECT_TRUE(host->Notifications.isEmpty()); // a new file is not opened from disk
    int closed = 0;
    fileData->OnClosed = [&](TFileDataHandler&) { ++closed; };
    const QString path = SaveAndClose(fileData);
    EXPECT_EQ(closed, 1);

    host->Notifications.clear();
    auto first = Open(path);
    first.reset();
    auto second = Open(path);
    // Each open reports the id, here 0 because none was included, and then "opened". Closing the
    // first project adds nothing to the list.
    EXPECT_EQ(host->Notifications, (QStringList {"id:ID:0", "opened", "id:ID:0", "opened"}));
}

TEST_F(FileDataHandler, AGeneratedProjectSavesAndReopensWithItsRows)
{
    auto fileData = NewProject(QStringLiteral("gen.kys"), {.JjGf = jgk13Qd});
    const TPricingProjectShape shape {2, 2, 2, 3, 2, 3, 7};
    const TPricingProjectCounts counts = GeneratePricingProject(*fileData, shape);
    // The first four figures of the shape multiply to 24 Qd rows.
    EXPECT_EQ(counts.Qd, 2 * 2 * 2 * 3);
    EXPECT_EQ(counts.FxGlj, counts.De * 3);
    EXPECT_FALSE(fileData->sdFile().HaveUnFinishedTask());
    auto reopened = Open(SaveAndClose(fileData));
    // The indices follow the last branch at most levels, so the check reaches rows far from the
    // first ones generated.
    TSFRowItem* dwGc = reopened->QtGc()->GetChildren(1)->GetChildren(1);
    TSFRowItem* qd = dwGc->GetChildren(0)->GetChildren(1)->GetChildren(2);
    EXPECT_EQ(qd->GetPropAsFloat(reopened->Fields().Qd.Sl), 12);
    TSFRowItem* fxGlj = qd->GetChildren(1)->GetChildren(2);
    EXPECT_EQ(fxGlj->GetPropAsFloat(reopened->Fields().FxGlj.Hl), 0.75);
    // Analysed resources name the file's resources in turn.
    const int index = counts.FxGlj - 1;
    EXPECT_EQ(counts.Glj, 7);
    // The row is taken as the last analysed resource, so its zero-based index is the count less
    // one. With 2 De under each of 24 Qd and 3 resources each there are 144; index 143 leaves 3
    // modulo 7, which names 资源4.
    EXPECT_EQ(fxGlj->GetPropAsString(reopened->Fields().FxGlj.Mc), QStringLiteral("资源%1").arg(index % 7 + 1));
}
