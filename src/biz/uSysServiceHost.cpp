// The program's own system service over the configuration folder's data files.
#include "uSysServiceHost.h"

#include "uFileDatahandle.h"
#include "uGljGsLbData.h"
#include "uUserDataHandle.h"
#include "uFileSystem.h"
#include "uListHelpers.h"
#include "uNumberText.h"
#include "uSFDataHelpers.h"
#include "uTextFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <map>

using file_schema::ClassId;

namespace {

const QString kHostCorruptText = QStringLiteral("文件不可识别或已损坏！");

// A line number of 0 means the whole file is at fault, and the suffix is left out. Being noreturn,
// it lets callers use a value right after the check without an else branch.
[[noreturn]] void ThrowDamagedConfig(const QString& path, int lineNo = 0)
{
    QString text = kHostCorruptText + u'\n' + QDir::toNativeSeparators(path);
    if (lineNo > 0)
        text += QStringLiteral("（第%1行）").arg(lineNo);
    throw Exception(text);
}

// A data file's lines: ";" starts a comment line, blank lines are skipped. Each line keeps its
// 1-based number for the error text.
struct THostLine {
    int No;
    QString Text;
};

// The lines of a data file grouped by "[section]"; lines before the first section go to "".
using THostSections = std::map<QString, std::vector<THostLine>>;

// The whole file is split first, so the readers can take sections in the order they need, whatever
// the order in the file. A section name that appears twice collects the lines of both places.
THostSections SplitHostSections(const QString& path, const QStringList& lines)
{
    THostSections sections;
    QString current;
    int no = 0;
    for (const QString& raw : lines) {
        // Counted before blank and comment lines are skipped, so the number agrees with what a
        // text editor shows.
        ++no;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            // The length test rejects "[]", a header without a name.
            if (!line.endsWith(u']') || line.size() < 3)
                ThrowDamagedConfig(path, no);
            current = line.mid(1, line.size() - 2).trimmed();
            // Creates the section even if no line follows it.
            sections[current];
            continue;
        }
        sections[current].push_back({no, line});
    }
    return sections;
}

// "name=value" of a line, both trimmed; a line without "=" or with an empty name is damaged.
std::pair<QString, QString> SplitHostPair(const QString& path, const THostLine& line)
{
    // The first "=" splits the line, so "a=b=c" gives "a" and "b=c". An empty value passes here;
    // callers that need one check it themselves.
    const qsizetype eq = line.Text.indexOf(u'=');
    if (eq <= 0)
        ThrowDamagedConfig(path, line.No);
    return {line.Text.left(eq).trimmed(), line.Text.mid(eq + 1).trimmed()};
}

// Units are folded the same way when stored and when looked up, so " M2" finds an entry written as
// "m2".
QString FoldUnit(const QString& unit)
{
    return unit.trimmed().toCaseFolded();
}

// The leading amount and the base of a unit ("100m2" -> 100, "m2"); 1 and the unit itself
// when it has none.
std::pair<double, QString> SplitUnit(const QString& foldedUnit)
{
    // Works on a copy, because SplitUnitAmount writes to its argument; on failure the unit
    // returned is the untouched one.
    QString base = foldedUnit;
    int amount = 0;
    try {
        // The amount must be above zero since GetFactor divides by it; "0m2" is therefore taken as
        // a unit of its own with the amount 1.
        if (SplitUnitAmount(base, amount, false) && amount > 0 && !base.isEmpty())
            return {double(amount), base};
    } catch (const Exception&) {
        // an amount beyond 32 bits: the unit is taken as written
    }
    return {1.0, foldedUnit};
}

// The separator keeps pairs apart that would otherwise run together, such as "ab" to "c" and "a"
// to "bc".
QString FactorKey(const QString& from, const QString& to)
{
    return from + u'>' + to;
}

// ---- the formwork codes and the mark descriptions

class THostFormworkCodes final : public IFormworkCodes {
public:
    QSet<QString> Codes;
    // The codes are trimmed when loaded, so the trim here makes both sides agree. Case still
    // counts.
    bool IsFormworkCode(const QString& code) override { return Codes.contains(code.trimmed()); }
};

// Items keeps the order of the file for display and Marks serves the lookup; Load fills both from
// the same line. An unknown description gives an empty mark.
class THostBjSmDict final : public IBjSmDict {
public:
    QStringList Items;
    QHash<QString, QString> Marks;
    QStringList Descriptions() override { return Items; }
    QString MarkOf(const QString& description) override { return Marks.value(description); }
};

