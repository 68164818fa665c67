// The name map, the XML-to-rows reader and the rows-to-XML writer of the exchange files.
#include "uXmlToSSDb.h"

#include "uCommaText.h"
#include "uSSException.h"

#include <algorithm>

namespace exchange {

namespace {

const QString kIncomplete = QStringLiteral("XML 文件不完整！");

[[noreturn]] void Unknown(const QString& name)
{
    throw Exception(QStringLiteral("无法识别的元素或属性名称: ") + name);
}

} // namespace

// ---- TSortedStringListMap

int TSortedStringListMap::Add(const QString& AStr1, const QString& AStr2)
{
    const auto less
        = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    const auto it = std::lower_bound(FSortList.begin(), FSortList.end(), AStr1, less);
    if (it != FSortList.end() && it->compare(AStr1, Qt::CaseInsensitive) == 0)
        return -1;
    const int index = int(it - FSortList.begin());
    FSortList.insert(index, AStr1);
    FDestList.insert(index, AStr2);
    return index;
}

const QString* TSortedStringListMap::Find(const QString& key) const
{
    const auto less
        = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    const auto it = std::lower_bound(FSortList.begin(), FSortList.end(), key, less);
    if (it == FSortList.end() || it->compare(key, Qt::CaseInsensitive) != 0)
        return nullptr;
    return &FDestList[it - FSortList.begin()];
}

// ---- TXmlNameMap

void TXmlNameMap::RegisterXmlName(const QString& key, void* target)
{
    void* existing = nullptr;
    if (!FXmlMap.Find(key, existing))
        FXmlMap.Add(key, target);
    else if (existing != target && !FDuplicates.contains(key))
        FDuplicates << key;
}

void TXmlNameMap::RegisterClassNames(TSClass& cls, const QString& name)
{
    RegisterXmlName(name, &cls);
    const QString* previousElement = nullptr;
    for (int i = 0; i < cls.Count(); ++i) {
        TSRowField* field = cls.Fields(i);
        const QString& fieldName = XmlNameOf(*field);
        if (field->Tag() == 1 && previousElement)
            RegisterXmlName(name + *previousElement + fieldName, field);
        else
            RegisterXmlName(name + fieldName, field);
        if (field->Tag() != 1)
            previousElement = &fieldName;
        FFields.push_back(field);
    }
}

void TXmlNameMap::BuildXmlMap(TSFDataSet& ds, std::span<const TInstName> instNames, const TXmlMapRules& rules)
{
    for (int i = 1; i < ds.Classes().Count(); ++i) {
        TSClass* cls = ds.Classes().GetSClass(i);
        RegisterClassNames(*cls, XmlNameOf(*cls));
    }
    std::vector<std::pair<TSClass*, TSClass*>> pairs;
    for (const TInstName& inst : instNames) {
        TSClass* parent = ds.GetSClassByName(QString::fromUtf8(inst.Parent));
        if (!parent)
            DataSetError(QStringLiteral("UnKnown Class Name:") + QString::fromUtf8(inst.Parent));
        TSClass* child = ds.GetSClassByName(QString::fromUtf8(inst.Child));
        if (!child)
            DataSetError(QStringLiteral("UnKnown Class Name:") + QString::fromUtf8(inst.Child));
        RegisterClassNames(*child, QString::fromUtf16(inst.ElementName));
        pairs.emplace_back(parent, child);
    }
    if (!FDuplicates.isEmpty())
        DataSetError(QStringLiteral("Duplicate Item:\r") + CommaText(FDuplicates));
    for (size_t i = 0; i < pairs.size(); ++i) {
        const QString name = QString::fromUtf16(instNames[i].ElementName);
        if (FInstMap.Add(pairs[i].first->DefName() + pairs[i].second->DefName(), name) >= 0)
            FInstPairs.push_back({pairs[i].first, pairs[i].second, name});
    }
    std::sort(FFields.begin(), FFields.end());
    FFields.erase(std::unique(FFields.begin(), FFields.end()), FFields.end());
    if (rules.CheckFieldCaptions) {
        for (void* field : FFields)
            if (FXmlMap.Exist(XmlNameOf(*static_cast<TSRowField*>(field))))
                DataSetError(QStringLiteral("Field Caption duplicate with Class Caption"));
    }
}

void TXmlNameMap::AttachClasses(TSRowField* field, std::vector<TSClass*> classes)
{
    FAttached.emplace_back(field, std::move(classes));
}

const QString* TXmlNameMap::InstName(const TSClass* parent, const TSClass* child) const
{
    for (const TInstPair& pair : FInstPairs)
        if (pair.Parent == parent && pair.Child == child)
            return &pair.Name;
    return nullptr;
}

bool TXmlNameMap::IsField(void* target) const
{
    return std::binary_search(FFields.begin(), FFields.end(), target);
}

const std::vector<TSClass*>* TXmlNameMap::AttachedClasses(const TSRowField* field) const
{
    for (const auto& [f, classes] : FAttached)
        if (f == field)
            return &classes;
    return nullptr;
}

// ---- TXmlToSSDbReader

TXmlToSSDbReader::TXmlToSSDbReader(QIODevice* AXmlFileStream, TSFDataSet& DestDb, TXmlMapRules rules)
    : TVtXmlReader(AXmlFileStream)
    , FDestDb(DestDb)
    , FRules(rules)
{
}

QString TXmlToSSDbReader::ReadRootCaption(QString& AVer)
{
    AVer.clear();
    try {
        while (Read()) {
            if (NodeType() == ntElement) {
                AVer = Items(QStringLiteral("版本号"));
                return Name();
            }
        }
    } catch (const Exception&) {
    }
    throw Exception(QStringLiteral("错误的Xml文件格式！"));
}

TSRowField* TXmlToSSDbReader::FindField(const TXmlNameMap& map, const QString& key) const
{
    void* target = nullptr;
    return map.Find(key, target) && map.IsField(target) ? static_cast<TSRowField*>(target) : nullptr;
}

int TXmlToSSDbReader::NameId(const QString& name)
{
    const auto it = FNameIds.constFind(name);
    if (it != FNameIds.constEnd())
        return *it;
    const int id = int(FNameIds.size()) + 1;
    FNameIds.insert(name, id);
    return id;
}

// Every name the reader meets is known to the map (an unknown one ends the read), so there are
// as many entries as the schema has names and combinations of them.
const TXmlToSSDbReader::TResolved* TXmlToSSDbReader::ResolveXmlName(int outer, int name, int attr) const
{
    const auto it = FResolved.find(ResolvedKey(outer, name, attr));
    return it == FResolved.end() ? nullptr : &it->second;
}

void TXmlToSSDbReader::Remember(int outer, int name, int attr, const TResolved& resolved)
{
    FResolved.emplace(ResolvedKey(outer, name, attr), resolved);
}

void TXmlToSSDbReader::StartElement(const TXmlNameMap& map)
{
    if (int(FElementStack.size()) >= MaxDepth)
        throw Exception(QStringLiteral("XML 元素嵌套超过%1层！").arg(MaxDepth));
    const QString& name = Name();
    const QString* outer = FElementStack.empty() ? nullptr : &FElementStack.back().Name;
    const int nameId = NameId(name);
    const int outerId = outer ? FElementStack.back().Id : 0;
    TResolved resolved;
    if (const TResolved* known = ResolveXmlName(outerId, nameId, 0)) {
        resolved = *known;
    } else {
        void* target = nullptr;
        if (FRules.ClassFirst) {
            if (map.Find(name, target) && !map.IsField(target))
                resolved.Class = static_cast<TSClass*>(target);
            else if (outer)
                resolved.Field = FindField(map, *outer + name);
        } else {
            if (outer)
                resolved.Field = FindField(map, *outer + name);
            if (!resolved.Field && map.Find(name, target) && !map.IsField(target))
                resolved.Class = static_cast<TSClass*>(target);
        }
        if (!resolved.Field && !resolved.Class)
            Unknown(name);
        Remember(outerId, nameId, 0, resolved);
    }
    if (resolved.Field) {
        FField = resolved.Field;
        FElementStack.push_back({name, nameId, false});
        return;
    }
    if (FDestDb.EditingObj())
        FDestDb.Post();
    FCurrent = FCurrent->Add(static_cast<TSFClass*>(resolved.Class));
    FElementStack.push_back({name, nameId, true});
}

void TXmlToSSDbReader::SetAttributes(const TXmlNameMap& map)
{
    const QString& name = Name();
    const QString* outer = FElementStack.size() >= 2 ? &FElementStack[FElementStack.size() - 2].Name : nullptr;
    const int outerId = outer ? FElementStack[FElementStack.size() - 2].Id : 0;
    const int nameId = FElementStack.back().Id;
    for (int i = 0; i < AttributeCount(); ++i) {
        const QString attr = Attrs(i);
        const int attrId = NameId(attr);
        TSRowField* field = nullptr;
        if (const TResolved* known = ResolveXmlName(outerId, nameId, attrId)) {
            field = known->Field;
        } else {
            const QString twoPart = name + attr;
            const QString threePart = outer ? *outer + twoPart : QString();
            if (FRules.ClassFirst) {
                field = FindField(map, twoPart);
                if (!field && !threePart.isEmpty())
                    field = FindField(map, threePart);
            } else {
                if (!threePart.isEmpty())
                    field = FindField(map, threePart);
                if (!field)
                    field = FindField(map, twoPart);
            }
            if (!field)
                Unknown(twoPart);
            TResolved resolved;
            resolved.Field = field;
            Remember(outerId, nameId, attrId, resolved);
        }
        SetFieldText(field, Items(i));
    }
}

void TXmlToSSDbReader::EndElement(bool atEndTag, const TOnXmlProgress& progress)
{
    if (FElementStack.empty() || FElementStack.back().Name != Name())
        throw Exception(kIncomplete);
    if (FElementStack.back().IsRow) {
        if (FDestDb.EditingObj())
            FDestDb.Post();
        FCurrent = FCurrent->SFParent();
    }
    FElementStack.pop_back();
    if (atEndTag && progress && StreamSize() > 0)
        progress(int(StreamPosition() * 100 / StreamSize()));
}

void TXmlToSSDbReader::SetFieldText(TSRowField* field, const QString& text)
{
    if (FRules.SkipBlankValues && text.trimmed().isEmpty())
        return;
    auto* sfField = static_cast<TSFRowField*>(field);
    if (field->FieldType() == sftBlob) {
        if (FDestDb.EditingObj())
            FDestDb.Post();
        FDestDb.SaveBlobString(text, FCurrent, field);
        return;
    }
    if (FDestDb.EditingObj() != FCurrent) {
        if (FDestDb.EditingObj())
            FDestDb.Post();
        FDestDb.Edit(FCurrent);
    }
    FCurrent->SetPropAsString(field, text);
    if (field->FieldType() == sftShortString && text.size() > sfField->Length()) {
        const int length = sfField->Length();
        FOverlong.push_back({FCurrent->ClassDef()->DefName(), field->FieldName(), text, length});
        FNotes << text + QLatin1Char('\r')
                + (FRules.NoteFieldName ? QStringLiteral("字符串超长，字段[%1]允许长度:%2")
                                              .arg(field->FieldName())
                                              .arg(length)
                                        : QStringLiteral("字符串超长，允许长度:%1").arg(length));
    }
}

bool TXmlToSSDbReader::ReadToDb(
    const TXmlNameMap& AMapHash, TSFRowItem* AObj, QString& Info, const TOnXmlProgress& OnReadProgress)
{
    FCurrent = AObj;
    FField = nullptr;
    FElementStack.clear();
    bool documentSeen = false;
    try {
        while (Read()) {
            switch (NodeType()) {
            case ntElement:
                StartElement(AMapHash);
                documentSeen = true;
                SetAttributes(AMapHash);
                if (ElementEnd())
                    EndElement(false, OnReadProgress);
                break;
            case ntEndElement:
                EndElement(true, OnReadProgress);
                break;
            case ntText:
                if (!FField)
                    throw Exception(kIncomplete);
                SetFieldText(FField, value());
                break;
            default:
                break;
            }
            if (documentSeen && FElementStack.empty())
                break; // what follows the document element (the cipher's padding) is not read
        }
        if (FDestDb.EditingObj())
            FDestDb.Post();
    } catch (...) {
        if (FDestDb.EditingObj())
            FDestDb.CancelEdit();
        throw;
    }
    if (!documentSeen || !FElementStack.empty())
        throw Exception(kIncomplete);
    Info = FNotes.isEmpty() ? QString() : CommaText(FNotes);
    return true;
}

// ---- TSSDbToXMLWriter

TSSDbToXMLWriter::TSSDbToXMLWriter(QIODevice* AXmlFileStream, TSFDataSet& FromDb, int indent)
    : TVtXmlWriter(&FStreamWriter)
    , FFromDb(FromDb)
    , FStreamWriter(AXmlFileStream, Encoding::UTF8())
{
    SetFormatting(fmtIndented);
    SetIndentation(indent);
    SetIndentChar(QLatin1Char(' '));
}

QString TSSDbToXMLWriter::FieldText(TSFRowItem* row, TSRowField* field)
{
    if (field->FieldType() != sftBlob)
        return row->GetPropAsString(field);
    QString text;
    FFromDb.ReadBlobString(text, row, field);
    return text;
}

void TSSDbToXMLWriter::FlushPendingField()
{
    if (!FPending)
        return;
    FPending = false;
    if (!FPendingText.isEmpty()) {
        if (FPendingText == QLatin1String("False"))
            FPendingText = QStringLiteral("false");
        else if (FPendingText == QLatin1String("True"))
            FPendingText = QStringLiteral("true");
        WriteEscapedString(FPendingText);
    }
    WriteEndElement();
}

bool TSSDbToXMLWriter::WriteChildrenOfClass(TSFRowItem* row, TSClass* cls)
{
    bool started = false;
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (child->ClassDef() == cls) {
            started = true;
            if (!WriteRow(child))
                return false;
        } else if (started) {
            break;
        }
    }
    return true;
}

