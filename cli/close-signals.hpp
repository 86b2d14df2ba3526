#pragma once

class Flow;

// SIGINT, SIGTERM and SIGHUP stop kestroctl as a close stops the window: the running flow
// abandons a question, download or log export at once, a camera being written finishes first,
// and no further camera is started.
namespace CloseSignals {

void install();
bool received();
// The flow a signal asks to close; null when none runs.
void setRunning(Flow *flow);

} // namespace CloseSignals
