#pragma once
#include <atomic>
#include <cstdint>

#include "HttpClient.h"
#include "WindowOperations.h"

namespace orrindale {

// Pictures the current (or last) run saved and confirmed. Written by the run,
// read by the window when Stop is pressed.
extern std::atomic<std::int32_t> DownloadedCount;

// One run: walks From..To, fetches each appid's header picture, shows, saves,
// logs and counts it, and drives the progress bar, all through window.
// Each request goes out once the answer before it is read and its picture's
// header accepted, while that picture is shown, saved and logged; none goes
// out once the window says the run was stopped.
// Holds client for the walk, so a later run's first request waits for this one.
// Returns when the range is done or when the window answered that the run was
// stopped. A failure that ends the run early (TransportFailure, EJPEG,
// EInvalidOperation, ...) propagates to the caller, which reports it nowhere.
// Raising abort (HttpClient::Abort) abandons the run's requests, also before
// the run holds the client.
void DownloadRange(WindowOperations& window, HttpClient& client, AbortSignal& abort);
// The same with a signal of the run's own, which HttpClient::Abort() raises.
void DownloadRange(WindowOperations& window, HttpClient& client);

}  // namespace orrindale
