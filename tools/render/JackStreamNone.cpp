/*
 * Without libjack, runJackStream() prints one line and returns status 1.
 */
#include "JackStream.h"

int runJackStream(const RenderOptions&, std::ostream& err)
{
    err << "tidemark-render: --jack: this build has no JACK client (it is built where libjack is found)\n";
    return 1;
}
