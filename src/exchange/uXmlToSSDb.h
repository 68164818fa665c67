// The generic mapping between XML and the rows of a dataset: the name map built from the
// classes' and fields' XML names, the reader that turns XML into rows and the writer that
// turns a row tree back into XML. Both exchange files (bill of quantities and BIM) use it;
// their differences are the switches of TXmlMapRules.
#pragma once

#include "uExchangeSchema.h"
#include "uSimpleHash.h"
#include "uVtXml.h"

#include <QHash>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace exchange {

using TOnXmlProgress = std::function<void(int Percent)>;

// Keys in sorted order (ignoring case) with a value each.
class TSortedStringListMap {
public:
    // The key's index, or -1 without change when the key is there already.
    int Add(const QString& AStr1, const QString& AStr2);
    // The value of `key`, or null.
    const QString* Find(const QString& key) const;
    int Count() const { return int(FSortList.size()); }

private:
    QStringList FSortList;
    QStringList FDestList;
};

// A parent-dependent element name: rows of class `Child` under a row of class `Parent` are
// written as `ElementName`.
struct TInstName {
    const char* Parent;
    const char* Child;
    const char16_t* ElementName;
};

// The switches between the two exchange files.
struct TXmlMapRules {
    // An element name is tried as a class before as a field of the open element, and an
    // attribute as element + attribute before enclosing element + element + attribute.
    bool ClassFirst = false;
    // Values blank after trimming leave their field unchanged.
    bool SkipBlankValues = false;
    // The over-long note names the field ("字符串超长，字段[F]允许长度:").
    bool NoteFieldName = false;
    // The build fails when a field's XML name is itself a registered name.
    bool CheckFieldCaptions = false;
};

// The name map of one dataset (FXmlMap, FInstMap and the classes written right after a field).
class TXmlNameMap {
public:
    // Registers every class but the first (the root) and its fields, then the parent-dependent
    // names. Raises "UnKnown Class Name:" + DefName for an entry naming no class, "Duplicate
    // Item:" + CR + the keys registered for two targets, and with CheckFieldCaptions "Field
    // Caption duplicate with Class Caption".
    void BuildXmlMap(TSFDataSet& ds, std::span<const TInstName> instNames, const TXmlMapRules& rules);
    // Rows of `classes` are written right after `field` (the field element closed first).
    void AttachClasses(TSRowField* field, std::vector<TSClass*> classes);

    // The class or field a key stands for; `isField` tells which.
    bool Find(QStringView key, void*& target) const { return FXmlMap.Find(key, target); }
    bool IsField(void* target) const;
    const TSortedStringListMap& InstMap() const { return FInstMap; }
    // The element name of a row of `child` under a row of `parent` when it depends on the
    // parent (what InstMap holds for their DefNames), else null.
    const QString* InstName(const TSClass* parent, const TSClass* child) const;
    const std::vector<TSClass*>* AttachedClasses(const TSRowField* field) const;

private:
    void RegisterXmlName(const QString& key, void* target);
    void RegisterClassNames(TSClass& cls, const QString& name);

    TSimpleStringHash FXmlMap {1009};
    TSortedStringListMap FInstMap;
    struct TInstPair {
        const TSClass* Parent;
        const TSClass* Child;
        QString Name;
    };
    std::vector<TInstPair> FInstPairs;
    std::vector<void*> FFields; // sorted: which targets are fields
    std::vector<std::pair<const TSRowField*, std::vector<TSClass*>>> FAttached;
    QStringList FDuplicates;
};

// The first `length` characters of `text`, with "…" when there is more: what a message repeats
// of a text that may be of any length.
QString TextHead(QStringView text, int length = 20);

// Reads XML into rows of a dataset.
class TXmlToSSDbReader : public TVtXmlReader {
public:
    static constexpr int MaxDepth = 256;

