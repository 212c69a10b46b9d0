// The debugger output channel: stderr by default, replaceable so tests can capture diagnostics.
#pragma once

#include <functional>
#include <string>

namespace platform {

void OutputDebugString(const char* text);
// Installs a sink that receives every string instead of stderr; an empty function restores stderr.
void SetDebugOutputSink(std::function<void(const char*)> sink);

// Captures everything written while it lives.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    const std::string& Text() const { return m_text; }
    void Clear() { m_text.clear(); }

private:
    std::string m_text;
};

}  // namespace platform
