/*
 * Hands finished diagnostic lines to the shared DopDiagLog instance.
 */
#include "engine/EngineLog.h"

#include "foundation/DopDiagLog.h"

void EngineLogLine(const char* text) { DopDiagLog::Instance().Write(text); }
