// The report template model: objects and their properties, names unique over the report,
// page copies, the report's variables, template functions, datasets and script hooks.
#include "uReport.h"

#include "uNumberText.h"

#include <QHash>
#include <QMutex>

#include <algorithm>
#include <map>

QString ReportNumberText(double AValue)
{
    // The shorter default text is kept when it reads back as the same double. Otherwise 17 digits
    // are written, enough to tell any two doubles apart, so storing and loading does not change a
    // value.
    const QString text = platform::FloatToText(AValue);
    double back = 0;
    if (platform::TryTextToFloat(text, back) && back == AValue)
        return text;
    return platform::FloatToText(AValue, 17);
}

// ---- datasets

QString TReportDataSet::GetDisplayText(const QString& AFieldName)
{
    return ScriptValueToText(GetValue(AFieldName));
}

bool TReportDataSet::HasField(const QString& AFieldName)
{
    // Fetches the whole field list at each call and ignores case.
    QStringList fields;
    GetFieldList(fields);
    return fields.contains(AFieldName, Qt::CaseInsensitive);
}

// ---- properties as texts

namespace {

// Writes every property as the text the XML format stores.
class TPropTextWriter : public TReportPropVisitor {
public:
    // In the order VisitProps names them, after the "Name" entry that PropList puts in front.
    QList<std::pair<QString, QString>> Props;

    void Text(const char* AName, QString& AValue) override { Add(AName, AValue); }
    void Number(const char* AName, double& AValue, double, double) override
    {
        Add(AName, ReportNumberText(AValue));
    }
    void Integer(const char* AName, int& AValue, int, int) override { Add(AName, QString::number(AValue)); }
    void Boolean(const char* AName, bool& AValue) override
    {
        Add(AName, AValue ? QStringLiteral("true") : QStringLiteral("false"));
    }
    void Choice(const char* AName, int& AValue, const QStringList& ANames) override
    {
        // An index outside the names gives an empty text, which TPropTextReader then refuses,
        // since no list of names here holds an empty one.
        Add(AName, ANames.value(AValue));
    }
    void Bytes(const char* AName, QByteArray& AValue) override
    {
        Add(AName, QString::fromLatin1(AValue.toBase64()));
    }

private:
    void Add(const char* AName, const QString& AValue) { Props.append({QString::fromUtf8(AName), AValue}); }
};

// The position is the band kind's number: AddBand and the stored "Kind" property both index this
// list, so its order must match TReportBandKind.
const QStringList& BandKindNames()
{
    static const QStringList names {QStringLiteral("ReportTitle"), QStringLiteral("PageHeader"),
        QStringLiteral("MasterData"), QStringLiteral("DetailData"), QStringLiteral("Footer"),
        QStringLiteral("PageFooter")};
    return names;
}

// Geometry is bounded to what a page of several metres could hold.
constexpr double MaxUnits = 100000;
// The bound for paper sizes and margins, apart from the one for object geometry.
constexpr double MaxMM = 10000;

// Sets the properties named in a list from their stored texts; properties the list does not
// name keep their values. A text that does not read, or lies outside its range, is refused.
class TPropTextReader : public TReportPropVisitor {
public:
    // Without `ACheckRanges` a number outside its range is taken as it is, the way an exact copy
    // of an object must.
    explicit TPropTextReader(QList<std::pair<QString, QString>> AProps, bool ACheckRanges = true)
        : FProps(std::move(AProps))
        , FCheckRanges(ACheckRanges)
    {
    }
    // A refusal does not end the visit: later properties are still set. SetReportProps therefore
    // tries the texts on another object first.
    QString Error; // the first refused property

