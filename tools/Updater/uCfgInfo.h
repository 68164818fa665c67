// The update manifest of one application code: a small XML document whose root element
// carries "AppName", "VerNum", "DownloadUrl", "CRC32", "WebPageUrl", "BkgPicUrl" and
// optionally "SHA256" and "Signature"; the root's text is the description.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace updater {

// An immutable view of a loaded manifest; copies are cheap and safe to hand across threads.
struct TCfgInfoView {
    QString AppName;
    QString VerNum;
    QString DownloadUrl;
    uint32_t CRC32 = 0; // 0: no CRC check
    QString WebPageUrl;
    QString BkgPicUrl;
    QString SHA256; // lower-case hex of 64 digits, or empty
    QString Signature; // base64 Ed25519 signature, or empty
    QString Description;
};

class TCfgInfo {
public:
    // Largest manifest accepted, in bytes.
    static constexpr qsizetype MaxSize = 256 * 1024;

    // Parses `data` and replaces the held manifest. Refuses (Exception with the reason,
    // the held manifest unchanged): more than MaxSize bytes, malformed XML, a DOCTYPE, a
    // missing or empty "AppName", "VerNum" or "DownloadUrl", a "VerNum" that is not dotted
    // digits, an unreadable "CRC32", a "SHA256" that is not 64 hex digits. UTF-8, UTF-16 and
    // documents declared GBK, GB2312 or GB18030 are read.
    void Load(const QByteArray& data);

    bool IsLoaded() const { return loaded_; }
    const TCfgInfoView& View() const { return view_; }
    const QString& AppName() const { return view_.AppName; }
    const QString& VerNum() const { return view_.VerNum; }
    const QString& DownloadUrl() const { return view_.DownloadUrl; }
    uint32_t CRC32() const { return view_.CRC32; }
    const QString& Description() const { return view_.Description; }

private:
    TCfgInfoView view_;
    bool loaded_ = false;
};

} // namespace updater
