// Each kind's fixture document, filled with values of every data type, exported through its
// export template and compared with its golden file after canonicalising (fixed identifiers and
// time). Regenerate with TENVORA_WRITE_GOLDEN=1 and read the difference before committing it.
#include "document_test_helpers.h"
#include "uDmlData.h"
#include "uDmlValue.h"
#include "uExportUtils.h"
#include "uMachineIds.h"
#include "uSFDataHelpers.h"
#include "uXmlDocLoader.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// The document re-written with one element per line, so that a difference reads well.
QString Canonical(const QByteArray& xml)
{
    pugi::xml_document doc;
    LoadXmlDocument(doc, xml);
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromStdString(out.str());
}

} // namespace

TEST(XmlExportGolden, EachKindsDocumentExportsToItsGoldenFile)
{
    doctest::TGoldenMachine machine;
    QTemporaryDir dir;
    for (int kind = 0; kind < ValueFileKindCount; ++kind) {
        const QString name = QString::fromUtf16(ValueFileKindNames[kind]);
        SCOPED_TRACE(name.toStdString());
        TDmlData data;
        ASSERT_EQ(data.LoadFrom(doctest::FixturePath(name + QStringLiteral(".xml"))), QString());
        TDmlValue vf;
        vf.OpenAsNew(TValueFileKind(kind));
        doctest::FillEveryValue(data, vf);

        TXmlExporter exporter(&data, false, &vf);
        exporter.Now = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); };
        const QString dest = dir.filePath(QStringLiteral("%1.xml").arg(kind));
        ASSERT_TRUE(exporter.ExportFile(
            doctest::FixturePath(QStringLiteral("导出%1数据模板.xml")
                                     .arg(QString::fromUtf16(ValueFileKindTemplateNames[kind]))),
            dest))
            << exporter.LastError().toStdString();
        QFile file(dest);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString canonical = Canonical(file.readAll());

        const QString golden = doctest::FixturePath(QStringLiteral("golden/%1.export.xml").arg(name));
        if (qEnvironmentVariableIsSet("TENVORA_WRITE_GOLDEN")) {
            QFile out(golden);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(canonical.toUtf8());
        }
        EXPECT_EQ(canonical, doctest::ReadText(golden));
    }
    platform::ResetMacAddress();
}