// ---- the templates

// An overview item of a template: its key and name, and the edit control, the mark of a
// required value and the length range a new project's item takes.
struct THostGcGkItem {
    QString Id;
    QString Mc;
    int BjKzXx = 0;
    bool IsMust = false;
    int Min = 0;
    int Max = 0;
};
struct THostGcGkCategory {
    int Lb = 0;
    QString Mc;
    std::vector<THostGcGkItem> Items;
};
struct THostGcGkTemplate {
    QString File;
    std::vector<THostGcGkCategory> Categories;
};

// What tells the two kinds apart is whether DwNames is empty. A unit-project template has at least
// one name, as the reader rejects an empty one; a single-project template has none and may have no
// DwKeys either.
struct THostDxTemplate {
    QString Key;
    QString Mc;
    QStringList DwNames; // unit-project template: the unit projects it creates
    QStringList DwKeys; // single-project template: the unit-project templates it holds
};

struct THostSelectRule {
    QStringList Selectors; // 7 texts, "*" any
    QString Key;
};

// A text of the template file limited to the characters its field stores.
QString CheckedFieldText(
    const QString& path, int lineNo, const QString& text, ClassId cls, const QString& field)
{
    // The schema's class list is indexed by ClassId. A field the schema does not know, or one with
    // no length, is not limited. The length is counted in UTF-16 units, as QString does.
    const TSchemaClass& c = TdmlFileData::Schema().Classes()[size_t(cls)];
    const int index = c.IndexOfField(field);
    if (index >= 0 && c.Fields[size_t(index)].Length > 0 && text.size() > c.Fields[size_t(index)].Length)
        ThrowDamagedConfig(path, lineNo);
    return text;
}

// Load fills the three public members once; the rows are made from them on the first request that
// needs them and kept afterwards. A change to Templates after that would not show in the rows.
class THostGcTemplates final : public IGcTemplates {
public:
    explicit THostGcTemplates(std::shared_ptr<IPathService> paths)
        : FPaths(std::move(paths))
    {
    }

    std::vector<THostDxTemplate> Templates; // "[Dw]" keys first, then "[Dx]" keys
    std::vector<THostSelectRule> Rules;
    std::map<QString, THostGcGkTemplate> GcGk; // by library name

    QString GetTemplateKey(const TGcTemplateSelector& s) override
    {
        // The order of these values is the order of the seven fields on a "[Select]" line;
        // changing one side without the other would match the wrong fields.
        const QStringList values {QString::number(int(s.JjGf)), s.MbGroup, QString::number(s.QdKind),
            QString::number(s.DeKind), QString::number(s.ZtbZy), QString::number(s.JsFs), s.GcLx};
        // The first fitting rule wins, so a narrow rule must stand above a general one in the
        // file. A rule "*|*|*|*|*|2|*" fits any selector whose JsFs is 2. The reader guarantees
        // seven texts per rule, which the fixed loop relies on.
        for (const THostSelectRule& rule : Rules) {
            bool fits = true;
            for (int i = 0; i < 7 && fits; ++i)
                fits = rule.Selectors[i] == u'*' || rule.Selectors[i] == values[i];
            if (fits)
                return rule.Key;
        }
        return {};
    }

    // A unit-project key gives the unit projects below its holder row, a single-project key the
    // holder row itself. The rows stay owned by the template project, so a caller that wants them
    // elsewhere must clone them. An unknown key gives an empty list.
    QList<TSFRowItem*> GetTemplateRows(const QString& key) override
    {
        QList<TSFRowItem*> rows;
        TSFRowItem* holder = FindHolder(key);
        if (!holder)
            return rows;
        const THostDxTemplate* t = FindTemplate(key);
        if (t && !t->DwNames.isEmpty()) {
            for (int i = 0; i < holder->Count(); ++i)
                rows.push_back(holder->GetChildren(i));
        } else {
            rows.push_back(holder);
        }
        return rows;
    }

    TdmlFileData* GetTemplateData() override
    {
        EnsureData();
        return FData.get();
    }