    void Text(const char* AName, QString& AValue) override
    {
        if (const QString* text = Get(AName))
            AValue = *text;
    }
    void Number(const char* AName, double& AValue, double AMin, double AMax) override
    {
        const QString* text = Get(AName);
        double value = 0;
        if (!text)
            return;
        // A NaN would fail both comparisons and so be refused while ranges are checked.
        if (platform::TryTextToFloat(text->trimmed(), value)
            && (!FCheckRanges || (value >= AMin && value <= AMax)))
            AValue = value;
        else
            Refuse(AName, *text);
    }
    void Integer(const char* AName, int& AValue, int AMin, int AMax) override
    {
        const QString* text = Get(AName);
        bool ok = false;
        if (!text)
            return;
        // Read as 64 bits, so a number too large for int still reads and is turned down by the
        // range check instead of wrapping. For example, 3000000000 is refused for Tag, whose upper
        // bound is INT_MAX.
        const qlonglong value = text->trimmed().toLongLong(&ok);
        if (ok && (!FCheckRanges || (value >= AMin && value <= AMax)))
            AValue = int(value);
        else
            Refuse(AName, *text);
    }
    void Boolean(const char* AName, bool& AValue) override
    {
        const QString* text = Get(AName);
        if (!text)
            return;
        // Compared exactly, without the trimming that numbers get: "True" or " true" is refused.
        if (*text == u"true" || *text == u"false")
            AValue = *text == u"true";
        else
            Refuse(AName, *text);
    }
    void Choice(const char* AName, int& AValue, const QStringList& ANames) override
    {
        const QString* text = Get(AName);
        if (!text)
            return;
        // Stored by name, not by number, so the names are part of the template format. Matching is
        // case-sensitive.
        if (ANames.contains(*text))
            AValue = int(ANames.indexOf(*text));
        else
            Refuse(AName, *text);
    }
    void Bytes(const char* AName, QByteArray& AValue) override
    {
        // Characters outside the base64 alphabet are skipped by Qt, so this property is not
        // refused.
        if (const QString* text = Get(AName))
            AValue = QByteArray::fromBase64(text->toLatin1());
    }

private:
    // Matches the exact name and takes the first entry when a name comes twice. Null means the
    // list does not name the property, and the callers then leave the value alone. Entries nobody
    // asks for, such as "Name", are passed over without an error.
    const QString* Get(const char* AName) const
    {
        const QString name = QString::fromUtf8(AName);
        for (const auto& [key, value] : FProps)
            if (key == name)
                return &value;
        return nullptr;
    }
    void Refuse(const char* AName, const QString& AText)
    {
        // Keeps the first message; later refusals in the same visit do not replace it.
        if (Error.isEmpty())
            Error = QStringLiteral("属性 %1 的值无效：%2").arg(QString::fromUtf8(AName), AText);
    }
    QList<std::pair<QString, QString>> FProps;
    bool FCheckRanges;
};
} // namespace

// ---- components

TReportComponent::~TReportComponent() = default;

// Compares addresses among the direct children; -1 for an object deeper down or elsewhere.
int TReportComponent::IndexOf(const TReportComponent* AChild) const
{
    for (size_t i = 0; i < FChildren.size(); ++i)
        if (FChildren[i].get() == AChild)
            return int(i);
    return -1;
}

QList<std::pair<QString, QString>> TReportComponent::PropList()
{
    TPropTextWriter writer;
    // VisitProps does not cover the name, so it is added by hand. It has to stay first, because
    // AssignReportProps drops the first entry to leave the name out.
    writer.Props.append({QStringLiteral("Name"), FName});
    VisitProps(writer);
    return writer.Props;
}

// One visit serves both saving and loading: the writer reads the fields, the reader sets them. The
// quoted names are the stored format, so changing one makes existing templates lose that property.
void TReportRectComponent::VisitGeometry(TReportPropVisitor& AVisitor)
{
    AVisitor.Number("Left", Left, -MaxUnits, MaxUnits);
    AVisitor.Number("Top", Top, -MaxUnits, MaxUnits);
    AVisitor.Number("Width", Width, 0, MaxUnits);
    AVisitor.Number("Height", Height, 0, MaxUnits);
    AVisitor.Integer("Tag", Tag, INT_MIN, INT_MAX);
}

QString TReportPage::ClassName() const
{
    return QStringLiteral("Page");
}

void TReportPage::VisitProps(TReportPropVisitor& AVisitor)
{
    AVisitor.Number("PaperWidth", PaperWidth, 1, MaxMM);
    AVisitor.Number("PaperHeight", PaperHeight, 1, MaxMM);
    // Orientation is the position in this list, so 0 is portrait and 1 landscape.
    AVisitor.Choice("Orientation", Orientation, {QStringLiteral("Portrait"), QStringLiteral("Landscape")});
    AVisitor.Number("LeftMargin", LeftMargin, 0, MaxMM);
    AVisitor.Number("TopMargin", TopMargin, 0, MaxMM);
    AVisitor.Number("RightMargin", RightMargin, 0, MaxMM);
    AVisitor.Number("BottomMargin", BottomMargin, 0, MaxMM);
    AVisitor.Integer("Tag", Tag, INT_MIN, INT_MAX);
    AVisitor.Text("OutlineText", OutlineText);
    AVisitor.Text("BackgroundColor", BackgroundColor);
    AVisitor.Bytes("BackgroundPicture", BackgroundPicture);
}

