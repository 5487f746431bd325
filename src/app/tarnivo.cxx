#include "app/Cli.h"
#include "app/WindowRun.h"
#ifdef __EMSCRIPTEN__
#include "app/web/Page.h"
#endif

int main(int argc, char** argv) {
    const int code = Tarnivo::RunCommandLine(argc, argv);
    if (code == Tarnivo::kStillRunning) return 0;  // a browser's frames go on; they end the run
#ifdef __EMSCRIPTEN__
    // Everything else (a bad option, a run that could not start) ends here.
    tarnivo_page_ended(code);
#endif
    return code;
}
