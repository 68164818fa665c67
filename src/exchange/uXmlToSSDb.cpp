// The name map, the XML-to-rows reader and the rows-to-XML writer of the exchange files.
#include "uXmlToSSDb.h"

#include "uCommaText.h"
#include "uExchangeData.h"
#include "uNumberText.h"
#include "uSSException.h"

#include <algorithm>
#include <cmath>

namespace exchange {

namespace {

// Maps XML names to the classes and fields of a row data set, fills rows from an exchange file and
// writes them back as XML. BuildXmlMap registers joined keys such as class name plus field name.
// The reader rebuilds those keys from its stack of open elements, adds a row for each class
// element and posts the row's edit before the current row changes. The writer walks the same
// classes and fields in schema order. Both sides read Tag 1 as "attribute of the element before
// it", so the key building, the reading and the writing have to change together.
const QString kIncomplete = QStringLiteral("XML 文件不完整！");

// The noreturn mark lets callers go on as if the name were resolved, for instance using a field
// pointer right after the check.
[[noreturn]] void Unknown(const QString& name)
{
    throw Exception(QStringLiteral("无法识别的元素或属性名称: ") + name);
}

// The longest text a note of Info repeats.
constexpr int kNoteTextChars = 1000;

} // namespace

// The length counts UTF-16 units and the ellipsis comes on top: 12 characters with length 10 give
// 10 characters plus the ellipsis, while exactly 10 come back unchanged.
QString TextHead(QStringView text, int length)
{
    return text.size() <= length ? text.toString() : text.first(length).toString() + QStringLiteral("…");
}

// ---- TSortedStringListMap

int TSortedStringListMap::Add(const QString& AStr1, const QString& AStr2)
{
    // Add and Find must order keys by the same case-insensitive comparison, or the binary search
    // misses entries that are there.
    const auto less
        = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    const auto it = std::lower_bound(FSortList.begin(), FSortList.end(), AStr1, less);
    // A key that differs in letter case alone counts as present: the first value stays and -1
    // tells the caller that nothing was added.
    if (it != FSortList.end() && it->compare(AStr1, Qt::CaseInsensitive) == 0)
        return -1;
    const int index = int(it - FSortList.begin());
    // The two lists are parallel, so both inserts take the same index; a key and its value are
    // joined by position alone.
    FSortList.insert(index, AStr1);
    FDestList.insert(index, AStr2);
    return index;
}

// The returned pointer refers into FDestList, so a later Add may invalidate it.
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
    // Registering the same target twice under a key is harmless. A different target leaves the
    // first one in the map and notes the key once, so that BuildXmlMap can report all clashes
    // together instead of stopping at the first.
    void* existing = nullptr;
    if (!FXmlMap.Find(key, existing))
        FXmlMap.Add(key, target);
    else if (existing != target && !FDuplicates.contains(key))
        FDuplicates << key;
}

// Builds the keys the reader will look up. For a class A with fields x (Tag 1), y (an element) and
// z (Tag 1), in that order, the keys are A, Ax, Ay and Ayz: z follows the element y and therefore
// belongs to y's tag, not to A's.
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
        // Attributes leave previousElement as it is, so several Tag 1 fields in a row all belong
        // to the same element.
        if (field->Tag() != 1)
            previousElement = &fieldName;
        FFields.push_back(field);
    }
}