    int CreateDwGcs(const QString& key, TSFRowItem* parent, int index) override
    {
        const THostDxTemplate* t = FindTemplate(key);
        if (!parent || !t || t->DwNames.isEmpty())
            return 0;
        int created = 0;
        // An index outside the parent's range means append: with three children, both -1 and 9
        // become 3.
        int at = index < 0 || index > parent->Count() ? parent->Count() : index;
        // The position moves on only after a successful clone, so the copies stay together and in
        // template order. Two unit projects inserted at 1 end up at 1 and 2, and the result is 2.
        // Under a parent that is not a DxGc each clone is refused and the result is 0.
        for (TSFRowItem* row : GetTemplateRows(key))
            if (CloneGcRow(parent, row, at)) {
                ++created;
                ++at;
            }
        return created;
    }

    TSFRowItem* CloneGcRow(TSFRowItem* parent, TSFRowItem* source, int index) override
    {
        if (!parent || !source || !parent->SFOwner())
            return nullptr;
        TSFDataSet& ds = *parent->SFOwner();
        // The source may belong to another project with class objects of its own, so the class is
        // looked up by name in the parent's data set.
        auto* cls = static_cast<TSFClass*>(ds.GetSClassByName(source->ClassDef()->DefName()));
        const QString parentName = parent->ClassDef()->DefName();
        const QString name = source->ClassDef()->DefName();
        // Only two nestings are accepted, a DwGc under a DxGc and a DxGc under the QtGc; anything
        // else returns null before a row is inserted.
        const bool fits
            = (name == u"DwGc" && parentName == u"DxGc") || (name == u"DxGc" && parentName == u"QtGc");
        if (!cls || !fits)
            return nullptr;
        const int at = index < 0 || index > parent->Count() ? parent->Count() : index;
        TSFRowItem* copy = parent->Insert(at, cls, true);
        TSFRowItemHelper::AssignFields(copy, source, true, false);
        TSFRowItemHelper::CopyChildrenFrom(copy, source, true, false);
        // A template's key names the template; the copy is a row of its own and bears none.
        if (TSFRowField* key = cls->GetFieldByName(QStringLiteral("Key"));
            key && !copy->GetPropAsString(key).isEmpty()) {
            ds.Edit(copy);
            copy->SetPropAsString(key, QString());
            ds.Post();
        }
        return copy;
    }

    // Builds and saves the file on the first request for a library name and returns the same path
    // from then on. A failed save is not remembered, so the next call tries again. The file sits
    // in the scratch folder, which is removed together with this object.
    QString GetDefaultGcGkFile(const QString& libName) override
    {
        auto it = GcGk.find(libName);
        if (it == GcGk.end())
            return {};
        if (auto done = FGcGkFiles.find(libName); done != FGcGkFiles.end())
            return done->second;
        // The number is one more than the files saved so far, so each saved library gets its own
        // name, beginning with GcGk1.kys.
        const QString path = TempFile(QStringLiteral("GcGk%1.kys").arg(FGcGkFiles.size() + 1));
        if (path.isEmpty())
            return {};
        auto data = BuildGcGk(it->second, path);
        if (!data->SaveFile())
            return {};
        FGcGkFiles[libName] = path;
        return path;
    }

    // The overview template of a library name as a project in memory; null when none.
    std::shared_ptr<TdmlFileData> GcGkData(const QString& libName)
    {
        // Unlike the saved file, this project is built anew on each call and belongs to the
        // caller, who can change it without touching the next one. The running number keeps the
        // scratch names apart.
        auto it = GcGk.find(libName);
        if (it == GcGk.end())
            return nullptr;
        const QString path = TempFile(QStringLiteral("GcGkData%1.kys").arg(++FScratchCount));
        return path.isEmpty() ? nullptr : BuildGcGk(it->second, path);
    }

private:
    // A file name in the service's private scratch folder (made on first use in the path
    // service's temporary folder); empty when the folder cannot be made.
    QString TempFile(const QString& name)
    {
        if (!FTempDir) {
            // The name pattern is appended without a separator, which is why the fallback adds its
            // own slash. Qt replaces the trailing XXXXXX to make the folder unique.
            const QString base = FPaths && FPaths->ComputeTempPath()
                ? FPaths->ComputeTempPath()->GetFullName()
                : QDir::tempPath() + u'/';
            FTempDir = std::make_unique<QTemporaryDir>(base + QStringLiteral("tenvora-sys-XXXXXX"));
        }
        // A folder that could not be made is not tried again: the invalid object stays, and later
        // calls return an empty name too.
        return FTempDir->isValid() ? FTempDir->filePath(name) : QString();
    }

    // The pointer leads into Templates and holds only as long as that vector is not changed.
    const THostDxTemplate* FindTemplate(const QString& key) const
    {
        for (const THostDxTemplate& t : Templates)
            if (t.Key == key)
                return &t;
        return nullptr;
    }

