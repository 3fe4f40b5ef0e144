#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <memory>

#include "app/CommandLine.h"
#include "app/InstanceProtocol.h"

namespace tarrabel {
namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr int kWriteTimeoutMs = 5000;

// The user's private runtime folder when there is one, so that nobody else can
// put a socket of that name in the way; the temporary folder otherwise.
QString SocketFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) return runtime;
    return QDir::tempPath();
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent), name_(SocketFolder() + u'/' + QString::fromStdString(InstanceServerName())) {}

SingleInstance::~SingleInstance() {
    Close();
    delete startUpLock_;
}

void SingleInstance::LockStartUp() {
    if (!startUpLock_) startUpLock_ = new QLockFile(name_ + QStringLiteral(".lock"));
    startUpLock_->tryLock(10000);
}

void SingleInstance::UnlockStartUp() {
    if (startUpLock_ && startUpLock_->isLocked()) startUpLock_->unlock();
}

bool SingleInstance::ForwardToRunningInstance(const std::vector<std::string>& files) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    const std::string messages = EncodeForwardMessages(JoinForwardedFiles(files));
    socket.write(messages.data(), static_cast<qint64>(messages.size()));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kWriteTimeoutMs)) break;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kWriteTimeoutMs);
    return true;
}

bool SingleInstance::Listen() {
    if (server_) return true;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // Nobody answered on the name, so its socket is a leftover of a dead instance.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) {
            delete server_;
            server_ = nullptr;
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::AcceptConnections);
    return true;
}

void SingleInstance::Close() {
    if (!server_) return;
    server_->close();
    delete server_;
    server_ = nullptr;
}

void SingleInstance::AcceptConnections() {
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        // Each connection has a buffer of its own, so simultaneous senders never mix.
        auto receiver = std::make_shared<ForwardReceiver>();
        auto drain = [this, socket, receiver] {
            const QByteArray bytes = socket->readAll();
            for (const auto& event : receiver->Feed(std::string_view(bytes.constData(), bytes.size()))) {
                if (event.kind == ForwardKind::Activate)
                    emit activateRequested();
                else
                    emit lineForwarded(event.line);
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, drain);
        connect(socket, &QLocalSocket::disconnected, this, [socket, drain] {
            drain();  // whatever arrived just before the sender hung up
            socket->deleteLater();
        });
        drain();  // bytes that came with the connection
    }
}

}  // namespace tarrabel