// Works in two rounds: first the classes under their own names, starting at index 1, then the
// child classes again under the element names they carry below certain parents. A class name
// unknown to the data set raises.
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
        // Each turn of the loop either adds one pair or raises, so pairs and instNames share their
        // indexes; the loop below relies on that.
        pairs.emplace_back(parent, child);
    }
    // Checked after both rounds, so the message lists clashes between class names and instance
    // names as well.
    if (!FDuplicates.isEmpty())
        DataSetError(QStringLiteral("Duplicate Item:\r") + CommaText(FDuplicates));
    for (size_t i = 0; i < pairs.size(); ++i) {
        const QString name = QString::fromUtf16(instNames[i].ElementName);
        // When a parent and child pair occurs twice, Add returns -1 and the element name of the
        // first entry stays the one the writer uses.
        if (FInstMap.Add(pairs[i].first->DefName() + pairs[i].second->DefName(), name) >= 0)
            FInstPairs.push_back({pairs[i].first, pairs[i].second, name});
    }
    // A class registered under a second name pushes its fields again, hence the unique step. The
    // sorted order is what the binary search in IsField needs.
    std::sort(FFields.begin(), FFields.end());
    FFields.erase(std::unique(FFields.begin(), FFields.end()), FFields.end());
    if (rules.CheckFieldCaptions) {
        // The reader looks up a lone element name as a class, so with this rule set a field
        // caption that equals a registered key is refused as ambiguous.
        for (void* field : FFields)
            if (FXmlMap.Exist(XmlNameOf(*static_cast<TSRowField*>(field))))
                DataSetError(QStringLiteral("Field Caption duplicate with Class Caption"));
    }
}

// AttachedClasses returns the first entry of a field, so a second call for the same field has no
// effect; pass all its classes in one call.
void TXmlNameMap::AttachClasses(TSRowField* field, std::vector<TSClass*> classes)
{
    FAttached.emplace_back(field, std::move(classes));
}

// Compares class pointers, not names. Null means that the child is written under its own class
// name.
const QString* TXmlNameMap::InstName(const TSClass* parent, const TSClass* child) const
{
    for (const TInstPair& pair : FInstPairs)
        if (pair.Parent == parent && pair.Child == child)
            return &pair.Name;
    return nullptr;
}

// The map holds classes and fields alike as untyped pointers, and this test decides which cast is
// right. It works once BuildXmlMap has sorted the fields.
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

// Stops at the first element, so the rest of the file is neither read nor checked. A read failure
// before that point and a file without any element both raise the wrong-format message, the former
// with its cause added.
QString TXmlToSSDbReader::ReadRootCaption(QString& AVer)
{
    AVer.clear();
    const QString wrong = QStringLiteral("错误的Xml文件格式！");
    try {
        while (Read()) {
            if (NodeType() == ntElement) {
                AVer = Items(QStringLiteral("版本号"));
                return Name();
            }
        }
    } catch (const std::exception& e) {
        throw Exception(wrong + QLatin1Char('\r') + ExceptionText(e));
    }
    throw Exception(wrong);
}

TSRowField* TXmlToSSDbReader::FindField(const TXmlNameMap& map, const QString& key) const
{
    void* target = nullptr;
    return map.Find(key, target) && map.IsField(target) ? static_cast<TSRowField*>(target) : nullptr;
}

// Ids start at 1, which leaves 0 free to mean "no outer element" or "no attribute" in the lookup
// key.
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
    // The outer element is part of the key because the same element name can be a field below one
    // element and a class below another.
    const auto it = FResolved.find(ResolvedKey(outer, name, attr));
    return it == FResolved.end() ? nullptr : &it->second;
}

void TXmlToSSDbReader::Remember(int outer, int name, int attr, const TResolved& resolved)
{
    FResolved.emplace(ResolvedKey(outer, name, attr), resolved);
}

