/*
 * Sends diagnostic text to one process-wide sink, or to stderr while none is installed, with a
 * single mutex guarding both the swap and the call.
 */
#include "platform/DebugOutput.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {
std::mutex g_sinkMutex;
std::function<void(const char*)> g_sink;
}  // namespace

void OutputDebugString(const char* text) {
    if (!text) return;
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    if (g_sink) {
        // Runs with the lock held, so a sink must not call OutputDebugString or SetDebugOutputSink
        // itself.
        g_sink(text);
        return;
    }
    std::fputs(text, stderr);
}

void SetDebugOutputSink(std::function<void(const char*)> sink) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(sink);
}

DebugCapture::DebugCapture() {
    SetDebugOutputSink([this](const char* t) { m_text += t; });
}

DebugCapture::~DebugCapture() { SetDebugOutputSink({}); }

}  // namespace platform
