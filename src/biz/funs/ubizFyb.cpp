// Fee-template files: writing a template tree as FyMbb/FyXm XML and reading it back.
#include "ubizFyb.h"

#include "uException.h"
#include "uFileData.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDatahandle.h"
#include "uFileSystem.h"
#include "uNumberText.h"
#include "uRowFieldByName.h"
#include "uVtClasses.h"
#include "uVtXml.h"

#include <QBuffer>
#include <atomic>
#include <climits>
#include <vector>

namespace {

// Writes a fee template as flat XML, with each item's depth in its Level attribute, and rebuilds
// the tree from those levels. Saving builds the whole text in memory before it goes to disk.
// Loading parses the whole file into plain values first and touches the template's rows only
// afterwards, so a file that fails to parse leaves them alone.
const QString FyMbbTag = QStringLiteral("FyMbb");
const QString FyXmTag = QStringLiteral("FyXm");
const QString CrLf = QStringLiteral("\r\n");

// 16777216 bytes unless changed at run time. The loader compares with "greater than", so a file of
// exactly this size is still read.
std::atomic<int64_t> MaxFybFileSize {int64_t(16) * 1024 * 1024};

// The attributes of a fee item in the order written; DcMc is calculated and only written.
const char* const FyXmAttrs[] = {"Mc", "DcMc", "Bh", "Bds", "Fl", "Jss", "DyBds", "SmFw"};

bool IsRowOf(const TSFRowItem* row, TFileObjType type)
{
    return row && TdmlFileData::RowToFileType(row) == type;
}

// An attribute value: the six escapes, line breaks as they are, characters XML cannot hold as
// U+FFFD so that the file always reads back.
QString AttrText(const QString& value)
{
    QString text = EncodeXmlText(value);
    // Runs on the escaped text: U+0001 becomes U+FFFD, while tab, CR and LF stay.
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n') || u == 0xFFFE || u == 0xFFFF)
            c = QChar(0xFFFD);
    }
    return text;
}

// Writes parents before their children as sibling elements: an item with one child gives Level 0,
// then Level 1. A child row that is no fee item is skipped together with what lies below it.
void WriteItems(TVtStreamWriter& out, TSFRowItem* parent, int level)
{
    for (int i = 0; i < parent->Count(); ++i) {
        TSFRowItem* item = parent->GetChildren(i);
        if (!IsRowOf(item, fotFyXm))
            continue;
        QString tag = CrLf + QStringLiteral("<FyXm Level=\"%1\"").arg(level);
        // Both values go into one arg call, which replaces them in a single pass, so a "%1" inside
        // an item's text is not taken for a placeholder.
        for (const char* name : FyXmAttrs)
            tag += QStringLiteral(" %1=\"%2\"").arg(QLatin1String(name), AttrText(row_field::Text(item, name)));
        tag += QStringLiteral("/>");
        out.Write(tag);
        WriteItems(out, item, level + 1);
    }
}

// One fee item as the file gives it.
struct TFileFyXm {
    int Level = 0;
    QString Mc, Bh, Bds, Jss, DyBds, SmFw;
    double Fl = 0;
};

// Holds values only, no rows, so that parsing can fail without anything to undo.
struct TFybFile {
    QString Title;
    std::vector<TFileFyXm> Items;
};

// Reads the whole file; false when it is not a template file. Raises on malformed XML and on a
// file cut short.
bool ParseFybFile(const QByteArray& bytes, const QString& fileName, TFybFile& file)
{
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    TVtXmlReader reader(&buffer);
    if (!reader.Read())
        return false;
    // The declaration is optional; when there is one, the second Read moves on to the root
    // element.
    if (reader.NodeType() == ntDeclaration && (reader.Name() != QLatin1String("xml") || !reader.Read()))
        return false;
    if (reader.NodeType() != ntElement || reader.Name() != FyMbbTag)
        return false;
    file.Title = reader.Items(QStringLiteral("Mc"));
    if (reader.ElementEnd())
        return true; // an empty root
    while (reader.Read()) {
        if (reader.NodeType() == ntEndElement && reader.Name() == FyMbbTag)
            return true;
        if (reader.NodeType() != ntElement)
            continue;
        if (reader.Name() != FyXmTag)
            return true; // anything else ends the items
        TFileFyXm item;
        qint64 level = 0;
        // Read as 64 bits and range-checked before narrowing: "3000000000" or a missing Level
        // leaves the item at 0.
        if (platform::TryTextToInt64(reader.Items(QStringLiteral("Level")), level) && level >= INT_MIN
            && level <= INT_MAX)
            item.Level = int(level);
        item.Mc = reader.Items(QStringLiteral("Mc"));
        item.Bh = reader.Items(QStringLiteral("Bh"));
        item.Bds = reader.Items(QStringLiteral("Bds"));
        item.Jss = reader.Items(QStringLiteral("Jss"));
        item.DyBds = reader.Items(QStringLiteral("DyBds"));
        item.SmFw = reader.Items(QStringLiteral("SmFw"));
        if (!platform::TryTextToFloat(reader.Items(QStringLiteral("Fl")), item.Fl))
            item.Fl = 0;
        file.Items.push_back(std::move(item));
    }
    // Reached when the input runs out before the closing FyMbb tag or another element has ended
    // the items.
    throw Exception(QStringLiteral("费用模板文件不完整：%1").arg(fileName));
}

// A refused Post throws inside the try block, so it takes the same way out as a failing `set`: the
// edit is cancelled and the exception passed on.
void PostRow(TSFDataSet& ds, TSFRowItem* row, const std::function<void()>& set)
{
    if (!ds.Edit(row))
        throw Exception(QStringLiteral("费用模板不能修改"));
    try {
        set();
        if (ds.Post() != 0)
            throw Exception(QStringLiteral("费用模板不能修改"));
    } catch (...) {
        ds.CancelEdit();
        throw;
    }
}

} // namespace