bool TReportPage::AcceptsChild(const TReportComponent& AChild) const
{
    // Together with the root and the bands this fixes the levels of the tree: report, page, band,
    // view. Insert and MoveObject ask before they attach anything.
    return dynamic_cast<const TReportBand*>(&AChild) != nullptr;
}

QString TReportBand::ClassName() const
{
    return QStringLiteral("Band");
}

void TReportBand::VisitProps(TReportPropVisitor& AVisitor)
{
    AVisitor.Choice("Kind", Kind, BandKindNames());
    AVisitor.Text("DataSet", DataSetName);
    AVisitor.Integer("RowCount", RowCount, 0, 1000000);
    AVisitor.Boolean("Stretched", Stretched);
    AVisitor.Boolean("AllowSplit", AllowSplit);
    AVisitor.Text("OutlineText", OutlineText);
    VisitGeometry(AVisitor);
}

bool TReportBand::AcceptsChild(const TReportComponent& AChild) const
{
    return dynamic_cast<const TReportView*>(&AChild) != nullptr;
}

QString TReportMemoView::ClassName() const
{
    return QStringLiteral("Memo");
}

void TReportMemoView::VisitProps(TReportPropVisitor& AVisitor)
{
    VisitGeometry(AVisitor);
    AVisitor.Text("Text", Text);
    AVisitor.Text("ExprDelimiters", ExprDelimiters);
    AVisitor.Text("DataSet", DataSetName);
    AVisitor.Text("DataField", DataField);
    AVisitor.Text("FontName", FontName);
    AVisitor.Number("FontSize", FontSize, 1, 1000);
    AVisitor.Boolean("FontBold", FontBold);
    // HAlign and VAlign are positions in these lists; inserting a name in the middle would shift
    // the meaning of the numbers in memory.
    AVisitor.Choice("HAlign", HAlign,
        {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right"),
            QStringLiteral("Justify")});
    AVisitor.Choice(
        "VAlign", VAlign, {QStringLiteral("Top"), QStringLiteral("Center"), QStringLiteral("Bottom")});
    AVisitor.Boolean("WordWrap", WordWrap);
    AVisitor.Text("DisplayFormat", DisplayFormat);
}

QString TReportCheckBoxView::ClassName() const
{
    return QStringLiteral("CheckBox");
}

void TReportCheckBoxView::VisitProps(TReportPropVisitor& AVisitor)
{
    VisitGeometry(AVisitor);
    AVisitor.Boolean("Checked", Checked);
    AVisitor.Text("Expression", Expression);
    AVisitor.Text("DataSet", DataSetName);
    AVisitor.Text("DataField", DataField);
    AVisitor.Text("TagStr", TagStr);
}

QString TReportPictureView::ClassName() const
{
    return QStringLiteral("Picture");
}

void TReportPictureView::VisitProps(TReportPropVisitor& AVisitor)
{
    VisitGeometry(AVisitor);
    AVisitor.Bytes("PictureData", PictureData);
    AVisitor.Boolean("KeepAspectRatio", KeepAspectRatio);
    AVisitor.Boolean("Center", Center);
}

QString TReportRichView::ClassName() const
{
    return QStringLiteral("RichText");
}

void TReportRichView::VisitProps(TReportPropVisitor& AVisitor)
{
    VisitGeometry(AVisitor);
    AVisitor.Text("RichText", RichText);
    AVisitor.Text("ExprDelimiters", ExprDelimiters);
    AVisitor.Text("DataSet", DataSetName);
    AVisitor.Text("DataField", DataField);
}

QString TReportLineView::ClassName() const
{
    return QStringLiteral("Line");
}

void TReportLineView::VisitProps(TReportPropVisitor& AVisitor)
{
    VisitGeometry(AVisitor);
    AVisitor.Boolean("Diagonal", Diagonal);
    AVisitor.Number("LineWidth", LineWidth, 0, 1000);
    AVisitor.Text("Color", Color);
}

// ---- view classes

namespace {

// Maps class names to factories for views. The built-in classes go in with the constructor, so
// they are present before any registration from outside, which may then replace one of them by
// using its name.
struct TViewClassRegistry {
    QMutex Lock;
    // Sorted by name, which makes the order of ReportViewClassNames the same in each run.
    std::map<QString, TReportViewFactory> Factories;