void TXmlToSSDbReader::StartElement(const TXmlNameMap& map)
{
    // Checked before the push, so the stack never holds more than MaxDepth elements.
    if (int(FElementStack.size()) >= MaxDepth)
        throw Exception(QStringLiteral("XML 元素嵌套超过%1层！").arg(MaxDepth));
    const QString& name = Name();
    // A field's element holds its value, never further elements.
    if (!FElementStack.empty() && FElementStack.back().Field)
        throw Exception(QStringLiteral("元素“%1”中不能有元素“%2”！").arg(FElementStack.back().Name, name));
    const QString* outer = FElementStack.empty() ? nullptr : &FElementStack.back().Name;
    const int nameId = NameId(name);
    const int outerId = outer ? FElementStack.back().Id : 0;
    TResolved resolved;
    if (const TResolved* known = ResolveXmlName(outerId, nameId, 0)) {
        resolved = *known;
    } else {
        void* target = nullptr;
        // The rule settles which meaning wins when a name fits both ways. Inside an element A, an
        // element x is either the class x or the field Ax; with ClassFirst the class is tried
        // first, otherwise the field.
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
        // Field keys are built from element names, so a key may lead to a field of another class;
        // writing it into the current row would be wrong. A field's element leaves FCurrent alone,
        // since its text and attributes go into the same row.
        if (resolved.Field->DefClass() != FCurrent->ClassDef())
            Unknown(*outer + name);
        FElementStack.push_back({name, nameId, resolved.Field});
        return;
    }
    // The parent row may still be in edit from its attributes or earlier fields. It is posted
    // before the child is added and becomes the current row.
    if (FDestDb.EditingObj())
        FDestDb.Post();
    FCurrent = FCurrent->Add(static_cast<TSFClass*>(resolved.Class));
    FElementStack.push_back({name, nameId, nullptr});
}

// Must run after StartElement, which has pushed this element: the top of the stack is the element
// itself and the entry below it is its outer element.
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
        // A remembered attribute needs no new class check: the outer and element names fix what
        // StartElement resolved, and with it the class of the current row.
        if (const TResolved* known = ResolveXmlName(outerId, nameId, attrId)) {
            field = known->Field;
        } else {
            // An attribute x of a row element A has the key Ax. An attribute z of a field element
            // y inside A has the key Ayz, which takes the outer name as well.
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
            if (!field || field->DefClass() != FCurrent->ClassDef())
                Unknown(twoPart);
            TResolved resolved;
            resolved.Field = field;
            Remember(outerId, nameId, attrId, resolved);
        }
        SetFieldText(field, Items(i));
    }
}

// Undoes one StartElement. A row's element posts its edit and returns to the parent row, while a
// field's element just leaves the stack, so that FCurrent is back at the starting row when the
// document element closes.
void TXmlToSSDbReader::EndElement(bool atEndTag, const TOnXmlProgress& progress)
{
    if (FElementStack.empty() || FElementStack.back().Name != Name())
        throw Exception(kIncomplete);
    if (!FElementStack.back().Field) {
        if (FDestDb.EditingObj())
            FDestDb.Post();
        FCurrent = FCurrent->SFParent();
    }
    FElementStack.pop_back();
    // Progress is the share of the stream consumed: 300 of 1200 bytes report 25. Elements closed
    // in their own start tag report nothing, and the size test prevents a division by zero.
    if (atEndTag && progress && StreamSize() > 0)
        progress(int(StreamPosition() * 100 / StreamSize()));
}

QString TXmlToSSDbReader::ElementPath() const
{
    QStringList names;
    for (const TOpenElement& open : FElementStack)
        names << open.Name;
    return names.join(u'/');
}

// The byte position is shown counting from 1. The path is left out when no element is open.
QString TXmlToSSDbReader::Where() const
{
    const QString path = ElementPath();
    const QString at = QStringLiteral("第%1字节").arg(NodeByteOffset() + 1);
    return path.isEmpty() ? at : at + QStringLiteral("，位置：") + path;
}

// Keeps a badly damaged file from piling up messages: past MaxNotes hints are merely counted, and
// ReadToDb adds one closing line with that count.
void TXmlToSSDbReader::AddHint(const QString& hint)
{
    if (FHints.size() < MaxNotes)
        FHints << hint;
    else
        ++FHintsLeftOut;
}