int64_t TbizFyb::MaxTemplateFileSize()
{
    return MaxFybFileSize.load();
}

// The value is not checked and counts from the next load on; with 0 every file that is not empty
// is refused.
void TbizFyb::SetMaxTemplateFileSize(int64_t bytes)
{
    MaxFybFileSize.store(bytes);
}

// The row test stands before the try block, so a wrong row raises, while a std::exception during
// building or writing becomes false.
bool TbizFyb::SaveToFile(TSFRowItem* fyMbRow, const QString& fileName)
{
    if (!IsRowOf(fyMbRow, fotFyMbb))
        throw Exception(QStringLiteral("SaveToFile: the row is not a fee template"));
    QByteArray bytes;
    try {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        TVtStreamWriter stream(&buffer, Encoding::UTF8());
        stream.Write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + CrLf);
        stream.Write(QStringLiteral("<FyMbb Mc=\"%1\">").arg(AttrText(row_field::Text(fyMbRow, "Mc"))));
        WriteItems(stream, fyMbRow, 0);
        stream.Write(CrLf + QStringLiteral("</FyMbb>"));
        // Flushed before `bytes` is handed on, so that text still held by the stream reaches the
        // buffer.
        stream.Flush();
        buffer.close();
        platform::fileSystem().writeFileAtomically(fileName, bytes);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

int TbizFyb::LoadTemplateFromFile(TSFRowItem* fybMb, const QString& fileName, bool overTitle)
{
    if (!IsRowOf(fybMb, fotFyMbb))
        throw Exception(QStringLiteral("LoadTemplateFromFile: the row is not a fee template"));
    platform::IFileSystem& fs = platform::fileSystem();
    if (!fs.exists(fileName) || fs.isDirectory(fileName))
        return LoadFileMissing;
    if (fs.fileSize(fileName) > MaxTemplateFileSize())
        throw Exception(QStringLiteral("费用模板文件过大：%1").arg(fileName));
    TFybFile file;
    if (!ParseFybFile(fs.readAll(fileName), fileName, file))
        return LoadNotTemplateFile;

    TFileDataHandler* fd = TFileDataHandler::FileDataOfRow(fybMb);
    TSFDataSet* ds = fybMb->SFOwner();
    if (!fd || !ds)
        throw Exception(QStringLiteral("LoadTemplateFromFile: the template belongs to no project"));
    TSFClass* fyXmClass = fd->Class(file_schema::ClassId::FyXm);
    if (ISCommandMgr* mgr = ds->GetCmdMgr())
        mgr->StartTransaction(QStringLiteral("从文件加载费用模板"), nullptr, nullptr);

    if (overTitle && !file.Title.isEmpty())
        PostRow(*ds, fybMb, [&] { row_field::SetText(fybMb, "Mc", file.Title); });
    // From the last child to the first, because a deletion shifts the indexes behind it. Children
    // that are not fee items stay.
    for (int i = fybMb->Count() - 1; i >= 0; --i)
        if (IsRowOf(fybMb->GetChildren(i), fotFyXm))
            fybMb->DeleteItem(i);

    struct TOpen {
        TSFRowItem* Row;
        int Level;
    };
    // The chain of rows that can still take children, with levels strictly rising. For levels 0,
    // 1, 1, 0 the second 1 removes the first and goes under the same parent, and the last 0
    // empties the chain and goes under the template. A jump from 0 to 2 simply makes a direct
    // child.
    std::vector<TOpen> open;
    for (const TFileFyXm& item : file.Items) {
        while (!open.empty() && open.back().Level >= item.Level)
            open.pop_back();
        TSFRowItem* parent = open.empty() ? fybMb : open.back().Row;
        TSFRowItem* row = parent->Add(fyXmClass);
        if (!row)
            throw Exception(QStringLiteral("费用模板不能修改"));
        PostRow(*ds, row, [&] {
            row_field::SetText(row, "Mc", item.Mc);
            row_field::SetText(row, "Bh", item.Bh);
            row_field::SetText(row, "Bds", item.Bds);
            row_field::SetText(row, "Jss", item.Jss);
            row_field::SetText(row, "DyBds", item.DyBds);
            row_field::SetText(row, "SmFw", item.SmFw);
            if (TSFRowField* fl = row->GetFieldByName(QStringLiteral("Fl")))
                row->SetPropAsFloat(fl, item.Fl);
        });
        // A rate of 0, which also stands for an unreadable one, is not passed on, nor is one whose
        // expression names no rate field. The loop over the settings reaches this template too;
        // without settings it alone is updated.
        if (item.Fl != 0 && !item.Bds.isEmpty()) {
            const QString flName = FindFlhField(item.Bds, false);
            if (!flName.isEmpty()) {
                // Every template of the same settings takes the rate.
                TSFRowItem* settings = fybMb->SFParent();
                IFyMbbDataImp& rules = *fd->FyMbbImp();
                for (int i = 0; settings && i < settings->Count(); ++i)
                    if (TSFRowItem* tpl = settings->GetChildren(i); IsRowOf(tpl, fotFyMbb))
                        rules.UpdateFyMbFlz(tpl, flName, item.Fl);
                if (!settings)
                    rules.UpdateFyMbFlz(fybMb, flName, item.Fl);
            }
        }
        open.push_back({row, item.Level});
    }
    // A template without items still gets one blank row.
    if (file.Items.empty()) {
        TSFRowItem* row = fybMb->Add(fyXmClass);
        if (row)
            PostRow(*ds, row, [] { });
    }
    return LoadOk;
}
