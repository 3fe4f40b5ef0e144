#pragma once
// One interactive instance per user: the first start listens on a local socket
// named after the window title and the user (in $XDG_RUNTIME_DIR, else the
// temporary folder); a later start connects, asks the first to come to the
// front, forwards its file part and ends.
#include <QObject>
#include <QString>
#include <string>

class QLocalServer;
class QLockFile;

namespace tarrabel {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Holds the start-up lock so that two starts at the same moment never both
    // become the running instance.
    void LockStartUp();
    void UnlockStartUp();

    // True when an instance is running: it has then been asked to come to the
    // front and has received the file part (when not empty).
    bool ForwardToRunningInstance(const std::vector<std::string>& files);

    // Becomes the running instance. A socket left behind by an instance that died
    // is taken over. False when listening fails all the same.
    bool Listen();
    // Stops taking forwarded lines (at exit).
    void Close();

signals:
    void activateRequested();
    // A forwarded line, complete.
    void lineForwarded(const std::string& line);

private:
    void AcceptConnections();

    QString name_;  // the socket's full path
    QLocalServer* server_ = nullptr;
    QLockFile* startUpLock_ = nullptr;
};

}  // namespace tarrabel