    TSFRowItem* FindHolder(const QString& key)
    {
        // An unknown key is turned away before EnsureData, so asking for one does not build the
        // template project.
        if (key.isEmpty() || !FindTemplate(key))
            return nullptr;
        EnsureData();
        TSFRowItem* qtGc = FData->QtGc();
        for (int i = 0; qtGc && i < qtGc->Count(); ++i)
            if (qtGc->GetChildren(i)->GetPropAsString(FData->Fields().DxGc.Key) == key)
                return qtGc->GetChildren(i);
        return nullptr;
    }

    static std::unique_ptr<TFileDataHandler> NewModule(const QString& path)
    {
        TFileDataHandlerParams params;
        params.FileName = path;
        params.InMemory = true;
        return TFileDataHandler::InnCreate(params);
    }

    // The template projects: one single project per key, holding the unit projects of a
    // unit-project key, or copies of the unit-project templates a single-project key names.
    void EnsureData()
    {
        // Built once; later calls return here at once.
        if (FData)
            return;
        const QString path = TempFile(QStringLiteral("Templates.kys"));
        if (path.isEmpty())
            throw Exception(QStringLiteral("无法创建临时目录"));
        FData = NewModule(path);
        TSFDataSet& ds = FData->sdFile();
        const file_schema::TFields& fs = FData->Fields();
        // Tasks are switched off while the rows are built, and at the end the earlier state is put
        // back instead of simply switching them on.
        const bool wasDisabled = ds.Tasks().DisableTask();
        ds.Tasks().SetDisableTask(true);
        // Runs the fill between Edit and Post and returns the row already posted, so children can
        // be added below it.
        auto add = [&](TSFRowItem* parent, ClassId id, auto&& fill) {
            TSFRowItem* row = parent->Add(FData->Class(id));
            ds.Edit(row);
            fill(row);
            ds.Post();
            return row;
        };
        // Each unit project starts with a single FbFx row of a fixed name.
        auto addDwGc = [&](TSFRowItem* dxGc, const QString& mc) {
            TSFRowItem* dwGc
                = add(dxGc, ClassId::DwGc, [&](TSFRowItem* r) { r->SetPropAsString(fs.DwGc.Mc, mc); });
            add(dwGc, ClassId::FbFx,
                [&](TSFRowItem* r) { r->SetPropAsString(fs.FbFx.Mc, QStringLiteral("分部分项")); });
        };
        for (const THostDxTemplate& t : Templates) {
            TSFRowItem* dxGc = add(FData->QtGc(), ClassId::DxGc, [&](TSFRowItem* r) {
                r->SetPropAsString(fs.DxGc.Key, t.Key);
                r->SetPropAsString(fs.DxGc.Mc, t.Mc);
            });
            // Only one of these two loops has work for a given template. A single-project key
            // naming two unit-project keys with two names and one name gets three unit projects,
            // built from the names and not cloned from the rows of those keys.
            for (const QString& mc : t.DwNames)
                addDwGc(dxGc, mc);
            for (const QString& dwKey : t.DwKeys)
                if (const THostDxTemplate* unit = FindTemplate(dwKey))
                    for (const QString& mc : unit->DwNames)
                        addDwGc(dxGc, mc);
        }
        ds.Tasks().SetDisableTask(wasDisabled);
    }

    static std::unique_ptr<TFileDataHandler> BuildGcGk(const THostGcGkTemplate& t, const QString& path)
    {
        auto data = NewModule(path);
        TSFDataSet& ds = data->sdFile();
        const file_schema::TFields& fs = data->Fields();
        // The overview hangs on the root row as an aggregate object; categories go below it and
        // items below their category, both in the order of the file.
        TSFRowItem* gcGk = data->QtGc()->GetAggObj(fs.QtGc.GcGk);
        for (const THostGcGkCategory& c : t.Categories) {
            TSFRowItem* lb = gcGk->Add(data->Class(ClassId::GcGkLb));
            ds.Edit(lb);
            lb->SetPropAsString(fs.GcGkLb.Mc, c.Mc);
            lb->SetPropAsInteger(fs.GcGkLb.Lb, c.Lb);
            ds.Post();
            for (const THostGcGkItem& item : c.Items) {
                TSFRowItem* xm = lb->Add(data->Class(ClassId::GcGkXm));
                ds.Edit(xm);
                xm->SetPropAsString(fs.GcGkXm.Id, item.Id);
                xm->SetPropAsString(fs.GcGkXm.Mc, item.Mc);
                xm->SetPropAsInteger(fs.GcGkXm.BjKzXx, item.BjKzXx);
                xm->SetPropAsBoolean(fs.GcGkXm.IsMust, item.IsMust);
                xm->SetPropAsInteger(fs.GcGkXm.Min, item.Min);
                xm->SetPropAsInteger(fs.GcGkXm.Max, item.Max);
                ds.Post();
            }
        }
        return data;
    }

