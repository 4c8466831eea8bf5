#pragma once

// A real HTTP proxy for tests: Debian's tinyproxy, started on a free loopback port in
// the foreground with a configuration file and log of its own in a temporary folder,
// and stopped when the object goes away. requests() counts the requests it took, from
// its log. No system service is involved.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <string>

// tinyproxy is a Linux program, which the Windows build's tests under Wine cannot start:
// a test through it says so and stops there.
#ifdef Q_OS_WIN
#define SKIP_WITHOUT_TINYPROXY()                                                                   \
    GTEST_SKIP() << "tinyproxy is a Linux program: proxy tests run in the Linux build"
#else
#define SKIP_WITHOUT_TINYPROXY() static_cast<void>(0)
#endif

class TinyProxy
{
public:
    // With a user, the proxy asks for these credentials (407 otherwise).
    explicit TinyProxy(const std::string& user = {}, const std::string& password = {})
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
        if (program.isEmpty()) {
            ADD_FAILURE() << "tinyproxy is not installed (scripts/install-deps.sh installs it)";
            return;
        }
        port_ = freePort();
        QByteArray config = "Port " + QByteArray::number(port_) +
                            "\n"
                            "Listen 127.0.0.1\n"
                            "Timeout 30\n"
                            "MaxClients 20\n"
                            "LogLevel Connect\n"
                            "LogFile \"" +
                            logPath().toUtf8() + "\"\n";
        if (!user.empty())
            config += "BasicAuth " + QByteArray::fromStdString(user) + " " +
                      QByteArray::fromStdString(password) + "\n";
        QFile file(dir_.filePath(QStringLiteral("tinyproxy.conf")));
        if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) {
            ADD_FAILURE() << "cannot write the proxy's configuration";
            return;
        }
        file.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(dir_.filePath(QStringLiteral("tinyproxy.out")));
        process_.start(program, {QStringLiteral("-d"), QStringLiteral("-c"), file.fileName()});
        if (!process_.waitForStarted(5000)) {
            ADD_FAILURE() << "tinyproxy does not start";
            return;
        }
        // Ready once it takes connections; bounded.
        for (int i = 0; i < 200; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port_));
            if (probe.waitForConnected(100)) {
                ready_ = true;
                probe.abort();
                return;
            }
            QThread::msleep(20);
        }
        ADD_FAILURE() << "tinyproxy does not listen on port " << port_;
    }

    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    ~TinyProxy()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }

    bool ready() const { return ready_; }
    int port() const { return port_; }
    // "127.0.0.1:PORT"
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

    // The requests the proxy took so far (the readiness probe sends none).
    int requests() const { return int(log().count("Request (file descriptor")); }
    QByteArray log() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A loopback port nothing listens on, for a proxy that is down.
    static int freePort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

private:
    QString logPath() const { return dir_.filePath(QStringLiteral("tinyproxy.log")); }

    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    bool ready_ = false;
};
