// Loading the PDF component from the program folder on first use.
#include "uPdfComponent.h"

#include "uSharedLibrary.h"

namespace {

QString& componentFile()
{
    static QString file;
    return file;
}

QString& componentError()
{
    static QString error;
    return error;
}

} // namespace

IPdfComponent* PdfComponent()
{
    static IPdfComponent* const loaded = []() -> IPdfComponent* {
        // A file set before the first call wins over the module folder, and the name used is kept
        // for the error text.
        if (componentFile().isEmpty())
            componentFile() = platform::ProgramModuleFile(QString::fromLatin1(PdfComponentFileName));
        const QByteArray file = componentFile().toLocal8Bit();
        static IPdfComponent* component = nullptr;
        if (platform::LoadSharedLibraryApi(file.constData(), component, [](void* library, IPdfComponent*& into) {
                // A missing entry function and one that answers null both leave `into` null, and
                // both count as a failed load.
                IPdfComponent* (*entry)() = nullptr;
                into = platform::ResolveFunction(library, PdfComponentEntry, entry) ? entry() : nullptr;
                return into != nullptr;
            }))
            return component;
        // Written inside the one-time initialiser, so a caller that gets null can read the reason
        // at once.
        componentError() = QStringLiteral("无法加载PDF组件：%1。").arg(componentFile());
        return nullptr;
    }();
    return loaded;
}

QString PdfComponentError()
{
    return componentError();
}

void SetPdfComponentFile(const QString& AFile)
{
    componentFile() = AFile;
}