    TViewClassRegistry()
    {
        Factories[QStringLiteral("Memo")] = [] { return std::make_unique<TReportMemoView>(); };
        Factories[QStringLiteral("CheckBox")] = [] { return std::make_unique<TReportCheckBoxView>(); };
        Factories[QStringLiteral("Picture")] = [] { return std::make_unique<TReportPictureView>(); };
        Factories[QStringLiteral("RichText")] = [] { return std::make_unique<TReportRichView>(); };
        Factories[QStringLiteral("Line")] = [] { return std::make_unique<TReportLineView>(); };
    }
};

TViewClassRegistry& ViewClasses()
{
    // Created at the first call, because view classes in other files register during static
    // initialisation, possibly before this file's own statics exist.
    static TViewClassRegistry registry;
    return registry;
}

} // namespace

void RegisterReportViewClass(const QString& AClassName, TReportViewFactory AFactory)
{
    // A name registered again gets the new factory; objects made earlier are not affected.
    QMutexLocker locker(&ViewClasses().Lock);
    ViewClasses().Factories[AClassName] = std::move(AFactory);
}

std::unique_ptr<TReportView> CreateReportView(const QString& AClassName)
{
    QMutexLocker locker(&ViewClasses().Lock);
    auto it = ViewClasses().Factories.find(AClassName);
    if (it == ViewClasses().Factories.end())
        return nullptr;
    // The factory runs while the lock is held, and the mutex is not recursive. A factory that
    // called back into the registry, for instance to create another view, would deadlock.
    return it->second();
}

QString SetReportProps(TReportComponent& AObject, const QList<std::pair<QString, QString>>& AProps)
{
    // Read into a fresh object first, so a refused value leaves the object as it was.
    std::unique_ptr<TReportComponent> probe = CreateReportComponent(AObject.ClassName());
    // Null for a class that has no factory, such as the root's "Report". The texts then go
    // straight to the object, and a refusal can leave it partly changed.
    if (probe) {
        // The trial object first takes the present values, so the new texts are checked against
        // the state they will really meet.
        TPropTextReader current(AObject.PropList());
        probe->VisitProps(current);
        TPropTextReader check(AProps);
        probe->VisitProps(check);
        if (!check.Error.isEmpty())
            return check.Error;
    }
    TPropTextReader reader(AProps);
    AObject.VisitProps(reader);
    return reader.Error;
}

// Copies properties and extras, not children. Between different classes, properties both of them
// name are carried over and the rest of the target stays as it is. Ranges are not checked, so a
// source value outside its range is copied too.
void AssignReportProps(TReportComponent& ATarget, TReportComponent& ASource)
{
    QList<std::pair<QString, QString>> props = ASource.PropList();
    props.removeFirst(); // the name stays
    TPropTextReader copier(props, false);
    ATarget.VisitProps(copier);
    ATarget.Extras() = ASource.Extras();
}

QStringList ReportViewClassNames()
{
    QMutexLocker locker(&ViewClasses().Lock);
    QStringList names;
    for (const auto& entry : ViewClasses().Factories)
        names.append(entry.first);
    return names;
}

// Returns the wanted name unchanged when it is free. Otherwise its trailing digits are cut and
// counting starts at 1, so gaps are filled: with Memo1, Memo2 and Memo4 taken, a second "Memo2"
// becomes Memo3. The taken names must be in lower case, since the lookups are made that way.
QString FreeReportName(const QSet<QString>& ATakenLower, const QString& AName, const QString& AFallbackStem)
{
    if (!AName.trimmed().isEmpty() && !ATakenLower.contains(AName.toLower()))
        return AName;
    QString stem = AName.trimmed();
    while (!stem.isEmpty() && stem.back().isDigit())
        stem.chop(1);
    // A blank name, or one made of digits alone, leaves no stem.
    if (stem.isEmpty())
        stem = AFallbackStem;
    // Ends because the set of taken names is finite.
    for (int n = 1;; ++n) {
        const QString name = stem + QString::number(n);
        if (!ATakenLower.contains(name.toLower()))
            return name;
    }
}

std::unique_ptr<TReportComponent> CreateReportComponent(const QString& AClassName)
{
    if (AClassName == u"Page")
        return std::make_unique<TReportPage>();
    if (AClassName == u"Band")
        return std::make_unique<TReportBand>();
    return CreateReportView(AClassName);
}

// ---- the report

QString TReport::TRootComponent::ClassName() const
{
    return QStringLiteral("Report");
}

bool TReport::TRootComponent::AcceptsChild(const TReportComponent& AChild) const
{
    return dynamic_cast<const TReportPage*>(&AChild) != nullptr;
}

