// The Python loopback HTTP server (http_test_server.py beside this file) as the C++ tests of
// both programs use it: started once per test program, stopped when the program ends.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace testsupport {

class LoopbackServer {
public:
    static LoopbackServer& Get();
    QString Http(const QString& path) const;
    QString Https(const QString& path) const;
    // The same CA's certificates for another host name, and one that expired.
    QString HttpsWrongHost(const QString& path) const;
    QString HttpsExpired(const QString& path) const;
    int HttpPort() const { return http_; }
    int HttpsPort() const { return https_; }
    int ProxyPort() const { return proxy_; }
    const QString& CaFile() const { return ca_; }
    // Folder served under /files/.
    const QString& Root() const { return root_; }
    void PutFile(const QString& name, const QByteArray& data) const;
    // Requests seen so far (method, path, range, via, proxy_user, content_type, body, parts...).
    QJsonArray Log() const;
    // {"connections", "active", "max_active"}; `reset` zeroes the connection count and the maximum.
    QJsonObject Stats(bool reset = false) const;
    // Lets `count` held replies of `tag` go on (all when count is 0).
    void Release(const QString& tag, int count = 0) const;
    // A plain GET of the server's own control paths; empty on failure.
    QByteArray Fetch(const QString& path) const;

private:
    LoopbackServer();
    int http_ = 0, https_ = 0, wrongHost_ = 0, expired_ = 0, proxy_ = 0;
    QString ca_, root_;
};

// Generated content of /gen/<size>: byte i is i % 251.
QByteArray Generated(qint64 size);

} // namespace testsupport
