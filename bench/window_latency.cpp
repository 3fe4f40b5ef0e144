// How long the window's event loop goes unserved while a batch extracts: a 10 ms
// timer notes every gap between its ticks from the start of the batch to its end.
//   window_latency PROGRAM_FOLDER ARCHIVE...
// Prints the batch's duration, the longest gap and the number of gaps over 100 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/Form1.h"
#include "archivers/DllStatus.h"
#include "app/ProgramFolder.h"

using namespace tarrabel;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_latency PROGRAM_FOLDER ARCHIVE...\n");
        return 2;
    }
    MainState state;
    state.engine.MyPath = std::string(argv[1]) + "/";
    state.engine.BinPath = ExecutableFolder();
    Form1 form(state);
    LoadArchiverDLLStatus(state.engine);
    state.settings().Write(keys::GeneralEndNotice, "1");
    form.show();
    for (int i = 2; i < argc; ++i) state.List1.push_back(argv[i]);
    form.RefreshList();
    form.ModeChange(kModeExtract);

    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    int over100 = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const qint64 gap = now - last;
        longest = std::max(longest, gap);
        if (gap > 100) ++over100;
        last = now;
    });
    clock.start();
    tick.start();
    form.Btn_Start_Click();
    form.WaitForBatch();
    tick.stop();
    std::printf("batch %.2f s, longest gap %lld ms, gaps over 100 ms: %d\n", clock.elapsed() / 1000.0,
                static_cast<long long>(longest), over100);
    return 0;
}