    TXmlToSSDbReader(QIODevice* AXmlFileStream, TSFDataSet& DestDb, TXmlMapRules rules);
    // The name of the first element, its "版本号" in AVer (empty when absent). Any failure
    // raises "错误的Xml文件格式！", followed by CR and the cause when there is one.
    QString ReadRootCaption(QString& AVer);
    // Reads the document; the rows of the document element go under AObj. Anything after the
    // document element is ignored. True on success; failures raise (see the messages of the
    // exchange modules), followed by where in the file the fault lies: the byte and the path
    // of the open elements. A value a field cannot take (a number that is not one, or not
    // finite) is such a failure. Info receives the over-long notes as comma text.
    bool ReadToDb(
        const TXmlNameMap& AMapHash, TSFRowItem* AObj, QString& Info, const TOnXmlProgress& OnReadProgress);
    // What the user should hear of the read, one line each, in the file's order: texts cut to
    // their fields' lengths and characters an exchange file cannot hold that were removed,
    // each with a short head of the text and where it stands.
    const QStringList& Hints() const { return FHints; }
    // Most lines Hints and Info hold; the rest is summed up in one last line.
    static constexpr int MaxNotes = 100;

private:
    struct TOpenElement {
        QString Name;
        int Id;
        TSRowField* Field; // the field of a field element; null for a row
    };
    // What an element name or an attribute name stands for, found once per combination of
    // names: the enclosing element's name (0 at the top), the element's and the attribute's
    // (0 for the element itself), each as the number NameId gives it.
    struct TResolved {
        TSClass* Class = nullptr;
        TSRowField* Field = nullptr;
    };
    static uint64_t ResolvedKey(int outer, int name, int attr)
    {
        return (uint64_t(uint32_t(outer)) << 42) ^ (uint64_t(uint32_t(name)) << 21) ^ uint64_t(uint32_t(attr));
    }
    int NameId(const QString& name);
    const TResolved* ResolveXmlName(int outer, int name, int attr) const;
    void Remember(int outer, int name, int attr, const TResolved& resolved);
    TSRowField* FindField(const TXmlNameMap& map, const QString& key) const;
    void StartElement(const TXmlNameMap& map);
    void SetAttributes(const TXmlNameMap& map);
    void EndElement(bool atEndTag, const TOnXmlProgress& progress);
    void SetFieldText(TSRowField* field, const QString& text);
    // Sets a field that is no text from the file's text; refuses text that is no valid value.
    void SetFieldValue(TSRowField* field, const QString& text);
    // The open elements from the document element down, as "a/b/c".
    QString ElementPath() const;
    // "第N字节，位置：a/b/c" for the current node.
    QString Where() const;
    void AddHint(const QString& hint);

    TSFDataSet& FDestDb;
    TXmlMapRules FRules;
    std::vector<TOpenElement> FElementStack;
    TSFRowItem* FCurrent = nullptr;
    QStringList FNotes;
    int FNotesLeftOut = 0;
    QStringList FHints;
    int FHintsLeftOut = 0;
    QHash<QString, int> FNameIds;
    std::unordered_map<uint64_t, TResolved> FResolved;
};

// Writes a row tree as XML.
class TSSDbToXMLWriter : public TVtXmlWriter {
public:
    // A UTF-8 writer over `AXmlFileStream` (not owned), indented by `indent` blanks.
    TSSDbToXMLWriter(QIODevice* AXmlFileStream, TSFDataSet& FromDb, int indent);
    // The declaration with `Version`, then AObj and everything under it. Info receives, one line
    // each after a CR, the fields whose text held characters a file cannot hold (written as
    // U+FFFD).
    bool WriteToXml(const TXmlNameMap& map, TSFRowItem* AObj, const QString& Version, QString& Info,
        const TOnXmlProgress& OnWriteProgress);

private:
    bool WriteRow(TSFRowItem* row);
    bool WriteChildrenOfClass(TSFRowItem* row, TSClass* cls);
    void FlushPendingField();
    QString FieldText(TSFRowItem* row, TSRowField* field);

    TSFDataSet& FFromDb;
    TVtStreamWriter FStreamWriter;
    const TXmlNameMap* FMap = nullptr;
    TOnXmlProgress FOnWriteProgress;
    // Where characters a file cannot hold were replaced, one line each.
    QStringList FReplaced;
    int FReplacedLeftOut = 0;
    bool FPending = false;
    QString FPendingText;
    int FObjWrittenCount = 0;
    int FObjTotal = 1;
};

} // namespace exchange