// Handles the fields that are not text; the row must already be in edit. Numbers are parsed here,
// the other types by the row itself, whose failure is turned into a message naming the field, the
// value and the expected kind.
void TXmlToSSDbReader::SetFieldValue(TSRowField* field, const QString& text)
{
    const TSFieldType type = field->FieldType();
    const QString name = XmlNameOf(*field);
    if (type == sftFloat || type == sftFloatWithExpr) {
        // Not-a-number and infinities parse, but no quantity, price or total is one.
        double value = 0;
        if (!platform::TryTextToFloat(text, value) || !std::isfinite(value))
            throw Exception(QStringLiteral("“%1”的值“%2”不是有效的数字！").arg(name, TextHead(text)));
        FCurrent->SetPropAsFloat(field, value);
        return;
    }
    try {
        FCurrent->SetPropAsString(field, text);
    } catch (const std::exception&) {
        const QString kind
            = type == sftBoolean ? QStringLiteral("逻辑值（true或false）") : QStringLiteral("整数");
        throw Exception(QStringLiteral("“%1”的值“%2”不是有效的%3！").arg(name, TextHead(text), kind));
    }
}

void TXmlToSSDbReader::SetFieldText(TSRowField* field, const QString& given)
{
    // The field keeps whatever the new row gave it, and no edit is opened for it.
    if (FRules.SkipBlankValues && given.trimmed().isEmpty())
        return;
    auto* sfField = static_cast<TSFRowField*>(field);
    const bool isText = field->FieldType() == sftBlob || field->FieldType() == sftShortString
        || field->FieldType() == sftString;
    // Characters an exchange file cannot hold (a raw NUL, other control characters) are no part
    // of any value: they are dropped, and the user hears where.
    QString text = given;
    if (isText) {
        if (const qsizetype bad = XmlForbiddenCount(given); bad > 0) {
            text = WithoutXmlForbidden(given);
            AddHint(QStringLiteral("“%1”中有%2个文件不能含有的控制字符，已删除：%3（%4）")
                        .arg(XmlNameOf(*field))
                        .arg(bad)
                        .arg(TextHead(text), Where()));
        }
    }
    // A blob is stored through the data set directly and not as part of a row edit, so an open
    // edit is posted first.
    if (field->FieldType() == sftBlob) {
        if (FDestDb.EditingObj())
            FDestDb.Post();
        FDestDb.SaveBlobString(text, FCurrent, field);
        return;
    }
    // One edit spans consecutive values of a row. When a child row has come in between, the
    // parent's edit was posted, and a later value of the parent opens a new one.
    if (FDestDb.EditingObj() != FCurrent) {
        if (FDestDb.EditingObj())
            FDestDb.Post();
        FDestDb.Edit(FCurrent);
    }
    if (!isText) {
        SetFieldValue(field, text);
        return;
    }
    FCurrent->SetPropAsString(field, text);
    // The length is that of the text after control characters were dropped. With an allowed length
    // of 50, a text of 52 characters gives a hint and a note, one of 50 gives neither. The hint
    // shows the place in the file; the note, which goes into Info, holds a longer piece of the
    // text.
    if (field->FieldType() == sftShortString && text.size() > sfField->Length()) {
        const int length = sfField->Length();
        AddHint(QStringLiteral("“%1”超长（%2个字符），已截断为%3个字符：%4（%5）")
                    .arg(XmlNameOf(*field))
                    .arg(text.size())
                    .arg(length)
                    .arg(TextHead(text), Where()));
        if (FNotes.size() < MaxNotes)
            FNotes << TextHead(text, kNoteTextChars) + QLatin1Char('\r')
                    + (FRules.NoteFieldName ? QStringLiteral("字符串超长，字段[%1]允许长度:%2")
                                                  .arg(field->FieldName())
                                                  .arg(length)
                                            : QStringLiteral("字符串超长，允许长度:%1").arg(length));
        else
            ++FNotesLeftOut;
    }
}