bool TSSDbToXMLWriter::WriteRow(TSFRowItem* row)
{
    TSClass* cls = row->ClassDef();
    TSFRowItem* parent = row->SFParent();
    const QString* instName = parent ? FMap->InstName(parent->ClassDef(), cls) : nullptr;
    WriteStartElement(instName ? *instName : XmlNameOf(*cls));
    std::vector<TSClass*> written;
    for (int i = 0; i < cls->Count(); ++i) {
        TSRowField* field = cls->Fields(i);
        if (field->FieldOption() != rfoData || field->FieldKind() == sfkAggField)
            continue;
        if (field->Tag() == 1) {
            WriteAttributeString(XmlNameOf(*field), FieldText(row, field));
        } else {
            FlushPendingField();
            WriteStartElement(XmlNameOf(*field));
            FPending = true;
            FPendingText = FieldText(row, field);
        }
        if (const std::vector<TSClass*>* attached = FMap->AttachedClasses(field)) {
            FlushPendingField();
            for (TSClass* attachedClass : *attached) {
                if (!WriteChildrenOfClass(row, attachedClass))
                    return false;
                written.push_back(attachedClass);
            }
        }
    }
    FlushPendingField();
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (std::find(written.begin(), written.end(), child->ClassDef()) != written.end())
            continue;
        if (!WriteRow(child))
            return false;
    }
    WriteEndElement();
    ++FObjWrittenCount;
    if (FOnWriteProgress)
        FOnWriteProgress(int(int64_t(FObjWrittenCount) * 100 / FObjTotal));
    return true;
}

bool TSSDbToXMLWriter::WriteToXml(const TXmlNameMap& map, TSFRowItem* AObj, const QString& Version,
    QString& Info, const TOnXmlProgress& OnWriteProgress)
{
    FMap = &map;
    FOnWriteProgress = OnWriteProgress;
    FObjWrittenCount = 0;
    FObjTotal = std::max(1, FFromDb.ObjCount());
    // The encoding's name in the letter case the peers expect.
    WriteHeader(Version, QStringLiteral("version=\"%1\" encoding=\"UTF-8\"").arg(Version));
    const bool ok = WriteRow(AObj);
    Close();
    FStreamWriter.Flush();
    Info += FInfo;
    return ok;
}

} // namespace exchange