TReport::TReport()
    : FScript(std::make_unique<TScriptContext>())
{
    // Lets the root pass the ownership checks in MoveObject like any other parent.
    FRoot.FReport = this;
    // Both hooks capture this report, so it has to stay at its address for as long as the script
    // may call them.
    FScript->SetGetValueHook(
        [this](const QString& name, TSVariant& value) { return ResolveVariable(name, value); });
    FScript->SetDataFieldHook([this](const QString& dataSet, const QString& field, TSVariant& value) {
        return ResolveDataField(dataSet, field, value);
    });
}

TReport::~TReport() = default;

TReportPage* TReport::Page(int AIndex) const
{
    // The cast relies on the root holding nothing but pages, which its AcceptsChild enforces in
    // Insert.
    return static_cast<TReportPage*>(FRoot.Child(AIndex));
}

TReportComponent* TReport::Insert(
    TReportComponent* AParent, std::unique_ptr<TReportComponent> AChild, const QString& AName)
{
    // Checked before anything is attached. On the exception the parent is unchanged and the child
    // is destroyed with the argument. Whether the name is free is not checked here; the Add
    // methods pass one from UniqueName.
    if (!AParent->AcceptsChild(*AChild))
        throw Exception(QStringLiteral("%1 不能放在 %2 上").arg(AChild->ClassName(), AParent->ClassName()));
    AChild->FName = AName;
    // Taken before the move, which leaves AChild empty.
    TReportComponent* child = AChild.get();
    AParent->FChildren.push_back(std::move(AChild));
    Adopt(child, AParent);
    return child;
}

// Points a whole subtree at its parents and at this report. Needed after any step that puts
// objects into FChildren, because the removing and moving methods compare these pointers before
// they act.
void TReport::Adopt(TReportComponent* AObject, TReportComponent* AParent)
{
    AObject->FParent = AParent;
    AObject->FReport = this;
    for (auto& child : AObject->FChildren)
        Adopt(child.get(), AObject);
}

TReportComponent* TReport::AddLoaded(
    TReportComponent* AParent, std::unique_ptr<TReportComponent> AObject, const QString& AName)
{
    // No parent means the root. The name is taken as given, even if another object has it.
    return Insert(AParent ? AParent : &FRoot, std::move(AObject), AName);
}

TReportPage* TReport::AddPage()
{
    return static_cast<TReportPage*>(
        Insert(&FRoot, std::make_unique<TReportPage>(), UniqueName(QStringLiteral("Page"))));
}

TReportBand* TReport::AddBand(TReportPage* APage, TReportBandKind AKind)
{
    auto band = std::make_unique<TReportBand>();
    band->Kind = AKind;
    // The kind's name is the stem, so the first master band is called MasterData1.
    const QString stem = BandKindNames().value(AKind);
    return static_cast<TReportBand*>(Insert(APage, std::move(band), UniqueName(stem)));
}

TReportView* TReport::AddView(TReportBand* ABand, const QString& AClassName)
{
    std::unique_ptr<TReportView> view = CreateReportView(AClassName);
    if (!view)
        throw Exception(QStringLiteral("未知的对象类型：%1").arg(AClassName));
    return static_cast<TReportView*>(Insert(ABand, std::move(view), UniqueName(AClassName)));
}

void TReport::MovePage(TReportPage* APage, int AToIndex)
{
    const int from = FRoot.IndexOf(APage);
    if (from < 0)
        return;
    // The index counts in the finished order. With three pages, moving page 0 to 2 leaves two
    // after the erase, and inserting at 2 puts it last.
    const int to = std::clamp(AToIndex, 0, PageCount() - 1);
    // Moved out first, so the erase removes an empty slot instead of destroying the page.
    auto owned = std::move(FRoot.FChildren[size_t(from)]);
    FRoot.FChildren.erase(FRoot.FChildren.begin() + from);
    FRoot.FChildren.insert(FRoot.FChildren.begin() + to, std::move(owned));
}

void TReport::FreePage(TReportPage* APage)
{
    const int index = FRoot.IndexOf(APage);
    // A page of another report is not found and stays untouched. Otherwise the page and everything
    // on it are destroyed, and pointers to them become invalid.
    if (index >= 0)
        FRoot.FChildren.erase(FRoot.FChildren.begin() + index);
}

void TReport::FreeObject(TReportComponent* AObject)
{
    // A null object fails the cast and leaves through the parent check below.
    if (auto* page = dynamic_cast<TReportPage*>(AObject); page && AObject->FParent == &FRoot) {
        FreePage(page);
        return;
    }
    TReportComponent* parent = AObject ? AObject->FParent : nullptr;
    // Objects that are detached or belong to another report are left alone.
    if (!parent || AObject->FReport != this)
        return;
    const int index = parent->IndexOf(AObject);
    if (index >= 0)
        parent->FChildren.erase(parent->FChildren.begin() + index);
}