// Returns true or raises. The name ids and remembered lookups are not reset here, so one reader
// has to stay with one map. On failure just the open edit is cancelled: rows already added stay
// below AObj, and the caller has to deal with them.
bool TXmlToSSDbReader::ReadToDb(
    const TXmlNameMap& AMapHash, TSFRowItem* AObj, QString& Info, const TOnXmlProgress& OnReadProgress)
{
    FCurrent = AObj;
    FElementStack.clear();
    FHints.clear();
    FHintsLeftOut = 0;
    FNotes.clear();
    FNotesLeftOut = 0;
    bool documentSeen = false;
    try {
        while (Read()) {
            switch (NodeType()) {
            case ntElement:
                StartElement(AMapHash);
                documentSeen = true;
                SetAttributes(AMapHash);
                // An element closed in its own start tag is ended at once, after its attributes
                // are stored. An empty field element of this form sets no value.
                if (ElementEnd())
                    EndElement(false, OnReadProgress);
                break;
            case ntEndElement:
                EndElement(true, OnReadProgress);
                break;
            case ntText:
                // The text of a field's element; an element of a row holds none but blanks.
                if (FElementStack.empty() || !FElementStack.back().Field) {
                    // Blank text between the elements of a row is layout and is passed over. Any
                    // other text there, or text outside all elements, ends the read.
                    if (FElementStack.empty() || !value().trimmed().isEmpty())
                        throw Exception(kIncomplete);
                    break;
                }
                SetFieldText(FElementStack.back().Field, value());
                break;
            default:
                break;
            }
            // The stack is also empty before the document element, so documentSeen is needed to
            // tell the end from the beginning.
            if (documentSeen && FElementStack.empty())
                break; // what follows the document element (the cipher's padding) is not read
        }
        if (FDestDb.EditingObj())
            FDestDb.Post();
    } catch (const XmlException& e) {
        // The edit is cancelled so that a half-filled row is not posted later. XML errors are
        // rethrown as their own type to keep their offsets, and gain the element path.
        if (FDestDb.EditingObj())
            FDestDb.CancelEdit();
        const QString path = ElementPath();
        throw XmlException(
            path.isEmpty() ? e.Message() : e.Message() + QStringLiteral("（位置：%1）").arg(path), e.Offset(),
            e.ByteOffset());
    } catch (const std::exception& e) {
        if (FDestDb.EditingObj())
            FDestDb.CancelEdit();
        throw Exception(ExceptionText(e) + QStringLiteral("（%1）").arg(Where()));
    }
    // The stream may end early without a read error; an element still open, or none seen at all,
    // shows that.
    if (!documentSeen || !FElementStack.empty())
        throw Exception(kIncomplete + QStringLiteral("（%1）").arg(Where()));
    if (FNotesLeftOut > 0)
        FNotes << QStringLiteral("……另有%1处字符串超长").arg(FNotesLeftOut);
    if (FHintsLeftOut > 0)
        FHints << QStringLiteral("……另有%1条提示从略").arg(FHintsLeftOut);
    Info = FNotes.isEmpty() ? QString() : CommaText(FNotes);
    return true;
}

// ---- TSSDbToXMLWriter

TSSDbToXMLWriter::TSSDbToXMLWriter(QIODevice* AXmlFileStream, TSFDataSet& FromDb, int indent)
    : TVtXmlWriter(&FStreamWriter)
    , FFromDb(FromDb)
    , FStreamWriter(AXmlFileStream, Encoding::UTF8())
{
    // The base class is constructed before FStreamWriter and can do no more than keep its address;
    // nothing may be written before this body runs.
    SetFormatting(fmtIndented);
    SetIndentation(indent);
    SetIndentChar(QLatin1Char(' '));
}

