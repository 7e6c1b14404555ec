#pragma once

#include <QString>

namespace engine {
class Error;
}

// The words a message box gives for a failure of the table engine: the cause
// in Korean, then the engine's own detail in brackets for whoever looks into it.
QString engineErrorText(const engine::Error &e);