void TReport::MoveObject(TReportComponent* AObject, TReportComponent* ANewParent)
{
    TReportComponent* parent = AObject->FParent;
    // Moves within this report alone, so the name stays unique and needs no change.
    if (!parent || parent == ANewParent || AObject->FReport != this || ANewParent->FReport != this)
        return;
    // Asked before the object is detached, so a refused move leaves the tree as it was.
    if (!ANewParent->AcceptsChild(*AObject))
        throw Exception(
            QStringLiteral("%1 不能放在 %2 上").arg(AObject->ClassName(), ANewParent->ClassName()));
    const int index = parent->IndexOf(AObject);
    auto owned = std::move(parent->FChildren[size_t(index)]);
    parent->FChildren.erase(parent->FChildren.begin() + index);
    ANewParent->FChildren.push_back(std::move(owned));
    // The object goes to the end of the new parent's children; its address does not change, so
    // pointers to it stay valid.
    Adopt(AObject, ANewParent);
}

std::vector<TReportDataSet*> TReport::DataSets() const
{
    // Enabled datasets in the order they were added.
    std::vector<TReportDataSet*> result;
    for (const auto& [dataSet, enabled] : FDataSets)
        if (enabled)
            result.push_back(dataSet);
    return result;
}

void TReport::Clear()
{
    Title.clear();
    FRoot.FChildren.clear();
    FRoot.FExtras = {};
    FVariables.clear();
    // The datasets stay attached. Function declarations stay registered in the script as well, and
    // calling one raises an error until the function is set again.
    ClearFunctions();
}

// The copy has neither parent nor report pointers yet, since children are pushed directly and not
// through Insert. The caller has to Adopt it. Names are copied unchanged and may clash.
std::unique_ptr<TReportComponent> TReport::CloneTree(TReportComponent& ASource)
{
    std::unique_ptr<TReportComponent> copy = CreateReportComponent(ASource.ClassName());
    // Properties travel as their stored texts, the same way a saved template reloads them.
    TPropTextReader copier(ASource.PropList(), false);
    copy->VisitProps(copier);
    copy->FName = ASource.FName;
    copy->FExtras = ASource.FExtras;
    for (auto& child : ASource.FChildren)
        copy->FChildren.push_back(CloneTree(*child));
    return copy;
}

TReportPage* TReport::CopyPage(const TReportPage& ASource)
{
    // The cast is needed because visitors take fields by reference; the writer used for copying
    // just reads them.
    std::unique_ptr<TReportComponent> copy = CloneTree(const_cast<TReportPage&>(ASource));
    // Names are settled before the copy joins, so the copy never meets its own names.
    std::vector<TReportComponent*> pending {copy.get()};
    // Names of this report, which need not be the one the source page belongs to.
    QSet<QString> taken;
    for (TReportComponent* object : AllObjects())
        taken.insert(object->FName.toLower());
    while (!pending.empty()) {
        TReportComponent* object = pending.back();
        pending.pop_back();
        // Copying Page1 with Memo1 on it inside the same report gives Page2 and Memo2, if those
        // are free. Each chosen name joins the set at once, so two objects of the copy cannot get
        // the same one.
        object->FName = FreeReportName(taken, object->FName, object->ClassName());
        taken.insert(object->FName.toLower());
        for (auto it = object->FChildren.rbegin(); it != object->FChildren.rend(); ++it)
            pending.push_back(it->get());
    }
    TReportComponent* page = copy.get();
    // Bypasses Insert because the names are already settled; Adopt then sets the pointers
    // CloneTree left out.
    FRoot.FChildren.push_back(std::move(copy));
    Adopt(page, &FRoot);
    return static_cast<TReportPage*>(page);
}

// Walks the tree with a stack instead of recursion and lists each parent before its children,
// without the root. Children are pushed in reverse, so they come off in template order. The result
// is a snapshot whose pointers go stale when objects are freed.
std::vector<TReportComponent*> TReport::AllObjects() const
{
    std::vector<TReportComponent*> result;
    std::vector<TReportComponent*> pending;
    for (auto it = FRoot.FChildren.rbegin(); it != FRoot.FChildren.rend(); ++it)
        pending.push_back(it->get());
    while (!pending.empty()) {
        TReportComponent* object = pending.back();
        pending.pop_back();
        result.push_back(object);
        for (auto it = object->FChildren.rbegin(); it != object->FChildren.rend(); ++it)
            pending.push_back(it->get());
    }
    return result;
}