    std::shared_ptr<IPathService> FPaths;
    std::unique_ptr<TFileDataHandler> FData;
    std::unique_ptr<QTemporaryDir> FTempDir;
    // Library name to the path of its saved overview file; an entry is made only after the save
    // succeeded.
    std::map<QString, QString> FGcGkFiles;
    int FScratchCount = 0;
};

// ---- reading the files

void ReadUnitTable(const QString& path, const QStringList& lines, TUnitTable& table)
{
    THostSections sections = SplitHostSections(path, lines);
    // A section missing from the file comes back empty from the map, so leaving it out is no
    // error. Sections with other names are ignored.
    for (const THostLine& line : sections[QStringLiteral("Factors")]) {
        const auto [pair, value] = SplitHostPair(path, line);
        const qsizetype gt = pair.indexOf(u'>');
        double factor = 0;
        // Both sides of ">" must have text, so ">kg" and "t>" are refused. The factor must be
        // finite and above zero, because AddFactor also stores its inverse. "t>kg=1000" gives 1000
        // one way and 0.001 the other.
        if (gt <= 0 || gt == pair.size() - 1 || !platform::TryTextToFloat(value, factor)
            || !std::isfinite(factor) || factor <= 0)
            ThrowDamagedConfig(path, line.No);
        table.AddFactor(pair.left(gt), pair.mid(gt + 1), factor);
    }
    for (const THostLine& line : sections[QStringLiteral("Decimals")]) {
        const auto [unit, value] = SplitHostPair(path, line);
        bool ok = false;
        const int decimals = value.toInt(&ok);
        if (!ok || decimals < 0 || decimals > 10)
            ThrowDamagedConfig(path, line.No);
        table.AddFixedDecimals(unit, decimals);
    }
}

// Reads the sections in the order they depend on each other: "[Dx]" refers to keys of "[Dw]", and
// "[Select]" to keys of both.
void ReadGcTemplates(const QString& path, const QStringList& lines, THostGcTemplates& t)
{
    THostSections sections = SplitHostSections(path, lines);
    QSet<QString> keys;
    // One set serves both kinds, so a single-project key cannot repeat a unit-project key either.
    // FindTemplate and FindHolder rely on keys being unique.
    auto newKey = [&](const QString& key, int lineNo) {
        CheckedFieldText(path, lineNo, key, ClassId::DxGc, QStringLiteral("Key"));
        if (keys.contains(key))
            ThrowDamagedConfig(path, lineNo);
        keys.insert(key);
    };
    auto names = [&](const QString& text, int lineNo, ClassId cls) {
        QStringList list;
        // Empty parts are kept by the split and then refused, so a trailing ";" counts as damage,
        // and so does a key without a value.
        for (const QString& part : text.split(u';')) {
            const QString name = part.trimmed();
            if (name.isEmpty())
                ThrowDamagedConfig(path, lineNo);
            list.push_back(CheckedFieldText(path, lineNo, name, cls, QStringLiteral("Mc")));
        }
        return list;
    };
    for (const THostLine& line : sections[QStringLiteral("Dw")]) {
        const auto [key, value] = SplitHostPair(path, line);
        newKey(key, line.No);
        t.Templates.push_back({key, QString(), names(value, line.No, ClassId::DwGc), {}});
    }
    for (const THostLine& line : sections[QStringLiteral("Dx")]) {
        const auto [key, value] = SplitHostPair(path, line);
        newKey(key, line.No);
        // The form is "key=name" or "key=name|dwKey,dwKey"; the name is required, the list is not.
        const QStringList parts = value.split(u'|');
        if (parts.size() > 2 || parts[0].trimmed().isEmpty())
            ThrowDamagedConfig(path, line.No);
        THostDxTemplate dx {key,
            CheckedFieldText(path, line.No, parts[0].trimmed(), ClassId::DxGc, QStringLiteral("Mc")), {}, {}};
        if (parts.size() == 2)
            for (const QString& dwKey : parts[1].split(u',', Qt::SkipEmptyParts)) {
                const QString k = dwKey.trimmed();
                // Only a template with unit-project names qualifies, so a single-project key
                // cannot name another single-project key. Every unit-project key is already read
                // at this point.
                const auto unit = std::find_if(t.Templates.begin(), t.Templates.end(),
                    [&](const THostDxTemplate& u) { return u.Key == k && !u.DwNames.isEmpty(); });
                if (unit == t.Templates.end())
                    ThrowDamagedConfig(path, line.No);
                dx.DwKeys.push_back(k);
            }
        t.Templates.push_back(dx);
    }
    for (const THostLine& line : sections[QStringLiteral("Select")]) {
        const auto [selectors, key] = SplitHostPair(path, line);
        QStringList parts = selectors.split(u'|');
        for (QString& p : parts)
            p = p.trimmed();
        // Seven selectors are required because GetTemplateKey reads exactly that many, and the key
        // must have been defined above.
        if (parts.size() != 7 || !keys.contains(key))
            ThrowDamagedConfig(path, line.No);
        t.Rules.push_back({parts, key});
    }
    for (const THostLine& line : sections[QStringLiteral("GcGk")]) {
        const auto [libName, file] = SplitHostPair(path, line);
        // The value must be a bare file name, since Load joins it to the configuration folder;
        // separators and a leading dot are refused.
        if (file.isEmpty() || file.contains(u'/') || file.contains(u'\\') || file.startsWith(u'.'))
            ThrowDamagedConfig(path, line.No);
        // A library name given twice keeps the file of the later line.
        t.GcGk[libName].File = file;
    }
}