// The text is returned unchanged, and this merely records the message. For an element field the
// caller must open the element first, so that the path in the message includes it.
QString TSSDbToXMLWriter::FieldText(TSFRowItem* row, TSRowField* field)
{
    QString text;
    if (field->FieldType() != sftBlob)
        text = row->GetPropAsString(field);
    else
        FFromDb.ReadBlobString(text, row, field);
    // The writer puts U+FFFD for what a file cannot hold; the user hears where.
    if (const qsizetype bad = XmlForbiddenCount(text); bad > 0) {
        if (FReplaced.size() < TXmlToSSDbReader::MaxNotes)
            FReplaced << QStringLiteral(
                "“%1”中有%2个文件不能含有的控制字符，已替换为“\uFFFD”：%3（位置：%4）")
                             .arg(XmlNameOf(*field))
                             .arg(bad)
                             .arg(TextHead(WithoutXmlForbidden(text)), TagStack().join(u'/'));
        else
            ++FReplacedLeftOut;
    }
    return text;
}

// Completes a field element whose start tag was written earlier. The text is held back because Tag
// 1 fields that follow still have to go into that start tag as attributes. An empty text leaves an
// empty element.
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

// Writes the first unbroken run of children of the class and stops at the next other class: of A A
// B A, the first two A rows are written. It relies on rows of one class standing together, since
// WriteRow skips the class afterwards.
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
        // An attribute goes to the tag still open: the row's own, or that of the pending field
        // element. For this reason the pending field is not flushed here.
        if (field->Tag() == 1) {
            WriteAttributeString(XmlNameOf(*field), FieldText(row, field));
        } else {
            FlushPendingField();
            WriteStartElement(XmlNameOf(*field));
            FPending = true;
            FPendingText = FieldText(row, field);
        }
        if (const std::vector<TSClass*>* attached = FMap->AttachedClasses(field)) {
            // The field's element is closed first, so the attached rows become its following
            // siblings and not its content.
            FlushPendingField();
            for (TSClass* attachedClass : *attached) {
                if (!WriteChildrenOfClass(row, attachedClass))
                    return false;
                written.push_back(attachedClass);
            }
        }
    }
    FlushPendingField();
    // The children not yet written through an attached field follow in their stored order.
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (std::find(written.begin(), written.end(), child->ClassDef()) != written.end())
            continue;
        if (!WriteRow(child))
            return false;
    }
    WriteEndElement();
    ++FObjWrittenCount;
    // A row is counted after its children. The total is that of the whole data set, so writing a
    // part ends below 100: 50 rows out of 200 end at 25.
    if (FOnWriteProgress)
        FOnWriteProgress(int(int64_t(FObjWrittenCount) * 100 / FObjTotal));
    return true;
}

// The map is kept by address and must live until the call returns.
bool TSSDbToXMLWriter::WriteToXml(const TXmlNameMap& map, TSFRowItem* AObj, const QString& Version,
    QString& Info, const TOnXmlProgress& OnWriteProgress)
{
    FMap = &map;
    FOnWriteProgress = OnWriteProgress;
    FObjWrittenCount = 0;
    // At least 1, because the progress divides by it.
    FObjTotal = std::max(1, FFromDb.ObjCount());
    // The encoding's name in the letter case the peers expect.
    WriteHeader(Version, QStringLiteral("version=\"%1\" encoding=\"UTF-8\"").arg(Version));
    FReplaced.clear();
    FReplacedLeftOut = 0;
    const bool ok = WriteRow(AObj);
    // Close comes before Flush, so that what the XML writer emits on closing reaches the device as
    // well.
    Close();
    FStreamWriter.Flush();
    if (FReplacedLeftOut > 0)
        FReplaced << QStringLiteral("……另有%1处控制字符已替换").arg(FReplacedLeftOut);
    // The lines are appended to the text already in Info, each on a line of its own; the reader,
    // in contrast, replaces Info.
    for (const QString& line : std::as_const(FReplaced))
        Info += (Info.isEmpty() ? QString() : QStringLiteral("\r")) + line;
    return ok;
}

} // namespace exchange