TReportComponent* TReport::FindObject(const QString& AName) const
{
    // Ignores case; if a loaded template holds a name twice, the first in template order is found.
    for (TReportComponent* object : AllObjects())
        if (object->FName.compare(AName, Qt::CaseInsensitive) == 0)
            return object;
    return nullptr;
}

QString TReport::UniqueName(const QString& AStem) const
{
    QSet<QString> taken;
    for (TReportComponent* object : AllObjects())
        taken.insert(object->FName.toLower());
    // The empty name skips the "keep it if free" case, so a number is added each time: Page1, not
    // Page.
    return FreeReportName(taken, QString(), AStem);
}

void TReport::Rename(TReportComponent* AObject, const QString& ANewName)
{
    if (ANewName.trimmed().isEmpty())
        throw Exception(QStringLiteral("名称不能为空"));
    TReportComponent* holder = FindObject(ANewName);
    // Finding the object itself is fine, which allows a change of case alone, such as memo1 to
    // Memo1.
    if (holder && holder != AObject)
        throw Exception(QStringLiteral("名称已存在：%1").arg(ANewName));
    AObject->FName = ANewName;
}

// ---- variables

const TReportVariable* TReport::FindVariable(const QString& AName) const
{
    // The pointer returned is into FVariables and may dangle once a variable is added or the list
    // is replaced.
    for (const TReportVariable& variable : FVariables)
        if (variable.Name.compare(AName, Qt::CaseInsensitive) == 0)
            return &variable;
    return nullptr;
}

void TReport::SetVariable(const QString& AName, std::optional<TSVariant> AValue)
{
    for (TReportVariable& variable : FVariables) {
        if (variable.Name.compare(AName, Qt::CaseInsensitive) == 0) {
            variable.Value = std::move(AValue);
            return;
        }
    }
    // Unknown names are added at the end, known ones keep their place.
    AddVariable(AName, std::move(AValue));
}

void TReport::AddVariable(const QString& AName, std::optional<TSVariant> AValue)
{
    // Appends without looking for the name; of two alike, lookups find the first.
    FVariables.push_back({AName, std::move(AValue)});
}

bool TReport::ResolveVariable(const QString& AName, TSVariant& AValue) const
{
    const TReportVariable* variable = FindVariable(AName);
    if (!variable)
        return false;
    // A variable without a value still counts as found and reads as Null, unlike an unknown name,
    // for which AValue is left untouched.
    AValue = variable->Value.value_or(TSVariant::Null());
    return true;
}

// ---- template functions

void TReport::SetFunction(const TReportFunction& AFunction)
{
    // The names are pasted into a declaration text for the script, so each must be a plain
    // identifier. All checks come before anything is stored.
    if (!IsAsciiIdentifier(AFunction.Name))
        throw EScriptError(QStringLiteral("函数名称无效：%1").arg(AFunction.Name));
    for (const QString& param : AFunction.Params)
        if (!IsAsciiIdentifier(param))
            throw EScriptError(QStringLiteral("函数 %1 的参数名称无效：%2").arg(AFunction.Name, param));
    // One function per name, case ignored: setting it with a different number of parameters
    // replaces the earlier one and does not overload it.
    auto it = std::find_if(FFunctions.begin(), FFunctions.end(),
        [&](const TReportFunction& f) { return f.Name.compare(AFunction.Name, Qt::CaseInsensitive) == 0; });
    if (it != FFunctions.end())
        *it = AFunction;
    else
        FFunctions.push_back(AFunction);
    RegisterFunction(AFunction.Name);
}

void TReport::ClearFunctions()
{
    FFunctions.clear();
}