// Goes through the lines itself, so categories stay in file order and a repeated header opens a
// second category instead of joining the first.
void ReadGcGkTemplate(const QString& path, const QStringList& lines, THostGcGkTemplate& t)
{
    int no = 0;
    for (const QString& raw : lines) {
        ++no;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            // The last character is cut off before it is known to be a bracket; the check below
            // covers that and the number of parts before parts[1] is used.
            const QStringList parts = line.mid(1, line.size() - 2).split(u'|');
            bool ok = false;
            const int lb = parts.value(0).trimmed().toInt(&ok);
            if (!line.endsWith(u']') || parts.size() != 2 || !ok || lb < 1 || lb > 255)
                ThrowDamagedConfig(path, no);
            t.Categories.push_back({lb,
                CheckedFieldText(path, no, parts[1].trimmed(), ClassId::GcGkLb, QStringLiteral("Mc")), {}});
            continue;
        }
        // "Id=名称", or "Id=名称|编辑控制选项|是否必须|最小长度|最大长度".
        const auto [id, value] = SplitHostPair(path, {no, line});
        // An item needs a category opened above it.
        if (t.Categories.empty())
            ThrowDamagedConfig(path, no);
        const QStringList parts = value.split(u'|');
        // Either the name alone or the full set of five parts; anything between is damage. With
        // the name alone the remaining fields keep their zero defaults.
        if (parts.size() != 1 && parts.size() != 5)
            ThrowDamagedConfig(path, no);
        THostGcGkItem item {CheckedFieldText(path, no, id, ClassId::GcGkXm, QStringLiteral("Id")),
            CheckedFieldText(path, no, parts[0].trimmed(), ClassId::GcGkXm, QStringLiteral("Mc"))};
        if (parts.size() == 5) {
            // Reads one part as a whole number from 0 to `most`. For "x=Name|0|1|2|20" the item is
            // required, with Min 2 and Max 20.
            auto number = [&](int index, int most) {
                bool ok = false;
                const int n = parts[index].trimmed().toInt(&ok);
                if (!ok || n < 0 || n > most)
                    ThrowDamagedConfig(path, no);
                return n;
            };
            item.BjKzXx = number(1, int(dekFloat));
            item.IsMust = number(2, 1) != 0;
            item.Min = number(3, 0xFFFF);
            item.Max = number(4, 0xFFFF);
        }
        t.Categories.back().Items.push_back(item);
    }
}

// These texts are looked up as they stand among the library names of the "[GcGk]" section, so both
// must agree to the character. Every other standard shares the default name.
QString GcGkLibName(TJjGfKind jjGf)
{
    switch (jjGf) {
    case jgk13Qd:
        return QStringLiteral("上海2013清单");
    case jgk18GlQd:
        return QStringLiteral("2018全国公路清单");
    default:
        return QStringLiteral("上海2000预算定额");
    }
}

} // namespace

