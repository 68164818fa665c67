// Shared by the document model tests: readable Qt texts in failures, fixture paths, and the
// dictionary's tree as text.
#pragma once

#include "uDmlData.h"
#include "uDmlValue.h"
#include "uFakeFileSystem.h"
#include "uMachineIds.h"

#include <QString>
#include <ostream>

#include "../support/qt_print.h"

namespace doctest {

// The machine the golden exchange files were written on (their signature depends on it); in
// place for the object's life.
struct TGoldenMachine {
    platform::FakeMachineIds Ids = [] {
        platform::FakeMachineIds ids;
        ids.processor = QStringLiteral("BFEBFBFF000906EA");
        ids.network = QStringLiteral("0A-1B-2C-3D-4E-5F");
        ids.disk = QStringLiteral("WD-WCC4E0123456");
        return ids;
    }();
    platform::ScopedMachineIds Scoped {Ids};
    TGoldenMachine() { platform::ResetMacAddress(); }
};

// A file of tests/data/document.
inline QString FixturePath(const QString& name)
{
    return QStringLiteral(TENVORA_TEST_DATA "/document/") + name;
}

// One line per row below the root, indented two blanks per level: class, code, name and
// chapter serial ("Zj|名称|章节序号值" for chapters).
QString DumpTree(TDmlData& data);

// The content of a text file (UTF-8), empty when it cannot be read.
QString ReadText(const QString& path);

inline const QString kTemplate = QStringLiteral("/t/template.xml");

// A template file in the fake file system made of `body` inside "正文" and `dict` inside "数据字典".
struct InlineTemplate {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    TDmlData data;

    InlineTemplate() { fs.makeDirectories(QStringLiteral("/t")); }

    QString Load(const QString& body, const QString& dict = {})
    {
        fs.setContent(kTemplate,
            QStringLiteral("<模板><数据字典>%1</数据字典><正文>%2</正文></模板>").arg(dict, body).toUtf8());
        return data.LoadFrom(kTemplate);
    }
    QString LoadBytes(const QByteArray& bytes)
    {
        fs.setContent(kTemplate, bytes);
        return data.LoadFrom(kTemplate);
    }
    QString Error(const QByteArray& bytes)
    {
        try {
            LoadBytes(bytes);
        } catch (const Exception& e) {
            return e.Message();
        }
        return {};
    }
};

// Sets every item of the dictionary to a value of its data type and gives every table of the
// value file two records with a cell per column. Integers are 2.5 and 3.5, so that rounding
// shows; date-times are written without "T", so that their normalisation shows.
void FillEveryValue(TDmlData& data, TDmlValue& valueFile);

} // namespace doctest