void TReport::RegisterFunction(const QString& AName)
{
    // The function must already be in FFunctions, since the pointer is used without a check. Both
    // callers store it first.
    const TReportFunction* function = nullptr;
    for (const TReportFunction& f : FFunctions)
        if (f.Name.compare(AName, Qt::CaseInsensitive) == 0)
            function = &f;
    QStringList params;
    // For a function F with parameters a and b the declaration becomes "function F(a: Variant; b:
    // Variant): Variant".
    for (const QString& param : function->Params)
        params.append(param + QStringLiteral(": Variant"));
    // The callback looks the function up at each call, so a replaced or cleared body takes
    // effect at once; registering the same name and arity twice would only grow the registry.
    const QString declaration
        = QStringLiteral("function %1(%2): Variant").arg(function->Name, params.join(QStringLiteral("; ")));
    if (FRegisteredFunctions.contains(declaration, Qt::CaseInsensitive))
        return;
    FRegisteredFunctions.append(declaration);
    // Captured by value: a pointer into FFunctions would dangle once the list changes.
    const QString name = function->Name;
    FScript->AddMethod(declaration,
        [this, name](TScriptContext& script, TScriptArgs args) -> TSVariant {
            // The argument count is compared too, because a declaration registered earlier with
            // another count stays callable. Such a call ends in the error below instead of running
            // the body with the wrong arguments.
            for (const TReportFunction& f : FFunctions) {
                if (f.Name.compare(name, Qt::CaseInsensitive) == 0
                    && f.Params.size() == qsizetype(args.size()))
                    return script.Evaluate(script.Compile(f.Expr, f.Params), args);
            }
            throw EScriptError(QStringLiteral("函数未定义：%1").arg(name));
        },
        QStringLiteral("模板"), {});
}

// ---- datasets

void TReport::AddDataSet(TReportDataSet* ADataSet, bool AEnabled)
{
    // Adding a dataset again changes its enabled state and keeps its place. The report holds a
    // bare pointer and does not delete it, so the dataset must stay alive until RemoveDataSet.
    for (auto& [dataSet, enabled] : FDataSets) {
        if (dataSet == ADataSet) {
            enabled = AEnabled;
            return;
        }
    }
    FDataSets.emplace_back(ADataSet, AEnabled);
}

void TReport::RemoveDataSet(TReportDataSet* ADataSet)
{
    // Compares addresses without calling the dataset; one that was not added is ignored.
    std::erase_if(FDataSets, [&](const auto& entry) { return entry.first == ADataSet; });
}

void TReport::SetDataSetEnabled(TReportDataSet* ADataSet, bool AEnabled)
{
    // Unlike AddDataSet, a dataset the report does not know is ignored.
    for (auto& [dataSet, enabled] : FDataSets)
        if (dataSet == ADataSet)
            enabled = AEnabled;
}

TReportDataSet* TReport::FindDataSet(const QString& AUserName) const
{
    // Disabled datasets are passed over, so for bands and script fields they do not exist, and an
    // enabled one of the same name further on is found instead.
    for (const auto& [dataSet, enabled] : FDataSets)
        if (enabled && dataSet->UserName().compare(AUserName, Qt::CaseInsensitive) == 0)
            return dataSet;
    return nullptr;
}

int TReport::CheckDataSets()
{
    int count = 0;
    for (TReportComponent* object : AllObjects()) {
        auto* band = dynamic_cast<TReportBand*>(object);
        // A band without a dataset name is fine; a disabled dataset counts as missing. Messages
        // are added to the existing errors, so a second call reports them again.
        if (band && !band->DataSetName.isEmpty() && !FindDataSet(band->DataSetName)) {
            Errors().append(QStringLiteral("%1：数据集 %2 不存在").arg(band->Name(), band->DataSetName));
            ++count;
        }
    }
    return count;
}

bool TReport::ResolveDataField(const QString& ADataSet, const QString& AField, TSVariant& AValue) const
{
    TReportDataSet* dataSet = FindDataSet(ADataSet);
    // The field is checked first, so GetValue is not asked for one the dataset does not list;
    // AValue stays untouched on false.
    if (!dataSet || !dataSet->HasField(AField))
        return false;
    AValue = dataSet->GetValue(AField);
    return true;
}

void TReport::TakeContent(TReport& AOther)
{
    Title = AOther.Title;
    // Destroys the pages this report had. The objects taken over keep their addresses.
    FRoot.FChildren = std::move(AOther.FRoot.FChildren);
    AOther.FRoot.FChildren.clear();
    FRoot.FExtras = std::move(AOther.FRoot.FExtras);
    // The objects still point at the other report, so the whole tree is re-pointed here, starting
    // from the root.
    Adopt(&FRoot, nullptr);
    FRoot.FParent = nullptr;
    FVariables = std::move(AOther.FVariables);
    AOther.FVariables.clear();
    FFunctions.clear();
    // Functions are registered one by one in this report's own script, because callbacks made by
    // the other report look in its own list. Each is stored before RegisterFunction, which
    // searches FFunctions for it. Datasets are not taken over.
    for (const TReportFunction& function : AOther.FFunctions) {
        FFunctions.push_back(function);
        RegisterFunction(function.Name);
    }
    AOther.FFunctions.clear();
}