// ---- TUnitTable

void TUnitTable::AddFactor(const QString& fromUnit, const QString& toUnit, double factor)
{
    const QString from = FoldUnit(fromUnit);
    const QString to = FoldUnit(toUnit);
    // A pair given directly replaces whatever is stored for it, while the inverse is only filled
    // in when the reverse pair has no value yet. A reverse factor written in the file therefore
    // wins, whichever of the two lines comes first.
    FFactors.insert(FactorKey(from, to), factor);
    if (!FFactors.contains(FactorKey(to, from)))
        FFactors.insert(FactorKey(to, from), 1.0 / factor);
}

void TUnitTable::AddFixedDecimals(const QString& unit, int decimals)
{
    FDecimals.insert(FoldUnit(unit), decimals);
}

// Tries the cheapest answer first: equal units, then a stored pair as written, then the pair of
// bases scaled by their amounts. Only one stored pair is used; there is no chain through a third
// unit. When the result is false, factor is left unchanged.
bool TUnitTable::GetFactor(const QString& fromUnit, const QString& toUnit, double& factor)
{
    const QString from = FoldUnit(fromUnit);
    const QString to = FoldUnit(toUnit);
    if (from.isEmpty() || to.isEmpty())
        return false;
    if (from == to) {
        factor = 1;
        return true;
    }
    if (auto it = FFactors.constFind(FactorKey(from, to)); it != FFactors.constEnd()) {
        factor = it.value();
        return true;
    }
    const auto [fromAmount, fromBase] = SplitUnit(from);
    const auto [toAmount, toBase] = SplitUnit(to);
    double baseFactor = 1;
    if (fromBase != toBase) {
        auto it = FFactors.constFind(FactorKey(fromBase, toBase));
        if (it == FFactors.constEnd())
            return false;
        baseFactor = it.value();
    }
    // From "10t" to "100kg" with a stored t to kg of 1000 this gives 10 * 1000 / 100 = 100. Equal
    // bases need no entry: "100m2" to "10m2" gives 10.
    factor = fromAmount * baseFactor / toAmount;
    return true;
}

// Multiplies into factor instead of setting it, so the caller must start from a meaningful value,
// usually 1. On failure factor stays as it was. The row plays no part in the answer.
bool TUnitTable::CanConvert(TSFRowItem*, const QString& fromUnit, const QString& toUnit, double& factor)
{
    double f = 1;
    if (!GetFactor(fromUnit, toUnit, f))
        return false;
    factor *= f;
    return true;
}

bool TUnitTable::GetFixedDecimals(const QString& unit, int& decimals)
{
    // An entry for the unit as written goes first, then one for its base, so "100m2" uses the
    // decimals of "m2" unless it has its own.
    const QString folded = FoldUnit(unit);
    auto it = FDecimals.constFind(folded);
    if (it == FDecimals.constEnd())
        it = FDecimals.constFind(SplitUnit(folded).second);
    if (it == FDecimals.constEnd())
        return false;
    decimals = it.value();
    return true;
}

// ---- TSysServiceHost

TSysServiceHost::TSysServiceHost(const QString& configFolder, std::shared_ptr<IPathService> paths,
    std::shared_ptr<ISysOption> options, IBizProgressPtr progress)
    : FConfigFolder(configFolder)
    , FPaths(std::move(paths))
    , FOptions(std::move(options))
    , FProgress(std::move(progress))
{
    // File names are appended directly to the folder, so it must end in a slash. An empty folder
    // stays empty and makes every file count as missing.
    if (!FConfigFolder.isEmpty() && !FConfigFolder.endsWith(u'/'))
        FConfigFolder += u'/';
    // A damaged file throws out of the constructor, so no host exists with half-read data; a
    // missing file only leaves a hint.
    Load();
}

TSysServiceHost::TSysServiceHost(
    std::shared_ptr<IPathService> paths, std::shared_ptr<ISysOption> options, IBizProgressPtr progress)
    : TSysServiceHost(paths && paths->AppConfigPath() ? paths->AppConfigPath()->GetFullName() : QString(),
        paths, std::move(options), std::move(progress))
{
}

TSysServiceHost::~TSysServiceHost() = default;

