// Manifest reading through the guarded XML loader (no DOCTYPE, no entity definitions, a size cap), and
// validation of every attribute that later becomes part of a file name or an address.
#include "uCfgInfo.h"

#include "uException.h"
#include "uUtils.h"
#include "uXmlDocLoader.h"

#include <QRegularExpression>
#include <pugixml.hpp>

namespace updater {

namespace {

Exception badManifest(const QString& reason)
{
    return Exception(QStringLiteral("配置文件无效：%1").arg(reason));
}

QString attribute(const pugi::xml_node& root, const char* name)
{
    return QString::fromUtf8(root.attribute(name).value());
}

QString required(const pugi::xml_node& root, const char* name)
{
    const QString value = attribute(root, name);
    if (value.isEmpty())
        throw badManifest(QStringLiteral("缺少 %1").arg(QLatin1String(name)));
    return value;
}

QString rootText(const pugi::xml_node& root)
{
    QString text;
    for (const pugi::xml_node& child : root.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += QString::fromUtf8(child.value());
    }
    return text.trimmed();
}

} // namespace

void TCfgInfo::Load(const QByteArray& data)
{
    if (data.size() > MaxSize)
        throw badManifest(QStringLiteral("文件过大"));
    pugi::xml_document document;
    try {
        LoadXmlDocument(document, data, MaxSize);
    } catch (const EXmlLoadError& e) {
        throw badManifest(e.Message());
    }
    const pugi::xml_node root = document.document_element();
    if (!root)
        throw badManifest(QStringLiteral("没有根元素"));

    TCfgInfoView view;
    view.AppName = required(root, "AppName");
    view.VerNum = required(root, "VerNum");
    view.DownloadUrl = required(root, "DownloadUrl");
    if (!IsDottedVersion(view.VerNum))
        throw badManifest(QStringLiteral("VerNum 不是版本号"));
    const std::optional<uint32_t> crc = ParseCrc32Text(attribute(root, "CRC32"));
    if (!crc)
        throw badManifest(QStringLiteral("CRC32 无法识别"));
    view.CRC32 = *crc;
    view.WebPageUrl = attribute(root, "WebPageUrl");
    view.BkgPicUrl = attribute(root, "BkgPicUrl");
    view.SHA256 = attribute(root, "SHA256").trimmed().toLower();
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
    if (!view.SHA256.isEmpty() && !sha256.match(view.SHA256).hasMatch())
        throw badManifest(QStringLiteral("SHA256 无法识别"));
    view.Signature = attribute(root, "Signature").trimmed();
    view.Description = rootText(root);
    view_ = std::move(view);
    loaded_ = true;
}

} // namespace updater
