// TarrabelExtractor's window program.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QTranslator>

#include "app/CommandLine.h"
#include "app/Form1.h"
#include "archivers/ArchiverLibrary.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP (log-out, kill) close the window the normal way, so
// its state is saved and the tmp folder emptied.
void CloseOnTerminationSignals(tarrabel::Form1& form) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &form);
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &byte, 1);
        form.EndOnSignal();  // a running batch stops first
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    tarrabel::ReadTimeZoneOnce();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);  // the main window's unload ends the program

    // The standard buttons and dialogs speak Japanese like the rest of the program.
    QTranslator qtTranslator;
    if (qtTranslator.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslator);

    // The arguments as given (Qt's own options already taken out), each kept whole.
    const std::vector<std::string> args(argv + 1, argv + argc);
    char cwd[4096];
    const std::string currentFolder = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    const std::vector<std::string> arguments = tarrabel::MakeArgumentsAbsolute(args, currentFolder);

    tarrabel::MainState state;
    tarrabel::Form1 form(state);
    CloseOnTerminationSignals(form);
    switch (form.Form_Load(arguments)) {
    case tarrabel::Form1::LoadResult::Exit: return 0;
    case tarrabel::Form1::LoadResult::Show: form.show(); break;
    case tarrabel::Form1::LoadResult::StayHidden: break;
    }
    return app.exec();
}