// Replaces the library held so far. The earlier one lives on only while someone else still shares
// it.
std::shared_ptr<TUserDataHandler> TSysServiceHost::OpenUserLib(const QString& fileName, bool asReadOnly)
{
    FUserLib = TUserDataHandler::Create(fileName, asReadOnly, FPaths ? FPaths->ComputeTempPath() : nullptr);
    return FUserLib;
}

QString TSysServiceHost::GetConfigFileName(const QString& name)
{
    return FConfigFolder.isEmpty() ? QString() : FConfigFolder + name;
}

// Keeps two failures apart: a missing file adds a hint and gives nullopt, so the program can run
// without it, while a file that is there but cannot be read, or exceeds the size cap, throws.
std::optional<QStringList> TSysServiceHost::ReadDataFile(const QString& name)
{
    const QString path = GetConfigFileName(name);
    platform::IFileSystem& fs = platform::fileSystem();
    if (path.isEmpty() || !fs.exists(path) || fs.isDirectory(path)) {
        FHints.push_back(
            QStringLiteral("缺少配置文件：%1").arg(QDir::toNativeSeparators(path.isEmpty() ? name : path)));
        return std::nullopt;
    }
    try {
        return SplitTextLines(ReadTextFile(path, nullptr, sys_config::kMaxConfigFileBytes));
    } catch (const std::exception&) {
        // unreadable or beyond the size cap
        ThrowDamagedConfig(path);
    }
}

// Each result is built in a local object and handed to its member only after its file was read in
// full. FUnits is set even without a file, as an empty table that still handles equal units and
// amounts; the other members are set only when their file exists.
void TSysServiceHost::Load()
{
    auto units = std::make_shared<TUnitTable>();
    if (auto lines = ReadDataFile(sys_config::kUnitTable))
        ReadUnitTable(GetConfigFileName(sys_config::kUnitTable), *lines, *units);
    FUnits = units;

    if (auto lines = ReadDataFile(sys_config::kFormworkCodes)) {
        auto codes = std::make_shared<THostFormworkCodes>();
        // This file has no sections: each line is one code, with the same comment and blank-line
        // rule as the sectioned files.
        for (const QString& line : *lines)
            if (const QString code = line.trimmed(); !code.isEmpty() && !code.startsWith(u';'))
                codes->Codes.insert(code);
        FFormwork = codes;
    }

    if (auto lines = ReadDataFile(sys_config::kBjSmDict)) {
        const QString path = GetConfigFileName(sys_config::kBjSmDict);
        auto dict = std::make_shared<THostBjSmDict>();
        THostSections sections = SplitHostSections(path, *lines);
        // Only the lines before the first section header are used.
        for (const THostLine& line : sections[QString()]) {
            const auto [description, mark] = SplitHostPair(path, line);
            // A description is the key to its mark, so a second one would leave two entries in the
            // list sharing one mark.
            if (dict->Marks.contains(description))
                ThrowDamagedConfig(path, line.No);
            dict->Items.push_back(description);
            dict->Marks.insert(description, mark);
        }
        FBjSm = dict;
    }

    // The lines are joined as they are, with no comment rule: a line starting with ";" adds its
    // characters like any other.
    if (auto lines = ReadDataFile(sys_config::kInvalidCharList))
        FInvalidChars = lines->join(QString());

    if (auto lines = ReadDataFile(sys_config::kGcTemplates)) {
        auto templates = std::make_shared<THostGcTemplates>(FPaths);
        ReadGcTemplates(GetConfigFileName(sys_config::kGcTemplates), *lines, *templates);
        // A library whose overview file is missing is dropped here, so later requests for it get
        // an empty path or null. erase returns the next entry, which is why the loop advances the
        // iterator itself.
        for (auto it = templates->GcGk.begin(); it != templates->GcGk.end();) {
            auto gcGkLines = ReadDataFile(it->second.File);
            if (!gcGkLines) {
                it = templates->GcGk.erase(it);
                continue;
            }
            ReadGcGkTemplate(GetConfigFileName(it->second.File), *gcGkLines, it->second);
            ++it;
        }
        FTemplates = templates;
    }
}

std::shared_ptr<TdmlFileData> TSysServiceHost::GetGcGkTemplate(TJjGfKind jjGf)
{
    // The cast rests on Load being what fills FTemplates, with an object of this class. The result
    // is null when there is no template file or no overview for the library name of this standard.
    auto* templates = static_cast<THostGcTemplates*>(FTemplates.get());
    return templates ? templates->GcGkData(GcGkLibName(jjGf)) : nullptr;
}
